// Fuzzes the Softimage PIC reader over a stream: any bytes give an image error code, never a
// read outside the input, a loop that does not advance, or an allocation the header alone
// asks for.
#include <cstring>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/piccodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::MemoryFile file(data, size);
  if (!file.get()) return 0;
  IMGINFO info, header;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  readPICImage(result, file.get(), &sink, &info, "fuzz");
  imagefuzz::check(result, info, sink);
  file.rewind();
  PicChannelTable channels;
  readPICHeader(result, file.get(), &header, &channels);
  imagefuzz::checkHeader(result, header);
  return 0;
}
