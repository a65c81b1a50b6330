// The fixed-point resamplers against golden vectors (computed from the rules by a separate
// implementation): the unsigned start before the first pixel, the edge columns, the
// every-other-row variant and the interleaved one with its quarter-step shift.
#include "vrdisplay/stereoresample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using stereo::resizeImageBilinear;
using stereo::resizeImageBilinearInterleaved;

const std::vector<uint32_t> kRow4 = {0x000000, 0x404040, 0x808080, 0xFFFFFF};
const std::vector<uint32_t> kRamp12 = {0x000000, 0x101010, 0x202020, 0x303030, 0x404040, 0x505050,
                                       0x606060, 0x707070, 0x808080, 0x909090, 0xA0A0A0, 0xB0B0B0};
const std::vector<uint32_t> kImage4x2 = {0x0000FF, 0x00FF00, 0xFF0000, 0x102030,
                                         0x203040, 0x304050, 0x405060, 0x506070};

TEST(StereoResampleTest, BilinearGoldenVectors) {
  const struct {
    const char* what;
    int srcW, srcH, dstW, dstH;
    std::vector<uint32_t> src, expected;
  } cases[] = {
      // Upscaling starts before the first pixel: the first column uses it alone; the last
      // columns repeat the last source column. A whole pixel weighs 65535 / 65536.
      {"2x1 to 4x1", 2, 1, 4, 1, {0x000000, 0xFFFFFF}, {0x000000, 0x3F3F3F, 0xBFBFBF, 0xFEFEFE}},
      {"same size", 4, 1, 4, 1, kRow4, {0x000000, 0x3F3F3F, 0x7F7F7F, 0xFEFEFE}},
      {"4x1 to 2x1", 4, 1, 2, 1, kRow4, {0x1F1F1F, 0xBEBEBE}},
      {"4x2 to 6x3",
       4,
       2,
       6,
       3,
       kImage4x2,
       {0x0000FE, 0x007F7F, 0x2AD400, 0xD42A00, 0x860F17, 0x0F1F2F, 0x0F179E, 0x125961, 0x2D8A28, 0x873B2D, 0x65323E,
        0x2F3F4F, 0x1F2F3F, 0x263646, 0x314251, 0x3D4C5C, 0x475767, 0x4F5F6F}},
      {"4x2 to 3x1", 4, 2, 3, 1, kImage4x2, {0x102D8A, 0x5A622B, 0x413A48}},
      // Scaling down by three or more starts past the first pixel, in columns and in rows.
      {"12x1 to 3x1", 12, 1, 3, 1, kRamp12, {0x161616, 0x565656, 0x969696}},
      {"1x12 to 1x2", 1, 12, 1, 2, kRamp12, {0x272727, 0x878787}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> dst(c.expected.size(), 0xDEADBEEF);
    resizeImageBilinear(false, c.srcW, c.srcH, c.dstW, c.dstH, c.src.data(), dst.data());
    EXPECT_EQ(dst, c.expected) << c.what;
  }
}

TEST(StereoResampleTest, EveryOtherRowSkipsARowAfterEachWrittenOne) {
  // The rows of a 4x2 to 6x3 scale land on rows 0, 2 and 4; rows 1 and 3 are left alone.
  std::vector<uint32_t> whole(6 * 3), sparse(6 * 5, 0xDEADBEEF);
  resizeImageBilinear(false, 4, 2, 6, 3, kImage4x2.data(), whole.data());
  resizeImageBilinear(true, 4, 2, 6, 3, kImage4x2.data(), sparse.data());
  for (int k = 0; k < 3; k++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(sparse[(2 * k) * 6 + x], whole[k * 6 + x]) << k << "," << x;
  for (int r : {1, 3})
    for (int x = 0; x < 6; x++) EXPECT_EQ(sparse[r * 6 + x], 0xDEADBEEFu);
}

TEST(StereoResampleTest, InterleavedGoldenVectors) {
  const struct {
    const char* what;
    bool startAtOdd;
    int dstW;
    std::vector<uint32_t> expected;  // 0 where the other eye goes
  } cases[] = {
      // Even widths shift the two kinds of rows by a quarter step either way.
      {"even width, column 0 first", false, 4, {0x0000FE, 0, 0xFE0000, 0, 0, 0x2F3F4F, 0, 0x4F5F6F}},
      {"even width, column 1 first", true, 4, {0, 0x00FE00, 0, 0x0F1F2F, 0x1F2F3F, 0, 0x3F4F5F, 0}},
      // An odd width: a column-0 row holds three samples, a column-1 row two.
      {"odd width, column 0 first", false, 5, {0x002AD4, 0, 0x7F7F00, 0, 0x371A27, 0, 0x263646, 0, 0x465666, 0}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> dst(c.expected.size(), 0);
    resizeImageBilinearInterleaved(c.startAtOdd, 4, 2, c.dstW, 2, kImage4x2.data(), dst.data());
    EXPECT_EQ(dst, c.expected) << c.what;
  }
}

TEST(StereoResampleTest, TheTwoEyesOfACheckerboardFillEveryPixelOnce) {
  const std::vector<uint32_t> a(4 * 2, 0x101010), b(4 * 2, 0x808080);
  for (int w : {4, 5}) {
    std::vector<uint32_t> dst(static_cast<size_t>(w) * 3, 0);
    resizeImageBilinearInterleaved(false, 4, 2, w, 3, a.data(), dst.data());
    resizeImageBilinearInterleaved(true, 4, 2, w, 3, b.data(), dst.data());
    // The dark eye on the even squares, the light one on the odd squares.
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < w; x++) {
        const uint32_t blue = dst[y * w + x] & 0xFF;
        if ((x + y) % 2 == 0) {
          EXPECT_TRUE(blue >= 0x0C && blue <= 0x10) << w << ":" << x << "," << y << " " << blue;
        } else {
          EXPECT_TRUE(blue >= 0x7C && blue <= 0x80) << w << ":" << x << "," << y << " " << blue;
        }
      }
  }
}

TEST(StereoResampleTest, EmptySizesWriteNothing) {
  std::vector<uint32_t> dst(4, 7);
  resizeImageBilinear(false, 0, 1, 2, 2, kRow4.data(), dst.data());
  resizeImageBilinear(false, 4, 1, 0, 2, kRow4.data(), dst.data());
  resizeImageBilinearInterleaved(true, 4, 1, 1, 2, kRow4.data(), dst.data());  // one column: row 0 has no samples
  EXPECT_EQ(dst[0], 7u);
  EXPECT_NE(dst[1], 7u);  // row 1 starts at column 0 and has its one sample
}

}  // namespace
