// Object properties and clippers rendered by tkjxhost: the example's tower is cut by a
// clipper's plane, its ball hidden from the camera still casts its shadow, its matte box
// shows the background, and a clipper in mesh mode cuts a hole into the ground through the
// box of its clip mesh, which is not drawn.
#include <cstdio>
#include <string>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class HostClipper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string png = tempPath("clipper.png");
    run = runHost({std::string(TK_SOURCE_ROOT) + "/examples/clipper.json", "-o", png, "--passes", "4", "--time", "60",
                   "--quiet"});
    loaded = readPng(png, image);
    std::remove(png.c_str());
  }
  static inline HostRun run;
  static inline Image image;
  static inline bool loaded = false;
};

TEST_F(HostClipper, ClippersObjectPropertiesAndMattesShowInTheImage) {
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(loaded) << run.output;
  // The tower's lower half is red; where its upper half stood, the clipper left no red.
  const Rgb tower = image.meanRgb(45, 65, 68, 88);
  EXPECT_GT(tower.r, tower.g + 0.2) << tower.r << " " << tower.g;
  const Rgb cut = image.meanRgb(45, 40, 68, 55);
  EXPECT_LT(cut.r, cut.g + 0.05) << cut.r << " " << cut.g;
  // The ball hidden from the camera shows no green, yet its shadow darkens the ground.
  const Rgb ball = image.meanRgb(88, 60, 112, 85);
  EXPECT_LT(ball.g, ball.r + 0.05) << ball.r << " " << ball.g;
  const float ground = image.mean(15, 115, 35, 135);
  EXPECT_GT(ground, 0.4f);
  EXPECT_LT(image.mean(95, 82, 110, 90), ground * 0.3f);
  // The matte box and the hole show the dark background.
  EXPECT_LT(image.mean(132, 62, 156, 90), 0.1f);
  EXPECT_LT(image.mean(82, 108, 116, 115), 0.1f);
  // The mesh-mode clipper's approximation is named once.
  EXPECT_EQ(occurrences(run.output, "cuts by the box around its clip mesh"), 1) << run.output;
}

}  // namespace
