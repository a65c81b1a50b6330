// The record of a mip-mapped texture that the tile loaders read tiles from: the image-info
// record its format's header reader fills, then the tiling, the mip levels (four ints each:
// tiles in x, tiles in y, level width, level height) and the value range. The loaders derive
// from it; the header readers (LoadEXRHeaderEx, LoadTIFHeaderEx) fill it.
#pragma once

#include <vector>

#include "foundation/charstring.h"
#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

struct MipMapLevel {
  int tilesX = 0;
  int tilesY = 0;
  int width = 0;
  int height = 0;
};

class MipMapTileLoaderParams : public IMGINFO {
 public:
  MipMapTileLoaderParams() = default;
  virtual ~MipMapTileLoaderParams() = default;
  MipMapTileLoaderParams(const MipMapTileLoaderParams&) = delete;
  MipMapTileLoaderParams& operator=(const MipMapTileLoaderParams&) = delete;

  // Delivers tile (tileX, tileY) of level as float RGBA pixels in image coordinates
  // (ImageSink::setPixelFloat); result is empty on success.
  virtual void loadTile(TUtils::ErrorCode& result, int tileX, int tileY, int level, ImageSink* sink) = 0;
  // Closes the texture's open file.
  virtual void closeFile() = 0;

  // Sizes the level table to count descriptors (all zero when the count changes).
  void setNumLevels(int count) {
    if (count < 0) count = 0;
    if (size_t(count) != levels_.size()) levels_.assign(size_t(count), MipMapLevel());
  }
  int numLevels() const { return int(levels_.size()); }
  // The descriptor of a level; null outside the table.
  MipMapLevel* getLevel(int index) {
    return index >= 0 && size_t(index) < levels_.size() ? &levels_[size_t(index)] : nullptr;
  }

  TUtils::CharString fileName;
  int mipMapped = 0;  // 1 when the file holds a mip-map the loader reads level by level
  int roundUp = 0;    // 1 when level sizes are rounded up, 0 when down
  int tileWidth = 0;
  int tileHeight = 0;
  float minColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // the value range the file states, if any
  float maxColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The channel a grey OpenEXR texture is read from ("Y", or a lone "R", "G" or "B").
  TUtils::CharString greyChannelName;

 private:
  std::vector<MipMapLevel> levels_;
};
