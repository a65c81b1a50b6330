// Fuzzes the BMP readers from memory and from a stream, into a destination and into a pixel
// array: any bytes give an image error code, never a read outside the input, a write outside
// the array or an allocation the header alone asks for.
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
  // The buffer form, into an array of exactly the pixels it may fill.
  imagefuzz::MemoryFile file(data, size);
  if (!file.get()) return 0;
  static std::vector<uint32_t> array = std::vector<uint32_t>(size_t(imagefuzz::kMaxFuzzPixels));
  BMPSource source(file.get());
  IMGINFO info;
  TUtils::ErrorCode result;
  readBMPPixels(result, source, array.data(), imagefuzz::kMaxFuzzPixels, &info, "fuzz");
  const int code = result.getErrorCode();
  if (code < 0 || code > TUtils::IMG_ERROR_WRITE) std::abort();
  if (!result.error() && int64_t(info.width) * info.height > imagefuzz::kMaxFuzzPixels) std::abort();
  return 0;
}
