// Truevision TGA: the run-length row writer, pixel order by descriptor, colour maps, cut
// files, refusals, and the writers' headers and settings.
#include "imageio/tgacodec.h"

#include <gtest/gtest.h>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

Bytes tgaHeader(int type, int width, int height, int depth, int descriptor, int mapType = 0, int mapFirst = 0,
                int mapLength = 0, int mapBits = 0) {
  ByteWriter w;
  w.u8(0).u8(unsigned(mapType)).u8(unsigned(type)).le16(unsigned(mapFirst)).le16(unsigned(mapLength));
  w.u8(unsigned(mapBits)).le16(0).le16(0).le16(unsigned(width)).le16(unsigned(height));
  return w.u8(unsigned(depth)).u8(unsigned(descriptor)).bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The packet headers of a row written by writeTGARLERow.
std::vector<int> packetHeaders(const Bytes& written, int bytesPerPixel) {
  std::vector<int> headers;
  for (size_t i = 0; i < written.size();) {
    int h = written[i];
    headers.push_back(h);
    i += 1 + size_t(bytesPerPixel) * (h & 0x80 ? 1 : size_t(h + 1));
  }
  return headers;
}

Bytes writeRow(const Bytes& row, int bytesPerPixel) {
  return captureWrites([&](FILE* f) {
    TUtils::ErrorCode result;
    writeTGARLERow(result, f, row.data(), bytesPerPixel, int(row.size()) / bytesPerPixel);
    EXPECT_FALSE(result.error());
  });
}

class TgaTest : public FileCaseTest {
 protected:
  TgaTest() : FileCaseTest(".tga") {}
};

TEST_F(TgaTest, RunLengthRowPackets) {
  EXPECT_EQ(packetHeaders(writeRow(Bytes(300 * 3, 7), 3), 3), (std::vector<int>{255, 255, 171}));
  // A B A A A: a literal packet of two, then a run of three.
  Bytes abaaa = {1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  Bytes written = writeRow(abaaa, 3);
  EXPECT_EQ(packetHeaders(written, 3), (std::vector<int>{1, 130}));
  EXPECT_EQ(written.size(), 1u + 6 + 1 + 3);
  // Long literal stretches split at 128 pixels.
  Bytes ramp;
  for (int i = 0; i < 130; ++i) ramp.push_back(uint8_t(i));
  EXPECT_EQ(packetHeaders(writeRow(ramp, 1), 1), (std::vector<int>{127, 1}));
}

TEST_F(TgaTest, DescriptorGivesThePixelOrder) {
  // Four stored pixels 1, 2, 3, 4 of a 2 x 2 grey image, in each orientation.
  struct Case {
    int descriptor;
    std::vector<int> topRowsFirst;
  } cases[] = {
      {0x00, {3, 4, 1, 2}},  // bottom-up, left to right
      {0x10, {4, 3, 2, 1}},  // bottom-up, right to left
      {0x20, {1, 2, 3, 4}},  // top-down
      {0x30, {2, 1, 4, 3}},  // top-down, right to left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    for (int type : {kTgaGrey, kTgaGreyRLE}) {
      // Run-length: a literal packet of two, then two of one.
      Bytes pixels = type == kTgaGrey ? Bytes{1, 2, 3, 4} : Bytes{0x01, 1, 2, 0x00, 3, 0x00, 4};
      BGRA8ImageSink sink;
      IMGINFO info;
      TUtils::ErrorCode result;
      LoadTGAFile(result, write(concat(tgaHeader(type, 2, 2, 8, c.descriptor), pixels)).c_str(), &sink, &info);
      ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sink.pixels()[i], 0xFF000000u | uint32_t(c.topRowsFirst[size_t(i)]) * 0x010101u);
      EXPECT_EQ(info.bitsPerPixel, 8);
      EXPECT_EQ(info.bytesPerPixel, 1);
    }
  }
}

TEST_F(TgaTest, ColourMapsAndTrueColourDepths) {
  // A map of two 24-bit entries for the indices 5 and 6: index 7 and those below 5 have no colour.
  Bytes mapped = concat(tgaHeader(kTgaColourMapped, 4, 1, 8, 0x20, 1, 5, 2, 24), {10, 20, 30, 40, 50, 60, 5, 6, 7, 0});
  BGRA8ImageSink sink;
  IMGINFO info;
  TUtils::ErrorCode result;
  LoadTGAFile(result, write(mapped).c_str(), &sink, &info);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(sink.pixels()[0], 0xFF1E140Au);
  EXPECT_EQ(sink.pixels()[1], 0xFF3C3228u);
  EXPECT_EQ(sink.pixels()[2], 0xFF000000u);
  EXPECT_EQ(sink.pixels()[3], 0xFF000000u);
  EXPECT_EQ(info.bitsPerPixel, 24);  // the map's colour depth
  EXPECT_EQ(info.numChannels, 3);

  struct Case {
    int depth;
    Bytes pixel;
    uint32_t colour;
  } cases[] = {
      {16, {0xFF, 0x7F}, 0u},  // 15- and 16-bit colours are not decoded
      {24, {1, 2, 3}, 0xFF030201u},
      {32, {1, 2, 3, 4}, 0x04030201u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    LoadTGAFile(result, write(concat(tgaHeader(kTgaTrueColour, 1, 1, c.depth, 0), c.pixel)).c_str(), &sink, &info);
    ASSERT_FALSE(result.error());
    EXPECT_EQ(sink.pixels()[0], c.colour);
    EXPECT_EQ(info.bitsPerPixel, c.depth);
  }
}

TEST_F(TgaTest, CutFilesKeepWhatWasPlacedAndDamagedOnesAreRefused) {
  // A run of 3 white pixels of 6, then the file ends: error 2, the run stays.
  BGRA8ImageSink sink;
  TUtils::ErrorCode result;
  LoadTGAFile(result, write(concat(tgaHeader(kTgaGreyRLE, 3, 2, 8, 0x20), {0x82, 255})).c_str(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  ASSERT_EQ(sink.width(), 3);
  EXPECT_EQ(sink.pixels()[0], 0xFFFFFFFFu);
  EXPECT_EQ(sink.pixels()[2], 0xFFFFFFFFu);
  EXPECT_EQ(sink.pixels()[3], 0u);

  // A run that reaches past the image is cut at its end.
  LoadTGAFile(result, write(concat(tgaHeader(kTgaGreyRLE, 2, 1, 8, 0x20), {0xFF, 9})).c_str(), &sink, nullptr);
  EXPECT_FALSE(result.error());

  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  const Case cases[] = {
      {"header cut short", Bytes(17, 0), TUtils::IMG_ERROR_FORMAT},
      {"image type 4", tgaHeader(4, 1, 1, 8, 0), TUtils::IMG_ERROR_FORMAT},
      {"pixel depth 40", concat(tgaHeader(kTgaTrueColour, 1, 1, 40, 0), Bytes(5, 0)), TUtils::IMG_ERROR_UNSUPPORTED},
      {"map entries of 7 bits", concat(tgaHeader(kTgaColourMapped, 1, 1, 8, 0, 1, 0, 1, 7), {0, 0}),
       TUtils::IMG_ERROR_UNSUPPORTED},
      {"zero width", tgaHeader(kTgaTrueColour, 0, 5, 24, 0), TUtils::IMG_ERROR_FORMAT},
      {"65535 square in a few bytes", concat(tgaHeader(kTgaTrueColourRLE, 65535, 65535, 24, 0), Bytes(64, 0)),
       TUtils::IMG_ERROR_MEMORY},
      {"a large image in a few bytes", concat(tgaHeader(kTgaTrueColourRLE, 4000, 4000, 24, 0), Bytes(64, 0)),
       TUtils::IMG_ERROR_READ},
      {"a colour map past the end", concat(tgaHeader(kTgaColourMapped, 1, 1, 8, 0, 1, 0, 60000, 24), Bytes(8, 0)),
       TUtils::IMG_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMGINFO info;
    LoadTGAFile(result, write(c.bytes).c_str(), &sink, &info);
    EXPECT_EQ(result.getErrorCode(), c.code);
    EXPECT_EQ(info.width, 0);
  }
}

TEST_F(TgaTest, Writers) {
  const Image8 source = pattern(5, 3);
  IMGINFO info = imageInfo(5, 3, 32);
  std::string path = dir_.file("saved.tga");
  TUtils::ErrorCode result;
  SaveTGAFile(result, path.c_str(), &info, source.pixels.data());
  ASSERT_FALSE(result.error());
  Bytes bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 18u + 5 * 3 * 4);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 18), tgaHeader(kTgaTrueColour, 5, 3, 32, 40));
  BGRA8ImageSink back;
  LoadTGAFile(result, path.c_str(), &back, nullptr);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(describeDifference(source.pixels.data(), back.pixels(), source.pixels.size()), "");
  info.bytesPerPixel = 2;
  SaveTGAFile(result, path.c_str(), &info, source.pixels.data());
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);

  MemoryPixelBuffer pb(5, 3);
  pb.setFromImage(source);
  struct Case {
    int type, alpha;
    Bytes header;
  } cases[] = {
      {kTgaTrueColour, -1, tgaHeader(kTgaTrueColour, 5, 3, 24, 32)},
      {kTgaTrueColourRLE, 1, tgaHeader(kTgaTrueColourRLE, 5, 3, 32, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    tgaImageType = c.type;
    SaveTGAFile_pb(result, path.c_str(), &pb, 0, c.alpha, 0);
    tgaImageType = kTgaTrueColour;
    ASSERT_FALSE(result.error());
    bytes = readFile(path);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 18), c.header);
    LoadTGAFile(result, path.c_str(), &back, nullptr);
    ASSERT_FALSE(result.error());
    for (size_t i = 0; i < source.pixels.size(); ++i)
      EXPECT_EQ(back.pixels()[i], c.alpha < 0 ? source.pixels[i] | 0xFF000000u : source.pixels[i]);
  }
  // An image type the writer cannot write is refused before the file is touched.
  std::string other = dir_.file("other.tga");
  tgaImageType = 3;
  SaveTGAFile_pb(result, other.c_str(), &pb, 0, -1, 0);
  tgaImageType = kTgaTrueColour;
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
