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

class TIFTileLoaderParams;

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
