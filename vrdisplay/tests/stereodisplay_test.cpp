// The stereo display's plain windows: the row layouts in the eye buffers, the window
// procedure's fit rule, bars and painting, the interlaced and checkered parity, full screen,
// the placement kept between sessions, titles, and the quad-buffered stereo window's failure.
#include "vrdisplay/stereodisplay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gpu/wgl.h"
#include "platform/win32/messages.h"
#include "platform/win32/monitors.h"
#include "platform/win32/dialogs.h"
#include "vrdisplay/stereoconvert.h"
#include "vrdisplay/stereoresample.h"
#include "vrdisplay/tests/testsupport.h"

namespace {

using stereo::quantize;
using vrtest::row;

class StereoDisplayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    display.stop();
    win32::setMonitors({});
    win32::clearMessageBoxes();
    wgl::setStereoFormatAvailable(false);
  }
  // Sends one row from column 0, its length taken from the vector. The length must equal the full
  // image width, since a shorter row is dropped as clipped.
  void put(int y, const std::vector<BMM_Color_fl>& pixels) {
    display.putPixels(0, y, static_cast<int>(pixels.size()), pixels.data());
  }
  // Null while no session has the combined window open, as after stop or a start that failed.
  HWND combined() const { return display.window(StereoDisplay::kCombinedWindow).hwnd; }
  // Gives the window a client area of w x h at (x, y) of the screen.
  void placeClient(HWND hwnd, int x, int y, int w, int h) {
    RECT r{0, 0, w, h};
    // Grows the client rectangle by the frame of the window's current style, which leaves r.left
    // and r.top at zero or below. Adding them to x and y puts the corner of the client area, not
    // that of the frame, at the requested point; the parity tests depend on this.
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, x + r.left, y + r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  }
  std::vector<uint32_t> paint(HWND hwnd) {
    // UpdateWindow paints only when something is invalid, so without this call a second paint of
    // an unchanged window would return the old pixels.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    return win32::windowSurface(hwnd).pixels;
  }
  // The expected pixel of a plain window: blue in the low byte, the fourth byte 0. It uses the
  // converter's own quantiser, so the tests check where values go and not how they are rounded.
  static uint32_t bgr(float r, float g, float b) {
    return static_cast<uint32_t>(quantize(b)) | static_cast<uint32_t>(quantize(g)) << 8 |
           static_cast<uint32_t>(quantize(r)) << 16;
  }

  // Declared before the display so that it is destroyed after it: the display holds a pointer to
  // it from start on.
  vrtest::RecordingSink sink;
  StereoDisplay display;
};

TEST_F(StereoDisplayTest, SideBySideRowsSplitIntoTheEyesAndAnOddWidthSkipsTheMiddlePixel) {
  ASSERT_TRUE(display.start(&sink, 1, StereoDisplay::kSideBySide, 0, 5, 2));
  // Half of 5 rounded down. The left eye takes pixels 0 and 1, the right eye starts at 5 - 2 = 3,
  // and pixel 2 belongs to neither.
  EXPECT_EQ(display.eyeWidth(), 2);
  EXPECT_EQ(display.eyeHeight(), 2);
  std::vector<BMM_Color_fl> pixels;
  for (int i = 0; i < 5; i++) pixels.push_back(BMM_Color_fl(0.1f * static_cast<float>(i + 1), 0, 0, 1));
  put(1, pixels);
  // Row 1 was sent, and an eye row is 2 pixels long, so its data starts at index 2.
  const uint32_t* left = display.leftBuffer() + 2;
  const uint32_t* right = display.rightBuffer() + 2;
  EXPECT_EQ(left[0], bgr(0.1f, 0, 0));
  EXPECT_EQ(left[1], bgr(0.2f, 0, 0));
  EXPECT_EQ(right[0], bgr(0.4f, 0, 0));  // pixel 3: count - n
  EXPECT_EQ(right[1], bgr(0.5f, 0, 0));
  // The right buffer follows directly on the left one, 2 x 2 = 4 pixels further.
  EXPECT_EQ(display.rightBuffer(), display.leftBuffer() + 4);
}

TEST_F(StereoDisplayTest, OverUnderRowsOfTheLowerHalfGoToTheRightEyeInEveryMode) {
  for (int mode : {1, 2, 4, 5, 7}) {
    ASSERT_TRUE(display.start(&sink, mode, StereoDisplay::kOverUnder, 0, 2, 4)) << mode;
    // Image row 1 is the last row of the upper eye, row 2 the first of the lower one, so the two
    // calls test both sides of the split at eye height 4 / 2 = 2.
    put(1, row(2, 0.25f, 0.25f, 0.25f));
    put(2, row(2, 1.0f, 1.0f, 1.0f));  // y = eye height: the lower image's first row
    const uint32_t* left = display.leftBuffer();
    const uint32_t* right = display.rightBuffer();
    // The first mix is the red byte (2) in mode 4 and the green byte (1) in mode 5; blue, byte 0,
    // belongs to the second mix in both. The left buffer's first-mix byte stays 0 because it would
    // come from image row 0, which is not sent.
    if (mode == 4 || mode == 5) {
      // The anaglyph's first mix of the lower row goes to the right buffer, its second to the left.
      const int firstByte = mode == 4 ? 2 : 1;
      EXPECT_EQ(right[0] >> (8 * firstByte) & 0xFF, 255u) << mode;
      EXPECT_EQ(left[0] & 0xFF, 255u) << mode;
      EXPECT_EQ(left[0] >> (8 * firstByte) & 0xFF, 0u) << mode;
    } else {
      EXPECT_EQ(right[0], bgr(1, 1, 1)) << mode;
      EXPECT_EQ(left[0], 0u) << mode;
      // Index 2 is the start of eye row 1, where image row 1 lands.
      EXPECT_EQ(left[2], bgr(0.25f, 0.25f, 0.25f)) << mode;
    }
    display.stop();
  }
}

// Both compositions are made when the row arrives, so swapping the eyes only changes which buffer
// paintGdi shows, with no need for new rows.
TEST_F(StereoDisplayTest, SideBySideAnaglyphHoldsBothCompositions) {
  ASSERT_TRUE(display.start(&sink, 4, StereoDisplay::kSideBySide, 0, 2, 1));
  std::vector<BMM_Color_fl> pixels = {BMM_Color_fl(1, 0, 0, 1), BMM_Color_fl(0, 0, 1, 1)};
  put(0, pixels);
  // Left buffer: red from the left eye, cyan from the right eye; the right buffer the other way.
  const uint32_t left = display.leftBuffer()[0], right = display.rightBuffer()[0];
  // The red mix is 0.5 r + 0.25 g + 0.25 b. The pure red left pixel gives 0.5 here, and the pure
  // blue right pixel gives 0.25 in the other buffer.
  EXPECT_EQ(left >> 16 & 0xFF, quantize(0.5f));
  EXPECT_EQ(left >> 8 & 0xFF, quantize(0.0f));
  // Cyan's blue is 0.7 b + 0.3 r: 0.7 from the blue right pixel, and 0.3 in the other buffer from
  // the red left pixel, whose green is 0.7 g + 0.3 r = 0.3 too.
  EXPECT_EQ(left & 0xFF, quantize(0.7f));
  EXPECT_EQ(right >> 16 & 0xFF, quantize(0.25f));
  EXPECT_EQ(right >> 8 & 0xFF, quantize(0.3f));
  EXPECT_EQ(right & 0xFF, quantize(0.3f));
}

// The host's display gamma, when its correction is on, becomes the conversion's exponent at
// each start (also the start of mode 0, which shows nothing).
TEST_F(StereoDisplayTest, EachStartTakesTheExponentFromTheHostsDisplayGamma) {
  // The gamma manager is a global shared with other tests, so its settings are put back at the
  // end.
  const GammaMgr saved = gammaMgr;
  // With correction off the exponent is 1 whatever the gamma; with it on, the exponent is 1 /
  // gamma.
  const struct {
    BOOL enabled;
    float displayGamma;
    float exponent;
  } cases[] = {{FALSE, 2.2f, 1.0f}, {TRUE, 2.2f, 1.0f / 2.2f}, {TRUE, 1.0f, 1.0f}, {TRUE, 2.0f, 0.5f}};
  for (const auto& c : cases) {
    gammaMgr.Enable(c.enabled);
    gammaMgr.SetDisplayGamma(c.displayGamma);
    EXPECT_FALSE(display.start(&sink, 0, StereoDisplay::kMono, 0, 4, 1));
    EXPECT_FLOAT_EQ(display.gammaExponent(), c.exponent);
    ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 4, 1));
    EXPECT_FLOAT_EQ(display.gammaExponent(), c.exponent);
    put(0, row(4, 0.25f, 0.25f, 0.25f));
    // For gamma 2 the stored byte is that of 0.25 ^ 0.5 = 0.5, which is 128 rather than 64.
    EXPECT_EQ(display.leftBuffer()[0] & 0xFF, quantize(std::pow(0.25f, display.gammaExponent())));
    display.stop();
  }
  gammaMgr = saved;
}

TEST_F(StereoDisplayTest, IgnoresClippedRowsRowsPastTheImageAndRowsWhenStopped) {
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 4, 2));
  // A mono image has a single buffer, which serves as both eyes.
  EXPECT_EQ(display.leftBuffer(), display.rightBuffer());
  const auto full = row(4, 1, 1, 1), clipped = row(3, 1, 1, 1);
  // Four calls that must write nothing: a row of 3 pixels in an image 4 wide, a row just past the
  // last, a row before the first, and a null pointer.
  display.putPixels(0, 0, 3, clipped.data());
  display.putPixels(0, 2, 4, full.data());
  display.putPixels(0, -1, 4, full.data());
  display.putPixels(0, 0, 4, nullptr);
  for (int i = 0; i < 8; i++) EXPECT_EQ(display.leftBuffer()[i], 0u) << i;
  display.stop();
  EXPECT_EQ(display.leftBuffer(), nullptr);
  display.putPixels(0, 0, 4, full.data());  // no buffers: nothing to write
  EXPECT_EQ(display.mode(), 0);
  // Modes 0 and 12 lie just outside the range that opens a session; start refuses both and the
  // mode stays 0.
  EXPECT_FALSE(display.start(&sink, 0, StereoDisplay::kMono, 0, 4, 2));
  EXPECT_FALSE(display.start(&sink, 12, StereoDisplay::kMono, 0, 4, 2));
  EXPECT_EQ(display.mode(), 0);
}

TEST_F(StereoDisplayTest, FitsTheEyeImageByTheIntegerRatiosAndPaintsBarsAndImage) {
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 40, 20));
  for (int y = 0; y < 20; y++) {
    std::vector<BMM_Color_fl> pixels;
    // Red changes along x and green along y, so a shifted or wrongly scaled image differs from the
    // expected one. Blue stays at 0.5, which keeps image pixels apart from the black bars.
    for (int x = 0; x < 40; x++) pixels.push_back(BMM_Color_fl(x / 40.0f, y / 20.0f, 0.5f, 1));
    put(y, pixels);
  }
  HWND hwnd = combined();
  ASSERT_NE(hwnd, nullptr);
  // A reference into the display's own records, so the checks in the loop see the values that
  // placeClient has just caused to be updated.
  const StereoWindowRecord& w = display.window(StereoDisplay::kCombinedWindow);
  EXPECT_EQ(w.clientWidth, 40);
  EXPECT_EQ(w.clientHeight, 20);
  // Offsets are half of the space left over, rounded down. For 39 x 21 the fitted height is 19 and
  // the offset (21 - 19) / 2 = 1, giving one black row above and one below; for 41 x 20 the spare
  // column falls wholly on the right.
  const struct {
    int cw, ch, fw, fh, ox, oy;
  } cases[] = {
      {100, 100, 100, 50, 0, 25},  // the width limits
      {100, 30, 60, 30, 20, 0},    // the height limits
      {80, 40, 80, 40, 0, 0},      // equal ratios: the width limits
      {41, 20, 40, 20, 0, 0},      // 41 x 65536 / 40 > 20 x 65536 / 20
      {39, 21, 39, 19, 0, 1},      // 39 / 40 < 21 / 20: width 39, height 20 x 39 / 40
  };
  for (const auto& c : cases) {
    placeClient(hwnd, 50, 60, c.cw, c.ch);
    EXPECT_EQ(w.fittedWidth, c.fw) << c.cw << "x" << c.ch;
    EXPECT_EQ(w.fittedHeight, c.fh) << c.cw << "x" << c.ch;
    EXPECT_EQ(w.offsetX, c.ox) << c.cw << "x" << c.ch;
    EXPECT_EQ(w.offsetY, c.oy) << c.cw << "x" << c.ch;
    const std::vector<uint32_t> surface = paint(hwnd);
    std::vector<uint32_t> image(static_cast<size_t>(c.fw) * c.fh);
    // The expected image comes from the same resampler with the same sizes, so this checks the
    // fit, the bars and the position of the drawing, not the interpolation.
    stereo::resizeImageBilinear(false, 40, 20, c.fw, c.fh, display.leftBuffer(), image.data());
    for (int y = 0; y < c.ch; y++)
      for (int x = 0; x < c.cw; x++) {
        const bool inside = x >= c.ox && x < c.ox + c.fw && y >= c.oy && y < c.oy + c.fh;
        const uint32_t expected = inside ? image[(y - c.oy) * c.fw + (x - c.ox)] : 0u;
        ASSERT_EQ(surface[y * c.cw + x], expected) << c.cw << "x" << c.ch << " at " << x << "," << y;
      }
  }
  EXPECT_EQ(w.clientOrigin.x, 50);
  EXPECT_EQ(w.clientOrigin.y, 60);
}

TEST_F(StereoDisplayTest, AClientAreaBelowTwoByTwoFittedPixelsPaintsBlack) {
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 40, 20));
  // A white row, so that anything drawn from the image would show against the black.
  put(0, row(40, 1, 1, 1));
  HWND hwnd = combined();
  placeClient(hwnd, 0, 0, 3, 1);  // fitted 2 x 1
  const std::vector<uint32_t> surface = paint(hwnd);
  ASSERT_EQ(surface.size(), 3u);
  for (uint32_t p : surface) EXPECT_EQ(p, 0u);
}

// The eye shown in the first image row of an interlaced window, and in its first pixel of a
// checkered one: red for the left eye, blue for the right.
class StereoParityTest : public StereoDisplayTest {
 protected:
  // Gives each eye a 4 x 4 image of one solid colour, so scaling cannot change which eye a pixel
  // shows.
  void startEyes(int mode) {
    ASSERT_TRUE(display.start(&sink, mode, StereoDisplay::kSideBySide, 0, 8, 4));
    std::vector<BMM_Color_fl> pixels;
    for (int x = 0; x < 8; x++) pixels.push_back(x < 4 ? BMM_Color_fl(1, 0, 0, 1) : BMM_Color_fl(0, 0, 1, 1));
    for (int y = 0; y < 4; y++) put(y, pixels);
  }
  // A threshold and not an exact match, because the resampler's weights stop at 65535: a byte of
  // 255 comes out as 255 x 65535 / 65536, rounded down to 254, or a little lower.
  char eyeAt(const std::vector<uint32_t>& surface, int i) { return (surface[i] >> 16 & 0xFF) > 0x80 ? 'L' : 'R'; }
};

TEST_F(StereoParityTest, InterlacedEyeOrderFollowsTheRowParityOfTheClientArea) {
  startEyes(2);
  HWND hwnd = combined();
  // The right eye takes the even rows when the swap flag equals the parity of the image's first
  // screen row. At y = 100 unswapped, 0 equals 0 and the right eye comes first; one pixel lower,
  // or swapped, the left eye does.
  const struct {
    int originY;
    bool swap;
    char evenRow;
  } cases[] = {{100, false, 'R'}, {101, false, 'L'}, {100, true, 'L'}, {101, true, 'R'}};
  for (const auto& c : cases) {
    display.setSwapEyes(c.swap);
    placeClient(hwnd, 10, c.originY, 4, 4);
    const std::vector<uint32_t> s = paint(hwnd);
    // The surface is 4 pixels wide, so indexes 0, 4 and 8 are the first pixels of rows 0, 1 and 2.
    EXPECT_EQ(eyeAt(s, 0), c.evenRow) << c.originY << " " << c.swap;
    EXPECT_EQ(eyeAt(s, 4), c.evenRow == 'L' ? 'R' : 'L') << c.originY << " " << c.swap;
    EXPECT_EQ(eyeAt(s, 8), c.evenRow) << c.originY << " " << c.swap;
  }
  // Moving may change the parity: the window repaints.
  const uint32_t before = win32::windowCounters(hwnd).invalidations;
  SendMessageW(hwnd, WM_MOVING, 0, 0);
  EXPECT_GT(win32::windowCounters(hwnd).invalidations, before);
}

TEST_F(StereoParityTest, CheckeredEyeOrderFollowsBothParities) {
  startEyes(3);
  HWND hwnd = combined();
  // A move by one pixel along either axis exchanges the eyes, and a move along both cancels out:
  // (10, 10) and (11, 11) both begin with the right eye.
  const struct {
    int x, y;
    bool swap;
    char first;
  } cases[] = {{10, 10, false, 'R'}, {11, 10, false, 'L'}, {10, 11, false, 'L'},
               {11, 11, false, 'R'}, {10, 10, true, 'L'},  {11, 10, true, 'R'}};
  for (const auto& c : cases) {
    display.setSwapEyes(c.swap);
    placeClient(hwnd, c.x, c.y, 4, 4);
    const std::vector<uint32_t> s = paint(hwnd);
    EXPECT_EQ(eyeAt(s, 0), c.first) << c.x << "," << c.y << " " << c.swap;
    // Index 1 is the neighbour to the right and index 4 the pixel below; on a checkerboard both
    // show the other eye.
    EXPECT_EQ(eyeAt(s, 1), c.first == 'L' ? 'R' : 'L') << c.x << "," << c.y << " " << c.swap;
    EXPECT_EQ(eyeAt(s, 4), c.first == 'L' ? 'R' : 'L') << c.x << "," << c.y << " " << c.swap;
  }
}

TEST_F(StereoDisplayTest, TheTwoEyeWindowsShowTheirEyesExchangedBySwapping) {
  ASSERT_TRUE(display.start(&sink, 1, StereoDisplay::kSideBySide, 0, 4, 2));
  put(0, {BMM_Color_fl(1, 0, 0, 1), BMM_Color_fl(1, 0, 0, 1), BMM_Color_fl(0, 0, 1, 1), BMM_Color_fl(0, 0, 1, 1)});
  HWND left = display.window(StereoDisplay::kLeftWindow).hwnd, right = display.window(StereoDisplay::kRightWindow).hwnd;
  EXPECT_GT(paint(left)[0] >> 16 & 0xFF, 0x80u);
  EXPECT_GT(paint(right)[0] & 0xFF, 0x80u);
  // No rows are sent after this. The buffers keep their contents, and painting picks the other one
  // for each window.
  display.setSwapEyes(true);
  EXPECT_GT(paint(left)[0] & 0xFF, 0x80u);
  EXPECT_GT(paint(right)[0] >> 16 & 0xFF, 0x80u);
  char16_t title[64];
  GetWindowTextW(left, title, 64);
  EXPECT_EQ(std::u16string(title), u"Right");
}

TEST_F(StereoDisplayTest, WindowTitlesFollowTheModeAndTheSwapFlag) {
  const struct {
    int mode;
    const char16_t* normal;
    const char16_t* swapped;
  } cases[] = {{2, u"Interlaced (left, right)", u"Interlaced (right, left)"},
               {3, u"Checkered (left, right)", u"Checkered (right, left)"},
               {4, u"Anaglyph (red, cyan - left, right)", u"Anaglyph (red, cyan - right, left)"},
               {5, u"Anaglyph (green, magenta - left, right)", u"Anaglyph (green, magenta - right, left)"},
               {7, u"Duplicate (mono)", u"Duplicate (mono)"}};
  for (const auto& c : cases) {
    // Clears the flag left set by the previous case, before the window gets its first title.
    display.setSwapEyes(false);
    ASSERT_TRUE(display.start(&sink, c.mode, StereoDisplay::kSideBySide, 0, 8, 4));
    char16_t title[64];
    GetWindowTextW(combined(), title, 64);
    EXPECT_EQ(std::u16string(title), c.normal);
    // The title of the open window changes at once, without a new start. Mode 7 shows one image,
    // so its title names no order.
    display.setSwapEyes(true);
    GetWindowTextW(combined(), title, 64);
    EXPECT_EQ(std::u16string(title), c.swapped);
    display.stop();
    // Closing clears the stored handle before the window is destroyed.
    EXPECT_EQ(combined(), nullptr);
  }
}

TEST_F(StereoDisplayTest, DoubleClickTogglesFullScreenOnTheMonitorUnderTheCursor) {
  win32::setMonitors({RECT{0, 0, 960, 1080}, RECT{960, 0, 1920, 1080}});
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 40, 20));
  HWND hwnd = combined();
  RECT before{};
  GetWindowRect(hwnd, &before);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  // A point inside the second monitor only. The search includes both edges and takes the first
  // match, so a cursor at x = 960 would select the first monitor.
  SetCursorPos(1200, 500);
  SendMessageW(hwnd, WM_LBUTTONDBLCLK, 0, 0);
  RECT full{};
  GetWindowRect(hwnd, &full);
  EXPECT_EQ(full.left, 960);
  EXPECT_EQ(full.right, 1920);
  EXPECT_EQ(full.bottom, 1080);
  EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP, 0);
  // Full screen removes the whole overlapped-window style, caption included, and adds the popup
  // style.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
  // The second double click restores the rectangle and styles saved by the first, so both must
  // match the values read before it.
  SendMessageW(hwnd, WM_LBUTTONDBLCLK, 0, 0);
  RECT after{};
  GetWindowRect(hwnd, &after);
  EXPECT_TRUE(EqualRect(&after, &before));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), style);
}

TEST_F(StereoDisplayTest, AClosedWindowReopensWhereItWasUnlessTheImageSizeChanged) {
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 40, 20));
  // A size and position unlike those of a fresh window, so that a match after reopening can only
  // come from the saved placement.
  placeClient(combined(), 300, 200, 60, 30);
  RECT placed{};
  GetWindowRect(combined(), &placed);
  display.stop();  // closes the window, which keeps its placement
  EXPECT_TRUE(display.window(StereoDisplay::kCombinedWindow).placementSaved);
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 40, 20));
  RECT again{};
  GetWindowRect(combined(), &again);
  EXPECT_TRUE(EqualRect(&again, &placed));
  display.stop();
  // A width of 50 instead of 40 makes the saved placement unsuitable, and start discards it.
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, 50, 20));
  EXPECT_FALSE(display.window(StereoDisplay::kCombinedWindow).placementSaved);
  RECT fresh{};
  GetWindowRect(combined(), &fresh);
  EXPECT_FALSE(EqualRect(&fresh, &placed));
}

TEST_F(StereoDisplayTest, WithoutQuadBufferStereoTheTestAndModeSixFailWithTheMessage) {
  const std::u16string text = u"The current display configuration does not support OpenGL stereo.";
  EXPECT_FALSE(display.testGLStereo());
  auto boxes = win32::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].caption, u"Tesk Jx renderer");
  // Empties the list so that the count below covers the failed start alone.
  win32::clearMessageBoxes();
  EXPECT_FALSE(display.start(&sink, 6, StereoDisplay::kSideBySide, 0, 8, 4));
  // A failed start leaves nothing half open: the mode is back at 0 and there is no window.
  EXPECT_EQ(display.mode(), 0);
  EXPECT_EQ(combined(), nullptr);
  EXPECT_EQ(win32::messageBoxes().size(), 1u);
  // The same text also reaches the log as a warning. Copying it character by character into a
  // narrow string works because it is plain ASCII.
  EXPECT_TRUE(sink.has(TUtils::kLevelWarning, std::string(text.begin(), text.end())));
}

TEST_F(StereoDisplayTest, WithAStereoFormatTheTestAnswersTrueWithoutAMessage) {
  wgl::setStereoFormatAvailable(true);
  EXPECT_TRUE(display.testGLStereo());
  EXPECT_TRUE(win32::messageBoxes().empty());
  // The test above needs only a pixel format, but a mode 6 session needs a real GL context, so the
  // rest is skipped where none can be made.
  if (!wgl::available()) GTEST_SKIP() << "no EGL display (Mesa) for the stereo window's context";
  ASSERT_TRUE(display.start(&sink, 6, StereoDisplay::kSideBySide, 0, 8, 4));
  put(0, row(8, 1, 0, 0));
  HWND hwnd = combined();
  ASSERT_NE(hwnd, nullptr);
  paint(hwnd);  // GL painting validates the window
  // A window still marked as needing paint would be sent WM_PAINT again and again.
  EXPECT_FALSE(win32::windowCounters(hwnd).needsPaint);
  display.stop();
  // Checked after stop, so that it also covers the release of the GL context when the window
  // closes.
  EXPECT_TRUE(sink.messages().empty());
}

}  // namespace
