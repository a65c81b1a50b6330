// Quaternion and matrix conversions, inverses of matrices and transforms, checked against
// Imath.
#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "foundation/tests/math_testutil.h"

namespace {

using mathtest::maxDiff;
using TUtils::Matrix;
using TUtils::Quaternion;
using TUtils::Transform;
using TUtils::Vector;

using mathtest::kPi;

TEST(MatrixQuaternion, AxisAngleReferenceIsRightHanded) {
  Matrix r = mathtest::axisAngle(Vector(0, 0, 1), kPi / 2);
  EXPECT_LT(maxDiff(r * Vector(1, 0, 0), Vector(0, 1, 0)), 1e-6f);
}

// Our matrix of q is Imath's matrix of the conjugate of q: the quaternion of a matrix
// here describes the inverse rotation in Imath's (Hamilton) reading. Both conversions
// agree, so round trips and the blending of rotations are unaffected.
TEST(MatrixQuaternion, MatrixOfQuaternionMatchesImath) {
  std::mt19937 rng(2);
  for (int i = 0; i < 500; ++i) {
    Quaternion q = mathtest::randomUnitQuaternion(rng);
    Imath::Quatf conj(q.w, -q.x, -q.y, -q.z);
    EXPECT_LT(maxDiff(Matrix(q), mathtest::fromImath(conj.toMatrix33())), 2e-6f);
  }
}

TEST(MatrixQuaternion, QuaternionOfMatrixMatchesImathExtractQuat) {
  std::mt19937 rng(3);
  for (int i = 0; i < 500; ++i) {
    Matrix m = Matrix(mathtest::randomUnitQuaternion(rng));
    Quaternion q(m);
    Imath::Quatf ref = Imath::extractQuat(mathtest::toImath44(m));
    // Up to the sign of the whole quaternion.
    float s = q.w * ref.r - q.x * ref.v.x - q.y * ref.v.y - q.z * ref.v.z < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(q.w, s * ref.r, 1e-6f);
    EXPECT_NEAR(q.x, -s * ref.v.x, 1e-6f);
    EXPECT_NEAR(q.y, -s * ref.v.y, 1e-6f);
    EXPECT_NEAR(q.z, -s * ref.v.z, 1e-6f);
    EXPECT_NEAR(q.length(), 1.0f, 1e-6f);
  }
}

TEST(MatrixQuaternion, RandomRotationsRoundTrip) {
  std::mt19937 rng(4);
  for (int i = 0; i < 2000; ++i) {
    Matrix m =
        mathtest::axisAngle(mathtest::randomUnitVector(rng), std::uniform_real_distribution<double>(0, kPi)(rng));
    EXPECT_LT(maxDiff(Matrix(Quaternion(m)), m), 3e-6f) << i;
  }
}

// 180° rotations have 1 + trace = 0: the branch of the largest diagonal element is taken
// (x, y or z; the diagonal axes tie and go to the later branch).
TEST(MatrixQuaternion, HalfTurnsUseDiagonalBranches) {
  const Vector axes[] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1),     Vector(1, 1, 0), Vector(1, 0, 1),
                         Vector(0, 1, 1), Vector(1, 1, 1), Vector(1, -2, 0.5f), Vector(-3, 1, 2)};
  for (Vector axis : axes) {
    axis = TUtils::normalized(axis);
    Matrix m = mathtest::axisAngle(axis, kPi);
    Quaternion q(m);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    // The quaternion's vector part is ± the axis.
    float s = q.x * axis.x + q.y * axis.y + q.z * axis.z < 0.0f ? -1.0f : 1.0f;
    EXPECT_LT(maxDiff(Vector(q.x, q.y, q.z) * s, axis), 2e-6f) << axis.x << " " << axis.y << " " << axis.z;
    EXPECT_LT(maxDiff(Matrix(q), m), 2e-6f);
  }
  // Exact half turns about the coordinate axes come back bit for bit.
  const Matrix exact[] = {Matrix(Vector(1, 0, 0), Vector(0, -1, 0), Vector(0, 0, -1)),
                          Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1)),
                          Matrix(Vector(-1, 0, 0), Vector(0, -1, 0), Vector(0, 0, 1))};
  for (const Matrix& m : exact) EXPECT_EQ(Matrix(Quaternion(m)), m);
}

// Close to a half turn w is small, and the trace branch's differences would lose their
// precision (about 1e-4 at 179.9°): such rotations round-trip as well as any other.
TEST(MatrixQuaternion, NearHalfTurnsRoundTrip) {
  std::mt19937 rng(5);
  for (double degrees : {90.0, 120.0, 170.0, 179.0, 179.9, 179.99, 179.999, 180.0})
    for (int i = 0; i < 200; ++i) {
      Matrix m = mathtest::axisAngle(mathtest::randomUnitVector(rng), degrees * kPi / 180.0);
      Quaternion q(m);
      EXPECT_LT(maxDiff(Matrix(q), m), 2e-6f) << degrees;
      EXPECT_NEAR(q.length(), 1.0f, 1e-6f) << degrees;
      // While 1 + trace is clearly positive the scalar part is kept non-negative.
      if (1.0f + m.f[0].x + m.f[1].y + m.f[2].z > 1e-6f) {
        EXPECT_GE(q.w, 0.0f);
      }
    }
}

TEST(MatrixInverse, MatchesImath) {
  std::mt19937 rng(6);
  for (int i = 0; i < 500; ++i) {
    Matrix m = mathtest::randomWellConditioned(rng);
    Matrix inv = m;
    ASSERT_TRUE(inv.makeInverse());
    EXPECT_LT(maxDiff(inv, mathtest::fromImath(mathtest::toImath33(m).inverse(true))), 1e-5f);
    EXPECT_LT(maxDiff(m * inv, Matrix::identity()), 1e-5f);
    EXPECT_LT(maxDiff(inv * m, Matrix::identity()), 1e-5f);
  }
}

TEST(MatrixInverse, SingularIsRefusedAndLeftUnchanged) {
  Matrix zero;
  zero.makeZero();
  const Matrix cases[] = {
      zero, Matrix(Vector(1, 2, 3), Vector(0, 0, 0), Vector(0, 1, 0)),  // zero column
      Matrix(Vector(1, 2, 3), Vector(2, 4, 6), Vector(0, 1, 0)),        // two parallel columns
      Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)),        // rank 2
  };
  for (const Matrix& m : cases) {
    Matrix inv = m;
    EXPECT_FALSE(inv.makeInverse());
    EXPECT_EQ(inv, m);
    EXPECT_THROW(mathtest::toImath33(m).inverse(true), std::invalid_argument);
  }
  // Invertible in exact arithmetic, but the inverse does not fit in a float.
  Matrix tiny(Vector(1e-39f, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
  Matrix inv = tiny;
  EXPECT_FALSE(inv.makeInverse());
  EXPECT_EQ(inv, tiny);
  // Small but representable.
  Matrix small(Vector(1e-20f, 0, 0), Vector(0, 2, 0), Vector(0, 0, 4));
  ASSERT_TRUE(small.makeInverse());
  EXPECT_FLOAT_EQ(small.f[0].x, 1e20f);
  EXPECT_FLOAT_EQ(small.f[2].z, 0.25f);
}

TEST(MatrixInverse, MirroredDeterminantAndInverse) {
  Matrix m(Vector(-1, 0, 0), Vector(0, 2, 0), Vector(0, 0, 3));
  EXPECT_EQ(m.determinant(), -6.0);
  ASSERT_TRUE(m.makeInverse());
  EXPECT_EQ(m, Matrix(Vector(-1, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 1.0f / 3.0f)));
}

TEST(TransformInverse, UndoesTheTransformAndMatchesImath) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  for (int i = 0; i < 300; ++i) {
    Transform t(mathtest::randomWellConditioned(rng), Vector(d(rng), d(rng), d(rng)));
    Transform inv = t;
    ASSERT_TRUE(inv.makeInverse());
    Vector p(d(rng), d(rng), d(rng));
    EXPECT_LT(maxDiff(inv * (t * p), p), 1e-3f);
    Imath::M44f ref = mathtest::toImath44(t.m);
    ref[3][0] = t.offs.x, ref[3][1] = t.offs.y, ref[3][2] = t.offs.z;
    ref = ref.inverse(true);
    EXPECT_LT(maxDiff(inv.m, mathtest::fromImath(ref)), 1e-5f);
    EXPECT_LT(maxDiff(inv.offs, Vector(ref[3][0], ref[3][1], ref[3][2])), 1e-3f);
  }
  Transform singular(Matrix(Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 0, 1)), Vector(1, 2, 3));
  Transform copy = singular;
  EXPECT_FALSE(copy.makeInverse());
  EXPECT_EQ(copy, singular);
}

}  // namespace
