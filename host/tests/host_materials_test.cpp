// The materials example rendered by tkjxhost: the panel's faces show the colours of their
// multi-material entries, the blend mixes its two colours, the light material glows, and a
// sub-material recoloured during the session reaches the image.
#include <algorithm>
#include <cstdio>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

// Regions of the 320 x 240 image, from the camera 300 units before the panel with a 45 degree
// view: the panel's three tiles (x -90..-30, -30..30, 30..90; z 10..60), the ball and the lamp.
struct Regions {
  Rgb left, middle, right, ball, lamp;
};
Regions regions(const Image& img) {
  return {img.meanRgb(60, 55, 105, 95), img.meanRgb(137, 55, 183, 95), img.meanRgb(215, 55, 260, 95),
          img.meanRgb(95, 160, 110, 175), img.meanRgb(210, 175, 225, 190)};
}

class HostMaterials : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    png = tempPath("materials.png");
    recoloured = tempPath("materials_recoloured.png");
    first = new HostRun(runHost({example("materials.json"), "-o", png, "--passes", "8", "--time", "20", "--quiet"}));
    second = new HostRun(runHost({example("materials.json"), "-o", recoloured, "--edits",
                                  dataFile("materials_recolour.json"), "--passes", "8", "--time", "20", "--quiet"}));
  }
  static void TearDownTestSuite() {
    delete first;
    delete second;
    std::remove(png.c_str());
    std::remove(recoloured.c_str());
  }
  static inline HostRun* first = nullptr;
  static inline HostRun* second = nullptr;
  static inline std::string png, recoloured;
};

TEST_F(HostMaterials, TheFacesShowTheirSubMaterialColours) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  ASSERT_EQ(img.width, 320);
  const Regions r = regions(img);
  EXPECT_GT(r.left.r, 3 * std::max(r.left.g, r.left.b)) << r.left.r << " " << r.left.g << " " << r.left.b;
  EXPECT_GT(r.middle.g, 3 * std::max(r.middle.r, r.middle.b)) << r.middle.r << " " << r.middle.g << " " << r.middle.b;
  EXPECT_GT(r.right.b, 3 * std::max(r.right.r, r.right.g)) << r.right.r << " " << r.right.g << " " << r.right.b;
}

TEST_F(HostMaterials, TheBlendMixesAndTheLightMaterialGlows) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  const Regions r = regions(img);
  // Half red, half blue.
  EXPECT_GT(r.ball.r, 2 * r.ball.g) << r.ball.r << " " << r.ball.g << " " << r.ball.b;
  EXPECT_GT(r.ball.b, 2 * r.ball.g);
  EXPECT_NEAR(r.ball.r, r.ball.b, 0.25f * std::max(r.ball.r, r.ball.b));
  // The lamp gives off its own yellow, brighter than light alone would make it.
  EXPECT_GT(r.lamp.r, 0.95f);
  EXPECT_GT(r.lamp.g, 0.75f);
  EXPECT_LT(r.lamp.b, 0.6f);
}

TEST_F(HostMaterials, ASubMaterialRecolouredDuringTheSessionReachesTheImage) {
  ASSERT_EQ(second->exitCode, 0) << second->output;
  EXPECT_NE(second->output.find("edit 1 of 1 applied"), std::string::npos) << second->output;
  Image a, b;
  ASSERT_TRUE(readPng(png, a));
  ASSERT_TRUE(readPng(recoloured, b));
  const Regions before = regions(a), after = regions(b);
  // Green became yellow; its neighbours kept their colours.
  EXPECT_GT(after.middle.r, before.middle.r + 0.3f) << before.middle.r << " -> " << after.middle.r;
  EXPECT_NEAR(after.left.r, before.left.r, 0.02f);
  EXPECT_NEAR(after.right.b, before.right.b, 0.02f);
}

}  // namespace
