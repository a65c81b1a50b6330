// The environment image read from an HDRI map's plugins: directions to pixels, the wrappers'
// multipliers, the orientation matrix and the flips; other textures as their mean colour.
#include <cmath>
#include <string>
#include <vector>

#include "imageio/imagesave.h"
#include "platform/core/engine/environmentmap.h"
#include "plugins/plainparams.h"
#include "testsupport/engine/enginescene.h"
#include "testsupport/tempfolder.h"

namespace {

using TUtils::Color;
using TUtils::TeskPlugin;
using TUtils::Vector;

// A 4 x 2 image: the upper row by longitude red, green, blue, yellow (from -X over -Y, +X and
// +Y), the lower row grey.
std::string writeImage(testsupport::TempFolder& dir) {
  // Each pixel spans a quarter turn of longitude, so red covers -X to -Y and has its centre at the
  // diagonal between them.
  const float upper[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  std::vector<float> pixels;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) {
      const float* c = upper[x];
      const float grey[3] = {0.25f, 0.25f, 0.25f};
      if (y == 1) c = grey;
      pixels.insert(pixels.end(), {c[0], c[1], c[2], 1.0f});
    }
  IMGINFO info;
  info.width = 4;
  info.height = 2;
  info.bitsPerPixel = 32;
  info.numChannels = info.bytesPerPixel = 4;
  const std::string path = dir.file("sky.hdr");
  TUtils::ErrorCode result;
  SaveImageFile(result, path.c_str(), &info, pixels.data());
  // An empty path tells the caller that saving failed; the test stops on it before building any
  // plugins.
  return result.error() ? "" : path;
}

struct Chain {
  TeskPlugin *top, *gen;
};

// TexMaxGamma (multiplier) over TexBitmap over its buffer, with an environment generator.
Chain hdriChain(testsupport::EngineScene& s, const std::string& path, float multiplier, const TUtils::Matrix& m,
                bool flipU) {
  // The chain is built from the bottom up, since each plugin parameter needs the plugin it points
  // to: buffer and generator go into the bitmap texture, and that into the gamma wrapper, which is
  // where reading starts.
  TeskPlugin* buffer = s.make("buffer", "BitmapBuffer");
  buffer->setParameter(s.own(new TUtils::DefStringParam("file", path.c_str(), 1)));
  TeskPlugin* gen = s.make("gen", "UVWGenEnvironment");
  gen->setParameter(s.own(new TUtils::DefStringParam("mapping_type", "spherical_tesk", 0)));
  gen->setParameter(s.own(new TUtils::DefMatrixParam("uvw_matrix", m, 0)));
  // Negating the first axis turns u into -u, with no offset to bring it back, so the lookup has to
  // wrap. The diagonal +X+Y is at u = 0.625, the blue pixel; -0.625 wraps to 0.375, the green one.
  const TUtils::Matrix flips(Vector(flipU ? -1.0f : 1.0f, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
  gen->setParameter(s.own(
      new TUtils::DefTransformParam("uvw_transform", TUtils::PreciseTransform(flips, TUtils::PreciseVector()), 0)));
  TeskPlugin* tex = s.make("tex", "TexBitmap");
  tex->setParameter(s.own(new TUtils::DefPluginParam("bitmap", buffer, nullptr, 0)));
  tex->setParameter(s.own(new TUtils::DefPluginParam("uvwgen", gen, nullptr, 0)));
  TeskPlugin* gamma = s.make("gamma", "TexMaxGamma");
  gamma->setParameter(s.own(new TUtils::DefPluginParam("input", tex, nullptr, 0)));
  gamma->setParameter(s.own(new TUtils::DefFloatParam("multiplier", multiplier, 0)));
  return {gamma, gen};
}

// The tolerance leaves room for the .hdr format, which keeps about eight bits a channel: a step of
// 1/128 at 1.0, or 0.016 once the multiplier has doubled it.
void expectColour(const Color& seen, const Color& want, const std::string& what) {
  EXPECT_NEAR(seen.r, want.r, 0.02f) << what;
  EXPECT_NEAR(seen.g, want.g, 0.02f) << what;
  EXPECT_NEAR(seen.b, want.b, 0.02f) << what;
}

// The x and y size of a unit vector halfway between two axes, which is the middle of a pixel's
// longitude range and so the furthest from its neighbours.
const float kS = std::sqrt(0.5f);

TEST(EnvironmentMap, DirectionsShowTheirPixelsTurnedAndScaledByTheMap) {
  testsupport::TempFolder dir("environmentmap");
  ASSERT_TRUE(dir.ok());
  const std::string path = writeImage(dir);
  ASSERT_FALSE(path.empty());
  // A quarter turn about Z: what the image holds at +X is seen at +Y.
  const TUtils::Matrix quarter(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1));
  struct Case {
    const char* what;
    TUtils::Matrix m;
    bool flipU;
    // Not normalised. With z = 0.1 the direction rises only about 6 degrees, yet must give the
    // upper row's colour with no grey mixed in. The case below looks along +Y, the border of two
    // pixels, which does no harm as that row is one grey.
    Vector dir;
    // The file's colour times the multiplier of 2 set on the wrapper: red 1 becomes 2, grey 0.25
    // becomes 0.5.
    Color want;
  } cases[] = {
      {"-X-Y", TUtils::Matrix::identity(), false, Vector(-kS, -kS, 0.1f), Color(2, 0, 0)},
      {"+X-Y", TUtils::Matrix::identity(), false, Vector(kS, -kS, 0.1f), Color(0, 2, 0)},
      {"+X+Y", TUtils::Matrix::identity(), false, Vector(kS, kS, 0.1f), Color(0, 0, 2)},
      {"-X+Y", TUtils::Matrix::identity(), false, Vector(-kS, kS, 0.1f), Color(2, 2, 0)},
      {"below", TUtils::Matrix::identity(), false, Vector(0, 1, -0.5f), Color(0.5f, 0.5f, 0.5f)},
      {"turned: -X+Y shows +X+Y's", quarter, false, Vector(-kS, kS, 0.1f), Color(0, 0, 2)},
      {"turned: +X+Y shows +X-Y's", quarter, false, Vector(kS, kS, 0.1f), Color(0, 2, 0)},
      {"flipped across: +X+Y shows +X-Y's", TUtils::Matrix::identity(), true, Vector(kS, kS, 0.1f), Color(0, 2, 0)},
  };
  for (const Case& c : cases) {
    // hdriChain() gives its plugins fixed names, so each case gets a scene of its own and does not
    // meet the plugins of the case before.
    testsupport::EngineScene s;
    const Chain chain = hdriChain(s, path, 2.0f, c.m, c.flipU);
    std::shared_ptr<const TUtils::EnvironmentImage> image;
    Color constant;
    std::vector<std::string> notes;
    ASSERT_TRUE(TUtils::readEnvironmentTexture(chain.top, &image, &constant, &notes)) << c.what;
    ASSERT_TRUE(image) << c.what;
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(notes.empty()) << c.what << ": " << notes.front();
    expectColour(image->along(c.dir), c.want, c.what);
  }
}

// Both ways to end without an image: a texture that is no bitmap succeeds and fills the constant
// colour, while a bitmap whose file cannot be loaded fails and leaves a note.
TEST(EnvironmentMap, OtherTexturesGiveTheirMeanAndAnImageWithoutPixelsNothing) {
  testsupport::EngineScene s;
  TeskPlugin* flat = s.make("flat", "TexAColor");
  flat->setParameter(s.own(new TUtils::DefAColorParam("texture", TUtils::AColor(0.2f, 0.4f, 0.6f, 1), 0)));
  std::shared_ptr<const TUtils::EnvironmentImage> image;
  Color constant;
  std::vector<std::string> notes;
  ASSERT_TRUE(TUtils::readEnvironmentTexture(flat, &image, &constant, &notes));
  EXPECT_FALSE(image);
  expectColour(constant, Color(0.2f, 0.4f, 0.6f), "the colour texture's own");

  // Building the chain does not need the file to exist; the failure shows only when the texture is
  // read.
  const Chain missing = hdriChain(s, "/nonexistent/sky.hdr", 1.0f, TUtils::Matrix::identity(), false);
  EXPECT_FALSE(TUtils::readEnvironmentTexture(missing.top, &image, &constant, &notes));
  EXPECT_FALSE(image);
  // Stops the test here if the count is wrong, because the next line indexes the first note.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("no pixels"), std::string::npos) << notes[0];
}

}  // namespace
