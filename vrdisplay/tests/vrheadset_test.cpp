// The headset views against the fake runtimes: the OpenVR path file and loader, the OpenVR
// view's render targets, projections and poses, the display's draw loop submitting the eye
// buffers, and the Oculus view's adapter check, log levels and submit failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

#include "platform/gpu/dxgi.h"
#include "platform/gpu/glew.h"
#include "platform/gpu/wgl.h"
#include "platform/headsets/fakelibovrcontrol.h"
#include "platform/headsets/fakeopenvrcontrol.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/win32/messages.h"
#include "vrdisplay/oculusview.h"
#include "vrdisplay/openvrloader.h"
#include "vrdisplay/openvrview.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/tests/testsupport.h"
#include "vrdisplay/vrcontrollers.h"

namespace {

using vrtest::fakeFunction;
using vrtest::fakeLibOVRLibrary;
using vrtest::fakeOpenVRLibrary;

// ---- The path file ----

TEST(OpenVRPathFileTest, TheRuntimeIsTheFirstQuotedStringAfterTheKey) {
  // These two lengths sit on either side of the limit: a folder of 458 characters is accepted and
  // one of 459 is refused outright, not cut short.
  const std::string folder458(458, 'a'), folder459(459, 'a');
  const struct {
    std::string text;
    bool ok;
    std::string folder;
  } cases[] = {
      {R"({"runtime" : [ "C:\\Program Files\\Steam" ], "version" : 1})", true, R"(C:\\Program Files\\Steam)"},
      {R"({"config":["x"],"runtime":["/opt/vr"]})", true, "/opt/vr"},
      {R"({"runtimes" : [ "/opt/vr" ]})", false, ""},  // not the key
      {R"({"runtime" : [ )", false, ""},
      {R"({"runtime" : [ "/opt/vr )", false, ""},
      {"{\"runtime\":[\"" + folder458 + "\"]}", true, folder458},
      {"{\"runtime\":[\"" + folder459 + "\"]}", false, ""},
      {"", false, ""},
  };
  // The expected text keeps both backslashes of each pair, because the parser copies the
  // characters between the quotes and does not undo JSON escapes. The case with "config" first
  // shows that a quoted string before the key is passed over. The output folder is compared only
  // on success, so its content after a failure is left open.
  for (const auto& c : cases) {
    std::string folder;
    EXPECT_EQ(parseOpenVRPathFile(c.text.c_str(), &folder), c.ok) << c.text.substr(0, 60);
    if (c.ok) {
      EXPECT_EQ(folder, c.folder);
    }
  }
}

class OpenVRLoaderTest : public ::testing::Test {
 protected:
  // The loader remembers its result for the whole process, success or failure. Without a reset on
  // both sides of a test, a failure left by one test would be answered again in the next without
  // any attempt to load.
  void SetUp() override {
    resetOpenVRLibState();
    logger.setCallback(&sink);
  }
  void TearDown() override { resetOpenVRLibState(); }
  // A logger that is not a view.
  struct Logger : VRViewLogger {};
  vrtest::LocalAppData appData;
  vrtest::RecordingSink sink;
  Logger logger;
};

// Each row stops the loader one step later: no path file, a file without the key, and a folder
// that holds no library. The number in brackets is the system's error code for that step.
TEST_F(OpenVRLoaderTest, EachFailureLogsItsWarningOnceAndIsNotRetried) {
  const struct {
    std::string pathFile;  // empty: no file
    std::string warning;
  } cases[] = {
      // No openvr folder (3), and the folder without the file (2).
      {"", "loadOpenVRLib : could not load openvr_api.dll. Could not open the confguration file (3)"},
      {R"({"version" : 1})", "loadOpenVRLib : could not load openvr_api.dll. Could not parse confguration file"},
      {R"({"runtime" : [ "/nonexistent/openvr" ]})", "loadOpenVRLib : could not load openvr_api.dll (126)"},
  };
  for (const auto& c : cases) {
    resetOpenVRLibState();
    sink.clear();
    // The row without a file has to come first. The later rows write one into the same folder, and
    // it would still be there for a row that expects none.
    if (!c.pathFile.empty()) appData.writePathFile(c.pathFile);
    EXPECT_FALSE(loadOpenVRLib(&logger));
    // The second call is the point of the loop: it must fail again from the remembered state, so
    // the sink still holds exactly one message afterwards.
    EXPECT_FALSE(loadOpenVRLib(&logger));
    EXPECT_EQ(openVRLibState(), OpenVRLibState::kFailed);
    ASSERT_EQ(sink.messages().size(), 1u) << c.warning;
    EXPECT_TRUE(sink.has(TUtils::kLevelWarning, c.warning)) << sink.messages()[0].text;
    // The wrappers answer 0 without the library.
    EXPECT_FALSE(vrIsHmdPresent());
    EXPECT_EQ(vrSystem(), nullptr);
  }
}

TEST_F(OpenVRLoaderTest, TheFakeRuntimeLoadsThroughItsPathFile) {
  appData.pointAtFakeRuntime();
  ASSERT_TRUE(loadOpenVRLib(&logger)) << (sink.messages().empty() ? "" : sink.messages()[0].text);
  EXPECT_TRUE(sink.messages().empty());
  // The fake is a shared library whose settings and counters outlive a single test, so they are
  // put back before anything is counted.
  fakeFunction<FakeVRResetFn>(fakeOpenVRLibrary(), "fakevr_reset")();
  OpenVRView view;
  int installed = -1, present = -1;
  EXPECT_EQ(view.detect(&installed, &present, 50), 1);
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(present, 1);
  // Without a headset detect polls until its time is up.
  fakeFunction<FakeVRSetIntFn>(fakeOpenVRLibrary(), "fakevr_setHmdPresent")(0);
  const auto t0 = std::chrono::steady_clock::now();
  // With no headset the call has to use up its 60 ms. The check below asks for 50, which leaves
  // room for timer rounding, and at least three polls show repeated checks instead of one long
  // sleep.
  view.detect(&installed, &present, 60);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  EXPECT_EQ(present, 0);
  FakeVRCounts counts{};
  fakeFunction<FakeVRCountsFn>(fakeOpenVRLibrary(), "fakevr_counts")(&counts);
  EXPECT_GE(counts.hmdPolls, 3);
}

// ---- Views with GL ----

class HeadsetGLTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, but TearDown still runs, so it must cope
  // with a fixture that was set up only this far.
  void SetUp() override {
    if (!wgl::available()) GTEST_SKIP() << "no EGL display (Mesa) for the headset contexts";
    resetOpenVRLibState();
    appData.pointAtFakeRuntime();
    // The directory has to be in the environment before anything loads the Oculus library, because
    // the fake is found through it. The resets below then clear what an earlier test left in
    // either fake.
    setenv("LIBOVR_DLL_DIR", TK_FAKE_LIBOVR_DIR, 1);
    fakeFunction<FakeVRResetFn>(fakeOpenVRLibrary(), "fakevr_reset")();
    fakeFunction<FakeOVRResetFn>(fakeLibOVRLibrary(), "fakeovr_reset")();
  }
  void TearDown() override {
    resetOpenVRLibState();
    // One test puts its own adapter list in place; clearing it here keeps that list from reaching
    // the views of later tests.
    dxgi::setAdapters({});
  }
  template <class F>
  F vr(const char* name) {
    // F must be the exported function's own pointer type. The name is only a string, so the
    // compiler cannot notice a mismatch between the two.
    return fakeFunction<F>(fakeOpenVRLibrary(), name);
  }
  template <class F>
  F ovr(const char* name) {
    return fakeFunction<F>(fakeLibOVRLibrary(), name);
  }
  vrtest::LocalAppData appData;
  vrtest::RecordingSink sink;
};

TEST_F(HeadsetGLTest, OpenVRStartSizesBothEyesAndKeepsTheRuntimesFrustum) {
  vr<FakeVRSetSizeFn>("fakevr_setRenderTargetSize")(96, 80);
  // The four tangents all differ in size, so a swapped pair or a lost sign in the bounds or the
  // projection would show. They are set for eye 0 only, and only that eye's frustum is checked.
  vr<FakeVRSetProjectionRawFn>("fakevr_setProjectionRaw")(0, -1.2f, 1.0f, -1.1f, 0.9f);
  vrtest::TestWindow window;
  OpenVRView view;
  view.setCallback(&sink);
  ASSERT_TRUE(view.init(window.hwnd, false));
  ASSERT_NE(view.getHandle(), nullptr);
  int w[2], h[2];
  float bounds[2][4], projection[2][16];
  ASSERT_TRUE(view.start(true, w, h, bounds, 1.0f, 100.0f, projection, 1, 800, 600));
  EXPECT_EQ(w[0], 96);
  EXPECT_EQ(w[1], 96);
  EXPECT_EQ(h[0], 80);
  EXPECT_EQ(h[1], 80);
  // Bounds: left, right, bottom, top of the raw frustum.
  EXPECT_FLOAT_EQ(bounds[0][0], -1.2f);
  EXPECT_FLOAT_EQ(bounds[0][1], 1.0f);
  EXPECT_FLOAT_EQ(bounds[0][2], 0.9f);
  EXPECT_FLOAT_EQ(bounds[0][3], -1.1f);
  // The row-major matrix transposed: the x offset (r + l) / (r - l) sits in column 2, row 0.
  EXPECT_FLOAT_EQ(projection[0][0], 2.0f / 2.2f);
  EXPECT_FLOAT_EQ(projection[0][8], -0.2f / 2.2f);
  EXPECT_FLOAT_EQ(projection[0][11], -1.0f);
  EXPECT_FLOAT_EQ(projection[0][14], -2.0f * 100.0f / 99.0f);
  // The two eyes do not share a format: eye 0 gets an sRGB texture and eye 1 a plain one. The draw
  // loop test finds the same pair in what is submitted.
  GLint format = 0;
  glBindTexture(GL_TEXTURE_2D, view.colorTexture(0));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(format, GL_SRGB8_ALPHA8);
  glBindTexture(GL_TEXTURE_2D, view.colorTexture(1));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(format, GL_RGBA8);
  // The two teardown steps are separate: stop gives up the render targets, after which the texture
  // name reads 0, and shutdown gives up the runtime handle.
  view.stop();
  EXPECT_EQ(view.colorTexture(0), 0u);
  view.shutdown();
  EXPECT_EQ(view.getHandle(), nullptr);
}

// The mirror in the headset's window: both eyes side by side (mode 3), or one eye over the
// whole window (mode 1 the left, mode 2 the right), read back from the window's drawable.
TEST_F(HeadsetGLTest, TheOpenVRMirrorShowsBothEyesSideBySideOrOneOfThem) {
  // In a 64 by 32 window each half is 32 wide, so the two samples at x = 16 and x = 48, y = 16
  // fall in the middle of a half, away from any blended edge between the eyes.
  constexpr int kMirrorW = 64, kMirrorH = 32;
  vr<FakeVRSetSizeFn>("fakevr_setRenderTargetSize")(16, 16);
  const struct {
    int mode;
    uint8_t leftHalf[3], rightHalf[3];
  } cases[] = {{OpenVRView::kMirrorBoth, {255, 0, 0}, {0, 0, 255}},
               {OpenVRView::kMirrorLeft, {255, 0, 0}, {255, 0, 0}},
               {OpenVRView::kMirrorRight, {0, 0, 255}, {0, 0, 255}}};
  for (const auto& c : cases) {
    // Each mode gets a new window and a new view, so pixels mirrored by the mode before cannot
    // pass for this one's.
    vrtest::TestWindow window(kMirrorW, kMirrorH);
    OpenVRView view;
    view.setCallback(&sink);
    ASSERT_TRUE(view.init(window.hwnd, false));
    int w[2], h[2];
    float bounds[2][4], projection[2][16];
    ASSERT_TRUE(view.start(true, w, h, bounds, 1.0f, 100.0f, projection, c.mode, kMirrorW, kMirrorH));
    float views[2][16];
    ASSERT_TRUE(view.beginFrame(views, false));
    // The order is fixed: beginFrame, then beginEye, drawing and endEye for each eye, then
    // endFrame. The viewport is set to the eye's own size because the eye texture and the window
    // differ, here 16 by 16 against 64 by 32.
    for (int eye = 0; eye < 2; eye++) {
      view.beginEye(eye);  // eye 0 red, eye 1 blue
      glViewport(0, 0, w[eye], h[eye]);
      glClearColor(eye == 0 ? 1.0f : 0.0f, 0.0f, eye == 1 ? 1.0f : 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      view.endEye(eye);
    }
    // The pixels are read after both eyes have ended but before endFrame, so the test relies on
    // the mirror being in the window's own framebuffer by then.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint8_t left[4], right[4];
    glReadPixels(kMirrorW / 4, kMirrorH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(3 * kMirrorW / 4, kMirrorH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(left[i], c.leftHalf[i]) << "mode " << c.mode << " channel " << i;
      EXPECT_EQ(right[i], c.rightHalf[i]) << "mode " << c.mode << " channel " << i;
    }
    view.endFrame();
    view.shutdown();
  }
  // The sink gathers over all three modes, and any message at all, whatever its level, counts as a
  // failure.
  for (const auto& m : sink.messages()) ADD_FAILURE() << m.text;
}

TEST_F(HeadsetGLTest, OpenVRFramesSeeTheInverseHeadPoseWithOrWithoutItsPosition) {
  // The head turned a quarter about y and moved to (1, 2, 3).
  const float pose[12] = {0, 0, 1, 1, 0, 1, 0, 2, -1, 0, 0, 3};
  vr<FakeVRSetPoseFn>("fakevr_setHmdPose")(pose);
  vrtest::TestWindow window;
  OpenVRView view;
  ASSERT_TRUE(view.init(window.hwnd, false));
  float views[2][16];
  // The view has been initialised but not started: poses need the runtime, not the render targets.
  // The flag decides whether the head's position enters the matrix or only its rotation.
  ASSERT_TRUE(view.beginFrame(views, true));
  // The inverse rotation is the transpose; the translation -R^T t.
  EXPECT_FLOAT_EQ(views[0][0], 0.0f);
  EXPECT_FLOAT_EQ(views[0][2], 1.0f);   // column 0, row 2
  EXPECT_FLOAT_EQ(views[0][8], -1.0f);  // column 2, row 0
  EXPECT_FLOAT_EQ(views[0][12], 3.0f);
  EXPECT_FLOAT_EQ(views[0][13], -2.0f);
  EXPECT_FLOAT_EQ(views[0][14], -1.0f);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(views[1][i], views[0][i]);
  ASSERT_TRUE(view.beginFrame(views, false));
  EXPECT_FLOAT_EQ(views[0][12], 0.0f);
  EXPECT_FLOAT_EQ(views[1][14], 0.0f);
  // An error from the compositor's wait makes beginFrame return false, which tells the caller that
  // there is no frame to draw.
  vr<FakeVRSetIntFn>("fakevr_setWaitError")(vr::VRCompositorError_DoNotHaveFocus);
  EXPECT_FALSE(view.beginFrame(views, false));
  view.shutdown();
}

TEST_F(HeadsetGLTest, AFailedOpenVRRuntimeStillInitsWithoutAHandle) {
  vr<FakeVRSetIntFn>("fakevr_setInitError")(vr::VRInitError_Init_HmdNotFound);
  vrtest::TestWindow window;
  OpenVRView view;
  view.setCallback(&sink);
  // A true result from init does not mean that a headset can be used. The caller has to look at
  // getHandle, which stays null here, and beginFrame refuses to go on.
  EXPECT_TRUE(view.init(window.hwnd, false));
  EXPECT_EQ(view.getHandle(), nullptr);
  EXPECT_TRUE(sink.has(TUtils::kLevelWarning, "Unable to init VR runtime: Hmd Not Found (108)"));
  float views[2][16];
  EXPECT_FALSE(view.beginFrame(views, false));
  // The same view is initialised a second time without a shutdown in between. The runtime itself
  // now starts, and the failure moves on to the render model interface, again with a warning and a
  // null handle.
  vr<FakeVRSetIntFn>("fakevr_setInitError")(0);
  vr<FakeVRSetIntFn>("fakevr_setRenderModelsMissing")(1);
  EXPECT_TRUE(view.init(window.hwnd, false));
  EXPECT_EQ(view.getHandle(), nullptr);
  EXPECT_TRUE(sink.has(TUtils::kLevelWarning, "Unable to get render model interface: Interface Not Found (105)"));
}

// The eye texture a runtime read back (rows bottom-up) against an eye buffer (rows top-down,
// red-green-blue bytes).
::testing::AssertionResult sameImage(const std::vector<uint8_t>& readBack, const uint32_t* eye, int w, int h) {
  // The size is checked first because the loop below indexes readBack without any further bounds
  // test. The eye buffer must be exactly w pixels wide, since w also serves as its row stride.
  if (readBack.size() != static_cast<size_t>(w) * h * 4) return ::testing::AssertionFailure() << "size";
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The rows run in opposite directions: for a height of 48, row 0 of the eye buffer is
      // compared with row 47 of the texture.
      const uint8_t* p = &readBack[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
      const uint32_t e = eye[y * w + x];
      // Red is in the lowest byte of the packed color, so 0x0080FF means red 255, green 128, blue
      // 0. The shifts bind tighter than the masks. Alpha is not compared.
      if (p[0] != (e & 0xFF) || p[1] != (e >> 8 & 0xFF) || p[2] != (e >> 16 & 0xFF))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1])
                                             << " " << int(p[2]) << " against " << std::hex << e;
    }
  return ::testing::AssertionSuccess();
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0, and
// always on the calling thread. The long default is only an upper bound: a passing test leaves
// within about 2 ms of the condition becoming true.
bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(HeadsetGLTest, TheDrawLoopSubmitsTheEyeBuffersFrameAfterFrame) {
  constexpr int E = 48;
  // The render target has the size of one image half, so each image pixel lands on one texture
  // pixel and the comparison below can ask for exact bytes.
  vr<FakeVRSetSizeFn>("fakevr_setRenderTargetSize")(E, E);
  vr<FakeVRSetIntFn>("fakevr_setFrameIntervalMs")(1);
  StereoDisplay display;
  ASSERT_TRUE(display.start(&sink, 9, StereoDisplay::kSideBySide, 0, 2 * E, E));
  ASSERT_TRUE(display.headsetRunning()) << (sink.messages().empty() ? "" : sink.messages()[0].text);
  for (int y = 0; y < E; y++) {
    std::vector<BMM_Color_fl> pixels;
    for (int x = 0; x < 2 * E; x++) {
      // Each half has its own gradient, one channel growing with x and another with y, so
      // exchanged eyes, a flip or a transposition would all change the picture. At x = 60 in the
      // right half t is 12 / 48 = 0.25.
      const float t = static_cast<float>(x % E) / E, s = static_cast<float>(y) / E;
      pixels.push_back(x < E ? BMM_Color_fl(t, s, 0.25f, 1) : BMM_Color_fl(0.75f, t, s, 1));
    }
    display.putPixels(0, y, 2 * E, pixels.data());
  }
  display.imageUpdated(0, 0, 2 * E, E);
  // The upload is done by the draw thread, so the test has to wait for it before it can expect the
  // new image in any frame.
  ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 1; }));
  const int framesAtUpload = display.drawnFrames();
  // Three frames past the upload make sure that the last submit was drawn from the new image and
  // not from a frame already under way. The floor of 100 feeds the counts at the end: an upload
  // seen at frame 40 waits for 100, one at frame 150 for 153.
  ASSERT_TRUE(waitUntil([&] { return display.drawnFrames() >= std::max(100, framesAtUpload + 3); }));
  for (const auto& m : sink.messages()) ADD_FAILURE() << m.text;
  std::vector<uint8_t> pixels(E * E * 4);
  FakeVRSubmit submit[2];
  auto lastSubmit = vr<FakeVRLastSubmitFn>("fakevr_lastSubmit");
  for (int eye = 0; eye < 2; eye++) {
    ASSERT_EQ(lastSubmit(eye, &submit[eye], pixels.data(), static_cast<int>(pixels.size())), 1);
    EXPECT_EQ(submit[eye].width, E);
    EXPECT_EQ(submit[eye].textureType, vr::TextureType_OpenGL);
    EXPECT_EQ(submit[eye].colorSpace, vr::ColorSpace_Linear);
    EXPECT_EQ(submit[eye].hadBounds, 0);
    EXPECT_TRUE(sameImage(pixels, eye == 0 ? display.leftBuffer() : display.rightBuffer(), E, E)) << "eye " << eye;
  }
  EXPECT_EQ(submit[0].internalFormat, GL_SRGB8_ALPHA8);
  EXPECT_EQ(submit[1].internalFormat, GL_RGBA8);
  // Swapped eyes: eye 0 shows the right buffer.
  display.setSwapEyes(true);
  // A frame may be half drawn when the swap is switched on, so the same margin of three frames
  // applies here.
  const int framesAtSwap = display.drawnFrames();
  ASSERT_TRUE(waitUntil([&] { return display.drawnFrames() >= framesAtSwap + 3; }));
  ASSERT_EQ(lastSubmit(0, &submit[0], pixels.data(), static_cast<int>(pixels.size())), 1);
  EXPECT_TRUE(sameImage(pixels, display.rightBuffer(), E, E));
  display.stop();
  EXPECT_FALSE(display.headsetRunning());
  // The counters are read once the loop has stopped. Each frame waits once and submits once per
  // eye, so 100 frames need at least 100 waits and 200 submits.
  FakeVRCounts counts{};
  vr<FakeVRCountsFn>("fakevr_counts")(&counts);
  EXPECT_GE(counts.waits, 100);
  EXPECT_GE(counts.submits, 200);
  EXPECT_EQ(counts.lastApplicationType, vr::VRApplication_Scene);
  // The window stays (hidden) with its view for the next session.
  EXPECT_NE(display.window(StereoDisplay::kOpenVRWindow).hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(display.window(StereoDisplay::kOpenVRWindow).hwnd));
}

// The cube option: six faces per eye side by side in the eye image, drawn around the eye.
// Looking ahead the eye sees the -z face (the sixth) fill its 90-degree view, its first
// column on the right as the face's corners put it; turned by 45 degrees it sees two faces
// and no pixel is left uncovered.
TEST_F(HeadsetGLTest, TheCubeFacesSurroundTheEyeInEveryDirection) {
  constexpr int E = 32;
  vr<FakeVRSetSizeFn>("fakevr_setRenderTargetSize")(E, E);
  vr<FakeVRSetIntFn>("fakevr_setFrameIntervalMs")(1);
  StereoDisplay display;
  ASSERT_TRUE(display.start(&sink, 8, StereoDisplay::kMono, StereoDisplay::kCubeOption, 6 * E, E));
  ASSERT_TRUE(display.headsetRunning());
  // The image is six faces of 32 pixels, 192 in a row. Red and green give the position within a
  // face, and blue names the face, from 0.2 for the first to 0.8 for the sixth. No channel goes
  // below 0.2, which keeps a drawn pixel apart from black.
  for (int y = 0; y < E; y++) {
    std::vector<BMM_Color_fl> pixels;
    for (int x = 0; x < 6 * E; x++)
      pixels.push_back(BMM_Color_fl(0.2f + 0.6f * (x % E) / E, 0.2f + 0.6f * y / E, 0.2f + 0.12f * (x / E), 1));
    display.putPixels(0, y, 6 * E, pixels.data());
  }
  display.imageUpdated(0, 0, 6 * E, E);
  ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 1; }));
  // Fetches what eye 0 currently shows. Waiting three more frames lets a pose set just before the
  // call reach the submitted picture. The result is false if the loop stalls or the fake has
  // nothing to copy.
  auto seen = [&](std::vector<uint8_t>* pixels) {
    const int frames = display.drawnFrames();
    if (!waitUntil([&] { return display.drawnFrames() >= frames + 3; })) return false;
    pixels->assign(E * E * 4, 0);
    FakeVRSubmit submit{};
    return vr<FakeVRLastSubmitFn>("fakevr_lastSubmit")(0, &submit, pixels->data(), E * E * 4) == 1;
  };
  std::vector<uint8_t> ahead;
  ASSERT_TRUE(seen(&ahead));
  int far = 0;
  for (int y = 0; y < E; y++)
    for (int x = 0; x < E; x++) {
      const uint8_t* p = &ahead[(static_cast<size_t>(E - 1 - y) * E + x) * 4];
      // The stride is the full 192 pixels and the sixth face starts at column 160. Its columns run
      // against the view's, so screen pixel x = 0 is compared with column 160 + 31 = 191.
      const uint32_t texel = display.leftBuffer()[y * 6 * E + 5 * E + (E - 1 - x)];
      // Adds one for each channel that is off by more than 2, which leaves room for the rounding
      // of a drawn and filtered face.
      for (int c = 0; c < 3; c++) far += std::abs(p[c] - static_cast<int>(texel >> (8 * c) & 0xFF)) > 2;
    }
  EXPECT_EQ(far, 0) << "channels more than 2 levels from the -z face";
  const float c = std::sqrt(0.5f);
  const float turned[12] = {c, 0, c, 0, 0, 1, 0, 0, -c, 0, c, 0};  // 45 degrees about y
  vr<FakeVRSetPoseFn>("fakevr_setHmdPose")(turned);
  std::vector<uint8_t> aside;
  ASSERT_TRUE(seen(&aside));
  int uncovered = 0;
  // The sum is taken before the comparison, so a pixel adds at most 1. Three channels of 0.2 make
  // about 153 of 765, well above the limit of 60, so only a pixel that no face covered can fall
  // below it.
  for (size_t i = 0; i < aside.size(); i += 4) uncovered += aside[i] + aside[i + 1] + aside[i + 2] < 60;
  EXPECT_EQ(uncovered, 0) << "pixels that show no face";
  display.stop();
}

// The Oculus modes: the draw loop submits the eye buffers through the swap chains, and a
// controller that changes while the loop polls gets its callback run on the window's thread.
TEST_F(HeadsetGLTest, TheOculusDrawLoopSubmitsTheEyesAndRunsControllerCallbacksOnTheWindowsThread) {
  constexpr int E = 64;  // the fake's default field of view: tangents 1 at 32 pixels each
  FakeOVRConfig config;
  // The configuration is read, changed in one field and written back, so the remaining fields keep
  // the fake's defaults.
  ovr<FakeOVRGetConfigFn>("fakeovr_getConfig")(&config);
  config.connectedControllers = ovrControllerType_RTouch;
  ovr<FakeOVRSetConfigFn>("fakeovr_setConfig")(&config);
  StereoDisplay display;
  // The script reads its controller on the thread it runs on, and rows still arrive from
  // another thread while it runs (neither the controller's nor the display's lock is held).
  std::thread::id callbackThread;
  // The start value of -1 cannot come from a trigger, so it marks a script that has not reported
  // yet.
  std::atomic<float> triggerSeen{-1.0f};
  std::atomic<bool> rowTaken{false};
  const std::vector<BMM_Color_fl> lateRow = vrtest::row(2 * E, 1, 1, 1);
  std::thread lateWriter;
  // However the test ends: the writer joined, the script and the callback gone.
  struct Cleanup {
    std::thread& writer;
    ~Cleanup() {
      if (writer.joinable()) writer.join();
      getVRController(1)->setNotifyCallback(u"", 0.1f);
      MaxScript::undefine(u"rightTouchChanged");
    }
  } cleanup{lateWriter};
  MaxScript::defineFunction(u"rightTouchChanged", [&](Value**, int) -> Value* {
    callbackThread = std::this_thread::get_id();
    FPValue trigger;
    // The value must arrive as a by-value table of floats before f_tab may be read. Index 1 is the
    // right hand, the same slot that the test sets in the input state.
    if (getVRController(1)->Invoke(VRControllerMixinInterface::kIndexTriggers, trigger) == FPS_OK &&
        trigger.type == TYPE_FLOAT_TAB + TYPE_BY_VAL)
      triggerSeen = (*trigger.f_tab)[1];
    // A row past the image: taken under the display's lock, and changes nothing.
    if (!lateWriter.joinable())
      lateWriter = std::thread([&] {
        display.putPixels(0, E, 2 * E, lateRow.data());
        rowTaken = true;
      });
    // The script holds on until the other thread's row has gone through. If the display's lock
    // were held here the row could not finish, and the limit of 5 seconds turns that deadlock into
    // a delay.
    waitUntil([&] { return rowTaken.load(); }, 5000);
    return &undefined;
  });
  getVRController(1)->setNotifyCallback(u"rightTouchChanged()", 0.1f);
  ASSERT_TRUE(display.start(&sink, 11, StereoDisplay::kSideBySide, 0, 2 * E, E));
  ASSERT_TRUE(display.headsetRunning()) << (sink.messages().empty() ? "" : sink.messages()[0].text);
  // The controllers borrow the session's runtime through this pointer: it is set while the headset
  // runs and must be null again after stop.
  ASSERT_NE(vrControllers().runtime.load(), nullptr);
  for (int y = 0; y < E; y++) {
    std::vector<BMM_Color_fl> pixels;
    for (int x = 0; x < 2 * E; x++) {
      const float t = static_cast<float>(x % E) / E, s = static_cast<float>(y) / E;
      pixels.push_back(x < E ? BMM_Color_fl(s, 0.5f, t, 1) : BMM_Color_fl(t, 1.0f - s, 0.1f, 1));
    }
    display.putPixels(0, y, 2 * E, pixels.data());
  }
  display.imageUpdated(0, 0, 2 * E, E);
  ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 1; }));
  const int framesAtUpload = display.drawnFrames();
  ASSERT_TRUE(waitUntil([&] { return display.drawnFrames() >= framesAtUpload + 3; }));
  std::vector<uint8_t> pixels(E * E * 4);
  auto lastSubmit = ovr<FakeOVRLastSubmitFn>("fakeovr_lastSubmit");
  for (int eye = 0; eye < 2; eye++) {
    FakeOVRSubmit submit{};
    ASSERT_EQ(lastSubmit(eye, &submit, pixels.data(), static_cast<int>(pixels.size())), 1);
    EXPECT_EQ(submit.width, E);
    EXPECT_EQ(submit.height, E);
    EXPECT_TRUE(sameImage(pixels, eye == 0 ? display.leftBuffer() : display.rightBuffer(), E, E)) << "eye " << eye;
  }
  // The trigger moves: the draw thread's poll posts
  // to the Oculus window, whose procedure runs the script on this thread (the window's) when
  // its messages are pumped.
  const HWND window = display.window(StereoDisplay::kOculusWindow).hwnd;
  // A message can be fetched only by the thread that owns the window, so the pumping happens
  // inside the condition, which waitUntil runs on this thread. Until this is called, posted
  // controller messages simply wait in the queue.
  auto pumpUntil = [&](const std::function<bool()>& done) {
    return waitUntil([&] {
      MSG msg;
      while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      return done();
    });
  };
  ovrInputState moved{};
  // The jump from 0 to 0.8 is well past the 0.1 threshold given with the callback. The value is
  // passed through unchanged, so an exact comparison works.
  moved.IndexTrigger[1] = 0.8f;
  ovr<FakeOVRSetInputFn>("fakeovr_setInput")(ovrControllerType_RTouch, &moved, ovrSuccess);
  ASSERT_TRUE(pumpUntil([&] { return triggerSeen.load() == 0.8f; }));
  EXPECT_EQ(MaxScript::runs().back().script, u"rightTouchChanged()");
  EXPECT_TRUE(MaxScript::runs().back().succeeded) << MaxScript::runs().back().error;
  EXPECT_EQ(callbackThread, std::this_thread::get_id());
  EXPECT_TRUE(rowTaken) << "a row waited for the callback";
  display.stop();
  EXPECT_FALSE(display.headsetRunning());
  EXPECT_EQ(vrControllers().runtime.load(), nullptr);
  FakeOVRCounts counts{};
  ovr<FakeOVRCountsFn>("fakeovr_counts")(&counts);
  EXPECT_GE(counts.submits, framesAtUpload + 3);
  // Each eye has its own swap chain, and both are committed once for every submitted frame.
  EXPECT_EQ(counts.commits, 2 * counts.submits);
  for (const auto& m : sink.messages()) ADD_FAILURE() << m.text;
}

TEST_F(HeadsetGLTest, OculusRefusesAHeadsetOnAnotherAdapter) {
  // The first adapter in the list is the one OpenGL draws with, and here the headset hangs on the
  // second. The view must notice the difference by comparing their identifiers.
  dxgi::setAdapters({{LUID{0x1111, 0}, u"other"}, {dxgi::kDefaultAdapterLuid, u"headset's"}});
  vrtest::TestWindow window;
  OculusView view;
  view.setCallback(&sink);
  EXPECT_FALSE(view.init(window.hwnd, false));
  EXPECT_EQ(view.getHandle(), nullptr);
  EXPECT_TRUE(
      sink.has(TUtils::kLevelError, "OculusView::createSession: OpenGL supports only the default graphics adapter."));
  FakeOVRCounts counts{};
  ovr<FakeOVRCountsFn>("fakeovr_counts")(&counts);
  // A session that was opened for the adapter check has to be closed again on the failure path, so
  // the two counts must match.
  EXPECT_EQ(counts.creates, counts.destroys);
  EXPECT_EQ(counts.lastMinorVersion, 7u);
  EXPECT_EQ(counts.lastInitFlags, static_cast<uint32_t>(ovrInit_RequestVersion));
  // The runtime hands this value back with each log message, which is how a plain callback
  // function finds its view.
  EXPECT_EQ(counts.lastUserData, reinterpret_cast<uintptr_t>(&view));
}

TEST_F(HeadsetGLTest, OculusLogMessagesArriveAtTheirLevels) {
  vrtest::TestWindow window;
  OculusView view;
  view.setCallback(&sink);
  ASSERT_TRUE(view.init(window.hwnd, false));
  auto emit = ovr<FakeOVREmitLogFn>("fakeovr_emitLog");
  emit(ovrLogLevel_Debug, "debug text");
  emit(ovrLogLevel_Info, "info text");
  // Runtime errors reach the sink as warnings, not as errors. The timer message is an exception
  // that is lowered to info, and it is recognised even though other text precedes it.
  emit(ovrLogLevel_Error, "error text");
  emit(ovrLogLevel_Error, "[x] WaitableTimer slept too long (5 ms)");
  EXPECT_TRUE(sink.has(TUtils::kLevelDebug, "OculusView (OVR log message): debug text"));
  EXPECT_TRUE(sink.has(TUtils::kLevelInfo, "OculusView (OVR log message): info text"));
  EXPECT_TRUE(sink.has(TUtils::kLevelWarning, "OculusView (OVR log message): error text"));
  EXPECT_TRUE(sink.has(TUtils::kLevelInfo, "OculusView (OVR log message): [x] WaitableTimer slept too long (5 ms)"));
  view.releaseRuntime();
}

TEST_F(HeadsetGLTest, AFailedOculusSubmitLeavesTheViewNotRenderableUntilItStartsAgain) {
  FakeOVRConfig config;
  ovr<FakeOVRGetConfigFn>("fakeovr_getConfig")(&config);
  // The four tangents are up, down, left and right. The height is therefore (0.5 + 0.75) x 32 =
  // 40, and the bounds come out as -left, right, up, -down.
  config.fov[0] = config.fov[1] = ovrFovPort{0.5f, 0.75f, 1.0f, 0.5f};
  ovr<FakeOVRSetConfigFn>("fakeovr_setConfig")(&config);
  vrtest::TestWindow window;
  OculusView view;
  view.setCallback(&sink);
  ASSERT_TRUE(view.init(window.hwnd, false));
  int w[2], h[2];
  float bounds[2][4], projection[2][16];
  ASSERT_TRUE(view.start(true, w, h, bounds, 1.0f, 100.0f, projection, 1, 400, 300));
  EXPECT_EQ(w[0], 48);  // (left + right) x 32 pixels per tangent
  EXPECT_EQ(h[0], 40);
  EXPECT_FLOAT_EQ(bounds[0][0], -1.0f);
  EXPECT_FLOAT_EQ(bounds[0][1], 0.5f);
  EXPECT_FLOAT_EQ(bounds[0][2], 0.5f);
  EXPECT_FLOAT_EQ(bounds[0][3], -0.75f);
  EXPECT_EQ(view.layer().Header.Flags,
            static_cast<unsigned>(ovrLayerFlag_TextureOriginAtBottomLeft | ovrLayerFlag_HighQuality));
  float views[2][16];
  ASSERT_TRUE(view.beginFrame(views, false));
  view.endFrame();
  EXPECT_FALSE(view.notRenderable());
  config.submitResult = ovrError_DisplayLost;
  ovr<FakeOVRSetConfigFn>("fakeovr_setConfig")(&config);
  // The lost display shows up only when the frame is submitted, so beginFrame still succeeds here
  // and endFrame marks the view. From then on beginFrame refuses.
  ASSERT_TRUE(view.beginFrame(views, false));
  view.endFrame();
  EXPECT_TRUE(view.notRenderable());
  EXPECT_FALSE(view.beginFrame(views, false));
  config.submitResult = ovrSuccess;
  ovr<FakeOVRSetConfigFn>("fakeovr_setConfig")(&config);
  // A new start clears the mark without another init. Its first argument is false this time, and
  // the high quality flag is gone from the layer.
  ASSERT_TRUE(view.start(false, w, h, bounds, 1.0f, 100.0f, projection, 0, 0, 0));
  EXPECT_TRUE(view.beginFrame(views, false));
  EXPECT_EQ(view.layer().Header.Flags, static_cast<unsigned>(ovrLayerFlag_TextureOriginAtBottomLeft));
  FakeOVRCounts counts{};
  ovr<FakeOVRCountsFn>("fakeovr_counts")(&counts);
  EXPECT_EQ(counts.trackingOrigin, ovrTrackingOrigin_FloorLevel);
  // Two starts have run, yet only one chain per eye is alive: the second start must have released
  // the first pair.
  EXPECT_EQ(counts.chainsAlive, 2);
  view.releaseRuntime();
  ovr<FakeOVRCountsFn>("fakeovr_counts")(&counts);
  EXPECT_EQ(counts.chainsAlive, 0);
  EXPECT_EQ(counts.mirrorsAlive, 0);
  EXPECT_EQ(counts.shutdowns, 1);
}

}  // namespace
