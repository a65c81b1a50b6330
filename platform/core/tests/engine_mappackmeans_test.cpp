// The colour the engine shows for the map pack's textures (the mean of their colour slots, a
// slot's texture in place of its colour, the distortion map's source, the gradient's keys) and
// for the dirt and distance maps (their unoccluded and far colours).
#include <string>
#include <vector>

#include "platform/core/engine/texturemeans.h"
#include "platform/core/tests/coretest.h"
#include "plugins/listparams.h"

namespace {

using TUtils::Color;
using TUtils::TeskPlugin;

class EngineMapPackMeans : public ::testing::Test {
 protected:
  TeskPlugin* make(const char* name, const char* type) { return c.make(name, type); }
  void color(TeskPlugin* p, const char* name, Color v) {
    c.scene.replaceParam(p, c.params.own(new TUtils::DefColorParam(name, v, 0)), 0.0);
  }
  void link(TeskPlugin* p, const char* name, TeskPlugin* target) {
    c.scene.replaceParam(p, c.pluginParam(name, target), 0.0);
  }
  TeskPlugin* constant(const char* name, Color v) {
    TeskPlugin* p = make(name, "TexAColor");
    color(p, "texture", v);
    return p;
  }
  Color mean(TeskPlugin* p) {
    Color out(-1, -1, -1);
    EXPECT_TRUE(TUtils::textureMeanColor(p, &out, nullptr, &unshown));
    return out;
  }
  static void expectColor(const Color& got, const Color& want) {
    EXPECT_NEAR(got.r, want.r, 1e-5);
    EXPECT_NEAR(got.g, want.g, 1e-5);
    EXPECT_NEAR(got.b, want.b, 1e-5);
  }

  coretest::CoreScene c;
  std::vector<std::string> unshown;
};

TEST_F(EngineMapPackMeans, EachTypeShowsTheMeanOfWhatItPaints) {
  TeskPlugin* red = constant("red", Color(1, 0, 0));

  TeskPlugin* noise = make("noise", "TexBerconNoise");
  color(noise, "noise_color1", Color(0, 0, 0));
  color(noise, "noise_color2", Color(0, 0, 1));
  expectColor(mean(noise), Color(0, 0, 0.5f));
  // A slot's texture stands for its colour; a null slot leaves the colour.
  link(noise, "noise_map1", red);
  expectColor(mean(noise), Color(0.5f, 0, 0.5f));
  link(noise, "noise_map2", nullptr);
  expectColor(mean(noise), Color(0.5f, 0, 0.5f));

  TeskPlugin* wood = make("wood", "TexBerconWood");
  color(wood, "noise_color1", Color(0.9f, 0, 0));
  color(wood, "noise_color2", Color(0, 0.9f, 0));
  color(wood, "noise_color3", Color(0, 0, 0.9f));
  expectColor(mean(wood), Color(0.3f, 0.3f, 0.3f));

  TeskPlugin* distortion = make("distortion", "TexBerconDistortion");
  link(distortion, "map_source", wood);
  expectColor(mean(distortion), Color(0.3f, 0.3f, 0.3f));

  TeskPlugin* grad = make("grad", "TexBerconGrad");
  auto* colors = c.params.own(new TUtils::DefPluginListParam("colors", 0));
  auto* positions = c.params.own(new TUtils::DefFloatListParam("positions", 0));
  colors->setObject(constant("k0", Color(0, 0, 0)), 0, 0.0);
  colors->setObject(constant("k1", Color(1, 1, 1)), 1, 0.0);
  positions->setFloat(0.0f, 0, 0.0);
  positions->setFloat(1.0f, 1, 0.0);
  c.scene.replaceParam(grad, colors, 0.0);
  c.scene.replaceParam(grad, positions, 0.0);
  expectColor(mean(grad), Color(0.5f, 0.5f, 0.5f));

  TeskPlugin* dirt = make("dirt", "TexDirt");
  color(dirt, "black_color", Color(0, 0, 0));
  color(dirt, "white_color", Color(0.2f, 0.4f, 0.6f));
  expectColor(mean(dirt), Color(0.2f, 0.4f, 0.6f));
  TeskPlugin* distance = make("distance", "TexDistance");
  color(distance, "near_tex", Color(0, 0, 0));
  link(distance, "far_tex", red);
  expectColor(mean(distance), Color(1, 0, 0));
  EXPECT_TRUE(unshown.empty());
}

}  // namespace
