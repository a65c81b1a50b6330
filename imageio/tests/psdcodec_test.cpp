// The PSD reader and compositor: header rules, PackBits, the structure of layer records,
// every blend mode against a reference written here, groups, pass-through, clipping, masks
// and dissolve on documents made by a small writer, the colour modes, and the corpus's
// documents against ImageMagick's decode of their merged image and against their own merged
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "imageio/memoryimagesink.h"
#include "imageio/psdcolour.h"
#include "imageio/psdcompositor.h"
#include "imageio/psdfile.h"
#include "imageio/tests/imagetesttools.h"
#include "imageio/tests/psdtestwriter.h"
#include "platform/win32/crtrandom.h"
#include "testsupport/buildpaths.h"

namespace {

using namespace imagetest;
using psdtest::Document;
using psdtest::Layer;
using psdtest::Rect;
using psdtest::solid;
using TUtils::ErrorCode;

class PsdDocument : public FileCaseTest {
 protected:
  PsdDocument() : FileCaseTest(".psd") {}
  // Loads the document with the two options; the code.
  int load(const Document& d, const char* option1, const char* option2, FloatImageSink& sink) {
    ErrorCode result;
    IMGINFO info;
    LoadPSDFile(result, write(psdtest::document(d)).c_str(), option1, option2, &sink, &info);
    if (!result.error()) {
      EXPECT_EQ(info.width, d.width);
      EXPECT_EQ(info.bitsPerPixel, 32);
    }
    return result.getErrorCode();
  }
  // One byte of a loaded pixel.
  static int byteAt(const FloatImageSink& sink, int x, int y, int c) {
    return int(std::lround(sink.pixel(x, y)[c] * 255.0f));
  }
};

Bytes header(unsigned channels, uint32_t height, uint32_t width, unsigned depth, unsigned mode) {
  return ByteWriter().str("8BPS").be16(1).zeros(6).be16(channels).be32(height).be32(width).be16(depth).be16(mode).bytes;
}

TEST_F(PsdDocument, HeaderRulesOfBothEntryPoints) {
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"57 channels", header(57, 8, 8, 8, 3), TUtils::IMG_ERROR_FORMAT},
      {"width 30001", header(3, 8, 30001, 8, 3), TUtils::IMG_ERROR_FORMAT},
      {"depth 24", header(3, 8, 8, 24, 3), TUtils::IMG_ERROR_FORMAT},
      {"version 2", ByteWriter().str("8BPS").be16(2).zeros(6).be16(3).be32(8).be32(8).be16(8).be16(3).bytes,
       TUtils::IMG_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes padded = c.bytes;
    padded.resize(200, 0);
    const std::string path = write(padded);
    IMGINFO info;
    ErrorCode result;
    LoadPSDHeader(result, path.c_str(), &info);
    EXPECT_EQ(result.getErrorCode(), c.code);
    FloatImageSink sink;
    LoadPSDFile(result, path.c_str(), nullptr, nullptr, &sink, &info);
    EXPECT_EQ(result.getErrorCode(), c.code);
  }
  // Whatever the depth and mode, the header reports 32-bit RGBA.
  IMGINFO info;
  ErrorCode result;
  LoadPSDHeader(result, write(header(5, 7, 9, 16, 4)).c_str(), &info);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(info.width, 9);
  EXPECT_EQ(info.height, 7);
  EXPECT_EQ(info.bitsPerPixel, 32);
  EXPECT_EQ(info.numChannels, 4);
  EXPECT_EQ(info.bytesPerPixel, 4);
}

TEST(PsdPackBits, DecodesRunsAndLiteralsAndRoundTrips) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0xFE, 0xAA}, {0xAA, 0xAA, 0xAA}}, {{0x80}, {}},
      {{0x01, 0x11, 0x22}, {0x11, 0x22}}, {{0x02, 0x11}, {0x11}},  // a literal cut short by the input's end
      {{0x81, 0x05}, Bytes(128, 0x05)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    decodePackBits(c.in.data(), c.in.size(), out, 1000);
    EXPECT_EQ(out, c.out);
  }
  // Decoding never passes the limit it is given.
  std::vector<uint8_t> limited;
  const Bytes run = {0x81, 0x05};
  decodePackBits(run.data(), run.size(), limited, 10);
  EXPECT_EQ(limited.size(), 10u);
  Bytes data;
  for (int i = 0; i < 600; ++i) data.push_back(uint8_t(i % 7 < 3 ? 9 : i * 13));
  data.insert(data.end(), 300, 4);
  const std::vector<uint8_t> packed = encodePackBits(data.data(), data.size());
  std::vector<uint8_t> back;
  decodePackBits(packed.data(), packed.size(), back, data.size());
  EXPECT_EQ(back, data);
  EXPECT_LT(packed.size(), data.size());
}

TEST_F(PsdDocument, LayerRecordsCountsOpacityAndResources) {
  Document d;
  for (int i = 0; i < 3; ++i) d.layers.push_back(solid({0, 0, 2, 2}, 10, 20, 30, 255, "layer" + std::to_string(i)));
  d.layers[1].fill = 128;
  d.layerCount = -3;
  d.alphaNames = {"Matte", "Spot"};
  // A resource with a non-empty name comes first: stepped over by its padded length.
  d.resources = ByteWriter().str("8BIM").be16(1000).u8(2).str("ab").u8(0).be32(3).str("xyz").u8(0).bytes;
  PSDFile psd;
  psd.useStream(std::fopen(write(psdtest::document(d)).c_str(), "rb"));
  ASSERT_NE(psd.file, nullptr);
  ASSERT_EQ(psd.readStructure(UString("layer0"), UString("")), kPSDOk);
  ASSERT_EQ(psd.layers.size(), 3u);
  EXPECT_TRUE(psd.layers[2].name == "layer2");
  EXPECT_EQ(psd.layers[0].opacity, 255);
  EXPECT_EQ(psd.layers[1].opacity, 128);
  ASSERT_EQ(psd.alphaNames.size(), 2u);
  EXPECT_TRUE(psd.alphaNames[1] == "Spot");
  EXPECT_EQ(psd.layers[0].channels[1].length, 4u);
  std::fclose(psd.file);
}

TEST_F(PsdDocument, DamagedLayerRecordsAreRefused) {
  Document good;
  good.layers.push_back(solid({0, 0, 2, 2}, 1, 2, 3, 255, "a"));
  const Bytes bytes = psdtest::document(good);
  // Offsets into the file: the header (26), colour-mode length (4), resources length (4),
  // layer-and-mask length (4), layer-info length (4), count (2), then the first record.
  const size_t record = 26 + 4 + 4 + 4 + 4 + 2;
  struct Case {
    const char* name;
    size_t offset;
    Bytes patch;
    int code;
  } cases[] = {
      {"inside-out rectangle", record + 8, {0xFF, 0xFF, 0xFF, 0xF0}, TUtils::IMG_ERROR_FORMAT},
      {"too many channels for the block", record + 16, {0x7F, 0xFF}, TUtils::IMG_ERROR_FORMAT},
      {"channel data past the block", record + 18 + 2, {0x7F, 0xFF, 0xFF, 0xFF}, TUtils::IMG_ERROR_FORMAT},
      {"no blend signature", record + 18 + 24, {'x'}, TUtils::IMG_ERROR_FORMAT},
      {"layer count past the block", record - 2, {0x7F, 0xFF}, TUtils::IMG_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes broken = bytes;
    std::copy(c.patch.begin(), c.patch.end(), broken.begin() + long(c.offset));
    ErrorCode result;
    FloatImageSink sink;
    LoadPSDFile(result, write(broken).c_str(), "a", "TeskSingleLayer", &sink, nullptr);
    EXPECT_EQ(result.getErrorCode(), c.code);
  }
}

// The blend modes written again from their definitions, in double.
double refChannel(const std::string& key, double b, double s) {
  if (key == "norm") return s;
  if (key == "dark") return std::min(b, s);
  if (key == "mul ") return b * s;
  if (key == "idiv") return s == 0 ? (b == 1 ? 1 : 0) : std::max(0.0, 1 - (1 - b) / s);
  if (key == "lbrn") return std::max(0.0, b + s - 1);
  if (key == "lite") return std::max(b, s);
  if (key == "scrn") return 1 - (1 - b) * (1 - s);
  if (key == "div ") return b == 0 ? 0 : s == 1 ? 1 : std::min(1.0, b / (1 - s));
  if (key == "lddg") return std::min(1.0, b + s);
  if (key == "over") return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
  if (key == "sLit") return s < 0.5 ? b - (1 - 2 * s) * b * (1 - b) : b + (2 * s - 1) * (std::sqrt(b) - b);
  if (key == "hLit") return s < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
  if (key == "vLit") {
    if (s < 0.5) return s == 0 ? 0 : std::max(0.0, 1 - (1 - b) / (2 * s));
    return b == 0 ? 0 : s == 1 ? 1 : std::min(1.0, b / (2 * (1 - s)));
  }
  if (key == "lLit") return std::clamp(b + 2 * s - 1, 0.0, 1.0);
  if (key == "pLit") return s < 0.5 ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
  if (key == "hMix") {
    // In float: the threshold at 0.5 decides, so the rounding must be the product's.
    const float bf = float(b), sf = float(s);
    float v = bf < 0.5f ? (sf == 0 || bf == 0 ? 0.0f : std::max(0.0f, 1.0f - (1.0f - bf) / (2.0f * sf)))
                        : (sf == 1 ? 1.0f : std::min(1.0f, bf / (2.0f - 2.0f * sf)));
    return v < 0.5f ? 0 : 1;
  }
  if (key == "diff") return std::fabs(b - s);
  if (key == "smud") return b + s - 2 * b * s;
  return -1;
}

// HSL in degrees, the usual way round.
void refHSL(const double c[3], double& h, double& s, double& l) {
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  l = (mx + mn) / 2;
  if (mx == mn) {
    h = s = 0;
    return;
  }
  const double d = mx - mn;
  s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (mx == c[0])
    h = 60 * std::fmod((c[1] - c[2]) / d + 6, 6.0);
  else if (mx == c[1])
    h = 60 * ((c[2] - c[0]) / d + 2);
  else
    h = 60 * ((c[0] - c[1]) / d + 4);
}
void refRGB(double h, double s, double l, double out[3]) {
  const double chroma = (1 - std::fabs(2 * l - 1)) * s, hp = h / 60;
  const double x = chroma * (1 - std::fabs(std::fmod(hp, 2.0) - 1)), m = l - chroma / 2;
  double r = 0, g = 0, b = 0;
  if (hp < 1)
    r = chroma, g = x;
  else if (hp < 2)
    r = x, g = chroma;
  else if (hp < 3)
    g = chroma, b = x;
  else if (hp < 4)
    g = x, b = chroma;
  else if (hp < 5)
    r = x, b = chroma;
  else
    r = chroma, b = x;
  out[0] = r + m, out[1] = g + m, out[2] = b + m;
}

void refBlend(const std::string& key, const double b[4], const double s[4], double out[4]) {
  const double ab = b[3], as = s[3], ao = ab + as - ab * as;
  const double k = ao == 0 ? 0 : 1 / ao;
  double B[3];
  bool whole = true;
  const double lb = 0.299 * b[0] + 0.587 * b[1] + 0.114 * b[2], ls = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
  if (key == "dkCl") {
    for (int c = 0; c < 3; ++c) B[c] = ls > lb ? b[c] : s[c];
  } else if (key == "lgCl") {
    for (int c = 0; c < 3; ++c) B[c] = lb > ls ? b[c] : s[c];
  } else if (key == "hue " || key == "sat " || key == "colr" || key == "lum ") {
    double hb, sb, lb2, hs, ss, ls2;
    refHSL(b, hb, sb, lb2);
    refHSL(s, hs, ss, ls2);
    if (key == "hue ") refRGB(hs, sb, lb2, B);
    if (key == "sat ") refRGB(hb, ss, lb2, B);
    if (key == "colr") refRGB(hs, ss, lb2, B);
    if (key == "lum ") refRGB(hb, sb, ls2, B);
    for (int c = 0; c < 3; ++c) out[c] = k * (ab * (1 - as) * b[c] + as * B[c]);
    out[3] = ao;
    return;
  } else {
    whole = false;
  }
  for (int c = 0; c < 3; ++c) {
    const double mixed = whole ? B[c] : refChannel(key, b[c], s[c]);
    out[c] = k * (ab * (1 - as) * b[c] + as * (1 - ab) * s[c] + as * ab * mixed);
  }
  out[3] = ao;
}

TEST(PsdBlendModes, EveryModeMatchesTheReference) {
  const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.9f};
  const float alphas[] = {0.0f, 0.4f, 1.0f};
  const float colours[][3] = {{0.2f, 0.6f, 0.9f}, {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {0.05f, 0.95f, 0.3f}};
  ASSERT_EQ(kPSDBlendModeCount, 24);
  for (const PSDBlendMode& mode : psdBlendModes) {
    const std::string key(mode.key, 4);
    SCOPED_TRACE(key);
    int checked = 0;
    for (float ab : alphas)
      for (float as : alphas) {
        // Grey pairs over the value grid, and colour pairs for the whole-colour modes.
        std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> pairs;
        for (float bv : values)
          for (float sv : values) pairs.push_back({{bv, bv * 0.5f, 1.0f - bv}, {sv, 1.0f - sv, sv * 0.7f}});
        for (const auto& cb : colours)
          for (const auto& cs : colours) pairs.push_back({{cb[0], cb[1], cb[2]}, {cs[0], cs[1], cs[2]}});
        for (const auto& [bc, sc] : pairs) {
          const float b[4] = {bc[0], bc[1], bc[2], ab}, s[4] = {sc[0], sc[1], sc[2], as};
          const double bd[4] = {b[0], b[1], b[2], b[3]}, sd[4] = {s[0], s[1], s[2], s[3]};
          float out[4];
          double want[4];
          mode.blend(b, s, out);
          refBlend(key, bd, sd, want);
          for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(out[c], want[c], 2e-4)
                << "channel " << c << " b " << bc[0] << " s " << sc[0] << " ab " << ab << " as " << as;
          ++checked;
        }
      }
    EXPECT_GT(checked, 0);
    // Two fully transparent inputs give nothing, in every mode.
    const float none[4] = {0.7f, 0.2f, 0.1f, 0.0f};
    float out[4];
    mode.blend(none, none, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
  }
  // Hue over a transparent backdrop: the backdrop's lightness 0 makes black at the layer's alpha.
  const float backdrop[4] = {0, 0, 0, 0}, source[4] = {0.9f, 0.3f, 0.1f, 0.6f};
  float out[4];
  findPSDBlendMode("hue ").blend(backdrop, source, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_NEAR(out[3], 0.6f, 1e-6f);
  // Unknown keys, dissolve and pass-through blend as normal.
  EXPECT_EQ(findPSDBlendMode("diss").blend, psdBlendModes[0].blend);
  EXPECT_EQ(findPSDBlendMode("zzzz").blend, psdBlendModes[0].blend);
}

TEST_F(PsdDocument, MultiplyAtHalfOpacityOverWhite) {
  Document d;
  std::vector<Layer> children = {solid({0, 0, 4, 4}, 255, 255, 255, 255, "white"),
                                 solid({0, 0, 4, 4}, 100, 200, 0, 255, "mul")};
  children[1].key = "mul ";
  children[1].opacity = 128;
  psdtest::group(d.layers, "g", children);
  FloatImageSink sink;
  ASSERT_EQ(load(d, "g", "Default", sink), 0);
  const float a = 128.0f / 255.0f;
  const int colour[3] = {100, 200, 0};
  for (int c = 0; c < 3; ++c) {
    const float s = float(colour[c]) / 255.0f;
    // The group's result after the layer, then the group over the transparent canvas.
    const int group = int(255.0f * (0.5f * 0.0f + (1.0f - a) * 1.0f + a * 1.0f * s));
    EXPECT_NEAR(byteAt(sink, 2, 2, c), group, 1) << c;
  }
  EXPECT_EQ(byteAt(sink, 2, 2, 3), 255);
}

TEST_F(PsdDocument, PassThroughOpacityJoinsTheLayers) {
  // A layer in a pass-through group at 50% inside a normal group at 50%.
  Document d;
  std::vector<Layer> inner;
  psdtest::group(inner, "pass", {solid({0, 0, 4, 4}, 255, 0, 0, 255, "red")}, "pass", 128);
  psdtest::group(d.layers, "outer", inner, "norm", 128);
  FloatImageSink sink;
  ASSERT_EQ(load(d, "outer", "Default", sink), 0);
  const int inGroup = int(255.0f * (128.0f / 255.0f));                      // 128
  const int onCanvas = int(255.0f * (inGroup / 255.0f * 128.0f / 255.0f));  // 64
  EXPECT_EQ(byteAt(sink, 1, 1, 3), onCanvas);
  EXPECT_EQ(byteAt(sink, 1, 1, 0), 255);
  // The same group read with the "Transparency" choice is whitened and opaque.
  FloatImageSink white;
  ASSERT_EQ(load(d, "outer", "Transparency", white), 0);
  EXPECT_EQ(byteAt(white, 1, 1, 3), 255);
}

TEST_F(PsdDocument, ClippingMasksAndHiddenBases) {
  Document d;
  std::vector<Layer> children = {solid({0, 0, 4, 2}, 0, 0, 255, 255, "base"),
                                 solid({0, 0, 4, 4}, 255, 0, 0, 255, "clipped")};
  children[1].clipping = 1;
  psdtest::group(d.layers, "g", children);
  FloatImageSink sink;
  ASSERT_EQ(load(d, "g", "Default", sink), 0);
  // The clipped layer shows only where its base is.
  EXPECT_EQ(byteAt(sink, 1, 0, 0), 255);
  EXPECT_EQ(byteAt(sink, 3, 0, 3), 0);
  // Over a hidden base it is composited on its own.
  d.layers[1].visible = false;
  ASSERT_EQ(load(d, "g", "Default", sink), 0);
  EXPECT_EQ(byteAt(sink, 3, 0, 0), 255);
  EXPECT_EQ(byteAt(sink, 3, 0, 3), 255);
  EXPECT_EQ(byteAt(sink, 0, 0, 2), 0);
}

TEST_F(PsdDocument, LayerMasksByRectangleDefaultInvertAndSwitch) {
  struct Case {
    const char* name;
    uint8_t flags, defaultColour;
    int leftAlpha, rightAlpha;
  } cases[] = {
      {"mask hides the left half", 0, 255, 0, 255},
      {"inverted", 4, 255, 255, 0},
      {"disabled", 2, 255, 255, 255},
      {"default hides outside", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    Layer l = solid({0, 0, 4, 4}, 10, 20, 30, 255, "masked");
    l.hasMask = true;
    l.maskRect = {0, 0, 4, 2};
    l.maskDefault = c.defaultColour;
    l.maskFlags = c.flags;
    l.channels.push_back({-2, Bytes(8, 0)});  // 0 over its rectangle
    psdtest::group(d.layers, "g", {l});
    FloatImageSink sink;
    ASSERT_EQ(load(d, "g", "Default", sink), 0);
    EXPECT_EQ(byteAt(sink, 0, 1, 3), c.leftAlpha);
    EXPECT_EQ(byteAt(sink, 3, 1, 3), c.rightAlpha);
  }
}

TEST_F(PsdDocument, DissolveFollowsTheWindowsGenerator) {
  struct Case {
    uint8_t opacity;
    int expectedVisible;  // -1: the generator's pattern
  } cases[] = {{255, 64}, {0, 0}, {128, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opacity));
    Document d;
    d.width = d.height = 8;
    Layer l = solid({0, 0, 8, 8}, 200, 100, 50, 255, "dots");
    l.key = "diss";
    l.opacity = c.opacity;
    psdtest::group(d.layers, "g", {l});
    FloatImageSink first, second;
    ASSERT_EQ(load(d, "g", "Default", first), 0);
    ASSERT_EQ(load(d, "g", "Default", second), 0);
    // The Windows runtime's generator, seeded as the compositor seeds it.
    uint32_t state = 737893334u;
    const float a = float(c.opacity) / 255.0f;
    int visible = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool shown = a == 1.0f;
        if (a > 0.0f && a < 1.0f) {
          state = state * 214013u + 2531011u;
          shown = float(int((state >> 16) & 0x7FFF) % 1001) / 1000.0f < a;
        }
        EXPECT_EQ(byteAt(first, x, y, 3), shown ? 255 : 0) << x << "," << y;
        EXPECT_EQ(byteAt(second, x, y, 3), byteAt(first, x, y, 3));
        visible += shown;
      }
    if (c.expectedVisible >= 0)
      EXPECT_EQ(visible, c.expectedVisible);
    else
      EXPECT_GT(visible, 10);
  }
  // The generator itself: the Windows runtime's first values after srand(1).
  crt_srand(1);
  const int firsts[] = {41, 18467, 6334, 26500, 19169};
  for (int v : firsts) EXPECT_EQ(crt_rand(), v);
}

TEST_F(PsdDocument, NamesSelectGroupsLayersAndTheMergedImage) {
  Document d;
  d.channels = 4;
  d.alphaNames = {"Matte"};
  const size_t n = 16;
  d.merged = {Bytes(n, 11), Bytes(n, 22), Bytes(n, 33), Bytes(n, 0)};
  d.merged[3][5] = 102;  // the alpha channel "Matte" at (1, 1)
  std::vector<Layer> inner;
  psdtest::group(inner, "nested", {solid({0, 0, 2, 2}, 1, 2, 3, 255, "deep")});
  psdtest::group(d.layers, "top", inner);
  d.layers.push_back(solid({0, 2, 4, 6}, 9, 9, 9, 255, "wide"));  // past the right edge
  d.layers.push_back(solid({1, 1, 3, 3}, 50, 60, 70, 255, "inside"));
  d.layers.back().packBits = true;  // its rows run-length encoded
  FloatImageSink sink;
  // A group found only inside another group is missing.
  EXPECT_EQ(load(d, "nested", "Default", sink), TUtils::IMG_ERROR_READ);
  EXPECT_EQ(load(d, "nowhere", "Default", sink), TUtils::IMG_ERROR_READ);
  // The empty first name: the merged image, opaque.
  ASSERT_EQ(load(d, "", "Matte", sink), 0);
  EXPECT_EQ(byteAt(sink, 1, 1, 1), 22);
  EXPECT_EQ(byteAt(sink, 1, 1, 3), 255);
  // "Composite" with an alpha name: that channel is the alpha.
  ASSERT_EQ(load(d, "Composite", "Matte", sink), 0);
  EXPECT_EQ(byteAt(sink, 1, 1, 3), 102);
  EXPECT_EQ(byteAt(sink, 0, 0, 3), 0);
  // A single layer inside the document, and one past its edge (the merged image instead).
  ASSERT_EQ(load(d, "inside", "TeskSingleLayer", sink), 0);
  EXPECT_EQ(byteAt(sink, 1, 1, 0), 50);
  EXPECT_EQ(byteAt(sink, 0, 0, 3), 0);
  ASSERT_EQ(load(d, "wide", "TeskSingleLayer", sink), 0);
  EXPECT_EQ(byteAt(sink, 3, 3, 0), 11);
  EXPECT_EQ(byteAt(sink, 3, 3, 3), 255);
  // A layer of the nested group by its name alone.
  ASSERT_EQ(load(d, "deep", "TeskSingleLayer", sink), 0);
  EXPECT_EQ(byteAt(sink, 1, 1, 2), 3);
}

TEST_F(PsdDocument, LayersWithMissingOrReorderedChannels) {
  Document d;
  Layer l = solid({0, 0, 2, 2}, 40, 50, 60, 128, "odd");
  // Blue first, no transparency channel: planes are chosen by id, missing alpha is opaque.
  l.channels = {{2, Bytes(4, 60)}, {0, Bytes(4, 40)}, {1, Bytes(4, 50)}};
  Layer red = solid({0, 0, 2, 2}, 70, 0, 0, 255, "short");
  red.channels.resize(2);  // alpha and red only
  psdtest::group(d.layers, "g", {l});
  psdtest::group(d.layers, "h", {red});
  FloatImageSink sink;
  ASSERT_EQ(load(d, "g", "Default", sink), 0);
  EXPECT_EQ(byteAt(sink, 1, 1, 0), 40);
  EXPECT_EQ(byteAt(sink, 1, 1, 2), 60);
  EXPECT_EQ(byteAt(sink, 1, 1, 3), 255);
  ASSERT_EQ(load(d, "h", "Default", sink), 0);
  EXPECT_EQ(byteAt(sink, 0, 0, 0), 70);
  EXPECT_EQ(byteAt(sink, 0, 0, 1), 0);
}

TEST(PsdColour, ConvertersAndColourMathematics) {
  float r, g, b;
  labToSRGB(100, 0, 0, r, g, b);
  EXPECT_NEAR(r, 1.0f, 1e-3f);
  EXPECT_NEAR(g, 1.0f, 1e-3f);
  EXPECT_NEAR(b, 1.0f, 1e-3f);
  labToSRGB(0, 0, 0, r, g, b);
  EXPECT_LT(r + g + b, 1e-5f);  // black to the byte
  const uint8_t none[4] = {255, 255, 255, 255}, key0[4] = {10, 200, 255, 0};
  const uint8_t* noneSources[4] = {&none[0], &none[1], &none[2], &none[3]};
  const uint8_t* keySources[4] = {&key0[0], &key0[1], &key0[2], &key0[3]};
  uint8_t out[3];
  psdCMYKToRGB(noneSources, out, nullptr);
  EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255);
  psdCMYKToRGB(keySources, out, nullptr);
  EXPECT_EQ(out[0] + out[1] + out[2], 0);
  float h, s, l;
  rgbToHSL(1, 0, 0, h, s, l);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(l, 0.5f);
  hslToRGB(h, s, l, r, g, b);
  EXPECT_NEAR(r, 1.0f, 1e-5f);
  EXPECT_NEAR(g + b, 0.0f, 1e-5f);
  rgbToHSL(0, 1, 0, h, s, l);
  EXPECT_FLOAT_EQ(h, 0.3333333f);
  rgbToHSL(0, 0, 1, h, s, l);
  EXPECT_FLOAT_EQ(h, 0.666666f);
  std::vector<uint8_t> palette(768);
  palette[255] = 1, palette[511] = 2, palette[767] = 3;
  const uint8_t index = 255;
  const uint8_t* indexSource[1] = {&index};
  psdIndexedToRGB(indexSource, out, palette.data());
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 3);
  // The further conversions agree with each other.
  float x, y, z, L, u, v;
  srgbToXYZ(0.3f, 0.6f, 0.2f, x, y, z);
  xyzToLuv(x, y, z, L, u, v);
  float x2, y2, z2;
  luvToXYZ(L, u, v, x2, y2, z2);
  EXPECT_NEAR(x2, x, 1e-3f);
  EXPECT_NEAR(z2, z, 1e-3f);
  xyzToSRGB(x, y, z, r, g, b);
  EXPECT_NEAR(g, 0.6f, 2e-3f);
  float C, hue, a2, b2;
  labToLCh(3.0f, 4.0f, C, hue);
  EXPECT_FLOAT_EQ(C, 5.0f);
  lchToLab(C, hue, a2, b2);
  EXPECT_NEAR(a2, 3.0f, 1e-3f);
}

// The corpus's Photoshop documents.
const fs::path kPsdCorpus = fs::path(testsupport::imageCorpusFolder()) / "psd" / "good";

// Loads with the given options into an 8-bit image.
Image8 loadPSD(const fs::path& path, const char* o1, const char* o2, ErrorCode& result) {
  BGRA8ImageSink sink;
  IMGINFO info;
  LoadPSDFile(result, path.c_str(), o1, o2, &sink, &info);
  Image8 im;
  if (result.error()) return im;
  im.width = sink.width(), im.height = sink.height();
  im.pixels.assign(sink.pixels(), sink.pixels() + size_t(im.width) * size_t(im.height));
  return im;
}

TEST(PsdCorpus, MergedImagesEqualImageMagicksFirstImage) {
  TK_REQUIRE_IMAGEMAGICK();
  if (!fs::is_directory(kPsdCorpus)) GTEST_SKIP() << "image corpus not found";
  // Colour modes converted by a formula of ours, not by ImageMagick's colour management.
  // 16- and 32-bit samples are cut to 8 bits where ImageMagick rounds.
  const std::map<std::string, int> tolerance = {
      {"pattern2-8-cmyk.psd", 1}, {"pattern2-8-lab.psd", 3}, {"Layers_16bit_RGB.psd", 1}, {"Layers_32bit_RGB.psd", 1}};
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(kPsdCorpus)) {
    if (entry.path().extension() != ".psd") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ErrorCode result;
    const Image8 ours = loadPSD(entry.path(), nullptr, nullptr, result);
    // Saved without a merged image: ImageMagick composites the layers itself.
    if (name == "psd_123_nomaxcompat.psd") continue;
    if (name == "pattern2-8-multichannel.psd") {
      EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);
      continue;
    }
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    const Image8 ref = imageMagickDecode(entry.path().string());
    if (ref.width == 0) continue;  // ImageMagick cannot read it
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const int allowed = tolerance.count(name) ? tolerance.at(name) : 0;
    int worst = 0;
    for (size_t i = 0; i < ours.pixels.size(); ++i) {
      const uint32_t a = ours.pixels[i], b = ref.pixels[i];
      // The merged colour of transparent pixels is not shown; ImageMagick's alpha is the merged one.
      if (alphaOf(b) != 255) continue;
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    EXPECT_LE(worst, allowed);
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

// Whether the document's layer count is stored negative.
bool negativeLayerCount(const fs::path& path) {
  const Bytes b = readFile(path.string());
  auto be32 = [&](size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                              : 0u;
  };
  size_t at = 26;
  at += 4 + be32(at);  // colour-mode data
  at += 4 + be32(at);  // image resources
  at += 8;             // layer-and-mask and layer-info lengths
  return at + 2 <= b.size() && (b[at] & 0x80) != 0;
}

// Every layer of the document composited as one normal group at the top, the way the
// document's merged image was made; the canvas as 8-bit RGBA over the document.
int compositeAllLayers(const fs::path& path, PSDFile& psd) {
  if (int status = psd.open(path.c_str())) return status;
  if (int status = psd.readStructure(UString("all layers"), UString("Default"))) return status;
  buildLayerTree(psd);
  PSDLayer root;
  root.sectionType = kPSDGroupStart;
  for (PSDLayer& layer : psd.layers)
    if (!layer.parent) {
      if (layer.sectionType == kPSDGroupEnd) continue;
      layer.parent = &root;
      root.children.push_back(&layer);
    }
  computeGroupBounds(root);
  if (!initCanvas(psd, root.bounds)) return kPSDNoMemory;
  compositeGroup(psd, root, psd.canvas);
  return placeCanvasInDocument(psd) ? kPSDOk : kPSDNoMemory;
}

TEST(PsdCorpus, LayeredDocumentsCompositeToTheirMergedImage) {
  if (!fs::is_directory(kPsdCorpus)) GTEST_SKIP() << "image corpus not found";
  // Mean and largest difference of the colour of opaque merged pixels, per document. Our
  // blending truncates to 8 bits after every layer where Photoshop keeps more. (The merged
  // images of layer-mask.psd and psd_123.psd show layer effects, shadows and strokes, which
  // the compositor does not draw.)
  struct Case {
    const char* name;
    double meanLimit;
    int worstLimit;
  } cases[] = {
      {"Layers_8bit_RGB.psd", 1.0, 3},         {"Layers_16bit_RGB.psd", 1.0, 3}, {"different-mask-size.psd", 1.0, 3},
      {"negative_top_left_layer.psd", 1.0, 3}, {"five_channels.psd", 1.0, 3},    {"rgba.psd", 1.0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = kPsdCorpus / c.name;
    PSDFile layered;
    ASSERT_EQ(compositeAllLayers(path, layered), kPSDOk);
    PSDFile merged;
    ASSERT_EQ(merged.open(path.c_str()), kPSDOk);
    ASSERT_EQ(merged.readStructure(UString(""), UString("")), kPSDOk);
    // A merged channel beyond the colours and the named alpha channels is the transparency, and
    // so is the first alpha channel of a document with a negative layer count.
    const bool mergedAlpha = merged.merged.channels.size() > 3 + merged.alphaNames.size() || negativeLayerCount(path);
    std::vector<uint8_t> alpha;
    if (mergedAlpha) {
      alpha = merged.merged.channels[3].data;
      reduceTo8Bit(alpha, merged.depth);
    }
    ASSERT_EQ(composeGroupMode(merged, UString("Composite"), UString("Default")), kPSDOk);
    double sum = 0;
    int worst = 0, counted = 0;
    for (int y = 0; y < int(merged.height); ++y)
      for (int x = 0; x < int(merged.width); ++x) {
        float a[4], b[4];
        layered.getPixel(y, x, a);
        merged.getPixel(y, x, b);
        if (mergedAlpha && alpha[size_t(y) * merged.width + size_t(x)] != 255) continue;
        for (int k = 0; k < 3; ++k) {
          // A merged image without alpha is flattened over white.
          const float shown = mergedAlpha ? a[k] : a[k] * a[3] + (1.0f - a[3]);
          const int d = std::abs(int(std::lround(shown * 255)) - int(std::lround(b[k] * 255)));
          sum += d;
          worst = std::max(worst, d);
          ++counted;
        }
      }
    ASSERT_GT(counted, 0);
    EXPECT_LE(sum / counted, c.meanLimit);
    EXPECT_LE(worst, c.worstLimit);
  }
}

}  // namespace
