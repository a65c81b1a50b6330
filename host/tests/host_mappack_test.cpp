// The map-pack example rendered by tkjxhost: each object takes the mean colour of its map (the
// wood box brown, the warped noise sphere orange, the tiled wall blue, the dirt floor its
// unoccluded green, the distance sphere its far blue), nothing is shown as grey, the exported
// scene holds the filled node lists, and the example's edit (a node added to the dirt map's
// exclusion list) plays to the end.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

class HostMapPack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    png = tempPath("map_pack.png");
    run =
        new HostRun(runHostIn(TK_SOURCE_ROOT, {"examples/map_pack.json", "-o", png, "--passes", "6", "--time", "30"}));
  }
  static void TearDownTestSuite() {
    delete run;
    std::remove(png.c_str());
  }
  static inline HostRun* run = nullptr;
  static inline std::string png;
};

TEST_F(HostMapPack, EachObjectTakesItsMapsMeanColour) {
  ASSERT_EQ(run->exitCode, 0) << run->output;
  EXPECT_EQ(run->output.find("Unsupported texture"), std::string::npos) << run->output;
  EXPECT_EQ(run->output.find("are shown as mid grey"), std::string::npos) << run->output;
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  ASSERT_EQ(img.width, 320);
  const Rgb floor = img.meanRgb(100, 205, 220, 235), box = img.meanRgb(50, 95, 90, 145),
            fire = img.meanRgb(145, 75, 180, 110), near = img.meanRgb(240, 105, 275, 130),
            wall = img.meanRgb(200, 30, 250, 60);
  // The key light washes the colours towards white, so the ratios are those of the lit means.
  // Wood: brown, red over green over blue.
  EXPECT_GT(box.r, box.g * 1.15);
  EXPECT_GT(box.g, box.b * 1.3);
  // The noise's red and yellow through the distortion: orange.
  EXPECT_GT(fire.r, fire.g * 1.2);
  EXPECT_GT(fire.g, fire.b * 2.0);
  // Dirt: its unoccluded green.
  EXPECT_GT(floor.g, floor.r * 1.3);
  EXPECT_GT(floor.g, floor.b * 1.3);
  // Distance and tiles: blue.
  EXPECT_GT(near.b, near.r * 1.5);
  EXPECT_GT(wall.b, wall.r * 1.3);
}

TEST_F(HostMapPack, TheExportedSceneHoldsTheFilledNodeLists) {
  testsupport::TempFolder folder("map_pack");
  const std::string file = folder.file("map_pack.tkscene");
  HostRun r = runHostIn(TK_SOURCE_ROOT, {"examples/map_pack.json", "--tkscene", file, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // The dirt map excludes the box, the distance map measures to the sphere and the box.
  const size_t dirt = s.find("render_nodes");
  ASSERT_NE(dirt, std::string::npos) << s.substr(0, 400);
  EXPECT_NE(s.substr(dirt, 200).find("Box01"), std::string::npos) << s.substr(dirt, 200);
  const size_t objects = s.find("objects");
  ASSERT_NE(objects, std::string::npos);
  const std::string list = s.substr(objects, 300);
  EXPECT_LT(list.find("Sphere01"), list.find("Box01")) << list;
}

}  // namespace
