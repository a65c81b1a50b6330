// Spot light cones.
#include "platform/core/engine/spotcone.h"

#include <algorithm>
#include <cmath>

namespace TUtils {

// Turns the full cone angles into cosines of their halves, so that factor places a direction with
// one dot product; a cosine falls as its angle grows, so the hotspot's is the larger.
SpotCone::SpotCone(float hotspot, float falloff, bool overshoot) {
  constexpr float kPi = 3.14159265f;
  if (overshoot || !(falloff > 0.0f)) return;
  const float fall = std::min(falloff, 2.0f * kPi) * 0.5f;
  // Equal cones leave no range between them for factor to divide by.
  const float hot = std::clamp(hotspot * 0.5f, 0.0f, fall);
  limits_ = true;
  cosFall_ = std::cos(std::min(fall, kPi));
  cosHot_ = std::cos(std::min(hot, kPi));
}

float SpotCone::factor(const Vector& axis, const Vector& toPoint) const {
  if (!limits_) return 1.0f;
  const float c = dot(axis, toPoint);
  if (c >= cosHot_) return 1.0f;
  if (c <= cosFall_) return 0.0f;
  // Smooth in the angle's cosine between the two cones.
  const float s = (c - cosFall_) / (cosHot_ - cosFall_);
  return s * s * (3.0f - 2.0f * s);
}

}  // namespace TUtils
