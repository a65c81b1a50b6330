// The scene files' own random generator: a small linear congruential one, so that a scene
// scatters and places particles the same way on every machine and library.
#pragma once

#include <cstdint>

namespace scenedesc {

class SceneRandom {
 public:
  explicit SceneRandom(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  // In [0, 1).
  float uniform() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
  }

 private:
  uint32_t state_;
};

}  // namespace scenedesc
