// Free geometric routines: see geommath.h.
#include "foundation/geommath.h"

#include <algorithm>
#include <cmath>

#include "foundation/transforminterp.h"

namespace TUtils {

PreciseTransform interpolatePreciseTransform(const PreciseTransform& a, const PreciseTransform& b, double t) {
  return PreciseTransform(interpolateMatrix(a.m, b.m, t), a.offs * (1.0 - t) + b.offs * t);
}

Quaternion slerp(const Quaternion& qa, const Quaternion& qb, float t) {
  if (t <= 0.0f) return qa;
  if (t >= 1.0f) return qb;
  Quaternion b = qb;
  float d = dot(qa, b);
  if (d < 0.0f) {
    b = -b;
    d = -d;
  }
  if (d > 0.99999f) {
    // Nearly the same rotation: sin θ is too small to divide by.
    Quaternion q = qa + t * (b - qa);
    return q * (1.0f / q.length());
  }
  float theta = acosf(d);
  float s = sinf(theta);
  return (sinf((1.0f - t) * theta) * qa + sinf(t * theta) * b) * (1.0f / s);
}

// ---- Values with derivatives ----

DiffFloat sqrtDiff(const DiffFloat& a) {
  float r = sqrtf(a.val);
  return DiffFloat(r, a.du * 0.5f / r, a.dv * 0.5f / r);
}

DiffVector cross(const Vector& a, const DiffVector& b) {
  return DiffVector(crossPrecise(a, b.val), crossPrecise(a, b.du), crossPrecise(a, b.dv));
}

DiffVector cross(const DiffVector& a, const Vector& b) {
  return DiffVector(crossPrecise(a.val, b), crossPrecise(a.du, b), crossPrecise(a.dv, b));
}

DiffFloat dot(const DiffVector& a, const DiffVector& b) {
  return DiffFloat(float(dotPrecise(a.val, b.val)), float(dotPrecise(a.du, b.val) + dotPrecise(a.val, b.du)),
                   float(dotPrecise(a.dv, b.val) + dotPrecise(a.val, b.dv)));
}

DiffFloat length(const DiffVector& a) {
  float len = float(std::sqrt(dotPrecise(a.val, a.val)));
  float du = float(2.0 * dotPrecise(a.val, a.du));
  float dv = float(2.0 * dotPrecise(a.val, a.dv));
  return DiffFloat(len, du * 0.5f / len, dv * 0.5f / len);
}

DiffVector operator/(const DiffVector& a, const DiffFloat& s) {
  float s2 = s.val * s.val;
  return DiffVector(a.val / s.val, (a.du * s.val - a.val * s.du) / s2, (a.dv * s.val - a.val * s.dv) / s2);
}

DiffVector operator*(const DiffVector& a, const DiffFloat& s) {
  return DiffVector(a.val * s.val, a.du * s.val + a.val * s.du, a.dv * s.val + a.val * s.dv);
}

DiffVector normalize(const DiffVector& a) { return a / length(a); }

// ---- Refraction ----

void refractDifferentials(Vector& T, const Vector& D, const Vector& N, float eta, unsigned char& totalReflection,
                          const Vector& dDdu, const Vector& dDdv, Vector& dTdu, Vector& dTdv) {
  float ratio;
  Vector n;
  if (dotPrecise(D, N) < 0.0) {
    ratio = 1.0f / eta;
    n = N;
  } else {
    ratio = eta;
    n = -N;
  }
  float c = float(-dotPrecise(D, n));
  float cu = float(-dotPrecise(dDdu, n));
  float cv = float(-dotPrecise(dDdv, n));
  float k = 1.0f - (1.0f - c * c) * ratio * ratio;
  if (k > 1e-6f) {
    totalReflection = 0;
    float s = sqrtf(k);
    float mu = ratio * c - s;
    float muU = ratio * cu - ratio * ratio * c * cu / s;
    float muV = ratio * cv - ratio * ratio * c * cv / s;
    Vector t = ratio * D + mu * n;
    dTdu = ratio * dDdu + muU * n;
    dTdv = ratio * dDdv + muV * n;
    T = t;
    return;
  }
  totalReflection = 1;
  Vector t = D - float(2.0 * dotPrecise(D, n)) * n;
  Vector m = t - D;
  normalizeChecked(m);
  dTdu = dDdu - float(2.0 * dotPrecise(dDdu, m)) * m;
  dTdv = dDdv - float(2.0 * dotPrecise(dDdv, m)) * m;
  T = t;
}

// ---- Stereo eyes ----

namespace {

// side is −1 for the left eye and +1 for the right one.
void eyeTransform(const Transform& tm, float e, int mode, float f, float side, Transform& out) {
  const Vector x = tm.m.f[0], y = tm.m.f[1], z = tm.m.f[2], o = tm.offs;
  const Vector eye = o + (side * e) * x;
  // Coinciding eyes and convergence point give no direction to turn to.
  if (mode == 0 || (e == 0.0f && f == 0.0f)) {
    out = Transform(tm.m, eye);
    return;
  }
  const Vector p = o - f * z;
  Vector nz = f >= 0.0f ? eye - p : p - eye;
  normalizeChecked(nz);
  float k = fabsf(f) / sqrtf(e * e + f * f);
  Vector ny = k * y;
  Vector nx = mode == 1 ? crossPrecise(ny, nz) : k * x;
  out = Transform(Matrix(nx, ny, nz), eye);
}

}  // namespace

void leftEyeTransform(const Transform& tm, float e, int mode, float f, Transform& out) {
  eyeTransform(tm, e, mode, f, -1.0f, out);
}

void rightEyeTransform(const Transform& tm, float e, int mode, float f, Transform& out) {
  eyeTransform(tm, e, mode, f, 1.0f, out);
}

// ---- Closest approach ----

// Setting the derivatives of |s·a − t·b − w|² to zero gives A·s − C·t = e and
// C·s − B·t = g.
void closestApproach(const Vector& a, const Vector& b, const Vector& w, LineParameters& out) {
  double A = dotPrecise(a, a), B = dotPrecise(b, b), C = dotPrecise(a, b);
  double d = A * B - C * C;
  double e = dotPrecise(a, w), g = dotPrecise(b, w);
  if (std::fabs(d) < 1e-12) {
    out.s = out.t = 0.0f;
    return;
  }
  out.s = float((B * e - C * g) / d);
  out.t = float((C * e - A * g) / d);
}

// ---- Decomposition into rotation, scale and shear ----

namespace {

constexpr double kTolerance = 1e-6;

double zeroBelowTolerance(double v) { return std::fabs(v) < kTolerance ? 0.0 : v; }

float lengthPrecise(const Vector& v) { return float(std::sqrt(dotPrecise(v, v))); }

// A unit vector perpendicular to the unit vector v.
Vector perpendicular(const Vector& v) {
  float ax = fabsf(v.x), ay = fabsf(v.y), az = fabsf(v.z);
  Vector axis = ax <= ay && ax <= az ? Vector(1, 0, 0) : ay <= az ? Vector(0, 1, 0) : Vector(0, 0, 1);
  Vector p = crossPrecise(v, axis);
  normalizeChecked(p);
  return p;
}

// Divides v by len when len is the length of an independent direction; otherwise takes
// the fallback axis and reports a scale of 0.
float unitOrFallback(const Vector& v, float len, float minLength, Vector& axis, const Vector& fallback) {
  if (len > minLength && len > 0.0f) {
    axis = v / len;
    return len;
  }
  axis = fallback;
  return 0.0f;
}

float snapScale(float s) {
  if (std::fabs(s - 1.0f) <= kTolerance) return 1.0f;
  if (std::fabs(s + 1.0f) <= kTolerance) return -1.0f;
  return s;
}

float snapAngle(double a) { return std::fabs(a) < kTolerance ? 0.0f : float(a); }

}  // namespace

void decomposeMatrix(const Matrix& m, Vector& rotation, Vector& scale, Vector& shear) {
  const Vector &c0 = m.f[0], &c1 = m.f[1], &c2 = m.f[2];
  // A residual column this short (relative to the matrix) has no direction of its own:
  // zero, or rounding noise far below the float noise of near-parallel columns. Above it
  // the shear quotients stay below 1e18.
  const float minLength = 1e-18f * std::max(lengthPrecise(c0), std::max(lengthPrecise(c1), lengthPrecise(c2)));

  Vector x, y, z;
  Vector xFallback = crossPrecise(c1, c2);
  if (!normalizeChecked(xFallback)) {
    xFallback = c1.lengthSqr() > 0.0f ? normalized(c1) : normalized(c2);
    xFallback = xFallback.lengthSqr() > 0.0f ? perpendicular(xFallback) : Vector(1, 0, 0);
  }
  float sx = unitOrFallback(c0, lengthPrecise(c0), minLength, x, xFallback);

  // Gram–Schmidt with each residual projected a second time: when columns are nearly
  // parallel, the first pass leaves rounding noise that is not orthogonal to the axes
  // before it. Projections below the tolerance are reported as no shear.
  double h1 = dotPrecise(x, c1);
  Vector c1p = c1 - float(h1) * x;
  double e1 = dotPrecise(x, c1p);
  c1p = c1p - float(e1) * x;
  h1 = zeroBelowTolerance(h1 + e1);
  double h2 = dotPrecise(x, c2);
  Vector c2p = c2 - float(h2) * x;
  // Without a y direction of its own, y is chosen so that the third column keeps its.
  Vector yFallback = crossPrecise(c2p, x);
  if (!normalizeChecked(yFallback)) yFallback = perpendicular(x);
  float sy = unitOrFallback(c1p, lengthPrecise(c1p), minLength, y, yFallback);

  double h3 = dotPrecise(y, c2p);
  Vector c2pp = c2p - float(h3) * y;
  double e2 = dotPrecise(x, c2pp), e3 = dotPrecise(y, c2pp);
  c2pp = c2pp - float(e2) * x - float(e3) * y;
  h2 = zeroBelowTolerance(h2 + e2);
  h3 = zeroBelowTolerance(h3 + e3);
  float sz = unitOrFallback(c2pp, lengthPrecise(c2pp), minLength, z, normalized(crossPrecise(x, y)));

  shear = Vector(sy != 0.0f ? float(h1 / sy) : 0.0f, sz != 0.0f ? float(h2 / sz) : 0.0f,
                 sz != 0.0f ? float(h3 / sz) : 0.0f);

  if (dotPrecise(x, crossPrecise(y, z)) < 0.0) {
    // Mirrored: the reflection goes into the scales; 0.0f turns -0 into 0.
    sx = -sx + 0.0f;
    sy = -sy + 0.0f;
    sz = -sz + 0.0f;
    x = -x;
    y = -y;
    z = -z;
  }
  scale = Vector(snapScale(sx), snapScale(sy), snapScale(sz));

  // Adding 0.0 makes negative zeros positive, so that the angles lie in (−π, π].
  double ry = std::asin(std::clamp(double(-x.z), -1.0, 1.0));
  double rx, rz;
  if (std::fabs(std::cos(ry)) > kTolerance) {
    rx = std::atan2(y.z + 0.0, z.z + 0.0);
    rz = std::atan2(x.y + 0.0, x.x + 0.0);
  } else {
    // Gimbal lock: only rx ± rz is defined; all of it goes to rx. y is
    // (sin rx·sin ry, cos rx, sin rx·cos ry) here.
    double sign = ry < 0.0 ? -1.0 : 1.0;
    rx = std::atan2(sign * y.x + 0.0, y.y + 0.0);
    rz = 0.0;
  }
  rotation = Vector(snapAngle(rx), snapAngle(ry), snapAngle(rz));
}

void composeMatrix(Matrix& m, const Vector& rotation, const Vector& scale, const Vector& shear) {
  float cx = cosf(rotation.x), sx = sinf(rotation.x);
  float cy = cosf(rotation.y), sy = sinf(rotation.y);
  float cz = cosf(rotation.z), sz = sinf(rotation.z);
  Matrix rx(Vector(1, 0, 0), Vector(0, cx, sx), Vector(0, -sx, cx));
  Matrix ry(Vector(cy, 0, -sy), Vector(0, 1, 0), Vector(sy, 0, cy));
  Matrix rz(Vector(cz, sz, 0), Vector(-sz, cz, 0), Vector(0, 0, 1));
  Matrix u(Vector(scale.x, 0, 0), Vector(shear.x * scale.y, scale.y, 0),
           Vector(shear.y * scale.z, shear.z * scale.z, scale.z));
  m = rz * (ry * (rx * u));
}

// ---- Triangle map ----

namespace {

// The normal of the edges scaled by their root mean square length; false when the edges
// are (nearly) parallel or of zero length.
bool scaledNormal(const Vector& a1, const Vector& a2, Vector& n) {
  double l1 = dotPrecise(a1, a1), l2 = dotPrecise(a2, a2);
  double mean = (l1 + l2) * 0.5;
  n = mean > 0.0 ? crossPrecise(a1, a2) / float(std::sqrt(mean)) : Vector();
  double d12 = dotPrecise(a1, a2);
  double limit = 1e-6 * l1 * l2;
  return !(dotPrecise(n, n) <= limit && std::fabs(d12 * d12 - l1 * l2) <= limit);
}

}  // namespace

bool triangleMap(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& q0, const Vector& q1,
                 const Vector& q2, Matrix& out) {
  Vector a1 = p1 - p0, a2 = p2 - p0, b1 = q1 - q0, b2 = q2 - q0;
  Vector na, nb;
  if (!scaledNormal(a1, a2, na) || !scaledNormal(b1, b2, nb)) return false;
  Matrix inv(a1, a2, na);
  if (!inv.makeInverse()) return false;
  out = Matrix(b1, b2, nb) * inv;
  return true;
}

}  // namespace TUtils
