// Device contexts, bitmaps, fonts and brushes over 32-bit pixel surfaces, with text in
// the built-in bitmap font.
#include "platform/win32/gdi.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/gdi_font.h"
#include "platform/win32/messages.h"
#include "platform/win32/text.h"

namespace win32 {

namespace {

// Keeps GDI objects in one table under numeric handles and draws in software into arrays of 32-bit
// pixels. The table, the window surfaces and the stock objects share one lock in the Gdi
// singleton; helpers whose names end in Locked expect it to be held, and it is not recursive, so
// code under it must not call a function that locks again. A drawing call looks up its DC,
// resolves it to a Target (the selected bitmap or the window's surface) and writes clipped pixels
// there. Selection counts link DCs to the objects in their slots and hold off deletion.
constexpr LONG kMaxDimension = 32768;
// Needed beside the side limit, since 32768 by 32768 would be 2^30 pixels. 2^28 pixels take 2^30
// bytes, so the product width * height * 4 in GetObjectW still fits a 32-bit int.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// The tag that findLocked compares before its static_cast, so that a handle of one kind is not
// read as another.
enum class Kind { Bitmap, Font, Brush, Pen, Dc };

// Base of what the table owns. The destructor is virtual because objects are erased through this
// type, and a bitmap has pixels to free.
struct GdiObject {
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  const Kind kind;
  // DeleteObject reports success for a stock object but leaves it in place, and gdiObjectCount
  // leaves it out.
  bool stock = false;
  int selected = 0;  // DCs that have it selected (a bitmap: at most one)
};

// Owns its pixels, which come from calloc and go back with free. Rows lie one after another
// without padding, width values each; topDown tells whether the first one stored is the top or the
// bottom row.
struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(Kind::Bitmap) {}
  ~BitmapObject() override { std::free(bits); }
  int width = 0;
  int height = 0;
  bool topDown = true;
  bool dib = false;
  uint32_t* bits = nullptr;
  HDC selectedIn = nullptr;  // the one DC a bitmap can be selected into
};

// logFont keeps the request, for GetObjectW and the underline and strike-out flags; the numbers
// after it are derived once by fillMetrics and size the cells and glyphs.
struct FontObject : GdiObject {
  FontObject() : GdiObject(Kind::Font) {}
  LOGFONTW logFont{};
  int charHeight = 0;
  int lineHeight = 0;
  int ascent = 0;
  int scale = 1;
  int advance = 0;
  bool bold = false;
};

// A hollow brush paints nothing: FillRect succeeds without drawing and Rectangle leaves the
// interior as it was.
struct BrushObject : GdiObject {
  BrushObject() : GdiObject(Kind::Brush) {}
  COLORREF color = 0;
  bool hollow = false;
};

// With a hollow pen Rectangle draws no outline, whatever color and width say.
struct PenObject : GdiObject {
  PenObject() : GdiObject(Kind::Pen) {}
  COLORREF color = 0;
  int width = 1;
  bool hollow = false;
};

// Drawing state and four slots. The slots hold handles and not pointers, so each use looks the
// object up again. A memory DC draws into the bitmap in its slot; a window DC has that slot empty.
struct DcObject : GdiObject {
  DcObject() : GdiObject(Kind::Dc) {}
  bool memory = false;
  HWND window = nullptr;  // a window DC draws into the window's surface
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  COLORREF text = 0;
  COLORREF background = 0xFFFFFF;
  int bkMode = OPAQUE;
};

// The whole shared state; lock guards all the other members.
struct Gdi {
  std::mutex lock;
  std::map<uint64_t, std::unique_ptr<GdiObject>> objects;
  // Handles count up in steps of 4 and are not reused, so a stale one finds no newer object.
  // Starting at 0x50000 keeps them clear of the values 1 to 31 that FillRect takes for system
  // colours.
  uint64_t next = 0x50000;
  // Window pixels live here and not in the DC, so a drawing outlasts ReleaseDC and the next GetDC
  // finds it again.
  std::map<HWND, SurfacePixels> surfaces;
  // Stock handles by index, made on first use; the key -1 holds the default bitmap of memory DCs.
  std::map<int, HGDIOBJ> stock;
};

Gdi& gdi() {
  // Allocated once and not deleted, so that calls made while static objects are destroyed still
  // find it. The static initialisation runs once even when threads race for the first call.
  static auto* g = new Gdi;
  return *g;
}

// Hands ownership to the table; from here on the object lives until its handle is erased.
HGDIOBJ addLocked(Gdi& g, std::unique_ptr<GdiObject> o) {
  const uint64_t h = g.next;
  g.next += 4;
  g.objects[h] = std::move(o);
  return reinterpret_cast<HGDIOBJ>(h);
}

// Null for an unknown handle and for one of another kind, without setting the last error, so a
// caller can try several kinds in turn. The pointer stays good while other objects are added, but
// only until its own entry is erased, so it must not be kept past the lock.
template <typename T>
T* findLocked(Gdi& g, HGDIOBJ h, Kind kind) {
  auto it = g.objects.find(reinterpret_cast<uint64_t>(h));
  if (it == g.objects.end() || it->second->kind != kind) return nullptr;
  return static_cast<T*>(it->second.get());
}

// The lookup for functions that fail on a bad DC: the last error is set here, and the caller just
// returns its failure value.
DcObject* dcLocked(Gdi& g, HDC h) {
  DcObject* dc = findLocked<DcObject>(g, h, Kind::Dc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

void fillMetrics(FontObject& f) {
  const LOGFONTW& lf = f.logFont;
  // A negative height is the character height itself, a positive one a cell height of which five
  // sixths are taken, and zero means 12. So -11 gives 11, and 16 gives 80 / 6 = 13.
  int h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? std::max(1, lf.lfHeight * 5 / 6) : 12;
  h = std::min(h, 256);
  f.charHeight = h;
  // For a character height of 13 the line is 13 + 2 = 15 high and the ascent 15 - 3 = 12.
  f.lineHeight = h + std::max(1, h / 5);
  f.ascent = f.lineHeight - std::max(1, f.lineHeight / 5);
  // Whole-number enlargement of the built-in glyphs: the height over 9, rounded to nearest, so 13
  // gives 1 and 14 gives 2. It is held to what fits into the ascent, but is at least 1.
  f.scale = std::max(1, std::min((h + 4) / 9, f.ascent / kGlyphHeight));
  f.bold = lf.lfWeight >= 600;
  // Fixed pitch: six pixels per scale step and one more for bold, whose strokes are drawn a pixel
  // wider. A requested width replaces that. The result is at least 1, which layout needs because
  // it divides by it.
  f.advance = lf.lfWidth > 0 ? std::min<int>(lf.lfWidth, 1024) : 6 * f.scale + (f.bold ? 1 : 0);
}

HGDIOBJ makeFontLocked(Gdi& g, const LOGFONTW& lf, bool stock) {
  auto f = std::make_unique<FontObject>();
  f->logFont = lf;
  // The caller's name may fill the array without a terminator; GetObjectA later reads it as a
  // terminated string.
  f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  f->stock = stock;
  fillMetrics(*f);
  return addLocked(g, std::move(f));
}

HGDIOBJ makeBrushLocked(Gdi& g, COLORREF color, bool hollow, bool stock) {
  auto b = std::make_unique<BrushObject>();
  b->color = color;
  b->hollow = hollow;
  b->stock = stock;
  return addLocked(g, std::move(b));
}

HGDIOBJ makePenLocked(Gdi& g, COLORREF color, int width, bool hollow, bool stock) {
  auto p = std::make_unique<PenObject>();
  p->color = color;
  // Zero and negative widths become 1, so Rectangle can count on a real border.
  p->width = std::clamp(width, 1, 1024);
  p->hollow = hollow;
  p->stock = stock;
  return addLocked(g, std::move(p));
}

HGDIOBJ makeBitmapLocked(Gdi& g, int width, int height, bool topDown, bool dib, bool stock) {
  auto b = std::make_unique<BitmapObject>();
  b->width = width;
  b->height = height;
  b->topDown = topDown;
  b->dib = dib;
  b->stock = stock;
  // The sizes must be positive and within limits here, which the callers check. calloc clears the
  // pixels, so a new bitmap is black. When it fails, the half-made object is dropped before it
  // gets a handle.
  b->bits = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4));
  if (!b->bits) return nullptr;
  return addLocked(g, std::move(b));
}

// The name and its terminator must fit lfFaceName; it is copied without a length check, so pass
// short literals only.
LOGFONTW logFont(LONG height, LONG weight, const char16_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face) + 1);
  return lf;
}

// Makes a stock object at the first request and returns the same handle from then on. An unknown
// index gives null and is not stored.
HGDIOBJ stockLocked(Gdi& g, int index) {
  auto it = g.stock.find(index);
  if (it != g.stock.end()) return it->second;
  HGDIOBJ h = nullptr;
  switch (index) {
    case WHITE_BRUSH: h = makeBrushLocked(g, 0xFFFFFF, false, true); break;
    case LTGRAY_BRUSH: h = makeBrushLocked(g, 0xC0C0C0, false, true); break;
    case GRAY_BRUSH: h = makeBrushLocked(g, 0x808080, false, true); break;
    case DKGRAY_BRUSH: h = makeBrushLocked(g, 0x404040, false, true); break;
    case BLACK_BRUSH: h = makeBrushLocked(g, 0x000000, false, true); break;
    case NULL_BRUSH: h = makeBrushLocked(g, 0, true, true); break;
    case WHITE_PEN: h = makePenLocked(g, 0xFFFFFF, 1, false, true); break;
    case BLACK_PEN: h = makePenLocked(g, 0x000000, 1, false, true); break;
    case NULL_PEN: h = makePenLocked(g, 0, 1, true, true); break;
    case SYSTEM_FONT: h = makeFontLocked(g, logFont(16, FW_BOLD, u"System"), true); break;
    case DEFAULT_GUI_FONT: h = makeFontLocked(g, logFont(-11, FW_NORMAL, u"MS Shell Dlg"), true); break;
    default: return nullptr;
  }
  g.stock[index] = h;
  return h;
}

// The stock 1 by 1 bitmap of a new memory DC.
HGDIOBJ defaultBitmapLocked(Gdi& g) {
  // One bitmap serves all memory DCs, which is why SelectObject exempts stock bitmaps from the
  // one-DC rule.
  auto it = g.stock.find(-1);
  if (it != g.stock.end()) return it->second;
  HGDIOBJ h = makeBitmapLocked(g, 1, 1, true, false, true);
  g.stock[-1] = h;
  return h;
}

// What a DC draws into.
struct Target {
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  bool topDown = true;
  // Start of row y as seen from the top. In a bottom-up bitmap 10 rows high, y = 0 is stored row
  // 9. There is no range check: callers clip or ask contains first.
  uint32_t* row(int y) const { return bits + static_cast<size_t>(topDown ? y : height - 1 - y) * width; }
  // False for any point when there are no pixels, so single-pixel drawing into an empty Target
  // does nothing.
  bool contains(int x, int y) const { return bits && x >= 0 && y >= 0 && x < width && y < height; }
};

// Resolves a DC to pixels anew for each call, since the bitmap can change and a window surface can
// be replaced. A DC with neither, such as one from GetDC with a null window, gets an empty Target
// of size 0 by 0. The pointer is only good while the lock is held.
Target targetLocked(Gdi& g, const DcObject& dc) {
  Target t;
  if (dc.memory) {
    if (BitmapObject* b = findLocked<BitmapObject>(g, dc.bitmap, Kind::Bitmap))
      t = Target{b->bits, b->width, b->height, b->topDown};
  } else if (dc.window) {
    auto it = g.surfaces.find(dc.window);
    if (it != g.surfaces.end() && !it->second.pixels.empty())
      t = Target{it->second.pixels.data(), it->second.width, it->second.height, true};
  }
  return t;
}

// The two formats have red and blue swapped: a COLORREF keeps red in its low byte, a pixel keeps
// blue there. Pure red 0x0000FF becomes 0xFF0000, and the top byte comes out as zero.
uint32_t pixelOf(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

COLORREF colorOf(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Falls back to the system font when the slot holds no font, so callers dereference the result
// without a test.
FontObject* fontLocked(Gdi& g, const DcObject& dc) {
  FontObject* f = findLocked<FontObject>(g, dc.font, Kind::Font);
  return f ? f : findLocked<FontObject>(g, stockLocked(g, SYSTEM_FONT), Kind::Font);
}

std::u32string decode(const char16_t* s, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    // A surrogate pair becomes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    // A surrogate without its partner passes through by itself and takes a cell of its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      out += static_cast<char32_t>(c);
    }
  }
  return out;
}

std::u16string wideOf(LPCSTR text, int count) {
  if (!text) return std::u16string();
  // A negative count means zero-terminated text; otherwise exactly count bytes are read, zeros
  // included.
  const size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  return widenFileName(std::string(text, n));
}

size_t lengthOf(LPCWSTR text, int count) {
  // Null counts as empty whatever count says; DrawTextW relies on this, because it puts an empty
  // literal in place of a null text.
  if (!text) return 0;
  return count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
}

// A line of text to draw: its characters and the one that "&" marked, or -1.
struct Line {
  std::u32string chars;
  int underline = -1;
};

// The x offset of every character and the line's width; tabs advance to the next
// multiple of eight characters with expandTabs, else by one character.
int layout(const Line& line, const FontObject& f, bool expandTabs, std::vector<int>* xs) {
  int x = 0;
  for (char32_t c : line.chars) {
    if (xs) xs->push_back(x);
    if (c == U'\t' && expandTabs) {
      const int stop = 8 * f.advance;
      // A tab moves on even from a stop: with an advance of 6 the stops are 48 apart, so 50 goes
      // to 96 and 48 goes to 96 as well.
      x = (x / stop + 1) * stop;
    } else {
      x += f.advance;
    }
  }
  return x;
}

// Writes one pixel if it lies inside both the target and the clip rectangle, whose right and
// bottom edges are excluded. A null clip leaves just the target's bounds.
void put(const Target& t, const RECT* clip, int x, int y, uint32_t pixel) {
  if (!t.contains(x, y)) return;
  if (clip && (x < clip->left || x >= clip->right || y < clip->top || y >= clip->bottom)) return;
  t.row(y)[x] = pixel;
}

void fillLocked(const Target& t, const RECT* clip, RECT r, uint32_t pixel) {
  // r is a copy, so the caller's rectangle stays unchanged by the clipping.
  if (clip) IntersectRect(&r, &r, clip);
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, t.width);
  r.bottom = std::min<LONG>(r.bottom, t.height);
  // The max keeps the range from running backwards when the rectangle lies wholly beside the
  // target: left 20 on a target 10 wide fills nothing. With an empty Target the bottom is at most
  // 0, so row is not reached.
  for (LONG y = r.top; y < r.bottom; ++y) std::fill(t.row(y) + r.left, t.row(y) + std::max(r.left, r.right), pixel);
}

// Draws one line with its cell's top-left at (x, y); every glyph stays inside its cell.
void drawLineLocked(const Target& t, const DcObject& dc, const FontObject& f, const Line& line, int x, int y,
                    bool expandTabs, const RECT* clip) {
  std::vector<int> xs;
  const int width = layout(line, f, expandTabs, &xs);
  // The background goes first, over the whole line at once, or it would wipe out ink already
  // drawn.
  if (dc.bkMode == OPAQUE) fillLocked(t, clip, RECT{x, y, x + width, y + f.lineHeight}, pixelOf(dc.background));
  const uint32_t ink = pixelOf(dc.text);
  const int s = f.scale;
  // Sets the glyph's last row on the ascent and leaves spare rows above it. The max serves small
  // fonts, where a glyph at scale 1 can be taller than the ascent.
  const int glyphTop = y + std::max(0, f.ascent - kGlyphHeight * s);
  const int thickness = std::max(1, s / 2);
  for (size_t i = 0; i < line.chars.size(); ++i) {
    const char32_t c = line.chars[i];
    const int cx = x + xs[i];
    const RECT cell{cx, y, cx + f.advance, y + f.lineHeight};
    // The cell cut down by clip. Ink is tested against it, so a glyph wider than a requested
    // narrow advance is cut off and does not run into its neighbour.
    RECT box = cell;
    if (clip) IntersectRect(&box, &cell, clip);
    // Blanks and tabs have no glyph, but the underline and strike-out below still cover their
    // cells.
    if (c != U'\t' && c != U' ') {
      // One byte per column, with bit 0 as the top row. Each set bit becomes a block of s by s
      // pixels, and bold makes the block one pixel wider.
      const uint8_t* cols = glyphColumns(c);
      for (int col = 0; col < kGlyphWidth; ++col)
        for (int row = 0; row < kGlyphHeight; ++row)
          if ((cols[col] >> row) & 1)
            for (int dy = 0; dy < s; ++dy)
              for (int dx = 0; dx < s + (f.bold ? 1 : 0); ++dx)
                put(t, &box, cx + col * s + dx, glyphTop + row * s + dy, ink);
    }
    // Either the font underlines all characters, or this is the one that an ampersand marked.
    const bool under = f.logFont.lfUnderline || static_cast<int>(i) == line.underline;
    if (under) fillLocked(t, &box, RECT{cell.left, y + f.ascent, cell.right, y + f.ascent + thickness}, ink);
    if (f.logFont.lfStrikeOut) {
      const int mid = glyphTop + kGlyphHeight * s / 2;
      fillLocked(t, &box, RECT{cell.left, mid, cell.right, mid + thickness}, ink);
    }
  }
}

// Splits text into lines at CR, LF and CR LF (unless single-line), takes out "&" marks,
// and breaks at blanks to fit maxWidth when it is not negative.
std::vector<Line> linesOf(const std::u32string& text, UINT format, const FontObject& f, int maxWidth) {
  // Starting with one paragraph makes empty text give one empty line, so it still has a height.
  std::vector<Line> paragraphs(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (!(format & DT_SINGLELINE) && (c == U'\r' || c == U'\n')) {
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      paragraphs.emplace_back();
      continue;
    }
    Line& line = paragraphs.back();
    // A doubled ampersand stands for itself, and a single one marks the character after it: "A&B"
    // becomes "AB" with underline 1. A later mark replaces an earlier one, and an ampersand at the
    // very end just disappears.
    if (c == U'&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < text.size() && text[i + 1] == U'&') {
        line.chars += U'&';
        ++i;
      } else if (i + 1 < text.size()) {
        line.underline = static_cast<int>(line.chars.size());
      }
      continue;
    }
    line.chars += c;
  }
  // A negative width means no wrapping, so the paragraphs are the lines.
  if (maxWidth < 0) return paragraphs;
  std::vector<Line> out;
  const bool tabs = (format & DT_EXPANDTABS) != 0;
  for (const Line& p : paragraphs) {
    Line current;
    size_t start = 0;
    // The test includes the size itself, so that an empty paragraph still passes once and a
    // trailing blank gives a last empty word. The step to end + 1 then ends the loop.
    while (start <= p.chars.size()) {
      size_t end = p.chars.find(U' ', start);
      if (end == std::u32string::npos) end = p.chars.size();
      Line candidate = current;
      if (!candidate.chars.empty()) candidate.chars += U' ';
      const size_t offset = candidate.chars.size();
      candidate.chars += p.chars.substr(start, end - start);
      // p.underline counts from the start of the paragraph; it is moved to where the word lands in
      // the line being built.
      if (p.underline >= static_cast<int>(start) && p.underline < static_cast<int>(end))
        candidate.underline = static_cast<int>(offset) + p.underline - static_cast<int>(start);
      // A word only moves down when the line already holds something, so one wider than maxWidth
      // gets its own line and sticks out. With an advance of 6 and a width of 30, "ab cd ef"
      // breaks after "ab cd", which is exactly 30 wide. The blank at the break is dropped.
      if (!current.chars.empty() && layout(candidate, f, tabs, nullptr) > maxWidth) {
        out.push_back(current);
        current = Line{p.chars.substr(start, end - start), -1};
        if (p.underline >= static_cast<int>(start) && p.underline < static_cast<int>(end))
          current.underline = p.underline - static_cast<int>(start);
      } else {
        current = candidate;
      }
      start = end + 1;
    }
    out.push_back(current);
  }
  return out;
}

int drawText(HDC hdc, const std::u16string& text, LPRECT rect, UINT format) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  DcObject* dc = dcLocked(g, hdc);
  if (!dc) return 0;
  // The font belongs to the table, so this reference is only good under the lock taken above.
  const FontObject& f = *fontLocked(g, *dc);
  const bool tabs = (format & DT_EXPANDTABS) != 0;
  // -1 turns wrapping off. DT_SINGLELINE wins over DT_WORDBREAK.
  const int maxWidth = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) ? rect->right - rect->left : -1;
  const std::vector<Line> lines = linesOf(decode(text.data(), text.size()), format, f, maxWidth);
  int widest = 0;
  for (const Line& line : lines) widest = std::max(widest, layout(line, f, tabs, nullptr));
  const int total = static_cast<int>(lines.size()) * f.lineHeight;
  // Measuring ends here, before any pixels are looked up, so it works on a DC without a surface.
  // Only right and bottom change; the caller's left and top stay.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - total) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - total;
  }
  const Target t = targetLocked(g, *dc);
  // Without a clip rectangle the text may leave rect and is held only by the target's edges.
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  for (const Line& line : lines) {
    // Measured again for each line, because right and centre alignment depend on its own width.
    const int w = layout(line, f, tabs, nullptr);
    int x = rect->left;
    if (format & DT_RIGHT)
      x = rect->right - w;
    else if (format & DT_CENTER)
      x = rect->left + (rect->right - rect->left - w) / 2;
    drawLineLocked(t, *dc, f, line, x, y, tabs, clip);
    y += f.lineHeight;
  }
  // Counted from the rectangle's top, so it includes the gap above centred or bottom-aligned text:
  // 12 + 15 = 27 in a rectangle 40 high.
  return y - rect->top;
}

BOOL textOut(HDC hdc, int x, int y, const std::u16string& text) {
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  DcObject* dc = dcLocked(g, hdc);
  if (!dc) return FALSE;
  // The text stays one line: line breaks and ampersands are ordinary characters here, and a tab
  // takes a single cell.
  Line line{decode(text.data(), text.size()), -1};
  drawLineLocked(targetLocked(g, *dc), *dc, *fontLocked(g, *dc), line, x, y, false, nullptr);
  return TRUE;
}

BOOL textExtent(HDC hdc, const std::u16string& text, LPSIZE size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  DcObject* dc = dcLocked(g, hdc);
  if (!dc) return FALSE;
  const FontObject& f = *fontLocked(g, *dc);
  // Counts decoded characters, so a surrogate pair is one cell wide. This matches the width
  // textOut covers, since neither expands tabs.
  size->cx = static_cast<LONG>(decode(text.data(), text.size()).size()) * f.advance;
  size->cy = f.lineHeight;
  return TRUE;
}

GdiObject* objectLocked(Gdi& g, HGDIOBJ h) {
  auto it = g.objects.find(reinterpret_cast<uint64_t>(h));
  return it != g.objects.end() ? it->second.get() : nullptr;
}

// Puts an object into one of a DC's slots and keeps the selection counts; the previous one.
HGDIOBJ selectLocked(Gdi& g, HDC hdc, HGDIOBJ* slot, HGDIOBJ object) {
  const HGDIOBJ previous = *slot;
  // The old object is released before the new one is counted. Selecting the same object again thus
  // takes its count from 1 to 0 and back to 1, and a bitmap ends with selectedIn set.
  if (GdiObject* old = objectLocked(g, previous)) {
    --old->selected;
    if (old->kind == Kind::Bitmap) static_cast<BitmapObject*>(old)->selectedIn = nullptr;
  }
  // A null object finds nothing here and leaves the slot empty, which is how deselectAllLocked
  // uses it.
  if (GdiObject* o = objectLocked(g, object)) {
    ++o->selected;
    if (o->kind == Kind::Bitmap) static_cast<BitmapObject*>(o)->selectedIn = hdc;
  }
  *slot = object;
  return previous;
}

// Must run before a DC is erased: otherwise its objects would keep a count above zero and
// DeleteObject would go on refusing them.
void deselectAllLocked(Gdi& g, HDC hdc, DcObject& dc) {
  for (HGDIOBJ* slot : {&dc.bitmap, &dc.font, &dc.brush, &dc.pen}) selectLocked(g, hdc, slot, nullptr);
}

HDC newDcLocked(Gdi& g, bool memory, HWND window) {
  auto dc = std::make_unique<DcObject>();
  dc->memory = memory;
  dc->window = window;
  // Taken before ownership moves to the table. It stays valid while the stock objects below are
  // added, since the table holds pointers and the DC itself does not move.
  DcObject* raw = dc.get();
  HDC h = static_cast<HDC>(addLocked(g, std::move(dc)));
  selectLocked(g, h, &raw->font, stockLocked(g, SYSTEM_FONT));
  selectLocked(g, h, &raw->brush, stockLocked(g, WHITE_BRUSH));
  selectLocked(g, h, &raw->pen, stockLocked(g, BLACK_PEN));
  // A window DC leaves this slot null, because it draws into the window's surface.
  if (memory) selectLocked(g, h, &raw->bitmap, defaultBitmapLocked(g));
  return h;
}

bool deleteDcLocked(Gdi& g, HDC hdc) {
  DcObject* dc = findLocked<DcObject>(g, hdc, Kind::Dc);
  if (!dc) return false;
  // Uses dc, so it has to come before the erase that destroys it.
  deselectAllLocked(g, hdc, *dc);
  g.objects.erase(reinterpret_cast<uint64_t>(hdc));
  return true;
}

// Swaps one field, named by a member pointer, under the lock and returns the old value. Values
// travel as DWORD, so failure must be one that the field cannot hold.
template <typename T>
DWORD setDcValue(HDC hdc, T DcObject::*field, T value, T failure) {
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  DcObject* dc = dcLocked(g, hdc);
  if (!dc) return static_cast<DWORD>(failure);
  const T previous = dc->*field;
  dc->*field = value;
  return static_cast<DWORD>(previous);
}

template <typename T>
DWORD getDcValue(HDC hdc, T DcObject::*field, T failure) {
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  DcObject* dc = dcLocked(g, hdc);
  return static_cast<DWORD>(dc ? dc->*field : failure);
}

}  // namespace

// Returns a copy made under the lock, so the caller can read it while drawing goes on. A window
// without a surface gives an empty one.
SurfacePixels windowSurface(HWND hwnd) {
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  auto it = g.surfaces.find(hwnd);
  return it != g.surfaces.end() ? it->second : SurfacePixels{};
}

// Counts DCs as well as drawing objects, so a DC that was not released shows up here.
size_t gdiObjectCount() {
  Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  return static_cast<size_t>(
      std::count_if(g.objects.begin(), g.objects.end(), [](const auto& o) { return !o.second->stock; }));
}

}  // namespace win32

using win32::gdi;

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared before the checks, so that each failing return leaves the caller with null.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const LONG width = h.biWidth;
  const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Only uncompressed 32-bit pixels are taken. The product is formed in 64 bits, and the sides are
  // tested before it.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB ||
      width <= 0 || height <= 0 || width > win32::kMaxDimension || height > win32::kMaxDimension ||
      int64_t(width) * height > win32::kMaxPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  // A negative height in the header means that the top row is stored first.
  HGDIOBJ b = win32::makeBitmapLocked(g, width, height, h.biHeight < 0, true, false);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The caller gets the bitmap's own pixels, not a copy: writes show up in later drawing without
  // any call. They are freed with the bitmap, so the pointer ends with DeleteObject.
  if (bits) *bits = win32::findLocked<win32::BitmapObject>(g, b, win32::Kind::Bitmap)->bits;
  return static_cast<HBITMAP>(b);
}

// The DC argument is ignored, as all bitmaps here have 32 bits. The result is bottom-up and not a
// DIB section, so GetObjectW reports no pixel pointer for it.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0 || width > win32::kMaxDimension || height > win32::kMaxDimension ||
      int64_t(width) * height > win32::kMaxPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  return static_cast<HBITMAP>(win32::makeBitmapLocked(g, width, height, false, false, false));
}

HDC CreateCompatibleDC(HDC) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  return win32::newDcLocked(g, true, nullptr);
}

BOOL DeleteDC(HDC hdc) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  // dcLocked has already set the last error for an unknown handle.
  if (!dc || !dc->memory) {
    if (dc) SetLastError(ERROR_INVALID_HANDLE);  // window DCs go back with ReleaseDC
    return FALSE;
  }
  return win32::deleteDcLocked(g, hdc) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  auto it = g.objects.find(reinterpret_cast<uint64_t>(object));
  // Both handles are resolved before anything changes, so a failed call leaves the DC as it was.
  if (!dc || it == g.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  win32::GdiObject* o = it->second.get();
  switch (o->kind) {
    case win32::Kind::Bitmap: {
      auto* b = static_cast<win32::BitmapObject*>(o);
      // One DC at a time, except the stock bitmap that every new memory DC starts with.
      if (!dc->memory || (!b->stock && b->selectedIn && b->selectedIn != hdc)) return nullptr;
      // Returns the previous handle, which callers keep to put back before they delete their own
      // object.
      return win32::selectLocked(g, hdc, &dc->bitmap, object);
    }
    case win32::Kind::Font: return win32::selectLocked(g, hdc, &dc->font, object);
    case win32::Kind::Brush: return win32::selectLocked(g, hdc, &dc->brush, object);
    case win32::Kind::Pen: return win32::selectLocked(g, hdc, &dc->pen, object);
    // A DC is in the same table but cannot be selected, so it leaves the switch for the error
    // below.
    case win32::Kind::Dc: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  auto it = g.objects.find(reinterpret_cast<uint64_t>(object));
  // DCs share the table but have their own way out, DeleteDC or ReleaseDC, which also empties
  // their slots.
  if (it == g.objects.end() || it->second->kind == win32::Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::GdiObject* o = it->second.get();
  if (o->stock) return TRUE;  // stock objects stay
  // Still in the slot of some DC: select another object there or delete that DC first, then delete
  // this one.
  if (o->selected > 0) return FALSE;
  g.objects.erase(it);
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  return win32::stockLocked(g, index);
}

DWORD GetObjectType(HGDIOBJ object) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  auto it = g.objects.find(reinterpret_cast<uint64_t>(object));
  if (it == g.objects.end()) return 0;
  switch (it->second->kind) {
    case win32::Kind::Bitmap: return OBJ_BITMAP;
    case win32::Kind::Font: return OBJ_FONT;
    case win32::Kind::Brush: return OBJ_BRUSH;
    case win32::Kind::Pen: return OBJ_PEN;
    // DCs are the one kind whose reported type depends on the object's state.
    case win32::Kind::Dc: return static_cast<win32::DcObject*>(it->second.get())->memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// Finds out the object's kind by trying one after the other. For each kind handled, a null buffer
// asks for the size needed, and a buffer that is too small gets 0 and stays untouched.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  if (auto* b = win32::findLocked<win32::BitmapObject>(g, object, win32::Kind::Bitmap)) {
    // The pixel pointer is given out for DIB sections only; a row is width * 4 bytes, without
    // padding.
    const BITMAP bm{0, b->width, b->height, b->width * 4, 1, 32, b->dib ? b->bits : nullptr};
    if (!buffer) return b->dib ? sizeof(DIBSECTION) : sizeof(BITMAP);
    // A DIB section fills the larger structure when the buffer has room for it; with a smaller
    // size it goes on below and gives just the BITMAP part.
    if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
      DIBSECTION ds{};
      ds.dsBm = bm;
      // The height takes its sign back here, negative for top-down, as in the header that
      // CreateDIBSection accepts.
      ds.dsBmih = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                   b->width,
                                   b->topDown ? -b->height : b->height,
                                   1,
                                   32,
                                   BI_RGB,
                                   static_cast<DWORD>(b->width * b->height * 4),
                                   0,
                                   0,
                                   0,
                                   0};
      std::memcpy(buffer, &ds, sizeof ds);
      return sizeof ds;
    }
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    std::memcpy(buffer, &bm, sizeof bm);
    return sizeof bm;
  }
  if (auto* f = win32::findLocked<win32::FontObject>(g, object, win32::Kind::Font)) {
    if (!buffer) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(buffer, &f->logFont, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  if (auto* b = win32::findLocked<win32::BrushObject>(g, object, win32::Kind::Brush)) {
    // Laid out as the Windows brush description: style 0 is a solid brush, 1 a hollow one.
    struct LogBrush {
      UINT style;
      COLORREF color;
      ULONG_PTR hatch;
    } lb{b->hollow ? 1u : 0u, b->color, 0};
    if (!buffer) return sizeof lb;
    if (size < static_cast<int>(sizeof lb)) return 0;
    std::memcpy(buffer, &lb, sizeof lb);
    return sizeof lb;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  // Of the objects handled, only fonts contain text, so the others need no conversion.
  // GetObjectType and GetObjectW take the lock themselves, so this function must not hold it.
  if (GetObjectType(object) != OBJ_FONT) return GetObjectW(object, size, buffer);
  if (!buffer) return sizeof(LOGFONTA);
  LOGFONTW w;
  if (size < static_cast<int>(sizeof(LOGFONTA)) || !GetObjectW(object, sizeof w, &w)) return 0;
  LOGFONTA a;
  // The fields before the face name are the same in both structures and are copied as one block.
  std::memcpy(&a, &w, offsetof(LOGFONTA, lfFaceName));
  const std::string face = win32::narrowFileName(w.lfFaceName);
  // Cuts a long name to fit and always terminates it.
  std::snprintf(a.lfFaceName, LF_FACESIZE, "%s", face.c_str());
  std::memcpy(buffer, &a, sizeof a);
  return sizeof a;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  return static_cast<HFONT>(win32::makeFontLocked(g, *font, false));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w{};
  std::memcpy(&w, font, offsetof(LOGFONTA, lfFaceName));
  // One byte longer than the source field, so a name that fills it without a terminator still
  // ends.
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, font->lfFaceName, LF_FACESIZE);
  const std::u16string wide = win32::widenFileName(face);
  // Leaves at least the last element of the zeroed array alone, which terminates the name.
  std::char_traits<char16_t>::copy(w.lfFaceName, wide.c_str(), std::min<size_t>(wide.size(), LF_FACESIZE - 1));
  return CreateFontIndirectW(&w);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  // The top byte of the colour is dropped, as in the other setters, so stored colours are plain
  // 24-bit values.
  return static_cast<HBRUSH>(win32::makeBrushLocked(g, color & 0xFFFFFF, false, false));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // Dashed and other styles are refused, not drawn as solid lines.
  if (style != PS_SOLID && style != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  return static_cast<HPEN>(win32::makePenLocked(g, color & 0xFFFFFF, width, style == PS_NULL, false));
}

int SetBkMode(HDC hdc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // 0 is neither of the two modes, so it can stand for failure.
  return static_cast<int>(win32::setDcValue(hdc, &win32::DcObject::bkMode, mode, 0));
}
int GetBkMode(HDC hdc) { return static_cast<int>(win32::getDcValue(hdc, &win32::DcObject::bkMode, 0)); }
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  // Stored colours have 24 bits, so CLR_INVALID cannot be mistaken for a previous colour.
  return win32::setDcValue<COLORREF>(hdc, &win32::DcObject::background, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC hdc) { return win32::getDcValue<COLORREF>(hdc, &win32::DcObject::background, CLR_INVALID); }
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return win32::setDcValue<COLORREF>(hdc, &win32::DcObject::text, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC hdc) { return win32::getDcValue<COLORREF>(hdc, &win32::DcObject::text, CLR_INVALID); }

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  // Unlike in DrawText, a negative count is an error here and does not mean zero-terminated. Null
  // is allowed with a count of 0.
  if (count < 0 || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return win32::textExtent(hdc, text ? std::u16string(text, static_cast<size_t>(count)) : std::u16string(), size);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  if (count < 0 || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return win32::textExtent(hdc, win32::wideOf(text, count), size);
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  if (!tm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  if (!dc) return FALSE;
  const win32::FontObject& f = *win32::fontLocked(g, *dc);
  *tm = TEXTMETRICW{};
  tm->tmHeight = f.lineHeight;
  tm->tmAscent = f.ascent;
  tm->tmDescent = f.lineHeight - f.ascent;
  // The part of the line beyond the character height, so tmHeight minus this gives back the height
  // that a negative lfHeight asked for.
  tm->tmInternalLeading = f.lineHeight - f.charHeight;
  // Average and maximum are equal because all characters have the same advance.
  tm->tmAveCharWidth = f.advance;
  tm->tmMaxCharWidth = f.advance;
  // A weight of 0 means that the caller did not care, and is reported as normal.
  tm->tmWeight = f.logFont.lfWeight ? f.logFont.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFF;
  tm->tmDefaultChar = 0x25A1;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f.logFont.lfItalic;
  tm->tmUnderlined = f.logFont.lfUnderline;
  tm->tmStruckOut = f.logFont.lfStrikeOut;
  tm->tmCharSet = f.logFont.lfCharSet;
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  // lengthOf turns a negative count into the real length, and a null text into length 0.
  return win32::drawText(hdc, std::u16string(text ? text : u"", win32::lengthOf(text, count)), rect, format);
}

int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  return win32::drawText(hdc, win32::wideOf(text, count), rect, format);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  if (count < 0 || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return win32::textOut(hdc, x, y, std::u16string(text ? text : u"", static_cast<size_t>(count)));
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  if (count < 0 || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return win32::textOut(hdc, x, y, win32::wideOf(text, count));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  if (!dc) return 0;
  COLORREF color;
  const auto value = reinterpret_cast<uintptr_t>(brush);
  // Small values are no handles but colour numbers. Only the window and window-text colours are
  // told apart; the rest give one light grey.
  if (value >= 1 && value <= 31) {  // a system colour index plus one
    const int index = static_cast<int>(value) - 1;
    color = index == COLOR_WINDOW ? 0xFFFFFF : index == COLOR_WINDOWTEXT ? 0x000000 : 0xF0F0F0;
  } else if (auto* b = win32::findLocked<win32::BrushObject>(g, brush, win32::Kind::Brush)) {
    // Reports success, since painting nothing is what a hollow brush does.
    if (b->hollow) return 1;
    color = b->color;
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Right and bottom are excluded, and a rectangle with its edges reversed fills nothing.
  win32::fillLocked(win32::targetLocked(g, *dc), nullptr, *rect, win32::pixelOf(color));
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  if (!dc) return FALSE;
  const win32::Target t = win32::targetLocked(g, *dc);
  const auto* pen = win32::findLocked<win32::PenObject>(g, dc->pen, win32::Kind::Pen);
  const auto* brush = win32::findLocked<win32::BrushObject>(g, dc->brush, win32::Kind::Brush);
  // The corners may come in any order.
  RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!pen || pen->hollow) {
    // Without a pen the filled area ends one pixel short at the right and bottom.
    if (brush && !brush->hollow)
      win32::fillLocked(t, nullptr, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, win32::pixelOf(brush->color));
    return TRUE;
  }
  const int w = pen->width;
  // The interior starts inside the border: with a pen 1 wide, a rectangle from 0 to 10 fills 1 to
  // 8 and the border takes 0 and 9. If the pen is wider than half the rectangle, this area is
  // empty.
  if (brush && !brush->hollow)
    win32::fillLocked(t, nullptr, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, win32::pixelOf(brush->color));
  const uint32_t ink = win32::pixelOf(pen->color);
  // The four edges are drawn as filled strips. The min and max keep each strip inside the
  // rectangle when the pen is wider than the rectangle itself; the corners are simply painted
  // twice.
  win32::fillLocked(t, nullptr, RECT{r.left, r.top, r.right, std::min<LONG>(r.top + w, r.bottom)}, ink);
  win32::fillLocked(t, nullptr, RECT{r.left, std::max<LONG>(r.bottom - w, r.top), r.right, r.bottom}, ink);
  win32::fillLocked(t, nullptr, RECT{r.left, r.top, std::min<LONG>(r.left + w, r.right), r.bottom}, ink);
  win32::fillLocked(t, nullptr, RECT{std::max<LONG>(r.right - w, r.left), r.top, r.right, r.bottom}, ink);
  return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  if (!dc) return CLR_INVALID;
  const win32::Target t = win32::targetLocked(g, *dc);
  // A point outside the target gives CLR_INVALID, and so does a DC without any pixels.
  return t.contains(x, y) ? win32::colorOf(t.row(y)[x]) : CLR_INVALID;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  if (!dc) return CLR_INVALID;
  const win32::Target t = win32::targetLocked(g, *dc);
  if (!t.contains(x, y)) return CLR_INVALID;
  t.row(y)[x] = win32::pixelOf(color);
  // The colour as stored, which is what GetPixel then returns for this point.
  return color & 0xFFFFFF;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!bits || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biBitCount != 32 ||
      info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 || width > 65536 || height > 65536) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::dcLocked(g, hdc);
  if (!dc) return 0;
  const win32::Target t = win32::targetLocked(g, *dc);
  const LONG w = info->bmiHeader.biWidth;
  const bool topDown = info->bmiHeader.biHeight < 0;
  const auto* src = static_cast<const uint32_t*>(bits);
  // dy counts target rows from the top. For a bottom-up source with ySrc 0 and height 4, dy 0
  // reads source row 3 and dy 3 reads row 0.
  for (DWORD dy = 0; dy < height; ++dy) {
    // Bottom-up sources count rows (and ySrc) from the bottom.
    const int64_t row = topDown ? int64_t(ySrc) + dy : int64_t(ySrc) + int64_t(height) - 1 - dy;
    // bits holds only the rows from startScan on, lines of them; others are skipped, so an image
    // can be sent in bands.
    if (row < startScan || row >= int64_t(startScan) + lines) continue;
    // Rows of 32-bit pixels need no padding, so the stride is the width, and the first row in bits
    // is startScan.
    const uint32_t* line = src + (row - startScan) * w;
    for (DWORD dx = 0; dx < width; ++dx) {
      const int64_t sx = int64_t(xSrc) + dx;
      const int x = xDest + static_cast<int>(dx), y = yDest + static_cast<int>(dy);
      // Columns outside the source leave the target as it was. The mask clears the unused top
      // byte, as pixelOf does.
      if (sx >= 0 && sx < w && t.contains(x, y)) t.row(y)[x] = line[sx] & 0xFFFFFFu;
    }
  }
  return static_cast<int>(lines);
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int x1, int y1, DWORD rop) {
  if (rop != SRCCOPY || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* d = win32::dcLocked(g, dst);
  win32::DcObject* s = win32::dcLocked(g, src);
  if (!d || !s) return FALSE;
  const win32::Target to = win32::targetLocked(g, *d), from = win32::targetLocked(g, *s);
  // The source is read in full before the first write, because both DCs may draw into the same
  // pixels.
  std::vector<uint32_t> copy(static_cast<size_t>(width) * static_cast<size_t>(height), 0);  // overlap-safe
  // Marks the pixels that really came from the source; where the source area reaches past its
  // edge, the destination is left alone and not painted black.
  std::vector<bool> have(copy.size(), false);
  for (int dy = 0; dy < height; ++dy)
    for (int dx = 0; dx < width; ++dx)
      if (from.contains(x1 + dx, y1 + dy)) {
        copy[size_t(dy) * width + dx] = from.row(y1 + dy)[x1 + dx];
        have[size_t(dy) * width + dx] = true;
      }
  for (int dy = 0; dy < height; ++dy)
    for (int dx = 0; dx < width; ++dx)
      if (have[size_t(dy) * width + dx] && to.contains(x + dx, y + dy))
        to.row(y + dy)[x + dx] = copy[size_t(dy) * width + dx];
  return TRUE;
}

// Drawing is done by the time each call returns, so nothing is waiting to be flushed.
BOOL GdiFlush() { return TRUE; }

HDC GetDC(HWND hwnd) {
  RECT client{};
  // Asked before the lock is taken. A null window skips this and gets a DC without a surface, on
  // which drawing has no effect.
  if (hwnd && !GetClientRect(hwnd, &client)) return nullptr;
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  if (hwnd) {
    // Surfaces of windows that are gone go with the next window DC.
    for (auto it = g.surfaces.begin(); it != g.surfaces.end();)
      it = it->first != hwnd && !IsWindow(it->first) ? g.surfaces.erase(it) : std::next(it);
    // Creates an empty surface at the first DC for this window. The reference is taken after the
    // clean-up loop, which does not erase this window's entry.
    win32::SurfacePixels& s = g.surfaces[hwnd];
    const int w = std::min<LONG>(client.right, win32::kMaxDimension);
    const int h = std::min<LONG>(client.bottom, win32::kMaxDimension);
    // A change of size starts over with black pixels; at the same size the earlier drawing stays.
    if (s.width != w || s.height != h) s = win32::SurfacePixels{w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
  }
  return win32::newDcLocked(g, false, hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::findLocked<win32::DcObject>(g, hdc, win32::Kind::Dc);
  // Memory DCs are refused here, as they belong to DeleteDC. The window argument is not used.
  if (!dc || dc->memory) return 0;
  return win32::deleteDcLocked(g, hdc) ? 1 : 0;
}

HWND WindowFromDC(HDC hdc) {
  win32::Gdi& g = gdi();
  std::lock_guard<std::mutex> l(g.lock);
  win32::DcObject* dc = win32::findLocked<win32::DcObject>(g, hdc, win32::Kind::Dc);
  // Null for memory DCs, for unknown handles and for a DC that was made without a window.
  return dc && !dc->memory ? dc->window : nullptr;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  // No update area is no failure as long as the window exists: painting goes on with an empty
  // rectangle.
  if (!GetUpdateRect(hwnd, &ps->rcPaint, FALSE) && !IsWindow(hwnd)) return nullptr;
  // GetDC has let go of the lock when it returns, so the window procedure called below can use GDI
  // functions itself.
  HDC hdc = GetDC(hwnd);
  if (!hdc) return nullptr;
  ps->hdc = hdc;
  // The background is erased only when something needs painting. fErase stays TRUE if the window
  // did not handle the message, which leaves the erasing to the caller.
  if (!IsRectEmpty(&ps->rcPaint))
    ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  // Comes after the erase message, so the update area is still set while that is handled.
  ValidateRect(hwnd, nullptr);
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  // Gives back the DC that BeginPaint stored; without this call it would stay in the table.
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}
