// Fuzzes the Radiance reader over a memory stream: header text and scanlines of any bytes give
// an image error code, never a read outside the input or an allocation the header alone
// asks for.
#include <cstring>

#include "foundation/memstream.h"
#include "fuzz/imagefuzzsupport.h"
#include "imageio/hdrcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(INT32_MAX)) return 0;
  std::vector<uint8_t> exact(data, data + size);
  PBufStream stream;
  stream.setBuffer(exact.empty() ? nullptr : exact.data(), int(exact.size()));
  stream.open();
  IMGINFO info;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  readHDRImage(result, &stream, &sink, &info, "fuzz");
  imagefuzz::check(result, info, sink);
  return 0;
}
