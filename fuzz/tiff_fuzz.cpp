// Fuzzes the TIFF reader and the mip-level header reader over memory through libtiff's client
// streams: any bytes give an image error code, and a loaded image has the size it reports.
#include <tiffio.h>

#include <cstring>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/tiffcodec.h"
#include "imageio/tiftileloader.h"
#include "imageio/tifflibrary.h"

namespace {

// Libtiff reads the input through callbacks that move a cursor over a byte buffer owned by the
// caller. Each run copies the input into an exactly sized vector, decodes it as an image, then
// opens the same bytes again for the header reader. openMemory rewinds the shared cursor, so the
// second pass starts at byte 0. The vector and the stream must outlive each TIFF handle.
struct MemoryStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

tmsize_t readBytes(thandle_t h, void* out, tmsize_t n) {
  auto* s = static_cast<MemoryStream*>(h);
  // The subtraction cannot wrap because seekTo keeps pos within size. With size 10 and pos 8, a
  // request for 4 bytes takes 2.
  const size_t left = s->size - s->pos, take = size_t(n) < left ? size_t(n) : left;
  if (take) std::memcpy(out, s->data + s->pos, take);
  s->pos += take;
  return tmsize_t(take);
}
tmsize_t writeBytes(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekTo(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
  // Offsets are unsigned, so a backward move relies on wrapping: -3 from position 8 gives 5. A
  // move before the start wraps to a huge value and is refused below, leaving pos unchanged.
  const uint64_t to = base + offset;
  if (to > s->size) return toff_t(-1);
  s->pos = size_t(to);
  return to;
}
int closeStream(thandle_t) { return 0; }
toff_t streamSize(thandle_t h) { return static_cast<MemoryStream*>(h)->size; }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

TIFF* openMemory(MemoryStream& s) {
  s.pos = 0;
  // The m in the mode turns memory mapping off.
  return TIFFClientOpen("fuzz.tif", "rm", &s, readBytes, writeBytes, seekTo, closeStream, streamSize, mapNothing,
                        unmapNothing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  initTIFFLibrary();
  std::vector<uint8_t> exact(data, data + size);
  MemoryStream stream{exact.data(), exact.size(), 0};
  if (TIFF* tif = openMemory(stream)) {
    IMGINFO info;
    TUtils::ErrorCode result;
    BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
    loadTIFF(result, tif, &sink, &info);
    imagefuzz::check(result, info, sink);
    TIFFClose(tif);
  }
  if (TIFF* tif = openMemory(stream)) {
    TIFTileLoaderParams params(nullptr);
    TUtils::ErrorCode result;
    readTIFHeaderEx(result, tif, params);
    const int code = result.getErrorCode();
    if (code < 0 || code > TUtils::IMG_ERROR_WRITE) std::abort();
    // Each level has two entries in levelTileSizes, so 3 levels need 6.
    if (!result.error() && params.mipMapped && size_t(params.numLevels()) * 2 != params.levelTileSizes.size())
      std::abort();
    TIFFClose(tif);
  }
  return 0;
}
