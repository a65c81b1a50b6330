// SGI images: the writers' layouts, channel counts, run-length rows of one and two bytes,
// and refusals of damaged files.
#include "imageio/sgicodec.h"

#include <gtest/gtest.h>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// Builds SGI files byte by byte, or has the savers write them, then checks the stored bytes or
// what the loader decodes into a BGRA sink. Hand-made files start from sgiHeader, which pads to
// 512 bytes so that pixel data or row tables follow directly; rleFile adds the tables and packets.
// The fixture's load() writes such bytes to disk and runs the loader on them, leaving the error
// code for the test to judge. Files store rows bottom first and one plane per channel, while the
// sink's pixels run from the top row, so expected values are reordered between the two.
Bytes sgiHeader(int storage, int bpc, int x, int y, int z, uint16_t magic = kSgiMagic) {
  ByteWriter w;
  w.be16(magic).u8(unsigned(storage)).u8(unsigned(bpc)).be16(3).be16(unsigned(x)).be16(unsigned(y)).be16(unsigned(z));
  return w.be32(0).be32(255).zeros(512 - 20).bytes;
}

// A run-length file of one channel whose rows are the given packet bytes.
Bytes rleFile(int bpc, int width, const std::vector<Bytes>& rows) {
  ByteWriter w;
  w.raw(sgiHeader(1, bpc, width, int(rows.size()), 1));
  // Packets follow two tables of 32-bit entries, starts then lengths, hence 8 bytes a row. Offsets
  // count from the start of the file: with one row the first packet is at 520.
  uint32_t at = 512 + 8 * uint32_t(rows.size());
  for (const Bytes& r : rows) {
    w.be32(at);
    at += uint32_t(r.size());
  }
  for (const Bytes& r : rows) w.be32(uint32_t(r.size()));
  for (const Bytes& r : rows) w.raw(r);
  return w.bytes;
}

class SgiTest : public FileCaseTest {
 protected:
  SgiTest() : FileCaseTest(".sgi") {}
  // Declare a new one for each load, so that no pixels or error carry over from an earlier file.
  struct Loaded {
    TUtils::ErrorCode result;
    IMGINFO info;
    BGRA8ImageSink sink;
  };
  void load(Loaded& out, const Bytes& bytes) { LoadSGIFile(out.result, write(bytes).c_str(), &out.sink, &out.info); }
};

TEST_F(SgiTest, SavedFileHoldsFourPlanesFromTheBottomRow) {
  const std::vector<uint32_t> pixels = {0x44332211u, 0x88776655u};  // 2 x 1
  IMGINFO info = imageInfo(2, 1);
  std::string path = dir_.file("two.sgi");
  TUtils::ErrorCode result;
  SaveSGIFile(result, path.c_str(), &info, pixels.data());
  ASSERT_FALSE(result.error());
  Bytes bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 520u);
  // Pixels are 0xAARRGGBB, so the planes come out red 33 77, green 22 66, blue 11 55, alpha 44 88:
  // 512 + 4 planes of 2 bytes = 520.
  EXPECT_EQ(Bytes(bytes.begin() + 512, bytes.end()), (Bytes{0x33, 0x77, 0x22, 0x66, 0x11, 0x55, 0x44, 0x88}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), path.substr(0, 79));

  const Image8 source = pattern(7, 3);
  info.width = 7;
  info.height = 3;
  SaveSGIFile(result, path.c_str(), &info, source.pixels.data());
  Loaded back;
  load(back, readFile(path));
  ASSERT_FALSE(back.result.error());
  EXPECT_EQ(back.info.bitsPerPixel, 32);
  EXPECT_EQ(describeDifference(source.pixels.data(), back.sink.pixels(), source.pixels.size()), "");
}

TEST_F(SgiTest, PixelBufferWriterDepths) {
  MemoryPixelBuffer pb(3, 2);
  pb.set(0, 0, 1.0f, 0.5f, 0.0f, 1.0f);
  pb.set(2, 1, 0.25f, 1.0f, 0.75f, 0.5f);
  std::string path = dir_.file("pb.sgi");
  TUtils::ErrorCode result;
  sgiBitsPerChannel = 16;
  SaveSGIFile_pb(result, path.c_str(), &pb, 0, -1, 0);
  // Put the global depth back before the assertion, which would leave the test on failure and let
  // 16 bits leak into later tests.
  sgiBitsPerChannel = 8;
  ASSERT_FALSE(result.error());
  Bytes bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 512u + 3 * 2 * 6);
  EXPECT_EQ(bytes[3], 2);   // bytes per channel
  EXPECT_EQ(bytes[11], 3);  // z size
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), (Bytes{0, 0, 0xFF, 0xFF}));
  // Red plane, bottom row first: (0, 1) (1, 1) (2, 1), then (0, 0): 65535 most significant byte first.
  EXPECT_EQ(bytes[512 + 4], 0x40);
  // Pixel (0, 0) follows the three 2-byte samples of the bottom row, so its red of 1.0 is at 512 +
  // 6.
  EXPECT_EQ(bytes[512 + 6], 0xFF);
  EXPECT_EQ(bytes[512 + 7], 0xFF);

  // Passing 1 instead of -1 adds the alpha plane. Values round to nearest at 8 bits: 0.25 gives
  // 0x40, 0.75 gives 0xBF and 0.5 gives 0x80.
  SaveSGIFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  ASSERT_FALSE(result.error());
  Loaded back;
  load(back, readFile(path));
  ASSERT_FALSE(back.result.error());
  EXPECT_EQ(back.sink.pixels()[0], 0xFFFF8000u);
  EXPECT_EQ(back.sink.pixels()[5], 0x8040FFBFu);
  // A refused row ends that channel's rows and the file.
  pb.failFromRow = 0;
  SaveSGIFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
}

TEST_F(SgiTest, ChannelCounts) {
  // One channel is spread as opaque grey, and three get alpha 0xFF. Two channels load without
  // error and report their count, but the pixel is expected to be 0.
  struct Case {
    int z;
    uint32_t colour;
  } cases[] = {{1, 0xFF101010u}, {2, 0u}, {3, 0xFF102030u}, {4, 0x40102030u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    ByteWriter w;
    w.raw(sgiHeader(0, 1, 1, 1, c.z));
    for (uint8_t v : {0x10, 0x20, 0x30, 0x40}) {
      // A 1 x 1 image has one byte per plane, so stop after z bytes.
      if (w.bytes.size() == 512u + size_t(c.z)) break;
      w.u8(v);
    }
    Loaded out;
    load(out, w.bytes);
    ASSERT_FALSE(out.result.error());
    EXPECT_EQ(out.sink.pixels()[0], c.colour);
    EXPECT_EQ(out.info.numChannels, c.z);
  }
}

TEST_F(SgiTest, RunLengthRowsOfOneAndTwoBytes) {
  // Bottom row first: a run of 3 x 9, then a literal 1 2.
  Loaded one;
  load(one, rleFile(1, 3, {{0x03, 9, 0}, {0x82, 1, 2, 0x01, 7, 0}}));
  ASSERT_FALSE(one.result.error()) << one.result.getErrorString().ptr();
  // Top row first, the reverse of the file. A count byte with the high bit set copies that many
  // literals, one without it repeats the next byte, and 0 ends the row: 0x82 1 2, 0x01 7 gives 1 2
  // 7.
  const uint32_t grey[6] = {1, 2, 7, 9, 9, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(one.sink.pixels()[i], 0xFF000000u | grey[i] * 0x010101u) << i;

  // Two bytes a channel: counts and samples are 16-bit; the high byte of a sample is kept.
  Loaded two;
  load(two, rleFile(2, 2, {{0x00, 0x82, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00}}));
  ASSERT_FALSE(two.result.error()) << two.result.getErrorString().ptr();
  EXPECT_EQ(two.sink.pixels()[0], 0xFF121212u);
  EXPECT_EQ(two.sink.pixels()[1], 0xFFABABABu);
  EXPECT_EQ(two.info.bitsPerPixel, 16);
}

TEST_F(SgiTest, DamagedFilesAreRefused) {
  Bytes startPastEnd = rleFile(1, 2, {{0x02, 5, 0}});
  // Changes the low byte of the big-endian offset: 520 (0x208) becomes 767 (0x2FF), while the file
  // ends at 523.
  startPastEnd[515] = 0xFF;  // the row's start offset
  // 40000 rows over four channels need 320000 bytes of tables, but only the header is present.
  Bytes hugeTables = sgiHeader(1, 1, 10000, 10000, 4);
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  // Contradictions in the header or packets give a format error, and data that runs out gives a
  // read error. The row cut short declares 4 literals, which fit its width of 4, so only the
  // missing bytes can fail it.
  const Case cases[] = {
      {"little-endian magic", sgiHeader(0, 1, 1, 1, 1, 0xDA01), TUtils::IMG_ERROR_FORMAT},
      {"header cut short", Bytes(100, 0), TUtils::IMG_ERROR_FORMAT},
      {"three bytes a channel", sgiHeader(0, 3, 1, 1, 1), TUtils::IMG_ERROR_UNSUPPORTED},
      {"zero height", sgiHeader(0, 1, 4, 0, 1), TUtils::IMG_ERROR_FORMAT},
      {"a run past the row's end", rleFile(1, 2, {{0x05, 5, 0}}), TUtils::IMG_ERROR_FORMAT},
      {"literals past the row's end", rleFile(1, 2, {{0x83, 5, 5, 5, 0}}), TUtils::IMG_ERROR_FORMAT},
      {"a row cut short", rleFile(1, 4, {{0x84, 5, 5}}), TUtils::IMG_ERROR_READ},
      {"a row starting past the end", startPastEnd, TUtils::IMG_ERROR_READ},
      {"tables larger than the file", hugeTables, TUtils::IMG_ERROR_READ},
      {"verbatim planes missing", sgiHeader(0, 1, 50, 50, 3), TUtils::IMG_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded out;
    load(out, c.bytes);
    EXPECT_EQ(out.result.getErrorCode(), c.code);
  }
  IMGINFO info;
  TUtils::ErrorCode result;
  LoadSGIHeader(result, write(cases[0].bytes).c_str(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  // The header alone is enough here, though the run-length tables are absent: 2 bytes x 8 x 3
  // channels = 48 bits.
  LoadSGIHeader(result, write(sgiHeader(1, 2, 640, 480, 3)).c_str(), &info);
  EXPECT_FALSE(result.error());
  EXPECT_EQ(info.bitsPerPixel, 48);
  EXPECT_EQ(info.numChannels, 3);
}

}  // namespace
