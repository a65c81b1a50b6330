// The tile loader of tiled OpenEXR textures: one tile of one mip level at a time, as float
// RGBA, from one file kept open for the texture and guarded by its own lock, so that render
// threads can ask for tiles of the same file one after another without opening it again.
#pragma once

#include "imageio/mipmaptileloaderparams.h"

class EXRFilePool;

class EXRTileLoaderParams : public MipMapTileLoaderParams {
 public:
  // The record is filled by LoadEXRHeaderEx; the file opens at the first tile asked for.
  explicit EXRTileLoaderParams(const char* fileName);
  ~EXRTileLoaderParams() override;

  // Tile (tileX, tileY) of level, each pixel at its image position; a grey texture (fewer
  // than three channels) gives (v, v, v, a), a missing alpha 1. OpenEXR failures become image
  // error 2 ("OpenEXR error: ...").
  void loadTile(TUtils::ErrorCode& result, int tileX, int tileY, int level, ImageSink* sink) override;
  void closeFile() override;

 private:
  EXRFilePool* pool_;
};
