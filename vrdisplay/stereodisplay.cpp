// The stereo display's state: start and stop, the mode table and window titles, the eye
// buffers and the row conversion, the display windows' creation, fit and origin.
#include "platform/gpu/glew.h"
#include "platform/gpu/wgl.h"
#include "vrdisplay/stereodisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/maxsdk/coreinterface.h"
#include "platform/win32/modules.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/sync.h"
#include "vrdisplay/oculusview.h"
#include "vrdisplay/openvrview.h"
#include "vrdisplay/stereoconvert.h"
#include "vrdisplay/vrrendermask.h"

namespace {

// The window titles of the modes (normal and swapped eyes).
struct ModeTitles {
  const char16_t* normal;
  const char16_t* swapped;
};
// Indexed by the mode number, 0 to 11, so the order of the rows must follow the modes.
const ModeTitles kModeTitles[12] = {
    {u"", u""},
    {u"", u""},  // mode 1: the left and right windows have their own
    {u"Interlaced (left, right)", u"Interlaced (right, left)"},
    {u"Checkered (left, right)", u"Checkered (right, left)"},
    {u"Anaglyph (red, cyan - left, right)", u"Anaglyph (red, cyan - right, left)"},
    {u"Anaglyph (green, magenta - left, right)", u"Anaglyph (green, magenta - right, left)"},
    {u"OpenGL stereo (left, right)", u"OpenGL stereo (right, left)"},
    {u"Duplicate (mono)", u"Duplicate (mono)"},
    {u"OpenVR (mono)", u"OpenVR (mono)"},
    {u"OpenVR stereo (left, right)", u"OpenVR stereo (right, left)"},
    {u"Oculus Rift (mono)", u"Oculus Rift (mono)"},
    {u"Oculus Rift stereo (left, right)", u"Oculus Rift stereo (right, left)"},
};

// The headset windows' client size.
constexpr int kHeadsetClientWidth = 800, kHeadsetClientHeight = 600;

// The module of the display, which registers its window class.
HINSTANCE displayModule() {
  HMODULE m = nullptr;
  // Looks the module up by an address inside it. A null module name would give the host's
  // executable instead when this code lives in a DLL.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&stereoWindowProc), &m);
  return m;
}

// Becomes the owner of the display windows; without a host interface they are created without one.
HWND hostWindow() {
  Interface* ip = GetCOREInterface();
  return ip ? ip->GetMAXHWnd() : nullptr;
}

}  // namespace

StereoDisplay::StereoDisplay() {
  // Auto-reset and not signalled at first: one set releases one waiter.
  uploadEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WNDCLASSW wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = stereoWindowProc;
  wc.cbWndExtra = 8;  // the display pointer
  wc.hInstance = displayModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Without a background brush Windows does not erase the window before painting, which avoids
  // flicker. The painting has to cover the borders around the image itself.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  nullPen_ = CreatePen(PS_NULL, 0, 0);
  for (auto& v : maskValues_) v.store(0.0f, std::memory_order_relaxed);
  // The eye poses start as identity.
  float poses[2][12] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
  // The null bounds are skipped, so they keep the zeros stored above.
  setMaskView(nullptr, nullptr, &poses[0][0]);
  frameRotation_ = TUtils::Matrix::identity();
}

StereoDisplay::~StereoDisplay() {
  UnregisterClassW(kWindowClass, displayModule());
  if (nullPen_) DeleteObject(nullPen_);
  stopHeadsetView();
  if (oculusView_) oculusView_->setCallback(nullptr);
  if (openVRView_) openVRView_->setCallback(nullptr);
  // activeView_ does not own its view, so it is cleared before the two owners free theirs. The
  // views are freed before the windows that init tied them to.
  activeView_ = nullptr;
  oculusView_.reset();
  openVRView_.reset();
  destroyHeadsetWindows();
  if (uploadEvent_) CloseHandle(uploadEvent_);
  delete mask_.exchange(nullptr);
  freeBuffers();
}

void StereoDisplay::destroyHeadsetWindows() {
  for (int i : {kOpenVRWindow, kOculusWindow}) {
    // A window may already be gone, for instance together with its owner, so the handle is tested
    // before use.
    if (windows_[i].hwnd && IsWindow(windows_[i].hwnd)) DestroyWindow(windows_[i].hwnd);
    windows_[i].hwnd = nullptr;
  }
}

// Takes ownership of both views. start creates a view only where none is held, so the ones given
// here are used in its place. activeView_ is not changed, so no headset view may be active during
// the call.
void StereoDisplay::adoptHeadsetViews(std::unique_ptr<VRViewBase> openVR, std::unique_ptr<VRViewBase> oculus) {
  TUtils::CriticalSectionLock l(&lock_);
  openVRView_ = std::move(openVR);
  oculusView_ = std::move(oculus);
}

void StereoDisplay::freeBuffers() {
  std::lock_guard<std::mutex> l(bufferLock_);
  delete[] buffer_;
  // left_ and right_ point into buffer_, so they have to be dropped with it.
  buffer_ = left_ = right_ = nullptr;
  staging_.clear();
  staging_.shrink_to_fit();
}

// Returns true once the windows of the mode exist. A failure after mode_ is set goes through
// stop(), which takes lock_ again; that works because a critical section may be re-entered by its
// own thread.
bool StereoDisplay::start(TUtils::ProgressCallback* renderer, int mode, int layout, int cameraOption, int width,
                          int height) {
  TUtils::CriticalSectionLock l(&lock_);
  renderer_ = renderer;
  layout_ = layout;
  cameraOption_ = cameraOption;
  activeView_ = nullptr;
  // A display gamma of 2.2 gives an exponent of about 0.4545. With gamma disabled the exponent is
  // exactly 1, which selects the plain variant of convertRow.
  auto setGamma = [this]() { gamma_ = gammaMgr.IsEnabled() ? 1.0f / gammaMgr.GetDisplayGamma() : 1.0f; };
  if (mode == 0) {
    mode_ = 0;
    setGamma();
    return false;
  }
  // A saved placement fits the old image size, so it is forgotten when the size changes. The test
  // has to come before the new size is stored.
  if (width != imageWidth_ || height != imageHeight_)
    for (StereoWindowRecord& w : windows_) w.fullScreen = w.placementSaved = false;
  // The limit is 2^28 pixels: 16384 by 16384 is just allowed. The product is formed in 64 bits so
  // that large sizes can't overflow.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t(1) << 28)) {
    mode_ = 0;
    return false;
  }
  imageWidth_ = width;
  imageHeight_ = height;
  // The halves round down: a side-by-side image 1921 wide gives eyes of 960.
  eyeWidth_ = layout == kSideBySide ? width / 2 : width;
  eyeHeight_ = layout == kOverUnder ? height / 2 : height;
  freeBuffers();
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height) + 1;
  buffer_ = new uint32_t[pixels];
  std::memset(buffer_, 0, pixels * sizeof(uint32_t));
  left_ = buffer_;
  // One allocation holds both eyes. At 1920 by 1080 side by side, the right eye begins 960 × 1080
  // = 1036800 pixels in. In mono both pointers are the same, so the two halves of an anaglyph meet
  // in the same pixels.
  right_ = layout == kMono ? buffer_ : buffer_ + static_cast<size_t>(eyeWidth_) * static_cast<size_t>(eyeHeight_);
  std::memset(&dib_, 0, sizeof dib_);
  dib_.bmiHeader.biSize = 40;
  dib_.bmiHeader.biWidth = eyeWidth_;
  dib_.bmiHeader.biHeight = -eyeHeight_;  // top-down rows
  dib_.bmiHeader.biPlanes = 1;
  dib_.bmiHeader.biBitCount = 32;
  dib_.bmiHeader.biCompression = BI_RGB;
  windows_[kLeftWindow].titles[0] = u"Left";
  windows_[kLeftWindow].titles[1] = u"Right";
  windows_[kRightWindow].titles[0] = u"Right";
  windows_[kRightWindow].titles[1] = u"Left";
  updateWindowTitles();
  if (mode < 1 || mode > 11) {
    mode_ = 0;
    return false;
  }
  // Set before any window is created: createDisplayWindow and updateViewport choose by it, and
  // stop() cleans up only when it is not 0.
  mode_ = mode;
  if (mode == 1) {
    // If the second window fails, stop() closes the first.
    if (!createDisplayWindow(kLeftWindow) || !createDisplayWindow(kRightWindow)) {
      stop();
      return false;
    }
  } else if (mode <= 7) {
    windows_[kCombinedWindow].titles[0] = kModeTitles[mode].normal;
    windows_[kCombinedWindow].titles[1] = kModeTitles[mode].swapped;
    updateWindowTitles();
    if (!createDisplayWindow(kCombinedWindow)) {
      stop();
      return false;
    }
  } else {
    const int index = isOculusMode(mode) ? kOculusWindow : kOpenVRWindow;
    windows_[index].titles[0] = kModeTitles[mode].normal;
    windows_[index].titles[1] = kModeTitles[mode].swapped;
    updateWindowTitles();
    VRViewBase* view;
    if (isOculusMode(mode)) {
      if (openVRView_) openVRView_->shutdown();
      if (!oculusView_) oculusView_ = std::make_unique<OculusView>();
      view = oculusView_.get();
    } else {
      if (!openVRView_) openVRView_ = std::make_unique<OpenVRView>();
      view = openVRView_.get();
    }
    activeView_ = view;
    // stop() only hides a headset window, so a later start finds it here and reuses it together
    // with its view.
    if (!windows_[index].hwnd || !IsWindow(windows_[index].hwnd)) {
      windows_[index].hwnd = nullptr;
      if (!createDisplayWindow(index)) {
        activeView_ = nullptr;
        stop();
        return false;
      }
    }
    // Set on every start, as the renderer may differ from the last one while the view lives on.
    view->setCallback(renderer_);
    // A view with a handle is still initialised from an earlier start and is not initialised
    // again.
    if (!view->getHandle() && !view->init(windows_[index].hwnd, false)) {
      view->setCallback(nullptr);
      DestroyWindow(windows_[index].hwnd);
      windows_[index].hwnd = nullptr;
      activeView_ = nullptr;
      stop();
      return false;
    }
    ShowWindow(windows_[index].hwnd, SW_SHOW);
    startHeadsetView();  // a headset that does not start leaves the window shown and idle
  }
  setGamma();
  return true;
}

void StereoDisplay::stop() {
  TUtils::CriticalSectionLock l(&lock_);
  const int mode = mode_.load();
  if (mode != 0) {
    // SendMessageW returns after the window has handled the close, so the buffers freed below are
    // not needed for that any more.
    for (int i : {kLeftWindow, kRightWindow, kCombinedWindow})
      if (windows_[i].hwnd) SendMessageW(windows_[i].hwnd, WM_CLOSE, 0, 0);
    // Hidden and not destroyed, because the view's GL context stays tied to the window.
    for (int i : {kOpenVRWindow, kOculusWindow})
      if (windows_[i].hwnd) ShowWindow(windows_[i].hwnd, SW_HIDE);
    if (isHeadsetMode(mode)) stopHeadsetView();
    freeBuffers();
    mode_ = 0;
  }
  renderer_ = nullptr;
}

// The pixel buffers stay as they are: a swap changes the titles and asks for a repaint.
void StereoDisplay::setSwapEyes(bool swap) {
  TUtils::CriticalSectionLock l(&lock_);
  swap_ = swap;
  updateWindowTitles();
}

// The callers hold lock_. Records without a window get their title too, and createDisplayWindow
// uses it later.
void StereoDisplay::updateWindowTitles() {
  const bool swapped = swap_.load();
  for (StereoWindowRecord& w : windows_) {
    w.title = w.titles[swapped ? 1 : 0];
    if (w.hwnd) {
      SetWindowTextW(w.hwnd, w.title);
      InvalidateRect(w.hwnd, nullptr, FALSE);
    }
  }
}

// Takes whole rows only: the x position is ignored, and a row whose length differs from the image
// width is dropped. Rows outside the image or arriving while the display is stopped are dropped as
// well.
void StereoDisplay::putPixels(int, int y, int count, const BMM_Color_fl* pixels) {
  static_assert(sizeof(BMM_Color_fl) == 4 * sizeof(float), "rows are float RGBA");
  TUtils::CriticalSectionLock l(&lock_);
  const int mode = mode_.load();
  if (mode == 0 || !pixels || y < 0 || y >= imageHeight_ || count != imageWidth_) return;
  int r = y;
  uint32_t* first = left_;
  uint32_t* second = right_;
  // In an over-under image 1080 high, row 700 is row 160 of the second eye. The swap sends its
  // first mix to the right buffer and its second to the left, so each anaglyph buffer combines one
  // eye's first mix with the other eye's second.
  if (layout_ == kOverUnder && y >= eyeHeight_) {
    r = y - eyeHeight_;
    std::swap(first, second);
  }
  const size_t row = static_cast<size_t>(r) * static_cast<size_t>(eyeWidth_);
  first += row;
  second += row;
  const float* source = reinterpret_cast<const float*>(pixels);
  // Taken after lock_; it keeps the buffers from being freed or read under this lock while the row
  // is written.
  std::lock_guard<std::mutex> buffers(bufferLock_);
  const int n1 = std::min(count, eyeWidth_);
  stereo::convertRow(mode, n1, source, first, second, gamma_);
  if (layout_ == kSideBySide) {
    // The right half: from pixel count - n1 on (an odd width skips the middle pixel), into the
    // buffers the other way round.
    const int n2 = std::min(count - n1, eyeWidth_);
    // With 1921 pixels n1 and n2 are both 960. The second half starts at pixel 961 and pixel 960
    // is left out.
    stereo::convertRow(mode, n2, source + static_cast<size_t>(count - n1) * 4, second, first, gamma_);
  }
}

void StereoDisplay::imageUpdated(int x0, int y0, int x1, int y1) {
  // An empty rectangle is ignored; for any other the whole windows are repainted, not just the
  // part that changed.
  if (x1 - x0 < 1 || y1 - y0 < 1) return;
  HWND left, right, combined;
  int mode;
  {
    // The handles and mode change on the UI thread: read them as one.
    TUtils::CriticalSectionLock l(&lock_);
    left = windows_[kLeftWindow].hwnd;
    right = windows_[kRightWindow].hwnd;
    combined = windows_[kCombinedWindow].hwnd;
    mode = mode_.load();
  }
  if (left) InvalidateRect(left, nullptr, FALSE);
  if (right) InvalidateRect(right, nullptr, FALSE);
  if (isHeadsetMode(mode)) startThreads();
  if (combined) InvalidateRect(combined, nullptr, FALSE);
  if (VRViewRenderMask* m = mask_.load()) {
    // fetch_add returns the old count, so the test holds on the second update alone. Later updates
    // leave the disabled flag as it is.
    if (m->updates.fetch_add(1) + 1 == 2) m->disabled.store(0, std::memory_order_release);
  }
}

// Fills the record's handle and returns true, or leaves the handle null and returns false. The
// caller sets mode_, the eye size and the title beforehand.
bool StereoDisplay::createDisplayWindow(int index) {
  StereoWindowRecord& w = windows_[index];
  const bool headset = index == kOpenVRWindow || index == kOculusWindow;
  RECT r{0, 0, headset ? kHeadsetClientWidth : eyeWidth_, headset ? kHeadsetClientHeight : eyeHeight_};
  // Grows the rectangle by the frame, so that the client area gets the wanted size and not the
  // whole window.
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  DWORD style = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
  DWORD exStyle = 0;
  if (w.placementSaved) {
    exStyle = static_cast<DWORD>(w.closedExStyle);
    // The window is created hidden here; SetWindowPlacement below shows it in its saved state, so
    // it does not flash up at another place first.
    style = static_cast<DWORD>(w.closedStyle) & ~static_cast<DWORD>(WS_VISIBLE);
  }
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  int width = r.right - r.left, height = r.bottom - r.top;
  if (w.placementSaved) {
    x = w.placement.rcNormalPosition.left;
    y = w.placement.rcNormalPosition.top;
    width = w.placement.rcNormalPosition.right - x;
    height = w.placement.rcNormalPosition.bottom - y;
  }
  w.hwnd = CreateWindowExW(exStyle, kWindowClass, w.title, style, x, y, width, height, hostWindow(), nullptr,
                           displayModule(), nullptr);
  if (!w.hwnd) return false;
  if (w.placementSaved) SetWindowPlacement(w.hwnd, &w.placement);
  // Mode 6 can't draw without a stereo pixel format, so the window is given up when the context
  // fails.
  if (mode_.load() == 6 && index == kCombinedWindow && !initGLStereoContext(w.hwnd, false)) {
    DestroyWindow(w.hwnd);
    w.hwnd = nullptr;
    return false;
  }
  // Messages sent during creation arrive before this, while the slot still holds 0, so the window
  // procedure has to cope with a null display pointer.
  SetWindowLongPtrW(w.hwnd, 0, reinterpret_cast<LONG_PTR>(this));
  updateClientOrigin(index);
  updateViewport(index);
  return true;
}

void StereoDisplay::updateViewport(int index) {
  StereoWindowRecord& w = windows_[index];
  RECT c{};
  if (w.hwnd) GetClientRect(w.hwnd, &c);
  w.clientWidth = c.right - c.left;
  w.clientHeight = c.bottom - c.top;
  if (eyeWidth_ > 0 && eyeHeight_ > 0) {
    // Integer ratios of the two axes decide which one limits the fitted image.
    const int64_t sx = static_cast<int64_t>(w.clientWidth) * 65536 / eyeWidth_;
    const int64_t sy = static_cast<int64_t>(w.clientHeight) * 65536 / eyeHeight_;
    if (sx <= sy) {
      w.fittedWidth = static_cast<int>(static_cast<int64_t>(eyeWidth_) * w.clientWidth / eyeWidth_);
      w.fittedHeight = static_cast<int>(static_cast<int64_t>(eyeHeight_) * w.clientWidth / eyeWidth_);
    } else {
      w.fittedWidth = static_cast<int>(static_cast<int64_t>(eyeWidth_) * w.clientHeight / eyeHeight_);
      w.fittedHeight = static_cast<int>(static_cast<int64_t>(eyeHeight_) * w.clientHeight / eyeHeight_);
    }
  } else {
    // No image yet: this branch also keeps the divisions above from a zero divisor.
    w.fittedWidth = w.fittedHeight = 0;
  }
  w.offsetX = (w.clientWidth - w.fittedWidth) / 2;
  w.offsetY = (w.clientHeight - w.fittedHeight) / 2;
  staging_.clear();
  const int mode = mode_.load();
  if (mode == 6) {
    glViewport(0, 0, w.clientWidth, w.clientHeight);
  } else if (!isHeadsetMode(mode)) {
    int fw = w.fittedWidth, fh = w.fittedHeight;
    if (mode == 1) {
      // One staging buffer serves both windows.
      fw = std::max(windows_[kLeftWindow].fittedWidth, windows_[kRightWindow].fittedWidth);
      fh = std::max(windows_[kLeftWindow].fittedHeight, windows_[kRightWindow].fittedHeight);
    }
    // A window too small to show anything, such as a minimised one, leaves the staging buffer
    // empty.
    if (w.fittedWidth >= 2 && w.fittedHeight >= 2)
      staging_.assign(static_cast<size_t>(fw) * static_cast<size_t>(fh), 0);
  }
}

void StereoDisplay::updateClientOrigin(int index) {
  StereoWindowRecord& w = windows_[index];
  if (!w.hwnd) return;
  RECT window{}, frame{0, 0, 0, 0};
  GetWindowRect(w.hwnd, &window);
  // Applied to an empty rectangle this yields the frame's margins, with left and top negative. For
  // a window at 100, 100 and margins of -8 and -31 the client origin is 108, 131.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE)));
  w.clientOrigin.x = window.left - frame.left;
  w.clientOrigin.y = window.top - frame.top;
}

int StereoDisplay::windowIndexOf(HWND hwnd) const {
  for (int i = 0; i < kWindowCount; i++)
    if (hwnd && windows_[i].hwnd == hwnd) return i;
  return -1;
}

int StereoDisplay::texturesPerSet() const {
  // A cube needs six faces per eye, so a stereo mode with the cube option uses 12 textures.
  const int perEye = cameraOption_ == kCubeOption ? 6 : 1;
  return isStereoMode(mode_.load()) ? 2 * perEye : perEye;
}

// Reads without a lock, so a drawing thread never waits on maskWriteLock_. The copy is kept only
// if the sequence number was even and did not change meanwhile: 4 before and 6 after means a write
// came between, and the copy is made again. MaskView must consist of floats alone, in the order
// the writer uses.
StereoDisplay::MaskView StereoDisplay::maskView() const {
  MaskView v;
  float* out = reinterpret_cast<float*>(&v);
  constexpr size_t n = sizeof(MaskView) / sizeof(float);
  for (;;) {
    const uint32_t before = maskSequence_.load(std::memory_order_acquire);
    if (before & 1u) continue;  // a write is in progress
    for (size_t i = 0; i < n; i++) out[i] = maskValues_[i].load(std::memory_order_relaxed);
    // Keeps the value loads ahead of the second look at the sequence; otherwise a torn copy could
    // pass the test.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (maskSequence_.load(std::memory_order_relaxed) == before) return v;
  }
}

void StereoDisplay::setMaskView(const float* eyeBounds, const float* activeBounds, const float* poses) {
  // The sequence protects readers but not two writers at once, so writers take turns here.
  std::lock_guard<std::mutex> l(maskWriteLock_);
  setMaskViewLocked(eyeBounds, activeBounds, poses);
}

// The caller holds maskWriteLock_. A null pointer leaves its group unchanged, yet readers still
// see one consistent set.
void StereoDisplay::setMaskViewLocked(const float* eyeBounds, const float* activeBounds, const float* poses) {
  // Offsets in floats: two poses of 12 fill 0 to 23, two eye bounds of 4 fill 24 to 31, and the
  // active bounds fill 32 to 35. They have to match the layout of MaskView.
  constexpr size_t kPose = 0, kEyeBounds = 24, kActive = 32;
  // Makes the number odd, which tells readers to wait. The fence after it keeps the new values
  // from being seen before the odd number.
  maskSequence_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  if (poses)
    for (size_t i = 0; i < 24; i++) maskValues_[kPose + i].store(poses[i], std::memory_order_relaxed);
  if (eyeBounds)
    for (size_t i = 0; i < 8; i++) maskValues_[kEyeBounds + i].store(eyeBounds[i], std::memory_order_relaxed);
  if (activeBounds)
    for (size_t i = 0; i < 4; i++) maskValues_[kActive + i].store(activeBounds[i], std::memory_order_relaxed);
  // Even again: the release order makes the values visible to a reader that sees this number.
  maskSequence_.fetch_add(1, std::memory_order_release);
}
