// The camera's own motion blur through the main job's production mode: the camera of the
// example pans while the shutter of frame 0 is open and stands still in frame 1. Read back
// with OpenEXR, frame 0 is smeared along the pan (the posts' edges spread over many pixels and
// the row's contrast from pixel to pixel drops), frame 1 keeps sharp edges.
#include <ImfArray.h>
#include <ImfRgbaFile.h>

#include <string>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

struct RowMeasure {
  int width = 0, height = 0;
  int partial = 0;      // pixels of the middle row covered part of the time
  double contrast = 0;  // sum over the row of the squared steps between neighbouring pixels
  int covered = 0;      // pixels of the row a post covers whole
};

RowMeasure measureMiddleRow(const std::string& exr) {
  Imf::RgbaInputFile in(exr.c_str());
  const Imath::Box2i dw = in.dataWindow();
  RowMeasure m;
  m.width = dw.max.x - dw.min.x + 1;
  m.height = dw.max.y - dw.min.y + 1;
  Imf::Array2D<Imf::Rgba> px(m.height, m.width);
  in.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * m.width, 1, size_t(m.width));
  in.readPixels(dw.min.y, dw.max.y);
  const int y = m.height / 2;
  for (int x = 0; x < m.width; x++) {
    const float a = px[y][x].a;
    if (a > 0.1f && a < 0.9f) m.partial++;
    if (a >= 0.99f) m.covered++;
    if (x > 0) {
      const float d = float(px[y][x].r) - float(px[y][x - 1].r);
      m.contrast += double(d) * d;
    }
  }
  return m;
}

TEST(HostCameraMotionBlur, APanningCameraSmearsItsFrameAndAStillOneDoesNot) {
  testsupport::TempFolder folder("tkhostpan");
  ASSERT_TRUE(folder.ok());
  const std::string scene = std::string(TK_TEST_DATA) + "/../../../examples/camera_pan_blur.json";
  HostRun r =
      runHost({scene, "--production", "--frames", "0-1", "--passes", "24", "-o", folder.file("pan.exr"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const RowMeasure panning = measureMiddleRow(folder.file("pan0000.exr"));
  const RowMeasure still = measureMiddleRow(folder.file("pan0001.exr"));
  for (const RowMeasure* m : {&panning, &still}) {
    EXPECT_EQ(m->width, 96);
    EXPECT_EQ(m->height, 72);
    EXPECT_GT(m->covered, 4) << "no post in the middle row";
  }
  // Four edges of two posts: sharp, each leaves a pixel or so partly covered; smeared, each
  // spreads over the pan's width.
  EXPECT_LE(still.partial, 6);
  EXPECT_GE(panning.partial, 16);
  EXPECT_LT(panning.contrast, 0.5 * still.contrast);
}

}  // namespace
