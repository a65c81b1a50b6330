// The cone of a spot light: full light inside the hotspot, none outside the falloff, and a
// smooth fall between them; a spot with overshoot lights all around, as an omni light would.
#pragma once

#include "foundation/vector.h"

namespace TUtils {

class SpotCone {
 public:
  SpotCone() = default;
  // hotspot and falloff are the cones' full angles in radians; a hotspot as wide as the falloff
  // (or wider) gives a hard edge.
  SpotCone(float hotspot, float falloff, bool overshoot);
  bool limits() const { return limits_; }
  // The share of the light that reaches a point in direction toPoint (from the light, unit
  // length) of a light aimed along axis (unit length).
  float factor(const Vector& axis, const Vector& toPoint) const;

 private:
  bool limits_ = false;
  float cosHot_ = -1.0f, cosFall_ = -1.0f;
};

}  // namespace TUtils
