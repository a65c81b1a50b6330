// Radiance RGBE: the pixel code, the header text both ways, flat and run-length scanlines,
// and refusals of damaged files.
#include "imageio/hdrcodec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/memstream.h"
#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// Ends with the empty line that closes the header, so a test appends only the resolution line.
// SaveHDRFile must write exactly this text, as HeaderTextBothWays checks.
const char kHeader[] = "#?RGBE\nGAMMA=1\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n";

// The header passes through c_str() and so ends at its first zero byte; a test that needs a zero
// inside the header puts it in pixels.
Bytes hdrFile(const std::string& header, const Bytes& pixels) {
  return ByteWriter().str(header.c_str()).raw(pixels).bytes;
}

// A stream over bytes, as the format functions take it.
class ByteStream {
 public:
  // The stream is given a pointer into bytes_, so bytes_ is declared before stream_ and destroyed
  // after it.
  explicit ByteStream(Bytes bytes) : bytes_(std::move(bytes)) {
    stream_.setBuffer(bytes_.data(), int(bytes_.size()));
    stream_.open();
  }
  PStream* get() { return &stream_; }

 private:
  Bytes bytes_;
  PBufStream stream_;
};

class HdrTest : public FileCaseTest {
 protected:
  HdrTest() : FileCaseTest(".hdr") {}
};

TEST_F(HdrTest, PixelCode) {
  FloatImageSink sink;
  TUtils::ErrorCode result;
  // A channel is its byte times 2^(exponent - 136). Exponent 129 gives 1/128, so 128, 64, 32
  // become 1, 0.5, 0.25. The second pixel has non-zero colour bytes on purpose: exponent 0 alone
  // must make it black.
  LoadHDRFile(result, write(hdrFile(std::string(kHeader) + "-Y 1 +X 2\n", {128, 64, 32, 129, 200, 100, 50, 0})).c_str(),
              &sink, nullptr);
  ASSERT_FALSE(result.error());
  const float* p = sink.pixel(0, 0);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[1], 0.5f);
  EXPECT_EQ(p[2], 0.25f);
  EXPECT_EQ(p[3], 1.0f);
  p = sink.pixel(1, 0);  // exponent 0: black
  EXPECT_EQ(p[0] + p[1] + p[2], 0.0f);
  EXPECT_EQ(rgbeExponentTable[0], 0.0f);
  EXPECT_EQ(rgbeExponentTable[136], 1.0f);
}

TEST_F(HdrTest, HeaderTextBothWays) {
  // Four pixels: a plain one, black, one above 1, and one with a negative, a NaN and an infinity.
  // The last only has to save without error and take its four bytes; its contents aren't compared.
  const float rgb[3 * 4] = {1, 0.5f, 0.25f, 0, 0, 0, 2, 2, 2, -1, NAN, INFINITY};
  IMGINFO info = imageInfo(4, 1);
  std::string path = dir_.file("saved.hdr");
  TUtils::ErrorCode result;
  SaveHDRFile(result, path.c_str(), &info, rgb);
  ASSERT_FALSE(result.error());
  Bytes bytes = readFile(path);
  const std::string header = std::string(kHeader) + "-Y 1 +X 4\n";
  ASSERT_EQ(bytes.size(), header.size() + 16);  // four pixels, flat
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(header.size())), header);
  // The reverse of the pixel code: the largest channel 1 is 0.5 * 2^1, giving the byte 0.5 * 256 =
  // 128 and the exponent 1 + 128 = 129, which the other two channels share.
  EXPECT_EQ(Bytes(bytes.begin() + long(header.size()), bytes.begin() + long(header.size()) + 8),
            (Bytes{128, 64, 32, 129, 0, 0, 0, 0}));

  // The first number of the resolution line counts the scanlines, whichever axis it names.
  struct Case {
    const char* header;
    int width, height;
    int valid;
    float gamma;
  } cases[] = {
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 480 +X 640\n", 640, 480, kRGBEProgramType, 1.0f},
      {"#?RADIANCE\nGAMMA=2.2\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n+X 640 -Y 480\n", 480, 640,
       kRGBEProgramType | kRGBEGamma, 2.2f},
      {"FORMAT=32-bit_rle_rgbe\nEXPOSURE=0.5\n\n-Y 3 -X 2\n", 2, 3, kRGBEExposure, 1.0f},
  };
  // The cases also cover CRLF line ends, a missing "#?" line and a reversed X axis. The valid mask
  // holds only what the header contained, and gamma stays 1 when it isn't given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ByteStream s(text(c.header));
    int width = 0, height = 0;
    RGBEHeaderInfo rgbe;
    ASSERT_EQ(readRGBEHeader(s.get(), &width, &height, &rgbe), 0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(rgbe.valid, c.valid);
    EXPECT_FLOAT_EQ(rgbe.gamma, c.gamma);
    // The file ends after its resolution line, so reading the header must not need pixels. The 32
    // bits describe a stored pixel, the 16 bytes a decoded one of four floats.
    LoadHDRHeader(result, write(text(c.header)).c_str(), &info);
    ASSERT_FALSE(result.error());
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.numChannels, 4);
    EXPECT_EQ(info.bytesPerPixel, 16);
  }
}

TEST_F(HdrTest, RunLengthAndFlatScanlines) {
  // Run-length coding starts at width 8, so 4 stays flat and 8 is the smallest coded width. 300
  // doesn't fit in one byte and needs the high byte of the scanline marker.
  for (int width : {4, 8, 37, 300}) {
    SCOPED_TRACE(width);
    const int height = 3;
    std::vector<float> rgb(size_t(width) * height * 3);
    // Of every five pixels the first two are 0.75 in all channels, while the others change in
    // steps of 0.125 up to 2, so equal and differing neighbours alternate.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (i / 3) % 5 < 2 ? 0.75f : float(i % 17) * 0.125f;
    PMemStream out(1000);
    out.open();
    // With no header info the writer leaves out GAMMA and EXPOSURE, which is why headerSize below
    // is built from a shorter text than kHeader.
    ASSERT_EQ(writeRGBEHeader(&out, width, height, nullptr), 0);
    ASSERT_EQ(writeRGBEPixelsRLE(&out, rgb.data(), width, height), 0);
    const int64_t size = out.tell();
    Bytes bytes(static_cast<size_t>(size), 0);
    // Writing left the position at the end, where tell() gave the size; reading has to start from
    // the front again.
    out.seek(0);
    uint32_t got = 0;
    ASSERT_EQ(out.read(bytes.data(), uint32_t(size), &got), 0);
    const bool runLength = width >= 8;
    const size_t headerSize =
        std::string("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X ").size() + std::to_string(width).size() + 1;
    ASSERT_GT(bytes.size(), headerSize + 4);
    // A coded scanline starts with 2, 2 and the width, high byte first: 300 = 1 * 256 + 44 gives
    // 2, 2, 1, 44. Flat lines have no marker, just four bytes a pixel.
    if (runLength)
      EXPECT_EQ(Bytes(bytes.begin() + long(headerSize), bytes.begin() + long(headerSize) + 4),
                (Bytes{2, 2, uint8_t(width >> 8), uint8_t(width)}));
    else
      EXPECT_EQ(bytes.size() - headerSize, size_t(width) * height * 4);

    ByteStream in(bytes);
    int w = 0, h = 0;
    ASSERT_EQ(readRGBEHeader(in.get(), &w, &h, nullptr), 0);
    std::vector<float> back(size_t(width) * height * 4);
    ASSERT_EQ(readRGBEPixelsRLE(in.get(), back.data(), w, h, true), 0);
    for (int i = 0; i < width * height; ++i) {
      // The largest value, 2, is stored with exponent 130, where one step is 2^(130 - 136) = 1/64.
      // Smaller pixels have finer steps, so this bound covers them all.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[4 * size_t(i) + c], rgb[3 * size_t(i) + c], 1.0 / 64) << i;
      EXPECT_EQ(back[4 * size_t(i) + 3], 1.0f);
    }
    FloatImageSink sink;
    TUtils::ErrorCode result;
    LoadHDRFile(result, write(bytes).c_str(), &sink, nullptr);
    ASSERT_FALSE(result.error());
    // The last pixel of the last line would show any drift between scanlines, and the file loader
    // must agree with the direct reader.
    EXPECT_EQ(sink.pixel(width - 1, 2)[0], back[(size_t(2) * width + width - 1) * 4]);
  }
}

TEST_F(HdrTest, DamagedFilesAreRefused) {
  const std::string h = std::string(kHeader);
  Bytes scan = {2, 2, 0, 8};  // a run-length scanline of 8
  auto withScan = [&](const Bytes& planes) {
    Bytes b = scan;
    b.insert(b.end(), planes.begin(), planes.end());
    return hdrFile(h + "-Y 1 +X 8\n", b);
  };
  // Four planes follow each other: red, green, blue, exponent. A count above 128 is a run of count
  // - 128, so 136, 1 means eight times 1; a count up to 128 announces that many literal bytes.
  const Bytes goodPlanes = {136, 1, 136, 2, 136, 3, 136, 130};
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  // The intact file comes first and shows that the helpers build valid input. Count 137 is a run
  // of 9 in a line of 8. 40000 square would need 25.6 GB as four floats a pixel, a memory error,
  // while 2000 square is accepted as a size and fails on its missing data. The flat case has 20 of
  // its 2 * 4 * 4 = 32 bytes.
  const Case cases[] = {
      {"a good one", withScan(goodPlanes), 0},
      {"a zero count", withScan({0, 1, 136, 2, 136, 3, 136, 130}), TUtils::IMG_ERROR_READ},
      {"a run past the end", withScan({137, 1, 136, 2, 136, 3, 136, 130}), TUtils::IMG_ERROR_READ},
      {"literals past the end", withScan({9, 1, 1, 1, 1, 1, 1, 1, 1, 1}), TUtils::IMG_ERROR_READ},
      {"a wrong scanline width", hdrFile(h + "-Y 1 +X 8\n", {2, 2, 0, 9, 136, 1, 136, 2, 136, 3, 136, 130}),
       TUtils::IMG_ERROR_READ},
      {"no empty line", text("#?RGBE\nFORMAT=32-bit_rle_rgbe\n-Y 1 +X 1\n"), TUtils::IMG_ERROR_READ},
      {"a zero byte before the empty line", hdrFile("#?RGBE\n", {0, 'x', '\n', '\n'}), TUtils::IMG_ERROR_READ},
      {"no size", text("#?RGBE\n\nsize unknown\n"), TUtils::IMG_ERROR_READ},
      {"a negative size", hdrFile(h + "-Y -4 +X 8\n", Bytes(128, 0)), TUtils::IMG_ERROR_FORMAT},
      {"40000 square", hdrFile(h + "-Y 40000 +X 40000\n", Bytes(128, 0)), TUtils::IMG_ERROR_MEMORY},
      {"a large image in a few bytes", hdrFile(h + "-Y 2000 +X 2000\n", Bytes(128, 0)), TUtils::IMG_ERROR_READ},
      {"flat pixels cut short", hdrFile(h + "-Y 2 +X 4\n", Bytes(20, 7)), TUtils::IMG_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloatImageSink sink;
    TUtils::ErrorCode result;
    LoadHDRFile(result, write(c.bytes).c_str(), &sink, nullptr);
    EXPECT_EQ(result.getErrorCode(), c.code);
  }
}

TEST_F(HdrTest, PixelBufferWriter) {
  MemoryPixelBuffer pb(9, 2);
  // Powers of two survive the shared exponent exactly, so the checks below can use equality: 0.125
  // is stored as 32 with exponent 128. Alpha 0 comes back as 1 because the format has no place for
  // it.
  pb.set(3, 1, 0.5f, 0.25f, 0.125f, 0.0f);
  pb.offerExtended = true;
  std::string path = dir_.file("pb.hdr");
  TUtils::ErrorCode result;
  SaveHDRFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(pb.extendedCalls, 0);  // the plain interface, always
  FloatImageSink back;
  LoadHDRFile(result, path.c_str(), &back, nullptr);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(back.pixel(3, 1)[0], 0.5f);
  EXPECT_EQ(back.pixel(3, 1)[2], 0.125f);
  EXPECT_EQ(back.pixel(3, 1)[3], 1.0f);
  // Failing at the second of two rows puts the error in the middle of the image, after the file
  // was opened.
  pb.failFromRow = 1;
  SaveHDRFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
  // The buffer is still set to fail, yet the open error is the one reported: the file is opened
  // before the failing row is reached.
  SaveHDRFile_pb(result, dir_.file("no/such/folder.hdr").c_str(), &pb, 0, 1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
  EXPECT_STREQ(result.head()->name, "SaveHDRFile_pb");
}

}  // namespace
