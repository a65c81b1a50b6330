// Window and thread timers, kept in their thread's queue and due on the stand-in's clock.
#include "platform/win32/timers.h"

#include <algorithm>

#include "platform/win32/clock.h"
#include "platform/win32/messages_internal.h"
#include "platform/win32/thread.h"

namespace win32 {

namespace {

// Keeps timers as records in the owning thread's queue and turns due ones into WM_TIMER messages
// on demand. SetTimer and KillTimer edit the caller's queue; the functions ending in Locked are
// the message loop's side and expect the caller to hold the dispatch lock. A record is due once
// the clock reaches its due time, and it stays due until a message is taken with removal, which
// schedules the next period.
constexpr uint64_t kNanosecondsPerMs = 1000000u;

// The result points into the timer vector, so adding or erasing a timer invalidates it.
TimerRecord* findTimerLocked(ThreadQueue& q, HWND hwnd, UINT_PTR id) {
  for (TimerRecord& t : q.timers)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

// Thread timer ids are chosen from a counter that skips ids in use.
UINT_PTR newThreadTimerIdLocked(ThreadQueue& q) {
  // One counter serves all threads, guarded by the dispatch lock that SetTimer holds. Zero is
  // skipped because SetTimer returns it for failure.
  static UINT_PTR next = 0x7FF0;
  for (;;) {
    const UINT_PTR id = next++;
    if (next == 0) next = 1;
    if (id != 0 && !findTimerLocked(q, nullptr, id)) return id;
  }
}

}  // namespace

void noteExpiredTimersLocked(ThreadQueue& q, uint64_t now) {
  for (TimerRecord& t : q.timers) {
    // The expired flag lets one expiry raise QS_TIMER once, however often this runs. Taking the
    // message or setting the timer again clears it.
    if (!t.expired && t.due <= now) {
      t.expired = true;
      q.changeBits |= QS_TIMER;
    }
  }
}

bool hasDueTimerLocked(const ThreadQueue& q, uint64_t now) {
  return std::any_of(q.timers.begin(), q.timers.end(), [now](const TimerRecord& t) { return t.due <= now; });
}

bool takeTimerMessageLocked(ThreadQueue& q, HWND filter, bool remove, uint64_t now, MSG* out) {
  TimerRecord* best = nullptr;
  // The earliest due time wins; on a tie the record nearer the front does.
  for (TimerRecord& t : q.timers)
    if (t.due <= now && windowMatchesFilterLocked(filter, t.hwnd) && (!best || t.due < best->due)) best = &t;
  if (!best) return false;
  *out = MSG{best->hwnd,
             WM_TIMER,
             best->id,
             reinterpret_cast<LPARAM>(best->proc),
             static_cast<DWORD>(now / kNanosecondsPerMs),
             cursorPositionLocked()};
  if (remove) {
    // Periods that passed unseen collapse into this one message.
    const uint64_t period = best->periodMs * kNanosecondsPerMs;
    // With a 10 ms period and a due time of 100 ms, taking it at 105 gives 110, which keeps the
    // rhythm. At 125 the next step, 110, has passed, so the timer restarts from now and is due at
    // 135.
    best->due = best->due + period > now ? best->due + period : now + period;
    best->expired = false;
  }
  return true;
}

uint64_t nextTimerDueLocked(const ThreadQueue& q, uint64_t now) {
  uint64_t next = UINT64_MAX;
  // Timers already due are left out, so a result of UINT64_MAX means only that nothing lies in the
  // future; hasDueTimerLocked answers for the present.
  for (const TimerRecord& t : q.timers)
    if (t.due > now) next = std::min(next, t.due);
  return next;
}

void dropWindowTimersLocked(ThreadQueue& q, HWND hwnd) {
  q.timers.erase(
      std::remove_if(q.timers.begin(), q.timers.end(), [hwnd](const TimerRecord& t) { return t.hwnd == hwnd; }),
      q.timers.end());
}

bool timerProcValidLocked(const ThreadQueue& q, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  // All three must match: after a timer is killed, or set again with another procedure, its old
  // procedure no longer passes.
  return std::any_of(q.timers.begin(), q.timers.end(),
                     [&](const TimerRecord& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

std::vector<TimerInfo> timersOf(HWND hwnd) {
  std::vector<TimerInfo> out;
  const DWORD self = GetCurrentThreadId();
  DispatchLock g;
  DWORD owner = self;
  if (hwnd) {
    WindowObject* w = liveWindowLocked(hwnd);
    if (!w) return out;
    owner = w->threadId;
  }
  if (ThreadQueue* q = queueOfThreadLocked(owner)) {
    for (const TimerRecord& t : q->timers)
      if (t.hwnd == hwnd) out.push_back(TimerInfo{t.hwnd, t.id, t.periodMs, t.due, t.proc});
  }
  std::sort(out.begin(), out.end(), [](const TimerInfo& a, const TimerInfo& b) { return a.id < b.id; });
  return out;
}

}  // namespace win32

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  win32::ThreadQueue& q = win32::currentQueue();
  const UINT period = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  // The clock is read before the lock is taken, so waiting for the lock does not postpone the
  // timer.
  const uint64_t due = win32::clockNanoseconds() + period * win32::kNanosecondsPerMs;
  win32::DispatchLock g;
  if (hwnd) {
    win32::WindowObject* w = win32::liveWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->threadId != q.threadId) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  } else if (!id || !win32::findTimerLocked(q, nullptr, id)) {
    id = win32::newThreadTimerIdLocked(q);
  }
  // Setting an existing timer replaces the whole record, which restarts its period and clears its
  // expiry.
  const win32::TimerRecord record{hwnd, id, period, due, proc, false};
  if (win32::TimerRecord* t = win32::findTimerLocked(q, hwnd, id))
    *t = record;
  else
    q.timers.push_back(record);
  // A window timer of id 0 is still stored under 0, and KillTimer finds it by 0; the 1 only
  // distinguishes success from failure.
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  win32::ThreadQueue& q = win32::currentQueue();
  win32::DispatchLock g;
  if (hwnd) {
    win32::WindowObject* w = win32::liveWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->threadId != q.threadId) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  win32::TimerRecord* t = win32::findTimerLocked(q, hwnd, id);
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pointer's distance from the start of the vector is the record's index: the third record
  // gives 2.
  q.timers.erase(q.timers.begin() + (t - q.timers.data()));
  return TRUE;
}
