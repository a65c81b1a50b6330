// Particle systems end to end: tkjxhost renders the particle example, whose particle instancer
// puts red cubes and blue balls on the particles of a Particle Flow system and of a Krakatoa
// object; both sources show over the floor, and the Krakatoa row's largest particle (a cube
// three times its size) stands where its position puts it.
#include <gtest/gtest.h>

#include <string>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

using namespace hosttest;

namespace {

struct SourceShares {
  double red = 0, blue = 0;
};

SourceShares sourceShares(const Image& img) {
  return {img.share([](float r, float g, float b) { return r > 1.8f * g && r > 1.8f * b; }),
          img.share([](float r, float g, float b) { return b > 1.3f * r && b > 1.2f * g; })};
}

}  // namespace

TEST(HostParticles, InstancesStandOnTheParticlesOfBothSystems) {
  testsupport::TempFolder t("particles");
  const std::string png = t.file("particles.png");
  HostRun r =
      runHost({std::string(TK_SOURCE_ROOT) + "/examples/particles.json", "-o", png, "--passes", "2", "--time", "120"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("0 error(s), 0 warning(s)"), std::string::npos) << r.output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  ASSERT_EQ(img.width, 320);
  const SourceShares s = sourceShares(img);
  EXPECT_GT(s.red, 0.05) << "red " << s.red << " blue " << s.blue;
  EXPECT_GT(s.blue, 0.05) << "red " << s.red << " blue " << s.blue;
  // The Krakatoa row's middle particle: a cube scaled three times, above the spray's centre.
  const Rgb big = img.meanRgb(145, 25, 175, 55);
  EXPECT_GT(big.r, 2.0 * big.b) << big.r << " " << big.g << " " << big.b;
  EXPECT_GT(big.r, 2.0 * big.g) << big.r << " " << big.g << " " << big.b;
}
