// PNG: palette, low-depth and 16-bit files written by libpng itself, the header readers'
// refusal of palettes, damaged data, and the writers' layouts as libpng reads them back.
#include "imageio/pngcodec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// The rows must hold a whole number of equal rows, because libpngFile divides their size by the
// height. An empty palette or transparency leaves that chunk out.
struct PngSpec {
  int width, height, depth, colourType;
  std::vector<png_color> palette;
  Bytes transparency;  // palette alphas
  Bytes rows;          // packed as stored
};

void appendToBytes(png_structp png, png_bytep data, size_t n) {
  // The io pointer is the Bytes object that libpngFile handed to png_set_write_fn.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

Bytes libpngFile(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports errors by jumping back to this point, so it must
  // be set before the calls that can fail. The caller then gets an empty result, which the tests
  // check for.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, appendToBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes their chunks ahead
  // of the image data.
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.transparency.empty()) png_set_tRNS(png, info, s.transparency.data(), int(s.transparency.size()), nullptr);
  png_write_info(png, info);
  // Derived from the data, so packed depths need no special case: 8 x 8 RGB gives 192 / 8 = 24
  // bytes, and two 4-bit pixels give 1.
  const size_t rowBytes = s.rows.size() / size_t(s.height);
  for (int y = 0; y < s.height; ++y) png_write_row(png, s.rows.data() + size_t(y) * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG's stored rows as libpng reads them without transforms.
struct RawPng {
  // Grey is colour type 0, so the -1 keeps a failed read from passing as a grey image.
  int width = 0, height = 0, depth = 0, colourType = -1;
  Bytes rows;
};
// Reads from the current position, which must be the PNG signature, and leaves the file open for
// the caller. On a libpng error it returns a default RawPng.
RawPng readRawFrom(FILE* f) {
  RawPng raw;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return RawPng();
  }
  png_init_io(png, f);
  png_read_info(png, info);
  raw.width = int(png_get_image_width(png, info));
  raw.height = int(png_get_image_height(png, info));
  raw.depth = png_get_bit_depth(png, info);
  raw.colourType = png_get_color_type(png, info);
  // No transforms are set, so this is the stored row size, and 16-bit samples keep their
  // big-endian byte order.
  const size_t rowBytes = png_get_rowbytes(png, info);
  raw.rows.resize(rowBytes * size_t(raw.height));
  for (int y = 0; y < raw.height; ++y) png_read_row(png, raw.rows.data() + size_t(y) * rowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return raw;
}

RawPng readRaw(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return RawPng();
  // The error jump ends inside readRawFrom, so the file is closed here whether or not the read
  // worked.
  RawPng raw = readRawFrom(f);
  std::fclose(f);
  return raw;
}

// A valid 1 x 1 grey PNG: its signature and IHDR chunk are the first 33 bytes.
const Bytes& good8() {
  // Built on the first call and then shared, so callers copy from it.
  static const Bytes bytes = libpngFile({1, 1, 8, PNG_COLOR_TYPE_GRAY, {}, {}, {7}});
  return bytes;
}

class PngTest : public FileCaseTest {
 protected:
  PngTest() : FileCaseTest(".png") {}
};

TEST_F(PngTest, ExpandedOnReading) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<uint32_t> expected;
    int channels;
    bool floats;
  };
  // The expected pixels are alpha, red, green, blue from the top byte down. In the first case
  // entry 0 has alpha 128 (0x80) and entry 1, past the end of the transparency list, is opaque.
  // The 4-bit byte 0x10 holds index 1, then 0, so the second colour comes first. The bits of 0xA0
  // begin 1, 0, 1: white, black, white. Grey 9 with alpha 200 becomes 0xC8090909.
  const Case cases[] = {
      {"palette with transparency",
       {2, 1, 8, PNG_COLOR_TYPE_PALETTE, {{255, 0, 0}, {0, 0, 255}}, {128}, {0, 1}},
       {0x80FF0000u, 0xFF0000FFu},
       4,
       false},
      {"palette without",
       {2, 1, 4, PNG_COLOR_TYPE_PALETTE, {{1, 2, 3}, {4, 5, 6}}, {}, {0x10}},
       {0xFF040506u, 0xFF010203u},
       3,
       false},
      {"1-bit grey", {3, 1, 1, PNG_COLOR_TYPE_GRAY, {}, {}, {0xA0}}, {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}, 1, false},
      {"grey and alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {}, {}, {9, 200}}, {0xC8090909u}, 2, false},
      {"16-bit grey", {1, 1, 16, PNG_COLOR_TYPE_GRAY, {}, {}, {0x80, 0x00}}, {}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = libpngFile(c.spec);
    ASSERT_FALSE(bytes.empty());
    const std::string path = write(bytes);
    FloatImageSink floats;
    BGRA8ImageSink sink;
    IMGINFO info;
    TUtils::ErrorCode result;
    // The cast gives both branches of the choice one pointer type. Only the 16-bit case is read
    // into the float sink.
    LoadPNGFile(result, path.c_str(), c.floats ? static_cast<ImageSink*>(&floats) : &sink, &info);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    EXPECT_EQ(info.numChannels, c.channels);
    if (c.floats) {
      EXPECT_EQ(floats.floatWrites(), 1);
      // Samples are divided by the full range 65535, so 0x8000 lands slightly above one half.
      EXPECT_FLOAT_EQ(floats.pixel(0, 0)[0], 32768.0f / 65535.0f);
      EXPECT_EQ(floats.pixel(0, 0)[1], floats.pixel(0, 0)[0]);
      EXPECT_EQ(floats.pixel(0, 0)[3], 1.0f);
      EXPECT_EQ(info.bitsPerPixel, 16);
      EXPECT_EQ(info.bytesPerPixel, 2);
    } else {
      EXPECT_EQ(describeDifference(c.expected.data(), sink.pixels(), c.expected.size()), "");
      // After expansion the loader reports 8 bits per channel even for 1-bit and 4-bit files; the
      // header readers below report the stored depth, so the 1-bit grey file gives 8 here and 1
      // there.
      EXPECT_EQ(info.bitsPerPixel, 8 * c.channels);
    }
    // The memory form reads the same; the header readers refuse palettes.
    BGRA8ImageSink memory;
    LoadPNGArray(result, bytes.data(), bytes.size(), &memory, nullptr);
    ASSERT_FALSE(result.error());
    // The memory form is given an 8-bit sink in every case, so for the 16-bit file only its
    // success is checked.
    if (!c.floats) {
      EXPECT_EQ(describeDifference(sink.pixels(), memory.pixels(), c.expected.size()), "");
    }
    const bool palette = c.spec.colourType == PNG_COLOR_TYPE_PALETTE;
    IMGINFO header;
    LoadPNGHeader(result, path.c_str(), &header);
    EXPECT_EQ(result.getErrorCode(), palette ? TUtils::IMG_ERROR_UNSUPPORTED : 0);
    // A refused palette file must leave the info at zero.
    EXPECT_EQ(header.width, palette ? 0 : c.spec.width);
    EXPECT_EQ(header.bitsPerPixel, palette ? 0 : c.spec.depth * c.channels);
    LoadPNGArrayHeader(result, bytes.data(), bytes.size(), &header);
    EXPECT_EQ(result.getErrorCode(), palette ? TUtils::IMG_ERROR_UNSUPPORTED : 0);
  }
}

TEST_F(PngTest, DamagedDataReturnsAnError) {
  const Bytes good = libpngFile({8, 8, 8, PNG_COLOR_TYPE_RGB, {}, {}, Bytes(8 * 8 * 3, 77)});
  Bytes badCrc = good;
  // The checksum starts at 29: 8 bytes of signature, 4 of length, 4 of type and 13 of header data.
  badCrc[29] ^= 0xFF;  // inside IHDR's checksum
  Bytes badSignature = good;
  badSignature[0] = 0x88;
  // Those 20 bytes are the 12-byte end chunk, the 4-byte checksum of the image data and the last 4
  // bytes of the compressed data.
  const Bytes cut(good.begin(), good.begin() + long(good.size()) - 20);
  Bytes huge = libpngFile({8, 8, 8, PNG_COLOR_TYPE_GRAY, {}, {}, Bytes(64, 0)});
  struct Case {
    const char* name;
    const Bytes* bytes;
    int code;
  } cases[] = {
      {"a bad checksum", &badCrc, TUtils::IMG_ERROR_FORMAT},
      {"no signature", &badSignature, TUtils::IMG_ERROR_FORMAT},
      {"cut in its image data", &cut, TUtils::IMG_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BGRA8ImageSink sink;
    TUtils::ErrorCode result;
    LoadPNGFile(result, write(*c.bytes).c_str(), &sink, nullptr);
    EXPECT_EQ(result.getErrorCode(), c.code);
    LoadPNGArray(result, c.bytes->data(), c.bytes->size(), &sink, nullptr);
    EXPECT_EQ(result.getErrorCode(), c.code);
  }
  // A header that claims far more rows than the compressed data can hold: refused before any
  // allocation (the checksum is made right again, so only the size is wrong).
  huge[16 + 2] = 0x30;  // width 0x3008
  // Width is stored big-endian at 16 to 19 and height at 20 to 23, so the third byte of each turns
  // 8 into 0x3008, or 12296. Together they claim about 151 million pixels.
  huge[20 + 2] = 0x30;  // height 0x3008
  // A chunk's checksum covers its type and data, here 4 + 13 = 17 bytes from offset 12. Left
  // stale, it would give the same error code and the size would not be tested at all.
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), huge.data() + 12, 17));
  huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
  BGRA8ImageSink sink;
  TUtils::ErrorCode result;
  LoadPNGArray(result, huge.data(), huge.size(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  // A width of 0 shows that the sink was not given a size before the refusal.
  EXPECT_EQ(sink.width(), 0);
  // The non-zero size makes the null pointer itself the reason for the error.
  LoadPNGArray(result, nullptr, 4, &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_MEMORY);
  EXPECT_STREQ(result.head()->message, "Can't read NULL PNG data");
}

TEST_F(PngTest, AChunkThatClaimsAGigabyteCostsNone) {
  // A 1 x 1 image with a pCAL chunk whose length says 1 GB, read in a child process that
  // reports how far its peak memory grew.
  ByteWriter w;
  // The length field says 0x3FFFFFFF bytes, but only 16 follow the chunk's type.
  w.raw(Bytes(good8().begin(), good8().begin() + 33)).be32(0x3FFFFFFFu).str("pCAL").zeros(16);
  const Bytes bytes = w.bytes;
  // Peak memory belongs to a whole process and does not fall again, so the load is measured in a
  // process of its own.
  pid_t child = fork();
  if (child == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    BGRA8ImageSink sink;
    TUtils::ErrorCode result;
    LoadPNGArray(result, bytes.data(), bytes.size(), &sink, nullptr);
    getrusage(RUSAGE_SELF, &after);
    const long grownKB = after.ru_maxrss - before.ru_maxrss;
    // The exit status is the only answer the parent gets: 0 needs both the format error and growth
    // under 128 MB, as ru_maxrss counts in kilobytes on Linux. _exit skips the exit handlers and
    // output buffers inherited from the parent.
    _exit(result.getErrorCode() == TUtils::IMG_ERROR_FORMAT && grownKB < 128 * 1024 ? 0 : 1);
  }
  // If fork fails, child is -1 and waitpid, with no child to wait for, returns -1 too, so the
  // comparison below holds. The starting status of -1 does not count as a normal exit, so the test
  // still fails.
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PngTest, WritersLayouts) {
  const Image8 source = pattern(5, 2);
  IMGINFO info = imageInfo(5, 2, 32);
  std::string path = dir_.file("saved.png");
  TUtils::ErrorCode result;
  SavePNGFile(result, path.c_str(), &info, source.pixels.data());
  ASSERT_FALSE(result.error());
  RawPng raw = readRaw(path);
  EXPECT_EQ(raw.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(raw.depth, 8);
  ASSERT_EQ(raw.rows.size(), 5u * 2 * 4);
  // The file stores red first and alpha fourth, whereas blue is in the lowest byte of the source
  // pixels.
  EXPECT_EQ(raw.rows[0], redOf(source.at(0, 0)));
  EXPECT_EQ(raw.rows[3], alphaOf(source.at(0, 0)));
  info.bitsPerPixel = 64;
  SavePNGFile(result, path.c_str(), &info, source.pixels.data());
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);

  MemoryPixelBuffer pb(5, 2);
  pb.set(0, 0, 1.0f, 0.5f, 0.25f, 0.75f);
  // The global depth is put back before the assertion, which would leave the function on failure
  // and pass 16 bits on to later tests.
  const int saved = pngBitsPerChannel;
  pngBitsPerChannel = 16;
  // The fifth argument decides on alpha: -1 gives an RGB file here, while 1 in the later save
  // gives RGBA.
  SavePNGFile_pb(result, path.c_str(), &pb, 0, -1, 0);
  pngBitsPerChannel = saved;
  ASSERT_FALSE(result.error());
  raw = readRaw(path);
  EXPECT_EQ(raw.colourType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(raw.depth, 16);
  ASSERT_EQ(raw.rows.size(), 5u * 2 * 6);
  // Values are rounded, not cut: 0.5 x 65535 = 32767.5 becomes 0x8000 and 0.25 x 65535 = 16383.75
  // becomes 0x4000.
  EXPECT_EQ(Bytes(raw.rows.begin(), raw.rows.begin() + 6), (Bytes{0xFF, 0xFF, 0x80, 0x00, 0x40, 0x00}));

  SavePNGFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  ASSERT_FALSE(result.error());
  raw = readRaw(path);
  EXPECT_EQ(raw.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
  // The same rounding at 8 bits: 127.5 gives 128, 63.75 gives 64 and the alpha 191.25 gives 191.
  EXPECT_EQ(Bytes(raw.rows.begin(), raw.rows.begin() + 4), (Bytes{255, 128, 64, 191}));
  // The second of the two rows is refused, so the error arises after the first was accepted.
  pb.failFromRow = 1;
  SavePNGFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
}

}  // namespace
