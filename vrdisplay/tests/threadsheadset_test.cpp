// The headset modes' upload and draw threads with a recording view: they start on the first
// image update, hand the texture sets over by the upload counter's parity, put the right
// buffer on eye 1 (eye 0 with swapped eyes), and stop cleanly while rows still arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gpu/glew.h"
#include "platform/gpu/wgl.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/tests/testsupport.h"
#include "vrdisplay/vrviewbase.h"

namespace {

// A headset without a runtime: GL contexts on its window when GL is there, square eyes,
// frames paced at about 1 ms; it records the texture each eye was drawn with.
class RecordingView : public VRViewBase {
 public:
  // Edge of the square eye target in pixels. The tests that look at frames use an image of 2 *
  // kEye by kEye, 48 by 24, so each side-by-side half is exactly one eye.
  static constexpr int kEye = 24;
  int detect(int* a, int* b, int) override {
    *a = *b = 1;
    return 1;
  }
  bool initRuntime(bool) override { return true; }
  void releaseRuntime() override { shutdown(); }
  // Succeeds even without GL, so the thread tests can run on a machine that has none. withGL_ then
  // stays false and endEye records texture 0 for each eye.
  bool init(HWND window, bool) override {
    handle_ = this;
    withGL_ = wgl::available() && gl_.init(window, nullptr);
    return true;
  }
  void* getHandle() override { return handle_; }
  void shutdown() override {
    gl_.freeMem();
    handle_ = nullptr;
  }
  // Fills the outputs for both eyes with kEye squares, bounds over the full -1 to 1 range and an
  // identity projection: i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal of a 4 by 4
  // matrix.
  bool start(bool, int w[2], int h[2], float bounds[2][4], float, float, float projection[2][16], int, int,
             int) override {
    starts++;
    for (int e = 0; e < 2; e++) {
      w[e] = h[e] = kEye;
      const float b[4] = {-1, 1, 1, -1};
      for (int i = 0; i < 4; i++) bounds[e][i] = b[i];
      for (int i = 0; i < 16; i++) projection[e][i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    return true;
  }
  void stop() override { stops++; }
  void beginEye(int) override {}
  // Learns which texture the eye was drawn with from the 2D binding that is still current when the
  // eye ends, so it depends on the drawing code leaving its texture bound. The lock is needed
  // because the test thread reads drawn.
  void endEye(int eye) override {
    GLint bound = 0;
    if (withGL_) glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    std::lock_guard<std::mutex> l(lock);
    drawn[eye].push_back(static_cast<unsigned>(bound));
  }
  // The sleep stands in for a headset's frame pacing and keeps the draw loop from spinning. begun
  // goes up only after it, so a counted frame has already waited.
  bool beginFrame(float views[2][16], bool) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int e = 0; e < 2; e++)
      for (int i = 0; i < 16; i++) views[e][i] = i % 5 == 0 ? 1.0f : 0.0f;
    begun++;
    return true;
  }
  void endFrame() override { ended++; }

  std::atomic<int> starts{0}, stops{0}, begun{0}, ended{0};
  std::mutex lock;
  std::vector<unsigned> drawn[2];
  bool withGL_ = false;

 private:
  void* handle_ = nullptr;
};

// Polls about once a millisecond and gives up with false after ms milliseconds. The condition is
// tested before the deadline, so one that already holds succeeds at once.
bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ThreadsStereoHeadsetTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before the move, since v is null afterwards. The display then owns
  // the view, and view is only a way to look into it.
  void SetUp() override {
    auto v = std::make_unique<RecordingView>();
    view = v.get();
    display.adoptHeadsetViews(std::move(v), nullptr);
  }
  // Delivers each image as a renderer would, row by row and then one imageUpdated over the whole
  // area. It also runs on a producer thread, so it must not touch test state other than display.
  void feed(int width, int height, int updates) {
    const auto pixels = vrtest::row(width, 0.5f, 0.25f, 0.75f);
    for (int u = 0; u < updates; u++) {
      for (int y = 0; y < height; y++) display.putPixels(0, y, width, pixels.data());
      display.imageUpdated(0, 0, width, height);
    }
  }
  // Declared before display so that it is destroyed after it, because display is given its address
  // in start.
  vrtest::RecordingSink sink;
  StereoDisplay display;
  RecordingView* view = nullptr;
};

// Runs two sessions on one display, so it also covers a restart after a stop that came in the
// middle of incoming rows.
TEST_F(ThreadsStereoHeadsetTest, ThreadsStartOnTheFirstUpdateAndStopWhileRowsStillArrive) {
  constexpr int W = 2 * RecordingView::kEye, H = RecordingView::kEye;
  for (int session = 0; session < 2; session++) {
    ASSERT_TRUE(display.start(&sink, 9, StereoDisplay::kSideBySide, 0, W, H));
    ASSERT_TRUE(display.headsetRunning());
    EXPECT_EQ(view->begun.load(), 0) << "no frame before the first image update";
    std::atomic<bool> producing{true};
    std::thread producer([&] {
      while (producing) feed(W, H, 1);
    });
    // Waits for several uploads and many frames so that both threads are well at work when stop is
    // called.
    ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 3 && view->begun >= 50; }));
    display.stop();  // joins both threads while the producer goes on
    EXPECT_FALSE(display.headsetRunning());
    // At about 1 ms a frame, the 20 ms pause would let a draw thread that was still alive add some
    // twenty frames to this count.
    const int ended = view->ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(view->ended.load(), ended) << "a frame after the stop";
    // Equal counts show that stop let the last frame finish and did not cut it off between begin
    // and end.
    EXPECT_EQ(view->begun.load(), view->ended.load());
    producing = false;
    producer.join();
    EXPECT_EQ(view->starts.load(), session + 1);
    EXPECT_EQ(view->stops.load(), session + 1);
    // The next session again expects no frame before its first update. starts and stops are left
    // to add up, which is why they are compared with session + 1.
    view->begun = view->ended = 0;
  }
}

TEST_F(ThreadsStereoHeadsetTest, EyesDrawFromOneSetAndTheSwapFlagPutsTheRightBufferOnEyeZero) {
  constexpr int W = 2 * RecordingView::kEye, H = RecordingView::kEye;
  for (const bool swap : {false, true}) {
    display.setSwapEyes(swap);
    ASSERT_TRUE(display.start(&sink, 9, StereoDisplay::kSideBySide, 0, W, H));
    if (!view->withGL_) GTEST_SKIP() << "no EGL display (Mesa): texture names are not made";
    feed(W, H, 1);
    ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 1; }));
    // Frames begun after the first upload draw its set (two uploads between two frames would
    // leave the first set undrawn).
    const int begun = view->begun;
    // Reaching begun + 2 means the frame counted as begun + 1 has run to its end, so at least one
    // whole frame was drawn after the first upload and before the second is fed.
    ASSERT_TRUE(waitUntil([&] { return view->begun >= begun + 2; }));
    feed(W, H, 1);
    ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 2 && view->begun >= 20; }));
    // The names are copied while the session that made them is still running; the recorded frames
    // are matched against them after the stop.
    const std::vector<unsigned> names(display.textures(), display.textures() + StereoDisplay::kTextureCount);
    const int t = display.texturesPerSet();
    display.stop();
    std::lock_guard<std::mutex> l(view->lock);
    ASSERT_EQ(view->drawn[0].size(), view->drawn[1].size());
    ASSERT_EQ(t, 2);
    bool sawSecondSet = false;
    for (size_t f = 0; f < view->drawn[0].size(); f++) {
      // Turns a texture name into its position in the display's array. A name that is not there
      // gives names.size().
      const auto index = [&](unsigned name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
      const long e0 = index(view->drawn[0][f]), e1 = index(view->drawn[1][f]);
      // One set per frame: 0 and 1, or 2 and 3; the right buffer's texture second in it.
      const long base = std::min(e0, e1);
      EXPECT_TRUE(base == 0 || base == t) << f;
      // For the second set without the swap, e0 is 2 and e1 is 3, so base is 2 and eye 1 holds
      // base + 1. With the swap e0 is 3 and e1 is 2, and eye 0 holds it.
      EXPECT_EQ(swap ? e0 : e1, base + 1) << f;
      sawSecondSet |= base == t;
    }
    EXPECT_TRUE(sawSecondSet) << "the second upload fills the second set";
    // Without this the swapped pass would also judge the frames of the unswapped one.
    view->drawn[0].clear();
    view->drawn[1].clear();
    view->begun = view->ended = 0;
  }
}

// The first and last sessions get no image at all, so stop is also exercised before any update has
// arrived.
TEST_F(ThreadsStereoHeadsetTest, AMonoModeUsesOneTexturePerSetAndTheCubeSix) {
  EXPECT_TRUE(display.start(&sink, 8, StereoDisplay::kMono, 0, 24, 24));
  EXPECT_EQ(display.texturesPerSet(), 1);
  display.stop();
  EXPECT_TRUE(display.start(&sink, 8, StereoDisplay::kMono, StereoDisplay::kCubeOption, 48, 8));
  EXPECT_EQ(display.texturesPerSet(), 6);
  // Two updates are fed but one upload is enough to go on, so the test does not rely on each
  // update getting an upload of its own.
  feed(48, 8, 2);
  ASSERT_TRUE(waitUntil([&] { return display.uploadCount() >= 1 && view->begun >= 5; }));
  display.stop();
  EXPECT_TRUE(display.start(&sink, 9, StereoDisplay::kSideBySide, StereoDisplay::kCubeOption, 96, 8));
  // Side by side doubles the cube's count: six textures for each eye.
  EXPECT_EQ(display.texturesPerSet(), 12);
  display.stop();
}

}  // namespace
