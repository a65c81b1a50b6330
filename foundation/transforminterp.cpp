// Matrix and transform interpolation: see transforminterp.h.
#include "foundation/transforminterp.h"

#include <cmath>

#include "foundation/geommath.h"

namespace TUtils {

namespace {

// Gram–Schmidt over the columns of a, in order, with the projections taken from the
// input columns: a = rotation · stretch, stretch upper triangular. A mirrored a keeps a
// proper rotation; the reflection goes into the last diagonal element of the stretch.
bool splitRotationStretch(const Matrix& a, Matrix& rotation, Matrix& stretch) {
  const Vector &c0 = a.f[0], &c1 = a.f[1], &c2 = a.f[2];
  Vector u0 = c0;
  if (!normalizeChecked(u0)) return false;
  float r01 = dot(c1, u0);
  Vector u1 = c1 - r01 * u0;
  if (!normalizeChecked(u1)) return false;
  float r02 = dot(c2, u0), r12 = dot(c2, u1);
  Vector u2 = c2 - r02 * u0 - r12 * u1;
  if (!normalizeChecked(u2)) return false;
  float r00 = dot(u0, c0), r11 = dot(u1, c1), r22 = dot(u2, c2);
  if (a.determinant() < 0.0) {
    u2 = -u2;
    r22 = -r22;
  }
  rotation = Matrix(u0, u1, u2);
  stretch = Matrix(Vector(r00, 0, 0), Vector(r01, r11, 0), Vector(r02, r12, r22));
  return true;
}

}  // namespace

Matrix interpolateMatrix(const Matrix& a, const Matrix& b, double t) {
  if (t < double(1e-6f)) return a;
  if (t > double(0.999999f)) return b;
  const float wa = float(1.0 - t), wb = float(t);
  Matrix qa, ra, qb, rb;
  if (!splitRotationStretch(a, qa, ra) || !splitRotationStretch(b, qb, rb)) return a * wa + b * wb;
  Matrix rotation(slerp(Quaternion(qa), Quaternion(qb), wb));
  return rotation * (ra * wa + rb * wb);
}

Transform interpolateTransform(const Transform& a, const Transform& b, double t) {
  const float wa = float(1.0 - t), wb = float(t);
  return Transform(interpolateMatrix(a.m, b.m, t), a.offs * wa + b.offs * wb);
}

// The residual r(p) = tm(p) − p is affine in p with the linear part M − I. Its squared
// length falls fastest along −g, g = (M − I)ᵀ·r, and the exact line search along g uses
// h = (M − I)·g, the change of the residual per unit step.
Vector findFixedPoint(const Transform& tm, Vector& p, int* steps) {
  const double eps = double(1e-6f);
  const Matrix& m = tm.m;
  double prev = 0.0;
  int count = 0;
  for (;;) {
    Vector rf = tm.transformPoint(p) - p;
    double rx = rf.x, ry = rf.y, rz = rf.z;
    double rr = rx * rx + ry * ry + rz * rz;
    if (std::fabs(rr - prev) < eps) break;
    Vector g(float((m.f[0].x - 1.0) * rx + double(m.f[0].y) * ry + double(m.f[0].z) * rz),
             float(double(m.f[1].x) * rx + (m.f[1].y - 1.0) * ry + double(m.f[1].z) * rz),
             float(double(m.f[2].x) * rx + double(m.f[2].y) * ry + (m.f[2].z - 1.0) * rz));
    Vector hf = m * g - g;
    double hx = hf.x, hy = hf.y, hz = hf.z;
    double hh = hx * hx + hy * hy + hz * hz;
    if (hh < eps) break;
    float alpha = float((rx * hx + ry * hy + rz * hz) / hh);
    p = p - alpha * g;
    prev = rr;
    if (++count >= 1000) break;
  }
  if (steps) *steps = count;
  return p;
}

}  // namespace TUtils
