// Fuzzes the texture tile loaders over a file of the input: the OpenEXR and TIFF header readers
// fill their loaders' records, then tiles of the first levels are asked for; every answer is an
// image error code or pixels inside the level the record describes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/exrcodec.h"
#include "imageio/exrtileloader.h"
#include "imageio/tiffcodec.h"
#include "imageio/tiftileloader.h"

namespace {

// Aborts on a pixel outside the level's size.
class BoundedSink : public ImageSink {
 public:
  int width = 0, height = 0;
  void allocate(int, int) override {}
  int isAllocated() override { return 1; }
  uint32_t getPixel(int, int) override { return 0; }
  void setPixel(int, int, uint32_t) override {}
  void setPixelFloat(int x, int y, const float*) override {
    if (x < 0 || y < 0 || x >= width || y >= height) std::abort();
  }
};

// slack: how far past the level a loader may place an edge tile's pixels (an OpenEXR tile
// stands at its index times the tile size, whatever the data window's corner).
void askTiles(MipMapTileLoaderParams& loader, int slack) {
  for (int level = 0; level < 3; level++) {
    BoundedSink sink;
    const MipMapLevel* l = loader.mipMapped ? loader.getLevel(level) : nullptr;
    if (loader.mipMapped && !l) return;
    sink.width = (l ? l->width : loader.width) + slack;
    sink.height = (l ? l->height : loader.height) + slack;
    for (int t = 0; t < 2; t++) {
      TUtils::ErrorCode result;
      loader.loadTile(result, t, t, level, &sink);
      const int code = result.getErrorCode();
      if (code < 0 || code > TUtils::IMG_ERROR_WRITE) std::abort();
    }
  }
}

}  // namespace

// OpenEXR 3.1 itself loses memory when opening some damaged files fails.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOpenEXR"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!imagefuzz::writeInputFile("tkfuzz-tiles", data, size)) return 0;
  const char* name = imagefuzz::inputFile("tkfuzz-tiles").c_str();
  TUtils::ErrorCode result;
  {
    EXRTileLoaderParams exr(name);
    LoadEXRHeaderEx(result, name, &exr);
    if (!result.error() && exr.mipMapped && exr.tileWidth > 0 && exr.tileWidth <= 4096 && exr.tileHeight > 0 &&
        exr.tileHeight <= 4096)
      askTiles(exr, std::max(exr.tileWidth, exr.tileHeight));
  }
  {
    TIFTileLoaderParams tiff(name);
    LoadTIFHeaderEx(result, name, &tiff);
    if (!result.error() && tiff.tiled && tiff.tileWidth <= 4096 && tiff.tileHeight <= 4096) askTiles(tiff, 0);
  }
  return 0;
}
