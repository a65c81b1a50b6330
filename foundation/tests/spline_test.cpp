// Cubic splines (interpolation, continuity and end conditions) and pair sorting.
#include "foundation/spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

using TUtils::CubicSpline;

// Stores the pairs in the order given, unsorted or repeated x included, so that a test can hand
// buildCubicSpline bad input. No bound is checked: the list must not exceed the knots the
// structure has room for.
CubicSpline makeSpline(std::initializer_list<std::pair<float, float>> knots) {
  CubicSpline s{};
  for (const auto& k : knots) {
    s.knots[s.count][0] = k.first;
    s.knots[s.count][1] = k.second;
    ++s.count;
  }
  return s;
}

// Value, first and second derivative of segment k at offset t.
struct Derivs {
  double v, d1, d2;
};
// Coefficients run from the highest power down, and t is the offset from knot k, not x. Reading
// the segment directly, instead of through eval, lets a test look at a knot from both sides.
Derivs at(const CubicSpline& s, int k, double t) {
  const float* c = s.coeffs[k];
  return {((c[0] * t + c[1]) * t + c[2]) * t + c[3], (3 * c[0] * t + 2 * c[1]) * t + c[2], 6 * c[0] * t + 2 * c[1]};
}

TEST(SplineCubic, NaturalThroughThreeKnots) {
  CubicSpline s = makeSpline({{1, 0}, {2, 1}, {3, 0}});
  ASSERT_TRUE(TUtils::buildCubicSpline(s, TUtils::kSplineNatural, 0, 0, 0));
  EXPECT_EQ(s.coeffs[0][1], 0.0f);  // natural end: no curvature at the first knot
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.eval(s.knots[k][0]), s.knots[k][1], 1e-6f);
  // With unit gaps and M0 = M2 = 0 the middle equation is 4·M1 = 6·(−1 − 1), so M1 = −3. The cubic
  // coefficient is then −3/6 = −0.5, and the value 0.75 − 0.0625 = 0.6875.
  EXPECT_NEAR(s.eval(1.5f), 0.6875f, 1e-6f);  // M1 = −3: y = 1.5t − 0.5t³ at t = 0.5
  EXPECT_EQ(s.eval(0.0f), 0.0f);              // clamped to the knot range
  EXPECT_EQ(s.eval(9.0f), s.eval(3.0f));
}

// Every spline interpolates its knots and is twice continuously differentiable; the end
// conditions fix the rest.
TEST(SplineCubic, ContinuityAndEndConditions) {
  std::mt19937 rng(40);
  std::uniform_real_distribution<float> gap(0.2f, 2.0f), y(-3.0f, 3.0f), slope(-2.0f, 2.0f);
  for (int cond : {TUtils::kSplineClamped, TUtils::kSplineNatural, TUtils::kSplinePeriodic})
    for (int n = 2; n <= 5; ++n)
      for (int trial = 0; trial < 50; ++trial) {
        CubicSpline s{};
        s.count = n;
        float x = y(rng);
        for (int k = 0; k < n; ++k) {
          s.knots[k][0] = x;
          s.knots[k][1] = y(rng);
          // The gap is at least 0.2, so x strictly increases, which the build needs because it is
          // not asked to sort.
          x += gap(rng);
        }
        // A curve can only repeat if both ends have one value. This must come before the build,
        // since the loop below compares against the changed knot.
        if (cond == TUtils::kSplinePeriodic) s.knots[n - 1][1] = s.knots[0][1];
        float s0 = slope(rng), s1 = slope(rng);
        ASSERT_TRUE(TUtils::buildCubicSpline(s, cond, s0, s1, 0));
        const double tol = 2e-4;
        for (int k = 0; k + 1 < n; ++k) {
          double h = double(s.knots[k + 1][0]) - s.knots[k][0];
          Derivs end = at(s, k, h);
          EXPECT_NEAR(at(s, k, 0).v, s.knots[k][1], tol);
          EXPECT_NEAR(end.v, s.knots[k + 1][1], tol);
          // The last segment has no right neighbour to join.
          if (k + 2 < n) {
            Derivs next = at(s, k + 1, 0);
            EXPECT_NEAR(end.d1, next.d1, tol);
            // The second derivative multiplies the rounding of the float coefficients by up to 6h,
            // hence the wider tolerance.
            EXPECT_NEAR(end.d2, next.d2, tol * 10);
          }
        }
        // Segment n − 2 is the last one, taken at its full width. For n = 2 both ends lie in
        // segment 0.
        Derivs first = at(s, 0, 0), last = at(s, n - 2, double(s.knots[n - 1][0]) - s.knots[n - 2][0]);
        if (cond == TUtils::kSplineClamped) {
          EXPECT_NEAR(first.d1, s0, tol);
          EXPECT_NEAR(last.d1, s1, tol);
        } else if (cond == TUtils::kSplineNatural) {
          EXPECT_NEAR(first.d2, 0.0, tol);
          EXPECT_NEAR(last.d2, 0.0, tol * 10);
        } else {
          EXPECT_NEAR(first.d1, last.d1, tol * 10) << n;
          EXPECT_NEAR(first.d2, last.d2, tol * 10) << n;
        }
      }
}

TEST(SplineCubic, SortsKnotsFirstWhenAsked) {
  CubicSpline s = makeSpline({{3, 0}, {1, 0}, {2, 1}});
  // Copied before the sorting build, which reorders the knots inside s itself.
  CubicSpline unsorted = s;
  EXPECT_FALSE(TUtils::buildCubicSpline(unsorted, TUtils::kSplineNatural, 0, 0, 0));
  ASSERT_TRUE(TUtils::buildCubicSpline(s, TUtils::kSplineNatural, 0, 0, 1));
  EXPECT_EQ(s.knots[0][0], 1.0f);
  EXPECT_EQ(s.knots[2][0], 3.0f);
  // Each y must travel with its x: the knot (2, 1) is still a pair after sorting.
  EXPECT_NEAR(s.eval(2.0f), 1.0f, 1e-6f);
}

TEST(SplineCubic, RefusesKnotsItCannotFit) {
  CubicSpline base = makeSpline({{0, 0}, {1, 1}, {2, 0}});
  CubicSpline s = base;
  s.count = 1;
  EXPECT_FALSE(TUtils::buildCubicSpline(s, TUtils::kSplineNatural, 0, 0, 0));
  s.count = 6;  // more than the knots it has room for
  EXPECT_FALSE(TUtils::buildCubicSpline(s, TUtils::kSplineNatural, 0, 0, 0));
  s = base;
  EXPECT_FALSE(TUtils::buildCubicSpline(s, 3, 0, 0, 0));
  // Sorting is requested here, yet it cannot help: the segment between equal x has no width to
  // divide by.
  s = makeSpline({{0, 0}, {1, 1}, {1, 2}});  // two knots at one x
  EXPECT_FALSE(TUtils::buildCubicSpline(s, TUtils::kSplineNatural, 0, 0, 1));
  // NaN compares false with everything, so a check that only looks for "next <= previous" would
  // let it through.
  s = makeSpline({{0, 0}, {NAN, 1}, {2, 2}});
  EXPECT_FALSE(TUtils::buildCubicSpline(s, TUtils::kSplineClamped, 0, 0, 0));
}

using Pairs = std::vector<std::array<float, 2>>;

// Views the contiguous arrays as rows of two floats. Both bounds are inclusive, so an empty vector
// would give a last index of −1 and is skipped.
void sortPairs(Pairs& p) {
  if (!p.empty()) TUtils::sortPairs(reinterpret_cast<float(*)[2]>(p.data()), 0, int(p.size()) - 1);
}

TEST(SplineSortPairs, MatchesStdSort) {
  std::mt19937 rng(41);
  for (int size : {0, 1, 2, 9, 10, 11, 31, 100, 1000, 5000})
    for (int range : {3, 1000}) {  // many ties, or few
      std::uniform_int_distribution<int> d(0, range);
      Pairs p(size);
      for (auto& e : p) e = {float(d(rng)), float(d(rng))};
      Pairs expected = p;
      // std::array compares the first element, then the second. Fully equal pairs cannot be told
      // apart, so the result is unique despite ties.
      std::sort(expected.begin(), expected.end());
      sortPairs(p);
      EXPECT_EQ(p, expected) << size << " " << range;
    }
}

TEST(SplineSortPairs, SelectionSortRangeAndTies) {
  // Nine pairs: last − first is 8, below the quicksort threshold.
  Pairs p = {{2, 5}, {1, 9}, {2, 1}, {0, 0}, {1, 3}, {2, 3}, {-1, 7}, {1, 3}, {0, -2}};
  sortPairs(p);
  Pairs expected = {{-1, 7}, {0, -2}, {0, 0}, {1, 3}, {1, 3}, {1, 9}, {2, 1}, {2, 3}, {2, 5}};
  EXPECT_EQ(p, expected);
  // A sub-range leaves the rest alone.
  Pairs q = {{9, 9}, {3, 0}, {1, 0}, {2, 0}, {0, 0}};
  // Only indices 1 to 3 are sorted; {0, 0} stays last although it is smaller.
  TUtils::sortPairs(reinterpret_cast<float(*)[2]>(q.data()), 1, 3);
  EXPECT_EQ(q, (Pairs{{9, 9}, {1, 0}, {2, 0}, {3, 0}, {0, 0}}));
}

TEST(SplineSortPairs, NaNsStayInsideTheRange) {
  std::mt19937 rng(42);
  Pairs p(500);
  // The second value is the index, which identifies each pair after the sort.
  for (size_t i = 0; i < p.size(); ++i) p[i] = {i % 7 == 0 ? NAN : float(rng() % 100), float(i)};
  sortPairs(p);  // the order around NaNs is unspecified; nothing may be lost or overrun
  std::vector<float> seconds;
  for (const auto& e : p) seconds.push_back(e[1]);
  std::sort(seconds.begin(), seconds.end());
  // Finding 0 to 499 once each proves that the result is a permutation of the input.
  for (size_t i = 0; i < seconds.size(); ++i) EXPECT_EQ(seconds[i], float(i));
}

}  // namespace
