// Display monitors: enumeration and monitor rectangles. The stand-in's monitors are a list a
// test can set; by default one monitor covers the screen of GetSystemMetrics.
#pragma once

#include <vector>

#include "platform/win32/window.h"

typedef struct HMONITOR__* HMONITOR;
typedef struct HDC__* HDC;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;

#define MONITORINFOF_PRIMARY 0x00000001
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002

typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR monitor, HDC hdc, LPRECT rect, LPARAM data);

// Calls proc for every monitor (the device context and clip are not supported: null only).
BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
inline BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) { return GetMonitorInfoW(monitor, info); }
HMONITOR MonitorFromPoint(POINT point, DWORD flags);

namespace win32 {

// The monitors' rectangles, the first being the primary one; an empty list restores the one
// default monitor.
void setMonitors(const std::vector<RECT>& monitors);
std::vector<RECT> monitors();

}  // namespace win32
