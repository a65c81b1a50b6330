// The render region the engine is given, the interactive image size following the frame
// buffer, and the ActiveShade window's procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/framebuffer.h"
#include "platform/core/jxengine.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/render.h"
#include "platform/prodrender/prodrenderer.h"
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

  // Writes the event as "name a x,y", so add("move", 8, 5, 7) stores "move 8 5,7". Handlers that
  // return an int hand `pass` back to the window procedure; the void ones drop it.
  int add(const char* what, int a, int x, int y) {
    events.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(x) + "," + std::to_string(y));
    return pass;
  }
  std::vector<std::string> events;
  // Set per case. For a mouse move, 1 lets the message go on to the window's own procedure and 0
  // stops it there.
  int pass = 1;
  bool capture = false;
};

// An engine that counts the restarts it is asked for.
class CountingEngine : public TUtils::JxEngine {
 public:
  void restart() override {
    restarts++;
    // The base call keeps the real restart behaviour, so counting doesn't change what the engine
    // does.
    TUtils::JxEngine::restart();
  }
  int restarts = 0;
};

// A global because a window procedure is a plain function with no way to reach the fixture. The
// test zeroes it before each message it counts.
int ownProcCalls = 0;
LRESULT CALLBACK ownProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  ownProcCalls++;
  return DefWindowProcW(hwnd, msg, w, l);
}

class ActiveShadeWindowTest : public TeskJxHostTest {
 protected:
  // Lends the renderer the fixture's counting engine and fixes the image at 640x480, the size the
  // region expectations are worked out from. The two sizes are globals shared by the whole
  // process, so their old values are kept for TearDown.
  void SetUp() override {
    TeskJxHostTest::SetUp();
    r_ = createRenderer();
    ASSERT_NE(r_, nullptr);
    savedW_ = interactiveImageWidth, savedH_ = interactiveImageHeight;
    interactiveImageWidth = 640, interactiveImageHeight = 480;
    r_->engineControl = &engine_;
  }
  // Undoes the setup from the outside in. The window gets its own procedure back before it is
  // destroyed, so the messages that destruction sends no longer go through the renderer. The
  // globals are cleared before the objects they point to are deleted. The window test has already
  // called restoreWindow itself, so a second call has to be harmless.
  void TearDown() override {
    if (window_) {
      restoreWindow(r_);
      DestroyWindow(window_);
    }
    activeRenderer = nullptr;
    activeTFB = nullptr;
    if (tfb_) TUtils::deleteDefaultTeskTFB(tfb_);
    delete menu_;
    // The renderer's own menu goes back before DeleteMe, so that the renderer isn't destroyed
    // while it points to the recording menu just deleted.
    if (ownMenu_) r_->popupMenu = ownMenu_;
    // The engine is a member of the fixture, not the renderer's to keep, so the link is cut before
    // the renderer goes.
    r_->engineControl = nullptr;
    r_->DeleteMe();
    interactiveImageWidth = savedW_, interactiveImageHeight = savedH_;
    TeskJxHostTest::TearDown();
  }
  // The six numbers are the image's width and height, then the region's x, y, width and height.
  // For example, {640, 480, 10, 10, 16, 16} is a 16x16 region at (10, 10).
  std::vector<int> engineRegion() {
    int out[6];
    engine_.getRegion(out);
    return std::vector<int>(out, out + 6);
  }
  // Called by the test that needs a window, not by SetUp. The renderer's own menu is saved before
  // it is replaced, and the recording menu is in place before the window is subclassed, so
  // messages arriving from then on meet the recorder.
  void makeWindow() {
    window_ = createTestWindow(u"TkActiveShadeWindowTest", ownProc, 64, 64);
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
  // Stays null until a test creates a frame buffer; TearDown then deletes it.
  TUtils::TeskTFB* tfb_ = nullptr;
  RecordingMenu* menu_ = nullptr;
  JxCustomPopupMenu* ownMenu_ = nullptr;  // the renderer's, put back at the end
  HWND window_ = nullptr;
  int savedW_ = 0, savedH_ = 0;
};

// An empty box stands for the whole image. A box's far corner is exclusive, while the stored
// region's is inclusive. A region of 5 pixels from 10 grows to 16, giving 10 to 25, but the
// image's edge wins over that minimum: from 630 there is room for just 10 pixels, up to 639.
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
    // The count runs on through the cases, so each one compares with the value just before its own
    // call and expects exactly one restart.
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
  // The left side is 150 - 100 = 50. The right side is 250 - 100 = 150 exclusive, which is stored
  // as 149.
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
  // setImageSize ignores its arguments while this global is null, so the frame buffer has to be in
  // place before the calls below.
  activeTFB = tfb_;
  const int restarts = engine_.restarts;
  r_->setImageSize(640, 480);  // the same size
  EXPECT_EQ(engine_.restarts, restarts);
  r_->setImageSize(640, 640);  // a change of the height alone counts
  EXPECT_EQ(r_->imageHeight, 640);
  EXPECT_EQ(TeskJxMax::getImageWidth(), 640);
  EXPECT_EQ(TeskJxMax::getImageHeight(), 640);
  // The region follows the new height: 640 rows end at the inclusive row 639.
  EXPECT_EQ(r_->GetRegion().bottom, 639);
  // With side-by-side stereo the engine renders twice the width.
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 1);
  // Both stereo parameters are set before the size, since the doubling happens in setImageSize:
  // 320 becomes 640 wide and the height stays 240.
  RendererParams(r_->pblock).setInt(jxparams::output_layout, 0);
  r_->setImageSize(320, 240);
  EXPECT_EQ(TeskJxMax::getImageWidth(), 640);
  EXPECT_EQ(TeskJxMax::getImageHeight(), 240);
  // Stereo goes off again so that the doubling can't get into the fitting check below.
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 0);

  // Fitted to the window: the bitmap's size with the fit switch off.
  r_->fitToWindow = true;
  r_->bitmapWidth = 500, r_->bitmapHeight = 250;
  RendererParams(r_->pblock).setInt(jxparams::fitToTFB, 0);
  r_->fitImageToWindow();
  EXPECT_EQ(r_->imageWidth, 500);
  EXPECT_EQ(r_->imageHeight, 250);
}

// Whether a message goes on depends on its kind as well as on the menu's answer. Moves, double
// clicks and the middle button obey the answer. Left and right buttons and the loss of focus go on
// regardless, while the system keys and the forwarded wheel stop here even with an answer of 1.
// VK_MENU, whose own value is 18, reaches the menu as 307.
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
    // SendMessageW returns after the procedure has run, so the events and the count can be read at
    // once.
    SendMessageW(window_, c.msg, c.w, c.l);
    // Stops the test unless there is exactly one event, which also keeps events[0] below within
    // range.
    ASSERT_EQ(menu_->events.size(), 1u) << c.event;
    EXPECT_EQ(menu_->events[0], c.event);
    EXPECT_EQ(ownProcCalls, c.passedOn ? 1 : 0) << c.event;
  }
  // A forwarded frame-buffer mouse event goes to the popup face, then to the move handler.
  menu_->events.clear();
  menu_->pass = 1;
  // The position travels in lParam. The same point is handed on twice, to the popup as button 1
  // and to the move handler with no flags set.
  SendMessageW(window_, WM_TKJX_TFB_MOUSE, 1, MAKELPARAM(2, 3));
  EXPECT_EQ(menu_->events, (std::vector<std::string>{"popupDown 1 2,3", "move 0 2,3"}));

  // The frame buffer's region reaches the engine.
  tfb_ = TUtils::newDefaultTeskTFB(nullptr, 0);
  activeTFB = tfb_;
  tfb_->setSize(640, 480);
  tfb_->setRenderRegion(20, 30, 120, 80);
  // The message carries no coordinates, so the region has to be read from the active frame buffer.
  // That is why activeTFB and its region are set first.
  SendMessageW(window_, WM_TKJX_TFB_REGION_CHANGED, 0, 0);
  const std::vector<int> region = engineRegion();
  EXPECT_EQ(region[2], 20);
  EXPECT_EQ(region[3], 30);

  // Restored, the window has its own procedure again.
  restoreWindow(r_);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)), &ownProc);
}

// The ActiveShade bitmap as the host hands it over, and the production renderer whose
// frame-buffer window it may be fitted to.
class SetBitmapTest : public ActiveShadeWindowTest {
 protected:
  void SetUp() override {
    ActiveShadeWindowTest::SetUp();
    // The cast goes through Renderer because CreateInstance hands out an untyped pointer. The
    // derived type is reached from the base class, not straight from that pointer.
    prod_ = static_cast<TkProductionRenderer*>(
        static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, TKRENDER_CLASS_ID)));
    ASSERT_NE(prod_, nullptr);
    GetCOREInterface()->AssignRenderer(RS_Production, prod_);
    frameBuffer_ = TUtils::newDefaultTeskTFB(nullptr, 0);
    // The manager belongs to the fixture and is only lent, so TearDown takes it back before the
    // renderer is deleted.
    r_->SetIIRenderMgr(&manager_);
    savedGamma_ = gammaMgr;
  }
  // Takes every loan back before its owner goes: the bitmap, the render manager and the production
  // frame buffer are detached first, and the production renderer is unassigned before it is
  // deleted. The base class comes last because it deletes r_, which is still used here.
  void TearDown() override {
    gammaMgr = savedGamma_;
    r_->SetIIRenderMgr(nullptr);
    r_->bitmap = nullptr;
    // The loops null bitmap_ after deleting their own bitmap, so this frees just what is left,
    // such as the production bitmap or one from a case that stopped early.
    if (bitmap_) TheManager->DelBitmap(bitmap_);
    prod_->setFrameBuffer(nullptr);
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    prod_->DeleteThis();
    TUtils::deleteDefaultTeskTFB(frameBuffer_);
    ActiveShadeWindowTest::TearDown();
  }
  // The production frame buffer shown (on) or not, its client area w x h.
  void showFrameBuffer(bool on, int w = 640, int h = 480) {
    frameBuffer_->setSize(w, h);
    // The frame buffer is attached even when `on` is false. The hidden cases therefore test the
    // tfbOn switch, not a missing frame buffer.
    prod_->setFrameBuffer(frameBuffer_);
    prod_->GetParamBlockByID(prodparams::outputBlock)->SetValue(prodparams::tfbOn, 0, on ? 1 : 0);
  }
  // Remembers the new bitmap for TearDown. A caller deletes the previous one first, because a
  // second call overwrites the pointer. Sizes have to fit a WORD, at most 65535.
  Bitmap* makeBitmap(int w, int h, int type) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    bi.SetType(type);
    bitmap_ = TheManager->Create(&bi);
    return bitmap_;
  }
  TkProductionRenderer* prod_ = nullptr;
  TUtils::TeskTFB* frameBuffer_ = nullptr;
  IIRenderMgr manager_;
  Bitmap* bitmap_ = nullptr;
  GammaMgr savedGamma_;
};

// Fitting keeps the bitmap's proportions and uses the smaller scale. A 400x200 bitmap in a 640x480
// window could grow by 1.6 or 2.4, so it becomes 640x320. With the fit switch off the size stays,
// yet fitToWindow is still true. The pixel type comes from the 32-bit switch and not from the
// bitmap handed in: the docked case arrives as 17 and leaves as 7.
TEST_F(SetBitmapTest, BitmapIsMadeAtTheFittedSizeAndPixelType) {
  struct Case {
    const char* name;
    int style;  // 1: docked
    bool frameBuffer, fit, float32;
    int stereo;
    int bitmapW, bitmapH, bitmapType;
    int w, h, type;
    bool fitted;
  } cases[] = {
      {"floating, fitted to the window", 0, true, true, false, 0, 320, 240, 7, 640, 480, 7, true},
      {"window smaller on one side", 0, true, true, false, 0, 400, 200, 7, 640, 320, 7, true},
      {"fit switch off keeps the size", 0, true, false, false, 0, 320, 240, 7, 320, 240, 7, true},
      {"float pixels with the 32-bit switch", 0, true, false, true, 0, 320, 240, 7, 320, 240, 17, true},
      {"docked is never fitted", 1, true, true, false, 0, 320, 240, 17, 320, 240, 7, false},
      {"frame buffer hidden", 0, false, true, false, 0, 320, 240, 7, 320, 240, 7, false},
      {"stereo is never fitted", 0, true, true, false, 7, 320, 240, 7, 320, 240, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererParams p(r_->pblock);
    p.setInt(jxparams::fitToTFB, c.fit ? 1 : 0);
    p.setInt(jxparams::use_32bit_buffer, c.float32 ? 1 : 0);
    // Type 7 (a headset's mono view) has no layout: the bitmap keeps one image.
    p.setInt(jxparams::stereo_type, c.stereo);
    manager_.SetDisplayStyle(c.style);
    showFrameBuffer(c.frameBuffer);
    // The image starts at the size expected afterwards, so these cases turn on what becomes of the
    // bitmap.
    r_->imageWidth = c.w, r_->imageHeight = c.h;
    Bitmap* bm = makeBitmap(c.bitmapW, c.bitmapH, c.bitmapType);
    // A recognisable pattern, to show that the storage's flags survive even where the size or
    // pixel type changes.
    bm->Storage()->SetFlags(0x5a);
    r_->SetBitmap(bm);
    EXPECT_EQ(r_->GetBitmap(nullptr), bm);
    ASSERT_NE(bm->Storage(), nullptr);
    EXPECT_EQ(bm->Width(), c.w);
    EXPECT_EQ(bm->Height(), c.h);
    EXPECT_EQ(bm->Storage()->Type(), c.type);
    EXPECT_EQ(bm->Storage()->Flags(), 0x5au);
    EXPECT_EQ(r_->fitToWindow, c.fitted);
    // The host's own width is kept although the bitmap may have grown, 320 against 640 in the
    // first case. fitImageToWindow goes back to it when the fit switch is off.
    EXPECT_EQ(r_->bitmapWidth, c.bitmapW);
    EXPECT_EQ(TeskJxMax::getImageWidth(), c.w);
    EXPECT_EQ(TeskJxMax::getImageHeight(), c.h);
    // The renderer lets go of the bitmap before it is deleted, and clearing bitmap_ afterwards
    // keeps TearDown from deleting it again.
    r_->bitmap = nullptr;
    TheManager->DelBitmap(bm);
    bitmap_ = nullptr;
  }
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 0);
}

// A smaller image is centred: 400 wide in 800 gives an offset of (800 - 400) / 2 = 200. Stereo
// doubles the image along the layout's direction and the bitmap grows with it, so 640x480 becomes
// 1280x480 side by side or 640x960 over/under.
TEST_F(SetBitmapTest, ImageSitsInTheBitmapAndStereoLayoutsDoubleIt) {
  // A docked display is not fitted to the window, so the sizes here come from the image and the
  // layout alone.
  manager_.SetDisplayStyle(1);
  r_->keepAspect = true;
  struct Case {
    int stereo, layout;  // layout 0 side by side, 1 over/under
    int imageW, imageH, bitmapW, bitmapH;
    int w, h, offsetX, offsetY;
    int madeW, madeH;  // the bitmap after the call
  } cases[] = {
      {0, 0, 400, 400, 800, 400, 400, 400, 200, 0, 800, 400}, {0, 0, 400, 200, 400, 400, 400, 200, 0, 100, 400, 400},
      {0, 0, 800, 400, 800, 400, 800, 400, 0, 0, 800, 400},   {1, 0, 640, 480, 640, 480, 1280, 480, 0, 0, 1280, 480},
      {1, 1, 640, 480, 640, 480, 640, 960, 0, 0, 640, 960},
  };
  for (const Case& c : cases) {
    RendererParams p(r_->pblock);
    p.setInt(jxparams::stereo_type, c.stereo);
    p.setInt(jxparams::output_layout, c.layout);
    r_->imageWidth = c.imageW, r_->imageHeight = c.imageH;
    Bitmap* bm = makeBitmap(c.bitmapW, c.bitmapH, 7);
    r_->SetBitmap(bm);
    EXPECT_EQ(TeskJxMax::getImageWidth(), c.w) << c.imageW << "x" << c.imageH << " stereo " << c.stereo;
    EXPECT_EQ(TeskJxMax::getImageHeight(), c.h);
    EXPECT_EQ(r_->offsetX, c.offsetX);
    EXPECT_EQ(r_->offsetY, c.offsetY);
    EXPECT_EQ(bm->Width(), c.madeW);
    EXPECT_EQ(bm->Height(), c.madeH);
    r_->bitmap = nullptr;
    TheManager->DelBitmap(bm);
    bitmap_ = nullptr;
  }
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 0);
  r_->keepAspect = false;

  // A production render's bitmap is the image, whatever the frame buffer shows.
  showFrameBuffer(true, 1000, 1000);
  r_->productionMode = 1;
  Bitmap* bm = makeBitmap(300, 200, 7);
  r_->SetBitmap(bm);
  EXPECT_EQ(bm->Width(), 300);
  EXPECT_EQ(r_->imageWidth, 300);
  EXPECT_EQ(r_->imageHeight, 200);
  EXPECT_FALSE(r_->fitToWindow);
  // No gamma is put on the storage here, although the production frame buffer is showing.
  EXPECT_FALSE(bm->Storage()->HasGamma());
  r_->productionMode = 0;

  // A production render's image size: the render size, doubled for side by side.
  RendParams rp;
  rp.width = 640, rp.height = 480;
  // A leftover offset, there to prove that setProductionImageSize clears it.
  r_->offsetX = 7;
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 1);
  RendererParams(r_->pblock).setInt(jxparams::output_layout, 0);
  r_->setProductionImageSize(rp);
  EXPECT_EQ(TeskJxMax::getImageWidth(), 1280);
  EXPECT_EQ(TeskJxMax::getImageHeight(), 480);
  EXPECT_EQ(r_->offsetX, 0);
  RendererParams(r_->pblock).setInt(jxparams::stereo_type, 0);
}

// The storage gets a gamma when the production frame buffer is showing, even though the display is
// docked. Its value is the host's display gamma, or 1 with the host's correction off, while the
// sRGB option changes the table alone.
TEST_F(SetBitmapTest, StorageGammaFollowsTheFrameBufferAndTheHost) {
  manager_.SetDisplayStyle(1);
  struct Case {
    bool frameBuffer, srgb, hostGamma;
    bool hasGamma;
    float gamma;
    // Entry 64 lies well inside the range, where the curves differ clearly: 12, 64 or 136. The -1
    // marks a case without gamma, whose table isn't looked at.
    int entry64;  // the 8-bit input table at 64
  } cases[] = {
      // sRGB input shown at display gamma 2.2: the table leaves 8-bit input as it is.
      {true, true, true, true, 2.2f, 64},
      // Linear input at display gamma 2.2: 255 * (64/255)^2.2.
      {true, false, true, true, 2.2f, 12},
      // sRGB input, the host's gamma correction off: 255 * (64/255)^(1/2.2).
      {true, true, false, true, 1.0f, 136},
      {true, false, false, true, 1.0f, 64},
      {false, true, true, false, 1.0f, -1},
  };
  for (const Case& c : cases) {
    showFrameBuffer(c.frameBuffer);
    frameBuffer_->options().setOption(TUtils::TFBOptions::kSRGBDisplay, c.srgb);
    gammaMgr.Enable(c.hostGamma ? TRUE : FALSE);
    // Set to 2.2 in every case, so an expected gamma of 1 can come only from the correction being
    // switched off.
    gammaMgr.SetDisplayGamma(2.2f);
    Bitmap* bm = makeBitmap(64, 64, 7);
    r_->SetBitmap(bm);
    // Fetched after SetBitmap, so the checks look at the storage the bitmap ends up with.
    BitmapStorage* st = bm->Storage();
    EXPECT_EQ(st->HasGamma() != FALSE, c.hasGamma) << c.srgb << c.hostGamma;
    if (c.hasGamma) {
      EXPECT_FLOAT_EQ(st->Gamma(), c.gamma);
      // The margin of 1 allows for how the table rounds to whole numbers; 255 * (64/255)^2.2, for
      // example, is about 12.2.
      EXPECT_NEAR(st->GammaTable()[64], c.entry64, 1) << c.srgb << c.hostGamma;
    }
    r_->bitmap = nullptr;
    TheManager->DelBitmap(bm);
    bitmap_ = nullptr;
  }
}

}  // namespace
