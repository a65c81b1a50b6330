// Fuzzes the BMP readers from memory and from a stream: any bytes give an image error code,
// never a read outside the input or an allocation the header alone asks for.
#include "fuzz/imagefuzzsupport.h"
#include "imageio/bmpcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::runMemoryReaders(data, size, LoadBMPArray, [](TUtils::ErrorCode& r, const void* d, size_t n, IMGINFO* i) {
    LoadBMPArrayHeader(r, d, n, i);
  });
  imagefuzz::runStreamReaders(
      data, size,
      [](auto& r, FILE* f, ImageSink* s, IMGINFO* i) {
        BMPSource source(f);
        readBMPImage(r, source, s, i, "fuzz");
      },
      [](auto& r, FILE* f, IMGINFO* i) {
        BMPSource source(f);
        readBMPHeader(r, source, i, "fuzz");
      });
  return 0;
}
