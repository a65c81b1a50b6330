// A full-HD region with a colour gradient, alpha, an integer id and a vector channel, read
// back through getPixels, written as PNG with libpng, checked back through libpng and
// compared with ImageMagick against the golden images in the test data.
//
// TK_UPDATE_GOLDEN=1 rewrites the golden images instead of comparing with them.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/regiondata.h"
#include "output/tests/output_testutil.h"
#include "output/tests/pngtestutil.h"

namespace TUtils {
namespace {

using testing::differingPixels;
using testing::haveCompare;
using testing::PngImage;
using testing::readPng;
using testing::scratchFolder;
using testing::TestChannel;
using testing::TestRegion;
using testing::writePng;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The channels and their contents, as functions of the pixel.
Color gradientAt(int x, int y) {
  const float r = static_cast<float>(x) / (kWidth - 1);
  const float g = static_cast<float>(y) / (kHeight - 1);
  return Color(r, g, 1.0f - r * 0.5f - g * 0.5f);
}
float alphaAt(int x, int y) { return 0.2f + 0.8f * static_cast<float>(x + y) / (kWidth + kHeight - 2); }
// Tiles of 160 x 120 pixels numbered 1 to 108 in row order.
int idAt(int x, int y) { return x / 160 + (y / 120) * 12 + 1; }
// The normals of a sphere filling the height; (0, 0, -1) around it.
Vector normalAt(int x, int y) {
  const float s = kHeight * 0.5f;
  const float u = (x + 0.5f - kWidth * 0.5f) / s;
  const float v = (y + 0.5f - kHeight * 0.5f) / s;
  const float rr = u * u + v * v;
  return rr < 1.0f ? Vector(u, -v, std::sqrt(1.0f - rr)) : Vector(0.0f, 0.0f, -1.0f);
}

// The whole region, made once for all tests of this file.
class ReadbackRegion {
 public:
  ReadbackRegion()
      : color_(kChannelColor, kAliasColor, "RGB color", 0x01),
        alpha_(kChannelColor, kAliasAlpha, "Alpha", 0x05),
        id_(kChannelInt, 20, "Object ID"),
        normal_(kChannelVector, 21, "Normals") {
    region.setRect(0, 0, kWidth, kHeight);
    color = region.addChannel(&color_);
    alpha = region.addChannel(&alpha_);
    id = region.addChannel(&id_);
    normal = region.addChannel(&normal_);
    EXPECT_TRUE(region.initBuffers());
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        region.at<Color>(color, x, y) = gradientAt(x, y);
        const float a = alphaAt(x, y);
        region.at<Color>(alpha, x, y) = Color(a, a, a);
        region.at<int32_t>(id, x, y) = idAt(x, y);
        region.at<Vector>(normal, x, y) = normalAt(x, y);
      }
  }

  std::vector<uint8_t> read(int channel, int alphaChannel, int format, int x0 = 0, int y0 = 0, int x1 = kWidth,
                            int y1 = kHeight) {
    ImageRegion rect;
    rect.set(x0, y0, x1, y1);
    std::vector<uint8_t> out(static_cast<size_t>(getPixelFormatSize(format)) * rect.width * rect.height);
    EXPECT_EQ(
        region.getPixels(channel, alphaChannel, &rect, format, static_cast<int>(out.size()), out.data(), 0, 0, nullptr),
        1);
    return out;
  }

  TestRegion region;
  int color, alpha, id, normal;

 private:
  TestChannel color_, alpha_, id_, normal_;
};

ReadbackRegion& sharedRegion() {
  static ReadbackRegion r;
  return r;
}

struct Readback {
  const char* name;  // file name in the test data
  int format;        // 300, 301 or 200
  bool alpha;        // the colour's alpha channel is read
  int ReadbackRegion::*channel;
  int golden[4];  // the rectangle of the golden image
};

// The 16-bit golden is a window of the region: the whole image would take half a megabyte.
const Readback kReadbacks[] = {
    {"readback_rgba8.png", 300, true, &ReadbackRegion::color, {0, 0, kWidth, kHeight}},
    {"readback_rgba16.png", 301, true, &ReadbackRegion::color, {720, 405, 1200, 675}},
    {"readback_ids.png", 200, false, &ReadbackRegion::id, {0, 0, kWidth, kHeight}},
    {"readback_normals.png", 200, false, &ReadbackRegion::normal, {0, 0, kWidth, kHeight}},
};

class PixelReadback : public ::testing::TestWithParam<Readback> {};

TEST_P(PixelReadback, PngRoundTripAndGolden) {
  const Readback& rb = GetParam();
  ReadbackRegion& r = sharedRegion();
  auto image = [&](int x0, int y0, int x1, int y1) {
    PngImage img;
    img.width = x1 - x0;
    img.height = y1 - y0;
    img.channels = rb.format == 200 ? 3 : 4;
    img.depth = rb.format == 301 ? 16 : 8;
    img.pixels = r.read(r.*rb.channel, rb.alpha ? r.alpha : -1, rb.format, x0, y0, x1, y1);
    return img;
  };
  const PngImage full = image(0, 0, kWidth, kHeight);
  const int* g = rb.golden;
  const bool window = g[0] != 0 || g[1] != 0 || g[2] != kWidth || g[3] != kHeight;
  const PngImage goldenImage = window ? image(g[0], g[1], g[2], g[3]) : full;

  const std::string golden = std::string(TK_TEST_DATA) + "/" + rb.name;
  if (const char* update = std::getenv("TK_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_TRUE(writePng(golden, goldenImage, 9));
    GTEST_SKIP() << "wrote " << golden;
  }

  // The whole region through libpng and back: exactly what getPixels wrote.
  const std::string written = scratchFolder("pixelreadback") + "/" + rb.name;
  ASSERT_TRUE(writePng(written, full, 1));
  PngImage back;
  ASSERT_TRUE(readPng(written, back));
  EXPECT_EQ(back.width, kWidth);
  EXPECT_EQ(back.height, kHeight);
  EXPECT_EQ(back.channels, full.channels);
  EXPECT_EQ(back.depth, full.depth);
  EXPECT_TRUE(back.pixels == full.pixels);

  if (!haveCompare()) GTEST_SKIP() << "ImageMagick's compare is not installed: golden comparison skipped";
  std::string compared = written;
  if (window) {
    compared = scratchFolder("pixelreadback") + "/window_" + rb.name;
    ASSERT_TRUE(writePng(compared, goldenImage, 1));
  }
  EXPECT_EQ(differingPixels(golden, compared), 0) << golden << " against " << compared;
}

INSTANTIATE_TEST_SUITE_P(Formats, PixelReadback, ::testing::ValuesIn(kReadbacks),
                         [](const ::testing::TestParamInfo<Readback>& info) {
                           std::string n = info.param.name;
                           return n.substr(9, n.size() - 13);  // "readback_" ... ".png"
                         });

// The comparison itself counts a single changed pixel.
TEST(PixelReadbackValues, ComparisonSeesOnePixel) {
  if (!haveCompare()) GTEST_SKIP() << "ImageMagick's compare is not installed";
  ReadbackRegion& r = sharedRegion();
  PngImage img;
  img.width = 64;
  img.height = 32;
  img.channels = 3;
  img.depth = 8;
  img.pixels = r.read(r.id, -1, 200, 0, 0, 64, 32);
  const std::string a = scratchFolder("pixelreadback") + "/one_pixel_a.png",
                    b = scratchFolder("pixelreadback") + "/one_pixel_b.png";
  ASSERT_TRUE(writePng(a, img, 1));
  img.pixels[(10 * 64 + 20) * 3 + 1] ^= 1;
  ASSERT_TRUE(writePng(b, img, 1));
  EXPECT_EQ(differingPixels(a, a), 0);
  EXPECT_EQ(differingPixels(a, b), 1);
}

// Pixels of the read-back buffers against values worked out by hand.
TEST(PixelReadbackValues, KnownPixels) {
  ReadbackRegion& r = sharedRegion();
  const auto rgba = r.read(r.color, r.alpha, 300);
  const auto ids = r.read(r.id, -1, 200);
  const auto normals = r.read(r.normal, -1, 200);
  auto px = [](const std::vector<uint8_t>& buf, int bpp, int x, int y) {
    return std::vector<int>(buf.begin() + (static_cast<size_t>(y) * kWidth + x) * bpp,
                            buf.begin() + (static_cast<size_t>(y) * kWidth + x + 1) * bpp);
  };
  // Corners of the gradient: (0, 0, 1) with alpha 0.2 (51); (1, 1, 0) with alpha 1.
  EXPECT_EQ(px(rgba, 4, 0, 0), (std::vector<int>{0, 0, 255, 51}));
  EXPECT_EQ(px(rgba, 4, kWidth - 1, kHeight - 1), (std::vector<int>{255, 255, 0, 255}));
  EXPECT_EQ(px(rgba, 4, kWidth - 1, 0), (std::vector<int>{255, 0, 128, 182}));
  // Tile ids: 1 is (128, 0, 0); tile 13 (second row, first column) is 1 + 4 + 8.
  EXPECT_EQ(px(ids, 3, 5, 5), (std::vector<int>{128, 0, 0}));
  EXPECT_EQ(px(ids, 3, 165, 5), (std::vector<int>{0, 128, 0}));
  EXPECT_EQ(px(ids, 3, 5, 125), (std::vector<int>{128 + 64, 0, 128}));
  // The sphere's centre faces the viewer: (0, 0, 1) shows as (128, 128, 255), green just
  // below as y points up; outside it (0, 0, -1) shows as (128, 128, 0).
  EXPECT_EQ(px(normals, 3, kWidth / 2, kHeight / 2), (std::vector<int>{128, 127, 255}));
  EXPECT_EQ(px(normals, 3, 10, 10), (std::vector<int>{128, 128, 0}));
  // Its right edge points along +x: red full, green 127, blue a little above 128 (z = 0.075).
  const auto edge = px(normals, 3, kWidth / 2 + kHeight / 2 - 2, kHeight / 2);
  EXPECT_EQ(edge[0], 255);
  EXPECT_EQ(edge[1], 127);
  EXPECT_EQ(edge[2], 137);
}

}  // namespace
}  // namespace TUtils
