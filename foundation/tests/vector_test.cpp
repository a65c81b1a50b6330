// Vector products, the checked normalisation rule and the double-precision forms.
#include "foundation/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/tests/math_testutil.h"

namespace {

using TUtils::Vector;

TEST(VectorMath, ProductsMatchImath) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-10.0f, 10.0f);
  for (int i = 0; i < 200; ++i) {
    Vector a(d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng));
    Imath::V3f ia = mathtest::toImath(a), ib = mathtest::toImath(b);
    EXPECT_NEAR(TUtils::dot(a, b), ia.dot(ib), 1e-3f);
    EXPECT_LT(mathtest::maxDiff(TUtils::cross(a, b), mathtest::fromImath(ia.cross(ib))), 1e-3f);
    EXPECT_LT(mathtest::maxDiff(TUtils::crossPrecise(a, b), mathtest::fromImath(ia.cross(ib))), 1e-3f);
    EXPECT_NEAR(a.length(), ia.length(), 1e-4f);
  }
}

TEST(VectorMath, PreciseProductsAvoidCancellation) {
  // 1e8 + 1 is not a float, but the products of floats are exact in double.
  Vector a(1e4f, 1.0f, 0.0f), b(1e4f, -1.0f, 0.0f);
  EXPECT_EQ(TUtils::dotPrecise(a, b), 1e8 - 1.0);
  Vector c = TUtils::crossPrecise(Vector(4097.0f, 4095.0f, 0.0f), Vector(4096.0f, 4094.0f, 0.0f));
  EXPECT_EQ(c.z, 4097.0f * 4094.0 - 4095.0 * 4096.0);
}

TEST(VectorMath, NormalizeCheckedRule) {
  struct Case {
    Vector v;
    bool ok;
  } cases[] = {
      {Vector(3, 4, 0), true},
      {Vector(0, 0, 0), false},
      {Vector(1e-25f, 0, 0), false},  // the squared length underflows to 0
      {Vector(1e-20f, 1e-20f, 0), true},
      {Vector(NAN, 0, 0), false},
      {Vector(1e30f, 1e30f, 1e30f), true},  // the squared length overflows
      {Vector(-2e19f, 0, 0), true},
  };
  for (const Case& c : cases) {
    Vector v = c.v;
    bool ok = TUtils::normalizeChecked(v);
    EXPECT_EQ(ok, c.ok) << c.v.x;
    if (ok) {
      EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
    } else if (!std::isnan(c.v.x)) {
      EXPECT_EQ(v, c.v);  // left as it was
    }
  }
}

TEST(VectorMath, ColourAndOffsetTypes) {
  TUtils::AColor ac(TUtils::Color(0.25f, 0.5f, 1.0f), 0.75f);
  EXPECT_EQ(ac.color(), TUtils::Color(0.25f, 0.5f, 1.0f));
  EXPECT_EQ(ac.a, 0.75f);
  EXPECT_EQ(TUtils::Color(1, 2, 3) * TUtils::Color(2, 2, 2), TUtils::Color(2, 4, 6));
  // A double offset keeps what a float cannot.
  TUtils::PreciseVector p(1e9 + 0.5, 0, 0);
  EXPECT_EQ((p * 2.0).x, 2e9 + 1.0);
  EXPECT_EQ(p.toVector().x, 1e9f);
}

}  // namespace
