// Row conversion: the quantiser, the byte order of the plain modes, the anaglyph mixes and
// where they go, and when the gamma variant runs.
#include "vrdisplay/stereoconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using stereo::convertRow;
using stereo::quantize;

TEST(StereoConvertTest, QuantizesFloatsToBytes) {
  const struct {
    float v;
    int q;
  } cases[] = {{-0.5f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {0.0f, 0},
               {0.001f, 0},
               {0.25f, 64},
               {0.5f, 128},
               {0.998f, 255},
               {0.9991f, 255},
               {1.0f, 255},
               {7.0f, 255},
               {std::numeric_limits<float>::infinity(), 255}};
  for (const auto& c : cases) EXPECT_EQ(quantize(c.v), c.q) << c.v;
}

// One pixel converted into buffers filled with a marker, so that untouched bytes show.
struct Converted {
  uint32_t first = 0xAAAAAAAAu, second = 0xAAAAAAAAu;
};

Converted convertOne(int mode, float r, float g, float b, float gamma = 1.0f) {
  const float rgba[4] = {r, g, b, 0.75f};
  Converted c;
  convertRow(mode, 1, rgba, &c.first, &c.second, gamma);
  return c;
}

uint32_t bytes(int b0, int b1, int b2, int b3) {
  return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16 |
         static_cast<uint32_t>(b3) << 24;
}

TEST(StereoConvertTest, EachModeWritesItsBytesAndNoOthers) {
  const float r = 0.5f, g = 0.25f, b = 0.75f;
  const int qr = quantize(r), qg = quantize(g), qb = quantize(b);
  const int redCyan = quantize(0.5f * r + 0.25f * g + 0.25f * b);
  const int cyanG = quantize(0.7f * g + 0.3f * r), cyanB = quantize(0.7f * b + 0.3f * r);
  const int greenMagenta = quantize(0.5f * g + 0.25f * r + 0.25f * b);
  const int magentaR = quantize(0.7f * r + 0.3f * g), magentaB = quantize(0.7f * b + 0.3f * g);
  const struct {
    int mode;
    uint32_t first, second;
  } cases[] = {
      // Blue-green-red (the DIB order) for the plain windows.
      {1, bytes(qb, qg, qr, 0xAA), 0xAAAAAAAAu},
      {2, bytes(qb, qg, qr, 0xAA), 0xAAAAAAAAu},
      {3, bytes(qb, qg, qr, 0xAA), 0xAAAAAAAAu},
      {7, bytes(qb, qg, qr, 0xAA), 0xAAAAAAAAu},
      // Red-green-blue for GL.
      {6, bytes(qr, qg, qb, 0xAA), 0xAAAAAAAAu},
      {8, bytes(qr, qg, qb, 0xAA), 0xAAAAAAAAu},
      {9, bytes(qr, qg, qb, 0xAA), 0xAAAAAAAAu},
      {10, bytes(qr, qg, qb, 0xAA), 0xAAAAAAAAu},
      {11, bytes(qr, qg, qb, 0xAA), 0xAAAAAAAAu},
      // Anaglyphs: the red (green) byte of the first buffer, the two others of the second.
      {4, bytes(0xAA, 0xAA, redCyan, 0xAA), bytes(cyanB, cyanG, 0xAA, 0xAA)},
      {5, bytes(0xAA, greenMagenta, 0xAA, 0xAA), bytes(magentaB, 0xAA, magentaR, 0xAA)},
      // No conversion.
      {0, 0xAAAAAAAAu, 0xAAAAAAAAu},
      {12, 0xAAAAAAAAu, 0xAAAAAAAAu},
  };
  for (const auto& c : cases) {
    const Converted out = convertOne(c.mode, r, g, b);
    EXPECT_EQ(out.first, c.first) << "mode " << c.mode;
    EXPECT_EQ(out.second, c.second) << "mode " << c.mode;
  }
}

TEST(StereoConvertTest, GammaVariantRunsUnlessTheExponentIsExactlyOne) {
  // 0.25 ^ 0.5 = 0.5.
  EXPECT_EQ(convertOne(1, 0.25f, 0.25f, 0.25f, 0.5f).first & 0xFF, 128u);
  EXPECT_EQ(convertOne(1, 0.25f, 0.25f, 0.25f, 1.0f).first & 0xFF, 64u);
  // Barely above 1, pow takes 0.5 just below the step to 128.
  EXPECT_EQ(convertOne(1, 0.5f, 0.5f, 0.5f, std::nextafter(1.0f, 2.0f)).first & 0xFF, 127u);
  EXPECT_EQ(convertOne(1, 0.5f, 0.5f, 0.5f, 1.0f).first & 0xFF, 128u);
  // The anaglyph applies the exponent to the mixed value: (0.5 0.25 + 0.25 0.25 + 0.25 0.25)^0.5.
  EXPECT_EQ(convertOne(4, 0.25f, 0.25f, 0.25f, 0.5f).first >> 16 & 0xFF, 128u);
  // Negative mixes stay 0 through pow.
  EXPECT_EQ(convertOne(6, -1.0f, 0.0f, 0.0f, 0.5f).first & 0xFF, 0u);
}

// The gamma variant gives the byte of powf of each value, over a sweep of float values from
// below 0 to above 1 (every 1021st bit pattern, with the neighbours of each byte's step) and
// the special values, for display gammas either side of 1 and an integral exponent.
TEST(StereoConvertTest, GammaBytesAreThoseOfPowOverEveryRange) {
  std::vector<float> swept = {-0.0f,
                              -1.0f,
                              -0.5f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              0.999f,
                              std::nextafter(0.999f, 1.0f),
                              1.0f,
                              1.5f};
  for (uint32_t bits = 0; bits <= 0x3F810000u; bits += 1021) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    swept.push_back(v);
  }
  for (const float e : {1.0f / 2.2f, 1.0f / 1.8f, 2.2f, 2.0f, 0.05f}) {
    // The values around each step of the byte.
    std::vector<float> values = swept;
    for (int k = 1; k < 256; k++) {
      const float step = std::pow(k / 256.0f, 1.0f / e);
      float v = step;
      for (int i = 0; i < 4; i++) v = std::nextafter(v, 0.0f);
      for (int i = 0; i < 9; i++, v = std::nextafter(v, 2.0f)) values.push_back(v);
    }
    std::vector<float> row;
    for (const float v : values) row.insert(row.end(), {v, v, v, 1.0f});
    const int n = static_cast<int>(values.size());
    std::vector<uint32_t> out(values.size(), 0);
    convertRow(6, n, row.data(), out.data(), out.data(), e);
    int wrong = 0;
    for (int i = 0; i < n && wrong < 5; i++) {
      const uint32_t want = quantize(std::pow(values[i], e));
      if ((out[i] & 0xFF) != want) {
        ADD_FAILURE() << "gamma " << e << ", value " << values[i] << ": " << (out[i] & 0xFF) << " against " << want;
        wrong++;
      }
    }
  }
}

TEST(StereoConvertTest, ConvertsWholeRowsAndNothingForEmptyOnes) {
  float row[3 * 4];
  for (int i = 0; i < 3; i++) {
    row[i * 4 + 0] = 0.25f * static_cast<float>(i);
    row[i * 4 + 1] = row[i * 4 + 2] = row[i * 4 + 3] = 0.0f;
  }
  uint32_t first[3] = {1, 1, 1}, second[3] = {2, 2, 2};
  convertRow(6, 3, row, first, second, 1.0f);
  EXPECT_EQ(first[0], 0u);
  EXPECT_EQ(first[1], 64u);
  EXPECT_EQ(first[2], 128u);
  convertRow(6, 0, row, second, second, 1.0f);
  convertRow(6, -3, row, second, second, 1.0f);
  EXPECT_EQ(second[0], 2u);
}

}  // namespace
