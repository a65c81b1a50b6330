// Windows bitmaps: the saved layout, hand-made files of every depth and header form, the
// memory and buffer forms, refusals of damaged headers, and the pixel-buffer writer.
#include "imageio/bmpcodec.h"

#include <gtest/gtest.h>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// Checks the bitmap codec against files assembled byte by byte. A BitmapSpec describes a file,
// bitmap() turns it into bytes, and the tests pass those bytes to the loaders from a file or from
// memory, then compare pixels written out by hand or the error code. The spec can contradict
// itself, which is how the damaged files are made. The saver tests go the other way: they write a
// file, inspect its bytes or length and load it back.
struct BitmapSpec {
  int bits = 24;
  int32_t width = 2;
  int32_t height = 2;  // negative: rows from the top
  uint32_t compression = 0;
  uint32_t headerSize = 40;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> palette;  // B, G, R, reserved packed like a pixel
  Bytes rows;                     // as stored, padded
};

Bytes bitmap(const BitmapSpec& s) {
  // At least 40 header bytes are written even if headerSize claims 12, so such a file differs in
  // its size field alone. A plain file has its data at 54; a 124-byte header with one colour puts
  // it at 14 + 124 + 4 = 142.
  const uint32_t offset = 14 + (s.headerSize > 40 ? s.headerSize : 40) + 4 * uint32_t(s.palette.size());
  ByteWriter w;
  w.str("BM").le32(offset + uint32_t(s.rows.size())).le32(0).le32(offset);
  w.le32(s.headerSize).le32(uint32_t(s.width)).le32(uint32_t(s.height)).le16(1).le16(unsigned(s.bits));
  w.le32(s.compression).le32(uint32_t(s.rows.size())).le32(2835).le32(2835).le32(s.colorsUsed).le32(0);
  if (s.headerSize > 40) w.zeros(s.headerSize - 40);
  for (uint32_t c : s.palette) w.le32(c);
  return w.raw(s.rows).bytes;
}

// What one load produces. The tests make a new one for each load, so no pixels or errors carry
// over from an earlier one.
struct Loaded {
  TUtils::ErrorCode result;
  IMGINFO info;
  BGRA8ImageSink sink;
};

void loadFile(Loaded& out, const std::string& path) { LoadBMPFile(out.result, path.c_str(), &out.sink, &out.info); }

class BmpTest : public FileCaseTest {
 protected:
  BmpTest() : FileCaseTest(".bmp") {}
};

TEST_F(BmpTest, SavedFilesAre24BitBottomUpWithPaddedRows) {
  const Image8 source = pattern(3, 5);
  IMGINFO info = imageInfo(3, 5);
  std::string path = dir_.file("saved.bmp");
  TUtils::ErrorCode result;
  SaveBMPFile(result, path.c_str(), &info, source.pixels.data());
  ASSERT_FALSE(result.error());
  Bytes bytes = readFile(path);
  // Three pixels take 9 bytes, padded to 12 because bitmap rows end on a multiple of four; five
  // such rows follow the 54 header bytes.
  ASSERT_EQ(bytes.size(), 54u + 12 * 5);
  EXPECT_EQ(bytes[28], 24);  // bits per pixel
  EXPECT_EQ(bytes[10], 54);  // data offset
  // The first stored row is the bottom one: blue, green, red of (0, 4).
  EXPECT_EQ(bytes[54], blueOf(source.at(0, 4)));
  EXPECT_EQ(bytes[56], redOf(source.at(0, 4)));

  Loaded back;
  loadFile(back, path);
  ASSERT_FALSE(back.result.error());
  EXPECT_EQ(back.info.width, 3);
  EXPECT_EQ(back.info.bitsPerPixel, 24);
  EXPECT_EQ(back.info.numChannels, 3);
  // A 24-bit file has no alpha and loads as 255, so the expected pixels get that alpha before the
  // comparison.
  std::vector<uint32_t> opaque = source.pixels;
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  EXPECT_EQ(describeDifference(opaque.data(), back.sink.pixels(), opaque.size()), "");
}

TEST_F(BmpTest, DepthsAndHeaderForms) {
  const uint32_t red = 0x00FF0000u, green = 0x0000FF00u, blue = 0x000000FFu;
  const uint32_t opaqueRed = red | 0xFF000000u, opaqueGreen = green | 0xFF000000u, opaqueBlue = blue | 0xFF000000u;
  const uint32_t black = 0xFF000000u;
  struct Case {
    const char* name;
    BitmapSpec spec;
    std::vector<uint32_t> expected;  // rows from the top
  };
  std::vector<Case> cases;
  {
    BitmapSpec s;
    s.bits = 8;
    s.colorsUsed = 2;
    s.palette = {red, green};
    // Bottom row: indices 1 and 2 (no entry: black); top row: 0 and 1.
    s.rows = {1, 2, 0, 0, 0, 1, 0, 0};
    // Expected pixels start with the top row, which is the second one stored.
    cases.push_back({"8 bits with two colours used", s, {opaqueRed, opaqueGreen, opaqueGreen, black}});
  }
  {
    BitmapSpec s;
    s.bits = 1;
    s.width = 9;
    s.height = 1;
    // colorsUsed stays 0, which stands for the full table of the depth, here two colours.
    s.palette = {blue, green};
    s.rows = {0x81, 0x80, 0, 0};  // the most significant bit first
    std::vector<uint32_t> e(9, opaqueBlue);
    // 0x81 sets the first and last of its eight pixels, and the top bit of 0x80 is pixel 8; a
    // width of nine makes the row cross into a second byte.
    e[0] = e[7] = e[8] = opaqueGreen;
    cases.push_back({"1 bit", s, e});
  }
  {
    BitmapSpec s;
    s.bits = 4;
    s.width = 3;
    s.height = 1;
    s.colorsUsed = 3;
    s.palette = {blue, green, red};
    // The nibbles 2, 1 and 0 select red, green and blue; the last nibble of the second byte is
    // unused.
    s.rows = {0x21, 0x00, 0, 0};  // high nibble first
    cases.push_back({"4 bits", s, {opaqueRed, opaqueGreen, opaqueBlue}});
  }
  {
    BitmapSpec s;
    s.bits = 32;
    s.height = -2;
    // Bytes 1, 2, 3, 4 form the little-endian pixel 0x04030201, whose alpha is 4. With the
    // negative height, the first stored row is also the first expected one.
    s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    cases.push_back({"top-down 32 bits keeps alpha", s, {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}});
  }
  {
    BitmapSpec s;
    // Two pixels fill 6 bytes and two more pad the row. Bytes 7 to 12 are the top row although
    // they are stored last.
    s.rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    cases.push_back({"24 bits bottom-up, alpha 255", s, {0xFF090807u, 0xFF0C0B0Au, 0xFF030201u, 0xFF060504u}});
  }
  {
    BitmapSpec s;
    s.bits = 8;
    s.width = 1;
    s.height = 1;
    s.headerSize = 124;  // version 5: the palette follows the longer header
    s.colorsUsed = 1;
    s.palette = {green};
    s.rows = {0, 0, 0, 0};
    cases.push_back({"version 5 header", s, {opaqueGreen}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = bitmap(c.spec);
    Loaded file;
    loadFile(file, write(bytes));
    ASSERT_FALSE(file.result.error()) << file.result.getErrorString().ptr();
    // info reports the depth of the file, not that of the 32-bit pixels in the sink.
    EXPECT_EQ(file.info.bitsPerPixel, c.spec.bits);
    // A top-down file has a negative height in its header but reports a positive one.
    EXPECT_EQ(file.info.height, std::abs(c.spec.height));
    EXPECT_EQ(describeDifference(c.expected.data(), file.sink.pixels(), c.expected.size()), "");
    // The memory form reads the same.
    Loaded memory;
    LoadBMPArray(memory.result, bytes.data(), bytes.size(), &memory.sink, &memory.info);
    ASSERT_FALSE(memory.result.error());
    EXPECT_EQ(describeDifference(c.expected.data(), memory.sink.pixels(), c.expected.size()), "");
  }
}

TEST_F(BmpTest, HeaderReadersTakeTrueColourOnly) {
  BitmapSpec s;
  // The spec has no row bytes, so success here also shows that the header readers do not require
  // the pixel data.
  const Bytes rgb = bitmap(s);
  s.bits = 8;
  s.palette = {0};
  s.rows = Bytes(8, 0);
  const Bytes mapped = bitmap(s);
  struct Case {
    const Bytes* bytes;
    int code;
  } cases[] = {{&rgb, 0}, {&mapped, TUtils::IMG_ERROR_UNSUPPORTED}};
  for (const Case& c : cases) {
    IMGINFO info;
    TUtils::ErrorCode result;
    LoadBMPHeader(result, write(*c.bytes).c_str(), &info);
    EXPECT_EQ(result.getErrorCode(), c.code);
    // A refused file leaves info at its initial zeros.
    EXPECT_EQ(info.width, c.code ? 0 : 2);
    EXPECT_EQ(info.numChannels, c.code ? 0 : 3);
    EXPECT_EQ(info.bytesPerPixel, 0);
    TUtils::ErrorCode memory;
    // The memory form is called with a null info and must still return the same code.
    LoadBMPArrayHeader(memory, c.bytes->data(), c.bytes->size(), nullptr);
    EXPECT_EQ(memory.getErrorCode(), c.code);
  }
  TUtils::ErrorCode result;
  // The null pointer is reported even though the length given is not zero.
  LoadBMPArrayHeader(result, nullptr, 10);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_MEMORY);
  EXPECT_STREQ(result.head()->message, "Can't read NULL BMP data");
}

TEST_F(BmpTest, DamagedHeadersAreRefused) {
  // Starts from a valid 24-bit file of 2 by 2 pixels, whose two padded rows take 16 bytes, and
  // applies one change. The refusal can then be put down to that change.
  auto with = [](auto change) {
    BitmapSpec s;
    s.rows = Bytes(16, 0);
    change(s);
    return bitmap(s);
  };
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  // The sizes are chosen for their limits: INT32_MIN has no positive counterpart in 32 bits, 65535
  // squared pixels of four bytes exceed a 32-bit byte count, and 100 rows of 8 bytes need 800
  // where 16 are present.
  const Case cases[] = {
      {"run-length 8 bits", with([](BitmapSpec& s) { s.bits = 8, s.compression = 1; }), TUtils::IMG_ERROR_UNSUPPORTED},
      {"run-length 4 bits", with([](BitmapSpec& s) { s.bits = 4, s.compression = 2; }), TUtils::IMG_ERROR_UNSUPPORTED},
      {"16 bits", with([](BitmapSpec& s) { s.bits = 16; }), TUtils::IMG_ERROR_UNSUPPORTED},
      {"negative width", with([](BitmapSpec& s) { s.width = -2; }), TUtils::IMG_ERROR_FORMAT},
      {"zero height", with([](BitmapSpec& s) { s.height = 0; }), TUtils::IMG_ERROR_FORMAT},
      {"lowest height", with([](BitmapSpec& s) { s.height = INT32_MIN; }), TUtils::IMG_ERROR_MEMORY},
      {"65535 square", with([](BitmapSpec& s) { s.width = s.height = 65535; }), TUtils::IMG_ERROR_MEMORY},
      {"rows missing", with([](BitmapSpec& s) { s.height = 100; }), TUtils::IMG_ERROR_READ},
      {"OS/2 header", with([](BitmapSpec& s) { s.headerSize = 12; }), TUtils::IMG_ERROR_UNSUPPORTED},
      {"not a bitmap", text("XM and some more bytes of a file that is no bitmap at all..."), TUtils::IMG_ERROR_FORMAT},
      {"headers cut short", text("BM\x10\x00"), TUtils::IMG_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded file;
    loadFile(file, write(c.bytes));
    EXPECT_EQ(file.result.getErrorCode(), c.code);
    // Both forms must agree on the code, so a check made by one of them alone would show here.
    Loaded memory;
    LoadBMPArray(memory.result, c.bytes.data(), c.bytes.size(), &memory.sink, &memory.info);
    EXPECT_EQ(memory.result.getErrorCode(), c.code);
  }
}

TEST_F(BmpTest, BufferFormTakesPaletteAlphaMinusOne) {
  BitmapSpec s;
  s.bits = 4;
  s.width = 2;
  s.height = 1;
  s.colorsUsed = 2;
  s.palette = {0x00102030u, 0x80405060u};  // fourth bytes 0 and 0x80
  // The high nibble comes first, so pixel 0 uses entry 0 and pixel 1 entry 1.
  s.rows = {0x01, 0, 0, 0};
  std::vector<uint32_t> pixels(2);
  IMGINFO info;
  TUtils::ErrorCode result;
  LoadBMPFile(result, write(bitmap(s)).c_str(), pixels.data(), &info);
  ASSERT_FALSE(result.error());
  // The stored fourth byte less one becomes the alpha: 0 wraps round to 0xFF and 0x80 gives 0x7F.
  EXPECT_EQ(pixels[0], 0xFF102030u);
  EXPECT_EQ(pixels[1], 0x7F405060u);
  EXPECT_EQ(info.width, 2);
  // Planes other than 1 are refused by the buffer form only.
  Bytes bytes = bitmap(s);
  // Byte 26 is the low byte of the planes field: 14 bytes of file header, then size, width and
  // height of four bytes each.
  bytes[26] = 2;
  LoadBMPFile(result, write(bytes).c_str(), pixels.data(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);
  // Over an open source with the array's size: an image larger than the array is refused
  // before a row is written.
  const Bytes good = bitmap(s);
  BMPSource source(good.data(), good.size());
  // The fill value makes a stray write visible when the array is declared one pixel long.
  pixels.assign(2, 0x12345678u);
  readBMPPixels(result, source, pixels.data(), 1, &info, "test");
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_MEMORY);
  EXPECT_EQ(pixels[0], 0x12345678u);
  // The refused call may have moved the source on, so the second read starts from a new one. Two
  // pixels fit the array exactly.
  source = BMPSource(good.data(), good.size());
  readBMPPixels(result, source, pixels.data(), 2, &info, "test");
  EXPECT_FALSE(result.error());
  EXPECT_EQ(pixels[1], 0x7F405060u);
}

TEST_F(BmpTest, PixelBufferRowsGoBottomUpAndAFailedRowEndsTheFile) {
  const Image8 source = pattern(5, 4, true);
  MemoryPixelBuffer pb(5, 4);
  pb.setFromImage(source);
  std::string path = dir_.file("pb.bmp");
  TUtils::ErrorCode result;
  SaveBMPFile_pb(result, path.c_str(), &pb, 0, -1, 0);
  ASSERT_FALSE(result.error());
  // One buffer read per row; a second pass over the four rows would raise the count.
  EXPECT_EQ(pb.plainCalls, 4);
  Loaded back;
  loadFile(back, path);
  ASSERT_FALSE(back.result.error());
  EXPECT_EQ(describeDifference(source.pixels.data(), back.sink.pixels(), source.pixels.size()), "");

  // Rows are read from the bottom up: refusing rows 2 and 3 stops at once, after the header.
  pb.failFromRow = 2;
  pb.offerExtended = true;
  SaveBMPFile_pb(result, path.c_str(), &pb, 0, -1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
  EXPECT_EQ(readFile(path).size(), 54u);
  EXPECT_EQ(pb.lastMode, 3);
  pb.failFromRow = -1;
  // The buffer still offers the extended form, yet flag 0x200 makes the last read use mode 0 where
  // flags of 0 gave mode 3. Success also shows that the earlier error in result was cleared.
  SaveBMPFile_pb(result, path.c_str(), &pb, 0, -1, 0x200);
  EXPECT_FALSE(result.error());
  EXPECT_EQ(pb.lastMode, 0);

  // The directory does not exist, so opening fails, and the error must carry the name of the
  // function called.
  SaveBMPFile_pb(result, dir_.file("missing/pb.bmp").c_str(), &pb, 0, -1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
  EXPECT_STREQ(result.head()->name, "SaveBMPFile_pb");
}

}  // namespace
