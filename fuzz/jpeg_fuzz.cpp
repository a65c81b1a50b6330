// Fuzzes the JPEG readers from memory: any bytes give an image error code; the library's errors come back as codes and
// no memory-source read passes the input.
#include <cstring>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/jpegcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  const uint8_t* bytes = exact.empty() ? nullptr : exact.data();
  IMGINFO info, header;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  LoadJPGArray(result, bytes, size, &sink, &info);
  imagefuzz::check(result, info, sink);
  LoadJPGArrayHeader(result, bytes, size, &header);
  imagefuzz::checkHeader(result, header);
  return 0;
}
