// WGL and the pixel-format functions of GDI, over EGL (Mesa's surfaceless platform): pixel
// formats are set per window, a context is an EGL context, and a window's drawable is an
// off-screen buffer of its client size. There are no quad-buffered stereo formats unless a
// test offers one (the context then still draws into one buffer). The ARB and EXT extension
// functions are reached through wglGetProcAddress, as on Windows.
#pragma once

#include <vector>

#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

typedef struct HGLRC__* HGLRC;
typedef void (*PROC)();

struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift, cAlphaBits, cAlphaShift;
  BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "Windows record size");
typedef PIXELFORMATDESCRIPTOR* LPPIXELFORMATDESCRIPTOR;

#define PFD_DOUBLEBUFFER 0x00000001u
#define PFD_STEREO 0x00000002u
#define PFD_DRAW_TO_WINDOW 0x00000004u
#define PFD_DRAW_TO_BITMAP 0x00000008u
#define PFD_SUPPORT_GDI 0x00000010u
#define PFD_SUPPORT_OPENGL 0x00000020u
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd);
int GetPixelFormat(HDC hdc);
// Fills pfd (when given) with format's description; answers the number of formats, 0 for a
// format that does not exist.
int DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd);
BOOL SwapBuffers(HDC hdc);

HGLRC wglCreateContext(HDC hdc);
BOOL wglDeleteContext(HGLRC context);
BOOL wglMakeCurrent(HDC hdc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
BOOL wglShareLists(HGLRC first, HGLRC second);
// The extension functions below by name, and GL functions; null without a current context.
PROC wglGetProcAddress(LPCSTR name);

// WGL_ARB_pixel_format, WGL_ARB_create_context, WGL_EXT_swap_control, WGL_ARB_framebuffer_sRGB.
#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_SUPPORT_GDI_ARB 0x200F
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_STEREO_ARB 0x2012
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_ALPHA_BITS_ARB 0x201B
#define WGL_DEPTH_BITS_ARB 0x2022
#define WGL_STENCIL_BITS_ARB 0x2023
#define WGL_TYPE_RGBA_ARB 0x202B
#define WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB 0x20A9
#define WGL_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define WGL_CONTEXT_MINOR_VERSION_ARB 0x2092
#define WGL_CONTEXT_FLAGS_ARB 0x2094
#define WGL_CONTEXT_PROFILE_MASK_ARB 0x9126
#define WGL_CONTEXT_DEBUG_BIT_ARB 0x0001
#define WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB 0x0002

typedef BOOL (*PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC hdc, const int* intAttribs, const float* floatAttribs,
                                               UINT maxFormats, int* formats, UINT* numFormats);
typedef HGLRC (*PFNWGLCREATECONTEXTATTRIBSARBPROC)(HDC hdc, HGLRC share, const int* attribs);
typedef BOOL (*PFNWGLSWAPINTERVALEXTPROC)(int interval);
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC hdc);

namespace wgl {

// Whether a quad-buffered stereo format is offered (not by default: there is none here).
void setStereoFormatAvailable(bool available);
// What tests observe: the swap interval last set, SwapBuffers calls for a window, the flags a
// context was made with, and the contexts alive.
int swapInterval();
int swapCount(HWND window);
int contextFlags(HGLRC context);
int liveContexts();
// False when no EGL display could be opened (no GL at all on this machine).
bool available();

}  // namespace wgl
