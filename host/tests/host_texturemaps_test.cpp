// The texture-map example rendered by tkjxhost: each textured object takes the mean colour of
// its map (the checker floor between its two colours, the bitmap box its image's, the gradient
// ramp's sphere warm), and a ramp recoloured while the session runs reaches the image.
#include <cstdio>
#include <string>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

class HostTextureMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    png = tempPath("texture_maps.png");
    recoloured = tempPath("texture_maps_recoloured.png");
    // The bitmap's file name is relative to the source folder, as the README's demo runs.
    const std::string root = TK_SOURCE_ROOT;
    first = new HostRun(runHostIn(root, {"examples/texture_maps.json", "-o", png, "--passes", "6", "--time", "30"}));
    second = new HostRun(runHostIn(root, {"examples/texture_maps.json", "-o", recoloured, "--edits",
                                          dataFile("texture_maps_recolour.json"), "--passes", "6", "--time", "30"}));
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

// Regions of the 320 x 240 image: the floor before the objects, the bitmap box, the ramp's
// sphere, the mix's sphere and the wall of corrected tiles.
struct Regions {
  Rgb floor, box, ramp, mix, wall;
};
Regions regions(const Image& img) {
  return {img.meanRgb(100, 205, 220, 235), img.meanRgb(50, 95, 90, 145), img.meanRgb(145, 75, 180, 110),
          img.meanRgb(240, 105, 275, 130), img.meanRgb(200, 30, 250, 60)};
}

TEST_F(HostTextureMaps, EachObjectTakesItsMapsMeanColour) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  EXPECT_EQ(first->output.find("Unsupported texture"), std::string::npos) << first->output;
  // The one map type the engine does not model is named once.
  const std::string note = "Textures of type ColorCorrection are shown as mid grey.";
  const size_t at = first->output.find(note);
  EXPECT_NE(at, std::string::npos) << first->output;
  EXPECT_EQ(first->output.find(note, at + 1), std::string::npos);
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  ASSERT_EQ(img.width, 320);
  const Regions r = regions(img);
  // The checker between dark blue and yellow, and the bitmap's four corners (red, green, blue,
  // yellow): both yellowish grey, red and green alike, blue below them.
  EXPECT_NEAR(r.floor.r, r.floor.g, 0.02);
  EXPECT_GT(r.floor.r, r.floor.b * 1.08);
  EXPECT_NEAR(r.box.r, r.box.g, 0.02);
  EXPECT_GT(r.box.r, r.box.b * 1.25);
  // The ramp from red over orange to yellow.
  EXPECT_GT(r.ramp.r, r.ramp.g * 1.15);
  EXPECT_GT(r.ramp.g, r.ramp.b * 1.5);
  // The mix of the two, between them.
  EXPECT_LT(r.mix.r, r.ramp.r);
  EXPECT_GT(r.mix.b, r.ramp.b);
  // The corrected tiles: mid grey.
  EXPECT_NEAR(r.wall.r, r.wall.b, 0.02);
}

TEST_F(HostTextureMaps, ARampRecolouredInTheSessionReachesTheImage) {
  ASSERT_EQ(second->exitCode, 0) << second->output;
  Image before, after;
  ASSERT_TRUE(readPng(png, before));
  ASSERT_TRUE(readPng(recoloured, after));
  const Regions a = regions(before), b = regions(after);
  EXPECT_GT(b.ramp.b, b.ramp.r * 1.5) << "the ramp's keys are blue now";
  EXPECT_GT(b.mix.b, a.mix.b + 0.1) << "the mix of the ramp follows it";
  // What the edits did not touch stays.
  EXPECT_NEAR(b.box.r, a.box.r, 0.01);
  EXPECT_NEAR(b.floor.b, a.floor.b, 0.01) << "a checker's tiling does not change its mean";
}

}  // namespace
