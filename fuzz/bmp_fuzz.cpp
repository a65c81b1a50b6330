// Fuzzes the BMP readers from memory and from a stream: any bytes give an image error code,
// never a read outside the input or an allocation the header alone asks for.
#include <cstring>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/bmpcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  const uint8_t* bytes = exact.empty() ? nullptr : exact.data();
  IMGINFO info, header;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  LoadBMPArray(result, bytes, size, &sink, &info);
  imagefuzz::check(result, info, sink);
  LoadBMPArrayHeader(result, bytes, size, &header);
  imagefuzz::checkHeader(result, header);
  imagefuzz::MemoryFile file(data, size);
  if (file.get()) {
    BMPSource source(file.get());
    BGRA8ImageSink fromFile(imagefuzz::kMaxFuzzPixels);
    readBMPImage(result, source, &fromFile, &info, "fuzz");
    imagefuzz::check(result, info, fromFile);
  }
  return 0;
}
