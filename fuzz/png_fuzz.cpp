// Fuzzes the PNG readers from memory: any bytes give an image error code; libpng's errors come back through the
// recovery point, never an abort.
#include <cstring>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/pngcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  const uint8_t* bytes = exact.empty() ? nullptr : exact.data();
  IMGINFO info, header;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  LoadPNGArray(result, bytes, size, &sink, &info);
  imagefuzz::check(result, info, sink);
  LoadPNGArrayHeader(result, bytes, size, &header);
  imagefuzz::checkHeader(result, header);
  return 0;
}
