// getPixels: the conversions of every element type into the pixel formats, alpha sources,
// the filter batches, and the checks that keep a request inside the region and the buffer.
#include "output/pixelformats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "output/regiondata.h"
#include "output/tests/output_testutil.h"

namespace TUtils {
namespace {

using testing::TestChannel;
using testing::TestRegion;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A region of w x h pixels whose channels are added by type.
class Region {
 public:
  // The rectangle starts at the origin, so region coordinates and absolute ones agree, and element
  // i is the pixel at x = i % w, y = i / w.
  Region(int w, int h) { r.setRect(0, 0, w, h); }

  // Registers a channel, allocates its buffer at once and returns the index that read and el take.
  // With a flag such as 0x80 the channel gets no buffer of its own here, and the test must attach
  // one before reading.
  int add(int type, int alias = 50, int flags = 0) {
    // The region keeps working with the raw pointer it is given, so each callback sits in its own
    // heap object and its address survives the growth of the vector. The name is built before the
    // push, so the first channel is "channel 0".
    callbacks.push_back(
        std::make_unique<TestChannel>(type, alias, ("channel " + std::to_string(callbacks.size())).c_str(), flags));
    const int index = r.addChannel(callbacks.back().get());
    EXPECT_TRUE(r.initBuffers());
    return index;
  }
  // Element i of channel index as T.
  template <class T>
  T& el(int index, int i) {
    // The cast is unchecked: T must match the element type of the channel, or the access reads or
    // writes neighbouring elements.
    return *static_cast<T*>(r.getChannel(index)->buffer->getElement(i));
  }
  // The whole region of channel ch as format; the buffer starts as 0xEE bytes.
  std::vector<uint8_t> read(int ch, int alpha, int format, int order = 0, int mode = 1) {
    return readRect(ch, alpha, format, 0, 0, r.getWidth(), r.getHeight(), order, mode);
  }
  // Reads a rectangle into a tight buffer of exactly the needed size and keeps the return value in
  // result, so that a test can also examine a refused request. Bytes the conversion skips stay
  // 0xEE. The corners must not be reversed, because the allocation multiplies width and height as
  // unsigned sizes.
  std::vector<uint8_t> readRect(int ch, int alpha, int format, int x0, int y0, int x1, int y1, int order = 0,
                                int mode = 1) {
    ImageRegion rect;
    rect.set(x0, y0, x1, y1);
    // One byte more than the request needs is allocated but not announced to getPixels. It must
    // still be 0xEE afterwards, which exposes a write past the end; it is then removed from the
    // returned bytes. An empty rectangle thus still has a valid data pointer.
    std::vector<uint8_t> out(static_cast<size_t>(getPixelFormatSize(format)) * rect.width * rect.height + 1, 0xEE);
    result =
        r.getPixels(ch, alpha, &rect, format, static_cast<int>(out.size()) - 1, out.data(), order, 0, nullptr, mode);
    EXPECT_EQ(out.back(), 0xEE) << "written past the requested size";
    out.pop_back();
    return out;
  }

  TestRegion r;
  std::vector<std::unique_ptr<TestChannel>> callbacks;
  // Return value of the latest readRect. It starts at -1, which is neither the 1 of success nor
  // the 0 of a refusal.
  int result = -1;
};

// Reinterprets the output bytes as values of T. Copying avoids alignment and aliasing trouble;
// bytes at the end that do not fill a whole T are dropped by the division.
template <class T>
std::vector<T> as(const std::vector<uint8_t>& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// The size is in bytes per pixel, and a code outside the table gives 0.
TEST(PixelFormats, FormatSizes) {
  const int table[][2] = {{100, 1},  {101, 2}, {102, 4}, {103, 2}, {104, 4},  {200, 3}, {201, 6}, {202, 6},
                          {203, 12}, {300, 4}, {301, 8}, {302, 8}, {303, 16}, {999, 0}, {0, 0},   {-1, 0}};
  for (const auto& t : table) EXPECT_EQ(getPixelFormatSize(t[0]), t[1]) << t[0];
}

// Floats scale by 256 or 65536, truncate and cap at the largest value: 0.5 gives 128 and 32768.
// 1/65536 is 0 in 8 bits but 1 in 16 bits, so the two formats must each scale the float itself
// rather than derive one from the other.
TEST(PixelFormats, FloatGreyQuantisation) {
  struct Case {
    float v;
    uint8_t g8;
    uint16_t g16;
  };
  const Case cases[] = {
      {0.5f, 128, 32768},   {1.0f, 255, 65535},        {2.0f, 255, 65535}, {-1.0f, 0, 0},        {kNaN, 0, 0},
      {1.0f / 256, 1, 256}, {0.99999994f, 255, 65535}, {0.0f, 0, 0},       {1.0f / 65536, 0, 1},
  };
  // One pixel per case, in a single row, so the case number is also the element index and the
  // output index.
  Region g(static_cast<int>(std::size(cases)), 1);
  const int ch = g.add(kChannelFloat);
  for (size_t i = 0; i < std::size(cases); i++) g.el<float>(ch, static_cast<int>(i)) = cases[i].v;
  const auto g8 = g.read(ch, -1, 100);
  const auto g16 = as<uint16_t>(g.read(ch, -1, 101));
  const auto gf = as<float>(g.read(ch, -1, 104));
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].v);
    EXPECT_EQ(g8[i], cases[i].g8);
    EXPECT_EQ(g16[i], cases[i].g16);
    // NaN is unequal to itself, so an EXPECT_EQ would fail even on a correct copy.
    if (std::isnan(cases[i].v)) {
      EXPECT_TRUE(std::isnan(gf[i]));
    } else {
      EXPECT_EQ(gf[i], cases[i].v);  // floats are written unclamped
    }
  }
  // A float channel as colour is the grey value three times; alpha is full.
  EXPECT_EQ(g.readRect(ch, -1, 300, 0, 0, 1, 1), (std::vector<uint8_t>{128, 128, 128, 255}));
}

// The 8-bit rule for one value: clamped to [0, 1] (NaN as 0), times 256, truncated, capped
// at 255.
uint8_t eightBit(float c) {
  // Written as a negated comparison because each comparison with NaN is false; NaN and the
  // negatives both leave here, before the conversion to int, which is undefined for NaN.
  if (!(c > 0.0f)) return 0;
  // Infinity and huge values must also leave before the multiplication, since a float that does
  // not fit an int may not be converted. Below 1 the product is exact: 0.99999994 becomes
  // 255.99998 and truncates to 255.
  if (c >= 1.0f) return 255;
  return static_cast<uint8_t>(std::min(255, static_cast<int>(c * 256.0f)));
}

// Every value a component can take near the steps of the 8-bit scale, the edges and the
// specials, in runs long enough to cross the conversion's batches and vector widths.
std::vector<float> eightBitProbes() {
  std::vector<float> v = {kNaN,
                          -kNaN,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          -0.0f,
                          0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          -1.0f,
                          2.0f,
                          1.0f,
                          0.99999994f};
  // Each step k / 256 comes with its two neighbouring floats, because truncation changes exactly
  // there: 0.5 gives 128, while the float just below it gives 127. A conversion that rounds would
  // fail on these.
  for (int k = 0; k <= 256; k++) {
    const float step = static_cast<float>(k) / 256.0f;
    v.push_back(step);
    v.push_back(std::nextafter(step, -1.0f));
    v.push_back(std::nextafter(step, 2.0f));
  }
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same values on each
  // run. The 12 specials and 771 step values leave 717 to fill. x >> 8 is below 2^24, so the
  // values run from -0.1 to about 1.1 and cross both clamping limits.
  uint32_t x = 12345;
  while (v.size() < 1500) {
    x = x * 1103515245u + 12345u;
    v.push_back(static_cast<float>(x >> 8) / 14000000.0f - 0.1f);
  }
  return v;
}

// The 8-bit formats of every reader that stages its components, in both orders, against the
// one-value rule: the same bytes whichever way the conversion is done.
TEST(PixelFormats, EightBitBytesFollowTheOneValueRule) {
  // The reference is computed from the stored elements with the same float operations in the same
  // order, then put through eightBit; comparing bytes exactly works only as long as that
  // arithmetic stays identical to the reader's.
  const std::vector<float> probes = eightBitProbes();
  const int n = static_cast<int>(probes.size());
  Region g(n, 1);
  const int color = g.add(kChannelColor);
  const int colorAlpha = g.add(kChannelColor, kAliasAlpha);
  const int floatAlpha = g.add(kChannelFloat, kAliasAlpha);
  const int acolor = g.add(kChannelAColor);
  const int grey = g.add(kChannelFloat);
  // Different shifts give the components of one pixel unrelated probes, so a mixed-up component
  // shows. The modulo wraps the index: with 1500 probes, i = 1499 and shift 7 take probe 6.
  auto p = [&](int i, int shift) { return probes[static_cast<size_t>((i + shift) % n)]; };
  for (int i = 0; i < n; i++) {
    g.el<Color>(color, i) = Color(p(i, 0), p(i, 7), p(i, 301));
    g.el<Color>(colorAlpha, i) = Color(p(i, 11), p(i, 500), p(i, 13));
    g.el<float>(floatAlpha, i) = p(i, 17);
    g.el<AColor>(acolor, i) = AColor(p(i, 3), p(i, 5), p(i, 1000), p(i, 29));
    g.el<float>(grey, i) = p(i, 0);
  }
  struct Source {
    const char* what;
    int channel, alpha;
    // The pixel's colour and alpha as floats, as the reader takes them.
    std::function<void(int, float[4])> take;
  };
  // The average is a product with this rounded third, not a division by 3. The two can differ in
  // the last bit, and near a step of the 8-bit scale that changes the byte.
  const float third = 1.0f / 3.0f;
  const Source sources[] = {
      {"colour with a colour alpha", color, colorAlpha,
       [&](int i, float c[4]) {
         const Color& e = g.el<Color>(color, i);
         const Color& a = g.el<Color>(colorAlpha, i);
         c[0] = e.r, c[1] = e.g, c[2] = e.b, c[3] = (a.r + a.g + a.b) * third;
       }},
      {"colour with a float alpha", color, floatAlpha,
       [&](int i, float c[4]) {
         const Color& e = g.el<Color>(color, i);
         // A single alpha value goes through the same three-part sum as a colour alpha. The sum is
         // kept rather than shortened to a, because rounding may make the two differ.
         const float a = g.el<float>(floatAlpha, i);
         c[0] = e.r, c[1] = e.g, c[2] = e.b, c[3] = (a + a + a) * third;
       }},
      {"colour without alpha", color, -1,
       [&](int i, float c[4]) {
         const Color& e = g.el<Color>(color, i);
         c[0] = e.r, c[1] = e.g, c[2] = e.b, c[3] = 1.0f;
       }},
      {"colour with its own alpha", acolor, -1,
       [&](int i, float c[4]) {
         // The element's own alpha is tripled and scaled like that of a separate alpha channel.
         const AColor& e = g.el<AColor>(acolor, i);
         c[0] = e.r, c[1] = e.g, c[2] = e.b, c[3] = (e.a + e.a + e.a) * third;
       }},
      {"float", grey, -1,
       [&](int i, float c[4]) {
         c[0] = c[1] = c[2] = g.el<float>(grey, i);
         c[3] = 1.0f;
       }},
  };
  for (const Source& src : sources) {
    for (int order = 0; order < 2; order++) {
      SCOPED_TRACE(std::string(src.what) + (order ? ", blue first" : ""));
      const std::vector<uint8_t> rgba = g.read(src.channel, src.alpha, 300, order);
      const std::vector<uint8_t> rgb = g.read(src.channel, src.alpha, 200, order);
      const std::vector<uint8_t> grey8 = g.read(src.channel, src.alpha, 100, order);
      int wrong = 0;
      // The loop stops after five wrong pixels, so a broken conversion does not flood the log with
      // 1500 failures for each source and order.
      for (int i = 0; i < n && wrong < 5; i++) {
        float c[4];
        src.take(i, c);
        // Order 1 swaps only the first and third components; green and alpha keep their places.
        const uint8_t r = eightBit(c[order ? 2 : 0]), gr = eightBit(c[1]), b = eightBit(c[order ? 0 : 2]);
        const uint8_t expectRgba[4] = {r, gr, b, eightBit(c[3])};
        // A float channel is its own grey value, so it must not take the detour through sum and
        // third. For colours the sum keeps the source order even when blue comes first, so grey
        // does not depend on the order.
        const uint8_t expectGrey = eightBit(src.channel == grey ? c[0] : (c[0] + c[1] + c[2]) * third);
        // The three RGB bytes must equal the first three RGBA bytes, so one expected array serves
        // both formats.
        const bool same = std::memcmp(&rgba[4 * static_cast<size_t>(i)], expectRgba, 4) == 0 &&
                          std::memcmp(&rgb[3 * static_cast<size_t>(i)], expectRgba, 3) == 0 &&
                          grey8[static_cast<size_t>(i)] == expectGrey;
        if (!same) {
          wrong++;
          ADD_FAILURE() << "pixel " << i << ": " << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        }
      }
    }
  }
}

// A request of a million pixels and more is converted in bands of rows on several threads:
// every pixel of a sub-rectangle, in 8-bit RGBA and RGB of both orders, follows the one-value
// rule as a small request does.
TEST(ThreadsPixelFormats, LargeRequestsConvertedInBandsGiveTheSameBytes) {
  const std::vector<float> probes = eightBitProbes();
  const int n = static_cast<int>(probes.size());
  constexpr int kSide = 1100;
  Region g(kSide, kSide);
  const int color = g.add(kChannelColor);
  const int alpha = g.add(kChannelColor, kAliasAlpha);
  for (int i = 0; i < kSide * kSide; i++) {
    const auto p = [&](int shift) { return probes[static_cast<size_t>((i + shift) % n)]; };
    g.el<Color>(color, i) = Color(p(0), p(7), p(301));
    g.el<Color>(alpha, i) = Color(p(11), p(500), p(13));
  }
  // The rectangle is 1086 x 1088 = 1181568 pixels, above the 1048576 asserted below. Its uneven
  // margins make the output rows shorter than the region's rows, so a band that starts at a wrong
  // source or output row shows up.
  const int x0 = 7, y0 = 9, x1 = kSide - 7, y1 = kSide - 3;
  ASSERT_GE(int64_t(x1 - x0) * (y1 - y0), int64_t(1) << 20) << "the request must be a large one";
  const float third = 1.0f / 3.0f;
  for (int order = 0; order < 2; order++) {
    SCOPED_TRACE(order ? "blue first" : "red first");
    const std::vector<uint8_t> rgba = g.readRect(color, alpha, 300, x0, y0, x1, y1, order);
    const std::vector<uint8_t> rgb = g.readRect(color, alpha, 200, x0, y0, x1, y1, order);
    ASSERT_EQ(g.result, 1);
    int wrong = 0;
    for (int y = y0; y < y1 && wrong < 5; y++) {
      for (int x = x0; x < x1 && wrong < 5; x++) {
        const Color& c = g.el<Color>(color, y * kSide + x);
        const Color& a = g.el<Color>(alpha, y * kSide + x);
        const uint8_t expect[4] = {eightBit(order ? c.b : c.r), eightBit(c.g), eightBit(order ? c.r : c.b),
                                   eightBit((a.r + a.g + a.b) * third)};
        // The elements are addressed with the region's width, the output with the rectangle's:
        // pixel (7, 10) is element 11007 of the region but output pixel 1086.
        const size_t k = static_cast<size_t>((y - y0) * (x1 - x0) + (x - x0));
        if (std::memcmp(&rgba[4 * k], expect, 4) != 0 || std::memcmp(&rgb[3 * k], expect, 3) != 0) {
          wrong++;
          ADD_FAILURE() << "pixel " << x << ", " << y;
        }
      }
    }
  }
}

// Integers wrap instead of being clamped as floats are: 70000 is 65536 + 4464, so 16 bits keep
// 4464 and 8 bits keep 112. The 32-bit and float formats carry the full value, including the sign
// of -1.
TEST(PixelFormats, IntegerChannels) {
  Region g(3, 1);
  const int ch = g.add(kChannelInt);
  g.el<int32_t>(ch, 0) = 300;
  g.el<int32_t>(ch, 1) = 70000;
  g.el<int32_t>(ch, 2) = -1;
  EXPECT_EQ(g.read(ch, -1, 100), (std::vector<uint8_t>{44, 112, 255}));  // low 8 bits
  EXPECT_EQ(as<uint16_t>(g.read(ch, -1, 101)), (std::vector<uint16_t>{300, 4464, 65535}));
  EXPECT_EQ(as<int32_t>(g.read(ch, -1, 102)), (std::vector<int32_t>{300, 70000, -1}));
  EXPECT_EQ(as<float>(g.read(ch, -1, 104)), (std::vector<float>{300.0f, 70000.0f, -1.0f}));
}

// The bits of an integer are dealt in turn to red, green and blue, and each component fills from
// its top bit down. 12345 has bits 0, 3, 4, 5, 12 and 13 set: red gets 128 + 64 + 8 = 200, green
// 64 + 8 = 72 and blue 64. Only 24 bits fit, so 16777216, which is bit 24 alone, comes out black.
TEST(PixelFormats, IdentifierColours) {
  struct Case {
    int32_t id;
    uint8_t r, g, b;
  };
  const Case cases[] = {{1, 128, 0, 0}, {2, 0, 128, 0},       {4, 0, 0, 128},      {7, 128, 128, 128},
                        {8, 64, 0, 0},  {12345, 200, 72, 64}, {16777216, 0, 0, 0}, {16777215, 255, 255, 255},
                        {0, 0, 0, 0}};
  Region g(static_cast<int>(std::size(cases)), 1);
  const int ch = g.add(kChannelInt);
  for (size_t i = 0; i < std::size(cases); i++) g.el<int32_t>(ch, static_cast<int>(i)) = cases[i].id;
  const auto rgb = g.read(ch, -1, 200);
  const auto rgb16 = as<uint16_t>(g.read(ch, -1, 201));
  const auto rgbf = as<float>(g.read(ch, -1, 203));
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].id);
    const uint8_t want[3] = {cases[i].r, cases[i].g, cases[i].b};
    for (int c = 0; c < 3; c++) {
      EXPECT_EQ(rgb[3 * i + c], want[c]);
      // The wider formats scale the 8-bit component and do not stretch it to the full range, so an
      // identifier can be recovered from them by dividing by 256.
      EXPECT_EQ(rgb16[3 * i + c], want[c] * 256);  // 16777215 gives 65280
      EXPECT_EQ(rgbf[3 * i + c], want[c] / 256.0f);
    }
  }
}

// Mode 2 gives the components as they are, while modes 0, 1 and 3 map them by v * 0.5 + 0.5, which
// brings -1, 0 and 1 to 0, 0.5 and 1. In 8 bits a raw negative component is clamped to 0.
TEST(PixelFormats, VectorChannelsRawAndForDisplay) {
  Region g(1, 1);
  const int v3 = g.add(kChannelVector);
  const int v2 = g.add(kChannelVector2);
  g.el<Vector>(v3, 0) = Vector(-1.0f, 0.0f, 1.0f);
  g.el<float>(v2, 0) = -1.0f;
  // An element of this channel is two floats; el reaches the first, and the second is indexed from
  // the element's address.
  static_cast<float*>(g.r.getChannel(v2)->buffer->getElement(0))[1] = 0.5f;

  EXPECT_EQ(g.read(v3, -1, 200, 0, 2), (std::vector<uint8_t>{0, 0, 255}));
  for (int mode : {0, 1, 3}) EXPECT_EQ(g.read(v3, -1, 200, 0, mode), (std::vector<uint8_t>{0, 128, 255})) << mode;
  EXPECT_EQ(as<float>(g.read(v3, -1, 203, 0, 2)), (std::vector<float>{-1.0f, 0.0f, 1.0f}));
  EXPECT_EQ(as<float>(g.read(v3, -1, 203, 0, 1)), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  // Grey: (x + y + z) / 3 raw; ((x + y + z) * 0.5 + 1.5) / 3 for display.
  EXPECT_EQ(as<float>(g.read(v3, -1, 104, 0, 2))[0], 0.0f);
  EXPECT_EQ(as<float>(g.read(v3, -1, 104, 0, 1))[0], 1.5f * (1.0f / 3.0f));

  // The missing third component is 0 before the mapping, so it reads 0 raw and 0.5 for display.
  EXPECT_EQ(as<float>(g.read(v2, -1, 203, 0, 2)), (std::vector<float>{-1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(as<float>(g.read(v2, -1, 203, 0, 1)), (std::vector<float>{0.0f, 0.75f, 0.5f}));
  // Grey of two components is their average, (-1 + 0.5) / 2 = -0.25; for display it is sum * 0.25
  // + 0.5 = 0.375.
  EXPECT_EQ(as<float>(g.read(v2, -1, 104, 0, 2))[0], -0.25f);
  EXPECT_EQ(as<float>(g.read(v2, -1, 104, 0, 1))[0], (-0.5f) * 0.25f + 0.5f);
}

TEST(PixelFormats, ColourOrderAndAlpha) {
  Region g(2, 1);
  const int color = g.add(kChannelColor, kAliasColor, 0x01);
  const int alpha = g.add(kChannelColor, kAliasAlpha, 0x05);
  const int rgba = g.add(kChannelAColor);
  g.el<Color>(color, 0) = Color(1.0f, 0.5f, 0.25f);
  g.el<Color>(color, 1) = Color(0.2f, 0.4f, 0.6f);
  g.el<Color>(alpha, 0) = Color(0.5f, 0.5f, 0.5f);
  g.el<Color>(alpha, 1) = Color(0.0f, 0.75f, 0.0f);  // averaged: 0.25
  g.el<AColor>(rgba, 0) = AColor(0.0f, 0.25f, 0.5f, 0.75f);
  g.el<AColor>(rgba, 1) = AColor(1.0f, 1.0f, 1.0f, 0.0f);

  // Second pixel: 0.2, 0.4 and 0.6 times 256 are 51.2, 102.4 and 153.6, truncated to 51, 102 and
  // 153. Its alpha averages (0, 0.75, 0) to 0.25, which is 64, so a reader that takes one
  // component as alpha would fail.
  EXPECT_EQ(g.read(color, alpha, 300), (std::vector<uint8_t>{255, 128, 64, 128, 51, 102, 153, 64}));
  EXPECT_EQ(g.read(color, alpha, 300, 1), (std::vector<uint8_t>{64, 128, 255, 128, 153, 102, 51, 64}));
  EXPECT_EQ(g.read(color, -1, 300), (std::vector<uint8_t>{255, 128, 64, 255, 51, 102, 153, 255}));
  EXPECT_EQ(g.read(color, alpha, 200, 1), (std::vector<uint8_t>{64, 128, 255, 153, 102, 51}));
  // The order also applies to the 16-bit format, and it scales by 65536: 0.6 gives 39321, 0.4
  // gives 26214 and 0.2 gives 13107.
  EXPECT_EQ(as<uint16_t>(g.read(color, alpha, 301, 1)),
            (std::vector<uint16_t>{16384, 32768, 65535, 32768, 39321, 26214, 13107, 16384}));
  EXPECT_EQ(as<uint16_t>(g.read(color, -1, 301))[3], 65535);
  // The float formats ignore the order.
  EXPECT_EQ(as<float>(g.read(color, alpha, 303, 1)),
            (std::vector<float>{1.0f, 0.5f, 0.25f, 0.5f, 0.2f, 0.4f, 0.6f, 0.75f * (1.0f / 3.0f)}));
  EXPECT_EQ(as<float>(g.read(color, -1, 303))[3], 1.0f);
  EXPECT_EQ(as<float>(g.read(color, alpha, 203, 1)), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.2f, 0.4f, 0.6f}));
  // Grey of a colour: (r + g + b) / 3; the grey formats never read alpha.
  EXPECT_EQ(g.read(color, alpha, 100), (std::vector<uint8_t>{149, 102}));

  // An RGBA channel uses its own alpha whatever alpha channel is passed.
  for (int a : {-1, alpha, color})
    EXPECT_EQ(g.read(rgba, a, 300), (std::vector<uint8_t>{0, 64, 128, 192, 255, 255, 255, 0})) << a;
  EXPECT_EQ(as<float>(g.read(rgba, alpha, 303))[3], 0.75f);
  EXPECT_EQ(g.read(rgba, -1, 100), (std::vector<uint8_t>{64, 255}));
}

TEST(PixelFormats, AlphaChannelsOfOtherTypes) {
  Region g(2, 1);
  // The colour elements are not written: the callback's default fill byte of 0 makes them black,
  // so only the alpha bytes differ between the reads below.
  const int color = g.add(kChannelColor);
  const int floatAlpha = g.add(kChannelFloat);
  const int intAlpha = g.add(kChannelInt);
  const int rgbaAlpha = g.add(kChannelAColor);
  const int vector2 = g.add(kChannelVector2);
  g.el<float>(floatAlpha, 0) = 0.5f;
  g.el<float>(floatAlpha, 1) = 0.25f;
  g.el<int32_t>(intAlpha, 0) = 7;
  // Only the alpha component is set, which shows that an RGBA channel used as alpha source gives
  // that component and not an average of its colour. Element 0 keeps its zero fill and so gives
  // alpha 0.
  g.el<AColor>(rgbaAlpha, 1) = AColor(0.0f, 0.0f, 0.0f, 0.5f);
  EXPECT_EQ(g.read(color, floatAlpha, 300), (std::vector<uint8_t>{0, 0, 0, 128, 0, 0, 0, 64}));
  EXPECT_EQ(g.read(color, rgbaAlpha, 300), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 128}));
  // Channels that hold no alpha count as none: full alpha, never an over-read.
  EXPECT_EQ(g.read(color, intAlpha, 300), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(g.read(color, vector2, 300), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
  // An index beyond the channels is treated as no alpha, whereas the same index as the main
  // channel makes the request fail.
  EXPECT_EQ(g.read(color, 99, 300), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
  // Also for a float colour channel, converted straight from its buffer.
  EXPECT_EQ(g.read(floatAlpha, floatAlpha, 300), (std::vector<uint8_t>{128, 128, 128, 128, 64, 64, 64, 64}));
}

TEST(PixelFormats, SubRectangleLayout) {
  Region g(6, 4);
  const int ch = g.add(kChannelInt);
  // Each element holds its own index y * 6 + x, so the values read back name their source: the
  // rectangle from (2, 1) up to but excluding (5, 3) starts at 1 * 6 + 2 = 8, and its next row at
  // 14.
  for (int i = 0; i < 24; i++) g.el<int32_t>(ch, i) = i;
  // Rows follow each other without a gap, in the region's row order.
  EXPECT_EQ(as<int32_t>(g.readRect(ch, -1, 102, 2, 1, 5, 3)), (std::vector<int32_t>{8, 9, 10, 14, 15, 16}));
  EXPECT_EQ(g.result, 1);
  EXPECT_TRUE(g.readRect(ch, -1, 102, 3, 2, 3, 4).empty());  // empty rectangle
  EXPECT_EQ(g.result, 1);
}

TEST(PixelFormats, FormatsWithoutConversionLeaveTheBuffer) {
  Region g(2, 2);
  const int f = g.add(kChannelFloat);
  const int c = g.add(kChannelColor);
  g.el<float>(f, 0) = 0.5f;
  // These codes have a size in the format table, so the request passes the checks and returns 1
  // although not one byte is written; a caller can't tell from the result alone.
  for (int format : {103, 202, 302}) {
    const auto out = g.read(f, -1, format);
    EXPECT_EQ(g.result, 1) << format;
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE)) << format;
  }
  // 102 writes integer channels only.
  EXPECT_EQ(g.read(f, -1, 102), std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(g.result, 1);
  EXPECT_EQ(g.read(c, -1, 102), std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(g.result, 1);

  ImageRegion rect;
  rect.set(0, 0, 2, 2);
  uint8_t buffer[8];
  std::memset(buffer, 0xAB, sizeof(buffer));
  // Codes outside the table are refused.
  for (int format : {999, 0, -1, 105, 304})
    EXPECT_EQ(g.r.getPixels(f, -1, &rect, format, sizeof(buffer), buffer, 0, 0, nullptr, 1), 0) << format;
  // An unknown code has pixel size 0, so no buffer would be too small for it and a size check
  // alone could not refuse it; the code itself has to be checked.
  EXPECT_EQ(g.r.getPixels(c, -1, &rect, 999, 0, nullptr, 0, 0, nullptr, 1), 0);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
}

TEST(PixelFormats, RequestsOutsideTheRegionOrBufferAreRefused) {
  Region g(8, 4);
  const int ch = g.add(kChannelColor);
  const int typeless = g.add(kChannelNone);
  const int bufferless = g.add(kChannelFloat, 60, 0x02);
  const int bad = g.add(kChannelFloat);
  // The type is changed after the buffer was made, so the channel has a buffer but a type without
  // a reader.
  g.r.getChannel(bad)->type = 7;
  std::vector<uint8_t> buffer(4 * 8 * 4 + 64, 0xEE);
  const int exact = 4 * 8 * 4;

  struct Case {
    const char* what;
    int channel;
    int x0, y0, x1, y1;
    int bufferSize;
    int expect;
  };
  // The rectangles outside the region announce a buffer of 1 << 20 bytes, so the size check cannot
  // be what refuses them and each of these cases tests the bounds alone. Channel 4 is the first
  // index past the four channels added above.
  const Case cases[] = {
      {"whole region, exact buffer", ch, 0, 0, 8, 4, exact, 1},
      {"buffer one byte short", ch, 0, 0, 8, 4, exact - 1, 0},
      {"x1 one past the width", ch, 0, 0, 9, 4, 1 << 20, 0},
      {"y1 one past the height", ch, 0, 0, 8, 5, 1 << 20, 0},
      {"negative x0", ch, -1, 0, 8, 4, 1 << 20, 0},
      {"negative y0", ch, 0, -1, 8, 4, 1 << 20, 0},
      {"x1 below x0", ch, 5, 0, 2, 4, 1 << 20, 0},
      {"y1 below y0", ch, 0, 3, 8, 1, 1 << 20, 0},
      {"channel -1", -1, 0, 0, 8, 4, exact, 0},
      {"channel past the count", 4, 0, 0, 8, 4, exact, 0},
      {"channel of type 0", typeless, 0, 0, 8, 4, exact, 0},
      {"channel without a buffer", bufferless, 0, 0, 8, 4, exact, 0},
      {"channel of type 7", bad, 0, 0, 8, 4, exact, 0},
      {"negative buffer size", ch, 0, 0, 1, 1, -4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ImageRegion rect;
    rect.set(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(g.r.getPixels(c.channel, -1, &rect, 300, c.bufferSize, buffer.data(), 0, 0, nullptr, 1), c.expect);
    // A refusal has to come before the first write, not after part of the rows were converted.
    if (c.expect == 0) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));
    }
  }

  // A rectangle whose size fields disagree with its corners, a null rectangle and a null
  // buffer for a non-empty request.
  ImageRegion rect;
  rect.set(0, 0, 2, 2);
  // The corners still describe 2 pixels per row; a reader that trusted width alone would take 8.
  rect.width = 8;
  EXPECT_EQ(g.r.getPixels(ch, -1, &rect, 300, 1 << 20, buffer.data(), 0, 0, nullptr, 1), 0);
  EXPECT_EQ(g.r.getPixels(ch, -1, nullptr, 300, 1 << 20, buffer.data(), 0, 0, nullptr, 1), 0);
  rect.set(0, 0, 2, 2);
  EXPECT_EQ(g.r.getPixels(ch, -1, &rect, 300, 1 << 20, nullptr, 0, 0, nullptr, 1), 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));
}

TEST(PixelFormats, SizeCheckDoesNotWrapIn32Bits) {
  // 16 x 11586 x 11586 exceeds INT_MAX: in 32 bits it wraps negative and passes any size.
  // The channel's buffer is real (and never touched, so the pages are never committed).
  constexpr int kSide = 11586;
  TestRegion r;
  r.setRect(0, 0, kSide, kSide);
  TestChannel c(kChannelFloat, 3, "huge", 0x80);
  r.addChannel(&c);
  ChunkedArray huge(4, ChunkedArray::kDefaultChunkBytes);
  ASSERT_TRUE(huge.resize(kSide * kSide, 4, ChunkedArray::kDefaultChunkBytes, kSide));
  r.getChannel(0)->buffer = &huge;
  ImageRegion rect;
  rect.set(0, 0, kSide, kSide);
  uint8_t small[16];
  // The announced size is the largest an int can hold, yet the array behind it has 16 bytes, so
  // the request must be refused before anything is written.
  EXPECT_EQ(r.getPixels(0, -1, &rect, 303, INT32_MAX, small, 0, 0, nullptr, 1), 0);
  // The same channel read one pixel at a time is fine.
  *static_cast<float*>(huge.getElement(kSide * kSide - 1)) = 0.5f;
  // The last pixel lies at the highest element index, so this also checks the addressing at the
  // far end of the buffer; its 16 bytes fill the array exactly.
  rect.set(kSide - 1, kSide - 1, kSide, kSide);
  EXPECT_EQ(r.getPixels(0, -1, &rect, 303, sizeof(small), small, 0, 0, nullptr, 1), 1);
  float rgba[4];
  std::memcpy(rgba, small, sizeof(rgba));
  EXPECT_EQ(rgba[0], 0.5f);
  // The buffer is declared after the region and is destroyed before it, so the pointer is cleared
  // to leave none dangling in the channel.
  r.getChannel(0)->buffer = nullptr;
}

TEST(PixelFormats, BuffersThatDoNotCoverTheRegionAreRefused) {
  Region g(4, 4);
  const int ch = g.add(kChannelFloat, 3, 0x80);  // external: no buffer of its own
  ChunkedArray shortBuffer(4, 64);
  ASSERT_TRUE(shortBuffer.resize(8, 4, 64, 4));  // half the region
  // The element count of 16 is right here, but an element has 12 bytes where the float channel
  // needs 4, so the count alone is not enough to accept a buffer.
  ChunkedArray wrongSize(12, 64);
  ASSERT_TRUE(wrongSize.resize(16, 12, 1024, 4));
  g.r.getChannel(ch)->buffer = &shortBuffer;
  g.read(ch, -1, 100);
  EXPECT_EQ(g.result, 0);
  g.r.getChannel(ch)->buffer = &wrongSize;
  g.read(ch, -1, 100);
  EXPECT_EQ(g.result, 0);
  // A region grown without initBuffers no longer fits its buffers.
  Region grown(4, 4);
  const int c2 = grown.add(kChannelColor);
  // The region now has 64 pixels while the channel's buffer was made for 16.
  grown.r.setRect(0, 0, 8, 8);
  grown.read(c2, -1, 300);
  EXPECT_EQ(grown.result, 0);
  g.r.getChannel(ch)->buffer = nullptr;
}

TEST(PixelFormats, RowsThatStraddleChunks) {
  // External buffers may have any geometry: rows of 10 pixels over chunks of 16 elements.
  Region g(10, 5);
  const int color = g.add(kChannelColor, 3, 0x80);
  const int alpha = g.add(kChannelFloat, kAliasAlpha, 0x80);
  // Rows and chunks end at different places in the two buffers. Row 1 of the region is elements 10
  // to 19: the colours change chunk at 14, the alphas at 16, so a run of pixels must be cut at
  // both edges.
  ChunkedArray colors(12, 84), alphas(4, 64);
  ASSERT_TRUE(colors.resize(50, 12, 84, 1));  // 7 per chunk
  ASSERT_TRUE(alphas.resize(50, 4, 64, 1));   // 16 per chunk
  ASSERT_EQ(colors.elementsPerChunk(), 7);
  // Values in steps of 1/64 become exact multiples of 4 in 8 bits, so each output byte names its
  // source element; alpha counts down so that it can't be confused with red.
  for (int i = 0; i < 50; i++) {
    *static_cast<Color*>(colors.getElement(i)) = Color(i / 64.0f, 0.0f, 1.0f);
    *static_cast<float*>(alphas.getElement(i)) = (49 - i) / 64.0f;
  }
  g.r.getChannel(color)->buffer = &colors;
  g.r.getChannel(alpha)->buffer = &alphas;

  struct CountingFilter : PixelRowFilter {
    void process(Color*, Color*, int count, int, int, bool) override { pixels += count; }
    void begin(int, int) override {}
    void end(int) override {}
    int pixels = 0;
  } filter;
  PixelRowFilter* filters[] = {&filter};
  // The loop variable is passed as the filter count, so the same request runs once without filters
  // and once with one. The filter changes nothing and the expected bytes stay the same, whichever
  // path the pixels take.
  for (int withFilter = 0; withFilter < 2; withFilter++) {
    ImageRegion rect;
    rect.set(1, 1, 10, 5);
    std::vector<uint8_t> out(9 * 4 * 4);
    ASSERT_EQ(
        g.r.getPixels(color, alpha, &rect, 300, static_cast<int>(out.size()), out.data(), 0, withFilter, filters, 1),
        1);
    for (int y = 1; y < 5; y++)
      for (int x = 1; x < 10; x++) {
        const int i = y * 10 + x;
        const uint8_t* p = &out[((y - 1) * 9 + (x - 1)) * 4];
        ASSERT_EQ(p[0], i * 4) << x << " " << y;
        ASSERT_EQ(p[2], 255);
        ASSERT_EQ(p[3], (49 - i) * 4) << x << " " << y;
      }
  }
  // Only the second pass reaches the filter: 9 x 4 pixels, however they were split into batches.
  EXPECT_EQ(filter.pixels, 36);
  g.r.getChannel(color)->buffer = nullptr;
  g.r.getChannel(alpha)->buffer = nullptr;
}

// Records every call as text and doubles red (and sets alpha to 1) in process.
class TraceFilter : public PixelRowFilter {
 public:
  // The log is borrowed and must outlive the filter. Several filters share one log, so it records
  // their calls in the order in which they interleave.
  TraceFilter(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {}
  void process(Color* colors, Color* alphas, int count, int x, int y, bool flag) override {
    log_->push_back(name_ + " process " + std::to_string(count) + " at " + std::to_string(x) + "," + std::to_string(y) +
                    (alphas ? " alpha" : "") + (flag ? " flag" : ""));
    for (int i = 0; i < count; i++) {
      // Doubling makes the number of filters applied visible in the output.
      colors[i].r *= 2.0f;
      if (alphas) alphas[i] = Color(1.0f, 1.0f, 1.0f);
    }
  }
  void begin(int a, int b) override {
    log_->push_back(name_ + " begin " + std::to_string(a) + "," + std::to_string(b));
  }
  void end(int a) override { log_->push_back(name_ + " end " + std::to_string(a)); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Batches are cut at 4096 pixels and at the end of each row, so a row of 5000 gives 4096 and 904
// and nothing is joined across rows. All filters handle one batch before the next is fetched,
// while begin and end surround the whole request.
TEST(PixelFormats, FiltersSeeBatchesOf4096) {
  Region g(5000, 2);
  const int color = g.add(kChannelColor);
  const int alpha = g.add(kChannelColor, kAliasAlpha);
  for (int i = 0; i < 10000; i++) g.el<Color>(color, i) = Color(0.25f, 0.5f, 0.0f);
  std::vector<std::string> log;
  TraceFilter a(&log, "A"), b(&log, "B");
  // The null entry counts towards the 3 passed below, but is skipped without a call.
  PixelRowFilter* filters[] = {&a, nullptr, &b};

  ImageRegion rect;
  rect.set(0, 0, 5000, 2);
  std::vector<uint8_t> out(5000 * 2 * 4);
  ASSERT_EQ(g.r.getPixels(color, alpha, &rect, 300, static_cast<int>(out.size()), out.data(), 0, 3, filters, 0), 1);
  const std::vector<std::string> expect = {
      "A begin 1,0",
      "B begin 1,0",
      "A process 4096 at 0,0 alpha",
      "B process 4096 at 0,0 alpha",
      "A process 904 at 4096,0 alpha",
      "B process 904 at 4096,0 alpha",
      "A process 4096 at 0,1 alpha",
      "B process 4096 at 0,1 alpha",
      "A process 904 at 4096,1 alpha",
      "B process 904 at 4096,1 alpha",
      "A end 1",
      "B end 1",
  };
  EXPECT_EQ(log, expect);
  // Red doubled twice; the filters' alpha is what is written.
  for (int i = 0; i < 10000; i++) ASSERT_EQ(out[4 * i], 255) << i;
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[3], 255);

  // Mode 3 passes the flag; an RGBA channel hands its own alpha; no alpha source hands none.
  log.clear();
  rect.set(10, 1, 20, 2);
  const int rgba = g.add(kChannelAColor);
  const int size = static_cast<int>(out.size());
  ASSERT_EQ(g.r.getPixels(rgba, -1, &rect, 303, size, out.data(), 0, 1, filters, 3), 1);
  ASSERT_EQ(g.r.getPixels(color, -1, &rect, 303, size, out.data(), 0, 1, filters, 3), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"A begin 1,0", "A process 10 at 10,1 alpha flag", "A end 1", "A begin 1,0",
                                           "A process 10 at 10,1 flag", "A end 1"}));

  // An empty rectangle and a format without conversion still call begin and end; an
  // unknown format calls nothing.
  log.clear();
  rect.set(3, 1, 3, 2);
  ASSERT_EQ(g.r.getPixels(color, -1, &rect, 300, 0, nullptr, 0, 1, filters, 1), 1);
  rect.set(0, 0, 1, 1);
  // The filter also gets its process call although this format writes no bytes. The logged flag
  // shows that mode 1 sets it as mode 3 does; the mode 0 request above leaves it off.
  ASSERT_EQ(g.r.getPixels(color, -1, &rect, 302, 8, out.data(), 0, 1, filters, 1), 1);
  ASSERT_EQ(g.r.getPixels(color, -1, &rect, 999, size, out.data(), 0, 1, filters, 1), 0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"A begin 1,0", "A end 1", "A begin 1,0", "A process 1 at 0,0 flag", "A end 1"}));
}

// Filters see neither a colour channel with the alpha alias, nor one with flag 0x10, nor float and
// vector channels, yet these reads still succeed.
TEST(PixelFormats, FiltersAreSkippedForAlphaReadBackAndOtherTypes) {
  Region g(4, 1);
  const int alphaAlias = g.add(kChannelColor, kAliasAlpha);
  const int readBack = g.add(kChannelColor, 77, 0x10);
  const int floats = g.add(kChannelFloat);
  const int vectors = g.add(kChannelVector);
  std::vector<std::string> log;
  TraceFilter a(&log, "A");
  PixelRowFilter* filters[] = {&a};
  ImageRegion rect;
  rect.set(0, 0, 4, 1);
  uint8_t out[64];
  for (int ch : {alphaAlias, readBack, floats, vectors})
    EXPECT_EQ(g.r.getPixels(ch, -1, &rect, 300, sizeof(out), out, 0, 1, filters, 1), 1) << ch;
  EXPECT_TRUE(log.empty());
  // A rejected request calls no filter either.
  rect.set(0, 0, 5, 1);
  EXPECT_EQ(g.r.getPixels(readBack - 1, -1, &rect, 300, sizeof(out), out, 0, 1, filters, 1), 0);
  EXPECT_TRUE(log.empty());
}

TEST(PixelFormats, FormWithoutModeIsModeOneThroughTheTable) {
  // Overriding the form with mode is enough: the form without it calls through the table.
  struct Recording : TestRegion {
    using TestRegion::getPixels;
    int getPixels(int c, int a, const ImageRegion* rect, int f, int size, void* buf, int order, int n,
                  PixelRowFilter** filters, int mode) override {
      modes.push_back(mode);
      return TestRegion::getPixels(c, a, rect, f, size, buf, order, n, filters, mode);
    }
    std::vector<int> modes;
  } r;
  r.setRect(0, 0, 1, 1);
  TestChannel v(kChannelVector, 3, "v");
  r.addChannel(&v);
  ASSERT_TRUE(r.initBuffers());
  r.at<Vector>(0, 0, 0) = Vector(-1.0f, 0.0f, 1.0f);
  // The call goes through the interface pointer, as a user of the region makes it, so it can reach
  // the override only by virtual dispatch.
  PixelBufferInterface* pb = static_cast<PixelBufferInterface*>(r.newInterface(PixelBufferInterface::kInterfaceID));
  ImageRegion rect;
  rect.set(0, 0, 1, 1);
  uint8_t out[3];
  ASSERT_EQ(pb->getPixels(0, -1, &rect, 200, 3, out, 0, 0, nullptr), 1);
  EXPECT_EQ(r.modes, std::vector<int>{1});
  // The middle 128 is the display mapping of 0; raw mode 2 would have given 0 there.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 128, 255}));
}

}  // namespace
}  // namespace TUtils
