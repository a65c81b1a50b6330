// The host's clock: current time (the time slider), ticks per frame and the animation range.
// This module is the one owner of that state; the core interface's GetTime/SetTime read and write it.
#pragma once

#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

// Ticks per frame (160 by default: 30 frames per second at 4800 ticks per second).
int GetTicksPerFrame();
void SetTicksPerFrame(int ticks);
int GetFrameRate();            // frames per second
void SetFrameRate(int rate);   // sets ticks per frame to 4800 / rate

namespace MaxTime {
TimeValue Current();
void SetCurrent(TimeValue t);
Interval AnimRange();        // [0, 100 frames] by default
void SetAnimRange(const Interval& range);
// Back to the defaults above (tests call it between cases).
void Reset();
}  // namespace MaxTime
