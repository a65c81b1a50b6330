// Fuzzes the Softimage PIC reader over a stream: any bytes give an image error code, never a
// read outside the input, a loop that does not advance, or an allocation the header alone
// asks for.
#include "fuzz/imagefuzzsupport.h"
#include "imageio/piccodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::runStreamReaders(
      data, size, [](auto& r, FILE* f, ImageSink* s, IMGINFO* i) { readPICImage(r, f, s, i, "fuzz"); },
      [](auto& r, FILE* f, IMGINFO* i) {
        PicChannelTable channels;
        readPICHeader(r, f, i, &channels);
      });
  return 0;
}
