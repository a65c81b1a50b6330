// The monotonic clock of the stand-in: the system clock plus an offset, or a frozen value.
#include "platform/win32/clock.h"

#include <time.h>

#include <mutex>

namespace win32 {

namespace {

// Keeps one process-wide time in nanoseconds and derives both the tick counts and the performance
// counter from it, so freezing or moving the clock shifts them together. The time, frequency and
// availability sit in one ClockState; the free functions take its mutex, then call the Locked
// methods, which rely on the caller holding it. That mutex is not recursive, so no function may
// call another locking one while it holds the lock.
uint64_t systemNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct ClockState {
  std::mutex lock;
  bool frozen = false;
  uint64_t frozenAt = 0;  // the clock's value while frozen
  int64_t offset = 0;     // clock = system + offset while running
  LONGLONG frequency = kDefaultPerformanceFrequency;
  bool counterAvailable = true;

  uint64_t nowLocked() const {
    return frozen ? frozenAt : static_cast<uint64_t>(static_cast<int64_t>(systemNanoseconds()) + offset);
  }
  // Writes only the field that the current mode reads. While running, a system time of 500 and t
  // of 200 store an offset of -300, and the clock goes on from 200.
  void setLocked(uint64_t t) {
    if (frozen)
      frozenAt = t;
    else
      offset = static_cast<int64_t>(t) - static_cast<int64_t>(systemNanoseconds());
  }
};

ClockState& state() {
  static auto* s = new ClockState;  // never destroyed: read during exit
  return *s;
}

}  // namespace

uint64_t clockNanoseconds() {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.nowLocked();
}

void setClockNanoseconds(uint64_t t) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.setLocked(t);
}

void advanceClockNanoseconds(uint64_t d) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Reading and writing under one lock keeps two threads' advances from overwriting each other.
  s.setLocked(s.nowLocked() + d);
}

void freezeClock(bool frozen) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (frozen == s.frozen) return;
  // The time must be read under the old mode, before the flag flips; setLocked then stores it in
  // the new mode's field, so the clock doesn't jump.
  uint64_t now = s.nowLocked();
  s.frozen = frozen;
  s.setLocked(now);
}

bool clockFrozen() {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.frozen;
}

bool setPerformanceFrequency(LONGLONG ticksPerSecond) {
  if (ticksPerSecond < 1) return false;
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.frequency = ticksPerSecond;
  return true;
}

void setPerformanceCounterAvailable(bool available) {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.counterAvailable = available;
}

void resetClock() {
  ClockState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // frozenAt may keep its old value, since freezeClock rewrites it before it is read again.
  s.frozen = false;
  s.offset = 0;
  s.frequency = kDefaultPerformanceFrequency;
  s.counterAvailable = true;
}

void FrozenClock::advanceTicks(uint64_t ticks) {
  LARGE_INTEGER f;
  // With the counter switched off the query fails, and the default frequency stands in.
  if (!QueryPerformanceFrequency(&f)) f.QuadPart = kDefaultPerformanceFrequency;
  // Round up so that the counter moves by exactly the ticks asked for.
  unsigned __int128 ns = (static_cast<unsigned __int128>(ticks) * 1000000000u + static_cast<uint64_t>(f.QuadPart) - 1) /
                         static_cast<uint64_t>(f.QuadPart);
  advanceClockNanoseconds(static_cast<uint64_t>(ns));
}

}  // namespace win32

ULONGLONG GetTickCount64() { return win32::clockNanoseconds() / 1000000u; }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  win32::ClockState& s = win32::state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!count || !s.counterAvailable) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // The product needs 128 bits: at 10 MHz it outgrows 64 bits once the clock passes about 1,845
  // seconds.
  unsigned __int128 ticks = static_cast<unsigned __int128>(s.nowLocked()) * static_cast<uint64_t>(s.frequency);
  count->QuadPart = static_cast<LONGLONG>(ticks / 1000000000u);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  win32::ClockState& s = win32::state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!frequency || !s.counterAvailable) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  frequency->QuadPart = s.frequency;
  return TRUE;
}
