// DIB sections, DCs and objects, text measured and drawn with the built-in font, and
// window surfaces.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/tests/window_test_support.h"
#include "platform/win32/windows.h"

namespace {

// A top-down 32-bit DIB selected into a memory DC, as the overlays use it.
struct Canvas {
  int width, height;
  // The initializer runs before the constructor body, so the DC already exists when the DIB is
  // created and selected.
  HDC dc = CreateCompatibleDC(nullptr);
  uint32_t* bits = nullptr;
  HBITMAP bitmap;
  HGDIOBJ previous;
  // The negative height makes the DIB top-down: row 0 is first in memory, which at() relies on
  // when it computes y * width + x.
  Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    // The pixels belong to the bitmap, so this pointer is valid until the destructor deletes it.
    bits = static_cast<uint32_t*>(p);
    previous = SelectObject(dc, bitmap);
  }
  // The order matters: DeleteObject refuses a bitmap that is still selected, so the previous one
  // goes back in first.
  ~Canvas() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) const { return bits[y * width + x]; }
  // Writes the memory directly, so the DC's colours, modes and selected objects stay as they are.
  void clear() { std::memset(bits, 0, size_t(width) * height * 4); }
  // The smallest rectangle holding every non-zero pixel (empty when there is none).
  RECT ink() const {
    // Starts inside out, with left beyond right, so the first pixel found sets all four edges.
    // Right and bottom are exclusive: a single pixel at (3, 2) gives {3, 2, 4, 3}.
    RECT r{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y))
          r = RECT{std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
                   std::max<LONG>(r.bottom, y + 1)};
    return r.right > r.left ? r : RECT{0, 0, 0, 0};
  }
  // Returns a copy, so a result can be kept across clear() and compared with a later drawing.
  std::vector<uint32_t> pixels() const { return std::vector<uint32_t>(bits, bits + size_t(width) * height); }
};

bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The overlay font: height -11, weight 400, character set 0, quality 4, "Arial".
HFONT overlayFont() {
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // sizeof counts the terminating zero, so the face name is copied complete.
  std::memcpy(lf.lfFaceName, u"Arial", sizeof(u"Arial"));
  return CreateFontIndirectW(&lf);
}

// Checks a good section inside its own scope, so that Canvas is destroyed before the object count
// is compared, and then a row of refused headers.
TEST(GdiDib, SectionsAndTheirLimits) {
  const size_t objects = win32::gdiObjectCount();
  {
    Canvas c(16, 8);
    ASSERT_NE(c.bitmap, nullptr);
    ASSERT_NE(c.bits, nullptr);
    for (int i = 0; i < 16 * 8; ++i) EXPECT_EQ(c.bits[i], 0u);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(c.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 16);
    EXPECT_EQ(ds.dsBm.bmBits, c.bits);
    // The height keeps its sign, so a caller can tell that the rows run top-down.
    EXPECT_EQ(ds.dsBmih.biHeight, -8);
    EXPECT_EQ(GetObjectType(c.bitmap), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetObjectType(c.dc), static_cast<DWORD>(OBJ_MEMDC));
    // Pixels are GDI's: red << 16 | green << 8 | blue, with COLORREF red in the low byte.
    EXPECT_EQ(SetPixel(c.dc, 3, 2, RGB(0x11, 0x22, 0x33)), RGB(0x11, 0x22, 0x33));
    // The COLORREF is 0x332211 and the pixel 0x112233: red and blue change places between the two.
    EXPECT_EQ(c.at(3, 2), 0x112233u);
    EXPECT_EQ(GetPixel(c.dc, 3, 2), RGB(0x11, 0x22, 0x33));
    // x = 16 is one past the last column.
    EXPECT_EQ(GetPixel(c.dc, 16, 0), CLR_INVALID);
  }
  EXPECT_EQ(win32::gdiObjectCount(), objects);

  struct Case {
    LONG width, height;
    WORD bits;
    DWORD compression;
  };
  // The rows are refused for 24 bits per pixel, a compression other than BI_RGB, a zero width, a
  // width of 40000, and a total size: 30000 x 30000 pixels of 4 bytes are 3.6 billion bytes.
  for (const Case& k : {Case{16, -8, 24, BI_RGB}, Case{16, -8, 32, 3}, Case{0, 8, 32, BI_RGB},
                        Case{40000, 1, 32, BI_RGB}, Case{30000, 30000, 32, BI_RGB}}) {
    BITMAPINFO bi{};
    bi.bmiHeader =
        BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), k.width, k.height, 1, k.bits, k.compression, 0, 0, 0, 0, 0};
    // A non-null start value shows that the failing call itself sets the pointer to null.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr) << k.width;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// Walks bitmaps, fonts and DCs through selecting and deleting, and ends on the object count it
// began with, so each object created here must really be gone.
TEST(GdiObjects, SelectionRulesAndDeletion) {
  const size_t objects = win32::gdiObjectCount();
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(a, 4, 4);
  HGDIOBJ oldA = SelectObject(a, bm);
  ASSERT_NE(oldA, nullptr);
  EXPECT_EQ(SelectObject(b, bm), nullptr);  // in one DC at a time
  EXPECT_FALSE(DeleteObject(bm));           // still selected
  HFONT font = overlayFont();
  HGDIOBJ oldFont = SelectObject(a, font);
  EXPECT_EQ(GetObjectType(oldFont), static_cast<DWORD>(OBJ_FONT));
  EXPECT_FALSE(DeleteObject(font));
  // SelectObject returns the object it replaces, which both confirms the font was selected and
  // frees it for the deletion below.
  EXPECT_EQ(SelectObject(a, oldFont), font);
  EXPECT_TRUE(DeleteObject(font));
  HDC c = CreateCompatibleDC(nullptr);  // shares the stock bitmap that a had
  // The one-DC rule does not hold for the stock bitmap: it goes back into a while c still has it.
  EXPECT_EQ(SelectObject(a, oldA), bm);
  DeleteDC(c);
  EXPECT_TRUE(DeleteObject(bm));
  // The handle is dead after the first deletion, so a second one fails instead of hitting another
  // object.
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_NE(GetObjectType(GetStockObject(BLACK_BRUSH)), 0u);
  LOGFONTA lf{};
  ASSERT_EQ(GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg");
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_FALSE(DeleteDC(a));
  EXPECT_EQ(win32::gdiObjectCount(), objects);
  // A deleted DC is refused with 0, which is no valid background mode.
  EXPECT_EQ(SetBkMode(a, TRANSPARENT), 0);
}

TEST(GdiText, FixedMetricsOfTheBuiltInFont) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = overlayFont();
  HGDIOBJ old = SelectObject(dc, font);
  SIZE s;
  // 7 characters x 6 pixels = 42.
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Tesk Jx", 7, &s));
  EXPECT_EQ(s.cx, 42);
  EXPECT_EQ(s.cy, 13);
  // The length counts bytes: five bytes decode to four characters, 4 x 6 = 24.
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "caf\xc3\xa9", 5, &s));  // UTF-8: four characters
  EXPECT_EQ(s.cx, 24);
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"\U0001F600", 2, &s));  // one character from a pair
  EXPECT_EQ(s.cx, 6);
  // An empty text has no width but keeps the full line height.
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"", 0, &s));
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.cy, 13);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 13);
  EXPECT_EQ(tm.tmAveCharWidth, 6);

  struct Case {
    LONG height, weight, width, lineHeight;
  };
  // A height of -22 doubles the -11 font to 12 by 26, and bold adds one pixel per character. A
  // positive height is the line height itself, so 24 gives 24 where -22 gives 26. Zero selects a
  // default size.
  for (const Case& c : {Case{-22, FW_NORMAL, 12, 26}, Case{-22, FW_BOLD, 13, 26}, Case{24, FW_NORMAL, 12, 24},
                        Case{0, FW_NORMAL, 6, 14}}) {
    LOGFONTW lf{};
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(dc, f);
    GetTextExtentPoint32W(dc, u"ab", 2, &s);
    EXPECT_EQ(s.cx, 2 * c.width) << c.height;
    EXPECT_EQ(s.cy, c.lineHeight) << c.height;
    // The test font must leave the DC before it can be deleted.
    SelectObject(dc, font);
    DeleteObject(f);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

// Ties drawing to measuring: the ink must stay inside the measured extent yet nearly fill it, and
// consist of a single colour.
TEST(GdiText, DrawnPixelsStayInTheMeasuredRectangle) {
  Canvas c(120, 40);
  HFONT font = overlayFont();
  HGDIOBJ old = SelectObject(c.dc, font);
  SetBkMode(c.dc, TRANSPARENT);
  SetBkColor(c.dc, 0);
  struct Case {
    COLORREF color;  // given as 0xRRGGBB, as the overlays do
    uint32_t pixel;
  };
  // A COLORREF holds red in its low byte, so 0xE5CC19 means red 0x19 and blue 0xE5 and lands in
  // memory as 0x19CCE5. 0x404040 reads the same both ways.
  for (const Case& k : {Case{0xE5CC19, 0x19CCE5}, Case{0x404040, 0x404040}, Case{0xFF4040, 0x4040FF}}) {
    c.clear();
    SetTextColor(c.dc, k.color);
    const std::u16string text = u"Tesk Jx 3.60.03";
    SIZE s;
    GetTextExtentPoint32W(c.dc, text.c_str(), static_cast<int>(text.size()), &s);
    RECT r{10, 5, 120, 40};
    // A length of -1 means the text ends at its zero. The result is the height of the drawn text,
    // one line of 13.
    EXPECT_EQ(DrawTextW(c.dc, text.c_str(), -1, &r, 0), 13);
    const RECT ink = c.ink();
    EXPECT_FALSE(IsRectEmpty(&ink));
    EXPECT_TRUE(inside(ink, RECT{10, 5, 10 + s.cx, 5 + s.cy}))
        << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
    // 15 characters measure 90 pixels. The allowance of one character cell covers the blank
    // columns at the edges of the glyphs.
    EXPECT_GT(ink.right - ink.left, s.cx - 6);  // the text spans the measured width
    // No blended shades appear, even though the font asks for antialiasing.
    for (uint32_t p : c.pixels()) EXPECT_TRUE(p == 0 || p == k.pixel);
    EXPECT_EQ(k.pixel & 0xFF, (k.color >> 16) & 0xFF);  // the lowest byte holds 0xRR
  }

  // The same text draws the same pixels; another text draws others.
  c.clear();
  RECT r{0, 0, 120, 40};
  DrawTextW(c.dc, u"42 passes", -1, &r, 0);
  const std::vector<uint32_t> first = c.pixels();
  c.clear();
  DrawTextW(c.dc, u"42 passes", -1, &r, 0);
  EXPECT_EQ(c.pixels(), first);
  c.clear();
  DrawTextW(c.dc, u"43 passes", -1, &r, 0);
  EXPECT_NE(c.pixels(), first);
  SelectObject(c.dc, old);
  DeleteObject(font);
}

TEST(GdiText, AlignmentCalcRectOpaqueBackgroundAndClipping) {
  Canvas c(100, 40);
  HFONT font = overlayFont();
  HGDIOBJ old = SelectObject(c.dc, font);
  SetTextColor(c.dc, 0xE5CC19);
  SetBkMode(c.dc, TRANSPARENT);

  // Right-aligned statistics lines: they end at the rectangle's right edge.
  RECT r{1, 1, 99, 39};
  // 12 characters are 72 pixels wide, so the line occupies x from 27 up to 99.
  DrawTextA(c.dc, "0.5 KPaths/s", -1, &r, DT_RIGHT);
  SIZE s;
  GetTextExtentPoint32A(c.dc, "0.5 KPaths/s", 12, &s);
  RECT ink = c.ink();
  EXPECT_TRUE(inside(ink, RECT{99 - s.cx, 1, 99, 1 + s.cy}));
  // The last glyph has to leave ink within the final 6-pixel cell.
  EXPECT_GE(ink.right, 99 - 6);

  // DT_CALCRECT measures every line and draws nothing.
  c.clear();
  // Starts as a 1 by 1 rectangle, so the extent must come from the text. Left and top stay; right
  // and bottom become 5 + 30 for "three" and 6 + 26 for two lines.
  RECT calc{5, 6, 6, 7};
  EXPECT_EQ(DrawTextW(c.dc, u"one\nthree", -1, &calc, DT_CALCRECT), 26);
  EXPECT_EQ(calc.right, 5 + 30);
  EXPECT_EQ(calc.bottom, 6 + 26);
  EXPECT_TRUE(IsRectEmpty(&(ink = c.ink())));

  // An opaque background fills exactly the text's extent.
  SetBkMode(c.dc, OPAQUE);
  // The background must not be black, because ink() counts only non-zero pixels.
  SetBkColor(c.dc, RGB(1, 2, 3));
  RECT at{20, 10, 100, 40};
  DrawTextW(c.dc, u"abc", -1, &at, DT_SINGLELINE);
  ink = c.ink();
  // Three characters are 18 pixels wide and a line is 13 high, which gives 20 to 38 and 10 to 23.
  EXPECT_TRUE(EqualRect(&ink, &(r = RECT{20, 10, 38, 23})));
  for (int y = 10; y < 23; ++y)
    for (int x = 20; x < 38; ++x) EXPECT_NE(c.at(x, y), 0u);

  // Drawing is clipped to the rectangle unless DT_NOCLIP.
  c.clear();
  RECT narrow{0, 0, 10, 40};
  DrawTextW(c.dc, u"clipped text", -1, &narrow, 0);
  EXPECT_LE(c.ink().right, 10);
  // Drawn over the clipped text without clearing: that text ended by x = 10, so ink further right
  // comes from this call.
  DrawTextW(c.dc, u"clipped text", -1, &narrow, DT_NOCLIP);
  EXPECT_GT(c.ink().right, 10);
  SelectObject(c.dc, old);
  DeleteObject(font);
}

// Uses DT_CALCRECT to test how the text is split up, since the measured size shows the number of
// characters and lines without looking at pixels.
TEST(GdiText, PrefixesLinesAndWordBreaks) {
  Canvas c(100, 60);
  SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(255, 255, 255));
  RECT r{0, 0, 100, 60};
  // "&" marks an underlined letter and is not drawn; "&&" draws one "&".
  RECT calc = r;
  // What remains is "File & more", 11 characters.
  DrawTextW(c.dc, u"&File && more", -1, &calc, DT_CALCRECT);
  EXPECT_EQ(calc.right, 11 * 6);
  DrawTextW(c.dc, u"&File", -1, &r, 0);
  const RECT ink = c.ink();
  EXPECT_EQ(ink.bottom, 12);  // the underline below the baseline
  c.clear();
  calc = r;
  // With DT_NOPREFIX the "&" is an ordinary character and counts towards the five.
  DrawTextW(c.dc, u"&File", -1, &calc, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(calc.right, 5 * 6);

  calc = RECT{0, 0, 40, 0};
  // 40 pixels hold six characters; "one two" needs 7 x 6 = 42, so each word gets its own line.
  EXPECT_EQ(DrawTextW(c.dc, u"one two three", -1, &calc, DT_CALCRECT | DT_WORDBREAK), 3 * 13);
  calc = RECT{0, 0, 40, 0};
  // "\r\n" is one line break and a lone "\r" is another, which makes three lines.
  EXPECT_EQ(DrawTextW(c.dc, u"a\r\nb\rc", -1, &calc, DT_CALCRECT), 3 * 13);
  calc = RECT{0, 0, 40, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"a\r\nb", -1, &calc, DT_CALCRECT | DT_SINGLELINE), 13);
  // The canvas is still blank here, as the calls since clear() have only measured. The ink below
  // therefore belongs to this character.
  EXPECT_EQ(TextOutW(c.dc, 0, 30, u"x", 1), TRUE);
  EXPECT_EQ(c.ink().top >= 30, true);
}

// The overlays draw an outline at the eight neighbour offsets, then the text.
TEST(GdiText, OutlinedTextStaysOnePixelAroundTheExtent) {
  // This canvas only lends its DC for measuring, so it may be smaller than the text.
  Canvas c(80, 30);
  HFONT font = overlayFont();
  SelectObject(c.dc, font);
  SetBkMode(c.dc, TRANSPARENT);
  const char16_t* line = u"Waiting for image data...";
  SIZE s;
  GetTextExtentPoint32W(c.dc, line, static_cast<int>(std::char_traits<char16_t>::length(line)), &s);
  // One extra pixel on the right and at the bottom leaves room for the outline there: 25
  // characters give 151 by 14.
  const int w = s.cx + 1, h = s.cy + 1;
  Canvas overlay(w, h);
  SelectObject(overlay.dc, font);
  SetBkMode(overlay.dc, TRANSPARENT);
  SetTextColor(overlay.dc, 0x404040);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!dx && !dy) continue;
      RECT r{dx, dy, w + dx, h + dy};
      DrawTextW(overlay.dc, line, -1, &r, 0);
    }
  // The text comes last so that it covers the outline pixels falling inside the glyphs.
  SetTextColor(overlay.dc, 0xFFFFFF);
  RECT r{0, 0, w, h};
  DrawTextW(overlay.dc, line, -1, &r, 0);
  size_t outline = 0, text = 0;
  for (uint32_t p : overlay.pixels()) {
    outline += p == 0x404040;
    text += p == 0xFFFFFF;
  }
  // Loose limits: both colours must be present in quantity, but no exact glyph shapes are fixed.
  EXPECT_GT(outline, text / 2);
  EXPECT_GT(text, 50u);
  // The font is selected into two DCs and has to leave both before it can be deleted.
  SelectObject(overlay.dc, GetStockObject(SYSTEM_FONT));
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Letter-box bars: a null pen and the black brush.
TEST(GdiShapes, RectanglesWithPensAndBrushes) {
  Canvas c(10, 6);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  const RECT all{0, 0, 10, 6};
  // A white ground makes the black rectangle, and the pixels it leaves out, visible.
  FillRect(c.dc, &all, white);
  HGDIOBJ oldPen = SelectObject(c.dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  // The call covers columns 0 to 3 and rows 0 to 2. With the null pen only columns 0 to 2 and rows
  // 0 to 1 are filled.
  EXPECT_TRUE(Rectangle(c.dc, 0, 0, 4, 3));
  EXPECT_EQ(c.at(2, 1), 0u);
  EXPECT_EQ(c.at(3, 1), 0xFFFFFFu);  // a null pen leaves out the right column and bottom row
  EXPECT_EQ(c.at(2, 2), 0xFFFFFFu);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(c.dc, red);
  SelectObject(c.dc, white);
  EXPECT_FALSE(DeleteObject(red));  // selected
  // Right and bottom are exclusive, so the red border runs through column 9 and row 5, and the
  // white brush fills what it encloses.
  Rectangle(c.dc, 5, 0, 10, 6);
  EXPECT_EQ(c.at(5, 0), 0xFF0000u);
  EXPECT_EQ(c.at(9, 5), 0xFF0000u);
  EXPECT_EQ(c.at(7, 3), 0xFFFFFFu);
  // Putting the old pen and brush back releases red and white, which could not be deleted
  // otherwise.
  SelectObject(c.dc, oldPen);
  SelectObject(c.dc, oldBrush);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(CreatePen(2, 1, 0), nullptr);
}

// Paints a window three ways, through BeginPaint, SetDIBitsToDevice and BitBlt, and reads the
// result back from its surface as rows of 40 pixels.
TEST(GdiWindow, WindowDcsPaintTheWindowSurface) {
  win32test::Recorder log;
  HWND h = win32test::createRecordingWindow(&log, WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 40, 20});
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ps.rcPaint.right, 40);
  // BeginPaint alone clears the pending paint and sends the erase message, before anything has
  // been drawn.
  EXPECT_FALSE(win32::windowCounters(h).needsPaint);
  EXPECT_EQ(log.count(WM_ERASEBKGND), 1u);
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  RECT all{0, 0, 40, 20};
  FillRect(dc, &all, brush);
  EndPaint(h, &ps);
  DeleteObject(brush);
  win32::SurfacePixels s = win32::windowSurface(h);
  ASSERT_EQ(s.width, 40);
  ASSERT_EQ(s.height, 20);
  // RGB(10, 20, 30) is stored as 0x0A141E, with red in the high byte.
  for (uint32_t p : s.pixels) EXPECT_EQ(p, 0x0A141Eu);

  // A bottom-up DIB painted with SetDIBitsToDevice lands upright.
  std::vector<uint32_t> rows(4 * 2);
  for (int i = 0; i < 4; ++i) {
    // The positive height in the header below makes the DIB bottom-up, so the first row in memory
    // is the lowest on screen.
    rows[i] = 0x000001;      // bottom row in memory
    rows[4 + i] = 0x000002;  // top row
  }
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC w = GetDC(h);
  // Copies both scan lines to (1, 1) and returns their number. The top row, 2, lands at y = 1 and
  // the bottom row, 1, at y = 2.
  EXPECT_EQ(SetDIBitsToDevice(w, 1, 1, 4, 2, 0, 0, 0, 2, rows.data(), &bi, DIB_RGB_COLORS), 2);
  Canvas src(2, 2);
  SetPixel(src.dc, 0, 0, RGB(0, 0, 9));
  EXPECT_TRUE(BitBlt(w, 30, 10, 2, 2, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(ReleaseDC(h, w), 1);
  // The surface is fetched again so that the checks see the two new drawings.
  s = win32::windowSurface(h);
  EXPECT_EQ(s.pixels[1 * 40 + 1], 0x000002u);
  EXPECT_EQ(s.pixels[2 * 40 + 4], 0x000001u);
  EXPECT_EQ(s.pixels[0], 0x0A141Eu);
  EXPECT_EQ(s.pixels[10 * 40 + 30], 0x000009u);
  // BitBlt copies the source's black pixels as well, so the fill colour is gone from this corner.
  EXPECT_EQ(s.pixels[11 * 40 + 31], 0u);
  DestroyWindow(h);
}

}  // namespace
