// The TIFF reader, header readers (with the mip levels of tiled textures) and the render
// pixel-buffer writer, over libtiff.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

struct tiff;
namespace TUtils {
class PixelBufferInterface;
}

// One mip level of a tiled texture: its tiles across and down, and its size.
struct TIFFMipLevel {
  int tilesX = 0, tilesY = 0, width = 0, height = 0;
};

// What the TIFF texture tile loader learns of a file before it reads tiles: the header, the
// tile size, and for a mip-mapped file each level's descriptor and tile size.
struct TIFTileLoaderParams {
  IMGINFO info;
  bool tiled = false;
  int tileWidth = 0, tileHeight = 0;
  bool mipMapped = false;
  std::vector<TIFFMipLevel> levels;  // one per level when mip-mapped
  std::vector<int> levelTileSizes;   // tile width and height of each level
};

// Holds one libtiff handle; open() uses the bounded-retry open.
class ScopedTIFF {
 public:
  ScopedTIFF() = default;
  ~ScopedTIFF() { close(); }
  ScopedTIFF(const ScopedTIFF&) = delete;
  ScopedTIFF& operator=(const ScopedTIFF&) = delete;
  bool open(const char* fileName, const char* mode);
  void close();
  tiff* get() const { return tif_; }

 private:
  tiff* tif_ = nullptr;
};

// Width and length must be present (else error 3); BitsPerSample defaults to 8,
// SamplesPerPixel to 4, SampleFormat to 1 (4, "void", taken as 1).
void readTIFFHeader(TUtils::ErrorCode& result, tiff* tif, IMGINFO* info);

void LoadTIFHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);
// The header, tiling and mip levels (further directories of a tiled file carrying the
// texture-format tag) for the tile loader.
void LoadTIFHeaderEx(TUtils::ErrorCode& result, const char* fileName, TIFTileLoaderParams* params);
// The same on an open handle (not closed here); its directory is left where the walk ends.
void readTIFHeaderEx(TUtils::ErrorCode& result, tiff* tif, TIFTileLoaderParams& params);
void LoadTIFFile(TUtils::ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info);
// The reading of LoadTIFFile on an open handle (not closed here), under the name "LoadTIFFile".
void loadTIFF(TUtils::ErrorCode& result, tiff* tif, ImageSink* dest, IMGINFO* info);
// What libtiff's RGBA reader makes of the file, 8 bits a channel.
void loadTIFFViaRGBA(TUtils::ErrorCode& result, tiff* tif, ImageSink* dest, const IMGINFO& info);

// Uncompressed RGB(A), one row a strip, tiffBitsPerChannel bits (8, 16 or 32 float; others
// give 8), separate planes unless tiffContiguous is set.
void SaveTIFFile_pb(TUtils::ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb,
                    int colourChannel, int alphaChannel, int flags);
