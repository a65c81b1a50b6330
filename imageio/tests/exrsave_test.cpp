// Writing OpenEXR files: the compression and depth settings, pixel values of the RGBA and
// pixel-buffer writers, an integer channel, the extra, camera and render-information
// attributes as exrheader, exrinfo and OpenImageIO see them, and refused or throwing pixel
// buffers.
#include <gtest/gtest.h>

#include <ImfRgbaFile.h>

#include "imageio/exrcodec.h"
#include "imageio/memoryimagesink.h"
#include "imageio/teskinfomap.h"
#include "imageio/tests/exrtesttools.h"
#include "imageio/tests/imagetesttools.h"
#include "output/regionchannel.h"
#include "testsupport/shell.h"

namespace {

using exrtest::userAttributes;
using imagetest::MemoryPixelBuffer;
using imagetest::TempFolder;

// Puts the writer settings back as they start.
class ExrSaveTest : public ::testing::Test {
 protected:
  // These settings are globals, so without the reset one test's choice would carry over into the
  // next. The camera values themselves stay; clearing the flag is enough to keep them out of a
  // file. One test also calls this halfway through.
  void TearDown() override {
    exrCompression = 0;
    exrBitsPerChannel = 32;
    exrCameraInfoPresent = false;
    exrExtraAttributes = TUtils::CharString("");
    globalTeskInfoMap().clear();
  }
  // Saves through the pixel-buffer writer and returns the path. An alpha of -1 means that there is
  // no alpha channel. A failed save is recorded but does not stop the test, so the caller then
  // goes on with a file that may be incomplete.
  std::string save(const char* name, MemoryPixelBuffer& pb, int alpha = 1, int flags = 0) {
    const std::string path = dir_.file(name);
    TUtils::ErrorCode result;
    SaveEXRFile_pb(result, path.c_str(), &pb, 0, alpha, flags, 1.0f);
    EXPECT_FALSE(result.error()) << result.getErrorString().ptr();
    return path;
  }
  TempFolder dir_;
};

// Every channel differs, and blue reaches 0.1 * (22 + 16) = 3.8 at 23 x 17, so mixed-up channels
// and clipping at 1 can both be seen.
MemoryPixelBuffer gradient(int w, int h) {
  MemoryPixelBuffer pb(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pb.set(x, y, x / float(w), y / float(h), 0.1f * float(x + y), 0.5f + 0.01f * x);
  return pb;
}

// 16 bits give HALF and 32 give FLOAT whatever the compression. The starting value 0 and the value
// 11 both end as ZIP.
TEST_F(ExrSaveTest, CompressionAndDepthSettings) {
  MemoryPixelBuffer pb = gradient(23, 17);
  const struct {
    int compression, bits;
    Imf::Compression expected;
    Imf::PixelType type;
    const char* exrheaderText;
  } cases[] = {
      {0, 32, Imf::ZIP_COMPRESSION, Imf::FLOAT, "zip, multi-scanline blocks"},
      {11, 16, Imf::ZIP_COMPRESSION, Imf::HALF, "zip, multi-scanline blocks"},
      {1, 16, Imf::NO_COMPRESSION, Imf::HALF, "none"},
      {5, 32, Imf::PIZ_COMPRESSION, Imf::FLOAT, "piz"},
      {10, 16, Imf::DWAB_COMPRESSION, Imf::HALF, "dwa, medium scanline blocks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compression);
    exrCompression = c.compression;
    exrBitsPerChannel = c.bits;
    const std::string path = save("c.exr", pb);
    Imf::InputFile in(path.c_str());
    EXPECT_EQ(in.header().compression(), c.expected);
    std::vector<std::string> names;
    for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) {
      names.push_back(it.name());
      EXPECT_EQ(it.channel().type, c.type);
    }
    // OpenEXR keeps channels sorted by name, so the order is alphabetical and not the order of
    // writing.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
    if (testsupport::haveTool("exrheader")) {
      const std::string header = imagetest::runOutput("exrheader " + imagetest::shellQuoted(path));
      EXPECT_NE(header.find(std::string("compression (type compression): ") + c.exrheaderText), std::string::npos)
          << header;
      EXPECT_NE(header.find(c.type == Imf::HALF ? "R, 16-bit floating-point" : "R, 32-bit floating-point"),
                std::string::npos);
    }
    // Lossless settings keep every value; OpenImageIO reads the same.
    if (c.expected == Imf::DWAB_COMPRESSION) continue;
    Imf::RgbaInputFile rgba(path.c_str());
    std::vector<Imf::Rgba> px(23 * 17);
    // Here the strides count pixels, not bytes: 1 to the next column and 23 to the next line.
    rgba.setFrameBuffer(px.data(), 1, 23);
    rgba.readPixels(0, 16);
    // A step of 7 shares no factor with the width 23, so the samples fall on every column and not
    // on a few repeated ones.
    for (int i = 0; i < 23 * 17; i += 7) {
      const float* p = pb.pixel(i % 23, i / 23);
      // Imf::Rgba holds halves, so the expected value is rounded to half as well, even when the
      // file stores floats.
      EXPECT_EQ(float(px[size_t(i)].r), float(half(p[0]))) << i;
      EXPECT_EQ(float(px[size_t(i)].a), float(half(p[3]))) << i;
    }
    if (!imagetest::haveOiio()) continue;
    const imagetest::DumpedImage dump = imagetest::oiioDump(path);
    ASSERT_EQ(dump.width, 23);
    ASSERT_EQ(dump.channels, 4);
    EXPECT_NEAR(dump.at(20, 15, 2), pb.pixel(20, 15)[2], 1e-2);
    EXPECT_NEAR(dump.at(20, 15, 3), pb.pixel(20, 15)[3], 1e-3);
  }
}

TEST_F(ExrSaveTest, RgbaWritersKeepTheirPixelOrder) {
  const int size[2] = {2, 1};
  // Floats are given as red, green, blue, alpha, unlike the bytes below. The 2.0 and -1.0 lie
  // outside 0 to 1 on purpose, to show that nothing is clamped.
  const float floats[8] = {0.1f, 0.2f, 0.3f, 1.0f, 2.0f, -1.0f, 0.0f, 0.5f};
  const uint8_t bytes[8] = {255, 0, 0, 255, 0, 128, 255, 0};  // blue, green, red, alpha
  const std::string f = dir_.file("f.exr"), b = dir_.file("b.exr");
  TUtils::ErrorCode result;
  writeRgbaEXR(result, f.c_str(), size, floats);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  writeRgba8EXR(result, b.c_str(), size, bytes);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  auto read = [](const std::string& path) {
    Imf::RgbaInputFile in(path.c_str());
    EXPECT_EQ(in.header().compression(), Imf::ZIP_COMPRESSION);
    std::vector<Imf::Rgba> px(2);
    in.setFrameBuffer(px.data(), 1, 2);
    in.readPixels(0, 0);
    return px;
  };
  std::vector<Imf::Rgba> pf = read(f), pb = read(b);
  EXPECT_EQ(float(pf[0].r), float(half(0.1f)));
  EXPECT_EQ(float(pf[0].g), float(half(0.2f)));
  EXPECT_EQ(float(pf[0].b), float(half(0.3f)));
  EXPECT_EQ(float(pf[1].g), -1.0f);
  // The first four bytes are 255, 0, 0, 255. Read in the order of the float writer they would be
  // red; the file must have blue 1 and red 0.
  EXPECT_EQ(float(pb[0].r), 0.0f);
  EXPECT_EQ(float(pb[0].b), 1.0f);
  EXPECT_EQ(float(pb[0].a), 1.0f);
  EXPECT_EQ(float(pb[1].r), 1.0f);
  // A byte is divided by 255, so 255 becomes exactly 1 and 128 becomes about 0.502, rounded to
  // half.
  EXPECT_EQ(float(pb[1].g), float(half(128 / 255.0f)));
  // Our own reader gives the same values back.
  FloatImageSink sink;
  LoadEXRFile(result, b.c_str(), &sink, nullptr);
  EXPECT_EQ(sink.pixel(1, 0)[1], float(half(128 / 255.0f)));
  // An image with no columns is refused with the internal code, not the one for failed writing.
  const int none[2] = {0, 1};
  writeRgbaEXR(result, f.c_str(), none, floats);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_INTERNAL);
}

TEST_F(ExrSaveTest, AlphaIsLeftOutWithoutAnAlphaChannel) {
  MemoryPixelBuffer pb = gradient(5, 4);
  pb.offerExtended = true;
  const std::string path = save("rgb.exr", pb, -1);
  EXPECT_EQ(pb.lastMode, 3);
  Imf::InputFile in(path.c_str());
  EXPECT_EQ(in.header().channels().findChannel("A"), nullptr);
  EXPECT_NE(in.header().channels().findChannel("B"), nullptr);
  TUtils::ErrorCode result;
  FloatImageSink sink;
  LoadEXRFile(result, path.c_str(), &sink, nullptr);
  // Exact equality is right here: the starting settings store 32-bit floats with lossless
  // compression.
  EXPECT_EQ(sink.pixel(4, 3)[0], pb.pixel(4, 3)[0]);
  EXPECT_EQ(sink.pixel(4, 3)[3], 1.0f);
}

// A pixel buffer whose colour channel is an integer channel named "objectId".
class IdPixelBuffer : public MemoryPixelBuffer {
 public:
  IdPixelBuffer(int w, int h, int type) : MemoryPixelBuffer(w, h), type_(type) {}
  // Only index 0 has a channel; 0 is returned for any other index to say that there is none.
  int getChannelInfo(int index, TUtils::ChannelInfo* out) override {
    if (index != 0) return 0;
    *out = TUtils::ChannelInfo{type_, "objectId", 0};
    return 1;
  }
  int getPixels(int colour, int alpha, const ImageRegion* region, int format, int bufferSize, void* buffer, int order,
                int n, TUtils::PixelRowFilter** filters) override {
    // Other pixel formats go to the base class, so the same buffer can also be written as R, G and
    // B.
    if (format != TUtils::kPixelGreyInt32)
      return MemoryPixelBuffer::getPixels(colour, alpha, region, format, bufferSize, buffer, order, n, filters);
    // Fills one line, that of region->y0, and indexes the buffer by x itself, so it suits regions
    // one row high that start at column 0. The value encodes the place: column 5 of row 2 gives
    // 5002.
    for (int x = region->x0; x < region->x1; ++x) static_cast<uint32_t*>(buffer)[x] = uint32_t(x * 1000 + region->y0);
    return 1;
  }

 private:
  int type_;
};

TEST_F(ExrSaveTest, AnIntegerChannelIsOneUintChannel) {
  IdPixelBuffer ids(6, 3, TUtils::kChannelInt);
  // The integer path needs both this flag and a channel of integer type; the loop at the end of
  // the test takes away one of them at a time.
  const std::string path = save("ids.exr", ids, -1, kExrIntegerChannel);
  Imf::InputFile in(path.c_str());
  int count = 0;
  for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it, ++count) {
    EXPECT_STREQ(it.name(), "objectId");
    EXPECT_EQ(it.channel().type, Imf::UINT);
  }
  EXPECT_EQ(count, 1);
  std::vector<uint32_t> values(18);
  Imf::FrameBuffer fb;
  // The strides are in bytes: 4 for a value and 6 * 4 = 24 for a line.
  fb.insert("objectId", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(values.data()), 4, 24));
  in.setFrameBuffer(fb);
  in.readPixels(0, 2);
  EXPECT_EQ(values[2 * 6 + 5], 5002u);
  // A colour channel of another kind, and the same channel without the flag, write R, G, B.
  IdPixelBuffer colour(6, 3, TUtils::kChannelColor);
  // The first buffer has the flag but a colour channel, the second an integer channel but no flag.
  for (auto* pb : {static_cast<MemoryPixelBuffer*>(&colour), static_cast<MemoryPixelBuffer*>(&ids)}) {
    const std::string rgb = save("rgb.exr", *pb, -1, pb == &colour ? kExrIntegerChannel : 0);
    Imf::InputFile back(rgb.c_str());
    EXPECT_NE(back.header().channels().findChannel("R"), nullptr);
    EXPECT_EQ(back.header().channels().findChannel("objectId"), nullptr);
  }
}

TEST_F(ExrSaveTest, AttributesAsTheToolsSeeThem) {
  MemoryPixelBuffer pb = gradient(4, 4);
  // The text breaks off after b, at position 5. The save must still succeed, report the error on
  // stderr and keep the a=1 that came before it.
  exrExtraAttributes = TUtils::CharString("a=1;b");
  exrCameraInfoPresent = true;
  for (int i = 0; i < 16; ++i) exrCameraInfo.cameraTransform[i] = float(i);
  exrCameraInfo.cameraProjection = 2;
  exrCameraInfo.cameraFov = 0.75f;
  exrCameraInfo.cameraFNumber = 8.0f;
  // The key is written with "teskInfo/" in front, as the checks below expect.
  globalTeskInfoMap().set("host", "tkjxhost");
  ::testing::internal::CaptureStderr();
  const std::string path = save("attrs.exr", pb);
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderrText.find("Unexpected end of stream at position 5"), std::string::npos) << stderrText;
  Imf::InputFile in(path.c_str());
  const auto attrs = userAttributes(in.header());
  EXPECT_EQ(attrs.at("a"), "int 1");
  EXPECT_EQ(attrs.at("cameraProjection"), "int 2");
  EXPECT_EQ(attrs.at("cameraFov"), "float 0.75");
  EXPECT_EQ(attrs.at("cameraFNumber"), "float 8");
  EXPECT_EQ(attrs.at("cameraTransform"), "m44f 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
  EXPECT_EQ(attrs.at("teskInfo/host"), "string tkjxhost");
  // The test does not set these seven fields, so only their type is checked and not their values.
  for (const char* name : {"cameraAperture", "cameraTargetDistance", "cameraNearRange", "cameraFarRange",
                           "cameraNearClip", "cameraFarClip", "cameraFocalLength"})
    EXPECT_EQ(attrs.at(name).rfind("float ", 0), 0u) << name;
  // Six attributes checked by value and seven by type make 13, so anything extra in the file would
  // be noticed.
  EXPECT_EQ(attrs.size(), 13u);
  if (testsupport::haveTool("exrheader")) {
    const std::string header = imagetest::runOutput("exrheader " + imagetest::shellQuoted(path));
    for (const char* line :
         {"cameraTransform (type m44f)", "cameraProjection (type int): 2", "cameraFov (type float): 0.75",
          "teskInfo/host (type string): \"tkjxhost\"", "a (type int): 1"})
      EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  }
  if (testsupport::haveTool("exrinfo")) {
    // The tool's error output is joined to its normal output, so a failure message appears in the
    // text shown when a check fails.
    const std::string info = imagetest::runOutput("exrinfo -a " + imagetest::shellQuoted(path) + " 2>&1");
    EXPECT_NE(info.find("teskInfo/host"), std::string::npos) << info;
    EXPECT_NE(info.find("cameraTransform"), std::string::npos) << info;
  }
  if (imagetest::haveOiio()) {
    const std::string info = imagetest::runOutput("oiiotool --info -v " + imagetest::shellQuoted(path));
    EXPECT_NE(info.find("teskInfo/host: \"tkjxhost\""), std::string::npos) << info;
    EXPECT_NE(info.find("cameraFov: 0.75"), std::string::npos) << info;
  }
  // Without a camera, extra text or map entries the file has none of them.
  TearDown();
  // The same pixels are saved again after the reset, so any attribute found now would come from a
  // setting that was not put back.
  Imf::InputFile plain(save("plain.exr", pb).c_str());
  EXPECT_TRUE(userAttributes(plain.header()).empty());
}

// A pixel buffer that throws the program's exception from its rows.
class ThrowingPixelBuffer : public MemoryPixelBuffer {
 public:
  ThrowingPixelBuffer() : MemoryPixelBuffer(8, 8) {}
  int getPixels(int, int, const ImageRegion*, int, int, void*, int, int, TUtils::PixelRowFilter**) override {
    // Thrown while the writer is asking for rows, so it has to pass through the open output file
    // before SaveEXRFile_pb can turn it into an error code with this message.
    throw TUtils::ExceptionMsg("out of memory for a row");
  }
};

TEST_F(ExrSaveTest, RefusedAndThrowingPixelBuffers) {
  MemoryPixelBuffer pb = gradient(8, 40);
  // Rows from 20 on are refused, which falls inside the second block of 16 lines that ZIP packs
  // together.
  pb.failFromRow = 20;
  const std::string path = dir_.file("partial.exr");
  TUtils::ErrorCode result;
  SaveEXRFile_pb(result, path.c_str(), &pb, 0, 1, 0, 1.0f);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
  // The lines before the refusal are in a file OpenEXR opens.
  Imf::InputFile in(path.c_str());
  // The header was written before the refusal and still claims all 40 lines.
  EXPECT_EQ(in.header().dataWindow().max.y, 39);
  std::vector<float> red(8 * 40);
  Imf::FrameBuffer fb;
  fb.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(red.data()), 4, 32));
  in.setFrameBuffer(fb);
  in.readPixels(0, 15);
  EXPECT_EQ(red[15 * 8 + 3], pb.pixel(3, 15)[0]);

  ThrowingPixelBuffer throwing;
  SaveEXRFile_pb(result, dir_.file("throws.exr").c_str(), &throwing, 0, 1, 0, 1.0f);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
  EXPECT_STREQ(result.head()->message, "out of memory for a row");
  // A null pixel buffer must be reported as an error; which code it gets is left open.
  SaveEXRFile_pb(result, dir_.file("none.exr").c_str(), nullptr, 0, 1, 0, 1.0f);
  EXPECT_TRUE(result.error());
}

}  // namespace
