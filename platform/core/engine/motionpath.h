// Motion along key frames: the transform a moving node or camera has at a moment of its keys,
// and the moment a pass shows.
#pragma once

#include <vector>

#include "foundation/matrix.h"

namespace TUtils {

class TeskFrameData;

// A key of a moving node or camera: its transform at a time (frames).
struct EngineMotionKey {
  double time;
  Transform toWorld;
};

// The span of time a pass is taken from: a frame's open shutter (times in frames), or, when
// not set, each path's own key range.
struct MotionWindow {
  bool set = false;
  double open = 0.0, close = 0.0;
};

// The open shutter of a production frame: its record's motion-blur window, when it has one
// (a frame's keys then show only that frame's moment, whatever keys earlier frames left).
// Interactive renders and frames without a record use each path's key range.
MotionWindow frameShutter(const TeskFrameData* frame, bool production);

// The time of fraction u (0 to 1) of the window, or of the keys' range when the window is
// not set. keys holds one key or more.
double motionTime(const std::vector<EngineMotionKey>& keys, const MotionWindow& window, double u);

// The transform at time t, blended between the two keys around it; the first or last key's
// before or after them. keys holds one key or more.
Transform transformAt(const std::vector<EngineMotionKey>& keys, double t);

}  // namespace TUtils
