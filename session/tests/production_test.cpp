// Production rendering: Open, Render per frame and Close of the host's production renderer,
// the calls passed on when the renderer is not it, the termination rule, and three frames
// written through the frame buffer's image writer and read back with OpenEXR.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/framebuffer.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/control.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/prodrender/prodrenderer.h"
#include "session/tests/sessionfixture.h"
#include "testsupport/tempfolder.h"

namespace {

class SessionProductionTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    loadLibrariesOnce();
    tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
    tfb->setSize(kWidth, kHeight);
    prod()->setFrameBuffer(tfb);
    GetCOREInterface()->AssignRenderer(RS_Production, renderer);
    rp.width = kWidth;
    rp.height = kHeight;
  }
  void TearDown() override {
    if (renderer && renderer->productionMode) renderer->Close(nullptr);
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    if (renderer) prod()->setFrameBuffer(nullptr);
    TUtils::deleteDefaultTeskTFB(tfb);
    if (bitmap) bitmap->DeleteThis();
    SessionTest::TearDown();
  }
  TkProductionRenderer* prod() { return static_cast<TkProductionRenderer*>(renderer->productionRenderer); }
  IParamBlock2* output() { return prod()->GetParamBlockByID(prodparams::outputBlock); }
  Bitmap* newBitmap() {
    BitmapInfo bi;
    bi.SetWidth(kWidth);
    bi.SetHeight(kHeight);
    bi.SetType(BMM_FLOAT_RGBA_32);
    return TheManager->Create(&bi);
  }

  static constexpr int kWidth = 64, kHeight = 48;
  TUtils::TeskTFB* tfb = nullptr;
  Bitmap* bitmap = nullptr;
  RendParams rp;
  FrameRendParams frp;
};

TEST_F(SessionProductionTest, ThreeFramesAreWrittenAndReadBackWithOpenEXR) {
  testsupport::TempFolder folder("tkprod");
  ASSERT_TRUE(folder.ok());
  for (int sixteen : {0, 1}) {
    const std::string base = folder.file(sixteen ? "half.exr" : "float.exr");
    tfb->setOutputFileName(base.c_str());
    output()->SetValue(176, 0, 1);
    output()->SetValue(281, 0, sixteen);
    bitmap = newBitmap();
    ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
    EXPECT_EQ(renderer->productionMode, 1);
    EXPECT_NE(activeRenderer, nullptr);
    for (int f = 0; f < 3; f++)
      EXPECT_NE(renderer->Render(f * GetTicksPerFrame(), bitmap, frp, window), 0) << "frame " << f;
    renderer->Close(window);
    EXPECT_EQ(renderer->productionMode, 0);
    expectCleanEnd();
    bitmap->DeleteThis();
    bitmap = nullptr;

    for (int f = 0; f < 3; f++) {
      char name[32];
      snprintf(name, sizeof name, "%s%04d.exr", sixteen ? "half" : "float", f);
      Imf::InputFile in(folder.file(name).c_str());
      const Imath::Box2i dw = in.header().dataWindow();
      EXPECT_EQ(dw.max.x - dw.min.x + 1, kWidth) << name;
      EXPECT_EQ(dw.max.y - dw.min.y + 1, kHeight) << name;
      int channels = 0;
      for (const char* c : {"R", "G", "B", "A"}) {
        const Imf::Channel* ch = in.header().channels().findChannel(c);
        ASSERT_NE(ch, nullptr) << name << " " << c;
        EXPECT_EQ(ch->type, sixteen ? Imf::HALF : Imf::FLOAT) << name << " " << c;
        channels++;
      }
      EXPECT_EQ(channels, 4);
      // The frame shows the quad over the left half of the view.
      std::vector<float> alpha(size_t(kWidth) * kHeight);
      Imf::FrameBuffer fb;
      fb.insert("A",
                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(alpha.data()), sizeof(float), sizeof(float) * kWidth));
      in.setFrameBuffer(fb);
      in.readPixels(dw.min.y, dw.max.y);
      EXPECT_GT(alpha[size_t(kHeight / 2) * kWidth + 8], 0.5f) << name;
      EXPECT_LT(alpha[size_t(kHeight / 2) * kWidth + kWidth - 8], 0.5f) << name;
    }
  }
}

TEST_F(SessionProductionTest, EachFrameShowsTheSceneAtItsTime) {
  // The quad moves from the left half of the view to the right half in 10 frames.
  Matrix3 at0(1), at10(1);
  at10.SetTrans(Point3(20, 0, 0));
  node->GetTMController()->SetKey(0, &at0);
  node->GetTMController()->SetKey(10 * GetTicksPerFrame(), &at10);
  bitmap = newBitmap();
  ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
  struct Frame {
    int frame;
    bool left, right;  // where the quad is
  } frames[] = {{0, true, false}, {10, false, true}, {0, true, false}};
  for (const Frame& f : frames) {
    ASSERT_NE(renderer->Render(f.frame * GetTicksPerFrame(), bitmap, frp, window), 0);
    BMM_Color_fl left, right;
    bitmap->GetPixels(8, kHeight / 2, 1, &left);
    bitmap->GetPixels(kWidth - 8, kHeight / 2, 1, &right);
    EXPECT_EQ(left.a > 0.5f, f.left) << "frame " << f.frame;
    EXPECT_EQ(right.a > 0.5f, f.right) << "frame " << f.frame;
  }
  renderer->Close(window);
  GetCOREInterface()->SetTime(0, FALSE);
  expectCleanEnd();
}

TEST_F(SessionProductionTest, AFastMovingNodeIsSmearedAlongItsPathWithMotionBlurOnly) {
  // The quad moves a quarter of the view in the half frame the shutter is open.
  Matrix3 at0(1), at1(1);
  at1.SetTrans(Point3(20, 0, 0));
  node->GetTMController()->SetKey(0, &at0);
  node->GetTMController()->SetKey(GetTicksPerFrame(), &at1);
  RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 24);
  IParamBlock2* camera = prod()->GetParamBlockByID(prodparams::cameraBlock);
  ASSERT_NE(camera, nullptr);
  bitmap = newBitmap();
  // Pixels of the middle row that the quad covers part of the time.
  auto smeared = [&] {
    int n = 0;
    for (int x = 0; x < kWidth; x++) {
      BMM_Color_fl c;
      bitmap->GetPixels(x, kHeight / 2, 1, &c);
      if (c.a > 0.15f && c.a < 0.85f) n++;
    }
    return n;
  };
  int counts[2] = {0, 0};
  for (int blur : {0, 1}) {
    camera->SetValue(prodparams::motionBlurOn, 0, blur);
    ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
    ASSERT_EQ(renderer->motionBlurOn, blur);
    ASSERT_NE(renderer->Render(0, bitmap, frp, window), 0);
    counts[blur] = smeared();
    renderer->Close(window);
    expectCleanEnd();
  }
  EXPECT_LE(counts[0], 2) << "a still frame has sharp edges";
  EXPECT_GE(counts[1], 8) << "the moving quad is not smeared";
  GetCOREInterface()->SetTime(0, FALSE);
}

TEST_F(SessionProductionTest, WithoutATerminationCriterionMaxPathsBecome10000) {
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::max_paths_per_pixel, 0);
  p.setFloat(jxparams::max_render_time, 0.0f);
  p.setFloat(jxparams::aa_threshold, 0.0f);
  ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
  EXPECT_EQ(p.getInt(jxparams::max_paths_per_pixel), 10000);
  EXPECT_TRUE(logged("No render termination criterion specified; setting max paths per pixel to 10000"));
  renderer->Close(window);
  expectCleanEnd();
}

TEST_F(SessionProductionTest, ARendererThatIsNotTheProductionRendererPassesTheCallsOn) {
  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  bitmap = newBitmap();
  EXPECT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
  EXPECT_EQ(renderer->productionMode, 0);
  EXPECT_EQ(activeRenderer, nullptr);
  EXPECT_EQ(renderer->Render(0, bitmap, frp, window), 0);
  renderer->Close(window);
  EXPECT_EQ(sessionStage, -1);

  // A material-editor render goes to the hidden production renderer; Close resets the mode.
  GetCOREInterface()->AssignRenderer(RS_Production, renderer);
  rp.inMtlEdit = TRUE;
  renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window);
  EXPECT_EQ(renderer->productionMode, 2);
  EXPECT_EQ(activeRenderer, nullptr);
  renderer->Close(window);
  EXPECT_EQ(renderer->productionMode, 0);
}

}  // namespace

namespace {

// The region, zoom rectangle and output size of a production render, from the production
// frame buffer's region, the output block's mode and rectangle, or the active viewport.
TEST_F(SessionProductionTest, TheRegionComesFromTheFrameBufferTheBlockOrTheViewport) {
  ViewExp& view = GetCOREInterface()->GetActiveViewExp();
  const Box2 oldRegion = view.GetRegionRect(), oldBlowup = view.GetBlowupRect();
  view.SetRegionRect(Box2(IPoint2(4, 6), IPoint2(20, 30)));
  view.SetBlowupRect(Box2(IPoint2(8, 8), IPoint2(40, 38)));
  struct Box {
    int x0, y0, x1, y1;
  };
  struct Case {
    const char* what;
    int tfbOn, mode, rendType;
    bool tfbRegion;  // the frame buffer reports (2, 3)-(12, 13) for the image size
    int rendTypeAfter, width, height;
    Box region, zoom;
  };
  const Box whole{0, 0, kWidth - 1, kHeight - 1}, full{0, 0, kWidth, kHeight};
  const Case cases[] = {
      {"nothing", 1, 0, RENDTYPE_NORMAL, false, RENDTYPE_NORMAL, kWidth, kHeight, whole, full},
      {"frame buffer region", 1, 0, RENDTYPE_NORMAL, true, RENDTYPE_REGION, kWidth, kHeight, {2, 3, 11, 12}, full},
      {"block region", 1, 2, RENDTYPE_NORMAL, false, RENDTYPE_REGION, kWidth, kHeight, {10, 5, 29, 24}, full},
      {"block crop", 1, 3, RENDTYPE_NORMAL, false, RENDTYPE_REGIONCROP, 20, 20, {0, 0, 19, 19}, {10, 5, 30, 25}},
      {"block blow-up", 1, 4, RENDTYPE_NORMAL, false, RENDTYPE_BLOWUP, kWidth, kHeight, whole, {10, 5, 30, 25}},
      {"block whole image", 1, 1, RENDTYPE_REGION, false, RENDTYPE_NORMAL, kWidth, kHeight, whole, full},
      {"viewport region", 0, 2, RENDTYPE_REGION, true, RENDTYPE_REGION, kWidth, kHeight, {4, 6, 19, 29}, full},
      {"viewport blow-up", 0, 0, RENDTYPE_BLOWUP, false, RENDTYPE_BLOWUP, kWidth, kHeight, whole, {8, 8, 40, 38}},
  };
  for (const Case& c : cases) {
    output()->SetValue(prodparams::tfbOn, 0, c.tfbOn);
    output()->SetValue(274, 0, c.mode);
    for (auto [id, v] : {std::pair{275, 10}, {276, 5}, {277, 30}, {278, 25}}) output()->SetValue(id, 0, v);
    if (c.tfbRegion)
      tfb->setRenderRegion(2, 3, 12, 13);
    else
      tfb->clearRenderRegion();
    RendParams p;
    p.width = kWidth;
    p.height = kHeight;
    p.rendType = c.rendType;
    renderer->setProductionRegion(p);
    EXPECT_EQ(p.rendType, c.rendTypeAfter) << c.what;
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    const Box2& r = renderer->region;
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{c.region.x0, c.region.y0, c.region.x1, c.region.y1}))
        << c.what;
    const Box2& z = renderer->zoomRect;
    EXPECT_EQ((std::vector<LONG>{z.left, z.top, z.right, z.bottom}),
              (std::vector<LONG>{c.zoom.x0, c.zoom.y0, c.zoom.x1, c.zoom.y1}))
        << c.what;
  }
  tfb->clearRenderRegion();
  output()->SetValue(274, 0, 0);
  view.SetRegionRect(oldRegion);
  view.SetBlowupRect(oldBlowup);
}

}  // namespace
