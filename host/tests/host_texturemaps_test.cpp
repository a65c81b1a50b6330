// The texture-map example rendered by tkjxhost: the checker floor shows its squares, the bitmap
// box its image's four corners where the box's texture coordinates put them, the gradient ramp's
// sphere (which has no texture coordinates) the ramp's mean, and a ramp recoloured and a
// checker's tiling changed while the session runs reach the image.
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

// The runs of one colour along row y of the floor: a pixel is a yellow square's when red passes
// blue, a blue square's otherwise.
int floorRuns(const Image& img, int y) {
  int runs = 0;
  bool last = false;
  for (int x = 0; x < img.width; x++) {
    const bool yellow = img.at(x, y, 0) > img.at(x, y, 2);
    if (x == 0 || yellow != last) runs++;
    last = yellow;
  }
  return runs;
}

TEST_F(HostTextureMaps, EachObjectShowsItsMap) {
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
  // The checker's squares alternate along the floor: a dark blue one between yellow ones.
  const Rgb left = img.meanRgb(12, 222, 22, 232), blue = img.meanRgb(55, 222, 75, 232),
            right = img.meanRgb(115, 222, 135, 232);
  EXPECT_GT(blue.b, blue.r * 2.0);
  EXPECT_GT(left.r, left.b * 1.4);
  EXPECT_GT(right.r, right.b * 1.4);
  EXPECT_GE(floorRuns(img, 225), 5);
  // The box's front face: the image's corners red, green, blue and yellow where its UVs put
  // them (v up: the image's top row at the face's top).
  struct Corner {
    const char* what;
    Rgb c;
    bool r, g, b;
  };
  const Corner corners[] = {{"top left", img.meanRgb(50, 100, 62, 115), true, false, false},
                            {"top right", img.meanRgb(82, 95, 96, 108), false, true, false},
                            {"bottom left", img.meanRgb(52, 135, 66, 148), false, false, true},
                            {"bottom right", img.meanRgb(85, 128, 98, 140), true, true, false}};
  for (const Corner& k : corners) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.c.r > 0.5, k.r) << k.c.r;
    EXPECT_EQ(k.c.g > 0.5, k.g) << k.c.g;
    EXPECT_EQ(k.c.b > 0.5, k.b) << k.c.b;
  }
  const Regions r = regions(img);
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
  // The checker's tiling along u went from 8 to 2: fewer, wider squares along the floor.
  EXPECT_LT(floorRuns(after, 225), floorRuns(before, 225));
}

}  // namespace
