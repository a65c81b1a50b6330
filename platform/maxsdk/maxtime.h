// The host's clock: current time (the time slider), ticks per frame and the animation range.
// This module is the one owner of that state; the core interface's GetTime/SetTime read and write it.
#pragma once

#include <map>

#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

// Ticks per frame (160 by default: 30 frames per second at 4800 ticks per second).
int GetTicksPerFrame();
void SetTicksPerFrame(int ticks);
int GetFrameRate();           // frames per second
void SetFrameRate(int rate);  // sets ticks per frame to 4800 / rate

namespace MaxTime {
TimeValue Current();
void SetCurrent(TimeValue t);
Interval AnimRange();  // [0, 100 frames] by default
void SetAnimRange(const Interval& range);
// Back to the defaults above (tests call it between cases).
void Reset();
}  // namespace MaxTime

// Calls counted per time (evaluations, conversions), for tests that prove work was done once.
class TimeCounter {
 public:
  void Count(TimeValue t) { ++counts[t]; }
  int At(TimeValue t) const {
    auto it = counts.find(t);
    return it == counts.end() ? 0 : it->second;
  }
  int Total() const {
    int n = 0;
    for (const auto& entry : counts) n += entry.second;
    return n;
  }
  void Reset() { counts.clear(); }

 private:
  std::map<TimeValue, int> counts;
};
