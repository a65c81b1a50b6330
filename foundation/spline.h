// Cubic splines through up to five knots (natural, clamped or periodic) and sorting of
// float pairs.
#pragma once

namespace TUtils {

// End conditions of buildCubicSpline.
enum CubicSplineEnd {
  kSplineClamped = 0,   // given first derivatives at both ends
  kSplineNatural = 1,   // zero second derivatives at both ends
  kSplinePeriodic = 2,  // first and second derivatives equal at both ends
};

struct CubicSpline {
  static constexpr int kMaxKnots = 5;

  float knots[kMaxKnots][2];       // (x, y), ascending in x once built
  float coeffs[kMaxKnots - 1][4];  // per segment: cubic, quadratic, linear, constant
  int count;                       // knots in use

  // The value at x, clamped to the knot range; the segment is found by bisection.
  float eval(float x) const;
};

// Fits the segments through the count knots. With sortFirst non-zero the knots are first
// sorted by x. The slopes are used only by the clamped end condition. Answers false,
// leaving the coefficients unwritten, for fewer than 2 or more than 5 knots, an unknown
// end condition, or knots whose x values are not strictly increasing (or not finite).
bool buildCubicSpline(CubicSpline& spline, int endCondition, float startSlope, float endSlope, int sortFirst);

// Sorts pairs[first..last] (both inclusive) ascending by the first float, ties by the
// second: quicksort on the middle element, the smaller side by recursion and the larger
// by iteration, short ranges by selection sort.
void sortPairs(float (*pairs)[2], int first, int last);

}  // namespace TUtils
