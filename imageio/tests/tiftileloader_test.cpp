// The tiled TIFF texture loader over files written by libtiff itself: tiles of every level
// arrive at their positions (edge tiles clipped, a tile past the level gives nothing), the
// direct decoder and libtiff's RGBA reader (for CMYK) agree with what was written, and an
// untiled or missing file is refused with its image error.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imageio/tiffcodec.h"
#include "imageio/tiftileloader.h"
#include "imageio/tests/imagetesttools.h"
#include "testsupport/tempfolder.h"

namespace {

using imagetest::RecordingSink;

// Levels of a square texture, 8-bit RGB (or CMYK), tiles 16 x 16, whose pixel (x, y) of level
// l is (40 l, 3 x, 3 y), each directory marked as a texture.
std::string writeTexture(const testsupport::TempFolder& dir, const std::string& name, std::vector<uint32_t> sizes,
                         bool cmyk = false) {
  const std::string path = dir.file(name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (size_t l = 0; l < sizes.size(); l++) {
    const uint32_t size = sizes[l], tw = 16, channels = cmyk ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tw);
    TIFFSetField(tif, TIFFTAG_PIXAR_TEXTUREFORMAT, "Plain Texture");
    std::vector<uint8_t> tile(size_t(tw) * tw * channels);
    for (uint32_t ty = 0; ty < size; ty += tw)
      for (uint32_t tx = 0; tx < size; tx += tw) {
        for (uint32_t y = 0; y < tw; y++)
          for (uint32_t x = 0; x < tw; x++) {
            uint8_t* p = &tile[(size_t(y) * tw + x) * channels];
            if (cmyk)  // cyan only: red goes down as cyan goes up
              p[0] = uint8_t(255 - 3 * (tx + x)), p[1] = p[2] = p[3] = 0;
            else
              p[0] = uint8_t(40 * l), p[1] = uint8_t(3 * (tx + x)), p[2] = uint8_t(3 * (ty + y));
          }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

TEST(TiffTileLoader, TilesOfEveryLevelArriveAtTheirPositions) {
  testsupport::TempFolder dir("tiftiles");
  ASSERT_TRUE(dir.ok());
  const std::string path = writeTexture(dir, "texture.tif", {40, 20, 10});
  TIFTileLoaderParams loader(path.c_str());
  TUtils::ErrorCode result;
  LoadTIFHeaderEx(result, path.c_str(), &loader);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  ASSERT_TRUE(loader.mipMapped);
  ASSERT_EQ(loader.numLevels(), 3);
  struct Case {
    int tileX, tileY, level;
    size_t pixels;
    int firstX, firstY;
  };
  // Level 0 again after level 2: the directory follows the level asked for.
  const Case cases[] = {{0, 0, 0, 16 * 16, 0, 0}, {2, 1, 0, 8 * 16, 32, 16}, {1, 1, 1, 4 * 4, 16, 16},
                        {0, 0, 2, 10 * 10, 0, 0}, {1, 0, 0, 16 * 16, 16, 0}, {3, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tileX << ", " << c.tileY << " of level " << c.level);
    RecordingSink sink;
    loader.loadTile(result, c.tileX, c.tileY, c.level, &sink);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    ASSERT_EQ(sink.pixels.size(), c.pixels);
    if (!c.pixels) continue;
    ASSERT_EQ(sink.pixels.begin()->first, std::make_pair(c.firstX, c.firstY));
    for (const auto& [at, rgba] : sink.pixels) {
      EXPECT_FLOAT_EQ(rgba[0], float(40 * c.level) / 255.0f);
      EXPECT_FLOAT_EQ(rgba[1], float(3 * at.first) / 255.0f);
      EXPECT_FLOAT_EQ(rgba[2], float(3 * at.second) / 255.0f);
    }
  }
}

TEST(TiffTileLoader, LibtiffsRgbaReaderTakesWhatTheDecoderDoesNotAndFailuresAreCodes) {
  testsupport::TempFolder dir("tiftiles");
  ASSERT_TRUE(dir.ok());
  const std::string path = writeTexture(dir, "cmyk.tif", {32}, true);
  TIFTileLoaderParams cmyk(path.c_str());
  TUtils::ErrorCode result;
  LoadTIFHeaderEx(result, path.c_str(), &cmyk);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  RecordingSink sink;
  cmyk.loadTile(result, 1, 0, 0, &sink);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  ASSERT_EQ(sink.pixels.size(), 16u * 16u);
  // Cyan 255 - 3x: red 3x, green and blue full.
  for (const auto& [at, rgba] : sink.pixels) {
    EXPECT_NEAR(rgba[0], float(3 * at.first) / 255.0f, 1.5f / 255.0f) << at.first << ", " << at.second;
    EXPECT_NEAR(rgba[1], 1.0f, 1.0f / 255.0f);
    EXPECT_EQ(rgba[3], 1.0f);
  }

  // A file without tiles, and one that is not there.
  const std::string flat = dir.file("flat.tif");
  TIFF* tif = TIFFOpen(flat.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  uint8_t row[4] = {1, 2, 3, 4};
  TIFFWriteScanline(tif, row, 0, 0);
  TIFFClose(tif);
  TIFTileLoaderParams untiled(flat.c_str());
  LoadTIFHeaderEx(result, flat.c_str(), &untiled);
  ASSERT_FALSE(result.error());
  untiled.loadTile(result, 0, 0, 0, &sink);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_UNSUPPORTED);
  TIFTileLoaderParams missing(dir.file("none.tif").c_str());
  missing.tiled = true;
  missing.tileWidth = missing.tileHeight = 16;
  missing.width = missing.height = 16;
  missing.loadTile(result, 0, 0, 0, &sink);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
}

TEST(TiffTileLoader, RowsWidenInPlaceToTheirStride) {
  // Three rows of 2 bytes widened to 4: each row keeps its bytes at its new start.
  unsigned char b[12] = {1, 2, 3, 4, 5, 6};
  shiftRowsToStride(b, 1, 4, 0, 2, 3);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(b[5], 4);
  EXPECT_EQ(b[8], 5);
  EXPECT_EQ(b[9], 6);
}

}  // namespace
