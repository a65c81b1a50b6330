// The outside world checks the codecs: files that ImageMagick and OpenImageIO write load in
// ours with the pixels those tools decode, and the files our writers make decode in those
// tools to the pixels we wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "imageio/bmpcodec.h"
#include "imageio/hdrcodec.h"
#include "imageio/imageload.h"
#include "imageio/imagesave.h"
#include "imageio/jpegcodec.h"
#include "imageio/memoryimagesink.h"
#include "imageio/piccodec.h"
#include "imageio/pngcodec.h"
#include "imageio/sgicodec.h"
#include "imageio/tgacodec.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// How many pixels differ by more than tolerance in a channel; the first one is described.
int countDifferences(const Image8& expected, const BGRA8ImageSink& actual, int tolerance, bool compareAlpha,
                     std::string* first) {
  // The size is checked first because the loop below indexes actual by expected's coordinates. A
  // mismatch counts every expected pixel as different, so callers that want 0 fail; they make sure
  // beforehand that expected is not empty, since its count would then be 0.
  if (actual.width() != expected.width || actual.height() != expected.height) {
    *first = "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + " instead of " +
             std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return expected.width * expected.height;
  }
  int bad = 0;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      uint32_t e = expected.at(x, y), a = actual.pixels()[size_t(y) * actual.width() + x];
      int worst = 0;
      // Channels are compared one byte at a time, and shift 24 is alpha. A pixel counts once, by
      // its worst channel: ff102030 against ff102133 differs by 3 in the lowest byte and 1 in the
      // next, so worst is 3 and a tolerance of 1 is exceeded once.
      for (int shift : {0, 8, 16, 24}) {
        if (shift == 24 && !compareAlpha) continue;
        int d = std::abs(int((e >> shift) & 0xFF) - int((a >> shift) & 0xFF));
        worst = d > worst ? d : worst;
      }
      // The order of the two conditions matters: bad++ runs only for a pixel over the tolerance,
      // and its old value is 0 only for the first such pixel, so text is formatted once while the
      // count goes on.
      if (worst > tolerance && bad++ == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "(%d, %d): expected %08x, got %08x", x, y, e, a);
        *first = text;
      }
    }
  return bad;
}

// One fixture as a shell command with placeholders. SRC, SRCA and OUT in command are replaced by
// quoted paths in CrossTool::make, and a format prefix such as BMP3: stays in front of the path.
struct OutsideFile {
  const char* name;     // the fixture's file name
  const char* command;  // makes it from src (an opaque 37 x 21 image) or srca (with alpha)
  // Passed to imageMagickDecode for the reference. The TGA rows need -auto-orient because that
  // format can store its rows and columns in other orders, and without it the reference would stay
  // in file order.
  const char* decodeOptions;
  // The largest difference accepted in one channel. Only the JPEG rows allow 1, since two JPEG
  // decoders may round differently; the other formats are compared exactly.
  int tolerance;
  bool compareAlpha;
};

// Files of the outside tools, each read by us and by ImageMagick.
const OutsideFile kOutsideFiles[] = {
    {"p1.bmp", "convert SRC -compress none -colors 2 -type palette BMP3:OUT", "", 0, true},
    {"p4.bmp", "convert SRC -compress none -colors 16 -type palette BMP3:OUT", "", 0, true},
    {"p8.bmp", "convert SRC -compress none -colors 200 -type palette BMP3:OUT", "", 0, true},
    {"rgb24.bmp", "convert SRC BMP3:OUT", "", 0, true},
    {"v5header.bmp", "convert SRC OUT", "", 0, true},
    {"oiio.bmp", "oiiotool SRC -o OUT", "", 0, true},
    {"raw.tga", "convert SRCA -compress none OUT", "-auto-orient", 0, true},
    {"rle.tga", "convert SRCA -compress RLE OUT", "-auto-orient", 0, true},
    {"mapped.tga", "convert SRC -compress none -colors 100 -type palette OUT", "-auto-orient", 0, true},
    {"mapped-rle.tga", "convert SRC -compress RLE -colors 100 -type palette OUT", "-auto-orient", 0, true},
    {"grey.tga", "convert SRC -colorspace Gray OUT", "-auto-orient", 0, true},
    {"grey-rle.tga", "convert SRC -colorspace Gray -compress RLE OUT", "-auto-orient", 0, true},
    {"topleft.tga", "convert SRCA -orient TopLeft OUT", "-auto-orient", 0, true},
    {"topright.tga", "convert SRCA -orient TopRight OUT", "-auto-orient", 0, true},
    {"bottomleft.tga", "convert SRCA -orient BottomLeft OUT", "-auto-orient", 0, true},
    {"bottomright.tga", "convert SRCA -orient BottomRight OUT", "-auto-orient", 0, true},
    {"oiio.tga", "oiiotool SRCA -o OUT", "-auto-orient", 0, true},
    {"oiio-rle.tga", "oiiotool SRCA --compression rle -o OUT", "-auto-orient", 0, true},
    {"rle.sgi", "convert SRCA -compress RLE OUT", "", 0, true},
    {"verbatim.sgi", "convert SRCA -compress none OUT", "", 0, true},
    {"rle16.sgi", "convert SRCA -depth 16 -compress RLE OUT", "", 0, true},
    {"grey.sgi", "convert SRC -colorspace Gray OUT", "", 0, true},
    {"oiio.sgi", "oiiotool SRC -o OUT", "", 0, true},
    {"oiio16.sgi", "oiiotool SRC -d uint16 -o OUT", "", 0, true},
    {"rgb.jpg", "convert SRC -quality 90 OUT", "", 1, true},
    {"grey.jpg", "convert SRC -colorspace Gray OUT", "", 1, true},
    {"oiio.jpg", "oiiotool SRC -o OUT", "", 1, true},
    {"rgb.png", "convert SRC OUT", "", 0, true},
    {"rgba.png", "convert SRCA OUT", "", 0, true},
    {"palette-trns.png", "convert SRCA -colors 50 PNG8:OUT", "", 0, true},
    {"bilevel.png", "convert SRC -colorspace Gray -threshold 50% -type bilevel OUT", "", 0, true},
    {"grey-alpha.png", "convert SRCA -colorspace Gray -type GrayscaleAlpha OUT", "", 0, true},
    {"interlaced.png", "convert SRCA -interlace PNG OUT", "", 0, true},
    {"rgb16.png", "convert SRC -depth 16 PNG48:OUT", "", 0, true},
    {"rgba16.png", "convert SRCA -depth 16 PNG64:OUT", "", 0, true},
};

// Each test gets a new fixture object, so the two source images are made again for each test, and
// the fixed seed keeps the plasma the same within one ImageMagick installation.
class CrossTool : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on both source
  // images being there.
  void SetUp() override {
    TK_REQUIRE_IMAGEMAGICK();
    TK_REQUIRE_OIIO();
    ASSERT_TRUE(dir_.ok());
    src_ = dir_.file("src.png");
    srca_ = dir_.file("srca.png");
    // An odd width brings out row padding: 37 pixels of 24 bits are 111 bytes, which BMP pads to
    // 112, and at 1 bit a pixel 5 bytes are padded to 8. This must run before the next command,
    // which reads src_.
    ASSERT_TRUE(run("convert -seed 7 -size 37x21 plasma:fractal -depth 8 " + shellQuoted(src_)));
    // The grey gradient becomes the alpha channel: white at the top gives opaque rows, black at
    // the bottom gives transparent ones, with the steps between them in the middle rows. The
    // colours are those of src_.
    ASSERT_TRUE(run("convert " + shellQuoted(src_) + " \\( -size 37x21 gradient:white-black -rotate 0 \\) -alpha off " +
                    "-compose CopyOpacity -composite -depth 8 " + shellQuoted(srca_)));
  }

  // Runs the fixture's command and returns the path of the file it made, or an empty string when
  // the command fails, which the tests check before loading.
  std::string make(const OutsideFile& f) {
    std::string out = dir_.file(f.name), command = f.command;
    auto replace = [&](const std::string& key, const std::string& value) {
      // The search starts again from the beginning after each replacement, so a value must not
      // contain its own key, or the loop would never end.
      for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
    };
    // SRCA has to go before SRC, which is its prefix. The other way round, SRCA would turn into
    // the quoted path of src.png followed by a stray A.
    replace("SRCA", shellQuoted(srca_));
    replace("SRC", shellQuoted(src_));
    replace("OUT", shellQuoted(out));
    return run(command) ? out : std::string();
  }

  TempFolder dir_;
  std::string src_, srca_;
};

TEST_F(CrossTool, OutsideFilesLoadAsTheToolsDecodeThem) {
  // A fatal ASSERT ends the whole loop, so later fixtures are not tried after a tool or a load
  // fails; a pixel mismatch is only an EXPECT, and the next fixture still runs.
  for (const OutsideFile& f : kOutsideFiles) {
    SCOPED_TRACE(f.name);
    std::string path = make(f);
    ASSERT_FALSE(path.empty()) << f.command;
    // The reference is the tool's decode of the finished file, not of the source image. Loss from
    // palettes, thresholds or JPEG is therefore in both sides and only a difference between the
    // decoders remains.
    Image8 expected = imageMagickDecode(path, f.decodeOptions);
    ASSERT_GT(expected.width, 0) << "ImageMagick cannot decode " << path;
    BGRA8ImageSink ours;
    TUtils::ErrorCode result;
    LoadImageFile(result, path.c_str(), &ours, nullptr);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    std::string first;
    EXPECT_EQ(countDifferences(expected, ours, f.tolerance, f.compareAlpha, &first), 0) << first;
  }
}

TEST_F(CrossTool, SixteenBitFilesKeepTheirSamples) {
  // ImageMagick's 16-bit samples against ours (floats of sample / 65535).
  for (const char* name : {"rgb16.png", "rgba16.png"}) {
    SCOPED_TRACE(name);
    const OutsideFile* f = nullptr;
    // The command is taken from the shared table by name, so the fixture is the same as in the
    // 8-bit comparison. Renaming a row there without changing the list here ends in the ASSERT_NE
    // below.
    for (const OutsideFile& o : kOutsideFiles)
      if (std::string(o.name) == name) f = &o;
    ASSERT_NE(f, nullptr);
    std::string path = make(*f);
    std::string raw = runOutput("convert " + shellQuoted(path) + " -depth 16 rgba:- 2>/dev/null");
    // Four samples of two bytes for each pixel, 6216 bytes in all. The rgba: output has an alpha
    // sample even for rgb16.png, so one comparison loop serves both files. A failed convert shows
    // up here as a wrong size.
    ASSERT_EQ(raw.size(), size_t(37 * 21 * 8));
    FloatImageSink ours;
    TUtils::ErrorCode result;
    LoadImageFile(result, path.c_str(), &ours, nullptr);
    ASSERT_FALSE(result.error());
    // All 777 pixels have to arrive as floats; through 8-bit values the lower byte of each sample
    // would be lost.
    EXPECT_EQ(ours.floatWrites(), 37 * 21);
    int bad = 0;
    for (int i = 0; i < 37 * 21; ++i)
      for (int c = 0; c < 4; ++c) {
        // Eight bytes a pixel and two a channel: green of pixel (1, 1) has i = 38 and c = 1, so it
        // begins at byte 306.
        const auto* s = reinterpret_cast<const uint8_t*>(raw.data()) + 8 * i + 2 * c;
        unsigned sample = unsigned(s[0] | s[1] << 8);  // ImageMagick writes raw samples little-endian
        // Scaling back by 65535 and rounding recovers the integer sample exactly, because a
        // float's error in sample / 65535 is far below half a step.
        if (std::lround(ours.pixel(i % 37, i / 37)[c] * 65535.0f) != long(sample)) ++bad;
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(CrossTool, RadianceFilesDecodeAsOpenImageIODoes) {
  // Run-length scanlines (37 wide) and flat ones (5 wide, below the run-length range).
  struct Case {
    const char* name;
    const char* command;
  } cases[] = {
      {"im.hdr", "convert SRC OUT"},
      {"oiio.hdr", "oiiotool SRC -o OUT"},
      {"flat.hdr", "oiiotool SRC --resize 5x3 -o OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // make reads only the name and the command, so the remaining fields are fillers. The
    // comparison below has its own tolerance and leaves alpha out.
    std::string path = make(OutsideFile{c.name, c.command, "", 0, false});
    ASSERT_FALSE(path.empty());
    // OpenImageIO is the reference here because it gives the float values, including those above
    // 1.
    DumpedImage expected = oiioDump(path);
    ASSERT_GT(expected.width, 0);
    FloatImageSink ours;
    TUtils::ErrorCode result;
    LoadHDRFile(result, path.c_str(), &ours, nullptr);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    ASSERT_EQ(ours.width(), expected.width);
    ASSERT_EQ(ours.height(), expected.height);
    int bad = 0;
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          double e = expected.at(x, y, ch), a = ours.pixel(x, y)[ch];
          // The tolerance is absolute near zero and relative for large values: 1e-6 at 0, about
          // 1e-4 at 100. A fixed one would be too strict for bright samples or too loose for dark
          // ones.
          if (std::fabs(e - a) > 1e-6 * (1.0 + std::fabs(e))) ++bad;
        }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(CrossTool, CmykJpegKeepsItsFourComponents) {
  // The fourth component arrives as alpha; the first three as they are stored, which
  // ImageMagick's own CMYK samples show (stored inverted, as Adobe files are).
  std::string path = dir_.file("cmyk.jpg");
  ASSERT_TRUE(run("convert " + shellQuoted(src_) + " -colorspace CMYK -quality 95 " + shellQuoted(path)));
  std::string raw = runOutput("convert " + shellQuoted(path) + " -depth 8 cmyk:- 2>/dev/null");
  // One byte for each of C, M, Y and K, 3108 bytes in all; a failed convert gives another size and
  // stops the test before raw is indexed.
  ASSERT_EQ(raw.size(), size_t(37 * 21 * 4));
  BGRA8ImageSink ours;
  IMGINFO info;
  TUtils::ErrorCode result;
  LoadJPGFile(result, path.c_str(), &ours, &info);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(info.numChannels, 4);
  int bad = 0;
  for (int i = 0; i < 37 * 21; ++i) {
    const auto* k = reinterpret_cast<const uint8_t*>(raw.data()) + 4 * i;
    uint32_t p = ours.pixels()[i];
    // The order pairs red, green, blue and alpha with C, M, Y and K. A cyan of 200 in
    // ImageMagick's output has to appear as a red of 55 in ours, give or take 1 for the rounding
    // of the two decoders.
    unsigned got[4] = {redOf(p), greenOf(p), blueOf(p), alphaOf(p)};
    for (int c = 0; c < 4; ++c)
      if (std::abs(int(got[c]) - int(255 - k[c])) > 1) ++bad;
  }
  EXPECT_EQ(bad, 0);
}

// Our 8-bit writers, read back by both tools (PIC by OpenImageIO alone).
struct OurWriter {
  const char* name;
  void (*save)(TUtils::ErrorCode&, const char*, const IMGINFO*, const uint32_t*);
  // This does not decide alone what is stored: the BMP row says 32 and still expects no alpha. The
  // pixels handed over are 32-bit values even where it says 24.
  int bitsPerPixel;     // what info says
  // When false, the test expects opaque pixels, whatever alpha the source carries.
  bool keepsAlpha;      // the format stores the alpha the pixels carry
  bool imageMagick;     // ImageMagick reads the format
  const char* options;  // ImageMagick's decoding options
  // When true, the source cannot be the reference, and our own reader's decode takes its place.
  bool lossy;
};

// SaveTGAFile appears twice to cover both depths: with 32 the alpha must survive, with 24 the
// tools must see an opaque picture.
const OurWriter kOurWriters[] = {
    {"ours.bmp", SaveBMPFile, 32, false, true, "", false},
    {"ours.tga", SaveTGAFile, 32, true, true, "-auto-orient", false},
    {"ours24.tga", SaveTGAFile, 24, false, true, "-auto-orient", false},
    {"ours.sgi", SaveSGIFile, 32, true, true, "", false},
    {"ours.pic", SavePICFile, 32, true, false, "", false},
    {"ours.png", SavePNGFile, 32, true, true, "", false},
    {"ours.tif", SaveBGRA8ImageFile, 32, true, true, "", false},
    {"ours.jpg", SaveJPGFile, 32, false, true, "", true},
};

TEST_F(CrossTool, OurFilesDecodeInBothTools) {
  const Image8 source = pattern(61, 17);
  for (const OurWriter& w : kOurWriters) {
    SCOPED_TRACE(w.name);
    std::string path = dir_.file(w.name);
    IMGINFO info = imageInfo(source.width, source.height, w.bitsPerPixel);
    TUtils::ErrorCode result;
    w.save(result, path.c_str(), &info, source.pixels.data());
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();

    // What the file holds: the source, or for JPEG what our reader decodes of it.
    Image8 expected = source;
    // Both tools are then held to exactly the pixels our reader gives, with no tolerance, so this
    // also checks our JPEG decoding against theirs.
    if (w.lossy) {
      BGRA8ImageSink decoded;
      LoadImageFile(result, path.c_str(), &decoded, nullptr);
      ASSERT_FALSE(result.error());
      expected.pixels.assign(decoded.pixels(), decoded.pixels() + source.pixels.size());
      // The reference now comes from our own reader, so a writer that saved the wrong picture
      // would still agree with the tools. The mean green error guards against that: over 1037
      // pixels the sum has to stay below 31110.
      double error = 0;
      for (size_t i = 0; i < source.pixels.size(); ++i)
        error += std::abs(int(greenOf(source.pixels[i])) - int(greenOf(expected.pixels[i])));
      EXPECT_LT(error / double(source.pixels.size()), 30.0) << "the JPEG is far from its source";
    }
    // This comes after the JPEG branch so that it also applies to decoded pixels. ImageMagick's
    // alpha gets the same treatment below, which leaves only the colours to compare.
    if (!w.keepsAlpha)
      for (uint32_t& p : expected.pixels) p |= 0xFF000000u;

    if (w.imageMagick) {
      Image8 im = imageMagickDecode(path, w.options);
      ASSERT_EQ(im.width, source.width);
      int bad = 0;
      for (size_t i = 0; i < im.pixels.size(); ++i) {
        uint32_t e = expected.pixels[i], a = im.pixels[i];
        if (!w.keepsAlpha) a |= 0xFF000000u;
        // Only the first mismatch of a file is printed, while bad still counts the rest, so a
        // wholly wrong file does not flood the log.
        if (e != a && bad++ == 0) ADD_FAILURE() << "ImageMagick, pixel " << i << ": " << std::hex << e << " " << a;
      }
      EXPECT_EQ(bad, 0);
    }
    DumpedImage oiio = oiioDump(path);
    ASSERT_EQ(oiio.width, source.width);
    ASSERT_EQ(oiio.height, source.height);
    int bad = 0;
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        uint32_t e = expected.at(x, y);
        unsigned want[4] = {redOf(e), greenOf(e), blueOf(e), alphaOf(e)};
        // Files that come back with fewer than four channels are compared on those they have, so a
        // three-channel file has no alpha to match. The dumped samples are on the 0 to 255 scale
        // of the file, so they are rounded and compared with the bytes directly.
        for (int c = 0; c < (oiio.channels < 4 ? oiio.channels : 4); ++c)
          if (std::lround(oiio.at(x, y, c)) != long(want[c]) && bad++ == 0)
            ADD_FAILURE() << "OpenImageIO (" << x << ", " << y << ") channel " << c << ": " << oiio.at(x, y, c)
                          << " instead of " << want[c];
      }
    EXPECT_EQ(bad, 0);
  }
}

// Pixel-buffer writers in their settings, read back by the tools.
TEST_F(CrossTool, PixelBufferFilesDecodeInTheTools) {
  const Image8 source = pattern(29, 13);
  MemoryPixelBuffer pb(source.width, source.height);
  pb.setFromImage(source);
  struct Case {
    const char* name;
    // A global that the writer reads, or nullptr when the case has none to change.
    int* setting;
    int value;
    // With -1 the file must have three channels, with 0 or more it must have four.
    int alphaChannel;
    int bits;  // bits a channel the tools see
  } cases[] = {
      {"pb16.png", &pngBitsPerChannel, 16, -1, 16},
      {"pb16a.png", &pngBitsPerChannel, 16, 1, 16},
      {"pb8a.png", &pngBitsPerChannel, 8, 1, 8},
      {"pb16.sgi", &sgiBitsPerChannel, 16, -1, 16},
      {"pb8a.sgi", &sgiBitsPerChannel, 8, 1, 8},
      {"pbrle.tga", &tgaImageType, 10, 1, 8},
      {"pbrle24.tga", &tgaImageType, 10, -1, 8},
      {"pb.tga", &tgaImageType, 2, 1, 8},
      {"pb.bmp", nullptr, 0, -1, 8},
      {"pba.pic", nullptr, 0, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int saved = c.setting ? *c.setting : 0;
    if (c.setting) *c.setting = c.value;
    std::string path = dir_.file(c.name);
    TUtils::ErrorCode result;
    SaveImageFile_pb(result, path.c_str(), &pb, 0, c.alphaChannel, -1);
    // The global is put back right after the save and before any ASSERT. A failing ASSERT leaves
    // the test at once and would otherwise carry the changed setting into later tests.
    if (c.setting) *c.setting = saved;
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    DumpedImage oiio = oiioDump(path);
    ASSERT_EQ(oiio.width, source.width);
    ASSERT_EQ(oiio.channels, c.alphaChannel >= 0 ? 4 : 3);
    const double max = c.bits == 16 ? 65535.0 : 255.0;
    int bad = 0;
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x)
        for (int ch = 0; ch < oiio.channels; ++ch) {
          // The buffer's 0 to 1 samples are scaled to the depth of the file and rounded with
          // halves going up: 0.5 has to read back as 128 at 8 bits and as 32768 at 16.
          long want = std::lround(pb.pixel(x, y)[ch] * max);
          if (std::lround(oiio.at(x, y, ch)) != want) ++bad;
        }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(CrossTool, RadianceFilesWeWriteDecodeInTheTools) {
  const int w = 23, h = 9;
  std::vector<float> rgba(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    // The channels are far apart in size to strain the exponent they share. Pixel 1 has red 0.37
    // beside blue 500, and pixel 0 is wholly black, which has no largest channel to take an
    // exponent from.
    rgba[4 * i] = float(i % w) * 0.37f;
    rgba[4 * i + 1] = float(i / w) / 9.0f;
    rgba[4 * i + 2] = i % 7 == 0 ? 0.0f : 1000.0f / float(i + 1);
    rgba[4 * i + 3] = 1.0f;
  }
  IMGINFO info = imageInfo(w, h);
  std::string path = dir_.file("ours.hdr");
  TUtils::ErrorCode result;
  SaveImageFile(result, path.c_str(), &info, rgba.data());
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  FloatImageSink ours;
  LoadHDRFile(result, path.c_str(), &ours, nullptr);
  ASSERT_FALSE(result.error());
  DumpedImage oiio = oiioDump(path);
  ASSERT_EQ(oiio.width, w);
  // ImageMagick keeps 16-bit samples of 0 to 1 and takes the file as linear unless told.
  std::string im = runOutput("convert " + shellQuoted(path) +
                             " -set colorspace sRGB -depth 32 -define quantum:format=floating-point rgb:- 2>/dev/null");
  // Three 4-byte floats a pixel, 2484 bytes in all; this has to hold before the copies below read
  // from im.
  ASSERT_EQ(im.size(), size_t(w) * h * 12);
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const float mine = ours.pixel(x, y)[c];
        float theirs;
        // Copied byte by byte because the string's storage is characters, which must not be read
        // through a float pointer.
        std::memcpy(&theirs, im.data() + (size_t(y) * w + x) * 12 + 4 * c, 4);
        // Our decode is within one step of the shared exponent of the source and equals both
        // tools' decode.
        const float* px = &rgba[(size_t(y) * w + x) * 4];
        const float source = px[c], largest = std::max(px[0], std::max(px[1], px[2]));
        // The largest channel keeps 8 bits with the top one set, so one step is at most largest /
        // 128, and the smaller channels share that step. In pixel 1 the limit is 500 / 128, about
        // 3.9, so its red of 0.37 may decode as 0.
        if (std::fabs(mine - source) > largest / 128.0f + 1e-30f && bad++ < 3)
          ADD_FAILURE() << x << "," << y << "," << c << " source " << source << " ours " << mine;
        if (std::fabs(mine - float(oiio.at(x, y, c))) > 1e-6f * (1.0f + mine) && bad++ < 3)
          ADD_FAILURE() << x << "," << y << "," << c << " oiio " << oiio.at(x, y, c) << " ours " << mine;
        // Values above 1 are left out because ImageMagick's samples end there. Below that the
        // limit is two 16-bit steps, about 3e-5. The three checks share bad, so at most three
        // messages appear in all.
        if (mine <= 1.0f && std::fabs(mine - theirs) > 2.0f / 65535.0f && bad++ < 3)
          ADD_FAILURE() << x << "," << y << "," << c << " IM " << theirs << " ours " << mine;
      }
  EXPECT_EQ(bad, 0);
}

}  // namespace
