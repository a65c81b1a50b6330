// Quaternion slerp, derivative arithmetic, refraction with differentials, stereo eyes,
// closest approach, decomposition into rotation, scale and shear (against Imath), and
// the triangle map.
#include "foundation/geommath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "foundation/tests/math_testutil.h"

namespace {

using mathtest::maxDiff;
using TUtils::DiffFloat;
using TUtils::DiffVector;
using TUtils::Matrix;
using TUtils::Quaternion;
using TUtils::Transform;
using TUtils::Vector;

using mathtest::kPi;

// The largest difference of any component. q and -q count as far apart although they are the same
// rotation, so a slerp that ends on the opposite sign fails the comparison.
float quatDiff(const Quaternion& a, const Quaternion& b) {
  return std::max(std::max(std::fabs(a.w - b.w), std::fabs(a.x - b.x)),
                  std::max(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
}

// ---- slerp ----

TEST(GeomSlerp, EndsShorterArcAndLinearBlend) {
  // Four components of ±0.5 give length exactly 1 without rounding, so the result can be compared
  // with EXPECT_EQ. The dot with -q is -1; once the second end is negated, both ends are the same
  // quaternion.
  Quaternion q(0.5f, 0.5f, -0.5f, 0.5f);
  EXPECT_EQ(TUtils::slerp(q, -q, 0.5f), q);  // the shorter arc is no turn at all
  Quaternion a(1, 0, 0, 0), b(0, 1, 0, 0);
  EXPECT_EQ(TUtils::slerp(a, b, 0.0f), a);
  // A t below 0 is held at the first end and does not extrapolate.
  EXPECT_EQ(TUtils::slerp(a, b, -1.0f), a);
  EXPECT_EQ(TUtils::slerp(a, b, 1.0f), b);
  // Dot 0.999995: the normalised linear blend, with no division by a tiny sine.
  float angle = std::acos(0.999995f);
  Quaternion c(std::cos(angle), std::sin(angle), 0, 0);
  // acos and cos both round, so this makes sure that the dot is still above 0.99999 and the case
  // still tests nearly equal ends.
  ASSERT_GT(dot(a, c), 0.99999f);
  Quaternion lin = a + 0.3f * (c - a);
  // The blend of two unit quaternions cuts across the arc and is slightly too short, hence the
  // division by its length.
  lin = lin * (1.0f / lin.length());
  EXPECT_EQ(TUtils::slerp(a, c, 0.3f), lin);
}

TEST(GeomSlerp, MatchesImath) {
  // The fixed seed makes every run see the same pairs, so a failing index can be reproduced.
  std::mt19937 rng(20);
  for (int i = 0; i < 500; ++i) {
    Quaternion a = mathtest::randomUnitQuaternion(rng), b = mathtest::randomUnitQuaternion(rng);
    float t = std::uniform_real_distribution<float>(0.01f, 0.99f)(rng);
    Imath::Quatf ref = Imath::slerpShortestArc(mathtest::toImath(a), mathtest::toImath(b), t);
    Quaternion q = TUtils::slerp(a, b, t);
    // Imath keeps the real part in r and the rest in v, so r goes first to match our w, x, y, z
    // order.
    EXPECT_LT(quatDiff(q, Quaternion(ref.r, ref.v.x, ref.v.y, ref.v.z)), 2e-6f) << i;
  }
}

// ---- Derivative arithmetic against central differences ----

// A vector-valued function of (u, v) and its value with derivatives at (u0, v0).
struct Curve {
  // f works on plain vectors and knows nothing of derivatives, which keeps the reference
  // independent of the arithmetic under test.
  std::function<Vector(double, double)> f;
  DiffVector at(double u0, double v0) const {
    const double h = 1e-3;
    // f returns floats, so the step cannot be much smaller: near 2 a float is spaced about 2.4e-7,
    // and divided by 2h = 2e-3 that is already an error of about 1.2e-4 in the derivative.
    return DiffVector(f(u0, v0), (f(u0 + h, v0) - f(u0 - h, v0)) / float(2 * h),
                      (f(u0, v0 + h) - f(u0, v0 - h)) / float(2 * h));
  }
};

// Checks the value and both derivatives. A failure is reported at the line in here and not at the
// caller's, so the operation has to be found from the printed values.
void expectNear(const DiffVector& a, const DiffVector& b, float tolerance) {
  EXPECT_LT(maxDiff(a.val, b.val), tolerance);
  EXPECT_LT(maxDiff(a.du, b.du), tolerance);
  EXPECT_LT(maxDiff(a.dv, b.dv), tolerance);
}

void expectNear(const DiffFloat& a, const DiffFloat& b, float tolerance) {
  EXPECT_NEAR(a.val, b.val, tolerance);
  EXPECT_NEAR(a.du, b.du, tolerance);
  EXPECT_NEAR(a.dv, b.dv, tolerance);
}

TEST(GeomDiff, OperationsFollowTheChainRule) {
  // The second component, sin(u) + 2, is never below 1, so the vector cannot become zero and
  // length and normalize stay differentiable.
  Curve A{[](double u, double v) { return Vector(float(1 + u * v), float(std::sin(u) + 2), float(v * v - u)); }};
  Curve B{[](double u, double v) { return Vector(float(std::cos(v)), float(u + 3 * v), float(2 - u * u)); }};
  // Never below 0.5, since sin(v) is at least -1; the square root and the divisions by it are
  // therefore well defined.
  auto sf = [](double u, double v) { return float(1.5 + u * u + std::sin(v)); };
  const Vector k(0.3f, -1.2f, 2.0f);
  for (double u : {0.3, 0.7})
    for (double v : {-0.4, 0.5}) {
      DiffVector a = A.at(u, v), b = B.at(u, v);
      const double h = 1e-3;
      DiffFloat s(sf(u, v), float((sf(u + h, v) - sf(u - h, v)) / (2 * h)),
                  float((sf(u, v + h) - sf(u, v - h)) / (2 * h)));
      // Evaluates g on the plain values at the four displaced points and takes differences of the
      // results. The chain rule is never used here, so agreement with the Diff types is a real
      // check of it.
      auto scalar = [&](std::function<float(const Vector&, const Vector&, float)> g) {
        auto at = [&](double uu, double vv) { return g(A.f(uu, vv), B.f(uu, vv), sf(uu, vv)); };
        return DiffFloat(at(u, v), float((at(u + h, v) - at(u - h, v)) / (2 * h)),
                         float((at(u, v + h) - at(u, v - h)) / (2 * h)));
      };
      auto vector = [&](std::function<Vector(const Vector&, const Vector&, float)> g) {
        // g is captured by copy and the rest by reference. The Curve is a temporary evaluated at
        // once, so the references to A, B and sf cannot outlive them.
        return Curve{[&, g](double uu, double vv) { return g(A.f(uu, vv), B.f(uu, vv), sf(uu, vv)); }}.at(u, v);
      };
      // Leaves room for rounding in both places: the inputs' own derivatives are differences of
      // floats, and so are the reference's.
      const float tol = 5e-3f;
      expectNear(TUtils::dot(a, b), scalar([](const Vector& x, const Vector& y, float) { return dot(x, y); }), tol);
      expectNear(TUtils::length(a), scalar([](const Vector& x, const Vector&, float) { return x.length(); }), tol);
      expectNear(TUtils::sqrtDiff(s), scalar([](const Vector&, const Vector&, float z) { return std::sqrt(z); }), tol);
      expectNear(s * TUtils::dot(a, b), scalar([](const Vector& x, const Vector& y, float z) { return z * dot(x, y); }),
                 tol);
      expectNear(TUtils::normalize(a), vector([](const Vector& x, const Vector&, float) { return x / x.length(); }),
                 tol);
      expectNear(a / s, vector([](const Vector& x, const Vector&, float z) { return x / z; }), tol);
      expectNear(a * s, vector([](const Vector& x, const Vector&, float z) { return x * z; }), tol);
      expectNear(s * k, vector([k](const Vector&, const Vector&, float z) { return z * k; }), tol);
      // Both orders are checked because swapping the factors of a cross product flips the sign of
      // the value and of both derivatives.
      expectNear(TUtils::cross(k, a), vector([k](const Vector& x, const Vector&, float) { return cross(k, x); }), tol);
      expectNear(TUtils::cross(a, k), vector([k](const Vector& x, const Vector&, float) { return cross(x, k); }), tol);
      expectNear(a - 2.0f * b, vector([](const Vector& x, const Vector& y, float) { return x - 2.0f * y; }), tol);
    }
}

// ---- Refraction ----

// The refraction of direction d (not necessarily unit) through the normal, as a plain
// function for finite differences.
Vector refracted(const Vector& d, const Vector& n, float eta) {
  Vector t, du, dv;
  unsigned char tir = 0;
  // The zero differentials are there just to fill the arguments. tir is dropped, so callers must
  // stay away from total reflection, where the function changes to a mirror and a difference
  // across the change means nothing.
  TUtils::refractDifferentials(t, d, n, eta, tir, Vector(), Vector(), du, dv);
  return t;
}

TEST(GeomRefract, IndexOneChangesNothing) {
  // Both changes are perpendicular to the unnormalised direction, for example 0.1 · 0.3 + 0.03 ·
  // (-1) = 0, so to first order they turn d without changing its length.
  Vector d = TUtils::normalized(Vector(0.3f, -0.2f, -1.0f)), du(0.1f, 0, 0.03f), dv(0, 0.2f, -0.04f);
  Vector t, tu, tv;
  // Starts at a value that is neither 0 nor 1, so the check below shows that the flag is written
  // even when nothing is reflected.
  unsigned char tir = 7;
  TUtils::refractDifferentials(t, d, Vector(0, 0, 1), 1.0f, tir, du, dv, tu, tv);
  EXPECT_EQ(tir, 0);
  EXPECT_LT(maxDiff(t, d), 1e-6f);
  EXPECT_LT(maxDiff(tu, du), 1e-6f);
  EXPECT_LT(maxDiff(tv, dv), 1e-6f);
}

TEST(GeomRefract, SnellsLawAndDifferentials) {
  std::mt19937 rng(21);
  // With the normal along z, the sine of an angle to it is simply the length of the vector's x, y
  // part.
  const Vector n(0, 0, 1);
  for (int i = 0; i < 100; ++i) {
    Vector d = mathtest::randomUnitVector(rng);
    // Skips directions close to the surface, where the side being entered and the derivatives are
    // poorly conditioned.
    if (std::fabs(d.z) < 0.3f) continue;
    float eta = std::uniform_real_distribution<float>(1.1f, 1.8f)(rng);
    Vector t = refracted(d, n, eta);
    // Entering against the normal the ratio is 1/eta, leaving it is eta.
    float ratio = d.z < 0 ? 1.0f / eta : eta;
    float sinI = std::sqrt(d.x * d.x + d.y * d.y), sinT = std::sqrt(t.x * t.x + t.y * t.y);
    // This also drops total reflection, where the product exceeds 1: leaving at sinI = 0.8 with
    // eta 1.5 gives 1.2, and the checks for a ray that goes on through the surface would not hold.
    if (ratio * sinI >= 0.9f) continue;  // near the critical angle dT grows without bound
    EXPECT_NEAR(t.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(sinT, ratio * sinI, 1e-5f);
    EXPECT_GT(t.z * d.z, 0.0f);                                                  // goes on through the surface
    EXPECT_LT(cross(Vector(d.x, d.y, 0), Vector(t.x, t.y, 0)).length(), 1e-5f);  // in the plane of d and n

    // The derivatives of T along direction changes dD and 2·dD.
    Vector dD = cross(d, mathtest::randomUnitVector(rng)) * 0.5f;
    Vector got, tu, tv;
    unsigned char tir = 1;
    // The second differential is twice the first, so tv must be twice tu: this checks that the
    // result is linear in the change and that the two outputs are not mixed up.
    TUtils::refractDifferentials(got, d, n, eta, tir, dD, dD * 2.0f, tu, tv);
    EXPECT_EQ(tir, 0);
    // Exact on purpose: the differentials passed in must have no influence on the refracted
    // direction itself.
    EXPECT_EQ(got, t);
    const float h = 1e-3f;
    // dD is perpendicular to d and at most 0.5 long, so d ± h · dD is longer than 1 by about
    // 1.25e-7 at most. The displaced directions can therefore be used without normalising them
    // again.
    Vector fd = (refracted(d + h * dD, n, eta) - refracted(d - h * dD, n, eta)) / (2 * h);
    EXPECT_LT(maxDiff(tu, fd), 2e-3f) << i;
    EXPECT_LT(maxDiff(tv, 2.0f * fd), 4e-3f) << i;
  }
}

TEST(GeomRefract, TotalInternalReflectionMirrors) {
  // Leaving glass (eta 1.5) at a grazing angle.
  const Vector n(0, 0, 1);
  // The sine of the angle is 1 / sqrt(1.04), about 0.98. Times 1.5 that is about 1.47, above 1, so
  // no refracted direction exists.
  Vector d = TUtils::normalized(Vector(1.0f, 0.0f, 0.2f));
  Vector du(0, 0.1f, 0.05f), dv(0.02f, 0, -0.1f), t, tu, tv;
  unsigned char tir = 0;
  TUtils::refractDifferentials(t, d, n, 1.5f, tir, du, dv, tu, tv);
  EXPECT_EQ(tir, 1);
  // A mirror in the plane z = 0 negates z alone. It is linear, so the differentials must be
  // flipped in just the same way.
  EXPECT_LT(maxDiff(t, Vector(d.x, d.y, -d.z)), 1e-6f);
  EXPECT_LT(maxDiff(tu, Vector(du.x, du.y, -du.z)), 1e-6f);
  EXPECT_LT(maxDiff(tv, Vector(dv.x, dv.y, -dv.z)), 1e-6f);
}

// ---- Stereo eyes ----

TEST(GeomStereo, ParallelEyesShiftAlongX) {
  // The rotation is about a slanted axis, so a shift along the world's x axis instead of the
  // camera's would be noticed.
  Transform tm(mathtest::axisAngle(TUtils::normalized(Vector(1, 2, 3)), 0.7), Vector(10, 20, 30));
  Transform left, right;
  TUtils::leftEyeTransform(tm, 0.5f, 0, 100.0f, left);
  TUtils::rightEyeTransform(tm, 0.5f, 0, 100.0f, right);
  EXPECT_EQ(left.m, tm.m);
  EXPECT_EQ(right.m, tm.m);
  // Each eye moves by the full 0.5, so the eyes end up 1 apart: the argument is the distance from
  // the centre to one eye. The convergence distance of 100 has no effect in mode 0.
  EXPECT_LT(maxDiff(left.offs, tm.offs - 0.5f * tm.m.f[0]), 1e-5f);
  EXPECT_LT(maxDiff(right.offs, tm.offs + 0.5f * tm.m.f[0]), 1e-5f);
}

TEST(GeomStereo, ConvergingEyesLookAtTheConvergencePoint) {
  Transform tm(mathtest::axisAngle(TUtils::normalized(Vector(-1, 2, 0.5f)), 1.1), Vector(1, -2, 3));
  const float e = 0.3f;
  for (float f : {4.0f, -4.0f})
    for (int mode : {1, 2}) {
      // The camera looks along its negative z column, so a positive f puts the point in front of
      // it and a negative f behind.
      Vector p = tm.offs - f * tm.m.f[2];
      for (bool isLeft : {true, false}) {
        Transform eye;
        (isLeft ? TUtils::leftEyeTransform : TUtils::rightEyeTransform)(tm, e, mode, f, eye);
        Vector z = eye.m.f[2];
        EXPECT_NEAR(z.length(), 1.0f, 1e-6f);
        // z runs from the convergence point to the eye (from the eye to it when f < 0).
        Vector toEye = TUtils::normalized(eye.offs - p);
        EXPECT_LT(maxDiff(z, f >= 0 ? toEye : -toEye), 1e-5f);
        // The cosine of the angle by which an eye turns in. For e = 0.3 and f = 4 it is 4 /
        // 4.0112, about 0.9972.
        float k = std::fabs(f) / std::sqrt(e * e + f * f);
        // The y column keeps its direction but is shortened by k, so the eye matrix is not a pure
        // rotation and its transpose is not its inverse.
        EXPECT_LT(maxDiff(eye.m.f[1], k * tm.m.f[1]), 1e-6f);
        // Mode 1 builds x at right angles to the new y and z. Mode 2 keeps the direction of the
        // camera's x, merely shortened by k like y.
        Vector x = mode == 1 ? cross(eye.m.f[1], z) : k * tm.m.f[0];
        EXPECT_LT(maxDiff(eye.m.f[0], x), 1e-6f);
      }
    }
}

// ---- Closest approach ----

TEST(GeomClosestApproach, ParallelLinesGiveZero) {
  // The fives make sure that the zeros below are really written. The two directions are opposite
  // multiples, so their cross product is zero, no single closest pair exists, and a division by it
  // has to be avoided.
  TUtils::LineParameters r{5, 5};
  TUtils::closestApproach(Vector(1, 2, 3), Vector(-2, -4, -6), Vector(1, 0, 0), r);
  EXPECT_EQ(r.s, 0.0f);
  EXPECT_EQ(r.t, 0.0f);
}

TEST(GeomClosestApproach, JoinIsPerpendicularToBothLines) {
  std::mt19937 rng(22);
  std::uniform_real_distribution<float> d(-5.0f, 5.0f);
  {
    // The lines (s, 0, 0) and (5, 3 + t, 1) are closest at s = 5, t = −3.
    TUtils::LineParameters r;
    // The last argument leads from the first line's point to the second line's; reversing it would
    // negate both parameters.
    TUtils::closestApproach(Vector(1, 0, 0), Vector(0, 1, 0), Vector(5, 3, 1), r);
    EXPECT_FLOAT_EQ(r.s, 5.0f);
    EXPECT_FLOAT_EQ(r.t, -3.0f);
  }
  for (int i = 0; i < 200; ++i) {
    Vector p(d(rng), d(rng), d(rng)), q(d(rng), d(rng), d(rng)), a(d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng));
    // For nearly parallel lines the parameters become huge and float rounding would swamp the
    // check.
    if (cross(a, b).length() < 0.5f) continue;
    TUtils::LineParameters r;
    TUtils::closestApproach(a, b, q - p, r);
    Vector join = (q + r.t * b) - (p + r.s * a);
    // Dividing by the length turns the dot product into a distance along the line, so the
    // tolerance means the same for long and short directions.
    EXPECT_NEAR(dot(join, a) / a.length(), 0.0f, 1e-3f);
    EXPECT_NEAR(dot(join, b) / b.length(), 0.0f, 1e-3f);
  }
}

// ---- Decomposition ----

struct Parts {
  // Rotation holds angles in radians about x, y and z, with x applied first. These helpers pass
  // the parts in the order rotation, scale, shear, while Imath's call below takes scale and shear
  // before rotation.
  Vector rotation, scale, shear;
};

Parts decompose(const Matrix& m) {
  Parts p;
  TUtils::decomposeMatrix(m, p.rotation, p.scale, p.shear);
  return p;
}

Matrix compose(const Parts& p) {
  Matrix m;
  TUtils::composeMatrix(m, p.rotation, p.scale, p.shear);
  return m;
}

TEST(GeomDecompose, IdentityMirrorAndQuarterTurn) {
  Parts id = decompose(Matrix::identity());
  EXPECT_EQ(id.rotation, Vector(0, 0, 0));
  EXPECT_EQ(id.scale, Vector(1, 1, 1));
  EXPECT_EQ(id.shear, Vector(0, 0, 0));

  // A mirrored matrix gets three negative scales, and the rotation makes up for the two that were
  // not mirrored: a half turn about x is diag(1, -1, -1), and times -1 that is diag(-1, 1, 1), the
  // matrix given.
  Parts mirror = decompose(Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)));
  EXPECT_FLOAT_EQ(mirror.rotation.x, float(kPi));
  EXPECT_EQ(mirror.rotation.y, 0.0f);
  EXPECT_EQ(mirror.rotation.z, 0.0f);
  EXPECT_EQ(mirror.scale, Vector(-1, -1, -1));
  EXPECT_LT(maxDiff(compose(mirror), Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))), 1e-6f);

  // 90° about y: cos(rotation.y) vanishes and rotation.z is 0.
  for (double ry : {kPi / 2, -kPi / 2})
    for (double rx : {0.0, 0.6, -2.0}) {
      // Here the turns about x and z act on the same axis and cannot be told apart. With z fixed
      // at 0, the whole of rx has to come back in rotation.x.
      Matrix m = mathtest::axisAngle(Vector(0, 1, 0), ry) * mathtest::axisAngle(Vector(1, 0, 0), rx);
      Parts p = decompose(m);
      EXPECT_FLOAT_EQ(p.rotation.y, float(ry));
      EXPECT_EQ(p.rotation.z, 0.0f);
      EXPECT_NEAR(p.rotation.x, rx, 1e-5);
      EXPECT_LT(maxDiff(compose(p), m), 2e-6f) << ry << " " << rx;
    }
}

TEST(GeomDecompose, ComposeGivesTheMatrixBack) {
  std::mt19937 rng(23);
  for (int i = 0; i < 1000; ++i) {
    Matrix m = mathtest::randomMatrix(rng);
    // Nearly singular matrices are left to the tests for zero scales and nearly parallel columns.
    if (std::fabs(m.determinant()) < 0.05) continue;
    Parts p = decompose(m);
    EXPECT_LT(maxDiff(compose(p), m), 2e-5f) << i;
    for (float a : {p.rotation.x, p.rotation.y, p.rotation.z}) {
      // x and z cover a full turn, from -π to π, with a little slack at the lower end for
      // rounding.
      EXPECT_GT(a, -float(kPi) - 1e-6f);
      EXPECT_LE(a, float(kPi));
    }
    // y is limited to a quarter turn either way. Without that limit, a second set of three angles
    // would describe the same rotation.
    EXPECT_LE(std::fabs(p.rotation.y), float(kPi / 2));
  }
}

// Imath's decomposition works on rows, which are our columns, in the same order; its
// Euler angles (x applied first) are ours.
TEST(GeomDecompose, MatchesImathExtractShrt) {
  std::mt19937 rng(24);
  for (int i = 0; i < 1000; ++i) {
    Matrix m = mathtest::randomWellConditioned(rng);
    // Negating one column changes the sign of the determinant, so every second matrix is mirrored,
    // and i % 3 takes the column in turn.
    if (i % 2) m.f[i % 3] = -m.f[i % 3];
    Parts p = decompose(m);
    Imath::V3f s, h, r, t;
    // The final false makes Imath return false for a matrix it cannot split instead of throwing an
    // exception.
    ASSERT_TRUE(Imath::extractSHRT(mathtest::toImath44(m), s, h, r, t, false));
    EXPECT_LT(maxDiff(p.scale, mathtest::fromImath(s)), 2e-5f) << i;
    EXPECT_LT(maxDiff(p.shear, mathtest::fromImath(h)), 1e-4f) << i;
    // Angles agree up to whole turns.
    for (int k = 0; k < 3; ++k) {
      // Angles near π and -π can be the same turn: 3.1415 and -3.1415 differ by almost 2π, and
      // remainder brings that down to nearly 0.
      float d = std::remainder(p.rotation[k] - r[k], float(2 * kPi));
      EXPECT_NEAR(d, 0.0f, 2e-5f) << i << " angle " << k;
    }
  }
}

TEST(GeomDecompose, SmallValuesSnap) {
  // Angles below 1e-6 become 0 and scales within 1e-6 of ±1 become ±1.
  Matrix m = mathtest::axisAngle(Vector(0, 0, 1), 5e-7) *
             Matrix(Vector(1 + 5e-7f, 0, 0), Vector(0, 1 - 5e-7f, 0), Vector(0, 0, 2));
  Parts p = decompose(m);
  // Floats just above 1 are about 1.2e-7 apart, so the offsets of 5e-7 are really present in the
  // matrix and the exact comparison shows that they were snapped.
  EXPECT_EQ(p.rotation, Vector(0, 0, 0));
  EXPECT_EQ(p.scale, Vector(1, 1, 2));
  // Mirrored: all three scales negative, and −1 snaps as well.
  m.f[2] = -m.f[2];
  p = decompose(m);
  // The rotation is not compared here, because it is no longer small: with all scales negative,
  // diag(1, 1, -2) needs a half turn about z.
  EXPECT_EQ(p.scale, Vector(-1, -1, -2));
}

TEST(GeomDecompose, ZeroScaleGivesNoNaN) {
  std::mt19937 rng(25);
  // A random rotation keeps the remaining columns off the axes, so a missing guard against
  // division by zero is not hidden by convenient zeros in the input.
  Matrix r(mathtest::randomUnitQuaternion(rng));
  const Matrix cases[] = {
      Matrix(Vector(), r.f[1] * 2.0f, r.f[2] * 3.0f),  // x scaled to 0
      Matrix(r.f[0] * 2.0f, Vector(), r.f[2] * 3.0f),  // y scaled to 0
      Matrix(r.f[0] * 2.0f, r.f[1] * 3.0f, Vector()),  // z scaled to 0
      Matrix(r.f[0], r.f[0] * 2.0f, r.f[2]),           // y along x
      Matrix(Vector(), Vector(), Vector()),            // everything 0
  };
  for (const Matrix& m : cases) {
    Parts p = decompose(m);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(p.rotation[k]));
      EXPECT_TRUE(std::isfinite(p.scale[k]));
      EXPECT_TRUE(std::isfinite(p.shear[k]));
    }
  }
  // A zero scale keeps the rest of the matrix. (Parallel columns cannot come back: their
  // shear would have to be carried by a zero scale.)
  for (int i : {0, 1, 2, 4}) {
    Parts p = decompose(cases[i]);
    // In the first three cases the index of the case is also that of the zeroed column; case 4 has
    // all columns zero and is checked by composing alone.
    if (i < 3) {
      EXPECT_EQ(p.scale[i], 0.0f);
    }
    EXPECT_LT(maxDiff(compose(p), cases[i]), 1e-5f) << i;
  }
  // Nearly parallel columns keep an orthonormal frame and come back.
  for (float eps : {1e-3f, 1e-5f}) {
    Matrix m(r.f[0], r.f[0] * 2.0f + r.f[1] * eps, r.f[2]);
    Parts p = decompose(m);
    // Removing the part along the first column subtracts numbers of about 2 to leave one of size
    // eps. With eps = 1e-5 the float error of about 1e-7 is already a percent of the result, so
    // the tolerance is 5 percent.
    EXPECT_NEAR(p.scale.y, eps, eps * 0.05f);
    EXPECT_LT(maxDiff(compose(p), m), 1e-5f) << eps;
  }
}

// ---- Triangle map ----

TEST(GeomTriangleMap, MapsEdgesAndNormal) {
  Vector p0(1, 2, 3), p1(4, 2, 3), p2(1, 5, 7);
  Matrix m;
  ASSERT_TRUE(TUtils::triangleMap(p0, p1, p2, p0, p1, p2, m));
  EXPECT_LT(maxDiff(m, Matrix::identity()), 1e-6f);

  std::mt19937 rng(26);
  for (int i = 0; i < 100; ++i) {
    Vector q0 = mathtest::randomUnitVector(rng) * 3.0f, q1 = mathtest::randomUnitVector(rng) * 3.0f,
           q2 = mathtest::randomUnitVector(rng) * 3.0f;
    // Skips thin target triangles, whose normal is badly determined.
    if (cross(q1 - q0, q2 - q0).length() < 0.5f) continue;
    ASSERT_TRUE(TUtils::triangleMap(p0, p1, p2, q0, q1, q2, m));
    // The map is a matrix without an offset, so it carries edges to edges and not corners to
    // corners. Placing the triangle as well takes a separate shift of q0 - m * p0.
    EXPECT_LT(maxDiff(m * (p1 - p0), q1 - q0), 1e-4f);
    EXPECT_LT(maxDiff(m * (p2 - p0), q2 - q0), 1e-4f);
    // The map is orientation-preserving: normals go to normals.
    EXPECT_GT(m.determinant(), 0.0);
  }
  // A similarity (rotation and uniform scale) is recovered exactly.
  Matrix sim = mathtest::axisAngle(TUtils::normalized(Vector(1, -1, 2)), 0.8) * 2.5f;
  ASSERT_TRUE(TUtils::triangleMap(p0, p1, p2, sim * p0, sim * p1, sim * p2, m));
  // The edges alone do not fix the matrix across the triangle's plane. To match sim, the normal
  // direction must grow by 2.5 like the edges, not by the area's factor of 6.25.
  EXPECT_LT(maxDiff(m, sim), 1e-5f);
}

TEST(GeomTriangleMap, DegenerateTrianglesLeaveTheOutputAlone) {
  // Three different columns that no triangle here would produce, so any write to the output shows,
  // even of a single column.
  const Matrix sentinel(Vector(7, 7, 7), Vector(8, 8, 8), Vector(9, 9, 9));
  Vector a(0, 0, 0), b(1, 1, 1), c(2, 2, 2), d(0, 1, 0);
  Matrix m = sentinel;
  // The edges (1, 1, 1) and (2, 2, 2) have a zero cross product, so the source has no normal and
  // the map cannot be inverted.
  EXPECT_FALSE(TUtils::triangleMap(a, b, c, a, b, d, m));  // collinear source
  EXPECT_EQ(m, sentinel);
  EXPECT_FALSE(TUtils::triangleMap(a, b, d, a, a, a, m));  // target collapsed to a point
  // On failure the matrix keeps what it held before, so the return value must be tested before the
  // matrix is used.
  EXPECT_EQ(m, sentinel);
}

}  // namespace
