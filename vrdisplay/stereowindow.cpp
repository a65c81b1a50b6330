// The stereo display's window procedure: GDI painting of the plain windows (letter-box bars
// and the resampled eye images, interlaced and checkered by the parity of the client area's
// screen position), full screen on a double click, placement kept on close, and the
// controller message of the Oculus window.
#include <algorithm>

#include "platform/win32/messages.h"
#include "platform/win32/monitors.h"
#include "platform/gpu/glew.h"
#include "platform/gpu/wgl.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/stereoresample.h"
#include "vrdisplay/vrcontrollers.h"

namespace {

struct MonitorSearch {
  POINT cursor;
  RECT found;
  bool ok;
};

BOOL CALLBACK findMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* s = reinterpret_cast<MonitorSearch*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& r = info.rcMonitor;
  // Bounds inclusive; the first monitor that holds the cursor.
  if (s->cursor.x >= r.left && s->cursor.x <= r.right && s->cursor.y >= r.top && s->cursor.y <= r.bottom) {
    s->found = r;
    s->ok = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

LRESULT CALLBACK stereoWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return 0;
  auto* display = reinterpret_cast<StereoDisplay*>(GetWindowLongPtrW(hwnd, 0));
  if (!display) return DefWindowProcW(hwnd, message, wParam, lParam);
  return display->windowProc(hwnd, message, wParam, lParam);
}

LRESULT StereoDisplay::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The controllers' callbacks run without the display lock: a script may take its time
  // while rows keep arriving, or end the session.
  if (message == kMsgControllers && windowIndexOf(hwnd) >= 0) {
    if (isOculusMode(mode_.load())) dispatchVRControllerCallbacks();
    return 0;
  }
  TUtils::CriticalSectionLock l(&lock_);
  const int index = windowIndexOf(hwnd);
  if (index < 0) return DefWindowProcW(hwnd, message, wParam, lParam);
  StereoWindowRecord& w = windows_[index];
  const int mode = mode_.load();
  switch (message) {
    case WM_PAINT:
      if (isHeadsetMode(mode)) break;
      if (mode == 6 && w.fittedWidth >= 2 && w.fittedHeight >= 2) {
        paintGL(index);
        break;
      }
      paintGdi(index);
      return 0;
    case WM_LBUTTONDBLCLK: toggleFullScreen(index); break;
    case WM_MOVING:
      if (mode == 2 || mode == 3) InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_CLOSE:
      if (mode == 6) releaseGLContext(hwnd);
      w.closedStyle = GetWindowLongPtrW(hwnd, GWL_STYLE);
      w.closedExStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
      w.placement.length = sizeof w.placement;
      GetWindowPlacement(hwnd, &w.placement);
      w.placementSaved = true;
      // The headset windows only hide: they keep their GL set-up between sessions.
      if (index == kOpenVRWindow || index == kOculusWindow) {
        ShowWindow(hwnd, SW_HIDE);
      } else {
        w.hwnd = nullptr;
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_MOVE: updateClientOrigin(index); break;
    case WM_SIZE:
      updateViewport(index);
      updateClientOrigin(index);
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void StereoDisplay::paintGdi(int index) {
  StereoWindowRecord& w = windows_[index];
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w.hwnd, &ps);
  if (!dc) return;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, nullPen_);
  const int mode = mode_.load();
  const bool swap = swap_.load();
  const int fw = w.fittedWidth, fh = w.fittedHeight;
  const bool staged = !staging_.empty() && left_ && right_;
  if (staged) {
    // The letter-box bars around the fitted image (a null pen leaves out the right and
    // bottom edges, hence the + 1).
    Rectangle(dc, 0, 0, w.offsetX + 1, w.clientHeight + 1);
    Rectangle(dc, w.offsetX + fw, 0, w.clientWidth + 1, w.clientHeight + 1);
    Rectangle(dc, 0, 0, w.clientWidth + 1, w.offsetY + 1);
    Rectangle(dc, 0, w.offsetY + fh, w.clientWidth + 1, w.clientHeight + 1);
    dib_.bmiHeader.biWidth = fw;
    dib_.bmiHeader.biHeight = -fh;
  }
  uint32_t* staging = staging_.data();
  auto draw = [&]() {
    SetDIBitsToDevice(dc, w.offsetX, w.offsetY, static_cast<DWORD>(fw), static_cast<DWORD>(fh), 0, 0, 0,
                      static_cast<UINT>(fh), staging, &dib_, DIB_RGB_COLORS);
  };
  if (staged && (mode == 1 || mode == 4 || mode == 5 || mode == 7)) {
    const uint32_t* source = mode == 1 ? ((index == kLeftWindow) != swap ? left_ : right_) : (swap ? right_ : left_);
    stereo::resizeImageBilinear(false, eyeWidth_, eyeHeight_, fw, fh, source, staging);
    draw();
  } else if (staged && mode == 2) {
    // The eye of the even rows follows the parity of the image's first screen row.
    const int p = (w.clientOrigin.y + w.offsetY) & 1;
    const bool rightEven = (swap ? 1 : 0) == p;
    const uint32_t* even = rightEven ? right_ : left_;
    const uint32_t* odd = rightEven ? left_ : right_;
    stereo::resizeImageBilinear(true, eyeWidth_, eyeHeight_, fw, (fh + 1) / 2, even, staging);
    if (fh / 2 > 0) stereo::resizeImageBilinear(true, eyeWidth_, eyeHeight_, fw, fh / 2, odd, staging + fw);
    draw();
  } else if (staged && mode == 3) {
    const int p = (w.clientOrigin.y + w.offsetY) & 1;
    const int q = (w.clientOrigin.x + w.offsetX) & 1;
    const bool rightFirst = ((swap ? 1 : 0) != p) == (q != 0);
    // The eye drawn from column 0 on, the other from column 1 on.
    stereo::resizeImageBilinearInterleaved(rightFirst, eyeWidth_, eyeHeight_, fw, fh, left_, staging);
    stereo::resizeImageBilinearInterleaved(!rightFirst, eyeWidth_, eyeHeight_, fw, fh, right_, staging);
    draw();
  } else {
    Rectangle(dc, 0, 0, w.clientWidth + 1, w.clientHeight + 1);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  EndPaint(w.hwnd, &ps);
}

void StereoDisplay::toggleFullScreen(int index) {
  StereoWindowRecord& w = windows_[index];
  if (!w.fullScreen) {
    MonitorSearch search{{0, 0}, {0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYSCREEN)}, false};
    GetCursorPos(&search.cursor);
    EnumDisplayMonitors(nullptr, nullptr, findMonitor, reinterpret_cast<LPARAM>(&search));
    const RECT& m = search.found;
    w.savedStyle = GetWindowLongPtrW(w.hwnd, GWL_STYLE);
    w.savedExStyle = GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE);
    GetWindowRect(w.hwnd, &w.savedRect);
    SetWindowLongPtrW(w.hwnd, GWL_STYLE, (w.savedStyle & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    SetWindowPos(w.hwnd, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    w.fullScreen = true;
  } else {
    SetWindowLongPtrW(w.hwnd, GWL_STYLE, w.savedStyle);
    SetWindowLongPtrW(w.hwnd, GWL_EXSTYLE, w.savedExStyle);
    const RECT& r = w.savedRect;
    SetWindowPos(w.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    w.fullScreen = false;
  }
}
