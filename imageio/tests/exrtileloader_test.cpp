// The tiled OpenEXR texture loader over files written by OpenEXR itself: each tile of each mip
// level delivers its pixels at their image positions, edge tiles only their part, a grey
// texture (v, v, v, a) with a missing alpha read as 1, one open file serves every request,
// and a missing or damaged file is an image read error, not an exception.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfTiledOutputFile.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imageio/exrcodec.h"
#include "imageio/exrtileloader.h"
#include "imageio/tests/imagetesttools.h"
#include "testsupport/tempfolder.h"

namespace {

using imagetest::RecordingSink;

// A 40 x 20 MIPMAP_LEVELS file of 16 x 8 tiles whose pixel (x, y) of level l is (l, x, y), or
// with grey the one channel "Y" = x + y, without alpha either way.
void writeTexture(const std::string& path, bool grey) {
  const int width = 40, height = 20;
  Imf::Header header(width, height);
  for (const char* c : grey ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"})
    header.channels().insert(c, Imf::Channel(Imf::FLOAT));
  header.setTileDescription(Imf::TileDescription(16, 8, Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN));
  Imf::TiledOutputFile out(path.c_str(), header);
  for (int l = 0; l < out.numLevels(); ++l) {
    const Imath::Box2i dw = out.dataWindowForLevel(l);
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    const int channels = grey ? 1 : 3;
    std::vector<float> plane(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float* p = &plane[(size_t(y) * w + x) * channels];
        if (grey)
          p[0] = float(x + y);
        else
          p[0] = float(l), p[1] = float(x), p[2] = float(y);
      }
    Imf::FrameBuffer fb;
    const size_t xs = sizeof(float) * channels, ys = xs * size_t(w);
    if (grey) fb.insert("Y", Imf::Slice::Make(Imf::FLOAT, plane.data(), dw, xs, ys));
    for (int c = 0; !grey && c < 3; ++c)
      fb.insert(c == 0 ? "R" : c == 1 ? "G" : "B", Imf::Slice::Make(Imf::FLOAT, plane.data() + c, dw, xs, ys));
    out.setFrameBuffer(fb);
    out.writeTiles(0, out.numXTiles(l) - 1, 0, out.numYTiles(l) - 1, l);
  }
}

TEST(ExrTileLoader, TilesOfEveryLevelArriveAtTheirPositions) {
  testsupport::TempFolder dir("exrtiles");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("texture.exr");
  writeTexture(path, false);
  EXRTileLoaderParams loader(path.c_str());
  TUtils::ErrorCode result;
  LoadEXRHeaderEx(result, path.c_str(), &loader);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  ASSERT_EQ(loader.tileWidth, 16);
  ASSERT_GE(loader.numLevels(), 3);
  struct Case {
    int tileX, tileY, level;
    size_t pixels;  // an edge tile holds only the texture's part
    int firstX, firstY;
  };
  const Case cases[] = {{0, 0, 0, 16 * 8, 0, 0},
                        {2, 1, 0, 8 * 8, 32, 8},
                        {2, 2, 0, 8 * 4, 32, 16},
                        {1, 0, 1, 4 * 8, 16, 0},
                        {0, 0, 2, 10 * 5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tileX << ", " << c.tileY << " of level " << c.level);
    RecordingSink sink;
    loader.loadTile(result, c.tileX, c.tileY, c.level, &sink);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    ASSERT_EQ(sink.pixels.size(), c.pixels);
    ASSERT_EQ(sink.pixels.begin()->first, std::make_pair(c.firstX, c.firstY));
    for (const auto& [at, rgba] : sink.pixels) {
      EXPECT_EQ(rgba[0], float(c.level));
      EXPECT_EQ(rgba[1], float(at.first));
      EXPECT_EQ(rgba[2], float(at.second));
      EXPECT_EQ(rgba[3], 1.0f) << "no alpha in the file: 1";
    }
  }
}

TEST(ExrTileLoader, GreyTexturesAndFailures) {
  testsupport::TempFolder dir("exrtiles");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("grey.exr");
  writeTexture(path, true);
  EXRTileLoaderParams grey(path.c_str());
  TUtils::ErrorCode result;
  LoadEXRHeaderEx(result, path.c_str(), &grey);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  ASSERT_LT(grey.numChannels, 3);
  RecordingSink sink;
  grey.loadTile(result, 1, 1, 0, &sink);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  const std::vector<float>& p = sink.pixels.at({17, 9});
  EXPECT_EQ(p, (std::vector<float>{26, 26, 26, 1}));
  // A tile outside the level, then a texture whose file is gone: read errors with OpenEXR's
  // message, and the loader still answers later requests.
  grey.loadTile(result, 9, 9, 0, &sink);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  EXPECT_EQ(std::string(result.head()->message).rfind("OpenEXR error: ", 0), 0u) << result.head()->message;
  grey.loadTile(result, 0, 0, 1, &sink);
  EXPECT_FALSE(result.error());
  EXRTileLoaderParams missing(dir.file("none.exr").c_str());
  missing.numChannels = 4;
  missing.tileWidth = 16;
  missing.tileHeight = 8;
  missing.loadTile(result, 0, 0, 0, &sink);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  // Closed, it opens the file again at the next request.
  grey.closeFile();
  sink.pixels.clear();
  grey.loadTile(result, 0, 0, 0, &sink);
  EXPECT_FALSE(result.error());
  EXPECT_EQ(sink.pixels.size(), 16u * 8u);
}

}  // namespace
