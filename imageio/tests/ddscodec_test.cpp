// The DDS reader: ImageMagick's DXT1, DXT5 and uncompressed files against ImageMagick's own
// decode, and hand-made blocks and headers for the palette rules, masks, float layouts,
// truncation and the header answers.
#include "imageio/ddscodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;
using TUtils::ErrorCode;

// Pixel-format flags and FourCCs as the files hold them.
constexpr uint32_t kAlpha = 0x1, kFourCC = 0x4, kRGB = 0x40, kLuminance = 0x20000;

// Packs four characters with the first in the lowest byte, so that le32 writes them in reading
// order: "DXT1" becomes 0x31545844. The casts to uint8_t keep a negative char from spreading its
// sign over the upper bytes. The string needs at least four characters.
uint32_t fourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The pixel-format part of the header; masks are in the order red, green, blue, alpha. Fields a
// test leaves alone are zero.
struct Format {
  uint32_t flags = 0, fourCC = 0, bitCount = 0, masks[4] = {0, 0, 0, 0};
};

// A 128-byte header followed by data.
Bytes dds(uint32_t width, uint32_t height, const Format& f, const Bytes& data, bool repeatMagic = false) {
  ByteWriter w;
  w.str("DDS ");
  // The repeated magic takes the place of the size field, so the fields after it keep their
  // offsets.
  if (repeatMagic)
    w.str("DDS ");
  else
    w.le32(124);
  // Height comes before width. With the magic and the size before them, these six fields and the
  // zeros end at byte 76, where the pixel format begins with its own size, 32.
  w.le32(0x1007).le32(height).le32(width).le32(0).le32(0).le32(0).zeros(44);
  w.le32(32).le32(f.flags).le32(f.fourCC).le32(f.bitCount);
  for (uint32_t m : f.masks) w.le32(m);
  // The pixel format ends at byte 108, and these 20 bytes fill the header up to 128, where the
  // data must begin.
  w.zeros(20);
  return w.raw(data).bytes;
}

class DdsReader : public FileCaseTest {
 protected:
  DdsReader() : FileCaseTest(".dds") {}
  // Writes the bytes to a file, loads it and returns the error code, 0 for success. Tests may pass
  // the same sink again for the next load.
  int load(const Bytes& bytes, FloatImageSink& sink, IMGINFO* info = nullptr) {
    ErrorCode result;
    LoadDDSFile(result, write(bytes).c_str(), &sink, info);
    return result.getErrorCode();
  }
};

void expectPixel(const FloatImageSink& sink, int x, int y, float r, float g, float b, float a) {
  const float* p = sink.pixel(x, y);
  // Stops before the null pointer is read, but leaves only this helper; the calling test goes on.
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p[0], r, 1e-5f) << x << "," << y;
  EXPECT_NEAR(p[1], g, 1e-5f) << x << "," << y;
  EXPECT_NEAR(p[2], b, 1e-5f) << x << "," << y;
  EXPECT_NEAR(p[3], a, 1e-5f) << x << "," << y;
}

TEST_F(DdsReader, Dxt1PaletteRules) {
  Format f;
  f.flags = kFourCC;
  f.fourCC = fourCC("DXT1");
  // Equal colours: the three-colour palette, index 3 transparent black. Indices 0, 1, 2, 3 in
  // the first row.
  const Bytes equal = ByteWriter().le16(0xF800).le16(0xF800).le32(0xE4).bytes;
  FloatImageSink sink;
  ASSERT_EQ(load(dds(4, 4, f, equal), sink), 0);
  // 63488 is 0xF800, the red bits left in place, and the factor is 1 / 63488, so full red comes
  // out as 1 without a shift.
  expectPixel(sink, 0, 0, 63488 * 1.5751008e-05f, 0, 0, 1);
  expectPixel(sink, 3, 0, 0, 0, 0, 0);
  // Colour 1 below colour 0: four opaque colours, thirds between them.
  const Bytes four = ByteWriter().le16(0x001F).le16(0x0000).le32(0xE4).bytes;
  ASSERT_EQ(load(dds(4, 4, f, four), sink), 0);
  // Index 2 is two parts colour 0 and one part colour 1, so blue is about 0.667; index 3 turns the
  // weights round and gives 0.333.
  expectPixel(sink, 2, 0, 0, 0, (2 * 31 * 0.032258064f) * 0.33333334f, 1);
  expectPixel(sink, 3, 0, 0, 0, (31 * 0.032258064f) * 0.33333334f, 1);
}

TEST_F(DdsReader, Dxt3KeepsFourColoursWhateverTheirOrder) {
  Format f;
  f.flags = kFourCC;
  f.fourCC = fourCC("DXT3");
  // Explicit alpha 15 (opaque) everywhere; colour 0 below colour 1; index 3 for every pixel.
  const Bytes block =
      ByteWriter().le16(0xFFFF).le16(0xFFFF).le16(0xFFFF).le16(0xFFFF).le16(0x0000).le16(0x001F).le32(0xFFFFFFFF).bytes;
  FloatImageSink sink;
  ASSERT_EQ(load(dds(4, 4, f, block), sink), 0);
  // In DXT1 this order of colours would make index 3 transparent black. Here it has to be one part
  // colour 0 and two parts colour 1, a blue of about 0.667, still opaque.
  expectPixel(sink, 1, 1, 0, 0, (2 * 31 * 0.032258064f) * 0.33333334f, 1);
}

TEST_F(DdsReader, Dxt5InterpolatedAlphaAndPremultipliedDxt4) {
  // Alphas 255 and 0 (byte 1 below byte 0: eight steps); pixel k takes index k mod 8.
  uint64_t indices = 0;
  // Sixteen indices of 3 bits fill 48 bits: pixel 9 puts index 1 at bit 27.
  for (int k = 0; k < 16; ++k) indices |= uint64_t(k % 8) << (3 * k);
  ByteWriter alpha;
  alpha.u8(255).u8(0);
  // The 48 bits go out as six bytes, lowest first. The first one holds indices 0 and 1 and the low
  // two bits of index 2, which makes 0x88.
  for (int i = 0; i < 6; ++i) alpha.u8(unsigned(indices >> (8 * i)) & 0xFF);
  const Bytes colour = ByteWriter().le16(0xFFFF).le16(0xFFFF).le32(0).bytes;  // white
  Format f;
  f.flags = kFourCC;
  for (const char* code : {"DXT5", "DXT4"}) {
    SCOPED_TRACE(code);
    f.fourCC = fourCC(code);
    FloatImageSink sink;
    ASSERT_EQ(load(dds(4, 4, f, ByteWriter().raw(alpha.bytes).raw(colour).bytes), sink), 0);
    const float white = 63488 * 1.5751008e-05f;
    for (int k = 0; k < 8; ++k) {
      const float a0 = 1.0f, a1 = 0.0f;
      // Indices 0 and 1 are the two stored alphas and the rest are sevenths between them: index 2
      // gives 6/7 and index 7 gives 1/7.
      const float a = k == 0 ? a0 : k == 1 ? a1 : (float(8 - k) * a0 + float(k - 1) * a1) * 0.14285715f;
      const float* p = sink.pixel(k % 4, k / 4);
      EXPECT_NEAR(p[3], a, 1e-6f) << k;
      // DXT4 divides the colour by its alpha.
      const bool divided = code[3] == '4' && a > 1e-6f;
      EXPECT_NEAR(p[0], divided ? white / a : white, 1e-4f) << k;
    }
  }
}

TEST_F(DdsReader, BlocksOverTheEdgeAreReadButNotDelivered) {
  Format f;
  f.flags = kFourCC;
  f.fourCC = fourCC("DXT1");
  Bytes blocks;
  // Each pass puts one more 8-byte block behind the earlier ones. Colour 0 grows by quarters of
  // 0x07E0, so the last block alone has full green, and index 0 everywhere selects it.
  for (int i = 0; i < 4; ++i) blocks = ByteWriter().raw(blocks).le16(0x07E0 * (i + 1) / 4).le16(0).le32(0).bytes;
  FloatImageSink sink;
  ASSERT_EQ(load(dds(5, 5, f, blocks), sink), 0);
  // Five pixels a side need two blocks each way, 64 pixels in all, of which only the 25 inside the
  // image may reach the sink.
  EXPECT_EQ(sink.floatWrites(), 25);
  EXPECT_EQ(sink.width(), 5);
  // The fourth block colours pixel (4, 4); one block fewer is a truncated file with the
  // first three delivered.
  EXPECT_NEAR(sink.pixel(4, 4)[1], (0x07E0 & 0x07E0) * 0.0004960318f, 1e-5f);
  blocks.resize(24);
  FloatImageSink cut;
  EXPECT_EQ(load(dds(5, 5, f, blocks), cut), TUtils::IMG_ERROR_FORMAT);
  // The first block delivers 16 pixels, the second one column of 4 and the third one row of 4.
  EXPECT_EQ(cut.floatWrites(), 16 + 4 + 4);
}

TEST_F(DdsReader, MaskedLayouts) {
  // A channel is the masked value divided by its mask, with no shift: 0x200 in a 10-bit field
  // gives 512 / 1023, wherever the field lies, and 1 in the 2-bit alpha gives 1/3. In the last
  // case the empty green mask yields 0 and the empty alpha mask yields 1, although the alpha flag
  // is set.
  struct Case {
    const char* name;
    Format f;
    Bytes pixel;
    float rgba[4];
  } cases[] = {
      // 10:10:10:2 with the masks of the red and blue channels exchanged.
      {"a2b10g10r10",
       {kRGB | kAlpha, 0, 32, {0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000}},
       ByteWriter().le32(0x3FFu << 20 | 0x200u << 10 | 0x000u | 0x1u << 30).bytes,
       {1.0f, float(0x200u << 10) / float(0x000FFC00), 0.0f, float(0x1u << 30) / float(0xC0000000u)}},
      {"luminance 24-bit",
       {kLuminance, 0, 24, {0x00FF0000, 0, 0, 0}},
       ByteWriter().u8(0).u8(0).u8(0x80).bytes,
       {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f}},
      {"rgb 5:6:5", {kRGB, 0, 16, {0xF800, 0x07E0, 0x001F, 0}}, ByteWriter().le16(0x07E0).bytes, {0, 1, 0, 1}},
      // A zero mask selects nothing: no division by it.
      {"zero masks", {kRGB | kAlpha, 0, 8, {0xE0, 0, 0x03, 0}}, ByteWriter().u8(0xFF).bytes, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloatImageSink sink;
    ASSERT_EQ(load(dds(1, 1, c.f, c.pixel), sink), 0);
    expectPixel(sink, 0, 0, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
  }
}

TEST_F(DdsReader, FloatAndSixteenBitLayouts) {
  Format f;
  f.flags = kFourCC;
  // The FourCC field can hold a plain number instead of letters. Here 36 is read as four unsigned
  // 16-bit samples, and further down 113 as four halves and 116 as four floats.
  f.fourCC = 36;
  FloatImageSink sink;
  ASSERT_EQ(load(dds(1, 1, f, ByteWriter().le16(65535).le16(0).le16(32768).le16(1).bytes), sink), 0);
  expectPixel(sink, 0, 0, 1.0f, 0.0f, 32768 * 1.5259022e-05f, 1.5259022e-05f);
  // Halves: 1.0, -2.0, a subnormal (flushed to zero), infinity.
  f.fourCC = 113;
  ASSERT_EQ(load(dds(1, 1, f, ByteWriter().le16(0x3C00).le16(0xC000).le16(0x0001).le16(0x7C00).bytes), sink), 0);
  const float* p = sink.pixel(0, 0);
  // Compared exactly, since a half converts to a float without rounding. The subnormal is about
  // 6e-8, so a tolerance would hide whether it was flushed.
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[1], -2.0f);
  EXPECT_EQ(p[2], 0.0f);
  EXPECT_TRUE(std::isinf(p[3]));
  f.fourCC = 116;
  const float values[4] = {0.25f, 2.5f, -1.0f, 0.75f};
  Bytes data(16);
  std::memcpy(data.data(), values, 16);
  ASSERT_EQ(load(dds(1, 1, f, data), sink), 0);
  // The negative value and the one above 1 have to come through unclamped.
  expectPixel(sink, 0, 0, 0.25f, 2.5f, -1.0f, 0.75f);
}

TEST_F(DdsReader, HeadersAndRefusals) {
  Format dxt5;
  dxt5.flags = kFourCC;
  dxt5.fourCC = fourCC("DXT5");
  IMGINFO info;
  ErrorCode result;
  // The header alone has to be enough: the file has no block data behind it.
  LoadDDSHeader(result, write(dds(8, 4, dxt5, {})).c_str(), &info);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(info.width, 8);
  EXPECT_EQ(info.height, 4);
  // For this compressed format the header answer is one channel and 0 bits a pixel, though loading
  // delivers four channels. Callers cannot size a buffer from these two.
  EXPECT_EQ(info.numChannels, 1);
  EXPECT_EQ(info.bitsPerPixel, 0);
  // "DDS " repeated in place of the header size is accepted.
  FloatImageSink sink;
  // One 4 x 4 block of DXT5 takes 16 bytes, so this data is complete and only the header is
  // unusual.
  EXPECT_EQ(load(dds(4, 4, dxt5, Bytes(16, 0), true), sink), 0);

  Format dx10;
  dx10.flags = kFourCC;
  dx10.fourCC = fourCC("DX10");
  Format odd;
  odd.flags = kRGB;
  odd.bitCount = 12;
  Bytes badSize = dds(4, 4, dxt5, Bytes(16, 0));
  // Byte 76 is the low byte of the pixel format's size, so the field changes from 32 to 24 and the
  // rest of the file stays valid.
  badSize[76] = 24;
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"DX10 without legacy flags", dds(4, 4, dx10, Bytes(20 + 64, 0)), TUtils::IMG_ERROR_UNSUPPORTED},
      {"12-bit pixels", dds(4, 4, odd, Bytes(32, 0)), TUtils::IMG_ERROR_UNSUPPORTED},
      {"pixel-format size 24", badSize, TUtils::IMG_ERROR_FORMAT},
      {"short header", Bytes(badSize.begin(), badSize.begin() + 100), TUtils::IMG_ERROR_FORMAT},
      {"no magic", ByteWriter().str("DDT ").zeros(124).bytes, TUtils::IMG_ERROR_FORMAT},
      // Larger than the library takes: refused before the destination is asked for storage.
      {"65536 x 65536", dds(65536, 65536, dxt5, Bytes(16, 0)), TUtils::IMG_ERROR_MEMORY},
      {"no width", dds(0, 4, dxt5, Bytes(16, 0)), TUtils::IMG_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    FloatImageSink s;
    EXPECT_EQ(load(c.bytes, s), c.code) << c.name;
  }
  // A destination that gets no storage.
  FloatImageSink tiny(4);
  EXPECT_EQ(load(dds(4, 4, dxt5, Bytes(16, 0)), tiny), TUtils::IMG_ERROR_MEMORY);
  LoadDDSFile(result, dir_.file("missing.dds").c_str(), &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
}

TEST(DdsFromImageMagick, DecodesWithinOneStepOfImageMagick) {
  TK_REQUIRE_IMAGEMAGICK();
  TempFolder dir;
  const std::string source = dir.file("source.png");
  // Colour runs from red at the top to blue at the bottom, and alpha grows from 0 at the left to
  // 36/37 at the right, so each block has changing alpha for the decoder to handle.
  ASSERT_TRUE(
      run("convert -size 37x21 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel " + shellQuoted(source)));
  for (const char* compression : {"dxt1", "dxt5", "none"}) {
    SCOPED_TRACE(compression);
    const std::string path = dir.file(std::string(compression) + ".dds");
    ASSERT_TRUE(run("convert " + shellQuoted(source) + " -define dds:compression=" + compression +
                    " -define dds:mipmaps=0 " + shellQuoted(path)));
    // The reference is ImageMagick's decode of the DDS file, not of the source, so the loss from
    // compression is the same on both sides.
    const Image8 ref = imageMagickDecode(path);
    ASSERT_EQ(ref.width, 37);
    FloatImageSink sink;
    IMGINFO info;
    ErrorCode result;
    LoadDDSFile(result, path.c_str(), &sink, &info);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    ASSERT_EQ(sink.width(), ref.width);
    ASSERT_EQ(sink.height(), ref.height);
    int worst = 0;
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) {
        const float* p = sink.pixel(x, y);
        const uint32_t q = ref.at(x, y);
        const unsigned want[4] = {redOf(q), greenOf(q), blueOf(q), alphaOf(q)};
        // DXT1 keeps one bit of alpha, which ImageMagick's decode shows as 0 or 255 too.
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, int(std::lround(std::fabs(p[c] * 255.0f - float(want[c])))));
      }
    // worst is the largest distance over all pixels and channels in 8-bit steps. One step is
    // allowed because the reference is already rounded to bytes while ours are floats.
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
