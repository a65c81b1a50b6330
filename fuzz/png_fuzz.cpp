// Fuzzes the PNG readers from memory: any bytes give an image error code; libpng's errors
// come back through the recovery point, never an abort.
#include "fuzz/imagefuzzsupport.h"
#include "imageio/pngcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::runMemoryReaders(data, size, LoadPNGArray, LoadPNGArrayHeader);
  return 0;
}
