// The headset views' GL contexts.
#include "vrdisplay/vrplatformgl.h"

#include "vrdisplay/vrviewlogger.h"

namespace {

// Two GL contexts are built on one window's device context, by way of a temporary context that
// exists only to reach the WGL extension functions. Threads then claim one each through
// acquireThreadContext, and the two share objects but not GL state. freeMem undoes everything and
// copes with a half-built state, so init calls it both to start afresh and on each failure. A
// context can be current on only one thread at a time, so the thread that ran init must let go of
// the drawing context before another can take it.
const char* const kInit = "VRPlatformGL::init";
const char* const kAcquire = "VRPlatformGL::acquireThreadContext";

}  // namespace

bool VRPlatformGL::init(HWND window, GLDEBUGPROCARB debugCallback) {
  freeMem();
  PFNWGLSWAPINTERVALEXTPROC swapInterval = nullptr;
  // Every way out leaves the swap interval at 0 when there is a context to set it on.
  struct SwapIntervalZero {
    // Points to the variable, not the function, because the address is found only later in init;
    // until then it is null and the destructor does nothing.
    PFNWGLSWAPINTERVALEXTPROC* fn;
    ~SwapIntervalZero() {
      // On success the drawing context is current here, so its buffer swaps do not wait for the
      // vertical retrace. After a failure fail() has already run and released the context.
      if (*fn && wglGetCurrentContext()) (*fn)(0);
    }
  } swapIntervalZero{&swapInterval};
  auto fail = [this]() {
    freeMem();
    return false;
  };

  window_ = window;
  dc_ = GetDC(window);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  // A missing device context gives 0 as well, so one error path serves both cases.
  const int legacy = dc_ ? ChoosePixelFormat(dc_, &pfd) : 0;
  if (!legacy) {
    logger_->error("%s: ChoosePixelFormat() failed (%i)", kInit, static_cast<int>(GetLastError()));
    return fail();
  }
  if (!SetPixelFormat(dc_, legacy, &pfd)) {
    logger_->error("%s: SetPixelFormat() failed (1)", kInit);
    return fail();
  }
  // glewInit and wglGetProcAddress need a current context, and the wanted format and contexts can
  // only be requested through functions they deliver.
  HGLRC temporary = wglCreateContext(dc_);
  if (!temporary) {
    logger_->error("%s: wglCreateContext() failed", kInit);
    return fail();
  }
  if (!wglMakeCurrent(dc_, temporary)) {
    wglDeleteContext(temporary);
    logger_->error("%s: wglMakeCurrent() failed", kInit);
    return fail();
  }
  // Must be set before glewInit, which reads it when deciding which entry points to load.
  glewExperimental = GL_TRUE;
  const GLenum glewResult = glewInit();
  if (glewResult != GLEW_OK) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(temporary);
    logger_->error("%s: glewInit() failed (%i)", kInit, static_cast<int>(glewResult));
    return fail();
  }
  // All three addresses are fetched while the temporary context is still current; without one
  // wglGetProcAddress returns null.
  auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
  auto create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(wglGetProcAddress("wglCreateContextAttribsARB"));
  swapInterval = reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(wglGetProcAddress("wglSwapIntervalEXT"));
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(temporary);

  // Name and value pairs, ended by the single 0.
  const int formatAttribs[] = {WGL_SUPPORT_OPENGL_ARB,
                               1,
                               WGL_COLOR_BITS_ARB,
                               32,
                               WGL_DEPTH_BITS_ARB,
                               16,
                               WGL_DOUBLE_BUFFER_ARB,
                               1,
                               WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB,
                               1,
                               0};
  int format = 0;
  UINT formats = 0;
  // wglChoosePixelFormatARB can succeed without finding a match, so the count is tested too. The
  // null tests come first, so a missing extension fails here instead of being called.
  if (!choose || !create || !choose(dc_, formatAttribs, nullptr, 1, &format, &formats) || formats == 0) {
    logger_->error("%s: wglChoosePixelFormatARBFunc() failed", kInit);
    return fail();
  }
  if (!SetPixelFormat(dc_, format, &pfd)) {
    logger_->error("%s: SetPixelFormat() failed (2)", kInit);
    return fail();
  }
  const int contextAttribs[] = {WGL_CONTEXT_FLAGS_ARB, debugCallback ? WGL_CONTEXT_DEBUG_BIT_ARB : 0, 0};
  // The upload context is created first because the drawing context names it as its share partner.
  // Making it current proves it usable before the second is built.
  context2_ = create(dc_, nullptr, contextAttribs);
  if (!context2_ || !wglMakeCurrent(dc_, context2_)) {
    logger_->error("%s: could not create render GL context", kInit);
    return fail();
  }
  // Passing context2_ makes textures and buffers uploaded there visible here. This context is made
  // current last and stays so when init returns.
  context1_ = create(dc_, context2_, contextAttribs);
  if (!context1_ || !wglMakeCurrent(dc_, context1_)) {
    logger_->error("%s: could not create linked GL context", kInit);
    return fail();
  }
  // Depth testing and clockwise front faces are state of the drawing context alone; sharing covers
  // objects, not state, so the upload context keeps the defaults.
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CW);
  // The entry point is null when the driver lacks the extension, and init then succeeds without
  // messages. The logger is handed over as the user pointer, so it must outlive the context.
  if (debugCallback && glDebugMessageCallbackARB) {
    glDebugMessageCallbackARB(debugCallback, static_cast<const void*>(logger_));
    const GLenum e = glGetError();
    if (e != GL_NO_ERROR) logger_->debug("%s: glDebugMessageCallbackARB failed (%i)", kInit, static_cast<int>(e));
    // Synchronous output delivers each message inside the GL call that caused it, on the same
    // thread, so a call stack shows the culprit.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_ARB);
    glDebugMessageControlARB(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  }
  return true;
}

bool VRPlatformGL::acquireThreadContext(int selector) {
  HGLRC context = nullptr;
  switch (selector) {
    // The context stays null and the call below releases the thread's current one. The device
    // context is still required, so this fails once freeMem has run.
    case kNoContext: break;
    case kDrawContext:
      if (!context1_) {
        logger_->warning("%s: render context not created", kAcquire);
        return false;
      }
      context = context1_;
      break;
    case kUploadContext:
      if (!context2_) {
        logger_->warning("%s: linked context not created", kAcquire);
        return false;
      }
      context = context2_;
      break;
    default: logger_->warning("%s: unknown context type (%d)", kAcquire, selector); return false;
  }
  if (!dc_) {
    logger_->error("%s: called with invalid HDC", kAcquire);
    return false;
  }
  if (!wglMakeCurrent(context ? dc_ : nullptr, context)) {
    logger_->error("%s: wglMakeCurrent() failed (%i)", kAcquire, static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

// Returns false for an index past the last adapter. luid is written only on success and may be
// null.
bool VRPlatformGL::getAdapterLuid(int adapter, LUID* luid) {
  IDXGIFactory* factory = nullptr;
  HRESULT hr = CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
  if (hr != S_OK || !factory) {
    logger_->error("%s: CreateDXGIFactory() failed (%i)", "VRPlatformGL::getAdapterLuid", static_cast<int>(hr));
    return false;
  }
  IDXGIAdapter* a = nullptr;
  hr = factory->EnumAdapters(static_cast<UINT>(adapter), &a);
  if (hr != S_OK || !a) {
    logger_->error("%s: factory->EnumAdapters() failed (%i)", "VRPlatformGL::getAdapterLuid", static_cast<int>(hr));
    // Each exit releases what was obtained so far: only the factory here, the adapter and then the
    // factory at the end.
    factory->Release();
    return false;
  }
  DXGI_ADAPTER_DESC desc;
  const bool ok = a->GetDesc(&desc) == S_OK;
  if (ok && luid) *luid = desc.AdapterLuid;
  a->Release();
  factory->Release();
  return ok;
}

void VRPlatformGL::freeMem() {
  // This releases the calling thread's context only. Other threads must first give theirs up with
  // kNoContext, since a context current on another thread cannot be deleted.
  if (wglGetCurrentContext() && !wglMakeCurrent(nullptr, nullptr))
    logger_->error("%s: wglMakeCurrent() failed (%i)", "VRPlatformGL::freeMem", static_cast<int>(GetLastError()));
  if (context1_) wglDeleteContext(context1_);
  if (context2_) wglDeleteContext(context2_);
  // Clearing the handles makes a second call harmless, such as the destructor's after a failed
  // init.
  context1_ = context2_ = nullptr;
  if (dc_) ReleaseDC(window_, dc_);
  dc_ = nullptr;
  window_ = nullptr;
}

void VRPlatformGL::swapBuffers() {
  if (dc_) SwapBuffers(dc_);
}

void VRPlatformGL::getClientSize(int* width, int* height) {
  RECT r{};
  // The zeroed rectangle stays in place if the call fails, so the size is then 0 by 0, as it is
  // without a window.
  if (window_) GetClientRect(window_, &r);
  if (width) *width = window_ ? r.right - r.left : 0;
  if (height) *height = window_ ? r.bottom - r.top : 0;
}
