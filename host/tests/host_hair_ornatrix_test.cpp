// Ornatrix hair end to end: tkjxhost renders the example with a patch of the newer hair object
// (read through the hair interface) and one of an older hair class (read through the object's
// own operations); both patches show in their materials' colours.
#include <gtest/gtest.h>

#include <string>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

using namespace hosttest;

TEST(HostOrnatrixHair, BothHairClassesAreDrawn) {
  testsupport::TempFolder t("ornatrix");
  const std::string png = t.file("hair.png");
  HostRun r = runHost(
      {std::string(TK_SOURCE_ROOT) + "/examples/hair_ornatrix.json", "-o", png, "--passes", "2", "--time", "120"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("0 error(s), 0 warning(s)"), std::string::npos) << r.output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  ASSERT_EQ(img.width, 320);
  // The newer object's patch on the left in blond, the older class's on the right in red,
  // each over the grey ground.
  const Rgb blond = img.meanRgb(20, 100, 100, 150), red = img.meanRgb(210, 100, 290, 150);
  EXPECT_GT(blond.g, 1.6 * blond.b) << blond.r << " " << blond.g << " " << blond.b;
  EXPECT_GT(red.r, 1.8 * red.g) << red.r << " " << red.g << " " << red.b;
}
