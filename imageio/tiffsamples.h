// Where the TIFF reader's decoded samples come from and go to: a cursor over packed samples of
// 1 to 4 bits, and the float image (whole, or one tile of it at a time) that they fill.
#pragma once

#include <cstddef>
#include <cstdint>

// Packed samples read from the most significant bit of each byte on. The constructor stands
// on the first byte with its 8 bits unread; an empty buffer has no byte and no bits.
struct BitReader {
  const uint8_t* data;
  const uint8_t* cursor;
  uint8_t current;
  int bitsLeft;
  size_t size;

  BitReader(const uint8_t* bytes, size_t n)
      : data(bytes), cursor(bytes), current(bytes && n ? bytes[0] : 0), bitsLeft(bytes && n ? 8 : 0), size(n) {}
};

// The float image a TIFF read fills, channels floats a pixel, and for a tiled file the tile
// being filled: its corner and its size clipped to the image.
struct TIFFPixelTarget {
  float* buffer = nullptr;
  int width = 0;
  int height = 0;
  int channels = 0;
  bool tiled = false;
  int tileWidth = 0;
  int tileHeight = 0;
  int tileX = 0;
  int tileY = 0;
  int clippedTileWidth = 0;
  int clippedTileHeight = 0;

  // A whole image, not tiled.
  void init(float* pixels, int w, int h, int channelCount) {
    *this = TIFFPixelTarget();
    buffer = pixels;
    width = w;
    height = h;
    channels = channelCount;
  }
  void setTiled(int w, int h) {
    tiled = true;
    tileWidth = w;
    tileHeight = h;
  }
  // The tile at (x, y): min(tile width, width - x) by min(tile height, height - y), none of it
  // for a corner outside the image.
  void setTile(int x, int y) {
    tileX = x;
    tileY = y;
    clippedTileWidth = clip(tileWidth, width - x);
    clippedTileHeight = clip(tileHeight, height - y);
  }

 private:
  static int clip(int size, int room) {
    const int n = size < room ? size : room;
    return n > 0 ? n : 0;
  }
};
