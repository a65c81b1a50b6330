// WGL over EGL. One EGL display for the process (Mesa's surfaceless platform), one config for
// every pixel format, and an off-screen buffer per window and context that was made current
// on it: WGL lets two threads' contexts draw to one window, EGL does not let two threads
// share a surface.
#include "platform/gpu/wgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Implements the WGL calls on one process-wide State, which holds the EGL display, the window
// records and the contexts under a single lock. A window first gets a pixel format from
// SetPixelFormat; createContext then opens the display on first use and returns a handle, and
// wglMakeCurrent binds that context with its own buffer for the window. Context handles are looked
// up in the map before use, so an unknown one gives an error. Once State is destroyed, stateGone
// makes the calls that need it return their failure values.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace {

// The pixel formats: 1 double-buffered (no GDI), 2 single-buffered with GDI, and 3, when
// offered, quad-buffered stereo.
constexpr int kFormatDouble = 1, kFormatSingle = 2, kFormatStereo = 3;

// Owned by State::contexts, with its own address as the HGLRC. Its surfaces are destroyed with it,
// or by pruneLocked once their window is gone.
struct Context {
  EGLContext egl = EGL_NO_CONTEXT;
  int flags = 0;
  HWND window = nullptr;                // the window it was last made current on
  std::map<HWND, EGLSurface> surfaces;  // its drawable of each window
};

// Format 0 means that no pixel format was set; creating a context, making one current and swapping
// all refuse such a window.
struct WindowState {
  int format = 0;
  int swaps = 0;
};

// Set when the state is destroyed with the library that holds it (the plug-in module goes at
// the host's exit, after which its last static objects may still call here and fail).
std::atomic<bool> stateGone{false};

struct State {
  std::mutex lock;
  // Set before the first attempt to open the display, so a failed attempt is not repeated.
  bool tried = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  // False when only the config without surface demands was found; contexts are then made current
  // with no surface.
  bool pbuffers = false;
  bool stereo = false;
  int interval = 1;
  std::map<HWND, WindowState> windows;
  std::map<HGLRC, Context*> contexts;
  ~State() {
    for (auto& c : contexts) delete c.second;
    // The flag lives outside State and has a trivial destructor, so it can still be read after
    // this object is gone.
    stateGone = true;
  }
};

// Callers test stateGone before calling this, since after destruction the reference would lead to
// a dead object.
State& state() {
  static State s;
  return s;
}

// Opens the display on first use (under the lock).
bool openLocked(State& s) {
  if (s.tried) return s.display != EGL_NO_DISPLAY;
  s.tried = true;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // This is an EGL extension function, so it is fetched by name and may be missing, which counts
  // as having no display.
  EGLDisplay d = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                    : EGL_NO_DISPLAY;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return false;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint withPbuffer[] = {EGL_SURFACE_TYPE,
                                EGL_PBUFFER_BIT,
                                EGL_RED_SIZE,
                                8,
                                EGL_GREEN_SIZE,
                                8,
                                EGL_BLUE_SIZE,
                                8,
                                EGL_ALPHA_SIZE,
                                8,
                                EGL_DEPTH_SIZE,
                                24,
                                EGL_RENDERABLE_TYPE,
                                EGL_OPENGL_BIT,
                                EGL_NONE};
  const EGLint withoutSurface[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint n = 0;
  // eglChooseConfig can succeed with no match, so the count is tested as well. The second list
  // asks for no surface type and no sizes, which lets a driver without pbuffers still give an
  // OpenGL config.
  if (eglChooseConfig(d, withPbuffer, &s.config, 1, &n) && n == 1) {
    s.pbuffers = true;
  } else if (!eglChooseConfig(d, withoutSurface, &s.config, 1, &n) || n != 1) {
    eglTerminate(d);
    return false;
  }
  // Stored only once a config is found, so a display other than EGL_NO_DISPLAY means that both are
  // usable.
  s.display = d;
  return true;
}

// choosePixelFormatARB filters on the fields written here, so a change to them also changes which
// formats match a request.
void describe(int format, PIXELFORMATDESCRIPTOR* pfd) {
  std::memset(pfd, 0, sizeof *pfd);
  pfd->nSize = sizeof *pfd;
  pfd->nVersion = 1;
  pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  if (format == kFormatDouble) pfd->dwFlags |= PFD_DOUBLEBUFFER;
  if (format == kFormatSingle) pfd->dwFlags |= PFD_SUPPORT_GDI;
  if (format == kFormatStereo) pfd->dwFlags |= PFD_STEREO | PFD_DOUBLEBUFFER;
  pfd->iPixelType = PFD_TYPE_RGBA;
  pfd->cColorBits = 32;
  pfd->cRedBits = pfd->cGreenBits = pfd->cBlueBits = pfd->cAlphaBits = 8;
  // With 8 bits each, these shifts put opaque red at 0xFFFF0000.
  pfd->cRedShift = 16, pfd->cGreenShift = 8, pfd->cBlueShift = 0, pfd->cAlphaShift = 24;
  pfd->cDepthBits = 24;
  pfd->cStencilBits = 8;
  pfd->iLayerType = PFD_MAIN_PLANE;
}

// Formats are numbered from 1 without gaps, so the highest number is also the count: 3 with
// stereo, else 2.
int formatCountLocked(const State& s) { return s.stereo ? kFormatStereo : kFormatSingle; }

// Drops the records and buffers of windows that are gone (a buffer that is current stays
// until its context is deleted).
void pruneLocked(State& s) {
  // This answers for the calling thread only; EGL itself puts off destroying a surface that is
  // current on another thread.
  const EGLSurface current = eglGetCurrentSurface(EGL_DRAW);
  for (auto& c : s.contexts)
    for (auto it = c.second->surfaces.begin(); it != c.second->surfaces.end();) {
      if (!IsWindow(it->first) && it->second != current) {
        eglDestroySurface(s.display, it->second);
        // erase returns the following entry, so the iterator is advanced by hand only in the other
        // branch.
        it = c.second->surfaces.erase(it);
      } else {
        ++it;
      }
    }
  for (auto it = s.windows.begin(); it != s.windows.end();)
    it = IsWindow(it->first) ? std::next(it) : s.windows.erase(it);
}

Context* contextLocked(State& s, HGLRC h) {
  auto it = s.contexts.find(h);
  return it == s.contexts.end() ? nullptr : it->second;
}

HGLRC createContext(HDC hdc, HGLRC share, int flags) {
  if (stateGone) return nullptr;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  HWND w = WindowFromDC(hdc);
  auto it = s.windows.find(w);
  // The display is opened last, only after the window is known to have a pixel format.
  if (!w || it == s.windows.end() || it->second.format == 0 || !openLocked(s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Context* shared = share ? contextLocked(s, share) : nullptr;
  // An unknown share handle is an error; the context is not silently made without sharing.
  if (share && !shared) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The bound API belongs to the calling thread and starts as OpenGL ES, so it is bound again here
  // and not only when the display is opened.
  eglBindAPI(EGL_OPENGL_API);
  // Room for one name and value plus the terminator. Without the debug bit the first EGL_NONE
  // already ends the list.
  EGLint attribs[3] = {EGL_NONE, EGL_NONE, EGL_NONE};
  if (flags & WGL_CONTEXT_DEBUG_BIT_ARB) attribs[0] = EGL_CONTEXT_OPENGL_DEBUG, attribs[1] = EGL_TRUE;
  EGLContext c = eglCreateContext(s.display, s.config, shared ? shared->egl : EGL_NO_CONTEXT, attribs);
  if (c == EGL_NO_CONTEXT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* ctx = new Context;
  ctx->egl = c;
  // All flags are kept for wgl::contextFlags, although only the debug bit is passed to EGL.
  ctx->flags = flags;
  HGLRC h = reinterpret_cast<HGLRC>(ctx);
  s.contexts[h] = ctx;
  return h;
}

BOOL choosePixelFormatARB(HDC hdc, const int* intAttribs, const float*, UINT maxFormats, int* formats,
                          UINT* numFormats) {
  if (!hdc || !formats || !numFormats) return FALSE;
  if (stateGone) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  bool stereo = false, doubleBuffer = false, gdi = false;
  int colorBits = 0, depthBits = 0;
  // The list holds name and value pairs up to a zero name. A null list sets no demands and so
  // matches every format but stereo.
  for (const int* a = intAttribs; a && a[0]; a += 2) {
    switch (a[0]) {
      case WGL_STEREO_ARB: stereo = a[1] != 0; break;
      case WGL_DOUBLE_BUFFER_ARB: doubleBuffer = a[1] != 0; break;
      case WGL_SUPPORT_GDI_ARB: gdi = a[1] != 0; break;
      case WGL_COLOR_BITS_ARB: colorBits = a[1]; break;
      case WGL_DEPTH_BITS_ARB: depthBits = a[1]; break;
      default: break;  // every format draws to windows, supports OpenGL and is sRGB-capable RGBA
    }
  }
  UINT n = 0;
  for (int f = 1; f <= formatCountLocked(s) && n < maxFormats; f++) {
    PIXELFORMATDESCRIPTOR pfd;
    describe(f, &pfd);
    // Stereo must match exactly, while the others are minimum demands: 24 colour bits accept the
    // 32 offered. Double buffering together with GDI matches no format, and the call then returns
    // TRUE with a count of 0.
    if (stereo != ((pfd.dwFlags & PFD_STEREO) != 0) || (doubleBuffer && !(pfd.dwFlags & PFD_DOUBLEBUFFER)) ||
        (gdi && !(pfd.dwFlags & PFD_SUPPORT_GDI)) || colorBits > pfd.cColorBits || depthBits > pfd.cDepthBits)
      continue;
    formats[n++] = f;
  }
  *numFormats = n;
  return TRUE;
}

HGLRC createContextAttribsARB(HDC hdc, HGLRC share, const int* attribs) {
  int flags = 0;
  // If the flags are given twice, the last value counts; other attributes are passed over.
  for (const int* a = attribs; a && a[0]; a += 2)
    if (a[0] == WGL_CONTEXT_FLAGS_ARB) flags = a[1];
  return createContext(hdc, share, flags);
}

BOOL swapIntervalEXT(int interval) {
  if (stateGone) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  // Without a current context on this thread the call fails and the stored interval stays as it
  // was.
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) return FALSE;
  s.interval = interval;
  eglSwapInterval(s.display, interval);
  return TRUE;
}

// The names must stay in step with the functions that wglGetProcAddress hands out.
const char* extensionsStringARB(HDC) {
  return "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_create_context WGL_EXT_swap_control "
         "WGL_ARB_framebuffer_sRGB";
}

}  // namespace

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) {
  if (!WindowFromDC(hdc) || !pfd || pfd->nSize != sizeof *pfd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (stateGone) return 0;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  // The closest format: a stereo request gets a plain format when there is no stereo one.
  if ((pfd->dwFlags & PFD_STEREO) && s.stereo) return kFormatStereo;
  // Colour and depth sizes play no part, as the formats do not differ in them; with valid
  // arguments a request is not refused for asking too much.
  return (pfd->dwFlags & PFD_DOUBLEBUFFER) ? kFormatDouble : kFormatSingle;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
  HWND w = WindowFromDC(hdc);
  if (stateGone) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  if (!w || format < 1 || format > formatCountLocked(s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Nothing here is told when a window is destroyed, so stale records are dropped whenever a
  // format is set or a context deleted.
  pruneLocked(s);
  // A new window gets a record with format 0. Setting the same format again succeeds, but going
  // from 1 to 2 fails below.
  WindowState& ws = s.windows[w];
  // A window's pixel format is set once.
  if (ws.format != 0 && ws.format != format) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ws.format = format;
  return TRUE;
}

int GetPixelFormat(HDC hdc) {
  HWND w = WindowFromDC(hdc);
  if (stateGone) return 0;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  auto it = s.windows.find(w);
  return it == s.windows.end() ? 0 : it->second.format;
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd) {
  if (!hdc) return 0;
  if (stateGone) return 0;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  const int count = formatCountLocked(s);
  if (format < 1 || format > count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A null or too small descriptor is left alone, and the caller still gets the number of formats.
  if (pfd && bytes >= sizeof *pfd) describe(format, pfd);
  return count;
}

BOOL SwapBuffers(HDC hdc) {
  HWND w = WindowFromDC(hdc);
  if (stateGone) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  auto it = s.windows.find(w);
  if (it == s.windows.end() || it->second.format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Counted for wgl::swapCount even when no context is current on the window.
  it->second.swaps++;
  const EGLSurface current = eglGetCurrentSurface(EGL_DRAW);
  for (auto& c : s.contexts) {
    auto surface = c.second->surfaces.find(w);
    // EGL swaps only the surface current on the calling thread, so the buffers that other contexts
    // hold for this window are passed over.
    if (surface != c.second->surfaces.end() && surface->second == current) eglSwapBuffers(s.display, current);
  }
  return TRUE;
}

HGLRC wglCreateContext(HDC hdc) { return createContext(hdc, nullptr, 0); }

BOOL wglDeleteContext(HGLRC h) {
  if (stateGone) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  Context* c = contextLocked(s, h);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  eglBindAPI(EGL_OPENGL_API);
  // Deleting the calling thread's current context releases it first, as WGL does.
  if (eglGetCurrentContext() == c->egl) eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  for (auto& surface : c->surfaces) eglDestroySurface(s.display, surface.second);
  eglDestroyContext(s.display, c->egl);
  // The record leaves the map before it is freed, so no later lookup can return a dead pointer.
  s.contexts.erase(h);
  delete c;
  pruneLocked(s);
  return TRUE;
}

BOOL wglMakeCurrent(HDC hdc, HGLRC h) {
  if (stateGone) return FALSE;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  eglBindAPI(EGL_OPENGL_API);
  if (!h) {
    // If the display was never opened, no context made here can be current, and the release
    // succeeds with nothing to do.
    if (s.display != EGL_NO_DISPLAY) eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return TRUE;
  }
  Context* c = contextLocked(s, h);
  HWND w = WindowFromDC(hdc);
  auto it = s.windows.find(w);
  // These checks come before any EGL call that switches contexts, so a refused call leaves the
  // previous context current.
  if (!c || it == s.windows.end() || it->second.format == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  // Without pbuffers the surface stays EGL_NO_SURFACE and the context is bound without a drawable.
  if (s.pbuffers) {
    auto found = c->surfaces.find(w);
    if (found == c->surfaces.end()) {
      RECT r{};
      GetClientRect(w, &r);
      // The buffer takes the client size at its first use and is then reused. An empty client area
      // gives 1 by 1.
      const EGLint attribs[] = {EGL_WIDTH, std::max<EGLint>(1, r.right), EGL_HEIGHT, std::max<EGLint>(1, r.bottom),
                                EGL_NONE};
      found = c->surfaces.emplace(w, eglCreatePbufferSurface(s.display, s.config, attribs)).first;
    }
    surface = found->second;
  }
  if (!eglMakeCurrent(s.display, surface, surface, c->egl)) {
    // Current on another thread, or a buffer that could not be made.
    SetLastError(eglGetError() == EGL_BAD_ACCESS ? 170u /* ERROR_BUSY */ : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Recorded only after success, so wglGetCurrentDC keeps answering with the earlier window after
  // a failure.
  c->window = w;
  return TRUE;
}

HGLRC wglGetCurrentContext() {
  if (stateGone) return nullptr;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  // EGL keeps the current context per thread, so the answer is per thread too. EGL_NO_CONTEXT
  // matches no record, because failed creations are not stored.
  const EGLContext current = eglGetCurrentContext();
  for (auto& c : s.contexts)
    if (c.second->egl == current) return c.first;
  return nullptr;
}

HDC wglGetCurrentDC() {
  // This takes the lock itself and the mutex is not recursive, so it must run before the lock
  // below. The context is looked up again there, since another thread may have deleted it in
  // between.
  HGLRC h = wglGetCurrentContext();
  if (!h) return nullptr;
  if (stateGone) return nullptr;
  State& s = state();
  HWND w;
  {
    std::lock_guard<std::mutex> l(s.lock);
    Context* c = contextLocked(s, h);
    w = c ? c->window : nullptr;
  }
  return w ? GetDC(w) : nullptr;
}

BOOL wglShareLists(HGLRC, HGLRC) {
  // EGL shares objects only when a context is made; contexts made here share through
  // wglCreateContextAttribsARB.
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

PROC wglGetProcAddress(LPCSTR name) {
  if (!name || eglGetCurrentContext() == EGL_NO_CONTEXT) return nullptr;
  if (!std::strcmp(name, "wglChoosePixelFormatARB")) return reinterpret_cast<PROC>(&choosePixelFormatARB);
  if (!std::strcmp(name, "wglCreateContextAttribsARB")) return reinterpret_cast<PROC>(&createContextAttribsARB);
  if (!std::strcmp(name, "wglSwapIntervalEXT")) return reinterpret_cast<PROC>(&swapIntervalEXT);
  if (!std::strcmp(name, "wglGetExtensionsStringARB")) return reinterpret_cast<PROC>(&extensionsStringARB);
  // eglGetProcAddress may return a non-null pointer even for a name it does not know, so other WGL
  // names are refused here.
  if (!std::strncmp(name, "wgl", 3)) return nullptr;
  return reinterpret_cast<PROC>(eglGetProcAddress(name));
}

namespace wgl {

void setStereoFormatAvailable(bool on) {
  if (stateGone) return;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  // Changes only what is offered from now on; a window that already has the stereo format keeps
  // it.
  s.stereo = on;
}

int swapInterval() {
  if (stateGone) return 0;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  return s.interval;
}

int swapCount(HWND window) {
  if (stateGone) return 0;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? 0 : it->second.swaps;
}

int contextFlags(HGLRC h) {
  if (stateGone) return -1;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  Context* c = contextLocked(s, h);
  // Zero is a valid set of flags, so an unknown handle is told apart by -1.
  return c ? c->flags : -1;
}

int liveContexts() {
  if (stateGone) return 0;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  return static_cast<int>(s.contexts.size());
}

bool available() {
  if (stateGone) return false;
  State& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  // Opens the display if nothing has tried yet; the outcome then holds for the process.
  return openLocked(s);
}

}  // namespace wgl
