// The load and save dispatch over the type and filter tables, content hashes, and the
// library's small answers (frame-numbered names, versions).
#include <gtest/gtest.h>

#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <png.h>
#include <tiffio.h>

#include "imageio/bmpcodec.h"
#include "imageio/imagedetect.h"
#include "imageio/imagehash.h"
#include "imageio/imagelibrary.h"
#include "imageio/imageload.h"
#include "imageio/imagesave.h"
#include "imageio/jpegcodec.h"
#include "imageio/memoryimagesink.h"
#include "imageio/pngcodec.h"
#include "imageio/tests/imagetesttools.h"

namespace {

using namespace imagetest;

class DispatchTest : public ::testing::Test {
 protected:
  // Saves a small pattern under the name with the library's 8-bit dispatch.
  std::string save(const std::string& name) {
    std::string path = dir_.file(name);
    IMGINFO info = infoOf(source_);
    TUtils::ErrorCode result;
    SaveBGRA8ImageFile(result, path.c_str(), &info, source_.pixels.data());
    EXPECT_FALSE(result.error()) << name << ": " << result.getErrorString().ptr();
    return path;
  }
  static IMGINFO infoOf(const Image8& im) { return imageInfo(im.width, im.height); }
  TempFolder dir_;
  Image8 source_ = pattern(9, 4);
};

TEST_F(DispatchTest, ExtensionFirstThenContent) {
  // A JPEG named .png: the PNG reader fails, the JPEG reader's result is returned.
  std::string jpeg = save("photo.jpg");
  std::string misnamed = dir_.file("picture.png");
  fs::copy_file(jpeg, misnamed);
  BGRA8ImageSink sink;
  IMGINFO info;
  TUtils::ErrorCode result;
  LoadImageFile(result, misnamed.c_str(), &sink, &info);
  EXPECT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(info.numChannels, 3);  // what the JPEG reader reports
  EXPECT_EQ(sink.width(), 9);
  LoadImageHeader(result, misnamed.c_str(), &info);
  EXPECT_FALSE(result.error());
  EXPECT_EQ(info.bitsPerPixel, 128);

  // An extension no row lists: content alone.
  std::string bmp = save("image.bmp");
  std::string unnamed = dir_.file("image.data");
  fs::copy_file(bmp, unnamed);
  LoadImageFile(result, unnamed.c_str(), &sink, &info);
  EXPECT_FALSE(result.error());
  EXPECT_EQ(info.bitsPerPixel, 24);

  // Content no test knows, under a listed extension: the extension reader's error.
  std::string words = dir_.file("words.tga");
  writeFile(words, text("these are words, not a Targa image at all; it only has the name of one"));
  LoadImageFile(result, words.c_str(), &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  EXPECT_EQ(info.width, 0);
  std::string textPng = dir_.file("words.png");
  writeFile(textPng, text("just text"));
  LoadImageFile(result, textPng.c_str(), &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);

  // Content that is the extension's own format: its reader's error stands (an 8-bit BMP has
  // no header reader answer).
  std::string mapped = dir_.file("mapped.bmp");
  Bytes b = readFile(bmp);
  b[28] = 8;  // 8 bits per pixel: the header reader refuses it, and so does the content row
  writeFile(mapped, b);
  LoadImageHeader(result, mapped.c_str(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);
}

TEST_F(DispatchTest, FilesTheLibraryCannotRead) {
  TUtils::ErrorCode result;
  IMGINFO info;
  BGRA8ImageSink sink;
  LoadImageFile(result, dir_.file("missing.png").c_str(), &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
  EXPECT_STREQ(result.head()->name, "LoadImageFile");
  EXPECT_STREQ(result.head()->message, "Failed to open file: no such file");
  LoadImageHeader(result, nullptr, &info);
  EXPECT_STREQ(result.head()->name, "LoadImageHeader");

  // DDS by its name only: its reader refuses a header without a pixel format, and the content
  // test then answers that it knows no such format.
  std::string dds = dir_.file("texture.dds");
  Bytes ddsBytes = text("DDS ");
  ddsBytes.resize(128, 0);
  ddsBytes[4] = 124;
  writeFile(dds, ddsBytes);
  LoadImageFile(result, dds.c_str(), &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);  // the content's verdict
  std::string renamed = dir_.file("texture.bin");
  writeFile(renamed, ddsBytes);
  LoadImageFile(result, renamed.c_str(), &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_FORMAT);
  std::string psd = dir_.file("layers.psd");
  Bytes psdBytes = ByteWriter().str("8BPS").be16(1).zeros(6).be16(3).be32(8).be32(8).be16(8).be16(3).bytes;
  writeFile(psd, psdBytes);
  // A PSD header with nothing after it: the reader finds no colour-mode data to read.
  LoadImageFile(result, psd.c_str(), "Composite", nullptr, &sink, &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
}

TEST_F(DispatchTest, SavingByName) {
  struct Case {
    const char* name;
    int type;  // detected type of the file written, -1 for none written
    int code;
  } cases[] = {
      {"a.png", IMAGE_PNG, 0}, {"a.tga", IMAGE_TGA, 0}, {"a.jpeg", IMAGE_JPG, 0}, {"a.bmp", IMAGE_BMP, 0},
      {"a.rgb", IMAGE_SGI, 0}, {"a.pic", IMAGE_PIC, 0}, {"a.tif", IMAGE_TIF, 0},  {"a.hdr", -1, 5},
      {"a.psd", -1, 5},        {"a.tkimg", -1, 5},      {"a.gif", -1, 5},         {"a.exr", IMAGE_EXR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.file(c.name);
    IMGINFO info = infoOf(source_);
    TUtils::ErrorCode result;
    SaveBGRA8ImageFile(result, path.c_str(), &info, source_.pixels.data());
    EXPECT_EQ(result.getErrorCode(), c.code);
    EXPECT_EQ(TUtils::detectImageType(path.c_str()), c.type);
  }

  // Float pixels: Radiance and OpenEXR keep them, other formats take 8-bit values.
  std::vector<float> rgba = {2.0f, 0.5f, -1.0f, 0.25f, 1.0f, 0.0f, 0.0f, 1.0f};
  IMGINFO info = imageInfo(2, 1);
  TUtils::ErrorCode result;
  SaveImageFile(result, dir_.file("float.hdr").c_str(), &info, rgba.data());
  EXPECT_FALSE(result.error());
  FloatImageSink floats;
  LoadImageFile(result, dir_.file("float.hdr").c_str(), &floats, nullptr);
  EXPECT_EQ(floats.pixel(0, 0)[0], 2.0f);
  SaveImageFile(result, dir_.file("float.png").c_str(), &info, rgba.data());
  EXPECT_FALSE(result.error());
  BGRA8ImageSink bytes;
  LoadImageFile(result, dir_.file("float.png").c_str(), &bytes, nullptr);
  EXPECT_EQ(bytes.pixels()[0], 0x3FFF7F00u);
  SaveImageFile(result, dir_.file("float.psd").c_str(), &info, rgba.data());
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);
  EXPECT_FALSE(fs::exists(dir_.file("float.psd")));
  SaveImageFile(result, dir_.file("x.Exr").c_str(), &info, rgba.data());
  EXPECT_FALSE(result.error());
  LoadImageFile(result, dir_.file("x.Exr").c_str(), &floats, nullptr);
  EXPECT_EQ(floats.pixel(0, 0)[0], 2.0f);
  EXPECT_EQ(floats.pixel(0, 0)[2], -1.0f);

  IMGINFO out;
  uint32_t* converted = convertRGBAFloatToBGRA8(info, rgba.data(), &out);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted[0], 0x3FFF7F00u);  // 2 clamps to 255, 0.5 and 0.25 truncate, -1 is 0
  EXPECT_EQ(converted[1], 0xFFFF0000u);
  EXPECT_EQ(out.bitsPerPixel, 32);
  EXPECT_EQ(out.bytesPerPixel, 4);
  delete[] converted;
}

TEST_F(DispatchTest, SavingPixelBuffersByFilterIndex) {
  MemoryPixelBuffer pb(4, 3);
  pb.set(1, 1, 0.2f, 0.4f, 0.6f, 1.0f);
  struct Case {
    const char* name;
    int filter;
    int type;
    int code;
  } cases[] = {
      {"pb.exr", 6, IMAGE_EXR, 0},  {"pb.png", -1, IMAGE_PNG, 0}, {"pb.png", 1, IMAGE_BMP, 0},
      {"pb.sgi", -1, IMAGE_SGI, 0}, {"pb.hdr", 3, IMAGE_HDR, 0},  {"pb.jpg", -1, IMAGE_JPG, 0},
      {"pb.pic", 7, IMAGE_PIC, 0},  {"pb.psd", 9, -1, 5},         {"pb.x", 10, -1, 5},
      {"pb.x", 11, -1, 5},          {"pb.x", -2, -1, 5},          {"pb.gif", -1, -1, 5},
      {"frame.tif", -1, IMAGE_TIF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.filter));
    std::string path = dir_.file(c.name);
    std::error_code ec;
    fs::remove(path, ec);
    TUtils::ErrorCode result;
    SaveImageFile_pb(result, path.c_str(), &pb, 0, -1, c.filter);
    EXPECT_EQ(result.getErrorCode(), c.code);
    EXPECT_EQ(TUtils::detectImageType(path.c_str()), c.type);
  }
}

TEST_F(DispatchTest, TiffWriterFields) {
  std::string path = save("strips.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, rows = 0;
  uint16_t samples = 0, bits = 0, planar = 0, format = 0, photometric = 0, compression = 0, extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  EXPECT_EQ(width, 9u);
  EXPECT_EQ(samples, 4);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(format, SAMPLEFORMAT_UINT);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  EXPECT_EQ(rows, 8u);
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra), 0);
  std::vector<uint8_t> row(9 * 4);
  ASSERT_EQ(TIFFReadScanline(tif, row.data(), 2, 0), 1);
  EXPECT_EQ(row[4 * 3], redOf(source_.at(3, 2)));
  EXPECT_EQ(row[4 * 3 + 3], alphaOf(source_.at(3, 2)));
  TIFFClose(tif);
}

TEST_F(DispatchTest, ContentHashes) {
  struct Case {
    const char* text;
    const char* hash;
  } cases[] = {
      {"made by a renderer SHA-1=0123456789abcdef", "0123456789abcdef"},
      {"SHA-1=first SHA-1=second", "second"},
      {"SHA-1=0123456789012345678901234567890123456789ABCDEFGHIJ", "012345678901234567890123456789012345678"},
      {"sha-1=lower case", nullptr},
      {"SHA-1", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64] = "untouched";
    EXPECT_EQ(findHashText(c.text, out, sizeof out), c.hash != nullptr);
    EXPECT_STREQ(out, c.hash ? c.hash : "untouched");
  }
  char small[8];
  EXPECT_TRUE(findHashText("SHA-1=0123456789", small, sizeof small));
  EXPECT_STREQ(small, "0123456");
  EXPECT_FALSE(findHashText(nullptr, small, sizeof small));

  // The hash in an OpenEXR comment and a TIFF description, found by name and by content.
  std::string exr = dir_.file("hashed.exr");
  {
    Imf::Header header(2, 2);
    header.insert("comments", Imf::StringAttribute("rendered; SHA-1=abcdef0123"));
    Imf::RgbaOutputFile file(exr.c_str(), header, Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> pixels(4);
    file.setFrameBuffer(pixels.data(), 1, 2);
    file.writePixels(2);
  }
  std::string tif = save("hashed.tif");
  {
    TIFF* t = TIFFOpen(tif.c_str(), "r+");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "SHA-1=9876543210");
    TIFFRewriteDirectory(t);
    TIFFClose(t);
  }
  char out[41];
  EXPECT_TRUE(readEXRHash(exr.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "abcdef0123");
  EXPECT_FALSE(readEXRHash(exr.c_str(), out, 40));
  EXPECT_TRUE(readTIFHash(tif.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "9876543210");
  EXPECT_TRUE(getImageHash(exr.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "abcdef0123");
  std::string tifAsPng = dir_.file("hashed-tif.png");
  fs::copy_file(tif, tifAsPng);
  EXPECT_TRUE(getImageHash(tifAsPng.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "9876543210");
  EXPECT_FALSE(getImageHash(save("plain.png").c_str(), out, sizeof out));
  EXPECT_FALSE(getImageHash(dir_.file("missing.exr").c_str(), out, sizeof out));
  EXPECT_FALSE(readTIFHash(exr.c_str(), out, sizeof out));
}

TEST(ImageLibraryTest, FrameNamesAndVersions) {
  char out[64];
  makeImageFileName("shot.png", false, 12, 4, out, sizeof out);
  EXPECT_STREQ(out, "shot.png");
  makeImageFileName("shot.png", true, 12, 4, out, sizeof out);
  EXPECT_STREQ(out, "shot.0012.png");
  makeImageFileName("shot_#.png", true, 7, 3, out, sizeof out);
  EXPECT_STREQ(out, "shot_007.png");
  char tiny[6];
  makeImageFileName("longer-name.png", true, 1, 2, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "longe");

  TUtils::Table<TUtils::CharStringPair> versions;
  getImageLibraryVersions(versions);
  ASSERT_EQ(versions.count(), 4);
  EXPECT_STREQ(versions[0].key.ptr(), "libjpeg");
  EXPECT_STREQ(versions[0].value.ptr(), "6b");
  EXPECT_STREQ(versions[1].key.ptr(), "libpng");
  EXPECT_STREQ(versions[1].value.ptr(), PNG_LIBPNG_VER_STRING);
  EXPECT_STREQ(versions[2].key.ptr(), "libtiff");
  EXPECT_NE(std::string(TIFFGetVersion()).find(versions[2].value.ptr()), std::string::npos);
  EXPECT_STREQ(versions[3].value.ptr(), "EXR_VERSION 2");
}

}  // namespace
