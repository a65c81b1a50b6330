// Softimage PIC: the written header and run-length rows, the three packet types on reading,
// the descriptor table's growth, and refusals.
#include "imageio/piccodec.h"

#include <gtest/gtest.h>

#include <array>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// A header of the given size with the descriptors {chained, size, type, mask}, then data.
Bytes picFile(int width, int height, const std::vector<std::array<int, 4>>& descriptors, const Bytes& data) {
  // The fixed part is 104 bytes: magic at 0, four zeros, 80 bytes of text at 8, "PICT" at 88,
  // width at 92, height at 94, then 8 more bytes. The text has 9 letters, hence the padding of 80
  // - 9. Tests that patch single bytes rely on these offsets.
  ByteWriter w;
  w.be32(kPicMagic).zeros(4).str("hand-made").zeros(80 - 9).str("PICT").be16(unsigned(width)).be16(unsigned(height));
  w.be32(0x3F800000u).be16(3).be16(0);
  // Descriptors go out as given. The chained flag is not derived from their position, so a test
  // can build a list that ends too early or never ends.
  for (const auto& d : descriptors) w.u8(unsigned(d[0])).u8(unsigned(d[1])).u8(unsigned(d[2])).u8(unsigned(d[3]));
  return w.raw(data).bytes;
}

Bytes runLengthRow(const std::vector<uint32_t>& row, const std::vector<int>& shifts) {
  // The shifts give the bit position of each channel in a pixel, in the order its bytes are
  // written: {16, 8, 0} writes red, green, blue.
  return captureWrites(
      [&](FILE* f) { writePICRunLengthRow(f, row.data(), int(row.size()), shifts.data(), int(shifts.size())); });
}

class PicTest : public FileCaseTest {
 protected:
  PicTest() : FileCaseTest(".pic") {}
};

TEST_F(PicTest, SavedHeaderAndRoundTrip) {
  // A row of 300 pixels is wider than the 128 that one literal packet holds, so it has to be
  // split.
  const Image8 source = pattern(300, 3);
  IMGINFO info = imageInfo(300, 3);
  std::string path = dir_.file("saved.pic");
  TUtils::ErrorCode result;
  SavePICFile(result, path.c_str(), &info, source.pixels.data());
  ASSERT_FALSE(result.error());
  Bytes bytes = readFile(path);
  ByteWriter expected;
  expected.be32(kPicMagic).zeros(4).str("File written by rastkit/Tesk 1.5").zeros(80 - 32).str("PICT");
  // Two chained descriptors close the header: red, green and blue (mask 0xE0) with the chained
  // flag set, then alpha (0x10) without it. Both are 8-bit and of type 2, mixed run-length. With
  // these 8 bytes the header is 104 + 8 = 112 bytes.
  expected.be16(300).be16(3).raw({0x3F, 0x80, 0, 0}).be16(3).be16(0).raw({1, 8, 2, 0xE0, 0, 8, 2, 0x10});
  ASSERT_GE(bytes.size(), 112u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 112), expected.bytes);

  BGRA8ImageSink back;
  IMGINFO backInfo;
  LoadPICFile(result, path.c_str(), &back, &backInfo);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(backInfo.numChannels, 4);
  EXPECT_EQ(backInfo.bitsPerPixel, 32);
  EXPECT_EQ(describeDifference(source.pixels.data(), back.pixels(), source.pixels.size()), "");
}

TEST_F(PicTest, FlatImagesRoundTrip) {
  // Rows of one short run each: the smallest files a header can announce.
  for (int width : {1, 3, 16, 128, 129, 1000}) {
    SCOPED_TRACE(width);
    // The four channels differ (alpha FF, red E6, green 80, blue 19), so swapped channels would
    // show. A short run of n pixels is stored as 127 + n, so 128 is the longest that fits a byte;
    // width 129 is the first that needs the 16-bit count.
    const std::vector<uint32_t> pixels(size_t(width) * 2, 0xFFE68019u);
    IMGINFO info = imageInfo(width, 2);
    std::string path = dir_.file("flat.pic");
    TUtils::ErrorCode result;
    SavePICFile(result, path.c_str(), &info, pixels.data());
    ASSERT_FALSE(result.error());
    BGRA8ImageSink back;
    LoadPICFile(result, path.c_str(), &back, nullptr);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    EXPECT_EQ(describeDifference(pixels.data(), back.pixels(), pixels.size()), "");
  }
}

TEST_F(PicTest, RunLengthRows) {
  const std::vector<int> rgb = {16, 8, 0};
  // 1000 equal pixels: a long run, 128 and the run as a 16-bit count.
  EXPECT_EQ(runLengthRow(std::vector<uint32_t>(1000, 0x00010203u), rgb), (Bytes{128, 0x03, 0xE8, 1, 2, 3}));
  // A B C: one literal packet of three.
  EXPECT_EQ(runLengthRow({0x000A0000u, 0x00000B00u, 0x0000000Cu}, rgb), (Bytes{2, 10, 0, 0, 0, 11, 0, 0, 0, 12}));
  // Equal in the channels written though not in the others: a run of three.
  EXPECT_EQ(runLengthRow({0x11000000u, 0x22000000u, 0x33000000u}, rgb), (Bytes{130, 0, 0, 0}));
  // 130 different pixels: literal packets of 128 and 2.
  std::vector<uint32_t> ramp;
  // The pixels differ in alpha alone, the one channel written below, so no two neighbours can form
  // a run.
  for (uint32_t i = 0; i < 130; ++i) ramp.push_back(i << 24);
  Bytes alpha = runLengthRow(ramp, {24});
  ASSERT_EQ(alpha.size(), 1u + 128 + 1 + 2);
  // A literal packet stores its length less one: 127 stands for 128 pixels, and the next count
  // byte, at 1 + 128 = 129, holds 1 for the last two.
  EXPECT_EQ(alpha[0], 127);
  EXPECT_EQ(alpha[129], 1);
}

TEST_F(PicTest, PacketTypesOnReading) {
  // A 3 x 1 image: red and green uncompressed, blue pure run-length, no alpha (so alpha 0).
  Bytes data = {1, 2, 3, 4, 5, 6, 3, 9};
  // Mask 0xC0 is red and green, so the uncompressed packet takes 3 x 2 bytes, interleaved by
  // pixel. The second packet, {3, 9}, gives blue the value 9 three times. Pixel 0 is then red 1,
  // green 2, blue 9.
  Bytes bytes = picFile(3, 1, {{1, 8, 0, 0xC0}, {0, 8, 1, 0x20}}, data);
  BGRA8ImageSink sink;
  IMGINFO info;
  TUtils::ErrorCode result;
  LoadPICFile(result, write(bytes).c_str(), &sink, &info);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(sink.pixels()[0], 0x00010209u);
  EXPECT_EQ(sink.pixels()[2], 0x00050609u);
  // Channels are counted from the descriptors' masks, not from the four bytes of a sink pixel.
  EXPECT_EQ(info.numChannels, 3);
  // Mixed packets: a literal of one, a short run of two, then a long run of 1 - a 4 x 1 alpha.
  bytes = picFile(4, 1, {{0, 8, 2, 0x10}}, {0, 7, 129, 8, 128, 0, 1, 9});
  LoadPICFile(result, write(bytes).c_str(), &sink, &info);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  // Colours that no descriptor covers stay 0.
  EXPECT_EQ(sink.pixels()[0], 0x07000000u);
  EXPECT_EQ(sink.pixels()[2], 0x08000000u);
  EXPECT_EQ(sink.pixels()[3], 0x09000000u);
}

TEST_F(PicTest, DescriptorTableGrowsByItsStep) {
  PicChannelTable table;
  EXPECT_EQ(table.growStep(), 100);
  table.setCount(1);
  EXPECT_EQ(table.capacity(), 100);
  // Capacity is rounded up to whole steps: 250 entries need three steps of 100.
  table.setCount(250);
  EXPECT_EQ(table.capacity(), 300);
  table.setCount(7, true);
  EXPECT_EQ(table.count(), 7);
}

TEST_F(PicTest, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  Bytes badMagic = picFile(1, 1, {{0, 8, 0, 0x80}}, {1});
  badMagic[0] = 0x35;
  Bytes badId = picFile(1, 1, {{0, 8, 0, 0x80}}, {1});
  // Offset 88 is the "P" of "PICT", after 4 + 4 + 80 bytes.
  badId[88] = 'X';
  // The codes separate three kinds of refusal: a wrong signature is a format error, a descriptor
  // the reader does not handle is unsupported, and packets that overrun or run out are read
  // errors. In a row of 2 pixels, 131 is a run of 4, and {128, 0, 3} and the literal count 2 both
  // mean 3. The missing rows need 4 x 2 x 4 = 32 bytes and have 20. The 60000 x 60000 image gives
  // a memory error instead.
  const Case cases[] = {
      {"bad magic", badMagic, TUtils::IMG_ERROR_FORMAT},
      {"bad id", badId, TUtils::IMG_ERROR_FORMAT},
      {"16-bit channels", picFile(1, 1, {{0, 16, 0, 0x80}}, {1, 1}), TUtils::IMG_ERROR_UNSUPPORTED},
      {"a mask with 0x08", picFile(1, 1, {{0, 8, 0, 0x88}}, {1}), TUtils::IMG_ERROR_UNSUPPORTED},
      {"a type with high bits", picFile(1, 1, {{0, 8, 0x12, 0x80}}, {1}), TUtils::IMG_ERROR_UNSUPPORTED},
      {"an unknown type", picFile(1, 1, {{0, 8, 3, 0x80}}, {1, 1, 1, 1}), TUtils::IMG_ERROR_UNSUPPORTED},
      {"a packet without channels", picFile(1, 1, {{0, 8, 0, 0}}, {}), TUtils::IMG_ERROR_UNSUPPORTED},
      {"descriptors chained on", picFile(1, 1, std::vector<std::array<int, 4>>(9, {1, 8, 0, 0x80}), Bytes(9, 0)),
       TUtils::IMG_ERROR_UNSUPPORTED},
      {"a run past the row's end", picFile(2, 1, {{0, 8, 2, 0x80}}, {131, 5}), TUtils::IMG_ERROR_READ},
      {"a long run past the row's end", picFile(2, 1, {{0, 8, 2, 0x80}}, {128, 0, 3, 5}), TUtils::IMG_ERROR_READ},
      {"literals past the row's end", picFile(2, 1, {{0, 8, 2, 0x80}}, {2, 5, 5, 5}), TUtils::IMG_ERROR_READ},
      {"a pure run past the row's end", picFile(2, 1, {{0, 8, 1, 0x80}}, {3, 5}), TUtils::IMG_ERROR_READ},
      {"rows missing", picFile(4, 2, {{0, 8, 0, 0xF0}}, Bytes(20, 0)), TUtils::IMG_ERROR_READ},
      {"a large image in a few bytes", picFile(60000, 60000, {{0, 8, 2, 0x80}}, Bytes(8, 0)), TUtils::IMG_ERROR_MEMORY},
      {"no descriptors", picFile(1, 1, {}, {}), TUtils::IMG_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BGRA8ImageSink sink;
    IMGINFO info;
    TUtils::ErrorCode result;
    LoadPICFile(result, write(c.bytes).c_str(), &sink, &info);
    EXPECT_EQ(result.getErrorCode(), c.code);
    IMGINFO header;
    LoadPICHeader(result, write(c.bytes).c_str(), &header);
    // The header reader may succeed here, since damage in the packets lies past what it has to
    // read. When it does fail, it must leave the width at 0.
    if (result.error()) {
      EXPECT_EQ(header.width, 0);
    }
  }
}

}  // namespace
