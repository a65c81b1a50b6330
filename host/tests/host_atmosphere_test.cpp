// The atmosphere example rendered by tkjxhost: the fog hazes the far box more than the near
// one, the light linker leaves the excluded twin unlit, and a denser fog set while the
// session runs reaches the image.
#include <cmath>
#include <cstdio>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

// Regions of the 200 x 150 image, from the example's camera (60 degrees, looking along +y
// from 300 units before the twins).
struct Regions {
  float sky, nearBox, farBox, twinLit, twinUnlit;
};
Regions regions(const Image& img) {
  return {img.mean(0, 0, img.width, 8), img.mean(32, 66, 52, 84), img.mean(138, 70, 149, 80), img.mean(80, 37, 87, 44),
          img.mean(114, 37, 121, 44)};
}

class HostAtmosphere : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    png = tempPath("atmosphere.png");
    denser = tempPath("atmosphere_denser.png");
    first = new HostRun(runHost({example("atmosphere.json"), "-o", png, "--passes", "8", "--time", "20", "--quiet"}));
    second = new HostRun(runHost({example("atmosphere.json"), "-o", denser, "--edits",
                                  dataFile("atmosphere_denser.json"), "--passes", "8", "--time", "20", "--quiet"}));
    relinked = tempPath("atmosphere_relinked.png");
    third = new HostRun(runHost({example("atmosphere.json"), "-o", relinked, "--edits",
                                 dataFile("atmosphere_relink.json"), "--passes", "8", "--time", "20", "--quiet"}));
  }
  static void TearDownTestSuite() {
    delete first;
    delete second;
    delete third;
    std::remove(png.c_str());
    std::remove(denser.c_str());
    std::remove(relinked.c_str());
  }
  static inline HostRun* first = nullptr;
  static inline HostRun* second = nullptr;
  static inline HostRun* third = nullptr;
  static inline std::string png, denser, relinked;
};

TEST_F(HostAtmosphere, TheFogHazesTheFarBoxMoreThanTheNearOne) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  ASSERT_EQ(img.width, 200);
  const Regions r = regions(img);
  // Nothing is hit above the horizon: the sky is the fog's colour.
  EXPECT_GT(r.sky, 0.5f);
  EXPECT_LT(std::fabs(r.farBox - r.sky), std::fabs(r.nearBox - r.sky) * 0.6f)
      << "sky " << r.sky << ", near box " << r.nearBox << ", far box " << r.farBox;
}

TEST_F(HostAtmosphere, TheExcludedTwinIsDarkerThanItsLitTwin) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  const Regions r = regions(img);
  EXPECT_GT(r.twinLit, r.twinUnlit + 0.1f) << "lit " << r.twinLit << ", excluded " << r.twinUnlit;
}

TEST_F(HostAtmosphere, ADenserFogSetDuringTheSessionReachesTheImage) {
  ASSERT_EQ(second->exitCode, 0) << second->output;
  EXPECT_NE(second->output.find("edit 1 of 1 applied"), std::string::npos) << second->output;
  Image a, b;
  ASSERT_TRUE(readPng(png, a));
  ASSERT_TRUE(readPng(denser, b));
  const Regions before = regions(a), after = regions(b);
  EXPECT_LT(std::fabs(after.nearBox - after.sky), std::fabs(before.nearBox - before.sky) * 0.5f)
      << "near box " << before.nearBox << " before, " << after.nearBox << " after; sky " << after.sky;
}

TEST_F(HostAtmosphere, EmptyingTheLightsListDuringTheSessionLightsTheTwin) {
  ASSERT_EQ(third->exitCode, 0) << third->output;
  EXPECT_NE(third->output.find("edit 1 of 1 applied"), std::string::npos) << third->output;
  Image a, b;
  ASSERT_TRUE(readPng(png, a));
  ASSERT_TRUE(readPng(relinked, b));
  const Regions before = regions(a), after = regions(b);
  EXPECT_GT(after.twinUnlit, before.twinUnlit + 0.1f) << "before " << before.twinUnlit << ", after " << after.twinUnlit;
  EXPECT_NEAR(after.twinUnlit, after.twinLit, 0.05f);
}

}  // namespace
