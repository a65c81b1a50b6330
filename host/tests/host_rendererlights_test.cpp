// The renderer's own lights and its physical camera rendered by tkjxhost: the example's area,
// sphere, dome, sun and IES lights light the scene, its mesh light is skipped with one
// warning, and a light moved, switched off and recoloured, or the camera's focal length
// changed, while the session runs reaches the image.
#include <cstdio>
#include <string>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

// Means of a rectangle of the 200 x 150 image, per channel.
struct Rgb {
  float r, g, b;
};
Rgb meanRgb(const Image& img, int x0, int y0, int x1, int y1) {
  double s[3] = {0, 0, 0};
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++, n++)
      for (int c = 0; c < 3; c++) s[c] += img.at(x, y, c);
  return {float(s[0] / n), float(s[1] / n), float(s[2] / n)};
}

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class HostRendererLights : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 3; i++) pngs[i] = tempPath("renderer_lights_" + std::to_string(i) + ".png");
    const std::vector<std::string> common = {"--passes", "4", "--time", "60", "--quiet"};
    std::vector<std::vector<std::string>> args = {
        {example("renderer_lights.json"), "-o", pngs[0]},
        {example("renderer_lights.json"), "-o", pngs[1], "--edits", example("renderer_lights_edits.json")},
        {example("renderer_lights.json"), "-o", pngs[2], "--edits", dataFile("renderer_lights_zoom.json")}};
    for (int i = 0; i < 3; i++) {
      args[size_t(i)].insert(args[size_t(i)].end(), common.begin(), common.end());
      runs[i] = runHost(args[size_t(i)]);
      loaded[i] = readPng(pngs[i], images[i]);
      std::remove(pngs[i].c_str());
    }
  }
  static inline HostRun runs[3];
  static inline Image images[3];
  static inline bool loaded[3] = {false, false, false};
  static inline std::string pngs[3];
};

// Ground before the left box (under the key rectangle) and before the sphere (under the
// blue sphere light).
Rgb leftGround(const Image& img) { return meanRgb(img, 40, 110, 70, 125); }
Rgb rightGround(const Image& img) { return meanRgb(img, 130, 110, 160, 125); }

TEST_F(HostRendererLights, TheExampleIsLitByItsLightsAndSkipsTheMeshLightOnce) {
  ASSERT_EQ(runs[0].exitCode, 0) << runs[0].output;
  ASSERT_TRUE(loaded[0]) << runs[0].output;
  const std::string skipped = "[warning] Light \"Glow Panel@light_";
  EXPECT_EQ(occurrences(runs[0].output, skipped), 1) << runs[0].output;
  EXPECT_NE(runs[0].output.find("(LightMesh) is skipped: the engine cannot light with it"), std::string::npos);
  const Rgb left = leftGround(images[0]), right = rightGround(images[0]);
  EXPECT_GT(left.r + left.g + left.b, 0.6f);
  // The white rectangle lights the left, the blue sphere light tints the right.
  EXPECT_GT(right.b - right.r, left.b - left.r + 0.02f);
  // The sky above the horizon is the dark background.
  EXPECT_LT(images[0].mean(0, 0, 200, 10), 0.1f);
}

TEST_F(HostRendererLights, AMovedSwitchedOffAndRecolouredLightReachesTheImage) {
  ASSERT_EQ(runs[1].exitCode, 0) << runs[1].output;
  ASSERT_TRUE(loaded[0] && loaded[1]) << runs[1].output;
  EXPECT_NE(runs[1].output.find("all 3 edits applied"), std::string::npos) << runs[1].output;
  const Rgb left0 = leftGround(images[0]), left1 = leftGround(images[1]);
  const Rgb right1 = rightGround(images[1]);
  // The key rectangle went right: the left is darker than before.
  EXPECT_LT(left1.r + left1.g + left1.b, (left0.r + left0.g + left0.b) * 0.8f);
  // It is red now, and the blue sphere light is off: the right is red.
  EXPECT_GT(right1.r, right1.b + 0.1f);
}

TEST_F(HostRendererLights, ALongerFocalLengthNarrowsTheView) {
  ASSERT_EQ(runs[2].exitCode, 0) << runs[2].output;
  ASSERT_TRUE(loaded[0] && loaded[2]) << runs[2].output;
  // At twice the focal length the sphere (right of the centre) moves out to the right edge
  // and fills the column where the first image shows ground and background.
  const float before = images[0].mean(176, 40, 182, 75), after = images[2].mean(176, 40, 182, 75);
  EXPECT_GT(after, before + 0.2f) << before << " " << after;
}

}  // namespace
