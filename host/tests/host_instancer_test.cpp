// A scattered forest end to end: tkjxhost renders the example scene, whose scatter object
// places one tree mesh 100,000 times, and the trees are in the image.
#include <gtest/gtest.h>

#include <string>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

using namespace hosttest;

namespace {

// Shares of the image's pixels whose colour is the needles' green or the autumn orange (in
// sRGB the ground is a dull brown, red over green by 1.1 and green over blue by 1.25).
struct TreeShares {
  double green = 0, orange = 0;
};

TreeShares treeShares(const Image& img) {
  return {img.share([](float r, float g, float b) { return g > 1.5f * r && g > 1.5f * b; }),
          img.share([](float r, float g, float b) { return r > 1.25f * g && g > 1.8f * b; })};
}

}  // namespace

TEST(HostInstancer, TheScatteredForestIsInTheImage) {
  testsupport::TempFolder t("forest");
  const std::string png = t.file("forest.png");
  HostRun r = runHost({std::string(TK_SOURCE_ROOT) + "/examples/forest.json", "-o", png, "--passes", "2", "--time",
                       "120", "--size", "160x120"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Unsupported"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("0 error(s)"), std::string::npos) << r.output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  ASSERT_EQ(img.width, 160);
  const TreeShares s = treeShares(img);
  // Two of three trees are green and one orange: both show, in about that proportion.
  EXPECT_GT(s.green, 0.10) << "green " << s.green << " orange " << s.orange;
  EXPECT_GT(s.orange, 0.03) << "green " << s.green << " orange " << s.orange;
  EXPECT_GT(s.green, s.orange);
}
