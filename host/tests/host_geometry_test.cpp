// The displaced-plate and hair example rendered by tkjxhost: the displacement raises the
// plate's silhouette above the undisplaced one, the hair set shows its colour, and fewer
// strands set while the session runs reach the image.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

// Share of the rectangle's pixels whose red passes their blue by 0.15 (the hair's orange).
float hairShare(const Image& img, int x0, int y0, int x1, int y1) {
  int n = 0, hair = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++, n++)
      if (img.at(x, y, 0) > img.at(x, y, 2) + 0.15f) hair++;
  return n ? float(hair) / float(n) : 0.0f;
}

class HostGeometry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    png = tempPath("displaced_hair.png");
    flat = tempPath("displaced_hair_flat.png");
    fewer = tempPath("displaced_hair_fewer.png");
    flatScene = tempPath("displaced_hair_flat.json");
    // The same scene with the displacement modifier switched off.
    std::ifstream in(example("displaced_hair.json"));
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string on = "\"mode\": 1}}";
    s.replace(s.find(on), on.size(), "\"mode\": 1}, \"enabled\": false}");
    std::ofstream(flatScene) << s;
    const std::vector<std::string> common = {"--passes", "8", "--time", "30", "--quiet"};
    auto args = [&](std::vector<std::string> a) {
      a.insert(a.end(), common.begin(), common.end());
      return a;
    };
    first = new HostRun(runHost(args({example("displaced_hair.json"), "-o", png})));
    second = new HostRun(runHost(args({flatScene, "-o", flat})));
    third = new HostRun(
        runHost(args({example("displaced_hair.json"), "-o", fewer, "--edits", dataFile("displaced_hair_fewer.json")})));
  }
  static void TearDownTestSuite() {
    delete first;
    delete second;
    delete third;
    for (const std::string* f : {&png, &flat, &fewer, &flatScene}) std::remove(f->c_str());
  }
  static inline HostRun *first = nullptr, *second = nullptr, *third = nullptr;
  static inline std::string png, flat, fewer, flatScene;
};

TEST_F(HostGeometry, TheDisplacementRaisesThePlatesSilhouette) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  ASSERT_EQ(second->exitCode, 0) << second->output;
  Image displaced, plain;
  ASSERT_TRUE(readPng(png, displaced)) << png;
  ASSERT_TRUE(readPng(flat, plain)) << flat;
  ASSERT_EQ(displaced.width, 320);
  // Above the flat plate's top edge, where the raised plate stands and the flat one shows
  // the ground behind it: the two images differ there.
  float differs = 0.0f;
  int n = 0;
  for (int y = 110; y < 160; y++)
    for (int x = 10; x < 140; x++, n++) differs += std::fabs(displaced.luminance(x, y) - plain.luminance(x, y)) > 0.05f;
  EXPECT_GT(differs / float(n), 0.05f);
}

TEST_F(HostGeometry, TheHairSetShowsItsColour) {
  ASSERT_EQ(first->exitCode, 0) << first->output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  EXPECT_GT(hairShare(img, 190, 80, 310, 180), 0.2f);
  EXPECT_LT(hairShare(img, 10, 80, 140, 180), 0.02f);
}

TEST_F(HostGeometry, FewerStrandsSetDuringTheSessionReachTheImage) {
  ASSERT_EQ(third->exitCode, 0) << third->output;
  EXPECT_NE(third->output.find("edit 1 of 1 applied"), std::string::npos) << third->output;
  Image before, after;
  ASSERT_TRUE(readPng(png, before));
  ASSERT_TRUE(readPng(fewer, after));
  const float was = hairShare(before, 190, 80, 310, 180), now = hairShare(after, 190, 80, 310, 180);
  EXPECT_LT(now, was * 0.6f) << "hair share " << was << " before, " << now << " after";
  EXPECT_GT(now, 0.0f);
}

}  // namespace
