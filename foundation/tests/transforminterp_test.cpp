// Matrix and transform interpolation, checked against a reference built from Imath's
// Gram–Schmidt decomposition, quaternion extraction and slerp; and the fixed-point search.
#include "foundation/transforminterp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/geommath.h"
#include "foundation/tests/math_testutil.h"

namespace {

using mathtest::maxDiff;
using TUtils::Matrix;
using TUtils::Quaternion;
using TUtils::Transform;
using TUtils::Vector;

using mathtest::kPi;

bool isRotation(const Matrix& m, float tolerance) {
  return maxDiff(TUtils::transpose(m) * m, Matrix::identity()) < tolerance && m.determinant() > 0.0;
}

// The rotation (as an Imath quaternion of Imath's row matrix) and the upper-triangular
// stretch of m, from Imath's decomposition. Imath moves a reflection into all three
// scales; here it goes into the last diagonal element of the stretch only.
struct Split {
  Imath::Quatf rotation;
  Matrix stretch;
};

Split imathSplit(const Matrix& m) {
  Imath::M44f r = mathtest::toImath44(m);
  Imath::V3f scl, shr;
  EXPECT_TRUE(Imath::extractAndRemoveScalingAndShear(r, scl, shr, false));
  float last = 1.0f;
  if (m.determinant() < 0.0) {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = -r[i][j];
    scl = -scl;
    last = -1.0f;
  }
  Matrix stretch(Vector(scl.x, 0, 0), Vector(shr[0] * scl.y, scl.y, 0),
                 Vector(shr[1] * scl.z, shr[2] * scl.z, last * scl.z));
  return {Imath::extractQuat(r), stretch};
}

Matrix imathInterpolate(const Matrix& a, const Matrix& b, float t) {
  Split sa = imathSplit(a), sb = imathSplit(b);
  Imath::Quatf q = Imath::slerpShortestArc(sa.rotation, sb.rotation, t);
  return mathtest::fromImath(q.toMatrix33()) * (sa.stretch * (1.0f - t) + sb.stretch * t);
}

Matrix rotationZ(double degrees) { return mathtest::axisAngle(Vector(0, 0, 1), degrees * kPi / 180.0); }

TEST(TransformInterpMatrix, EndsAreCopiedUnchanged) {
  std::mt19937 rng(10);
  Matrix a = mathtest::randomWellConditioned(rng), b = mathtest::randomWellConditioned(rng);
  const struct {
    double t;
    bool isA;
  } cases[] = {{0.0, true}, {5e-7, true}, {-3.0, true}, {1.0, false}, {0.9999995, false}, {2.0, false}};
  for (const auto& c : cases) EXPECT_EQ(TUtils::interpolateMatrix(a, b, c.t), c.isA ? a : b) << c.t;
  // Just inside the limits the blend starts.
  EXPECT_NE(TUtils::interpolateMatrix(a, b, 2e-6), a);
  EXPECT_NE(TUtils::interpolateMatrix(a, b, 0.999998), b);
}

TEST(TransformInterpMatrix, QuarterTurnsBlendToEighthTurn) {
  Matrix a = Matrix::identity(), b = rotationZ(90.0);
  Matrix m = TUtils::interpolateMatrix(a, b, 0.5);
  EXPECT_LT(maxDiff(m, rotationZ(45.0)), 1e-6f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.f[c].length(), 1.0f, 1e-6f);
  // The element-wise average has shorter columns.
  EXPECT_NEAR(((a + b) * 0.5f).f[0].length(), std::sqrt(0.5f), 1e-6f);
}

TEST(TransformInterpMatrix, MatchesImathReference) {
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    Matrix a = mathtest::randomWellConditioned(rng), b = mathtest::randomWellConditioned(rng);
    // Mirror either, both or neither.
    if (i % 4 == 1 || i % 4 == 3) a.f[i % 3] = -a.f[i % 3];
    if (i % 4 >= 2) b.f[(i + 1) % 3] = -b.f[(i + 1) % 3];
    for (float t : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
      Matrix m = TUtils::interpolateMatrix(a, b, t);
      EXPECT_LT(maxDiff(m, imathInterpolate(a, b, t)), 2e-5f) << i << " t " << t;
    }
  }
}

TEST(TransformInterpMatrix, RotationAndStretchAreSeparated) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> s(0.25f, 4.0f);
  for (int i = 0; i < 200; ++i) {
    Matrix ra(mathtest::randomUnitQuaternion(rng)), rb(mathtest::randomUnitQuaternion(rng));
    Matrix sa(Vector(s(rng), 0, 0), Vector(0, s(rng), 0), Vector(0, 0, s(rng)));
    Matrix sb(Vector(s(rng), 0, 0), Vector(0, s(rng), 0), Vector(0, 0, s(rng)));
    for (float t : {0.2f, 0.5f, 0.8f}) {
      Matrix rotation = TUtils::interpolateMatrix(ra, rb, t);
      EXPECT_TRUE(isRotation(rotation, 1e-5f));
      Matrix expected = rotation * (sa * (1.0f - t) + sb * t);
      EXPECT_LT(maxDiff(TUtils::interpolateMatrix(ra * sa, rb * sb, t), expected), 1e-4f);
      // Pure stretches blend element by element.
      EXPECT_LT(maxDiff(TUtils::interpolateMatrix(sa, sb, t), sa * (1.0f - t) + sb * t), 1e-6f);
    }
  }
}

TEST(TransformInterpMatrix, BlendWithItselfKeepsTheMatrix) {
  std::mt19937 rng(13);
  Matrix rotation(mathtest::randomUnitQuaternion(rng));
  Matrix scaled(rotation.f[0] * 2.0f, rotation.f[1] * 3.0f, rotation.f[2] * 4.0f);
  Matrix mirrored(rotation.f[0] * 2.0f, -rotation.f[1], rotation.f[2] * 0.5f);
  Matrix sheared = mathtest::randomWellConditioned(rng);
  for (const Matrix& m : {scaled, mirrored, sheared})
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      Matrix r = TUtils::interpolateMatrix(m, m, t);
      EXPECT_LT(maxDiff(r, m), 4e-6f) << t;
      EXPECT_EQ(r.determinant() < 0.0, m.determinant() < 0.0);
    }
}

TEST(TransformInterpMatrix, MirroredMatricesStayMirrored) {
  std::mt19937 rng(14);
  for (int i = 0; i < 100; ++i) {
    Matrix a = mathtest::randomWellConditioned(rng), b = mathtest::randomWellConditioned(rng);
    a.f[0] = -a.f[0];
    b.f[2] = -b.f[2];
    for (double t = 0.05; t < 1.0; t += 0.1) EXPECT_LT(TUtils::interpolateMatrix(a, b, t).determinant(), 0.0);
  }
}

TEST(TransformInterpMatrix, UnnormalisableColumnGivesLinearBlend) {
  std::mt19937 rng(15);
  Matrix good = mathtest::randomWellConditioned(rng);
  Matrix zero = good, tiny = good, third = good;
  zero.f[1] = Vector();
  tiny.f[0] = Vector(1e-25f, -1e-25f, 0.0f);  // its squared length underflows to 0
  third.f[2] = third.f[0] * 2.0f;             // nothing left of c2 after the projections
  for (const Matrix& bad : {zero, tiny})
    for (double t : {0.25, 0.5, 0.75}) {
      float wa = float(1.0 - t), wb = float(t);
      EXPECT_EQ(TUtils::interpolateMatrix(bad, good, t), bad * wa + good * wb);
      EXPECT_EQ(TUtils::interpolateMatrix(good, bad, t), good * wa + bad * wb);
    }
  // A column that is (in floats) nearly a multiple of another still has a residual
  // direction; the result must at least stay finite.
  Matrix m = TUtils::interpolateMatrix(third, good, 0.5);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(m.f[c].x + m.f[c].y + m.f[c].z));
}

TEST(TransformInterpMatrix, OppositeHemispheresTakeTheShorterArc) {
  // 170° and −170° about z are 20° apart through the half turn.
  Matrix a = rotationZ(170.0), b = rotationZ(-170.0);
  EXPECT_LT(dot(Quaternion(a), Quaternion(b)), 0.0f);
  EXPECT_LT(maxDiff(TUtils::interpolateMatrix(a, b, 0.5), rotationZ(180.0)), 2e-6f);
  EXPECT_LT(maxDiff(TUtils::interpolateMatrix(a, b, 0.25), rotationZ(175.0)), 2e-6f);
}

TEST(TransformInterpMatrix, NearlyEqualRotationsBlendLinearly) {
  const double degrees[] = {0.1, 0.01, 0.001};
  for (double d : degrees) {
    Matrix a = rotationZ(10.0), b = rotationZ(10.0 + d);
    EXPECT_GT(dot(Quaternion(a), Quaternion(b)), 0.99999f);
    Matrix m = TUtils::interpolateMatrix(a, b, 0.5);
    EXPECT_TRUE(isRotation(m, 2e-6f));
    EXPECT_LT(maxDiff(m, rotationZ(10.0 + d / 2)), 2e-6f) << d;
  }
}

TEST(TransformInterpMatrix, NearHalfTurnBlends) {
  std::mt19937 rng(16);
  for (double degrees : {179.0, 179.9, 179.99, 180.0})
    for (int i = 0; i < 50; ++i) {
      Vector axis = mathtest::randomUnitVector(rng);
      Matrix b = mathtest::axisAngle(axis, degrees * kPi / 180.0);
      Matrix m = TUtils::interpolateMatrix(Matrix::identity(), b, 0.5);
      // At exactly 180° the arc to either side is as short; the result is one of them.
      Matrix plus = mathtest::axisAngle(axis, degrees * kPi / 360.0);
      Matrix minus = mathtest::axisAngle(axis, -degrees * kPi / 360.0);
      float err = degrees == 180.0 ? std::min(maxDiff(m, plus), maxDiff(m, minus)) : maxDiff(m, plus);
      EXPECT_LT(err, 3e-6f) << degrees;
    }
}

TEST(TransformInterpTransform, OffsetsBlendForEveryT) {
  std::mt19937 rng(17);
  Transform a(mathtest::randomWellConditioned(rng), Vector(1, 2, 3));
  Transform b(mathtest::randomWellConditioned(rng), Vector(-4, 6, 10));
  Transform r = TUtils::interpolateTransform(a, b, 2.0);
  EXPECT_EQ(r.m, b.m);
  EXPECT_EQ(r.offs, Vector(-9, 10, 17));  // 2·b.o − a.o
  r = TUtils::interpolateTransform(a, b, -1.0);
  EXPECT_EQ(r.m, a.m);
  EXPECT_EQ(r.offs, Vector(6, -2, -4));
  r = TUtils::interpolateTransform(a, b, 0.25);
  EXPECT_EQ(r.m, TUtils::interpolateMatrix(a.m, b.m, 0.25));
  EXPECT_EQ(r.offs, Vector(-0.25f, 3.0f, 4.75f));
  EXPECT_EQ(TUtils::interpolateTransform(a, b, 0.0), a);
}

TEST(TransformInterpTransform, PreciseOffsetsKeepDoublePrecision) {
  std::mt19937 rng(18);
  TUtils::PreciseTransform a(mathtest::randomWellConditioned(rng), TUtils::PreciseVector(1e9, 0.5, -3));
  TUtils::PreciseTransform b(mathtest::randomWellConditioned(rng), TUtils::PreciseVector(1e9 + 1, 1.5, 5));
  TUtils::PreciseTransform r = TUtils::interpolatePreciseTransform(a, b, 0.5);
  EXPECT_EQ(r.m, TUtils::interpolateMatrix(a.m, b.m, 0.5));
  EXPECT_EQ(r.offs, TUtils::PreciseVector(1e9 + 0.5, 1.0, 1.0));
}

TEST(TransformInterpFixedPoint, StartPointKeptWhenNothingToDo) {
  // A pure translation moves every point alike; a fixed start point needs no step.
  Vector p(1, 2, 3);
  int steps = -1;
  Vector r = TUtils::findFixedPoint(Transform(Matrix::identity(), Vector(5, 0, 0)), p, &steps);
  EXPECT_EQ(r, Vector(1, 2, 3));
  EXPECT_EQ(p, r);
  EXPECT_EQ(steps, 0);
  Transform aboutC(rotationZ(30.0), Vector());
  aboutC.offs = Vector(2, 3, 0) - aboutC.m * Vector(2, 3, 0);  // rotation about (2, 3, z)
  p = Vector(2, 3, 7);
  EXPECT_EQ(TUtils::findFixedPoint(aboutC, p, &steps), Vector(2, 3, 7));
  EXPECT_EQ(steps, 0);
}

TEST(TransformInterpFixedPoint, FindsTheFixedPoint) {
  const Vector c(2, -1, 4);
  Transform scaleAbout(Matrix::identity() * 3.0f, Vector());
  scaleAbout.offs = c - scaleAbout.m * c;
  Transform rotateAbout(mathtest::axisAngle(TUtils::normalized(Vector(1, 1, 0)), 1.0), Vector());
  rotateAbout.offs = c - rotateAbout.m * c;
  Transform shrinkAbout(rotateAbout.m * 0.5f, Vector());
  shrinkAbout.offs = c - shrinkAbout.m * c;
  for (const Transform& t : {scaleAbout, rotateAbout, shrinkAbout}) {
    Vector p(10, 10, 10);
    int steps = 0;
    Vector r = TUtils::findFixedPoint(t, p, &steps);
    EXPECT_EQ(r, p);
    EXPECT_LT((t * r - r).length(), 2e-3f);
    EXPECT_LE(steps, 1000);
  }
  // Scaling about c: M − I is a multiple of the identity, one exact step reaches c.
  Vector p(10, 10, 10);
  int steps = 0;
  EXPECT_LT(maxDiff(TUtils::findFixedPoint(scaleAbout, p, &steps), c), 1e-5f);
  EXPECT_EQ(steps, 1);
  // A rotation's fixed points form its axis through c.
  p = Vector(10, 10, 10);
  Vector r = TUtils::findFixedPoint(rotateAbout, p);
  Vector axis = TUtils::normalized(Vector(1, 1, 0));
  EXPECT_LT(TUtils::cross(r - c, axis).length(), 2e-3f);
}

TEST(TransformInterpFixedPoint, NoFixedPointStopsWithinTheStepLimit) {
  // A screw motion moves every point; the search ends at a point on the screw's axis,
  // moved by exactly the translation along it.
  Transform screw(rotationZ(40.0), Vector(0, 0, 2));
  Vector p(3, -4, 1);
  int steps = 0;
  Vector r = TUtils::findFixedPoint(screw, p, &steps);
  EXPECT_LE(steps, 1000);
  EXPECT_NEAR((screw * r - r).length(), 2.0f, 1e-3f);
  // A nearly singular M − I converges slowly; the search still stops.
  Transform slow(Matrix(Vector(1.0f + 1e-3f, 0, 0), Vector(0, 3, 0), Vector(0, 0, 1.5f)), Vector(1, 1, 1));
  p = Vector(0, 0, 0);
  TUtils::findFixedPoint(slow, p, &steps);
  EXPECT_LE(steps, 1000);
}

}  // namespace
