// Textures evaluated at surface points: the checker's squares, the gradient's and the ramp's
// colours along their axis, mixes and the output wrapper over them, a bitmap's pixels where the
// coordinates put them (v up), wrapping and mirroring, the channel generator's transform, the
// mean where the surface lacks the channel, and no tree for what does not vary.
#include <string>
#include <vector>

#include "imageio/imagesave.h"
#include "platform/core/engine/texturemeans.h"
#include "platform/core/engine/texturetree.h"
#include "platform/core/tests/texturetest.h"
#include "testsupport/tempfolder.h"

namespace {

using TUtils::Color;
using TUtils::TeskPlugin;
using TUtils::TextureTree;
using TUtils::Vector;

// Channel 1 at a fixed point; no other channel.
class At : public TUtils::TextureCoords {
 public:
  At(float u, float v) : p_(u, v, 0.0f) {}
  bool uvw(int channel, Vector* out) const override {
    if (channel != 1) return false;
    *out = p_;
    return true;
  }

 private:
  Vector p_;
};

class EngineTextureTree : public coretest::TextureTest {
 protected:
  EngineTextureTree() { tolerance = 1e-4; }
  // A channel generator of channel 1 scaling u and v by su, sv, on tex.
  TeskPlugin* generator(TeskPlugin* tex, float su = 1.0f, float sv = 1.0f, int channel = 1) {
    TeskPlugin* gen = make((std::string(tex->getPluginName()) + "_uvwgen").c_str(), "UVWGenChannel");
    integer(gen, "uvw_channel", channel);
    const TUtils::Matrix m(Vector(su, 0, 0), Vector(0, sv, 0), Vector(0, 0, 1));
    c.scene.replaceParam(gen,
                         c.params.own(new TUtils::DefTransformParam(
                             "uvw_transform", TUtils::PreciseTransform(m, TUtils::PreciseVector(0, 0, 0)), 0)),
                         0.0);
    link(tex, "uvwgen", gen);
    return gen;
  }
  TeskPlugin* checker(const char* name, Color a, Color b, float su = 1.0f, int channel = 1) {
    TeskPlugin* p = make(name, "TexChecker");
    color(p, "black_color", a);
    color(p, "white_color", b);
    generator(p, su, 1.0f, channel);
    return p;
  }
};

const Color kBlack(0, 0, 0), kWhite(1, 1, 1), kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1);

TEST_F(EngineTextureTree, PatternsVaryAlongTheirCoordinates) {
  TeskPlugin* checks = checker("checks", kBlack, kWhite);
  TeskPlugin* gradient = make("gradient", "TexGradient");
  color(gradient, "color1", kRed);
  color(gradient, "color2", kGreen);
  color(gradient, "color3", kBlue);
  number(gradient, "middle", 0.5f);
  generator(gradient);
  TeskPlugin* ramp = make("ramp", "TexGradRamp");
  // The end keys first, as the host gives them.
  rampKeys(ramp, "key", {{0.0f, kBlack}, {1.0f, kWhite}, {0.5f, kRed}});
  generator(ramp);
  TeskPlugin* mix = make("mix", "TexMix");
  link(mix, "color1", checks);
  color(mix, "color2", kRed);
  number(mix, "mix_map", 0.5f);
  TeskPlugin* output = make("output", "TexOutput");
  link(output, "texmap", checks);
  acolor(output, "color_mult", TUtils::AColor(0.5f, 1, 1, 1));
  // A colour-pipeline texture shows its base: its transform is not modelled.
  TeskPlugin* lut = make("lut", "TexLut");
  link(lut, "basemap", checks);

  struct Case {
    const char* what;
    TeskPlugin* tex;
    float u, v;
    Color want;
  };
  const Case cases[] = {
      {"checker, lower left square", checks, 0.25f, 0.25f, kBlack},
      {"checker, lower right square", checks, 0.75f, 0.25f, kWhite},
      {"checker, upper left square", checks, 0.25f, 0.75f, kWhite},
      {"checker, upper right square", checks, 0.75f, 0.75f, kBlack},
      {"checker, wrapped past 1", checks, 1.25f, 0.25f, kBlack},
      {"checker, wrapped below 0", checks, -0.25f, 0.25f, kWhite},
      {"gradient, top", gradient, 0.5f, 0.99999f, kRed},
      {"gradient, middle", gradient, 0.5f, 0.5f, kGreen},
      {"gradient, bottom", gradient, 0.5f, 0.0f, kBlue},
      {"gradient, a quarter from the top", gradient, 0.5f, 0.75f, Color(0.5f, 0.5f, 0)},
      {"ramp, first key", ramp, 0.0f, 0.5f, kBlack},
      {"ramp, between the first two keys by position", ramp, 0.25f, 0.5f, Color(0.5f, 0, 0)},
      {"ramp, the key given last sits in the middle", ramp, 0.5f, 0.5f, kRed},
      {"ramp, between the middle and the last key", ramp, 0.75f, 0.5f, Color(1, 0.5f, 0.5f)},
      {"mix of a black square and red", mix, 0.25f, 0.25f, Color(0.5f, 0, 0)},
      {"mix of a white square and red", mix, 0.75f, 0.25f, Color(1, 0.5f, 0.5f)},
      {"output multiplier over a white square", output, 0.75f, 0.25f, Color(0.5f, 1, 1)},
      {"a lookup table over a black square", lut, 0.25f, 0.25f, kBlack},
      {"a lookup table over a white square", lut, 0.75f, 0.25f, kWhite},
  };
  for (const Case& k : cases) {
    std::shared_ptr<const TextureTree> tree = TextureTree::read(k.tex, nullptr);
    ASSERT_NE(tree, nullptr) << k.what;
    expectColor(tree->eval(At(k.u, k.v)), k.want, k.what);
  }
}

TEST_F(EngineTextureTree, GeneratorsTransformWrapAndMirror) {
  TeskPlugin* tiled = checker("tiled", kBlack, kWhite, 4.0f);  // four repeats along u: squares an eighth wide
  TeskPlugin* mirrored = make("mirrored", "TexGradient");
  color(mirrored, "color1", kRed);
  color(mirrored, "color2", kGreen);
  color(mirrored, "color3", kBlue);
  TeskPlugin* gen = generator(mirrored);
  integer(gen, "wrap_v", 2);
  TeskPlugin* other = checker("otherChannel", kBlack, kWhite, 1.0f, 2);

  std::vector<const PluginBase*> deps;
  std::shared_ptr<const TextureTree> t = TextureTree::read(tiled, &deps);
  ASSERT_NE(t, nullptr);
  expectColor(t->eval(At(0.05f, 0.25f)), kBlack, "first eighth");
  expectColor(t->eval(At(0.18f, 0.25f)), kWhite, "second eighth");
  EXPECT_NE(std::find(deps.begin(), deps.end(), c.scene.getPlugin("tiled_uvwgen")), deps.end())
      << "the generator is a dependency: a tiling edit must read the texture again";

  std::shared_ptr<const TextureTree> m = TextureTree::read(mirrored, nullptr);
  ASSERT_NE(m, nullptr);
  // v 1.25 mirrors to 0.75.
  expectColor(m->eval(At(0.5f, 1.25f)), m->eval(At(0.5f, 0.75f)), "mirrored");

  // A surface without channel 2 shows the mean.
  std::shared_ptr<const TextureTree> o = TextureTree::read(other, nullptr);
  ASSERT_NE(o, nullptr);
  Color mean;
  ASSERT_TRUE(TUtils::textureMeanColor(other, &mean, nullptr, nullptr));
  expectColor(o->eval(At(0.25f, 0.25f)), mean, "no coordinates");
}

TEST_F(EngineTextureTree, WhatDoesNotVaryOrHoldsItselfIsBounded) {
  TeskPlugin* constant = make("constant", "TexAColor");
  color(constant, "texture", kRed);
  EXPECT_EQ(TextureTree::read(constant, nullptr), nullptr);
  TeskPlugin* unknown = make("cc", "ColorCorrection");
  EXPECT_EQ(TextureTree::read(unknown, nullptr), nullptr);
  // A checker without a generator has no coordinates to vary by.
  TeskPlugin* bare = make("bare", "TexChecker");
  EXPECT_EQ(TextureTree::read(bare, nullptr), nullptr);

  // A mix that holds itself: read to a bounded depth, evaluated without end.
  TeskPlugin* loop = make("loop", "TexMix");
  link(loop, "color1", loop);
  link(loop, "color2", checker("inner", kBlack, kWhite));
  number(loop, "mix_map", 1.0f);
  std::shared_ptr<const TextureTree> t = TextureTree::read(loop, nullptr);
  ASSERT_NE(t, nullptr);
  expectColor(t->eval(At(0.75f, 0.25f)), kWhite, "the loop's checker side");
}

TEST_F(EngineTextureTree, BitmapPixelsSitWhereTheCoordinatesPutThem) {
  testsupport::TempFolder dir("texturetree");
  ASSERT_TRUE(dir.ok());
  // 2 x 2: red, green over blue, yellow (rows top first, BGRA).
  const std::vector<uint32_t> pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  IMGINFO info;
  info.width = info.height = 2;
  info.bitsPerPixel = 32;
  info.numChannels = info.bytesPerPixel = 4;
  const std::string path = dir.file("corners.png");
  TUtils::ErrorCode result;
  SaveBGRA8ImageFile(result, path.c_str(), &info, pixels.data());
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  TeskPlugin* buffer = make("buffer", "BitmapBuffer");
  c.scene.replaceParam(buffer, c.params.own(new TUtils::DefStringParam("file", path.c_str(), 1)), 0.0);
  TeskPlugin* tex = make("photo", "TexBitmap");
  link(tex, "bitmap", buffer);
  generator(tex);
  std::shared_ptr<const TextureTree> t = TextureTree::read(tex, nullptr);
  ASSERT_NE(t, nullptr);
  const struct {
    float u, v;
    Color want;
    const char* what;
  } corners[] = {{0.25f, 0.75f, kRed, "top left"},
                 {0.75f, 0.75f, kGreen, "top right"},
                 {0.25f, 0.25f, kBlue, "bottom left"},
                 {0.75f, 0.25f, Color(1, 1, 0), "bottom right"}};
  for (const auto& k : corners) expectColor(t->eval(At(k.u, k.v)), k.want, k.what);

  // A buffer without pixels: the bitmap shows nothing that varies.
  TeskPlugin* missing = make("missingBuffer", "BitmapBuffer");
  c.scene.replaceParam(missing, c.params.own(new TUtils::DefStringParam("file", dir.file("none.png").c_str(), 1)), 0.0);
  TeskPlugin* empty = make("empty", "TexBitmap");
  link(empty, "bitmap", missing);
  generator(empty);
  EXPECT_EQ(TextureTree::read(empty, nullptr), nullptr);
}

}  // namespace
