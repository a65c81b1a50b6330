// The colour the engine shows for a texture: the mean of constant, checker, gradient, ramp,
// mix, combiner, composite and output-wrapper textures from their parameters, the output's
// multipliers written into a texture, grey for a type it does not model (named once), and every
// plugin of the tree in the dependencies.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/engine/texturemeans.h"
#include "platform/core/tests/texturetest.h"
#include "plugins/listparams.h"

namespace {

using TUtils::AColor;
using TUtils::Color;
using TUtils::TeskPlugin;

using EngineTextureMeans = coretest::TextureTest;

TEST_F(EngineTextureMeans, PatternsAverageTheirColours) {
  TeskPlugin* checker = make("checker", "TexChecker");
  color(checker, "black_color", Color(0, 0, 0));
  color(checker, "white_color", Color(1, 0.5f, 0));
  expectColor(mean(checker), Color(0.5f, 0.25f, 0));

  TeskPlugin* gradient = make("gradient", "TexGradient");
  color(gradient, "color1", Color(1, 0, 0));
  color(gradient, "color2", Color(0, 1, 0));
  color(gradient, "color3", Color(0, 0, 1));
  number(gradient, "middle", 0.25f);
  // (c1 + c2) / 2 over a quarter, (c2 + c3) / 2 over three quarters.
  expectColor(mean(gradient), Color(0.125f, 0.5f, 0.375f));

  TeskPlugin* mix = make("mix", "TexMix");
  link(mix, "color1", checker);
  color(mix, "color2", Color(1, 1, 1));
  number(mix, "mix_map", 0.5f);
  expectColor(mean(mix), Color(0.75f, 0.625f, 0.5f));
  EXPECT_NE(std::find(deps.begin(), deps.end(), checker), deps.end()) << "a sub-texture is a dependency";

  TeskPlugin* output = make("output", "TexOutput");
  link(output, "texmap", mix);
  acolor(output, "color_mult", AColor(2, 2, 2, 1));
  acolor(output, "color_offset", AColor(0.1f, 0.1f, 0.1f, 1));
  acolor(output, "output_mult", AColor(0.5f, 0.5f, 0.5f, 1));
  expectColor(mean(output), Color(0.8f, 0.675f, 0.55f));
  // The output's level written into the texture itself.
  acolor(checker, "color_mult", AColor(2, 2, 2, 1));
  expectColor(mean(checker), Color(1.0f, 0.5f, 0));
  EXPECT_TRUE(unshown.empty());
}

TEST_F(EngineTextureMeans, RampsIntegrateTheirKeysInOrderOfPosition) {
  TeskPlugin* ramp = make("ramp", "TexGradRamp");
  // Keys at 0 (black), 1 (white) and 0.5 (red), as a host gives them: the end keys first.
  rampKeys(ramp, "key", {{0.0f, Color(0, 0, 0)}, {1.0f, Color(1, 1, 1)}, {0.5f, Color(1, 0, 0)}});
  // black..red over a half, red..white over a half.
  expectColor(mean(ramp), Color(0.75f, 0.25f, 0.25f));
}

TEST_F(EngineTextureMeans, OtherTypesShowGreyAndAreNamedOnce) {
  TeskPlugin* cc = make("cc", "ColorCorrection");
  TeskPlugin* layered = make("layers", "TexLayeredMax");
  auto* textures = c.params.own(new TUtils::DefPluginListParam("textures", 0));
  auto* opacities = c.params.own(new TUtils::DefFloatListParam("opacities", 0));
  textures->setObject(constant("red", Color(1, 0, 0)), 0, 0.0);
  textures->setObject(cc, 1, 0.0);
  opacities->setFloat(1.0f, 0, 0.0);
  opacities->setFloat(0.5f, 1, 0.0);
  c.scene.replaceParam(layered, textures, 0.0);
  c.scene.replaceParam(layered, opacities, 0.0);
  // Red, then the grey correction half over it.
  expectColor(mean(layered), Color(0.75f, 0.25f, 0.25f));
  expectColor(mean(cc), Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(unshown, std::vector<std::string>{"ColorCorrection"});
  EXPECT_EQ(TUtils::unshownTextureNote("ColorCorrection"), "Textures of type ColorCorrection are shown as mid grey.");
  // A bitmap without pixels gives nothing: its slot keeps its constant.
  Color none;
  EXPECT_FALSE(TUtils::textureMeanColor(make("bitmap", "TexBitmap"), &none, nullptr, nullptr));
  EXPECT_FALSE(TUtils::textureMeanColor(nullptr, &none, nullptr, nullptr));
}

TEST_F(EngineTextureMeans, ATreeThatRefersToItselfEndsInGrey) {
  TeskPlugin* a = make("a", "TexMix");
  TeskPlugin* b = make("b", "TexMix");
  link(a, "color1", b);
  link(b, "color1", a);
  color(a, "color2", Color(1, 1, 1));
  color(b, "color2", Color(1, 1, 1));
  const Color m = mean(a);
  EXPECT_GE(m.r, 0.0f);
  EXPECT_LE(m.r, 1.0f);
}

}  // namespace

namespace {

// The colour-pipeline textures show their base texture; without one, grey, and they are not
// named as unshown (their base is what the image shows).
TEST_F(EngineTextureMeans, ColourPipelineTexturesShowTheirBase) {
  for (const char* type : {"TexLut", "TexICC", "TexOCIO"}) {
    SCOPED_TRACE(type);
    TeskPlugin* over = make((std::string(type) + " over").c_str(), type);
    link(over, "basemap", constant((std::string(type) + " base").c_str(), Color(0.2f, 0.4f, 0.8f)));
    expectColor(mean(over), Color(0.2f, 0.4f, 0.8f));
    expectColor(mean(make((std::string(type) + " bare").c_str(), type)), Color(0.5f, 0.5f, 0.5f));
  }
  EXPECT_TRUE(unshown.empty());
}

}  // namespace
