// The tile loader of tiled TIFF textures (mip levels in further directories): one tile of
// one level at a time, as float RGBA, from one file kept open for the texture and guarded by
// its own lock. Samples the direct path knows are decoded tile by tile (the last four decoded
// tiles kept); other files go through libtiff's RGBA tile reader.
#pragma once

#include <cstddef>
#include <vector>

#include "imageio/mipmaptileloaderparams.h"

class TIFFileData;

class TIFTileLoaderParams : public MipMapTileLoaderParams {
 public:
  // The record is filled by LoadTIFHeaderEx; the file opens at the first tile asked for.
  explicit TIFTileLoaderParams(const char* fileName);
  ~TIFTileLoaderParams() override;

  // Tile (tileX, tileY) of level, each pixel at its position in the level; a tile beyond the
  // level gives nothing. Errors: 5 without tiles, 1 when the file does not open, 2 for a
  // failed read, 3 for a layout the reader cannot convert, 4 without memory.
  void loadTile(TUtils::ErrorCode& result, int tileX, int tileY, int level, ImageSink* sink) override;
  void closeFile() override;

  bool tiled = false;               // the file is stored in tiles
  std::vector<int> levelTileSizes;  // tile width and height of each level (mip-mapped files)

 private:
  TIFFileData* file_;
};

// Widens rows packed at oldRowBytes to newRowBytes in place (rows moved last to first, so
// none overwrites one not yet moved); bytesPerPixel and the unused argument are kept for
// the callers' signature.
void shiftRowsToStride(unsigned char* buffer, int bytesPerPixel, size_t newRowBytes, int unused, size_t oldRowBytes,
                       int rows);
