// Fuzzes the SGI reader over a stream: any bytes give an image error code, never a
// read outside the input or an allocation the header alone asks for.
#include "fuzz/imagefuzzsupport.h"
#include "imageio/sgicodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::runStreamReaders(
      data, size, [](auto& r, FILE* f, ImageSink* s, IMGINFO* i) { readSGIImage(r, f, s, i, "fuzz"); },
      [](auto& r, FILE* f, IMGINFO* i) { readSGIImageHeader(r, f, i, "fuzz"); });
  return 0;
}
