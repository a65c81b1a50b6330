// The pooled tiled input file of the tile loaders.
#include "imageio/exrfiles.h"

#include <ImfThreading.h>

CachedTiledInputFile::CachedTiledInputFile(void* unused, const char* fileName)
    : EXRTiledInputFile(fileName, Imf::globalThreadCount()) {
  (void)unused;
}
