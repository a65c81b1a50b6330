// The fluid example rendered by tkjxhost: the simulator's smoke shows in its colour where its
// cache grid stands, and a simulator whose cache is missing is left out with one warning.
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

// The mean of one channel over a rectangle.
float channel(const Image& img, int c, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++, n++) sum += img.at(x, y, c);
  return n ? float(sum / n) : 0.0f;
}

TEST(HostFluid, TheSmokeShowsInItsColourAndAMissingCacheIsWarnedAbout) {
  const std::string png = tempPath("fluid.png");
  HostRun run = runHost({example("fluid.json"), "-o", png, "--passes", "4", "--time", "60"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  ASSERT_EQ(img.width, 200);
  // The plume stands in the middle of the 200 x 150 image, over the ground; beside it the
  // ground alone.
  const float plumeRed = channel(img, 0, 92, 85, 104, 105), plumeBlue = channel(img, 2, 92, 85, 104, 105);
  const float groundRed = channel(img, 0, 20, 120, 60, 140), groundBlue = channel(img, 2, 20, 120, 60, 140);
  EXPECT_GT(plumeRed, 0.7f);
  EXPECT_GT(plumeRed - plumeBlue, 0.4f) << "the smoke's orange";
  EXPECT_LT(std::fabs(groundRed - groundBlue), 0.1f) << "the grey ground beside it";
  EXPECT_NE(run.output.find("Fluid simulators are shown as smoke"), std::string::npos) << run.output;
  std::remove(png.c_str());

  // The same scene in a temporary folder without its cache file.
  std::ifstream in(example("fluid.json"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string scene = tempPath("fluid_without_cache.json");
  std::ofstream(scene) << text.str();
  const std::string bare = tempPath("fluid_without_cache.png");
  HostRun missing = runHost({scene, "-o", bare, "--passes", "2", "--time", "60"});
  ASSERT_EQ(missing.exitCode, 0) << missing.output;
  EXPECT_NE(missing.output.find("[warning] The fluid simulator \"Smoke Container@node_"), std::string::npos)
      << missing.output;
  EXPECT_NE(missing.output.find("1 warning(s)"), std::string::npos) << missing.output;
  Image without;
  ASSERT_TRUE(readPng(bare, without));
  EXPECT_LT(channel(without, 0, 92, 85, 104, 105) - channel(without, 2, 92, 85, 104, 105), 0.1f) << "no smoke";
  std::remove(scene.c_str());
  std::remove(bare.c_str());
}

}  // namespace
