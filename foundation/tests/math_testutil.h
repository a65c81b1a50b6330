// Helpers of the geometry math tests: random rotations and matrices, and conversions to
// Imath, whose matrices act on row vectors (v' = v·M). Our matrices store columns and
// act on column vectors, so Imath row i is our column i: both then map a vector alike.
#pragma once

#include <Imath/ImathMatrix.h>
#include <Imath/ImathMatrixAlgo.h>
#include <Imath/ImathQuat.h>
#include <Imath/ImathVec.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "foundation/matrix.h"

namespace mathtest {

using TUtils::Matrix;
using TUtils::Quaternion;
using TUtils::Vector;

inline constexpr double kPi = 3.14159265358979323846;

inline Imath::V3f toImath(const Vector& v) { return Imath::V3f(v.x, v.y, v.z); }
inline Vector fromImath(const Imath::V3f& v) { return Vector(v.x, v.y, v.z); }

inline Imath::M44f toImath44(const Matrix& m) {
  Imath::M44f r;  // identity
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) r[c][k] = m.f[c][k];
  return r;
}

inline Imath::M33f toImath33(const Matrix& m) {
  Imath::M33f r;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) r[c][k] = m.f[c][k];
  return r;
}

template <class M>
Matrix fromImath(const M& r) {
  Matrix m;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) m.f[c][k] = r[c][k];
  return m;
}

inline float maxDiff(const Matrix& a, const Matrix& b) {
  float d = 0.0f;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(a.f[c][k] - b.f[c][k]));
  return d;
}

inline float maxDiff(const Vector& a, const Vector& b) {
  return std::max(std::fabs(a.x - b.x), std::max(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
}

inline Vector randomUnitVector(std::mt19937& rng) {
  std::normal_distribution<float> n;
  for (;;) {
    Vector v(n(rng), n(rng), n(rng));
    float len = v.length();
    if (len > 1e-3f) return v / len;
  }
}

inline Quaternion randomUnitQuaternion(std::mt19937& rng) {
  std::normal_distribution<float> n;
  for (;;) {
    Quaternion q(n(rng), n(rng), n(rng), n(rng));
    float len = q.length();
    if (len > 1e-3f) return q * (1.0f / len);
  }
}

// The rotation by angle (radians) about a unit axis, built without our quaternion code.
inline Matrix axisAngle(const Vector& axis, double angle) {
  Imath::M44f r;
  r.setAxisAngle(toImath(axis), float(angle));
  return fromImath(r);
}

inline Matrix randomMatrix(std::mt19937& rng, float lo = -2.0f, float hi = 2.0f) {
  std::uniform_real_distribution<float> d(lo, hi);
  Matrix m;
  for (int c = 0; c < 3; ++c) m.f[c] = Vector(d(rng), d(rng), d(rng));
  return m;
}

// A random matrix with a comfortable condition: rotation · scales in [0.5, 3] · shear.
inline Matrix randomWellConditioned(std::mt19937& rng) {
  std::uniform_real_distribution<float> s(0.5f, 3.0f), h(-0.5f, 0.5f);
  Matrix u(Vector(s(rng), 0, 0), Vector(h(rng), s(rng), 0), Vector(h(rng), h(rng), s(rng)));
  return Matrix(randomUnitQuaternion(rng)) * u;
}

inline Imath::Quatf toImath(const Quaternion& q) { return Imath::Quatf(q.w, q.x, q.y, q.z); }

}  // namespace mathtest
