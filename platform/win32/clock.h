// The stand-in's one monotonic time source, read by GetTickCount, GetTickCount64 and
// the performance counter.
//
// It follows the system's monotonic clock (time since boot, as on Windows) unless a
// test freezes it; a frozen clock moves only when advanced. The performance counter runs
// at a settable frequency (10 MHz by default, as on current Windows) and can be made to
// fail, as on systems without a high-resolution counter.
#pragma once

#include <cstdint>

#include "platform/win32/win32types.h"

DWORD GetTickCount();  // milliseconds, wrapping after 49.7 days
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace win32 {

constexpr LONGLONG kDefaultPerformanceFrequency = 10000000;

// Nanoseconds on the stand-in's clock.
uint64_t clockNanoseconds();
// Moves the clock to t; a running clock runs on from there.
void setClockNanoseconds(uint64_t t);
// Moves the clock forward, frozen or not.
void advanceClockNanoseconds(uint64_t d);
// Stops the clock at its current time, or lets it run on from there.
void freezeClock(bool frozen);
bool clockFrozen();

// Ticks per second of the performance counter; values below 1 are refused.
bool setPerformanceFrequency(LONGLONG ticksPerSecond);
// Makes QueryPerformanceCounter and QueryPerformanceFrequency fail (answer FALSE).
void setPerformanceCounterAvailable(bool available);
// Back to a running clock at the system's time, 10 MHz, counter available.
void resetClock();

// Freezes the clock for a scope and resets it afterwards.
class FrozenClock {
 public:
  FrozenClock() { freezeClock(true); }
  ~FrozenClock() { resetClock(); }
  FrozenClock(const FrozenClock&) = delete;
  FrozenClock& operator=(const FrozenClock&) = delete;

  void advanceNanoseconds(uint64_t d) { advanceClockNanoseconds(d); }
  void advanceMilliseconds(uint64_t ms) { advanceClockNanoseconds(ms * 1000000u); }
  // Ticks of the performance counter at its current frequency (exact when it divides 10^9).
  void advanceTicks(uint64_t ticks);
};

}  // namespace win32
