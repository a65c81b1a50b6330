// Production rendering: Open, Render per frame and Close of the host's production renderer,
// the calls passed on when the renderer is not it, the termination rule, and three frames
// written through the frame buffer's image writer and read back with OpenEXR.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/framebuffer.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/control.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/environment.h"
#include "session/dialogresources.h"
#include "session/serverlist.h"
#include "session/tests/sessionfixture.h"
#include "testsupport/tempfolder.h"

namespace {

// Fixture for driving the host's production renderer: SetUp registers the session's renderer under
// RS_Production and gives its production part a frame buffer of 64 x 48. A test then calls Open,
// Render for each frame and Close in that order, passing rp and frp, and looks at bitmap or the
// frame buffer afterwards.
class SessionProductionTest : public sessiontest::SessionTest {
 protected:
  // The base SetUp runs first because the later steps use the renderer. The frame buffer's size
  // and rp's size are set to the same values, since a region in the frame buffer only counts for
  // the output size it was made for.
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
    // A failed ASSERT leaves the test between Open and Close; a nonzero productionMode shows that,
    // and the render is closed here before anything it uses goes away.
    if (renderer && renderer->productionMode) renderer->Close(nullptr);
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    // The production renderer has to let go of the frame buffer before the next line deletes it.
    // The base TearDown comes last because the renderer is used up to here.
    if (renderer) prod()->setFrameBuffer(nullptr);
    TUtils::deleteDefaultTeskTFB(tfb);
    if (bitmap) bitmap->DeleteThis();
    SessionTest::TearDown();
  }
  // The cast is unchecked: it relies on productionRenderer pointing to a TkProductionRenderer.
  TkProductionRenderer* prod() { return static_cast<TkProductionRenderer*>(renderer->productionRenderer); }
  IParamBlock2* output() { return prod()->GetParamBlockByID(prodparams::outputBlock); }
  // The caller owns the result. Tests store it in the bitmap member, which TearDown releases, so a
  // test that needs a second one must release the first and clear the member.
  Bitmap* newBitmap() {
    BitmapInfo bi;
    bi.SetWidth(kWidth);
    bi.SetHeight(kHeight);
    bi.SetType(BMM_FLOAT_RGBA_32);
    return TheManager->Create(&bi);
  }

  // Pixels of the bitmap's middle row something covers part of the time (a smeared edge).
  int partlyCoveredInMiddleRow() const {
    // Counts by alpha in row 24: a pixel with alpha 0.5 counts, while 0.1 (almost empty) and 0.9
    // (almost covered) do not. A sharp vertical edge therefore adds a pixel or so, and a smeared
    // one adds many.
    int n = 0;
    for (int x = 0; x < kWidth; x++) {
      BMM_Color_fl c;
      bitmap->GetPixels(x, kHeight / 2, 1, &c);
      if (c.a > 0.15f && c.a < 0.85f) n++;
    }
    return n;
  }

  // The tests probe columns 8 and kWidth - 8 = 56, well inside the left and right halves, so a
  // slightly soft edge at the middle does not disturb them.
  static constexpr int kWidth = 64, kHeight = 48;
  TUtils::TeskTFB* tfb = nullptr;
  Bitmap* bitmap = nullptr;
  RendParams rp;
  FrameRendParams frp;
};

TEST_F(SessionProductionTest, ThreeFramesAreWrittenAndReadBackWithOpenEXR) {
  testsupport::TempFolder folder("tkprod");
  ASSERT_TRUE(folder.ok());
  // The first pass expects 32-bit float channels and the second half floats; the value goes into
  // output parameter 281 and also selects the file name.
  for (int sixteen : {0, 1}) {
    const std::string base = folder.file(sixteen ? "half.exr" : "float.exr");
    // This is only the base name: the frame number is put before the extension, so float.exr gives
    // float0000.exr, float0001.exr and float0002.exr.
    tfb->setOutputFileName(base.c_str());
    output()->SetValue(176, 0, 1);
    output()->SetValue(281, 0, sixteen);
    bitmap = newBitmap();
    ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
    EXPECT_EQ(renderer->productionMode, 1);
    EXPECT_NE(activeRenderer, nullptr);
    // Render takes the time in ticks, so frame f is f * GetTicksPerFrame(). All three frames
    // belong to one Open and Close.
    for (int f = 0; f < 3; f++)
      EXPECT_NE(renderer->Render(f * GetTicksPerFrame(), bitmap, frp, window), 0) << "frame " << f;
    renderer->Close(window);
    EXPECT_EQ(renderer->productionMode, 0);
    expectCleanEnd();
    // The next pass creates its own bitmap. Clearing the pointer keeps TearDown from releasing
    // this one a second time if the test stops before then.
    bitmap->DeleteThis();
    bitmap = nullptr;

    for (int f = 0; f < 3; f++) {
      char name[32];
      snprintf(name, sizeof name, "%s%04d.exr", sixteen ? "half" : "float", f);
      Imf::InputFile in(folder.file(name).c_str());
      // An OpenEXR data window includes its last pixel, hence the + 1: a window from 0 to 63 is 64
      // pixels wide.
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
      // OpenEXR finds a pixel at base + x * xStride + y * yStride, so alpha[y * kWidth + x] is
      // pixel (x, y). The slice asks for FLOAT, and the library converts half channels while
      // reading, so both passes share the checks below.
      fb.insert("A",
                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(alpha.data()), sizeof(float), sizeof(float) * kWidth));
      in.setFrameBuffer(fb);
      in.readPixels(dw.min.y, dw.max.y);
      // Row 24 starts at 24 * 64 = 1536; the two samples are elements 1544 (column 8, on the quad)
      // and 1592 (column 56, beside it).
      EXPECT_GT(alpha[size_t(kHeight / 2) * kWidth + 8], 0.5f) << name;
      EXPECT_LT(alpha[size_t(kHeight / 2) * kWidth + kWidth - 8], 0.5f) << name;
    }
  }
}

// The frames are rendered in the order 0, 10, 0 within one Open. The return to frame 0 shows that
// the scene is brought to each frame's time, backwards too, and does not keep the last position.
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
  // The host's time is shared state, so the test puts it back to 0 whatever the rendering left
  // there.
  GetCOREInterface()->SetTime(0, FALSE);
  expectCleanEnd();
}

// The same movement is rendered without and with motion blur, and the soft pixels are compared. A
// quarter of the view is 16 pixels, over which alpha runs from covered to empty; roughly 70 % of
// them, about 11, lie between 0.15 and 0.85, so the limit of 8 leaves some room.
TEST_F(SessionProductionTest, AFastMovingNodeIsSmearedAlongItsPathWithMotionBlurOnly) {
  // The quad moves a quarter of the view in the half frame the shutter is open (from a
  // quarter to three quarters of the frame).
  Matrix3 at0(1), at1(1);
  at1.SetTrans(Point3(4, 0, 0));
  node->GetTMController()->SetKey(0, &at0);
  node->GetTMController()->SetKey(GetTicksPerFrame(), &at1);
  // The smear's fractional alpha is an average over a pixel's paths, so the test fixes their
  // number itself; with very few paths the count of partly covered pixels would be erratic.
  RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 24);
  IParamBlock2* camera = prod()->GetParamBlockByID(prodparams::cameraBlock);
  ASSERT_NE(camera, nullptr);
  bitmap = newBitmap();
  int counts[2] = {0, 0};
  // The loop value is both the parameter and the index into counts. It is set before Open because
  // Open takes it over into renderer->motionBlurOn, which the assertion checks.
  for (int blur : {0, 1}) {
    camera->SetValue(prodparams::motionBlurOn, 0, blur);
    ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
    ASSERT_EQ(renderer->motionBlurOn, blur);
    ASSERT_NE(renderer->Render(0, bitmap, frp, window), 0);
    counts[blur] = partlyCoveredInMiddleRow();
    renderer->Close(window);
    expectCleanEnd();
  }
  // Up to two pixels are allowed because antialiasing can leave the quad's edge partly covered
  // even when nothing is blurred.
  EXPECT_LE(counts[0], 2) << "a still frame has sharp edges";
  EXPECT_GE(counts[1], 8) << "the moving quad is not smeared";
  GetCOREInterface()->SetTime(0, FALSE);
}

// Paths per pixel, render time and the noise threshold are all 0, so nothing would end the render.
// Open then writes the limit into the parameter block itself, which is why it is read back through
// p, and logs that it did so.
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

// First no production renderer is assigned: Open and Render return 0, no session starts, and Close
// may still be called. Then the renderer is assigned again but the render comes from the material
// editor.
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
  // With this flag Open chooses mode 2 instead of 1 and leaves activeRenderer null, although the
  // renderer is the production one. Each test has its own fixture object, so rp needs no reset.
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
  // The view is the host's and outlives the test, so its two rectangles are saved here and put
  // back at the end.
  ViewExp& view = GetCOREInterface()->GetActiveViewExp();
  const Box2 oldRegion = view.GetRegionRect(), oldBlowup = view.GetBlowupRect();
  // These rectangles exclude their right and bottom edges, while renderer->region includes them:
  // (4, 6)-(20, 30) is expected as 4, 6, 19, 29.
  view.SetRegionRect(Box2(IPoint2(4, 6), IPoint2(20, 30)));
  view.SetBlowupRect(Box2(IPoint2(8, 8), IPoint2(40, 38)));
  struct Box {
    int x0, y0, x1, y1;
  };
  // One row of the table: the inputs from the frame buffer, the output block and the host, then
  // what setProductionRegion must leave in the render parameters and in the renderer's region and
  // zoomRect.
  struct Case {
    const char* what;
    int tfbOn, mode, rendType;
    bool tfbRegion;  // the frame buffer reports (2, 3)-(12, 13) for the image size
    int rendTypeAfter, width, height;
    Box region, zoom;
  };
  // The whole image in both conventions: whole is a region with inclusive edges (0 to 63), full is
  // a zoom rectangle with exclusive ones (0 to 64).
  const Box whole{0, 0, kWidth - 1, kHeight - 1}, full{0, 0, kWidth, kHeight};
  // The block's rectangle is 10, 5, 30, 25 in every row. As a region it becomes 10, 5, 29, 24. As
  // a crop it shrinks the output to 30 - 10 by 25 - 5, so 20 x 20, restarts the region at 0 and
  // moves the rectangle into zoom. As a blow-up it keeps the output size and only sets zoom. With
  // tfbOn 0 the block's mode and the frame buffer's region are ignored and the viewport's
  // rectangles are used.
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
    // Parameters 275 to 278 are the rectangle's left, top, right and bottom, as the expected boxes
    // show; 274 above is the mode.
    for (auto [id, v] : {std::pair{275, 10}, {276, 5}, {277, 30}, {278, 25}}) output()->SetValue(id, 0, v);
    if (c.tfbRegion)
      tfb->setRenderRegion(2, 3, 12, 13);
    else
      tfb->clearRenderRegion();
    // Each case needs fresh parameters because setProductionRegion changes them: the crop case
    // leaves 20 x 20 and another rendType behind.
    RendParams p;
    p.width = kWidth;
    p.height = kHeight;
    p.rendType = c.rendType;
    renderer->setProductionRegion(p);
    EXPECT_EQ(p.rendType, c.rendTypeAfter) << c.what;
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    const Box2& r = renderer->region;
    // Comparing the four edges as one vector makes a failure print the whole rectangle.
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

namespace {

// The camera's own motion blur: a camera that pans while the shutter is open smears the
// image; a still camera, a moving one without motion blur, and one that pans only before the
// shutter opens (from the frame's time to a quarter of the frame) leave its edges sharp. The
// camera stands still from frame 1, so a later frame of the same render is sharp again.
TEST_F(SessionProductionTest, APanningCameraSmearsTheFrameItPansIn) {
  // The camera is added to the host's scene and has to be deleted at the end of the test, or it
  // would stay there for later ones.
  auto* camera = new INode();
  camera->SetName(u"Panner");
  camera->SetObjectRef(new HostCamera());
  GetCOREInterface()->GetRootNode()->AttachChild(camera);
  RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 24);
  IParamBlock2* block = prod()->GetParamBlockByID(prodparams::cameraBlock);
  ASSERT_NE(block, nullptr);
  bitmap = newBitmap();
  const int tpf = GetTicksPerFrame();
  // Two frames are rendered per case. The shutter is open from 0.25 to 0.75 of a frame, so a pan
  // ending at tpf / 4 is over when it opens, and one ending at tpf smears frame 0 but not frame 1.
  struct Case {
    const char* what;
    int panEnd;  // ticks: the camera turns from 0 at time 0 to its angle at panEnd
    float angle;
    bool blur;
    bool smearedAt[2];  // frames 0 and 1
  } cases[] = {
      {"panning with motion blur", tpf, 0.35f, true, {true, false}},
      {"panning without motion blur", tpf, 0.35f, false, {false, false}},
      {"still with motion blur", tpf, 0.0f, true, {false, false}},
      {"panning before the shutter opens", tpf / 4, 0.35f, true, {false, false}},
  };
  for (const Case& c : cases) {
    Matrix3 at0(1), turned = RotateYMatrix(c.angle);
    auto* tm = camera->GetTMController();
    // Keys of the case before must go: the "still" case leaves one at tpf with angle 0, which in
    // the last case would turn the camera back while the shutter is open.
    tm->DeleteKeys();
    tm->SetKey(0, &at0);
    tm->SetKey(c.panEnd, &turned);
    // A second key with the same angle holds the camera still from panEnd to frame 2, which covers
    // the whole of frame 1.
    tm->SetKey(2 * tpf, &turned);
    block->SetValue(prodparams::motionBlurOn, 0, c.blur ? 1 : 0);
    // Here the camera node is passed as the view, unlike in the other tests, so its movement is
    // what the image shows.
    ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), camera, nullptr, rp, window), 0) << c.what;
    for (int f = 0; f < 2; f++) {
      ASSERT_NE(renderer->Render(f * tpf, bitmap, frp, window), 0) << c.what;
      const int n = partlyCoveredInMiddleRow();
      // The limits are those of the moving quad's test: at least 8 soft pixels for a smear, at
      // most 2 for sharp edges.
      if (c.smearedAt[f])
        EXPECT_GE(n, 8) << c.what << ", frame " << f << ": the image is not smeared";
      else
        EXPECT_LE(n, 2) << c.what << ", frame " << f << ": the edges are not sharp";
    }
    renderer->Close(window);
    expectCleanEnd();
  }
  GetCOREInterface()->SetTime(0, FALSE);
  camera->DeleteMe();
}

// Every production frame goes into the frame buffer's store under the number the host shows
// for it, with the image it ends with.
TEST_F(SessionProductionTest, EachFrameIsStoredUnderTheNumberTheHostShows) {
  // The offset only counts in the frames-and-ticks display: with offset 5 the numbers start at 0
  // in DISPTIME_FRAMES but at 5 in DISPTIME_FRAMETICKS, and with -2 they run -2, -1, 0.
  struct Case {
    TimeDisp display;
    int offset;
    int firstNumber;
  } cases[] = {{DISPTIME_FRAMES, 5, 0}, {DISPTIME_FRAMETICKS, 5, 5}, {DISPTIME_FRAMETICKS, -2, -2}};
  bitmap = newBitmap();
  for (const Case& c : cases) {
    SetTimeDisplayMode(c.display);
    SetFrameOffset(c.offset);
    // Each case gets its own frame buffer, so its store starts empty and must hold exactly three
    // frames.
    TUtils::TeskTFB* store = TUtils::newDefaultTeskTFB(nullptr, 0);
    store->setSize(kWidth, kHeight);
    prod()->setFrameBuffer(store);
    ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
    for (int f = 0; f < 3; f++) ASSERT_NE(renderer->Render(f * GetTicksPerFrame(), bitmap, frp, window), 0);
    renderer->Close(window);
    // The fixture's frame buffer goes back in before the store is deleted, so the renderer does
    // not keep a pointer to it. The store itself lives on until its frames, held by reference
    // below, are checked.
    prod()->setFrameBuffer(tfb);
    const auto& frames = store->frameStore().frames();
    ASSERT_EQ(frames.size(), 3u) << c.display;
    for (int f = 0; f < 3; f++) {
      const TUtils::StoredFrame& s = frames[size_t(f)];
      // Only this number follows the display mode and offset; the time in ticks and coreFrame stay
      // those of the rendered frame.
      EXPECT_EQ(s.frame, c.firstNumber + f) << c.display;
      EXPECT_EQ(s.time, f * GetTicksPerFrame());
      EXPECT_EQ(s.coreFrame, f);
      EXPECT_EQ(s.scale, 1.0f);
      EXPECT_EQ(s.target, bitmap);
      ASSERT_EQ(s.width, kWidth);
      ASSERT_EQ(s.height, kHeight);
      // The stored image is the frame's: the quad over the left half.
      const size_t row = size_t(kHeight / 2) * kWidth;
      EXPECT_GT(s.pixels[row + 8].a, 0.5f);
      EXPECT_LT(s.pixels[row + kWidth - 8].a, 0.5f);
    }
    TUtils::deleteDefaultTeskTFB(store);
  }
  // Display mode and offset are settings of the host, not of the fixture, so they are put back for
  // the tests that follow.
  SetTimeDisplayMode(DISPTIME_FRAMES);
  SetFrameOffset(0);
  expectCleanEnd();
}

// The render-region question: asked when the production frame buffer holds a region for the
// output size; Abort starts nothing, Proceed renders, and "do not show again" switches the
// question off in the server-list file for later renders.
class SessionRegionWarningTest : public SessionProductionTest {
 protected:
  // The host's plug-in configuration folder is pointed at a temporary one, so the server list that
  // is read and rewritten is the test's own. It starts with the question switched on.
  void SetUp() override {
    SessionProductionTest::SetUp();
    ASSERT_TRUE(folder.ok());
    IPathConfigMgr::GetPathConfigMgr()->SetDir(APP_PLUGCFG_DIR, MSTR::FromUTF8(folder.path()).data());
    folder.write(kServerListFileName, "autostart_local_slave 1\nrender_region_warning 1\n");
    win32::clearModalDrivers();
  }
  // Waiting drivers hold a pointer to this fixture, so they are dropped first. The region is
  // cleared before the base TearDown, which deletes the frame buffer.
  void TearDown() override {
    win32::clearModalDrivers();
    tfb->clearRenderRegion();
    SessionProductionTest::TearDown();
  }
  std::string listFile() const {
    std::ifstream f(folder.file(kServerListFileName), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The user's answer: the button and whether "do not show again" is checked; what the
  // dialog showed is kept.
  void answer(int button, bool dontShow) {
    win32::pushModalDriver([this, button, dontShow](HWND dialog, int id) {
      shownTemplate = id;
      char16_t text[256] = {};
      GetWindowTextW(dialog, text, 256);
      title = text;
      GetDlgItemTextW(dialog, dlgres::kRegionWarningText, text, 256);
      question = text;
      GetDlgItemTextW(dialog, dlgres::kRegionWarningDontShow, text, 256);
      checkBox = text;
      if (dontShow) win32::userClick(GetDlgItem(dialog, dlgres::kRegionWarningDontShow));
      if (button)
        win32::userClick(GetDlgItem(dialog, button));
      else
        SendMessageW(dialog, WM_CLOSE, 0, 0);
    });
  }
  testsupport::TempFolder folder{"tkregion"};
  // -1 means that no dialog has come up; tests set it back before each Open.
  int shownTemplate = -1;
  std::u16string title, question, checkBox;
};

TEST_F(SessionRegionWarningTest, TheAnswerDecidesWhetherTheRenderStarts) {
  struct Case {
    const char* what;
    int button;  // 0: the dialog is closed
    bool dontShow;
    bool started;
    const char* fileAfter;
  } cases[] = {
      {"proceed", IDOK, false, true, "autostart_local_slave 1\nrender_region_warning 1\n"},
      {"abort", IDCANCEL, false, false, "autostart_local_slave 1\nrender_region_warning 1\n"},
      {"closed", 0, false, false, "autostart_local_slave 1\nrender_region_warning 1\n"},
      {"proceed, not again", IDOK, true, true, "autostart_local_slave 1\nrender_region_warning 0\n"},
  };
  for (const Case& c : cases) {
    // The "not again" case rewrites the file, so each case starts from the same text, and
    // drSettingsRead is cleared with it so the settings count as not yet read.
    folder.write(kServerListFileName, "autostart_local_slave 1\nrender_region_warning 1\n");
    renderer->drSettingsRead = 0;
    tfb->setRenderRegion(2, 3, 12, 13);
    shownTemplate = -1;
    answer(c.button, c.dontShow);
    // The question is asked inside Open, so its return value carries the answer: nonzero after
    // Proceed, 0 after Abort or closing the dialog.
    const int opened = renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window);
    EXPECT_EQ(shownTemplate, dlgres::kRegionWarningDialog) << c.what;
    EXPECT_EQ(title, u"Tesk");
    EXPECT_EQ(question, u"Render region is present! Are you sure you want to proceed with distributed rendering?");
    EXPECT_EQ(checkBox, u"Do not show again. (You may enable it in DR Settings)");
    EXPECT_EQ(opened != 0, c.started) << c.what;
    EXPECT_EQ(renderer->productionMode, c.started ? 1 : 0) << c.what;
    EXPECT_EQ(activeRenderer != nullptr, c.started) << c.what;
    EXPECT_EQ(listFile(), c.fileAfter) << c.what;
    // An aborted Open has started nothing, so there is nothing to close.
    if (c.started) renderer->Close(window);
    expectCleanEnd();
  }
  // Switched off, the next render does not ask.
  EXPECT_EQ(renderer->renderRegionWarning, 0);
  // The region from the last case is still set and drSettingsRead is not cleared, so only the
  // switched-off question keeps the dialog away. No driver is queued for it either.
  ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
  EXPECT_EQ(win32::pendingModalDrivers(), 0u);
  renderer->Close(window);
  expectCleanEnd();
}

// In each case one condition for the question is missing. An Abort is queued all the same: if the
// dialog did come up, Open would return 0 and shownTemplate would change, so the test would fail
// instead of waiting for a user.
TEST_F(SessionRegionWarningTest, NoQuestionWithoutARegionForTheSizeOrOnARenderNode) {
  struct Case {
    const char* what;
    bool region;
    int regionWidth;  // the frame buffer's size when it reports the region
    bool spawner;
  } cases[] = {
      {"no region", false, kWidth, false},
      {"a region for another size", true, kWidth * 2, false},
      {"a render node", true, kWidth, true},
  };
  for (const Case& c : cases) {
    renderer->drSettingsRead = 0;
    // In the second case the frame buffer is 128 x 48 while rp asks for 64 x 48, so its region
    // does not belong to this output and is ignored.
    tfb->setSize(c.regionWidth, kHeight);
    if (c.region)
      tfb->setRenderRegion(2, 3, 12, 13);
    else
      tfb->clearRenderRegion();
    // The variable marks the process as a render node. It is removed again after Close, since the
    // environment belongs to the whole process.
    if (c.spawner) SetEnvironmentVariableW(u"TESKSPAWNER", u"1");
    shownTemplate = -1;
    answer(IDCANCEL, false);
    EXPECT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0) << c.what;
    EXPECT_EQ(shownTemplate, -1) << c.what << ": the question was asked";
    renderer->Close(window);
    if (c.spawner) SetEnvironmentVariableW(u"TESKSPAWNER", nullptr);
    // The queued answer was not used and would otherwise answer the next dialog that opens.
    win32::clearModalDrivers();
    expectCleanEnd();
  }
  tfb->setSize(kWidth, kHeight);
  // Without a question the setting must not be touched, so the file still has its first text after
  // all three renders.
  EXPECT_EQ(listFile(), "autostart_local_slave 1\nrender_region_warning 1\n");
}

}  // namespace
