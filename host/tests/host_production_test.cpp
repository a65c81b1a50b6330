// The main job's production and export modes on the animated example: the frames of a
// production render, read back with OpenEXR, show the box where its keys put it, and a
// tkscene export writes the translated scene without rendering.
#include <ImfArray.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_TEST_DATA) + "/../../../examples/" + name; }
std::string animatedExample() { return example("animated.json"); }

// The RGBA pixels of an EXR file (empty when it cannot be read), with its size.
std::vector<Imf::Rgba> readExr(const std::string& exr, int* width, int* height) {
  Imf::RgbaInputFile in(exr.c_str());
  const Imath::Box2i dw = in.dataWindow();
  *width = dw.max.x - dw.min.x + 1;
  *height = dw.max.y - dw.min.y + 1;
  std::vector<Imf::Rgba> px(size_t(*width) * size_t(*height));
  in.setFrameBuffer(px.data() - dw.min.x - dw.min.y * *width, 1, size_t(*width));
  in.readPixels(dw.min.y, dw.max.y);
  return px;
}

// The mean column of the box's red pixels (red well above green), -1 without any.
double redColumn(const std::string& exr, int* width, int* height) {
  Imf::RgbaInputFile in(exr.c_str());
  const Imath::Box2i dw = in.dataWindow();
  *width = dw.max.x - dw.min.x + 1;
  *height = dw.max.y - dw.min.y + 1;
  Imf::Array2D<Imf::Rgba> px(*height, *width);
  in.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * *width, 1, size_t(*width));
  in.readPixels(dw.min.y, dw.max.y);
  double sum = 0;
  int n = 0;
  for (int y = 0; y < *height; y++)
    for (int x = 0; x < *width; x++)
      if (float(px[y][x].r) > 0.2f && float(px[y][x].r) > 3.0f * float(px[y][x].g)) sum += x, n++;
  return n ? sum / n : -1.0;
}

TEST(HostSessionProduction, FramesShowTheBoxWhereItsKeysPutIt) {
  testsupport::TempFolder folder("tkhostprod");
  ASSERT_TRUE(folder.ok());
  HostRun r = runHost(
      {animatedExample(), "--production", "--frames", "0-2", "--passes", "4", "-o", folder.file("f.exr"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  double previous = -1;
  for (int f = 0; f < 3; f++) {
    const std::string name = folder.file("f000" + std::to_string(f) + ".exr");
    int w = 0, h = 0;
    const double column = redColumn(name, &w, &h);
    EXPECT_EQ(w, 160) << name;
    EXPECT_EQ(h, 120) << name;
    ASSERT_GE(column, 0) << "no box in " << name;
    // The box moves from left to right, frame by frame.
    EXPECT_GT(column, previous + 10) << name;
    previous = column;
  }
}

TEST(HostSessionProduction, TheSceneIsExportedWithoutRendering) {
  testsupport::TempFolder folder("tkhostscene");
  ASSERT_TRUE(folder.ok());
  const std::string file = folder.file("animated.tkscene");
  HostRun r = runHost({animatedExample(), "--tkscene", file, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("tkscene 1\nframe 0 ", 0), 0u) << text.str().substr(0, 80);
  EXPECT_NE(text.str().find("\"Mover"), std::string::npos);
  EXPECT_EQ(r.output.find("Waiting for image data"), std::string::npos) << "the export rendered";

  for (const char* frames : {"2-1", "x", "1-", "-3-4"}) {
    HostRun bad = runHost({animatedExample(), "--production", "--frames", frames});
    EXPECT_NE(bad.exitCode, 0) << frames;
    EXPECT_NE(bad.output.find("--frames needs a range"), std::string::npos) << bad.output;
  }
}

// A scene written as a tkscene file and rendered from it gives the image the scene gives: a
// still scene seen through its camera, a frame of the animated one (its keyed box and moving
// camera at that frame), and the textured one (its meshes' texture coordinates kept).
TEST(HostSessionProduction, ATksceneRendersAsItsSceneDoes) {
  testsupport::TempFolder folder("tkhostload");
  ASSERT_TRUE(folder.ok());
  struct Case {
    const char* scene;
    const char* frame;
    const char* size;  // the scene's own when null
  };
  // The textured scene at a size where the production render's message log leaves the image
  // alone (a tkscene render has no log).
  for (Case c : {Case{"still_life.json", "0", nullptr}, Case{"animated.json", "1", nullptr},
                 Case{"texture_maps.json", "0", "160x120"}}) {
    const std::string stem = folder.file(std::string(c.scene) + "_" + c.frame);
    std::vector<std::string> sized;
    if (c.size) sized = {"--size", c.size};
    std::vector<std::string> sourceArgs = {
        example(c.scene),     "--production", "--frames", std::string(c.frame) + "-" + c.frame, "--passes", "4", "-o",
        stem + "_source.exr", "--quiet"};
    sourceArgs.insert(sourceArgs.end(), sized.begin(), sized.end());
    HostRun source = runHost(sourceArgs);
    ASSERT_EQ(source.exitCode, 0) << source.output;
    std::vector<std::string> writeArgs = {example(c.scene), "--frame",         c.frame,
                                          "--tkscene",      stem + ".tkscene", "--quiet"};
    writeArgs.insert(writeArgs.end(), sized.begin(), sized.end());
    HostRun written = runHost(writeArgs);
    ASSERT_EQ(written.exitCode, 0) << written.output;
    HostRun loaded = runHost({stem + ".tkscene", "--passes", "4", "-o", stem + "_loaded.exr", "--quiet"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;

    int sw = 0, sh = 0, lw = 0, lh = 0;
    const std::vector<Imf::Rgba> a = readExr(stem + "_source000" + c.frame + ".exr", &sw, &sh);
    const std::vector<Imf::Rgba> b = readExr(stem + "_loaded.exr", &lw, &lh);
    ASSERT_EQ(lw, sw) << c.scene;
    ASSERT_EQ(lh, sh) << c.scene;
    int differ = 0;
    float lit = 0.0f;
    for (size_t i = 0; i < a.size(); i++) {
      const float d = std::max({std::abs(float(a[i].r) - float(b[i].r)), std::abs(float(a[i].g) - float(b[i].g)),
                                std::abs(float(a[i].b) - float(b[i].b)), std::abs(float(a[i].a) - float(b[i].a))});
      if (d > 0.0f) differ++;
      lit = std::max(lit, float(a[i].r) + float(a[i].g) + float(a[i].b));
    }
    EXPECT_EQ(differ, 0) << c.scene << ": pixels that differ";
    // Not two empty images.
    EXPECT_GT(lit, 0.3f) << c.scene;
  }
}

TEST(HostSessionProduction, ADamagedTksceneIsRefusedWithItsLine) {
  testsupport::TempFolder folder("tkhostbad");
  ASSERT_TRUE(folder.ok());
  const std::string bad =
      folder.write("bad.tkscene", "tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: int x\n");
  HostRun r = runHost({bad, "-o", folder.file("bad.png"), "--quiet"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("bad.tkscene: line 4: a parameter line that cannot be read"), std::string::npos) << r.output;
  EXPECT_FALSE(exists(folder.file("bad.png")));
}

}  // namespace
