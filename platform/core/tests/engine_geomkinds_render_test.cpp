// What the engine draws of the geometry kinds beyond the static mesh: a proxy's mesh file
// (and a warning for one it cannot read), a smoothed box whose corners are rounded off, and
// hair strands as thin ribbons.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "testsupport/engine/enginescene.h"
#include "testsupport/tempfolder.h"

namespace {

using testsupport::AColor;
using testsupport::Color;
using testsupport::EngineScene;
using testsupport::RenderTarget;
using testsupport::translation;
using testsupport::Vector;
using TUtils::TeskPlugin;

// The column splits and pixel limits in both tests assume this size: 64 x 48 is 3072 pixels, and
// column 32 parts the left object from the right one.
constexpr int kW = 64, kH = 48;

using testsupport::RecordingProgress;

// Pixels of the image that something was drawn in (alpha set).
int covered(const std::vector<AColor>& image, int x0, int x1) {
  // Each comparison adds 0 or 1, so n is a pixel count. x1 is exclusive, so the ranges 0 to 32 and
  // 32 to 64 share no column.
  int n = 0;
  for (int y = 0; y < kH; y++)
    for (int x = x0; x < x1; x++) n += image[size_t(y) * kW + size_t(x)].a > 0.5f;
  return n;
}

// The new plugin reaches its source geometry only through "mesh", so one base can be drawn plain
// and wrapped in the same scene.
TeskPlugin* wrapper(EngineScene& s, const char* name, const char* type, TeskPlugin* base) {
  TeskPlugin* w = s.make(name, type);
  w->setParameter(s.own(new TUtils::DefPluginParam("mesh", base, nullptr, 0)));
  return w;
}

TEST(EngineGeomKindsRender, AProxysMeshFileIsDrawnAndAnUnreadableOneNamed) {
  testsupport::TempFolder folder("proxy");
  ASSERT_TRUE(folder.ok());
  // A square of side 2 as a single face with four corners, counted from 1 as OBJ files do. The
  // reader has to split it into triangles before it can be drawn.
  const std::string obj = folder.write("square.obj", "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n");
  EngineScene s;
  TeskPlugin* good = s.make("proxyGood", "GeomMeshFile");
  good->setParameter(s.own(new TUtils::DefStringParam("file", obj.c_str(), 0)));
  TeskPlugin* bad = s.make("proxyBad", "GeomMeshFile");
  bad->setParameter(s.own(new TUtils::DefStringParam("file", folder.file("missing.obj").c_str(), 0)));
  s.node("left", good, translation(-2.0f, 0.0f, 0.0f), Color(0.8f, 0.8f, 0.8f));
  s.node("right", bad, translation(2.0f, 0.0f, 0.0f), Color(0.8f, 0.8f, 0.8f));
  s.omni("light", Vector(0.0f, 0.0f, 6.0f), 60.0f);
  s.view(Vector(0.0f, 0.0f, 10.0f), 0.8f);
  s.scene.commitChanges();
  RenderTarget target(kW, kH);
  RecordingProgress progress;
  // The progress object goes in at begin, so a message sent while the scene is being prepared is
  // recorded too.
  ASSERT_EQ(target.begin(s.renderer, 2, &progress), 1);
  const std::vector<AColor> image = target.render(s, 1);
  EXPECT_GT(covered(image, 0, kW / 2), 50);
  EXPECT_EQ(covered(image, kW / 2, kW), 0);
  int named = 0;
  for (const std::string& m : progress.messages) named += m.find("mesh file is not drawn: cannot open") != m.npos;
  // One message in all: 0 would mean the failure went unreported, 2 that it was repeated or that
  // the good proxy was named as well.
  EXPECT_EQ(named, 1);
}

TEST(EngineGeomKindsRender, ASmoothedBoxLosesItsCornersAndHairShowsAsStrands) {
  EngineScene s;
  TeskPlugin* box = s.boxMesh("box", 1.0f);
  s.node("plain", box, translation(-2.0f, 0.0f, 0.0f), Color(0.8f, 0.8f, 0.8f));
  // Both nodes use the same box at mirrored places, so a difference between the image halves comes
  // from the smoothing.
  s.node("smooth", wrapper(s, "smoothed", "GeomStaticSmoothedMesh", box), translation(2.0f, 0.0f, 0.0f),
         Color(0.8f, 0.8f, 0.8f));
  s.omni("light", Vector(0.0f, 0.0f, 6.0f), 60.0f);
  s.view(Vector(0.0f, 0.0f, 10.0f), 0.8f);
  s.scene.commitChanges();
  RenderTarget target(kW, kH);
  ASSERT_EQ(target.begin(s.renderer, 2), 1);
  const std::vector<AColor> image = target.render(s, 1);
  // Integer arithmetic, left to right: if the plain box covers 200 pixels, the smoothed one must
  // cover fewer than 180.
  EXPECT_LT(covered(image, kW / 2, kW), covered(image, 0, kW / 2) * 9 / 10);
  // Without this a smoothed box that vanished would pass the check above with 0 pixels.
  EXPECT_GT(covered(image, kW / 2, kW), 0);

  // Three vertical strands before the camera.
  EngineScene h;
  TeskPlugin* hair = h.make("hair", "GeomMayaHair");
  auto* counts = h.own(new TUtils::DefIntListParam("num_hair_vertices", 0));
  auto* points = h.own(new TUtils::DefVectorListParam("hair_vertices", 0));
  auto* widths = h.own(new TUtils::DefFloatListParam("widths", 0));
  // The lists are flat: one count per strand, while points and widths run on through all strands,
  // giving 3 counts, 9 points and 9 widths. Strand 0 stands at x = -1 with y going from -1 to 1.
  for (int s3 = 0; s3 < 3; s3++) {
    counts->getValues().append(3);
    for (int i = 0; i < 3; i++) {
      points->getValues().append(Vector(float(s3) - 1.0f, float(i) - 1.0f, 0.0f));
      widths->getValues().append(0.2f);
    }
  }
  hair->setParameter(counts);
  hair->setParameter(points);
  hair->setParameter(widths);
  h.node("strands", hair, translation(0.0f, 0.0f, 0.0f), Color(0.9f, 0.6f, 0.1f));
  h.omni("light", Vector(0.0f, 0.0f, 6.0f), 60.0f);
  h.view(Vector(0.0f, 0.0f, 10.0f), 0.8f);
  h.scene.commitChanges();
  RenderTarget hairTarget(kW, kH);
  ASSERT_EQ(hairTarget.begin(h.renderer, 2), 1);
  const std::vector<AColor> strands = hairTarget.render(h, 1);
  const int drawn = covered(strands, 0, kW);
  EXPECT_GT(drawn, 10);
  // The limit is 3072 / 5 = 614 pixels. Three strands 2 long and 0.2 wide make only 1.2 square
  // units.
  EXPECT_LT(drawn, kW * kH / 5);  // thin: most of the view stays empty
}

}  // namespace
