// tkjxhost --stereo: an anaglyph session of a scene against two mono sessions through the eye
// cameras (red is the left eye's mix, cyan the right eye's), and the headset mode writing the
// eye textures the fake runtime received.
#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

// A box on a plane seen by a free camera looking along +y from x = cameraX; the interactive
// renderer's eyes stay parallel, 12 units apart. The background is black: a mono image keeps
// it with alpha 0 (which the PNG reader composes over black), the stereo display its colour.
std::string sceneText(double cameraX) {
  return R"({
  "version": 1,
  "render": {"width": 160, "height": 120},
  "environment": {"background": [0, 0, 0]},
  "materials": {"Red": {"class": "Standard", "params": {"diffuse": [0.8, 0.2, 0.1]}},
                "Ground": {"class": "Standard", "params": {"diffuse": [0.5, 0.55, 0.6]}}},
  "nodes": [
    {"name": "Camera01", "object": {"class": "Free Camera", "params": {"fov": 45}},
     "position": [)" +
         std::to_string(cameraX) +
         R"(, -150, 40], "rotation": [80, 0, 0]},
    {"name": "Key", "object": {"class": "Omni", "params": {"intensity": 1.2}}, "position": [60, -100, 120]},
    {"name": "Box01", "object": {"class": "Box", "params": {"length": 30, "width": 30, "height": 30}},
     "material": "Red", "position": [-20, 0, 0], "rotation": [0, 0, 30]},
    {"name": "Ground", "object": {"class": "Plane", "params": {"length": 300, "width": 300}}, "material": "Ground"}
  ],
  "renderers": {"activeshade": {"class": "Tesk Jx 3.60.03", "params": {"stereo_focus": 0, "stereo_eye_distance": 12}}}
})";
}

std::string writeScene(const std::string& name, double cameraX) {
  const std::string path = tempPath(name);
  std::ofstream(path) << sceneText(cameraX);
  return path;
}

double linear(float srgb) { return srgb <= 0.04045f ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4); }

// The display's byte of a mixed linear value: quantised (x 256), then the 1:1 resample of the
// window, which keeps 65534 / 65536 of a whole pixel.
int shown(double v) {
  const int q = !(v >= 0) ? 0 : v > 0.999 ? 255 : int(v * 256);
  return int((int64_t(q) * 65534) >> 16);
}

struct Difference {
  double mean = 0;    // mean absolute difference in levels
  double within = 0;  // share of pixels within 8 levels
};

// The anaglyph channel c against the byte the mix of the eye image gives.
template <class Mix>
Difference compare(const Image& anaglyph, int c, const Image& eye, Mix mix) {
  Difference d;
  const int n = anaglyph.width * anaglyph.height;
  for (int y = 0; y < anaglyph.height; y++)
    for (int x = 0; x < anaglyph.width; x++) {
      const double r = linear(eye.at(x, y, 0)), g = linear(eye.at(x, y, 1)), b = linear(eye.at(x, y, 2));
      const int expected = shown(mix(r, g, b));
      const double diff = std::fabs(std::lround(anaglyph.at(x, y, c) * 255.0f) - expected);
      d.mean += diff / n;
      d.within += diff <= 8 ? 1.0 / n : 0.0;
    }
  return d;
}

TEST(HostStereoTest, TheAnaglyphIsTheLeftEyeInRedAndTheRightEyeInCyan) {
  const std::string stereo = writeScene("stereo.json", 0), left = writeScene("left.json", -6),
                    right = writeScene("right.json", 6);
  const std::string anaglyphPng = tempPath("anaglyph.png"), leftPng = tempPath("left.png"),
                    rightPng = tempPath("right.png");
  // Enough passes that most arrive after the display started (it starts after the render thread).
  const std::vector<std::string> common = {"--passes", "64", "--time", "60", "--quiet"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return runHost(args);
  };
  const HostRun a = run({stereo, "-o", anaglyphPng, "--stereo", "anaglyph"});
  ASSERT_EQ(a.exitCode, 0) << a.output;
  EXPECT_NE(a.output.find("the stereo display's image 160x120"), std::string::npos) << a.output;
  ASSERT_EQ(run({left, "-o", leftPng}).exitCode, 0);
  ASSERT_EQ(run({right, "-o", rightPng}).exitCode, 0);
  Image anaglyph, l, r;
  ASSERT_TRUE(readPng(anaglyphPng, anaglyph));
  ASSERT_TRUE(readPng(leftPng, l));
  ASSERT_TRUE(readPng(rightPng, r));
  ASSERT_EQ(anaglyph.width, l.width);
  ASSERT_EQ(anaglyph.height, l.height);
  auto red = [](double r, double g, double b) { return 0.5 * r + 0.25 * g + 0.25 * b; };
  auto green = [](double r, double g, double) { return 0.7 * g + 0.3 * r; };
  auto blue = [](double r, double, double b) { return 0.7 * b + 0.3 * r; };
  const Difference redLeft = compare(anaglyph, 0, l, red), redRight = compare(anaglyph, 0, r, red);
  const Difference greenRight = compare(anaglyph, 1, r, green), greenLeft = compare(anaglyph, 1, l, green);
  const Difference blueRight = compare(anaglyph, 2, r, blue);
  std::printf("red: left %.3f (%.4f within), right %.3f; green: right %.3f, left %.3f; blue %.3f\n", redLeft.mean,
              redLeft.within, redRight.mean, greenRight.mean, greenLeft.mean, blueRight.mean);
  // The eye images differ in their sampling only: nearly every pixel agrees.
  EXPECT_LT(redLeft.mean, 1.0);
  EXPECT_GT(redLeft.within, 0.98);
  EXPECT_LT(greenRight.mean, 1.0);
  EXPECT_GT(greenRight.within, 0.98);
  EXPECT_LT(blueRight.mean, 1.0);
  // The other eye is seen from 12 units away: its edges are elsewhere.
  EXPECT_GT(redRight.mean, 2.0 * redLeft.mean + 0.5) << redLeft.mean << " " << redRight.mean;
  EXPECT_GT(greenLeft.mean, 2.0 * greenRight.mean + 0.5) << greenRight.mean << " " << greenLeft.mean;
  for (const std::string& f : {stereo, left, right, anaglyphPng, leftPng, rightPng}) std::remove(f.c_str());
}

TEST(HostStereoTest, SideBySideWritesBothEyeWindowsAndTheHeadsetModeTheSubmittedEyes) {
  const std::string scene = writeScene("sbs.json", 0);
  const std::string sbs = tempPath("sbs.png"), headset = tempPath("headset.png");
  const HostRun a = runHost({scene, "-o", sbs, "--stereo", "side-by-side", "--passes", "4", "--time", "60", "--quiet"});
  ASSERT_EQ(a.exitCode, 0) << a.output;
  Image both;
  ASSERT_TRUE(readPng(sbs, both));
  EXPECT_EQ(both.width, 320);
  EXPECT_EQ(both.height, 120);
  // The box stands left of the middle in both eyes, nearer the middle in the right one.
  EXPECT_GT(both.mean(0, 0, 160, 120), 0.05f);
  EXPECT_GT(both.mean(160, 0, 320, 120), 0.05f);
  // Enough passes that frames are drawn after the display started (it starts after the render
  // thread, and the headset shows the passes that come after).
  const HostRun h = runHost({scene, "-o", headset, "--stereo", "openvr", "--passes", "64", "--time", "60", "--quiet"});
  ASSERT_EQ(h.exitCode, 0) << h.output;
  EXPECT_NE(h.output.find("the eye textures the headset received"), std::string::npos) << h.output;
  Image eyes;
  ASSERT_TRUE(readPng(headset, eyes));
  EXPECT_EQ(eyes.height * 2, eyes.width);
  EXPECT_GT(eyes.mean(0, 0, eyes.width / 2, eyes.height), 0.01f);
  EXPECT_EQ(runHost({scene, "--stereo", "sideways"}).exitCode, 2);
  for (const std::string& f : {scene, sbs, headset}) std::remove(f.c_str());
}

}  // namespace
