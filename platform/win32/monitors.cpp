// Display monitors of the stand-in.
#include "platform/win32/monitors.h"

#include <mutex>

namespace {

// Answers monitor queries from a list of rectangles guarded by a mutex. Each query works on its
// own copy, so an enumeration callback may call setMonitors without blocking or disturbing the
// loop. A handle is a list position plus one and therefore names whatever rectangle stands there
// when it is used.
std::mutex monitorLock;
std::vector<RECT> monitorList;

std::vector<RECT> current() {
  std::lock_guard<std::mutex> l(monitorLock);
  if (monitorList.empty()) return {RECT{0, 0, win32::kScreenWidth, win32::kScreenHeight}};
  return monitorList;
}

// Monitor handles are their index plus one.
HMONITOR handleOf(size_t i) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(i + 1)); }

}  // namespace

BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  if (hdc || clip || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<RECT> list = current();
  for (size_t i = 0; i < list.size(); i++)
    if (!proc(handleOf(i), nullptr, &list[i], data)) break;
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  const std::vector<RECT> list = current();
  const uintptr_t index = reinterpret_cast<uintptr_t>(monitor);
  // Valid handles run from 1 to the list size: with two monitors, handle 2 reads list[1] and
  // handle 3 is refused.
  if (!info || info->cbSize < sizeof(MONITORINFO) || index == 0 || index > list.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = list[index - 1];
  info->rcWork = list[index - 1];
  info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  const std::vector<RECT> list = current();
  for (size_t i = 0; i < list.size(); i++)
    if (PtInRect(&list[i], point)) return handleOf(i);
  return flags == MONITOR_DEFAULTTONULL ? nullptr : handleOf(0);
}

namespace win32 {

void setMonitors(const std::vector<RECT>& list) {
  std::lock_guard<std::mutex> l(monitorLock);
  monitorList = list;
}

std::vector<RECT> monitors() { return current(); }

}  // namespace win32
