// The colour the engine shows for the map pack's textures (the mean of their colour slots, a
// slot's texture in place of its colour, the distortion map's source, the gradient's keys) and
// for the dirt and distance maps (their unoccluded and far colours).
#include <string>
#include <vector>

#include "platform/core/engine/texturemeans.h"
#include "platform/core/tests/texturetest.h"

namespace {

using TUtils::Color;
using TUtils::TeskPlugin;

using EngineMapPackMeans = coretest::TextureTest;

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
  rampKeys(grad, "k", {{0.0f, Color(0, 0, 0)}, {1.0f, Color(1, 1, 1)}});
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
