// The host-name stamp: the font and its text layout, the tint of a name, where the stamp
// lands in a region that a flat buffer fills, and stamped regions written as PNG files and
// compared with golden images by ImageMagick.
//
// TK_UPDATE_GOLDEN=1 rewrites the golden images instead of comparing with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output/regiondata.h"
#include "output/stamptext.h"
#include "output/tests/flatregion_fixture.h"
#include "output/tests/pngtestutil.h"
#include "testsupport/shell.h"

namespace TUtils {
namespace {

using testing::differingPixels;
using testing::fillThroughFragments;
using testing::haveCompare;
using testing::makeTransferRegion;
using testing::PngImage;
using testing::readPng;
using testing::scratchFolder;
using testing::TransferChannels;
using testing::writePng;

struct Mask {
  int width = 0, height = 0;
  std::vector<unsigned char> bits;
  bool at(int x, int y) const { return bits[static_cast<size_t>(y) * width + x] != 0; }
};

Mask rasterize(const char* text, int wrap) {
  Mask m;
  unsigned char* p = rasterizeStampText(text, &m.width, &m.height, wrap);
  EXPECT_NE(p, nullptr);
  if (p) m.bits.assign(p, p + static_cast<size_t>(m.width) * m.height);
  delete[] p;
  return m;
}

bool updatingGoldens() {
  const char* u = std::getenv("TK_UPDATE_GOLDEN");
  return u && *u == '1';
}

// ---- Font and layout ----

TEST(StampFont, CharactersToGlyphs) {
  struct Case {
    char c;
    int index, width;
  };
  const Case cases[] = {
      {'0', 0, 4},   {'9', 9, 4},  {'+', 10, 5}, {'-', 11, 3},    {'.', 12, 2},    {'A', 14, 4},
      {'I', 22, 1},  {'W', 36, 7}, {'Z', 39, 4}, {'a', 40, 3},    {'m', 52, 7},    {'z', 65, 3},
      {'`', 66, 2},  {'~', 67, 7}, {'@', 69, 5}, {'[', 80, 2},    {'{', 81, 3},    {']', 82, 2},
      {'\\', 93, 5}, {'|', 94, 1}, {' ', -1, 0}, {'\x7f', -1, 0}, {'\xe9', -1, 0}, {'\0', -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(stampGlyphIndex(c.c), c.index);
    if (c.index >= 0) {
      EXPECT_EQ(stampGlyphWidth(c.index), c.width);
    }
  }
  // Every printable character but the space has a glyph of its own; index 13 is no one's.
  std::vector<int> seen(kStampGlyphCount, 0);
  for (int c = 33; c < 127; c++) seen[static_cast<size_t>(stampGlyphIndex(static_cast<char>(c)))]++;
  for (int i = 0; i < kStampGlyphCount; i++) EXPECT_EQ(seen[static_cast<size_t>(i)], i == 13 ? 0 : 1) << i;
}

TEST(StampFont, TextSizes) {
  struct Case {
    const char* text;
    int wrap;
    int width, height;
  };
  const std::string wide(40, 'W');  // 40 glyphs of 7 columns: 40 x 7 + 39 = 319 wide unwrapped
  const Case cases[] = {
      {"abc", kStampNoWrap, 12, 8},  // 3 + 1 + 4 + 1 + 3
      {"", kStampNoWrap, 1, 8},      // at least one column
      {"a b", kStampNoWrap, 14, 8},  // a blank is 5 wide
      {"  ", kStampNoWrap, 11, 8},
      {wide.c_str(), kStampNoWrap, 319, 8},
      {wide.c_str(), 50, 50, 8 + 10 * 6},  // 6 per line (6 x 7 + 5 = 47), 7 lines
      {wide.c_str(), 47, 47, 8 + 10 * 6},  // exactly 6 per line still
      {wide.c_str(), 46, 46, 8 + 10 * 7},  // 5 per line, 8 lines
      {"WW", 3, 7, 18},                    // a wrap below 8 counts as 7
      {"abc", 12, 12, 8},                  // fits exactly
      {"abc", 11, 11, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.wrap));
    const Mask m = rasterize(c.text, c.wrap);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
  }
  EXPECT_EQ(rasterize("", kStampNoWrap).bits, std::vector<unsigned char>(8, 0));
  int w = -1, h = -1;
  EXPECT_EQ(rasterizeStampText(nullptr, &w, &h, 0), nullptr);
  EXPECT_EQ(w, 0);
}

TEST(StampFont, GlyphsLandAtTheirPenPositions) {
  // "1a" on two lines with wrap 7: '1' (3 wide) on line 0 at x 0, 'a' (3 wide) at x 4 would
  // end at 7, which still fits; "1ab" puts 'b' (4 wide) at x 0 of line 1, mask row 10.
  const Mask m = rasterize("1ab", 7);
  ASSERT_EQ(m.width, 7);
  ASSERT_EQ(m.height, 18);
  for (int r = 0; r < kStampGlyphRows; r++)
    for (int col = 0; col < kStampGlyphColumns; col++) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(col));
      const auto bit = [&](char c) { return (stampGlyphRow(stampGlyphIndex(c), r) & (0x80 >> col)) != 0; };
      if (col < 3) {
        EXPECT_EQ(m.at(col, r), bit('1'));
      }
      if (col < 3) {
        EXPECT_EQ(m.at(4 + col, r), bit('a'));
      }
      if (col < 4) {
        EXPECT_EQ(m.at(col, 10 + r), bit('b'));
      }
    }
  for (int x = 0; x < 7; x++) {
    EXPECT_FALSE(m.at(x, 8));  // the two rows between lines stay clear
    EXPECT_FALSE(m.at(x, 9));
  }
}

// Every glyph, a line per group, as a grey image: 255 where a pixel is set.
TEST(StampFont, AllGlyphsGolden) {
  const char* lines[] = {"0123456789+-.", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                         "`~!@#$%^&*()_=[{]};:'\",<>/?\\|"};
  PngImage img;
  img.width = 140;
  img.height = 4 * 12;
  img.channels = 1;
  img.depth = 8;
  img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
  for (int l = 0; l < 4; l++) {
    const Mask m = rasterize(lines[l], kStampNoWrap);
    ASSERT_LE(m.width, img.width - 2);
    for (int y = 0; y < m.height; y++)
      for (int x = 0; x < m.width; x++)
        if (m.at(x, y)) img.pixels[static_cast<size_t>(l * 12 + 2 + y) * img.width + 2 + x] = 255;
  }
  const std::string golden = std::string(TK_TEST_DATA) + "/stamp_glyphs.png";
  if (updatingGoldens()) {
    ASSERT_TRUE(writePng(golden, img, 9));
    GTEST_SKIP() << "wrote " << golden;
  }
  const std::string written = scratchFolder("hoststamp") + "/stamp_glyphs.png";
  ASSERT_TRUE(writePng(written, img, 1));
  if (!haveCompare()) GTEST_SKIP() << "ImageMagick's compare is not installed";
  EXPECT_EQ(differingPixels(golden, written), 0);
}

// ---- Tint ----

TEST(StampTint, HashAndHue) {
  // Hashes and tints worked out apart from this code, from the hash's definition.
  struct Case {
    const char* name;
    uint32_t hash;
    Color tint;
  };
  const Case cases[] = {
      {"", 0x71e0fc17u, Color(0.18f, 0.0f, 0.0164959717f)},
      {"a", 0x9ef7bf62u, Color(0.0873962402f, 0.0f, 0.18f)},
      {"tk-render-07", 0xc2817ec4u, Color(0.0f, 0.18f, 0.174792480f)},
      {"RENDER-NODE-042", 0x912cf3c1u, Color(0.18f, 0.0f, 0.0516632080f)},
      {"caf\xe9", 0xf693eb39u, Color(0.18f, 0.0f, 0.0876544189f)},  // a byte above 127 widens with its sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stampNameHash(c.name), c.hash);
    const Color t = stampTint(c.hash);
    EXPECT_FLOAT_EQ(t.r, c.tint.r);
    EXPECT_FLOAT_EQ(t.g, c.tint.g);
    EXPECT_FLOAT_EQ(t.b, c.tint.b);
  }
  // Across the whole hue circle: one component 0.18, one 0, one between.
  for (uint32_t step = 0; step < 65536; step += 97) {
    Color t = stampTint(step);
    float v[3] = {t.r, t.g, t.b};
    std::sort(v, v + 3);
    ASSERT_EQ(v[0], 0.0f) << step;
    ASSERT_FLOAT_EQ(v[2], 0.18f) << step;
    ASSERT_GE(v[1], 0.0f);
    ASSERT_LE(v[1], v[2]);
  }
}

// ---- The stamp in a region ----

// A flat buffer of a region rendered elsewhere, sent by host.
std::vector<unsigned char> sentBy(const char* host, int w, int h) {
  TransferChannels ch;
  auto r = makeTransferRegion(ch, true, 100, 50, 100 + w, 50 + h);
  fillThroughFragments(*r, 1);
  std::vector<unsigned char> flat(static_cast<size_t>(r->getBuffer(nullptr, 0)));
  EXPECT_EQ(r->getBuffer(flat.data(), static_cast<int>(flat.size())), 1);
  std::memset(flat.data() + 4, 0, 32);
  std::memcpy(flat.data() + 4, host, std::min<size_t>(std::strlen(host), 32));
  return flat;
}

struct Stamped {
  TransferChannels channels;
  std::unique_ptr<TkRegionData> region;
  int stamp = -1;
  const Color& at(int x, int y) const {
    return *static_cast<const Color*>(region->getChannel(stamp)->buffer->getElement(y * region->getWidth() + x));
  }
};

std::unique_ptr<Stamped> receive(const char* host, int w, int h, int mode) {
  auto s = std::make_unique<Stamped>();
  s->channels.stamp.mode = mode;
  s->region = makeTransferRegion(s->channels, true, 0, 0, 1, 1);
  s->stamp = s->region->findChannelByAlias(kAliasHostStamp);
  const auto flat = sentBy(host, w, h);
  EXPECT_EQ(s->region->setBuffer(flat.data(), flat.size()), 1);
  return s;
}

TEST(HostStamp, PlacementByMode) {
  struct Case {
    const char* what;
    int mode;  // 0: no stamp interface
    int w, h;
    int textX;  // where mask column 0 lands
  };
  const char* host = "a1";  // 'a' (3 wide), '1' (3 wide): a mask 7 x 8
  const Case cases[] = {
      {"no interface: right-aligned", 0, 30, 12, 30 - 1 - 7},
      {"mode 1: right-aligned", 1, 30, 12, 30 - 1 - 7},
      {"mode 3: wrapped from the left", 3, 30, 12, 2},
      {"mode 2: from the left", 2, 30, 12, 2},
  };
  const Mask text = rasterize(host, kStampNoWrap);
  const Color tint = stampTint(stampNameHash(host));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = receive(host, c.w, c.h, c.mode);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        const int mx = x - c.textX, my = y - 2;
        const bool set = mx >= 0 && mx < text.width && my >= 0 && my < text.height && text.at(mx, my);
        ASSERT_EQ(s->at(x, y), set ? Color(1.0f) : tint) << x << "," << y;
      }
  }
}

TEST(HostStamp, NamesAreClampedAndStampsNeedColourTriples) {
  // 32 name bytes without a terminator stamp as their first 31.
  const std::string long31(31, 'x');
  auto clamped = receive((long31 + "y").c_str(), 200, 12, 3);
  auto expected = receive(long31.c_str(), 200, 12, 3);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 200; x++) ASSERT_EQ(clamped->at(x, y), expected->at(x, y)) << x << "," << y;

  // A stamp channel of another element type is filled from the buffer, not stamped.
  testing::FragmentValueChannel floatStamp(kChannelFloat, kAliasHostStamp, "Host", 0);
  TkRegionData r;
  r.addChannel(&floatStamp);
  TransferChannels sender;
  TkRegionData from;
  from.addChannel(&sender.z);
  const int rect[4] = {0, 0, 4, 4};
  from.setRegion(rect);
  from.initBuffers();
  *static_cast<float*>(from.getChannel(0)->buffer->getElement(5)) = 0.75f;
  std::vector<unsigned char> flat(static_cast<size_t>(from.getBuffer(nullptr, 0)));
  ASSERT_EQ(from.getBuffer(flat.data(), static_cast<int>(flat.size())), 1);
  ASSERT_EQ(r.setBuffer(flat.data(), flat.size()), 1);
  EXPECT_EQ(*static_cast<float*>(r.getChannel(0)->buffer->getElement(5)), 0.75f);
}

// Stamped regions as 8-bit RGB files: the right-aligned stamp of a wide bucket and the
// wrapped stamp of a narrow one. libpng reads back what was written; ImageMagick's identify
// reads the file and compare finds no pixel apart from the golden.
TEST(HostStamp, StampedRegionsGolden) {
  struct Case {
    const char* file;
    const char* host;
    int w, h, mode;
  };
  const Case cases[] = {
      {"stamp_right.png", "tk-render-07", 64, 16, 1},
      {"stamp_wrapped.png", "RENDER-NODE-042.studio", 48, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = receive(c.host, c.w, c.h, c.mode);
    PngImage img;
    img.width = c.w;
    img.height = c.h;
    img.channels = 3;
    img.depth = 8;
    img.pixels.resize(static_cast<size_t>(3) * c.w * c.h);
    ImageRegion rect;
    rect.set(0, 0, c.w, c.h);
    ASSERT_EQ(s->region->getPixels(s->stamp, -1, &rect, kPixelRGB8, static_cast<int>(img.pixels.size()),
                                   img.pixels.data(), 0, 0, nullptr),
              1);
    const std::string golden = std::string(TK_TEST_DATA) + "/" + c.file;
    if (updatingGoldens()) {
      ASSERT_TRUE(writePng(golden, img, 9));
      continue;
    }
    const std::string written = scratchFolder("hoststamp") + "/" + c.file;
    ASSERT_TRUE(writePng(written, img, 1));
    PngImage back;
    ASSERT_TRUE(readPng(written, back));
    EXPECT_TRUE(back.pixels == img.pixels);
    if (!haveCompare()) GTEST_SKIP() << "ImageMagick is not installed";
    const testsupport::CommandResult info =
        testsupport::runCommand("identify -format '%w %h %z %[channels]' " + testsupport::shellQuote(written));
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.output, std::to_string(c.w) + " " + std::to_string(c.h) + " 8 srgb");
    EXPECT_EQ(differingPixels(golden, written), 0);
  }
  if (updatingGoldens()) GTEST_SKIP() << "wrote the stamped goldens";
}

}  // namespace
}  // namespace TUtils
