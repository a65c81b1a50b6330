// Where the TIFF reader's decoded samples come from and go to: a cursor over packed samples of
// any depth, the image (whole, or one tile of it at a time) that converted pixels fill, the
// colour table of palette and grey images, and the conversion of one strip row or tile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/table.h"
#include "foundation/vector.h"
#include "imageio/imagetypes.h"

struct tiff;

// An image error raised inside a TIFF read and turned into its code by the reader's entry.
struct TIFFImageError {
  int code;
};

// Packed samples. Sub-byte samples are read from the most significant bit of each byte on;
// samples of whole bytes are read least significant byte first (libtiff has put them into the
// machine's order). The constructor stands on the first byte with its 8 bits unread; an empty
// buffer has no byte and no bits. The cursor never passes the last byte: reads beyond it read
// the last byte again, so a short strip cannot make the reader leave its buffer.
struct BitReader {
  const uint8_t* data;
  const uint8_t* cursor;
  uint8_t current;
  int bitsLeft;
  size_t size;

  BitReader() : BitReader(nullptr, 0) {}
  BitReader(const uint8_t* bytes, size_t n)
      : data(bytes), cursor(bytes), current(bytes && n ? bytes[0] : 0), bitsLeft(bytes && n ? 8 : 0), size(n) {}

  void restart(const uint8_t* bytes, size_t n) { *this = BitReader(bytes, n); }

  // An unsigned value of n bits (up to 64); 0 for n below 1.
  uint64_t readBits(int n) {
    if (n < 1) return 0;
    if (n > 64) n = 64;
    uint64_t v = 0;
    if ((n & 7) == 0) {
      for (int i = 0; i < n; i += 8) {
        if (bitsLeft == 0) advance();
        v |= uint64_t(current) << i;
        bitsLeft = 0;
      }
      return v;
    }
    for (int i = 0; i < n; ++i) {
      if (bitsLeft == 0) advance();
      v = (v << 1) | ((current >> (bitsLeft - 1)) & 1u);
      --bitsLeft;
    }
    return v;
  }

  // A float of 16 (IEEE half), 32 or 64 bits; any other width throws image error 5.
  float readFloat(int n);

  // When the current byte is partly consumed, continues at the next byte with 8 bits left.
  void alignToByte() {
    if (bitsLeft > 0 && bitsLeft < 8) advance();
  }

  // The next n whole bytes when the reader stands at a byte boundary with n bytes left in its
  // buffer (the reader then stands after them), else null and the reader is unchanged.
  const uint8_t* takeBytes(size_t n) {
    if (size == 0 || (bitsLeft != 8 && bitsLeft != 0)) return nullptr;
    const uint8_t* p = bitsLeft == 8 ? cursor : cursor + 1;
    if (n == 0 || size_t(data + size - p) < n) return nullptr;
    cursor = p + n - 1;
    current = *cursor;
    bitsLeft = 0;
    return p;
  }

 private:
  void advance() {
    if (size == 0) return;
    if (cursor + 1 < data + size) ++cursor;
    current = *cursor;
    bitsLeft = 8;
  }
};

// Where converted pixels go: the destination, the row being filled (untiled files), and for
// a tiled file the tile being filled with its size clipped to the image. The orientation (the
// Orientation tag, 1 to 8) mirrors positions; 5 to 8 are not transposed.
struct TIFFPixelTarget {
  ImageSink* dest = nullptr;
  int row = 0;
  int width = 0;
  int height = 0;
  int orientation = 1;
  bool tiled = false;
  int tileWidth = 0;
  int tileHeight = 0;
  int tileX = 0;
  int tileY = 0;
  int clippedTileWidth = 0;
  int clippedTileHeight = 0;

  // A whole image, not tiled.
  void init(ImageSink* sink, int w, int h, int orient) {
    *this = TIFFPixelTarget();
    dest = sink;
    width = w;
    height = h;
    orientation = orient;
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
  // The pixels one conversion call handles: a row, or a whole tile.
  int64_t pixelCount() const { return tiled ? int64_t(tileWidth) * tileHeight : width; }

  // The whole row of an untiled image, width pixels of four floats, mirrored as the
  // orientation says (rgba may be reordered in place).
  void setRow(float* rgba) {
    if (row < 0 || row >= height) return;
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
    if (mirrorX)
      for (int a = 0, b = width - 1; a < b; ++a, --b)
        for (int c = 0; c < 4; ++c) {
          const float t = rgba[4 * a + c];
          rgba[4 * a + c] = rgba[4 * b + c];
          rgba[4 * b + c] = t;
        }
    dest->setPixelRowFloat(mirrorY ? height - 1 - row : row, rgba, width);
  }

  // Pixel i of the row or tile; positions outside the image (edge tiles) are dropped.
  void setPixel(int64_t i, const float rgba[4]) {
    int x, y;
    if (tiled) {
      x = tileX + int(i % tileWidth);
      y = tileY + int(i / tileWidth);
    } else {
      x = int(i);
      y = row;
    }
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    switch (orientation) {
      case 2:
      case 6: x = width - 1 - x; break;
      case 3:
      case 7:
        x = width - 1 - x;
        y = height - 1 - y;
        break;
      case 4:
      case 8: y = height - 1 - y; break;
      default: break;  // 1, 5 and values outside 1 to 8: as stored
    }
    dest->setPixelFloat(x, y, rgba);
  }

 private:
  static int clip(int size, int room) {
    const int n = size < room ? size : room;
    return n > 0 ? n : 0;
  }
};

// TIFF photometric interpretations and sample formats the direct path decodes.
enum TIFFPhotometric : int {
  kTIFFMinIsWhite = 0,
  kTIFFMinIsBlack = 1,
  kTIFFRGB = 2,
  kTIFFPalette = 3,
  kTIFFLogL = 32844,
  kTIFFLogLuv = 32845,
};
enum TIFFSampleFormat : int { kTIFFUnsigned = 1, kTIFFSigned = 2, kTIFFFloat = 3, kTIFFVoid = 4 };

bool isSupportedTIFFPhotometric(int photometric);
bool isSupportedTIFFSampleFormat(int sampleFormat, int bitsPerSample);

using TIFFColorTable = TUtils::Table<TUtils::Color>;

// The colour table of palette and grey images with 2^bitsPerSample entries: 0 when a palette
// image has no colour map, 1 when built, 2 for more than 16 bits a sample (table untouched).
int makeTIFFColorTable(tiff* tif, int photometric, int bitsPerSample, int samplesPerPixel, TIFFColorTable& table);

// Converts one strip row (untiled target) or one tile into float RGBA pixels of the target;
// readers[0] holds contiguous data, readers[s] plane s of separate planes. useTable has no
// effect. Throws image error 5 for a float width readFloat does not know.
void convertTIFFSamples(BitReader readers[4], int sampleFormat, int planarConfig, int photometric, bool useTable,
                        const TIFFColorTable& table, const IMGINFO& info, TIFFPixelTarget& target);
