// Fuzzes the JPEG readers from memory: any bytes give an image error code; the library's
// errors come back as codes and no memory-source read passes the input.
#include "fuzz/imagefuzzsupport.h"
#include "imageio/jpegcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::runMemoryReaders(data, size, LoadJPGArray, LoadJPGArrayHeader);
  return 0;
}
