// JPEG: grey and colour files written by libjpeg itself, the header readers' fixed answer,
// cut buffers, damaged data, and the writers.
#include "imageio/jpegcodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

// A JPEG of width x height with components 1 (grey ramp) or 3 (colour pattern), in memory.
Bytes libjpegFile(int width, int height, int components, int quality = 95) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // jpeg_std_error installs libjpeg's default handlers, whose error_exit ends the process, so a
  // failure in this helper stops the test program. The handler must be in place before
  // jpeg_create_compress, which can itself raise errors.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer of size 0 makes jpeg_mem_dest allocate and grow its own.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  // Set before jpeg_set_defaults, which derives the stored colour space from it: grey stays one
  // component, RGB becomes YCbCr.
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(size_t(width) * size_t(components));
  for (int y = 0; y < height; ++y) {
    // The sum wraps at 256. For example x = 2, y = 1, c = 1 gives 16 + 3 + 80 = 99.
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) row[size_t(x * components + c)] = JSAMPLE((x * 8 + y * 3 + c * 80) & 0xFF);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  // Finishing flushes the last bytes and sets the final data and size, so the copy below must come
  // after it. Destroying the compressor does not free the output buffer, which is why it is freed
  // by hand.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(data, data + size);
  std::free(data);
  return bytes;
}

class JpegTest : public FileCaseTest {
 protected:
  JpegTest() : FileCaseTest(".jpg") {}
};

TEST_F(JpegTest, GreyFilesAndTheHeaderReadersFixedAnswer) {
  const Bytes grey = libjpegFile(16, 8, 1);
  IMGINFO header;
  TUtils::ErrorCode result;
  LoadJPGHeader(result, write(grey).c_str(), &header);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(header.width, 16);
  // The header readers answer 4 channels of 32 bits, so 128 bits or 16 bytes, even for this
  // one-component file. The full loaders below report the real channel count.
  EXPECT_EQ(header.bitsPerPixel, 128);
  EXPECT_EQ(header.numChannels, 4);
  EXPECT_EQ(header.bytesPerPixel, 16);
  LoadJPGArrayHeader(result, grey.data(), grey.size(), &header);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(header.numChannels, 4);

  BGRA8ImageSink file, memory;
  IMGINFO info;
  LoadJPGFile(result, write(grey).c_str(), &file, &info);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(info.numChannels, 1);
  EXPECT_EQ(info.bitsPerPixel, 8);
  EXPECT_EQ(info.bytesPerPixel, 4);
  // Grey is spread over red, green and blue, and the missing alpha reads as opaque.
  for (int i = 0; i < 16 * 8; ++i) {
    uint32_t p = file.pixels()[i];
    EXPECT_TRUE(redOf(p) == greenOf(p) && greenOf(p) == blueOf(p) && alphaOf(p) == 255) << std::hex << p;
  }
  LoadJPGArray(result, grey.data(), grey.size(), &memory, nullptr);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(describeDifference(file.pixels(), memory.pixels(), 16 * 8), "");
}

TEST_F(JpegTest, CutAndDamagedData) {
  const Bytes colour = libjpegFile(64, 64, 3);
  // Cut in the middle: the memory source cannot refill, the file source ends the image itself.
  const Bytes cut(colour.begin(), colour.begin() + long(colour.size() / 2));
  BGRA8ImageSink sink;
  // One result serves all the calls, so a loader that succeeds must also clear the error left by
  // the call before it.
  TUtils::ErrorCode result;
  LoadJPGArray(result, cut.data(), cut.size(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  LoadJPGFile(result, write(cut).c_str(), &sink, nullptr);
  EXPECT_FALSE(result.error());

  Bytes scrambled = colour;
  // The first 20 bytes, the start marker and the JFIF segment, stay intact. The file still looks
  // like a JPEG and the damage is met while its tables are read.
  for (size_t i = 20; i < 200 && i < scrambled.size(); ++i) scrambled[i] = uint8_t(i * 7);
  LoadJPGArray(result, scrambled.data(), scrambled.size(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  const Bytes notJpeg = text("not a JPEG file at all, just words");
  LoadJPGArrayHeader(result, notJpeg.data(), notJpeg.size(), nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  // A null pointer is told apart from bad data by its code and message.
  LoadJPGArray(result, nullptr, 0, &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_MEMORY);
  EXPECT_STREQ(result.head()->message, "Can't read NULL JPEG data");

  // A frame header that claims far more pixels than the data can code.
  Bytes big = libjpegFile(8, 8, 1);
  // After the bytes FF C0 come a 2-byte length, a 1-byte precision, then height and width, both
  // big-endian. Offsets 5 and 7 are therefore their high bytes, and 0x0008 becomes 0x2F08, or
  // 12040. That claims about 145 million pixels from a file coded for 64.
  for (size_t i = 0; i + 8 < big.size(); ++i)
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      big[i + 5] = 0x2F;  // height 0x2F08
      big[i + 7] = 0x2F;  // width 0x2F08
      break;
    }
  LoadJPGArray(result, big.data(), big.size(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
}

TEST_F(JpegTest, WritersDropAlpha) {
  const Image8 source = pattern(24, 16);
  IMGINFO info = imageInfo(24, 16);
  std::string path = dir_.file("saved.jpg");
  TUtils::ErrorCode result;
  SaveJPGFile(result, path.c_str(), &info, source.pixels.data());
  ASSERT_FALSE(result.error());
  BGRA8ImageSink back;
  IMGINFO backInfo;
  LoadJPGFile(result, path.c_str(), &back, &backInfo);
  ASSERT_FALSE(result.error());
  EXPECT_EQ(backInfo.numChannels, 3);
  // Whatever alpha the source had, it comes back as 255.
  for (int i = 0; i < 24 * 16; ++i) EXPECT_EQ(alphaOf(back.pixels()[i]), 255u);

  MemoryPixelBuffer pb(24, 16);
  pb.setFromImage(source);
  pb.failFromRow = 10;  // a refused row is still written, and reported
  // jpegQuality is shared by the whole program, so it is put back right after the save, before any
  // check can leave the test.
  const int saved = jpegQuality;
  jpegQuality = 30;
  SaveJPGFile_pb(result, path.c_str(), &pb, 0, 1, 0);
  jpegQuality = saved;
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
  LoadJPGFile(result, path.c_str(), &back, &backInfo);
  EXPECT_FALSE(result.error());
  // All 16 rows are in the file although rows 10 to 15 were refused, so the error code is the only
  // sign of the failure.
  EXPECT_EQ(backInfo.height, 16);
  // The folder "none" was not made, so the file cannot be opened; the error carries the name of
  // the function that met it.
  SaveJPGFile(result, dir_.file("none/saved.jpg").c_str(), &info, source.pixels.data());
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
  EXPECT_STREQ(result.head()->name, "SaveJPGFile");
}

}  // namespace
