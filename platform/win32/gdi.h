// GDI of the stand-in: device contexts over 32-bit pixel surfaces (DIB sections, memory
// bitmaps and window surfaces), fonts, brushes, and text measured and drawn with a
// built-in bitmap font.
//
// The font has fixed metrics, so measurements are the same on every machine: for a font
// of character height H (-lfHeight; a positive lfHeight is the cell height), glyphs are a
// 5 by 7 design drawn s = max(1, (H + 4) / 9) times enlarged, every character advances
// 6 s pixels (one more when bold), and a line is H + max(1, H / 5) pixels high. Characters
// outside printable ASCII draw as their base letter (Latin-1 accented letters) or as a box.
// A and W text: the A functions take UTF-8.
//
// Colours are COLORREF values, red in the low byte. A 32-bit pixel holds red << 16 |
// green << 8 | blue with the top byte 0, as GDI writes it, so the lowest byte of a pixel is
// the COLORREF's blue.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

typedef void* HGDIOBJ;
typedef struct HBITMAP__* HBITMAP;
typedef struct HFONT__* HFONT;
typedef struct HPEN__* HPEN;

#define RGB(r, g, b)                                                                              \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c)&0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#define CLR_INVALID 0xFFFFFFFFu
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

#define BI_RGB 0u
#define DIB_RGB_COLORS 0u
#define SRCCOPY 0x00CC0020u

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// DrawText formats.
#define DT_TOP 0x0000u
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_VCENTER 0x0004u
#define DT_BOTTOM 0x0008u
#define DT_WORDBREAK 0x0010u
#define DT_SINGLELINE 0x0020u
#define DT_EXPANDTABS 0x0040u
#define DT_NOCLIP 0x0100u
#define DT_CALCRECT 0x0400u
#define DT_NOPREFIX 0x0800u

// Font values.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define LF_FACESIZE 32

// Stock objects and object types.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Pen styles.
#define PS_SOLID 0
#define PS_NULL 5

// System colours, usable as brushes with 1 added (COLOR_WINDOW + 1).
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows from the top down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "Windows record size");

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION;

typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *LPLOGFONTW;

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *LPLOGFONTA;

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// ---------------------------------------------------------------------------------------
// Device contexts and objects. A bitmap is selected into one DC at a time; an object that
// is selected into a DC cannot be deleted (DeleteObject answers FALSE), as on Windows.

// A 32-bit BI_RGB DIB (top-down for a negative height), zero-filled; its pixels stay at
// *bits until DeleteObject. Other formats, sizes above 32768 or 2^28 pixels, and file
// mappings (section) are refused with ERROR_INVALID_PARAMETER.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// A memory DC; it starts with a 1 by 1 bitmap selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// The previously selected object of the same kind, or null.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
DWORD GetObjectType(HGDIOBJ object);
// BITMAP or DIBSECTION for bitmaps, LOGFONTW for fonts; the bytes written (0 on failure).
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);

HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HBRUSH CreateSolidBrush(COLORREF color);
// PS_SOLID or PS_NULL.
HPEN CreatePen(int style, int width, COLORREF color);

int SetBkMode(HDC hdc, int mode);  // the previous mode, 0 on failure
int GetBkMode(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);  // the previous colour, CLR_INVALID on failure
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);
BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW metrics);
// Lines break at CR and LF (not with DT_SINGLELINE) and, with DT_WORDBREAK, at blanks to
// fit the rectangle; "&x" underlines x unless DT_NOPREFIX. Drawing is clipped to the
// rectangle unless DT_NOCLIP. Answers the height of the text; DT_CALCRECT only sets the
// rectangle's right and bottom to fit the text. count -1: up to the terminator.
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format);
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
// Draws with the top-left corner of the text at (x, y).
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outlines with the selected pen and fills with the selected brush; with a null pen the
// filled area is one pixel narrower and lower, as on Windows.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
// 32-bit BI_RGB rows only; answers the number of rows set.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// SRCCOPY only.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int x1, int y1, DWORD rop);
BOOL GdiFlush();

// Window DCs draw into the window's surface: client-sized pixels that the window keeps.
// GetDC(null) gives a DC with no pixels, for measuring.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// The window of a window DC; null for a memory DC or a handle that is not a DC.
HWND WindowFromDC(HDC hdc);
// Takes the update rectangle into ps->rcPaint and validates the window; sends
// WM_ERASEBKGND first when the invalidation asked for erasing.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

inline HFONT CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
inline BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  return GetTextExtentPoint32W(hdc, text, count, size);
}
inline int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  return DrawTextW(hdc, text, count, rect, format);
}
inline BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count) { return TextOutW(hdc, x, y, text, count); }

namespace win32 {

// The pixels of a window's surface (what window DCs drew), top row first; empty before
// the first GetDC or BeginPaint.
struct SurfacePixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
SurfacePixels windowSurface(HWND hwnd);

// Live GDI objects and DCs (stock objects excluded), for tests that look for leaks.
size_t gdiObjectCount();

}  // namespace win32
