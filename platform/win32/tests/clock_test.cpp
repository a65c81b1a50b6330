// The stand-in clock: tick counts and the performance counter, running and frozen.
#include <time.h>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"

namespace {

// A failed query is recorded as a test failure but does not stop the caller, so this helper suits
// only tests in which the counter is available.
LONGLONG counter() {
  LARGE_INTEGER c;
  EXPECT_TRUE(QueryPerformanceCounter(&c));
  return c.QuadPart;
}

TEST(ClockRunning, FollowsTheSystemMonotonicClock) {
  // The clock's settings outlast a single call, so the comparison with the system clock starts
  // from a reset.
  win32::resetClock();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const ULONGLONG systemMs = static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000;
  const ULONGLONG t0 = GetTickCount64();
  // The system time was read first, so the tick count cannot be lower; the upper bound leaves a
  // second for scheduling delays.
  EXPECT_GE(t0, systemMs);
  EXPECT_LT(t0, systemMs + 1000);
  LARGE_INTEGER f;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10000000);
  const LONGLONG c0 = counter();
  Sleep(20);
  EXPECT_GE(counter() - c0, 200000);  // 20 ms at 10 MHz
  EXPECT_GE(GetTickCount64() - t0, 20u);
}

TEST(ClockFrozen, MovesOnlyWhenAdvanced) {
  win32::FrozenClock clock;
  const ULONGLONG t0 = GetTickCount64();
  const LONGLONG c0 = counter();
  Sleep(15);
  EXPECT_EQ(GetTickCount64(), t0);
  EXPECT_EQ(counter(), c0);
  // At 10 MHz, 100000 ticks are 10 ms; the 1500 ms added below are 15000000 ticks, giving 1510 ms
  // and 15100000 ticks in total.
  clock.advanceTicks(100000);
  EXPECT_EQ(counter() - c0, 100000);
  EXPECT_EQ(GetTickCount64() - t0, 10u);
  clock.advanceMilliseconds(1500);
  EXPECT_EQ(GetTickCount64() - t0, 1510u);
  EXPECT_EQ(counter() - c0, 15100000);
}

TEST(ClockFrozen, RunsOnFromTheFrozenTimeWhenReleased) {
  win32::FrozenClock clock;
  win32::setClockNanoseconds(5000000000ull);  // 5 s
  win32::freezeClock(false);
  EXPECT_FALSE(win32::clockFrozen());
  const ULONGLONG t = GetTickCount64();
  EXPECT_GE(t, 5000u);
  EXPECT_LT(t, 6000u);  // no jump back to the system's time
}

TEST(ClockTicks, GetTickCountWrapsAfter32Bits) {
  win32::FrozenClock clock;
  // The 64-bit literal keeps the shift from overflowing. The time is 4294967301 ms, whose low 32
  // bits are 5.
  win32::setClockNanoseconds(((1ull << 32) + 5) * 1000000u);
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(GetTickCount64(), (1ull << 32) + 5);
}

TEST(ClockCounter, FrequencyAndAvailabilityAreSettable) {
  win32::FrozenClock clock;
  win32::setClockNanoseconds(2000000000ull);
  struct Case {
    LONGLONG frequency;
    // The expected count is twice the frequency, as the clock stands at 2 s: 3579545 gives
    // 7159090.
    LONGLONG at2s;
  } cases[] = {{10000000, 20000000}, {3579545, 7159090}, {1000000000, 2000000000}, {1, 2}};
  for (const Case& c : cases) {
    ASSERT_TRUE(win32::setPerformanceFrequency(c.frequency));
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    EXPECT_EQ(f.QuadPart, c.frequency);
    EXPECT_EQ(counter(), c.at2s) << c.frequency;
  }
  EXPECT_FALSE(win32::setPerformanceFrequency(0));
  win32::setPerformanceCounterAvailable(false);
  LARGE_INTEGER v{};
  // Called directly because counter() expects success.
  EXPECT_FALSE(QueryPerformanceCounter(&v));
  EXPECT_FALSE(QueryPerformanceFrequency(&v));
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

}  // namespace
