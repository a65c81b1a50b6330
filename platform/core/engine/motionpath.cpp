// Motion along key frames.
#include "platform/core/engine/motionpath.h"

#include <algorithm>

#include "platform/core/sequencedata.h"

namespace TUtils {

MotionWindow frameShutter(const TeskFrameData* frame, bool production) {
  MotionWindow w;
  // A window whose end is at or before its start counts as no window, and motionTime then falls
  // back on the keys' own range.
  if (!production || !frame || !(frame->mbEnd > frame->mbStart)) return w;
  w.set = true;
  w.open = frame->mbStart;
  w.close = frame->mbEnd;
  return w;
}

double motionTime(const std::vector<EngineMotionKey>& keys, const MotionWindow& window, double u) {
  if (window.set) return window.open + u * (window.close - window.open);
  return keys.front().time + u * (keys.back().time - keys.front().time);
}

Transform transformAt(const std::vector<EngineMotionKey>& keys, double t) {
  // With both ends answered here, the search below has at least two keys and a t strictly between
  // the first and the last.
  if (keys.size() == 1 || t <= keys.front().time) return keys.front().toWorld;
  if (t >= keys.back().time) return keys.back().toWorld;
  // Stops at the first key not earlier than t. With keys at 0, 10 and 20 and t = 12, k ends at 2,
  // and the keys at 10 and 20 are blended with f = 0.2.
  size_t k = 1;
  while (k + 1 < keys.size() && keys[k].time < t) k++;
  const EngineMotionKey& a = keys[k - 1];
  const EngineMotionKey& b = keys[k];
  // Two keys at the same time would divide by zero; the earlier one is taken whole instead.
  const float f = b.time > a.time ? static_cast<float>(std::clamp((t - a.time) / (b.time - a.time), 0.0, 1.0)) : 0.0f;
  Transform out;
  for (int i = 0; i < 3; i++) out.m.f[i] = a.toWorld.m.f[i] * (1.0f - f) + b.toWorld.m.f[i] * f;
  out.offs = a.toWorld.offs * (1.0f - f) + b.toWorld.offs * f;
  return out;
}

}  // namespace TUtils
