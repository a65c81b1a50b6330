// Window and thread timers on the stand-in's clock.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/tests/window_test_support.h"
#include "platform/win32/windows.h"

namespace {

using win32test::createRecordingWindow;
using win32test::Recorder;

// Drives window and thread timers through the message queue, mostly on a frozen clock that moves
// only when a test advances it, so due times can be checked to the millisecond. SetTimer starts a
// period, advancing the clock makes the timer due, and looking at the queue yields a WM_TIMER that
// dispatching hands to the window procedure or the timer's callback. Timers and queues belong to a
// thread, so most tests first drain what earlier ones left behind. Two tests bring in a second
// thread, to wake a blocked loop and to own a foreign window.
constexpr UINT_PTR kSessionTimer = 22136;

void drainQueue() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Looks without taking, so a test can ask repeatedly and still dispatch the same message later.
bool timerWaiting(HWND h, MSG* m) { return PeekMessageW(m, h, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE; }

TEST(TimersWindow, FireOnTheFrozenClockOncePerPeriod) {
  drainQueue();
  win32::FrozenClock clock;
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  EXPECT_EQ(SetTimer(h, kSessionTimer, 16, nullptr), kSessionTimer);
  ASSERT_EQ(win32::timersOf(h).size(), 1u);
  EXPECT_EQ(win32::timersOf(h)[0].periodMs, 16u);

  MSG m;
  // The period is 16 ms: at 15 nothing may be due, and one more millisecond makes it due.
  clock.advanceMilliseconds(15);
  EXPECT_FALSE(timerWaiting(h, &m));
  clock.advanceMilliseconds(1);
  ASSERT_TRUE(timerWaiting(h, &m));
  EXPECT_EQ(m.wParam, kSessionTimer);
  EXPECT_EQ(m.lParam, 0);
  EXPECT_EQ(m.time, GetTickCount());
  EXPECT_TRUE(timerWaiting(h, &m));  // not taken by PM_NOREMOVE
  log.clear();
  EXPECT_EQ(win32::dispatchPendingMessages(), 1);
  ASSERT_EQ(log.count(WM_TIMER), 1u);
  EXPECT_EQ(log.of(WM_TIMER)[0].wParam, kSessionTimer);
  EXPECT_FALSE(timerWaiting(h, &m));

  // Ten periods unseen give one message; the next is a full period after this look.
  clock.advanceMilliseconds(160);
  // The clock stands at 176 ms after the timer was set, so the next message is due at 192: not yet
  // after 15 more, but after 16.
  EXPECT_EQ(win32::dispatchPendingMessages(), 1);
  clock.advanceMilliseconds(15);
  EXPECT_FALSE(timerWaiting(h, &m));
  clock.advanceMilliseconds(1);
  EXPECT_TRUE(timerWaiting(h, &m));

  // Setting the same id again starts the period anew.
  SetTimer(h, kSessionTimer, 50, nullptr);
  ASSERT_EQ(win32::timersOf(h).size(), 1u);
  // The timer was due a moment ago; setting it again withdraws that pending message as well.
  EXPECT_FALSE(timerWaiting(h, &m));
  clock.advanceMilliseconds(50);
  EXPECT_TRUE(timerWaiting(h, &m));

  EXPECT_TRUE(KillTimer(h, kSessionTimer));
  EXPECT_FALSE(timerWaiting(h, &m));
  EXPECT_FALSE(KillTimer(h, kSessionTimer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(win32::timersOf(h).empty());
  DestroyWindow(h);
}

TEST(TimersWindow, LowerPriorityThanPostsAndPaintsAndEndWithTheWindow) {
  drainQueue();
  win32::FrozenClock clock;
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP | WS_VISIBLE);
  win32::dispatchPendingMessages();  // the first paint
  SetTimer(h, 1, 5, nullptr);        // clamped to the 10 ms minimum
  EXPECT_EQ(win32::timersOf(h)[0].periodMs, USER_TIMER_MINIMUM);
  SetTimer(h, 2, 10, nullptr);
  clock.advanceMilliseconds(10);
  InvalidateRect(h, nullptr, FALSE);
  PostMessageW(h, WM_USER, 0, 0);
  log.clear();
  // Both timers were due before the paint was requested and the message posted, yet they come
  // last: the post goes first, then the paint, then the timers.
  EXPECT_EQ(win32::dispatchPendingMessages(), 4);
  EXPECT_EQ(log.messages(), (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER, WM_TIMER}));
  EXPECT_EQ(log.of(WM_TIMER)[0].wParam, 1u);  // due first (set first)

  DestroyWindow(h);
  EXPECT_TRUE(win32::timersOf(h).empty());
  clock.advanceMilliseconds(100);
  MSG m;
  // Neither a leftover WM_TIMER nor a newly due one may appear for the destroyed window.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The callback has no parameter for user data, so it reports through a global that the test clears
// first.
std::vector<UINT_PTR> g_fired;
void CALLBACK onTimer(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(hwnd, nullptr);
  EXPECT_EQ(message, WM_TIMER);
  g_fired.push_back(id);
}

TEST(TimersThread, ProcedureTimersAndChosenIds) {
  drainQueue();
  win32::FrozenClock clock;
  g_fired.clear();
  // With no window and id 0, the call chooses a nonzero id itself and returns it; that value is
  // needed to replace or kill the timer.
  const UINT_PTR a = SetTimer(nullptr, 0, 20, onTimer);
  const UINT_PTR b = SetTimer(nullptr, 0, 30, onTimer);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(nullptr, a, 40, onTimer), a);  // an existing id is replaced
  EXPECT_EQ(win32::timersOf(nullptr).size(), 2u);

  clock.advanceMilliseconds(40);
  EXPECT_EQ(win32::dispatchPendingMessages(), 2);
  // Replacing the first timer moved it from 20 to 40 ms, so the one due at 30 now fires before it.
  EXPECT_EQ(g_fired, (std::vector<UINT_PTR>{b, a}));

  // Only the procedure of a live timer of this thread is called.
  const MSG forged{nullptr, WM_TIMER, 12345, reinterpret_cast<LPARAM>(&onTimer), 0, {0, 0}};
  // The message carries a valid function pointer but an id that matches no timer, so dispatching
  // it must not call the function.
  DispatchMessageW(&forged);
  EXPECT_EQ(g_fired.size(), 2u);
  KillTimer(nullptr, a);
  KillTimer(nullptr, b);
  EXPECT_TRUE(win32::timersOf(nullptr).empty());
}

TEST(ThreadsTimers, BlockedLoopWakesWhenTheFrozenClockIsAdvanced) {
  win32::FrozenClock clock;
  std::atomic<bool> ready{false};
  std::atomic<int> timers{0};
  std::thread loop([&] {
    // The timer has to be set on the looping thread, and before the flag, so that the clock is not
    // advanced until a timer exists.
    SetTimer(nullptr, 0, 16, nullptr);
    ready = true;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message == WM_TIMER) ++timers;
      if (timers == 2) break;
    }
  });
  while (!ready) Sleep(1);
  Sleep(20);  // real time passes; the frozen clock does not
  EXPECT_EQ(timers.load(), 0);
  clock.advanceMilliseconds(16);
  while (timers < 1) Sleep(1);
  // The second advance must wait for the first message: two periods passing unseen would give only
  // one, and the loop would never count to two.
  clock.advanceMilliseconds(16);
  loop.join();
  EXPECT_EQ(timers.load(), 2);
}

TEST(ThreadsTimers, MsgWaitWakesForATimerOnTheRunningClock) {
  drainQueue();
  const UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
  const DWORD start = GetTickCount();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_TIMER), WAIT_OBJECT_0);
  // GetTickCount counts whole milliseconds, so a 20 ms wait may measure as 19.
  EXPECT_GE(GetTickCount() - start, 19u);
  // The timer stays new input until the thread looks at its queue ...
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_TIMER), WAIT_OBJECT_0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.wParam, id);
  // ... and after the message was taken, only the next period wakes it.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_TIMER), WAIT_TIMEOUT);
  KillTimer(nullptr, id);

  // A window timer belongs to the window's thread.
  Recorder log;
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> done{false};
  std::thread owner([&] {
    // The window must be created on this thread to belong to it, and it is kept alive until the
    // main thread has tried to set its timer.
    other = createRecordingWindow(&log, WS_POPUP);
    while (!done) Sleep(1);
    DestroyWindow(other);
  });
  while (!other) Sleep(1);
  EXPECT_EQ(SetTimer(other, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  done = true;
  owner.join();
}

}  // namespace
