// The render region the engine is given, the interactive image size following the frame
// buffer, and the ActiveShade window's procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/framebuffer.h"
#include "platform/core/jxengine.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "session/activeshadewindow.h"
#include "session/jxpopupmenu.h"
#include "session/rendererparams.h"
#include "session/tests/teskjxtest.h"

namespace {

// A popup menu that records the events it is handed and answers `pass` to those that ask.
class RecordingMenu : public JxCustomPopupMenu {
 public:
  explicit RecordingMenu(TeskJxMax* r) : JxCustomPopupMenu(r) {}
  void onPopupButtonDown(int button, int x, int y, int) override { add("popupDown", button, x, y); }
  int onPopupWheel(int delta, int x, int y) override { return add("popupWheel", delta, x, y); }
  void onFocusLost() override { add("focusLost", 0, 0, 0); }
  void onKeyDown(int key) override { add("keyDown", key, 0, 0); }
  void onKeyUp(int key) override { add("keyUp", key, 0, 0); }
  int onMouseMove(int x, int y, int flags) override { return add("move", flags, x, y); }
  int onLButtonDblClk(int x, int y, int) override { return add("dblclk", 0, x, y); }
  int onMButtonDown(int x, int y, int) override { return add("mdown", 0, x, y); }
  int onMButtonUp(int x, int y, int) override { return add("mup", 0, x, y); }
  void onButtonDown(int button, int x, int y, int) override { add("down", button, x, y); }
  void onButtonUp(int button, int x, int y, int) override { add("up", button, x, y); }
  int onMouseWheel(int delta, int x, int y) override { return add("wheel", delta, x, y); }
  bool hasMouseCapture() override { return capture; }

  int add(const char* what, int a, int x, int y) {
    events.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(x) + "," + std::to_string(y));
    return pass;
  }
  std::vector<std::string> events;
  int pass = 1;
  bool capture = false;
};

// An engine that counts the restarts it is asked for.
class CountingEngine : public TUtils::JxEngine {
 public:
  void restart() override {
    restarts++;
    TUtils::JxEngine::restart();
  }
  int restarts = 0;
};

int ownProcCalls = 0;
LRESULT CALLBACK ownProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  ownProcCalls++;
  return DefWindowProcW(hwnd, msg, w, l);
}

class ActiveShadeWindowTest : public TeskJxHostTest {
 protected:
  void SetUp() override {
    TeskJxHostTest::SetUp();
    r_ = createRenderer();
    ASSERT_NE(r_, nullptr);
    savedW_ = interactiveImageWidth, savedH_ = interactiveImageHeight;
    interactiveImageWidth = 640, interactiveImageHeight = 480;
    r_->engineControl = &engine_;
  }
  void TearDown() override {
    if (window_) {
      restoreWindow(r_);
      DestroyWindow(window_);
    }
    activeRenderer = nullptr;
    activeTFB = nullptr;
    if (tfb_) TUtils::deleteDefaultTeskTFB(tfb_);
    delete menu_;
    if (ownMenu_) r_->popupMenu = ownMenu_;
    r_->engineControl = nullptr;
    r_->DeleteMe();
    interactiveImageWidth = savedW_, interactiveImageHeight = savedH_;
    TeskJxHostTest::TearDown();
  }
  std::vector<int> engineRegion() {
    int out[6];
    engine_.getRegion(out);
    return std::vector<int>(out, out + 6);
  }
  void makeWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ownProc;
    wc.lpszClassName = u"TkActiveShadeWindowTest";
    RegisterClassExW(&wc);
    window_ =
        CreateWindowExW(0, u"TkActiveShadeWindowTest", u"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    r_->ownerWnd = window_;
    activeRenderer = r_;
    menu_ = new RecordingMenu(r_);
    ownMenu_ = r_->popupMenu;
    r_->popupMenu = menu_;
    subclassWindow(r_, false);
  }

  TeskJxMax* r_ = nullptr;
  CountingEngine engine_;
  TUtils::TeskTFB* tfb_ = nullptr;
  RecordingMenu* menu_ = nullptr;
  JxCustomPopupMenu* ownMenu_ = nullptr;  // the renderer's, put back at the end
  HWND window_ = nullptr;
  int savedW_ = 0, savedH_ = 0;
};

TEST_F(ActiveShadeWindowTest, SetRegionNormalisesAndRestartsTheEngine) {
  struct Case {
    Box2 box;
    LONG left, top, right, bottom;
    std::vector<int> engine;
  } cases[] = {
      {Box2(), 0, 0, 639, 479, {640, 480, 0, 0, 640, 480}},
      {Box2(IPoint2(0, 0), IPoint2(640, 480)), 0, 0, 639, 479, {640, 480, 0, 0, 640, 480}},
      {Box2(IPoint2(10, 10), IPoint2(15, 15)), 10, 10, 25, 25, {640, 480, 10, 10, 16, 16}},
      {Box2(IPoint2(630, 470), IPoint2(700, 500)), 630, 470, 639, 479, {640, 480, 630, 470, 10, 10}},
  };
  for (const Case& c : cases) {
    const int restarts = engine_.restarts;
    r_->SetRegion(c.box);
    const Box2& b = r_->GetRegion();
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.bottom, c.bottom);
    EXPECT_EQ(engineRegion(), c.engine);
    EXPECT_EQ(engine_.restarts, restarts + 1);
  }
  // The image's offset in the host bitmap comes off first.
  r_->offsetX = 100;
  r_->SetRegion(Box2(IPoint2(150, 0), IPoint2(250, 100)));
  EXPECT_EQ(r_->GetRegion().left, 50);
  EXPECT_EQ(r_->GetRegion().right, 149);
  r_->offsetX = 0;
}

TEST_F(ActiveShadeWindowTest, ImageSizeFollowsTheFrameBuffer) {
  // Without a frame buffer the size stays.
  r_->imageWidth = 640, r_->imageHeight = 480;
  r_->setImageSize(800, 600);
  EXPECT_EQ(r_->imageWidth, 640);

  tfb_ = TUtils::newDefaultTeskTFB(nullptr, 0);
  activeTFB = tfb_;
  const int restarts = engine_.restarts;
  r_->setImageSize(640, 480);  // the same size
  EXPECT_EQ(engine_.restarts, restarts);
  r_->setImageSize(640, 640);  // a change of the height alone counts
  EXPECT_EQ(r_->imageHeight, 640);
  EXPECT_EQ(TeskJxMax::getImageWidth(), 640);
  EXPECT_EQ(TeskJxMax::getImageHeight(), 640);
  EXPECT_EQ(r_->GetRegion().bottom, 639);
  // With side-by-side stereo the engine renders twice the width.
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 1);
  RendererParams(r_->pblock).setInt(jxparams::output_layout, 0);
  r_->setImageSize(320, 240);
  EXPECT_EQ(TeskJxMax::getImageWidth(), 640);
  EXPECT_EQ(TeskJxMax::getImageHeight(), 240);
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 0);

  // Fitted to the window: the bitmap's size with the fit switch off.
  r_->fitToWindow = true;
  r_->bitmapWidth = 500, r_->bitmapHeight = 250;
  RendererParams(r_->pblock).setInt(jxparams::fitToTFB, 0);
  r_->fitImageToWindow();
  EXPECT_EQ(r_->imageWidth, 500);
  EXPECT_EQ(r_->imageHeight, 250);
}

TEST_F(ActiveShadeWindowTest, WindowProcedureHandsEventsToThePopupMenu) {
  makeWindow();
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
    int pass;  // the menu's answer
    const char* event;
    bool passedOn;
  } cases[] = {
      {WM_MOUSEMOVE, MK_CONTROL, MAKELPARAM(5, 7), 1, "move 8 5,7", true},
      {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(5, 7), 0, "move 4 5,7", false},
      {WM_MBUTTONDOWN, 0, MAKELPARAM(1, 2), 0, "mdown 0 1,2", false},
      {WM_LBUTTONDBLCLK, 0, MAKELPARAM(1, 2), 1, "dblclk 0 1,2", true},
      {WM_LBUTTONDOWN, 0, MAKELPARAM(3, 4), 0, "down 0 3,4", true},
      {WM_RBUTTONUP, 0, MAKELPARAM(3, 4), 0, "up 1 3,4", true},
      {WM_SYSKEYDOWN, VK_MENU, 0, 1, "keyDown 307 0,0", false},
      {WM_SYSKEYUP, VK_MENU, 0, 1, "keyUp 307 0,0", false},
      {WM_KILLFOCUS, 0, 0, 1, "focusLost 0 0,0", true},
      {WM_TKJX_TFB_WHEEL, MAKEWPARAM(0, 120), MAKELPARAM(9, 9), 1, "popupWheel 120 9,9", false},
  };
  for (const Case& c : cases) {
    menu_->events.clear();
    menu_->pass = c.pass;
    ownProcCalls = 0;
    SendMessageW(window_, c.msg, c.w, c.l);
    ASSERT_EQ(menu_->events.size(), 1u) << c.event;
    EXPECT_EQ(menu_->events[0], c.event);
    EXPECT_EQ(ownProcCalls, c.passedOn ? 1 : 0) << c.event;
  }
  // A forwarded frame-buffer mouse event goes to the popup face, then to the move handler.
  menu_->events.clear();
  menu_->pass = 1;
  SendMessageW(window_, WM_TKJX_TFB_MOUSE, 1, MAKELPARAM(2, 3));
  EXPECT_EQ(menu_->events, (std::vector<std::string>{"popupDown 1 2,3", "move 0 2,3"}));

  // The frame buffer's region reaches the engine.
  tfb_ = TUtils::newDefaultTeskTFB(nullptr, 0);
  activeTFB = tfb_;
  tfb_->setSize(640, 480);
  tfb_->setRenderRegion(20, 30, 120, 80);
  SendMessageW(window_, WM_TKJX_TFB_REGION_CHANGED, 0, 0);
  const std::vector<int> region = engineRegion();
  EXPECT_EQ(region[2], 20);
  EXPECT_EQ(region[3], 30);

  // Restored, the window has its own procedure again.
  restoreWindow(r_);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)), &ownProc);
}

}  // namespace
