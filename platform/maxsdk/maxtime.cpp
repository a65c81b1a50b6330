// The host's clock.
#include "platform/maxsdk/maxtime.h"

#include <atomic>

namespace {
std::atomic<int> ticksPerFrame{160};
std::atomic<TimeValue> currentTime{0};
std::atomic<TimeValue> rangeStart{0};
// The range is held in ticks, 100 frames of 160 ticks being 16000, so a later change of ticks per
// frame leaves both ends where they are.
std::atomic<TimeValue> rangeEnd{100 * 160};
}  // namespace

int GetTicksPerFrame() { return ticksPerFrame.load(); }

void SetTicksPerFrame(int ticks) {
  // Zero and negative counts are ignored, which keeps GetFrameRate from dividing by zero.
  if (ticks > 0) ticksPerFrame.store(ticks);
}

int GetFrameRate() { return TIME_TICKSPERSEC / GetTicksPerFrame(); }

void SetFrameRate(int rate) {
  // Integer division rounds down: rate 1000 stores 4 ticks, and GetFrameRate then reports 1200.
  if (rate > 0 && rate <= TIME_TICKSPERSEC) SetTicksPerFrame(TIME_TICKSPERSEC / rate);
}

namespace MaxTime {
TimeValue Current() { return currentTime.load(); }
void SetCurrent(TimeValue t) { currentTime.store(t); }
Interval AnimRange() { return Interval(rangeStart.load(), rangeEnd.load()); }
void SetAnimRange(const Interval& r) {
  rangeStart.store(r.Start());
  rangeEnd.store(r.End());
}
void Reset() {
  ticksPerFrame.store(160);
  currentTime.store(0);
  rangeStart.store(0);
  rangeEnd.store(100 * 160);
}
}  // namespace MaxTime
