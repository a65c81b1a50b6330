// The render-element example through tkjxhost: the beauty image renders, and the translated
// scene holds each element's channel, the light-select list on the key light and the box's
// material wrapped for its material select.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The block of the plugin whose header line starts with head: the header and its indented lines.
std::string block(const std::string& scene, const std::string& head) {
  const size_t at = scene.find("\n" + head);
  if (at == std::string::npos) return "";
  size_t end = scene.find('\n', at + 1);
  while (end != std::string::npos && end + 1 < scene.size() && scene[end + 1] == ' ') end = scene.find('\n', end + 1);
  return scene.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(HostRenderElements, TheExampleRendersAndItsElementsAreChannels) {
  const std::string png = tempPath("render_elements.png");
  HostRun run = runHost({example("render_elements.json"), "-o", png, "--passes", "2", "--time", "60"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  EXPECT_EQ(img.width, 200);
  std::remove(png.c_str());

  const std::string file = tempPath("render_elements.tkscene");
  HostRun dump = runHost({example("render_elements.json"), "--tkscene", file, "--quiet"});
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  const std::string scene = readText(file);
  std::remove(file.c_str());

  const std::string depth = block(scene, "RenderChannelZDepth \"Depth@RE_");
  EXPECT_NE(depth.find("depth_black: float 100"), std::string::npos) << depth;
  EXPECT_NE(depth.find("depth_white: float 400"), std::string::npos) << depth;
  const std::string normals = block(scene, "RenderChannelNormals \"Normals@RE_");
  EXPECT_NE(normals.find("filtering: int 0"), std::string::npos) << normals;
  const std::string matte = block(scene, "RenderChannelMultiMatte \"Matte@RE_");
  EXPECT_NE(matte.find("green_id: int 4"), std::string::npos) << matte;
  EXPECT_EQ(matte.find("red_id"), std::string::npos) << matte;
  // The sampler-info network, scaled.
  EXPECT_NE(block(scene, "RenderChannelExtraTex \"World point@RE_").find("texmap: plugin \"World point@RE_"),
            std::string::npos)
      << scene;
  EXPECT_NE(scene.find("mult_a: float 0.00999999978"), std::string::npos) << scene;
  // The switched-off denoiser makes nothing.
  EXPECT_EQ(scene.find("RenderChannelDenoiser"), std::string::npos);
  // The key light lists the light-select channel among its diffuse channels; the fill light none.
  const std::string key = block(scene, "LightOmniMax \"Key Light@light_");
  EXPECT_NE(key.find("channels_diffuse: plugin list [\"Key only@RE_"), std::string::npos) << key;
  EXPECT_EQ(block(scene, "LightOmniMax \"Fill Light@light_").find("channels_diffuse"), std::string::npos);
  // The box's material writes into the material select's channel.
  EXPECT_NE(scene.find("_visibility_brdf\""), std::string::npos) << scene;
  EXPECT_NE(scene.find("channels: plugin list [\"Red parts@RE_"), std::string::npos) << scene;
}

}  // namespace
