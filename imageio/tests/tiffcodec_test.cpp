// The TIFF reader against OpenImageIO's decode over a matrix of depths, sample formats,
// photometrics, planes, strips, tiles and compressions made by oiiotool, tiffcp and
// ImageMagick; hand-made files through libtiff for the cases the tools do not write; the mip
// levels of tiled textures; and the pixel-buffer writer read back by libtiff, tiffdump,
// ImageMagick and oiiotool.
#include "imageio/tiffcodec.h"
#include "imageio/tiftileloader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "imageio/imageload.h"
#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"
#include "imageio/tiffsamples.h"

namespace {

using namespace imagetest;
using TUtils::ErrorCode;

// Holds the three outputs of one read. A fresh object is made for each file, so nothing of an
// earlier image can be taken for the current one. Tests look at result before they read the pixels
// in sink.
struct Loaded {
  ErrorCode result;
  IMGINFO info;
  FloatImageSink sink;
};

// Asserts nothing itself: some tests expect the read to succeed and others want a certain error
// code, so the check of out.result is left to the caller.
void load(const std::string& path, Loaded& out) { LoadTIFFile(out.result, path.c_str(), &out.sink, &out.info); }

// What oiiotool decodes, as floats 0..1 (integers scaled by their range): the file converted
// to a float TIFF by oiiotool and dumped.
DumpedImage oiioFloatDecode(const std::string& path, TempFolder& dir) {
  // The name carries a hash of the whole source path, so the float copies of several files can lie
  // in one folder without overwriting each other.
  const std::string out = dir.file("oiio-float-" + std::to_string(std::hash<std::string>()(path)) + ".tif");
  // The option makes OpenImageIO leave colours unmultiplied where alpha is unassociated; otherwise
  // the reference would differ from our decode wherever alpha is below 1. A failed run gives an
  // empty image, which the caller's width check reports.
  if (!run("oiiotool --iconfig oiio:UnassociatedAlpha 1 " + shellQuoted(path) + " -d float -o " + shellQuoted(out)))
    return DumpedImage();
  return oiioDump(out);
}

// Our decode equals oiiotool's within tolerance: colour channels, and alpha where there is one.
// The reference is oiiotool's decode of referencePath when given (the same image in another
// layout).
void expectMatchesOiio(const std::string& path, TempFolder& dir, double tolerance = 1e-6,
                       const std::string& referencePath = "") {
  SCOPED_TRACE(path);
  Loaded ours;
  load(path, ours);
  // A fatal assertion leaves only this helper, not the test that called it, so the remaining files
  // of a loop are still compared.
  ASSERT_FALSE(ours.result.error()) << ours.result.getErrorString().ptr();
  const DumpedImage ref = oiioFloatDecode(referencePath.empty() ? path : referencePath, dir);
  ASSERT_GT(ref.width, 0) << "oiiotool could not decode";
  ASSERT_EQ(ours.sink.width(), ref.width);
  ASSERT_EQ(ours.sink.height(), ref.height);
  // Keeps one wrong file from flooding the log. The limit is checked per pixel and not per
  // channel: with 4 failures counted, one more pixel can add 4, so at most 8 are reported.
  int bad = 0;
  for (int y = 0; y < ref.height && bad < 5; ++y)
    for (int x = 0; x < ref.width && bad < 5; ++x) {
      const float* p = ours.sink.pixel(x, y);
      for (int c = 0; c < 4; ++c) {
        // The sink has four floats a pixel whatever the file holds, so the reference is widened to
        // match: one or two channels repeat the grey in red, green and blue, and a missing alpha
        // counts as 1. A reference pixel of (0.8, 0.4) is compared as 0.8, 0.8, 0.8, 0.4.
        double want;
        if (ref.channels >= 3)
          want = c < 3 ? ref.at(x, y, c) : ref.channels >= 4 ? ref.at(x, y, 3) : 1.0;
        else
          want = c < 3 ? ref.at(x, y, 0) : ref.channels == 2 ? ref.at(x, y, 1) : 1.0;
        // The tolerance is absolute up to a magnitude of 1 and relative above it: at 1e-6 a wanted
        // 0.5 may be off by 1e-6, a wanted 4 by 4e-6.
        if (std::fabs(p[c] - want) > tolerance * std::max(1.0, std::fabs(want))) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": ours " << p[c] << ", oiiotool "
                        << want;
          ++bad;
        }
      }
    }
}

// Ends in the image size and a space, so callers must append the channel count first. 37 x 23 is
// no multiple of 16: tiles of 16 x 16 make a 3 x 2 grid whose last column has 5 used pixels and
// whose last row has 7, which exercises the cutting of edge tiles.
constexpr const char* kPattern =
    "--pattern fill:topleft=0,0.2,0.4,1:topright=1,0,0.3,0.5:bottomleft=0,1,0.7,0.9:bottomright=0.1,0,1,0.25 37x23 ";

TEST(TiffFixtures, OiiotoolMatrixMatchesItsDecode) {
  TK_REQUIRE_OIIO();
  TempFolder dir;
  const char* types[] = {"uint8", "uint16", "int8", "int16", "uint32", "half", "float", "double"};
  const char* layouts[] = {"", "--planarconfig separate", "--tile 16 16", "--tile 16 16 --planarconfig separate"};
  const char* compressions[] = {"none", "lzw", "zip"};
  const int channelCounts[] = {4, 3, 1};
  // Each type in two layouts; channel counts and compressions cycle through the files.
  int n = 0;
  // Picks one strip and one tile layout for each type, one of them contiguous and the other with
  // separate planes. Even t takes layouts 0 and 3, odd t takes 1 and 2, which gives 16 files in
  // all.
  for (int t = 0; t < 8; ++t)
    for (int l : {t % 2, 2 + (t + 1) % 2}) {
      const char* type = types[t];
      // The same n % 3 picks the compression below, so the two go in step: four channels are
      // uncompressed, three use lzw and one uses zip.
      const int channels = channelCounts[n % 3];
      const std::string path = dir.file("m" + std::to_string(n) + ".tif");
      const std::string chans = channels == 4 ? "" : channels == 3 ? "--ch R,G,B " : "--ch R ";
      ASSERT_TRUE(run(std::string("oiiotool ") + kPattern + "4 " + chans + "-d " + type + " " + layouts[l] +
                      " --compression " + compressions[n % 3] + " -o " + shellQuoted(path)))
          << type << " " << layouts[l];
      ++n;
      // oiiotool 2.4 decodes tiled 64-bit floats as zeros: its decode of a strip copy is the reference.
      std::string reference;
      // Only one file of the matrix comes here: t = 7 with l = 2, which is m15.tif with four
      // channels. As n has already moved on, its strip copy is named strips16.tif.
      if (l >= 2 && std::strcmp(type, "double") == 0 && testsupport::haveTool("tiffcp")) {
        reference = dir.file("strips" + std::to_string(n) + ".tif");
        ASSERT_TRUE(run("tiffcp -s " + shellQuoted(path) + " " + shellQuoted(reference)));
      }
      // Signed files hold the pattern's positive range in 2^(b-1) - 1 steps.
      const bool signedInt = std::strncmp(type, "int", 3) == 0;
      // The wide tolerance for signed types must cover one step of int8, which is 1/127 or about
      // 0.0079. The other types have to agree to 1e-6.
      expectMatchesOiio(path, dir, signedInt ? 1e-2 : 1e-6, reference);
    }
}

TEST(TiffFixtures, TiffcpLayoutsDecodeAsTheirSource) {
  TK_REQUIRE_OIIO();
  if (!testsupport::haveTool("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
  TempFolder dir;
  const std::string source = dir.file("source.tif");
  ASSERT_TRUE(run(std::string("oiiotool ") + kPattern + "4 -d uint8 -o " + shellQuoted(source)));
  // The options vary strip height and tile shape as well as coding. With -r 5 the 23 rows fall
  // into five strips, the last of only 3 rows; with -l 32 a single row of tiles is taller than the
  // image, so its rows 23 to 31 are padding.
  const char* options[] = {"-c none -p contig",       "-c lzw -p separate",    "-c zip -p contig -r 5",
                           "-c packbits -p separate", "-t -w 16 -l 16 -c zip", "-t -w 16 -l 32 -p separate -c lzw"};
  int n = 0;
  for (const char* o : options) {
    const std::string path = dir.file("cp" + std::to_string(n++) + ".tif");
    ASSERT_TRUE(run(std::string("tiffcp ") + o + " " + shellQuoted(source) + " " + shellQuoted(path))) << o;
    // No reference path is given, so the copy is compared with oiiotool's decode of that same
    // copy.
    expectMatchesOiio(path, dir);
  }
}

TEST(TiffFixtures, ImageMagickPhotometricsMatchOiiotool) {
  TK_REQUIRE_OIIO();
  TK_REQUIRE_IMAGEMAGICK();
  TempFolder dir;
  const std::string source = dir.file("source.png");
  ASSERT_TRUE(run(std::string("oiiotool ") + kPattern + "3 -d uint8 -o " + shellQuoted(source)));
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"palette", "-type Palette"},
      {"bilevel", "-monochrome"},
      {"min-is-white", "-type Grayscale -define tiff:photometric=min-is-white"},
      {"grey 4-bit", "-type Grayscale -depth 4"},
      {"grey 2-bit", "-type Grayscale -depth 2"},
      {"rgb 16-bit", "-depth 16"},
      {"rgba 16-bit", "-alpha set -channel A -evaluate set 60% +channel -depth 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".tif");
    ASSERT_TRUE(run("convert " + shellQuoted(source) + " " + c.options + " -compress none " + shellQuoted(path)));
    // oiiotool gives palette colours in 8 bits, ours keep the colour map's 16.
    expectMatchesOiio(path, dir, std::strcmp(c.name, "palette") == 0 ? 1.0 / 255 : 1e-4);
  }
}

// A file written through libtiff with the fields set by set(); rows from rowBytes().
std::string writeTIFF(TempFolder& dir, const std::string& name, uint32_t width, uint32_t height,
                      const std::function<void(TIFF*)>& set, const std::function<std::vector<uint8_t>(uint32_t)>& row,
                      uint16_t planes = 1) {
  const std::string path = dir.file(name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return "";
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  // Set before set() runs, so a caller can still choose another strip height.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  set(tif);
  for (uint16_t s = 0; s < planes; ++s)
    for (uint32_t y = 0; y < height; ++y) {
      // The row number runs on through the planes: with a height of 3, row 0 of plane 1 is asked
      // for as row(3). The vector must hold at least one full scanline, because libtiff takes its
      // own computed length from the pointer and is not told the vector's size.
      std::vector<uint8_t> r = row(y + s * height);
      TIFFWriteScanline(tif, r.data(), y, s);
    }
  // Closing writes the directory that describes the strips, so the file can be read only after
  // this.
  TIFFClose(tif);
  return path;
}

TEST(TiffReader, SignedSamplesScaleToMinusOneToOne) {
  TempFolder dir;
  const int16_t values[] = {-32768, -32767, 0, 16384, 32767};
  const std::string path = writeTIFF(
      dir, "s16.tif", 5, 1,
      [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      },
      [&](uint32_t) {
        // The samples are copied in the machine's own byte order, which is also the order libtiff
        // gives a file opened with plain "w", so no swapping is needed.
        std::vector<uint8_t> r(sizeof values);
        std::memcpy(r.data(), values, sizeof values);
        return r;
      });
  Loaded l;
  load(path, l);
  ASSERT_FALSE(l.result.error()) << l.result.getErrorString().ptr();
  EXPECT_EQ(l.info.sampleKind, 1);
  // Samples are divided by 32767, not 32768. The lowest value would then come out as about
  // -1.00003, so it is expected clamped to -1, the same as -32767. 16384 gives slightly more than
  // one half.
  const float expected[] = {-1.0f, -1.0f, 0.0f, 16384.0f / 32767.0f, 1.0f};
  for (int x = 0; x < 5; ++x) EXPECT_FLOAT_EQ(l.sink.pixel(x, 0)[0], expected[x]) << x;
}

TEST(TiffReader, OneBitGreyFollowsItsPhotometric) {
  TempFolder dir;
  for (int photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
    SCOPED_TRACE(photometric);
    const std::string path = writeTIFF(
        dir, "bit" + std::to_string(photometric) + ".tif", 10, 1,
        [&](TIFF* t) {
          TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
          TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
          TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        },
        [](uint32_t) {
          // Ten one-bit pixels need two bytes, filled from the high bit down; the low six bits of
          // the second byte are padding and must not turn up as pixels.
          return std::vector<uint8_t>{0xA5, 0x80};
        });  // 1010 0101 10
    Loaded l;
    load(path, l);
    ASSERT_FALSE(l.result.error()) << l.result.getErrorString().ptr();
    const int bits[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    for (int x = 0; x < 10; ++x) {
      // With min-is-white the bits are inverted: the first pixel, bit 1, is 1.0 under min-is-black
      // and 0.0 here. Only 0 and 1 can occur, so the comparison is exact.
      const float white = photometric == PHOTOMETRIC_MINISBLACK ? float(bits[x]) : float(1 - bits[x]);
      EXPECT_EQ(l.sink.pixel(x, 0)[0], white) << x;
    }
  }
}

TEST(TiffReader, LogLuvOfSgiLogCodingIsConvertedFromXYZ) {
  TempFolder dir;
  const float xyz[3] = {0.4f, 0.5f, 0.3f};
  const std::string path = writeTIFF(
      dir, "logluv.tif", 4, 2,
      [](TIFF* t) {
        // The compression has to be set first: the SGILOGDATAFMT field further down belongs to
        // this codec, and libtiff knows it only once the codec is chosen. That field lets the rows
        // be handed over as XYZ floats, which the codec then encodes.
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGLUV);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
      },
      [&](uint32_t) {
        std::vector<uint8_t> r(4 * 12);
        for (int x = 0; x < 4; ++x) std::memcpy(r.data() + 12 * x, xyz, 12);
        return r;
      });
  Loaded l;
  load(path, l);
  ASSERT_FALSE(l.result.error()) << l.result.getErrorString().ptr();
  // Each row of the matrix gives one of red, green and blue from X, Y and Z. For the colour above
  // that is about 0.323, 0.593 and 0.257. The raw XYZ values lie further away than the tolerance,
  // so a reader that skipped the conversion would fail.
  const float m[3][3] = {{2.5656195f, -1.1669891f, -0.39851087f},
                         {-1.0220947f, 1.9782606f, 0.04382098f},
                         {0.07469799f, -0.2518506f, 1.1767995f}};
  for (int c = 0; c < 3; ++c) {
    const float want = m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2];
    EXPECT_NEAR(l.sink.pixel(3, 1)[c], want, 0.02f) << c;  // LogLuv keeps about 0.3% of luminance
  }
}

TEST(TiffReader, FilesTheDirectPathDoesNotTakeGoToLibtiffsRGBAReader) {
  TempFolder dir;
  // 24-bit floats and LogLuv data without the SGI log coding: libtiff's RGBA reader refuses both.
  const std::string float24 = writeTIFF(
      dir, "f24.tif", 3, 1,
      [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 24);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      },
      [](uint32_t) { return std::vector<uint8_t>(9, 0x3F); });
  const std::string logluv = writeTIFF(
      dir, "plainluv.tif", 3, 1,
      [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGLUV);
      },
      [](uint32_t) { return std::vector<uint8_t>(9, 0x40); });
  for (const std::string& path : {float24, logluv}) {
    Loaded l;
    load(path, l);
    EXPECT_EQ(l.result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED) << path;
  }
  // Two channels (grey and alpha) are the RGBA reader's too, which it decodes.
  const std::string greyAlpha = writeTIFF(
      dir, "ga.tif", 2, 1,
      [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      },
      [](uint32_t) {
        // 51/255 is 0.2 and 204/255 is 0.8. The second pixel's alpha, 102/255 = 0.4, must leave
        // its grey alone; multiplied by alpha it would be 0.32.
        return std::vector<uint8_t>{51, 255, 204, 102};
      });
  Loaded l;
  load(greyAlpha, l);
  ASSERT_FALSE(l.result.error()) << l.result.getErrorString().ptr();
  EXPECT_NEAR(l.sink.pixel(0, 0)[0], 0.2f, 1e-6f);
  EXPECT_NEAR(l.sink.pixel(1, 0)[0], 0.8f, 1e-6f);
  EXPECT_NEAR(l.sink.pixel(1, 0)[3], 0.4f, 1e-6f);
}

// A little-endian classic TIFF of one IFD with the given entries (tag, type, count, value or
// offset) followed by data bytes at offset 8 + 2 + 12 n + 4.
Bytes tiffBytes(const std::vector<std::array<uint32_t, 4>>& entries, const Bytes& data) {
  ByteWriter w;
  w.str("II").le16(42).le32(8).le16(unsigned(entries.size()));
  // Values are written as 32 bits even for SHORT entries. In little-endian order the two low bytes
  // come first, which is where a reader looks for a SHORT. The entries are written as given, so
  // callers list them by rising tag number, as TIFF requires.
  for (const auto& e : entries) w.le16(e[0]).le16(e[1]).le32(e[2]).le32(e[3]);
  // A next-directory offset of zero ends the chain; the data follows directly after it.
  w.le32(0).raw(data);
  return w.bytes;
}

TEST(TiffReader, HeaderDefaultsAndRequiredFields) {
  TempFolder dir;
  // Comes to 74 and holds only for exactly five entries. A test file with more or fewer needs its
  // own offset, or the strip would point into the directory or past the data.
  const uint32_t dataAt = 8 + 2 + 12 * 5 + 4;
  // No SamplesPerPixel, no BitsPerSample: four channels of 8 bits.
  const std::string noSamples = dir.file("nosamples.tif");
  // The tags are width 2, length 1, RGB photometric, strip offset and strip byte count. Two pixels
  // of four 8-bit channels take exactly the 8 data bytes.
  writeFile(noSamples, tiffBytes({{256, 3, 1, 2}, {257, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, dataAt}, {279, 4, 1, 8}},
                                 Bytes(8, 7)));
  IMGINFO info;
  ErrorCode result;
  LoadTIFHeader(result, noSamples.c_str(), &info);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(info.numChannels, 4);
  EXPECT_EQ(info.bitsPerPixel, 32);
  EXPECT_EQ(info.bytesPerPixel, 4);
  EXPECT_EQ(info.width, 2);
  // No ImageLength: a format error from both readers.
  const std::string noLength = dir.file("nolength.tif");
  // Tag 258 takes the place of 257, so there are still five entries and dataAt stays right; the
  // missing length is what must cause the refusal.
  writeFile(noLength, tiffBytes({{256, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, dataAt}, {279, 4, 1, 8}},
                                Bytes(8, 7)));
  LoadTIFHeader(result, noLength.c_str(), &info);
  EXPECT_NE(result.getErrorCode(), 0);
  Loaded l;
  load(noLength, l);
  EXPECT_NE(l.result.getErrorCode(), 0);
  // A missing file is error 1 under the reader's name.
  LoadTIFHeader(result, dir.file("missing.tif").c_str(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
}

TEST(TiffReader, OrientationsMirrorWithoutTransposing) {
  TK_REQUIRE_OIIO();
  if (!testsupport::haveTool("tiffset")) GTEST_SKIP() << "tiffset is not installed";
  TempFolder dir;
  const std::string source = dir.file("o1.tif");
  ASSERT_TRUE(run(std::string("oiiotool ") + kPattern + "4 -d uint8 -o " + shellQuoted(source)));
  Loaded base;
  load(source, base);
  ASSERT_FALSE(base.result.error());
  const int w = base.sink.width(), h = base.sink.height();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path = dir.file("o" + std::to_string(orientation) + "x.tif");
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(run("tiffset -s 274 " + std::to_string(orientation) + " " + shellQuoted(path)));
    Loaded l;
    load(path, l);
    ASSERT_FALSE(l.result.error());
    ASSERT_EQ(l.sink.width(), w);  // 5 to 8 are not transposed
    // Orientations 5 to 8 are defined with rows and columns swapped, but only their mirroring is
    // expected here. So 5 equals the source like 1, and 6 is mirrored left to right like 2: its
    // pixel (0, 0) is the source's (36, 0).
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
    for (int y = 0; y < h; y += 5)
      for (int x = 0; x < w; x += 3) {
        const float* want = base.sink.pixel(mirrorX ? w - 1 - x : x, mirrorY ? h - 1 - y : y);
        const float* got = l.sink.pixel(x, y);
        // Compares all four floats bit for bit. Mirroring only moves pixels, so no rounding
        // difference is allowed.
        ASSERT_EQ(std::memcmp(want, got, 16), 0) << x << ", " << y;
      }
  }
}

// A tiled texture through libtiff: one directory per level of the given sizes and tiles,
// each marked with the texture-format tag.
std::string writeLevels(TempFolder& dir, const std::string& name, const std::vector<std::array<uint32_t, 3>>& levels) {
  const std::string path = dir.file(name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (const auto& level : levels) {
    const uint32_t size = level[0], tw = level[1], th = level[2];
    // The fields are set again for each level because TIFFWriteDirectory, at the end of the loop,
    // begins a new and empty directory.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, th);
    TIFFSetField(tif, TIFFTAG_PIXAR_TEXTUREFORMAT, "Plain Texture");
    std::vector<uint8_t> tile(size_t(tw) * th, 99);
    // Tiles start at multiples of the tile size, so a level of 128 with tiles of 64 gets four, and
    // a level no larger than its tile gets one.
    for (uint32_t y = 0; y < size; y += th)
      for (uint32_t x = 0; x < size; x += tw) TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

TEST(TiffMipLevels, LevelsAreDescribedFromTheirDirectories) {
  TempFolder dir;
  TIFTileLoaderParams p(nullptr);
  ErrorCode result;
  LoadTIFHeaderEx(result, writeLevels(dir, "three.tif", {{256, 64, 64}, {128, 64, 64}, {64, 64, 64}}).c_str(), &p);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_TRUE(p.tiled);
  EXPECT_TRUE(p.mipMapped);
  ASSERT_EQ(p.numLevels(), 3);
  // The columns are tilesX, tilesY, width and height. The tile counts follow from the 64-pixel
  // tiles: 256 / 64 = 4, 128 / 64 = 2, 64 / 64 = 1.
  const int expected[3][4] = {{4, 4, 256, 256}, {2, 2, 128, 128}, {1, 1, 64, 64}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.getLevel(i)->tilesX, expected[i][0]);
    EXPECT_EQ(p.getLevel(i)->tilesY, expected[i][1]);
    EXPECT_EQ(p.getLevel(i)->width, expected[i][2]);
    EXPECT_EQ(p.getLevel(i)->height, expected[i][3]);
    // levelTileSizes keeps two numbers per level, so level i begins at index 2 i.
    EXPECT_EQ(p.levelTileSizes[size_t(i) * 2], 64);
  }
  EXPECT_EQ(p.displayWindow.c, 257);

  struct Case {
    const char* name;
    std::vector<std::array<uint32_t, 3>> levels;
    int code;
  } cases[] = {
      // A smaller tile is taken for a level that is one tile.
      {"single small tile", {{256, 64, 64}, {128, 64, 64}, {32, 32, 32}}, 0},
      // A 32 x 32 tile spanning 2 x 2 tiles, or a larger tile, is refused.
      {"small tiles spanning", {{256, 64, 64}, {64, 32, 32}}, TUtils::IMG_ERROR_FORMAT},
      {"larger tile", {{256, 64, 64}, {128, 128, 128}}, TUtils::IMG_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    // Fresh parameters for each file, so the levels of one cannot be mixed with those of the next.
    TIFTileLoaderParams q(nullptr);
    LoadTIFHeaderEx(result, writeLevels(dir, std::string(c.name) + ".tif", c.levels).c_str(), &q);
    EXPECT_EQ(result.getErrorCode(), c.code) << c.name;
  }
}

TEST(TiffMipLevels, MaketxTexturesHaveEveryLevel) {
  TK_REQUIRE_OIIO();
  if (!testsupport::haveTool("maketx") || !testsupport::haveTool("tiffdump"))
    GTEST_SKIP() << "maketx or tiffdump missing";
  TempFolder dir;
  const std::string source = dir.file("src.tif"), tx = dir.file("tex.tx");
  ASSERT_TRUE(run("oiiotool --pattern checker:width=16:height=16 256x256 3 -d uint8 -o " + shellQuoted(source)));
  ASSERT_TRUE(run("maketx --tile 64 64 " + shellQuoted(source) + " -o " + shellQuoted(tx)));
  // 33302 is the number of TIFFTAG_PIXAR_TEXTUREFORMAT, the tag writeLevels sets by hand. Finding
  // it shows that maketx marks its textures the same way.
  ASSERT_NE(runOutput("tiffdump " + shellQuoted(tx)).find("33302"), std::string::npos);
  TIFTileLoaderParams p(nullptr);
  ErrorCode result;
  LoadTIFHeaderEx(result, tx.c_str(), &p);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  ASSERT_EQ(p.numLevels(), 9);  // 256 down to 1
  for (int i = 0; i < p.numLevels(); ++i) {
    const int size = 256 >> i;
    EXPECT_EQ(p.getLevel(i)->width, size);
    // Tile counts are rounded up: 128 gives 191 / 64 = 2, and each level from 64 down to 1 gives
    // one tile.
    EXPECT_EQ(p.getLevel(i)->tilesX, (size + 63) / 64);
  }
}

// Writes a pattern through the pixel-buffer writer with the given settings.
struct WriterSettings {
  int bits;
  int contiguous;
};

// The writer takes its bit depth and plane layout from global variables. write() sets them before
// each save, and TearDown puts back 8 bits and separate planes even after a failed assertion, so
// no setting leaks into another test.
class TiffWriter : public ::testing::Test {
 protected:
  void TearDown() override {
    tiffBitsPerChannel = 8;
    tiffContiguous = 0;
  }
  std::string write(const WriterSettings& s, bool alpha, MemoryPixelBuffer& pb) {
    tiffBitsPerChannel = s.bits;
    tiffContiguous = s.contiguous;
    const std::string path = dir_.file("pb" + std::to_string(count_++) + ".tif");
    ErrorCode result;
    // The alpha argument is 1 for four samples a pixel and -1 for three.
    SaveTIFFile_pb(result, path.c_str(), &pb, 0, alpha ? 1 : -1, 0);
    // A non-fatal check, since fatal assertions cannot be used in a function that returns a value.
    EXPECT_FALSE(result.error()) << result.getErrorString().ptr();
    return path;
  }
  TempFolder dir_;
  int count_ = 0;
};

TEST_F(TiffWriter, LibtiffReadsWhatIsWrittenWithEverySetting) {
  const Image8 im = pattern(19, 7);
  MemoryPixelBuffer pb(im.width, im.height);
  pb.setFromImage(im);
  // Lies in row 2, the row compared below. As integers, 1.5 becomes the full value and -0.25
  // becomes 0, while the float file must give both back unchanged.
  pb.set(3, 2, 1.5f, -0.25f, 0.5f, 1.0f);  // out of range: clamped for integers, kept in float
  struct Case {
    WriterSettings s;
    bool alpha;
    int bits, planar, sampleFormat;
  } cases[] = {
      {{8, 0}, true, 8, PLANARCONFIG_SEPARATE, SAMPLEFORMAT_UINT},
      {{16, 0}, false, 16, PLANARCONFIG_SEPARATE, SAMPLEFORMAT_UINT},
      {{32, 1}, true, 32, PLANARCONFIG_CONTIG, SAMPLEFORMAT_IEEEFP},
      {{12, 1}, true, 8, PLANARCONFIG_CONTIG, SAMPLEFORMAT_UINT},  // other depths give 8 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.bits);
    const std::string path = write(c.s, c.alpha, pb);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0, planar = 0, format = 0, samples = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    uint32_t rps = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(planar, c.planar);
    EXPECT_EQ(format, c.sampleFormat);
    EXPECT_EQ(samples, c.alpha ? 4 : 3);
    EXPECT_EQ(rps, 1u);
    // A return of 0 means the tag is absent, and that is expected even for the files with a fourth
    // sample.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra), 0);
    // Every sample of row 2 as libtiff decodes it.
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    // Separate planes need one scanline per sample, contiguous data a single one for all samples.
    const int planes = c.planar == PLANARCONFIG_SEPARATE ? samples : 1;
    for (int s = 0; s < planes; ++s) {
      ASSERT_EQ(TIFFReadScanline(tif, row.data(), 2, uint16_t(s)), 1);
      for (int x = 0; x < im.width; ++x)
        for (int k = 0; k < (planes == 1 ? samples : 1); ++k) {
          const int channel = planes == 1 ? k : s;
          // Contiguous samples are interleaved: with four of them, channel 1 of pixel 3 is at 3 *
          // 4 + 1 = 13. In a separate plane the index is simply x.
          const int i = planes == 1 ? x * samples + k : x;
          const float want = pb.pixel(x, 2)[channel];
          const float clamped = std::clamp(want, 0.0f, 1.0f);
          // The expected integers are cut off, not rounded: 0.5 * 255 = 127.5 is stored as 127,
          // and 0.5 * 65535 = 32767.5 as 32767. A writer that rounds would fail here.
          if (c.bits == 8)
            EXPECT_EQ(row[size_t(i)], uint8_t(clamped * 255.0f)) << x << " " << channel;
          else if (c.bits == 16)
            EXPECT_EQ(reinterpret_cast<uint16_t*>(row.data())[i], uint16_t(clamped * 65535.0f)) << x;
          else
            EXPECT_EQ(reinterpret_cast<float*>(row.data())[i], want) << x;
        }
    }
    TIFFClose(tif);
    // And our reader gives the image back.
    Loaded l;
    load(path, l);
    ASSERT_FALSE(l.result.error());
    // Cutting off loses less than one step, so 1/255 is enough for 8 bits. The pixel lies outside
    // row 2, away from the out-of-range values.
    EXPECT_NEAR(l.sink.pixel(5, 4)[1], pb.pixel(5, 4)[1], c.bits == 8 ? 1.0f / 255 : 1e-4f);
  }
}

TEST_F(TiffWriter, TiffdumpImageMagickAndOiiotoolReadTheDefaultFile) {
  TK_REQUIRE_OIIO();
  TK_REQUIRE_IMAGEMAGICK();
  if (!testsupport::haveTool("tiffdump")) GTEST_SKIP() << "tiffdump is not installed";
  const Image8 im = pattern(23, 9);
  MemoryPixelBuffer pb(im.width, im.height);
  pb.setFromImage(im);
  const std::string path = write({8, 0}, true, pb);
  const std::string dump = runOutput("tiffdump " + shellQuoted(path));
  // tiffdump prints the count and then the value in brackets: planar configuration 2 is separate
  // planes, and compression 1 further down is none.
  EXPECT_NE(dump.find("PlanarConfig (284) SHORT (3) 1<2>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("RowsPerStrip (278) SHORT (3) 1<1>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<1>"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("ExtraSamples (338)"), std::string::npos) << dump;
  // Without an extra-samples tag the tools take the fourth sample as a channel of their own:
  // its values are the alpha we wrote.
  const DumpedImage oiio = oiioDump(path);
  ASSERT_EQ(oiio.width, im.width);
  ASSERT_EQ(oiio.channels, 4);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const uint32_t p = im.at(x, y);
      EXPECT_EQ(oiio.at(x, y, 0), redOf(p));
      EXPECT_EQ(oiio.at(x, y, 1), greenOf(p));
      EXPECT_EQ(oiio.at(x, y, 2), blueOf(p));
      EXPECT_EQ(oiio.at(x, y, 3), alphaOf(p));
    }
  // The [0] takes the first image only, and rgb:- writes bare 8-bit triples without a header,
  // which makes 23 * 9 * 3 = 621 bytes. The fourth sample is dropped on the way.
  const std::string rgb = runOutput("convert " + shellQuoted(path) + "'[0]' -depth 8 rgb:- 2>/dev/null");
  ASSERT_EQ(rgb.size(), size_t(im.width) * im.height * 3);
  for (size_t i = 0; i < im.pixels.size(); ++i) {
    const uint32_t p = im.pixels[i];
    // The output is a string of char, which may be signed; without the cast, values above 127
    // would compare as negative.
    ASSERT_EQ(uint8_t(rgb[3 * i]), redOf(p)) << i;
    ASSERT_EQ(uint8_t(rgb[3 * i + 1]), greenOf(p)) << i;
    ASSERT_EQ(uint8_t(rgb[3 * i + 2]), blueOf(p)) << i;
  }
}

TEST_F(TiffWriter, RefusedRowsAndUnwritableFilesAreErrors) {
  MemoryPixelBuffer pb(4, 4);
  pb.failFromRow = 2;
  ErrorCode result;
  SaveTIFFile_pb(result, dir_.file("fail.tif").c_str(), &pb, 0, 1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
  // Lifts the row refusal first, so that the next error can come only from the folder that does
  // not exist. The second save must also replace the error left in result by the first.
  pb.failFromRow = -1;
  SaveTIFFile_pb(result, dir_.file("no/such/folder.tif").c_str(), &pb, 0, 1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
}

TEST(TiffSampleReader, BitsFloatsAndTheLastByte) {
  const uint8_t bytes[] = {0xB4, 0x0F};  // 1011 0100 0000 1111
  BitReader r(bytes, sizeof bytes);
  // Short fields are taken from the high bit down: 101 is 5, the following 10100 is 20, and the
  // next four bits are the zero half of the second byte.
  EXPECT_EQ(r.readBits(3), 5u);
  EXPECT_EQ(r.readBits(5), 20u);
  EXPECT_EQ(r.readBits(4), 0u);
  r.alignToByte();  // nothing more of the second byte
  // Past the end the last byte is read again.
  EXPECT_EQ(r.readBits(8), 0x0Fu);
  EXPECT_EQ(r.readBits(8), 0x0Fu);
  const uint8_t wide[] = {0x34, 0x12, 0x00, 0x3C};  // 0x1234, then the half 1.0
  BitReader w(wide, sizeof wide);
  // Whole 16-bit samples are read low byte first here, unlike the short fields above. The next two
  // bytes then make 0x3C00, whose exponent field is 15 and mantissa 0, which is 1.0 as a half.
  EXPECT_EQ(w.readBits(16), 0x1234u);
  EXPECT_EQ(w.readFloat(16), 1.0f);
  BitReader f(wide, sizeof wide);
  // 24 bits is not a float size the reader knows, so it throws instead of returning a number.
  // Asking for no bits afterwards is allowed and gives 0.
  EXPECT_THROW(f.readFloat(24), TIFFImageError);
  EXPECT_EQ(f.readBits(0), 0u);
}

}  // namespace
