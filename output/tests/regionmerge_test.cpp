// Merging one region into another over their common rectangle, with and without the blend
// mask, and the drawing helpers that mark lines and rectangles in the channels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "output/regiondata.h"
#include "output/tests/output_testutil.h"

namespace TUtils {
namespace {

using testing::TestChannel;
using testing::TestRegion;

// Pixels of the blend mask: the given mode, and weight 1 in the columns x < cut.
class ColumnMask : public RegionBlendMask {
 public:
  ColumnMask(int mode, int cut) : mode_(mode), cut_(cut) {}
  int getBlendMode() override { return mode_; }
  float getWeight(int x, int y) override {
    asked.push_back({x, y});
    return x < cut_ ? 1.0f : 0.0f;
  }
  std::vector<std::pair<int, int>> asked;

 private:
  int mode_, cut_;
};

// A region of colour, alpha and an integer channel, every colour component `fill`.
struct MergeRegion {
  MergeRegion(int x0, int y0, int x1, int y1, float fill, float alpha, int id)
      : color(kChannelColor, kAliasColor, "RGB color", 0x01),
        alphaCb(kChannelColor, kAliasAlpha, "Alpha", 0x05),
        idCb(kChannelInt, 6, "id", 0) {
    r.setRect(x0, y0, x1, y1);
    r.addChannel(&color);
    r.addChannel(&alphaCb);
    r.addChannel(&idCb);
    EXPECT_TRUE(r.initBuffers());
    for (int y = 0; y < y1 - y0; y++)
      for (int x = 0; x < x1 - x0; x++) {
        r.at<Color>(0, x, y) = Color(fill);
        r.at<Color>(1, x, y) = Color(alpha);
        r.at<int>(2, x, y) = id;
      }
  }
  // Element values at image position (x, y).
  Color colorAt(int x, int y) {
    int rect[6];
    r.getRegion(rect);
    return r.at<Color>(0, x - rect[0], y - rect[1]);
  }
  int idAt(int x, int y) {
    int rect[6];
    r.getRegion(rect);
    return r.at<int>(2, x - rect[0], y - rect[1]);
  }
  TestChannel color, alphaCb, idCb;
  TestRegion r;
};

TEST(RegionMerge, ModesOverTheCommonRectangle) {
  struct Case {
    const char* what;
    int srcRect[4];
    int maskMode;  // -1: no mask
    // Expected in pixel (3, 1), inside the common part, and (2, 1), column 2 (mask cut 3).
    float colorIn, colorCut;
    int idIn, idCut;
  };
  // Destination (0, 0)-(6, 4): colour 0.5, alpha 1, id 1. Source: colour 0.25, alpha 0.5, id 9.
  const Case cases[] = {
      {"no mask: plain copy", {2, 1, 8, 3}, -1, 0.25f, 0.25f, 9, 9},
      {"no overlap", {6, 0, 9, 4}, -1, 0.5f, 0.5f, 1, 1},
      {"touching corners only", {6, 4, 8, 6}, -1, 0.5f, 0.5f, 1, 1},
      {"weighted: columns of weight", {2, 1, 8, 3}, RegionBlendMask::kBlendWeighted, 0.5f, 0.25f, 1, 9},
      {"alpha over", {2, 1, 8, 3}, RegionBlendMask::kBlendAlphaOver, 0.5f, 0.5f, 9, 9},
      {"other modes leave every channel", {2, 1, 8, 3}, 0, 0.5f, 0.5f, 1, 1},
      {"mode 7 likewise", {2, 1, 8, 3}, 7, 0.5f, 0.5f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeRegion dst(0, 0, 6, 4, 0.5f, 1.0f, 1);
    MergeRegion src(c.srcRect[0], c.srcRect[1], c.srcRect[2], c.srcRect[3], 0.25f, 0.5f, 9);
    ColumnMask mask(c.maskMode, 3);
    if (c.maskMode >= 0) src.r.setBlendMask(&mask);
    dst.r.mergeRegion(&src.r);
    // Alpha over: d x (1 - a) + s = 0.5 x 0.5 + 0.25 for colour; the id channel is copied.
    EXPECT_EQ(dst.colorAt(3, 1), Color(c.colorIn));
    EXPECT_EQ(dst.colorAt(2, 1), Color(c.colorCut));
    EXPECT_EQ(dst.idAt(3, 1), c.idIn);
    EXPECT_EQ(dst.idAt(2, 1), c.idCut);
    // Outside the source nothing changes.
    EXPECT_EQ(dst.colorAt(1, 1), Color(0.5f));
    EXPECT_EQ(dst.colorAt(3, 3), Color(0.5f));
    EXPECT_EQ(dst.idAt(0, 0), 1);
    if (c.maskMode == RegionBlendMask::kBlendWeighted) {
      // The weight is asked at image positions of the common part only.
      for (auto [x, y] : mask.asked) {
        EXPECT_GE(x, 2);
        EXPECT_LT(x, 6);
        EXPECT_GE(y, 1);
        EXPECT_LT(y, 3);
      }
      EXPECT_EQ(mask.asked.size(), 3u * 4u * 2u);  // once per pixel for each of the three channels
    }
  }
}

TEST(RegionMerge, AlphaOverBlendsColourAndAlpha) {
  MergeRegion dst(0, 0, 2, 1, 0.5f, 0.25f, 1);
  MergeRegion src(0, 0, 2, 1, 0.25f, 0.5f, 9);
  src.r.at<Color>(1, 1, 0) = Color(0.0f);  // no coverage in pixel 1: left alone
  src.r.at<Color>(1, 0, 0) = Color(0.5f, 0.25f, 2.0f);
  ColumnMask mask(RegionBlendMask::kBlendAlphaOver, 0);
  src.r.setBlendMask(&mask);
  dst.r.mergeRegion(&src.r);
  // Per component: d x max (0, 1 - a) + s for colour, + a for alpha.
  EXPECT_EQ(dst.r.at<Color>(0, 0, 0), Color(0.5f * 0.5f + 0.25f, 0.5f * 0.75f + 0.25f, 0.25f));
  EXPECT_EQ(dst.r.at<Color>(1, 0, 0), Color(0.25f * 0.5f + 0.5f, 0.25f * 0.75f + 0.25f, 2.0f));
  EXPECT_EQ(dst.r.at<int>(2, 0, 0), 9);
  EXPECT_EQ(dst.r.at<Color>(0, 1, 0), Color(0.5f));
  EXPECT_EQ(dst.r.at<int>(2, 1, 0), 1);
}

TEST(RegionMerge, SourcesThatCannotBeRead) {
  // Alpha over needs the source's alpha as colour triples: a float alpha is not read.
  TestChannel color(kChannelColor, kAliasColor, "RGB color", 0x01);
  TestChannel floatAlpha(kChannelFloat, kAliasAlpha, "Alpha", 0);
  TestRegion src;
  src.setRect(0, 0, 2, 2);
  src.addChannel(&color);
  src.addChannel(&floatAlpha);
  ASSERT_TRUE(src.initBuffers());
  src.at<float>(1, 0, 0) = 1.0f;
  src.at<Color>(0, 0, 0) = Color(1.0f);
  MergeRegion dst(0, 0, 2, 2, 0.5f, 1.0f, 1);
  ColumnMask mask(RegionBlendMask::kBlendAlphaOver, 0);
  src.setBlendMask(&mask);
  dst.r.mergeRegion(&src);
  EXPECT_EQ(dst.r.at<Color>(0, 0, 0), Color(0.5f));

  // Channels of other element sizes, or buffers short of the region, are skipped.
  src.setBlendMask(nullptr);
  dst.r.mergeRegion(&src);  // channel 1: float against colour
  EXPECT_EQ(dst.r.at<Color>(1, 0, 0), Color(1.0f));
  EXPECT_EQ(dst.r.at<Color>(0, 0, 0), Color(1.0f));  // channel 0 matches and is copied
  src.setRect(0, 0, 4, 4);                           // buffers of 4 pixels for a region of 16
  src.at<Color>(0, 0, 0) = Color(0.0f);
  dst.r.mergeRegion(&src);
  EXPECT_EQ(dst.r.at<Color>(0, 0, 0), Color(1.0f));
  dst.r.mergeRegion(nullptr);
  dst.r.mergeRegion(&dst.r);
}

// ---- Drawing ----

struct Canvas {
  Canvas()
      : color(kChannelColor, kAliasColor, "RGB color", 0x01),
        normal(kChannelVector, 7, "normal"),
        id(kChannelInt, 6, "id"),
        z(kChannelFloat, 5, "z", 0, 0x11) {
    r.setRect(10, 10, 14, 14);
    r.addChannel(&color);
    r.addChannel(&normal);
    r.addChannel(&id);
    r.addChannel(&z);
    EXPECT_TRUE(r.initBuffers());
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        r.at<Color>(0, x, y) = Color(0.5f, 0.5f, 0.5f);
        r.at<Vector>(1, x, y) = Vector(0.0f);
        r.at<int>(2, x, y) = 5;
        r.at<float>(3, x, y) = 3.0f;
      }
  }
  // Rows of the colour channel: 'k' black, 'h' halved, 'b' blue tint, '.' unchanged.
  std::vector<std::string> colorRows() {
    std::vector<std::string> rows;
    for (int y = 0; y < 4; y++) {
      std::string row;
      for (int x = 0; x < 4; x++) {
        const Color c = r.at<Color>(0, x, y);
        row += c == Color(0.5f)                  ? '.'
               : c == Color()                    ? 'k'
               : c == Color(0.25f)               ? 'h'
               : c == Color(0.25f, 0.25f, 0.75f) ? 'b'
                                                 : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Rows of the vector channel: 'x' set, '.' untouched.
  std::vector<std::string> normalRows() {
    std::vector<std::string> rows;
    for (int y = 0; y < 4; y++) {
      std::string row;
      for (int x = 0; x < 4; x++) row += r.at<Vector>(1, x, y) == Vector(0.0f) ? '.' : 'x';
      rows.push_back(row);
    }
    return rows;
  }
  TestChannel color, normal, id, z;
  TestRegion r;
};

using Rows = std::vector<std::string>;

TEST(RegionDrawing, MarkRect) {
  struct Case {
    const char* what;
    int rect[4];
    int mode;
    Rows rows;
  };
  const Case cases[] = {
      {"checker on 2 x 2 at the origin", {0, 0, 2, 2}, 1, {"k...", ".k..", "....", "...."}},
      {"checker, odd start", {1, 1, 4, 3}, 1, {"....", ".k.k", "..k.", "...."}},
      {"stripes from an odd row", {0, 1, 4, 4}, 2, {"....", "....", "kkkk", "...."}},
      {"stripes from row 0", {-5, -5, 3, 9}, 2, {"kkk.", "....", "kkk.", "...."}},
      {"halved", {2, 2, 9, 9}, 3, {"....", "....", "..hh", "..hh"}},
      {"blue tint", {0, 3, 1, 4}, 4, {"....", "....", "....", "b..."}},
      {"mode 0", {0, 0, 4, 4}, 0, {"....", "....", "....", "...."}},
      {"empty rectangle", {2, 2, 2, 4}, 1, {"....", "....", "....", "...."}},
      {"x0 of 1 stays", {1, 0, 2, 1}, 1, {"....", "....", "....", "...."}},
      {"an unknown mode", {0, 0, 4, 4}, 9, {"....", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas cv;
    cv.r.markRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.mode);
    EXPECT_EQ(cv.colorRows(), c.rows);
    EXPECT_EQ(cv.r.at<int>(2, 1, 1), 5);
  }
}

TEST(RegionDrawing, MarkRectClearsEveryChannel) {
  Canvas cv;
  cv.z.initPixelsCalls.clear();
  cv.r.getChannel(2)->callback = nullptr;  // cleared with zero bytes
  cv.r.markRect(1, 1, 3, 2, TkRegionData::kMarkClear);
  EXPECT_EQ(cv.colorRows(), (Rows{"....", ".kk.", "....", "...."}));
  EXPECT_EQ(cv.r.at<int>(2, 1, 1), 0);
  EXPECT_EQ(cv.r.at<int>(2, 0, 1), 5);
  EXPECT_EQ(cv.z.initPixelsCalls, (std::vector<int>{1, 1}));  // one element at a time
  EXPECT_EQ(cv.r.at<unsigned char>(3, 2, 1), 0x11);
}

TEST(RegionDrawing, LinesAndRectangles) {
  const float one[3] = {1, 1, 1};
  const float two[3] = {2, 2, 2};
  struct Case {
    const char* what;
    void (*draw)(TkRegionData&, const float*, const float*);
    Rows normals;
  };
  const Case cases[] = {
      {"vertical, clamped",
       [](TkRegionData& r, const float* a, const float*) { r.drawVerticalLine(9, -3, 1, a, 1); },
       {"...x", "...x", "....", "...."}},
      {"vertical upside down",
       [](TkRegionData& r, const float* a, const float*) { r.drawVerticalLine(1, 3, 1, a, 1); },
       {"....", "....", "....", "...."}},
      {"horizontal, clamped",
       [](TkRegionData& r, const float* a, const float*) { r.drawHorizontalLine(-2, 7, 1, a, 1); },
       {"....", "....", "....", "xx.."}},
      {"horizontal on a colour channel",
       [](TkRegionData& r, const float* a, const float*) { r.drawHorizontalLine(0, 0, 3, a, 0); },
       {"....", "....", "....", "...."}},
      {"on an integer channel: nothing",
       [](TkRegionData& r, const float* a, const float*) { r.drawVerticalLine(0, 0, 3, a, 2); },
       {"....", "....", "....", "...."}},
      {"no such channel",
       [](TkRegionData& r, const float* a, const float*) { r.drawVerticalLine(0, 0, 3, a, 9); },
       {"....", "....", "....", "...."}},
      {"rectangles in two channels",
       [](TkRegionData& r, const float* a, const float* b) { r.fillRects(-1, 1, 2, 9, a, b, 1, 0); },
       {"....", "xx..", "xx..", "xx.."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas cv;
    c.draw(cv.r, one, two);
    EXPECT_EQ(cv.normalRows(), c.normals);
    EXPECT_EQ(cv.r.at<int>(2, 0, 0), 5);
  }
  Canvas cv;
  cv.r.drawHorizontalLine(0, 0, 3, one, 0);
  EXPECT_EQ(cv.r.at<Color>(0, 3, 0), Color(1.0f));
  cv.r.fillRects(-1, 1, 2, 9, one, two, 1, 0);
  EXPECT_EQ(cv.r.at<Color>(0, 1, 3), Color(2.0f));
  EXPECT_EQ(cv.r.at<Color>(0, 2, 3), Color(0.5f));
  EXPECT_EQ(cv.r.at<Vector>(1, 0, 1), Vector(1.0f));
}

}  // namespace
}  // namespace TUtils
