// The TIFF reader's sample cursor and pixel target: where a cursor starts, and the tile sizes
// clipped at the image's right and bottom edges.
#include "imageio/tiffsamples.h"

#include "imageio/memoryimagesink.h"

#include <gtest/gtest.h>

namespace {

TEST(TiffSamplesTest, BitReaderStartsOnTheFirstByte) {
  const uint8_t bytes[] = {0xA5, 0x3C};
  BitReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.cursor, bytes);
  EXPECT_EQ(r.current, 0xA5);
  EXPECT_EQ(r.bitsLeft, 8);
  EXPECT_EQ(r.size, 2u);
  // An empty buffer is not read: no byte, no bits.
  BitReader empty(bytes, 0);
  EXPECT_EQ(empty.current, 0);
  EXPECT_EQ(empty.bitsLeft, 0);
  BitReader none(nullptr, 4);
  EXPECT_EQ(none.bitsLeft, 0);
}

TEST(TiffSamplesTest, TilesAreClippedToTheImage) {
  FloatImageSink sink;
  TIFFPixelTarget t;
  t.setTiled(16, 16);
  t.init(&sink, 40, 20, 3);
  EXPECT_FALSE(t.tiled);  // init starts a whole, untiled image
  EXPECT_EQ(t.dest, &sink);
  EXPECT_EQ(t.orientation, 3);
  t.setTiled(16, 8);
  struct Case {
    int x, y, width, height;
  } cases[] = {
      {0, 0, 16, 8},   // inside
      {32, 16, 8, 4},  // the bottom-right corner tile
      {16, 8, 16, 8},  // inside again
      {48, 24, 0, 0},  // past the image: nothing of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    t.setTile(c.x, c.y);
    EXPECT_TRUE(t.tiled);
    EXPECT_EQ(t.tileX, c.x);
    EXPECT_EQ(t.tileY, c.y);
    EXPECT_EQ(t.clippedTileWidth, c.width);
    EXPECT_EQ(t.clippedTileHeight, c.height);
  }
}

}  // namespace
