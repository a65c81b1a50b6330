// Fuzzes the DDS reader over a stream of the input: any bytes give a status that maps to an
// image error code, and a decoded image has the size its header gives.
#include "fuzz/imagefuzzsupport.h"
#include "imageio/ddscodec.h"

namespace {

void readImage(TUtils::ErrorCode& result, FILE* f, ImageSink* dest, IMGINFO* info) {
  const int status = readDDS(f, dest, info);
  if (status < 0 || status > 4) std::abort();
  if (status)
    result = TUtils::makeImgError("readDDS", ddsStatusToImageError(status), "status %d", status);
  else
    result.clear();
}

void readHeader(TUtils::ErrorCode& result, FILE* f, IMGINFO* info) {
  IMGINFO read;
  const int status = readDDS(f, nullptr, &read);
  if (status)
    result = TUtils::makeImgError("readDDS", ddsStatusToImageError(status), "status %d", status);
  else {
    result.clear();
    *info = read;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imagefuzz::runStreamReaders(data, size, readImage, readHeader);
  return 0;
}
