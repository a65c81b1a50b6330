// Shared pieces of the transform and texture-matrix tests: near-equality of vectors,
// matrices and transforms, the three axis turns written out as rows, and the block layout
// of an IES light's angles.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "foundation/matrix.h"
#include "platform/maxsdk/max.h"
#include "plugins/tests/keyframe_harness.h"
#include "plugins/transformservices.h"

namespace transformtest {

inline void expectNear(const TUtils::Vector& got, const TUtils::Vector& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}
inline void expectNear(const TUtils::Matrix& got, const TUtils::Matrix& want, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; i++) expectNear(got.f[i], want.f[i], tolerance);
}
inline void expectNear(const TUtils::Transform& got, const TUtils::Transform& want, float tolerance = 1e-5f) {
  expectNear(got.m, want.m, tolerance);
  expectNear(got.offs, want.offs, tolerance);
}

// Turns of a column vector by a radians, written row by row.
inline TUtils::Matrix rotX(float a) {
  return TUtils::Matrix::fromRows({1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)});
}
inline TUtils::Matrix rotY(float a) {
  return TUtils::Matrix::fromRows({std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)});
}
inline TUtils::Matrix rotZ(float a) {
  return TUtils::Matrix::fromRows({std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1});
}

// One frame of the session's sampling of a single parameter: clear at start, then samples
// spread over [start, end].
inline void sampleFrame(PluginBase* p, double start, double end, int samples) {
  keyframetest::KeyframeHarness h;
  h.add(p);
  h.frame(start, end, samples);
}

// An IES light's first block: the three angles in degrees, 0 by default.
inline ParamBlockDesc2* iesAnglesDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"ies_angles");
    desc->AddParam(kIESRotationX, u"rotation_x", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    desc->AddParam(kIESRotationY, u"rotation_y", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    desc->AddParam(kIESRotationZ, u"rotation_z", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    return desc;
  }();
  return d;
}

}  // namespace transformtest
