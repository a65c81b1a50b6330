// Window and thread timers of the stand-in.
//
// A timer belongs to the thread that set it (for a window timer, the window's thread,
// which must be the caller). It does not queue anything: when the thread's loop finds no
// other message and the timer is due on the stand-in's clock (clock.h), it takes one
// WM_TIMER (wParam = the id, lParam = the timer procedure or 0), and the timer is due
// again one period later. Periods that passed unseen collapse into one WM_TIMER, as on
// Windows. With a frozen clock, timers fire exactly when a test advances the clock past
// their due time.
#pragma once

#include <vector>

#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

typedef void(CALLBACK* TIMERPROC)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// The timer id (1 for a window timer of id 0), or 0 on failure. A window timer replaces
// the window's timer of the same id. Without a window, an id naming an existing thread
// timer of the caller replaces it; otherwise a new id is chosen. Periods are clamped to
// USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// FALSE with ERROR_INVALID_PARAMETER when there is no such timer.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

namespace win32 {

struct TimerInfo {
  HWND hwnd;
  UINT_PTR id;
  UINT periodMs;
  uint64_t dueNanoseconds;  // on the stand-in's clock
  TIMERPROC proc;
};

// The timers of a window (null: the thread timers of the calling thread), by id.
std::vector<TimerInfo> timersOf(HWND hwnd);

}  // namespace win32
