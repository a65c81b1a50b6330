// The tiled OpenEXR render-image file: one tile per render bucket, read back tile by tile by
// the OpenEXR library and described by its tools.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfTiledInputFile.h>
#include <gtest/gtest.h>
#include <half.h>

#include "imagefiles/exrfile.h"
#include "imagefiles/exrtiledfiledata.h"
#include "imagefiles/tests/tkimg_testutil.h"
#include "testsupport/shell.h"

namespace {

using namespace tkimgtest;
using TUtils::ErrorCode;

// One channel to create. Its position in the specs vector is the channel index c used by
// pixelValue.
struct ChannelSpec {
  int kind, typeId;
  const char* name;
  int flags;
};

// The value of component k of channel c at image pixel (x, y).
float pixelValue(int c, int x, int y, int k) {
  // Channel 6 at (10, 20), component 1, gives 48 + 1 + 0.1 + 0.25 = 49.35. Halves between 32 and
  // 64 are 1/32 apart, so a 16-bit file cannot hold this exactly and expected values must pass
  // through half first.
  return float(c) * 8.0f + float(y) * 0.05f + float(x) * 0.01f + 0.25f * float(k);
}

// The region data of one bucket, its channels in the list's order.
struct Bucket {
  // The region holds raw pointers to these callbacks. Members are destroyed in reverse order, so
  // declaring them first keeps them alive until the region is gone.
  std::vector<std::unique_ptr<TestChannel>> callbacks;
  std::unique_ptr<TestRegion> region = std::make_unique<TestRegion>();
  Bucket(const std::vector<ChannelSpec>& specs, int x0, int y0, int x1, int y1) {
    // The rectangle's end is exclusive: (0, 0)-(64, 64) covers pixels 0 to 63.
    region->setRect(x0, y0, x1, y1);
    for (const ChannelSpec& s : specs) {
      callbacks.push_back(std::make_unique<TestChannel>(s.kind, s.typeId, s.name, s.flags));
      region->addChannel(callbacks.back().get());
    }
    // An EXPECT and not an ASSERT, because gtest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(region->initBuffers());
    for (int c = 0; c < region->channelCount(); ++c) {
      TUtils::RegionChannel* ch = region->getChannel(c);
      if (!ch->buffer) continue;
      const int floats = ch->buffer->elementSize() / 4;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Elements are counted from the bucket's own corner, but the values come from image
          // coordinates, so the expected result does not depend on how the image was cut. In the
          // bucket (64, 0)-(100, 64), pixel (65, 1) is element 36 + 1 = 37.
          auto* e = static_cast<float*>(ch->buffer->getElement((y - y0) * (x1 - x0) + (x - x0)));
          for (int k = 0; k < floats; ++k) {
            // Kind 4 stores 32-bit integers in the same four-byte slots. Channel 4 at (10, 20)
            // gets 400000 + 20000 + 10 = 420010, which is unique while x stays below 1000 and y
            // below 100.
            if (ch->type == 4)
              reinterpret_cast<int32_t*>(e)[k] = c * 100000 + y * 1000 + x;
            else
              e[k] = pixelValue(c, x, y, k);
          }
        }
    }
  }
};

// A tiled file set up as the save procedure sets it up, before its first bucket.
struct TiledFile {
  std::vector<ChannelSpec> specs;
  // A one-pixel bucket that exists for its callbacks: the channel list given to the file points at
  // them. It is declared before file so that it is destroyed after it.
  Bucket listOwner;
  ExrFile file{kExrTiled};
  // The first error of the setup calls, kept here because a constructor cannot return it. Tests
  // that need a working file check it before writing buckets.
  ErrorCode setup;

  TiledFile(const std::string& path, const std::vector<ChannelSpec>& channels, int width, int height, int bits,
            const int region[5], int tileW, int tileH, int variable = 0)
      : specs(channels), listOwner(channels, 0, 0, 1, 1) {
    setup = file.Create(path.c_str(), nullptr);
    if (!setup.error()) setup = file.WriteHeader(bits);
    if (!setup.error()) setup = file.WTResolution(width, height, 1.0f);
    if (!setup.error()) setup = file.WTRenderRegion(region);
    if (!setup.error()) setup = file.WTTileInfo(tileW, tileH, variable);
    std::vector<TUtils::RegionChannelCallback*> list;
    for (auto& cb : listOwner.callbacks) list.push_back(cb.get());
    const RIChannelList channelList{int(list.size()), list.data()};
    if (!setup.error()) setup = file.WTChannelInfo(&channelList);
  }
  // Each bucket brings callbacks of its own, other objects than those in the channel list, and is
  // destroyed on return. The file must have taken all it needs by then.
  ErrorCode bucket(int x0, int y0, int x1, int y1) {
    Bucket b(specs, x0, y0, x1, y1);
    return file.WTRegion(b.region.get(), -1, 0, 0);
  }
};

const int kNoRegion[5] = {-1, 0, 0, 0, 0};

// Buckets arrive out of order, and those at the right and bottom edges are cut short: with
// 64-pixel tiles a 100-pixel image leaves 36. In the second case tiles count from the region's
// corner, so the 40 x 32 tiles start at (10, 20) and the last one is 10 x 8.
TEST(ExrTiledFile, EveryBucketIsOneTile) {
  const struct {
    const char* what;
    int region[5];
    std::vector<std::array<int, 4>> buckets;
  } cases[] = {
      {"whole image", {-1, 0, 0, 0, 0}, {{64, 64, 100, 100}, {0, 0, 64, 64}, {64, 0, 100, 64}, {0, 64, 64, 100}}},
      {"render region", {1, 10, 20, 50, 40}, {{50, 52, 60, 60}, {10, 20, 50, 52}, {50, 20, 60, 52}, {10, 52, 50, 60}}},
  };
  const std::vector<ChannelSpec> specs = {
      {2, 126, "RGB", 0}, {2, 125, "Alpha", 0}, {1, 117, "Z", 0},  {5, 145, "N", 0},
      {4, 150, "id", 0},  {6, 160, "rgba", 0},  {3, 161, "uv", 0}, {2, 102, "shown", kChannelNoFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string path = dir.file("tiled.exr");
    const int tile = c.region[0] == -1 ? 64 : 40;
    {
      TiledFile f(path, specs, 100, 100, 16, c.region, tile, c.region[0] == -1 ? 64 : 32);
      ASSERT_FALSE(f.setup.error()) << f.setup.getErrorString().ptr();
      for (const auto& b : c.buckets) ASSERT_FALSE(f.bucket(b[0], b[1], b[2], b[3]).error());
      ASSERT_FALSE(f.file.Close().error());
    }
    Imf::TiledInputFile in(path.c_str());
    EXPECT_EQ(in.header().displayWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(99, 99)));
    const Imath::Box2i dw = in.header().dataWindow();
    // x 10 plus width 50 ends at pixel 59, and y 20 plus height 40 also ends at 59, as the window
    // includes its max corner.
    if (c.region[0] != -1) {
      EXPECT_EQ(dw, Imath::Box2i(Imath::V2i(10, 20), Imath::V2i(59, 59)));
    }
    std::vector<std::string> names;
    for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) names.push_back(it.name());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "N.X", "N.Y", "N.Z", "R", "Z", "id", "rgba.A", "rgba.B",
                                               "rgba.G", "rgba.R", "uv.X", "uv.Y"}));
    EXPECT_EQ(in.header().channels().findChannel("id")->type, Imf::UINT);
    EXPECT_EQ(in.tileXSize(), unsigned(tile));
    // True only when no tile is missing, so the four buckets must have filled all four tiles.
    EXPECT_TRUE(in.isComplete());
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<float> red(size_t(w) * h), alpha(size_t(w) * h), ny(size_t(w) * h), v(size_t(w) * h);
    std::vector<uint32_t> id(size_t(w) * h);
    Imf::FrameBuffer fb;
    fb.insert("R", Imf::Slice::Make(Imf::FLOAT, red.data(), dw, 4, size_t(w) * 4));
    fb.insert("A", Imf::Slice::Make(Imf::FLOAT, alpha.data(), dw, 4, size_t(w) * 4));
    fb.insert("N.Y", Imf::Slice::Make(Imf::FLOAT, ny.data(), dw, 4, size_t(w) * 4));
    fb.insert("uv.Y", Imf::Slice::Make(Imf::FLOAT, v.data(), dw, 4, size_t(w) * 4));
    fb.insert("id", Imf::Slice::Make(Imf::UINT, id.data(), dw, 4, size_t(w) * 4));
    in.setFrameBuffer(fb);
    // Tile ranges include their last index, hence the - 1.
    in.readTiles(0, in.numXTiles() - 1, 0, in.numYTiles() - 1);
    for (int y = dw.min.y; y <= dw.max.y; y += 7)
      for (int x = dw.min.x; x <= dw.max.x; x += 5) {
        const size_t i = size_t(y - dw.min.y) * w + size_t(x - dw.min.x);
        EXPECT_EQ(red[i], float(half(pixelValue(0, x, y, 0)))) << x << "," << y;
        // Alpha is averaged in float and narrowed to half once, in that order, to match the stored
        // value exactly.
        EXPECT_EQ(alpha[i], float(half((pixelValue(1, x, y, 0) + pixelValue(1, x, y, 1) + pixelValue(1, x, y, 2)) *
                                       0.33333334f)));
        EXPECT_EQ(ny[i], float(half(pixelValue(3, x, y, 1))));
        EXPECT_EQ(v[i], float(half(pixelValue(6, x, y, 1))));
        EXPECT_EQ(id[i], uint32_t(4 * 100000 + y * 1000 + x));
      }
    if (testsupport::haveTool("exrheader")) {
      const auto res = testsupport::runCommand("exrheader " + testsupport::shellQuote(path));
      EXPECT_NE(res.output.find("single level"), std::string::npos) << res.output;
    }
    if (testsupport::haveTool("oiiotool")) {
      const auto res = testsupport::runCommand("oiiotool --info -v " + testsupport::shellQuote(path) + " 2>&1");
      EXPECT_EQ(res.exitCode, 0) << res.output;
      EXPECT_NE(res.output.find("tile size"), std::string::npos) << res.output;
    }
  }
}

TEST(ExrTiledFile, Refusals) {
  TempFolder dir;
  const std::vector<ChannelSpec> specs = {{2, 126, "RGB", 0}};
  {  // a bucket that is not a whole tile: nothing written
    TiledFile f(dir.file("a.exr"), specs, 100, 100, 16, kNoRegion, 64, 64);
    // The bucket lies inside the first tile but covers only a quarter of it.
    const ErrorCode e = f.bucket(0, 0, 32, 32);
    EXPECT_STREQ(e.getErrorString().ptr(),
                 "[ExrTiledFileData::writeRegion] Region data ((0, 0)-(32, 32)) and tile size ((0, 0)-(64, 64)) do not "
                 "match");
  }
  {  // variable buckets cannot be tiles
    // The setting itself goes in with the other setup calls. The refusal comes with the first
    // bucket, when the file is created, and the message lists the outer error before its cause.
    TiledFile f(dir.file("b.exr"), specs, 100, 100, 16, kNoRegion, 64, 64, 1);
    const ErrorCode e = f.bucket(0, 0, 64, 64);
    EXPECT_STREQ(e.getErrorString().ptr(),
                 "[ExrFile::WTRegion] Error creating OpenExr file | [ExrTiledFileData::create] Tiled OpenExr does not "
                 "support variable bucket size");
  }
  {  // without a tile size the data object writes nothing and reports nothing
    TiledFile f(dir.file("c.exr"), specs, 100, 100, 16, kNoRegion, 0, 64);
    Bucket b(specs, 0, 0, 64, 64);
    ErrorCode e;
    // Calls the data object directly, so that the result is its own and not that of
    // ExrFile::WTRegion.
    f.file.data()->writeRegion(e, b.region.get());
    EXPECT_FALSE(e.error());
  }
  {  // a tile written twice is OpenEXR's refusal, reported
    TiledFile f(dir.file("d.exr"), specs, 100, 100, 16, kNoRegion, 64, 64);
    ASSERT_FALSE(f.bucket(0, 0, 64, 64).error());
    const ErrorCode e = f.bucket(0, 0, 64, 64);
    // Only the prefix is compared, since the text after it is OpenEXR's own wording.
    EXPECT_EQ(std::string(e.getErrorString().ptr()).rfind("[ExrFile::WTRegion] Error writing tile to .exr file: ", 0),
              0u)
        << e.getErrorString().ptr();
  }
  {  // region data whose channels are not the list's is refused
    TiledFile f(dir.file("e.exr"), specs, 100, 100, 16, kNoRegion, 64, 64);
    // Both regions cover exactly one tile, so their size cannot be what is refused. The first has
    // a different channel, the second has the right one plus an extra.
    Bucket other({{1, 117, "Z", 0}}, 0, 0, 64, 64);
    EXPECT_TRUE(f.file.WTRegion(other.region.get(), -1, 0, 0).error());
    Bucket more({{2, 126, "RGB", 0}, {1, 117, "Z", 0}}, 0, 0, 64, 64);
    EXPECT_TRUE(f.file.WTRegion(more.region.get(), -1, 0, 0).error());
  }
  {  // attributes need the header that the channel list makes
    ExrTiledFileData data;
    ErrorCode e;
    const CameraInfo camera = sampleCamera();
    data.setCameraInfo(e, &camera);
    EXPECT_STREQ(e.getErrorString().ptr(), "[ExrFileDataBase::setCameraInfo] Header not created yet");
  }
}

// A single depth channel is called Z whatever its own name is. Two of them would collide under
// that name, so each keeps its own.
TEST(ExrTiledFile, DepthChannelNames) {
  const struct {
    std::vector<ChannelSpec> specs;
    std::vector<std::string> names;
  } cases[] = {
      {{{1, 117, "depth", 0}}, {"Z"}},
      {{{1, 117, "zA", 0}, {1, 117, "zB", 0}}, {"zA", "zB"}},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    TiledFile f(dir.file("z.exr"), c.specs, 16, 16, 32, kNoRegion, 16, 16);
    ASSERT_FALSE(f.setup.error());
    auto* data = static_cast<ExrTiledFileData*>(f.file.data());
    std::vector<std::string> names;
    // No bucket has been written: the header is complete once the channel list is set.
    for (auto it = data->header()->channels().begin(); it != data->header()->channels().end(); ++it)
      names.push_back(it.name());
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
