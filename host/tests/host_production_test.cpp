// The main job's production and export modes on the animated example: the frames of a
// production render, read back with OpenEXR, show the box where its keys put it, and a
// tkscene export writes the translated scene without rendering.
#include <ImfArray.h>
#include <ImfRgbaFile.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

std::string animatedExample() { return std::string(TK_TEST_DATA) + "/../../../examples/animated.json"; }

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

}  // namespace
