// The image-info record, the type and filter tables and the writer settings.
#include "imageio/imagetypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(ImageTypesTest, InfoRecordStartsAllZero) {
  IMGINFO info;
  // Copies the first 56 bytes of the record as 14 integers, so the test needs no field names. A
  // float field of 0.0 also passes, its bits being all zero.
  int32_t fields[14];
  std::memcpy(fields, &info, sizeof fields);
  for (int32_t v : fields) EXPECT_EQ(v, 0);
  info.displayWindow.set(1, 2, 3, 4);
  EXPECT_EQ(info.displayWindow.a, 1);
  EXPECT_EQ(info.displayWindow.d, 4);
}

// A row's position is not its type id: BMP has id 0 but stands in row 3. Code that has an id must
// therefore go through findImageTypeRow before it indexes the table.
TEST(ImageTypesTest, TypeTableRowsInFixedOrder) {
  struct Row {
    const char* extensions;
    ImageType type;
  };
  // The array takes its size from the table's count. If the count grows and no row is added here,
  // the new row has null extensions and the comparison with the table's text fails.
  const Row expected[kImageTypeCount] = {
      {".PNG", IMAGE_PNG},
      {".TGA", IMAGE_TGA},
      {".JPG|.JPEG|.JPE", IMAGE_JPG},
      {".BMP", IMAGE_BMP},
      {".EXR", IMAGE_EXR},
      {".HDR", IMAGE_HDR},
      {".SGI|.RGB|.RGBA", IMAGE_SGI},
      {".PIC", IMAGE_PIC},
      {".TIF|.TIFF", IMAGE_TIF},
      {".PSD", IMAGE_PSD},
      {".DDS", IMAGE_DDS},
  };
  for (int row = 0; row < kImageTypeCount; ++row) {
    SCOPED_TRACE(row);
    EXPECT_STREQ(imageTypeTable[row].extensions, expected[row].extensions);
    EXPECT_EQ(imageTypeTable[row].typeId, expected[row].type);
    // DDS has no lookup: content detection never answers it.
    EXPECT_EQ(findImageTypeRow(expected[row].type), expected[row].type == IMAGE_DDS ? -1 : row);
  }
  // The ids the rest of the program uses.
  EXPECT_EQ(IMAGE_BMP, 0);
  EXPECT_EQ(IMAGE_TIF, 8);
  EXPECT_EQ(IMAGE_DDS, 10);
  EXPECT_EQ(findImageTypeRow(-1), -1);
  // 11 is the first value after the highest id, IMAGE_DDS.
  EXPECT_EQ(findImageTypeRow(11), -1);
  // The PSD row is loaded by the dispatcher with its layer options, never through the table.
  EXPECT_EQ(imageTypeTable[findImageTypeRow(IMAGE_PSD)].loadFile, nullptr);
}

// This table has its own order and spelling: lower-case extensions without dots, separated by
// semicolons, where the type table uses capitals, dots and bars. A row number of one table is of
// no use in the other.
TEST(ImageTypesTest, FilterTableRows) {
  const char* expected[kImageFilterCount][2] = {
      {"png", "Portable Network Graphics (*.png)"},
      {"bmp", "Windows bitmap (*.bmp)"},
      {"tga", "Targa image file (*.tga)"},
      {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
      {"sgi;rgb;rgba", "Silicon Graphics (*.sgi *.rgb *.rgba)"},
      {"jpg;jpeg", "JPEG image file (*.jpg *.jpeg)"},
      {"exr", "OpenEXR image file (*.exr)"},
      {"pic", "Softimage PICT file (*.pic)"},
      {"tif;tiff", "Tagged image file format (*.tif *.tiff)"},
      {"psd", "Photoshop (*.psd)"},
      {"tkimg", "Tesk image file (*.tkimg)"},
  };
  for (int row = 0; row < kImageFilterCount; ++row) {
    EXPECT_STREQ(imageFilterTable[row].extensions, expected[row][0]);
    EXPECT_STREQ(imageFilterTable[row].description, expected[row][1]);
  }
}

// Reads the settings as they stand when the test runs, so a test in the same process that changes
// one has to put it back.
TEST(ImageTypesTest, WriterSettingDefaults) {
  EXPECT_EQ(jpegQuality, 85);
  EXPECT_EQ(pngCompressionLevel, 5);
  EXPECT_EQ(pngBitsPerChannel, 8);
  EXPECT_EQ(tiffBitsPerChannel, 8);
  EXPECT_EQ(tiffContiguous, 0);
  EXPECT_EQ(sgiBitsPerChannel, 8);
  EXPECT_EQ(tgaImageType, 2);
  EXPECT_EQ(exrBitsPerChannel, 32);
}

TEST(ImageTypesTest, ByteSwaps) {
  EXPECT_EQ(swapBytes16(0x1234), 0x3412);
  EXPECT_EQ(swapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(swapBytes32(swapBytes32(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST(ImageTypesTest, BigEndianStreamFields) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(writeBE16(f, 0x01DA));
  EXPECT_TRUE(writeBE32(f, 0x5380F634u));
  EXPECT_TRUE(putByte(f, 0xFE));
  EXPECT_TRUE(writeBE16(f, 0xABCD));
  // C requires a repositioning between writing and reading the same stream, and this one also goes
  // back to the first byte.
  std::rewind(f);
  unsigned char raw[9];
  ASSERT_EQ(std::fread(raw, 1, sizeof raw, f), sizeof raw);
  const unsigned char expected[9] = {0x01, 0xDA, 0x53, 0x80, 0xF6, 0x34, 0xFE, 0xAB, 0xCD};
  // Comparing raw bytes fixes the order in the file by itself; the readers below could otherwise
  // agree with writers that share the same wrong order.
  EXPECT_EQ(std::memcmp(raw, expected, sizeof raw), 0);

  std::rewind(f);
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  EXPECT_TRUE(readBE16(f, v16));
  EXPECT_EQ(v16, 0x01DA);
  EXPECT_TRUE(readBE32(f, v32));
  EXPECT_EQ(v32, 0x5380F634u);
  EXPECT_EQ(getByte(f), 0xFE);
  // Two bytes left: a 32-bit read runs out and reports it.
  EXPECT_FALSE(readBE32(f, v32));
  // v32 still held 0x5380F634 from the read above, so 0 shows that a failed read overwrites its
  // target.
  EXPECT_EQ(v32, 0u);
  // The failed 32-bit read has used up the last two bytes, so even a 16-bit read finds nothing.
  EXPECT_FALSE(readBE16(f, v16));
  EXPECT_EQ(getByte(f), EOF);
  std::fclose(f);
}

TEST(ImageTypesTest, MinMaxOfThree) {
  // Across the rows the largest and the smallest value each stand in the first, second and third
  // place once or more; the last row has all three equal.
  const float cases[][5] = {
      // a, b, c, max, min
      {1, 2, 3, 3, 1}, {3, 2, 1, 3, 1}, {2, 3, 1, 3, 1}, {-1, -5, 0, 0, -5}, {4, 4, 4, 4, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(max3(c[0], c[1], c[2]), c[3]);
    EXPECT_EQ(min3(c[0], c[1], c[2]), c[4]);
  }
}

}  // namespace
