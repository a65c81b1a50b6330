// Free geometric routines: blending of precise transforms and of rotations, values that
// carry their derivatives along two parameters (ray differentials), refraction with
// differentials, stereo eye transforms, closest approach of two lines, decomposition of
// a matrix into rotation, scale and shear and back, and the linear map between triangles.
#pragma once

#include "foundation/matrix.h"

namespace TUtils {

// Blends the matrices as interpolateMatrix does and the double offsets linearly.
PreciseTransform interpolatePreciseTransform(const PreciseTransform& a, const PreciseTransform& b, double t);

// Spherical interpolation along the shorter arc; t ≤ 0 gives qa, t ≥ 1 gives qb, and
// nearly equal rotations are blended linearly and normalised.
Quaternion slerp(const Quaternion& qa, const Quaternion& qb, float t);

// A float with its partial derivatives along two parameters u and v.
struct DiffFloat {
  float val, du, dv;

  DiffFloat() : val(0.0f), du(0.0f), dv(0.0f) {}
  DiffFloat(float val_, float du_, float dv_) : val(val_), du(du_), dv(dv_) {}
  explicit DiffFloat(float constant) : val(constant), du(0.0f), dv(0.0f) {}
};

// A vector with its partial derivatives along u and v (nine floats in that order).
struct DiffVector {
  Vector val, du, dv;

  DiffVector() = default;
  DiffVector(const Vector& val_, const Vector& du_, const Vector& dv_) : val(val_), du(du_), dv(dv_) {}
  explicit DiffVector(const Vector& constant) : val(constant) {}
};

inline DiffFloat operator/(const DiffFloat& a, float s) { return DiffFloat(a.val / s, a.du / s, a.dv / s); }
inline DiffFloat operator*(const DiffFloat& a, float s) { return DiffFloat(a.val * s, a.du * s, a.dv * s); }
inline DiffFloat operator*(float s, const DiffFloat& a) { return a * s; }
inline DiffFloat operator+(const DiffFloat& a, const DiffFloat& b) {
  return DiffFloat(a.val + b.val, a.du + b.du, a.dv + b.dv);
}
inline DiffFloat operator-(const DiffFloat& a, const DiffFloat& b) {
  return DiffFloat(a.val - b.val, a.du - b.du, a.dv - b.dv);
}
inline DiffFloat operator-(const DiffFloat& a) { return DiffFloat(-a.val, -a.du, -a.dv); }
inline DiffFloat operator*(const DiffFloat& a, const DiffFloat& b) {
  return DiffFloat(a.val * b.val, a.du * b.val + a.val * b.du, a.dv * b.val + a.val * b.dv);
}
// (√a, a.u·0.5/√a, a.v·0.5/√a).
DiffFloat sqrtDiff(const DiffFloat& a);

// Cross products with a constant vector, in double precision.
DiffVector cross(const Vector& a, const DiffVector& b);
DiffVector cross(const DiffVector& a, const Vector& b);
// (A·B, A.u·B + A·B.u, A.v·B + A·B.v), summed in double precision.
DiffFloat dot(const DiffVector& a, const DiffVector& b);
DiffFloat length(const DiffVector& a);
DiffVector normalize(const DiffVector& a);

DiffVector operator/(const DiffVector& a, const DiffFloat& s);
DiffVector operator*(const DiffVector& a, const DiffFloat& s);
inline DiffVector operator*(const DiffFloat& s, const DiffVector& a) { return a * s; }
inline DiffVector operator*(const DiffFloat& s, const Vector& b) { return DiffVector(s.val * b, s.du * b, s.dv * b); }
inline DiffVector operator*(float s, const DiffVector& a) { return DiffVector(s * a.val, s * a.du, s * a.dv); }
inline DiffVector operator+(const DiffVector& a, const DiffVector& b) {
  return DiffVector(a.val + b.val, a.du + b.du, a.dv + b.dv);
}
inline DiffVector operator-(const DiffVector& a, const DiffVector& b) {
  return DiffVector(a.val - b.val, a.du - b.du, a.dv - b.dv);
}
// A linear map applied to the value and both derivatives.
inline DiffVector operator*(const Matrix& m, const DiffVector& a) { return DiffVector(m * a.val, m * a.du, m * a.dv); }

// Refracts direction D at a surface with normal N and index ratio eta (the ratio 1/eta is
// used when D arrives against N), with the derivatives of the refracted direction from
// those of D. Under total internal reflection T is the mirrored direction and
// totalReflection is 1, else 0.
void refractDifferentials(Vector& T, const Vector& D, const Vector& N, float eta, unsigned char& totalReflection,
                          const Vector& dDdu, const Vector& dDdv, Vector& dTdu, Vector& dTdv);

// The transforms of the two eyes of a stereo camera tm (columns x, y, z, offset o) with
// eye distance e from the centre. Mode 0 keeps the axes (parallel eyes); other modes turn
// each eye towards the convergence point o − f·z (mode 1 rebuilds x as y × z).
void leftEyeTransform(const Transform& tm, float e, int mode, float f, Transform& out);
void rightEyeTransform(const Transform& tm, float e, int mode, float f, Transform& out);

// Parameters s and t of the closest points of the lines p + s·a and q + t·b, w = q − p.
struct LineParameters {
  float s, t;
};
// Both results are 0 for parallel lines.
void closestApproach(const Vector& a, const Vector& b, const Vector& w, LineParameters& out);

// Takes m apart as m = Rz(rotation.z)·Ry(rotation.y)·Rx(rotation.x)·U (angles in radians),
// U upper triangular with columns (scale.x, 0, 0), (shear.x·scale.y, scale.y, 0),
// (shear.y·scale.z, shear.z·scale.z, scale.z). A mirrored m gets negative scales. A
// column with nothing left once its projections on the axes before it are removed (an
// instance scaled to 0) gets scale 0, no shear over that scale, and an axis chosen to
// complete a right-handed frame.
void decomposeMatrix(const Matrix& m, Vector& rotation, Vector& scale, Vector& shear);
// The inverse of decomposeMatrix.
void composeMatrix(Matrix& m, const Vector& rotation, const Vector& scale, const Vector& shear);

// The linear map that takes the edges and scaled normal of triangle p onto those of
// triangle q. Answers false, leaving out unwritten, when either triangle is degenerate.
bool triangleMap(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& q0, const Vector& q1,
                 const Vector& q2, Matrix& out);

}  // namespace TUtils
