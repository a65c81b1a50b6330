// Cubic splines and pair sorting: see spline.h.
#include "foundation/spline.h"

#include <cmath>
#include <utility>

namespace TUtils {

namespace {

bool pairLess(const float* a, const float* b) { return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]); }

void swapPairs(float* a, float* b) {
  std::swap(a[0], b[0]);
  std::swap(a[1], b[1]);
}

void selectionSort(float (*pairs)[2], int first, int last) {
  for (int i = first; i < last; ++i) {
    int best = i;
    for (int j = i + 1; j <= last; ++j)
      if (pairLess(pairs[j], pairs[best])) best = j;
    if (best != i) swapPairs(pairs[i], pairs[best]);
  }
}

// Solves the n×n system a·m = rhs (n ≤ 5) by forward elimination with partial pivoting
// and back substitution. False when it is singular.
bool solve(double a[5][5], double rhs[5], int n, double m[5]) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (a[pivot][col] == 0.0) return false;
    if (pivot != col) {
      for (int c = 0; c < n; ++c) std::swap(a[col][c], a[pivot][c]);
      std::swap(rhs[col], rhs[pivot]);
    }
    for (int r = col + 1; r < n; ++r) {
      double f = a[r][col] / a[col][col];
      for (int c = col; c < n; ++c) a[r][c] -= f * a[col][c];
      rhs[r] -= f * rhs[col];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double v = rhs[r];
    for (int c = r + 1; c < n; ++c) v -= a[r][c] * m[c];
    m[r] = v / a[r][r];
  }
  return true;
}

}  // namespace

void sortPairs(float (*pairs)[2], int first, int last) {
  while (last - first >= 10) {
    swapPairs(pairs[first + (last - first) / 2], pairs[last]);
    const float* pivot = pairs[last];
    // Elements equal to the pivot may end on either side, which keeps the split even
    // when many are equal; the bounds checks keep NaNs from running past the range.
    int i = first, j = last - 1;
    for (;;) {
      while (i <= j && pairLess(pairs[i], pivot)) ++i;
      while (j >= i && pairLess(pivot, pairs[j])) --j;
      if (i >= j) break;
      swapPairs(pairs[i], pairs[j]);
      ++i;
      --j;
    }
    swapPairs(pairs[i], pairs[last]);
    if (i - first < last - i) {
      sortPairs(pairs, first, i - 1);
      first = i + 1;
    } else {
      sortPairs(pairs, i + 1, last);
      last = i - 1;
    }
  }
  if (first < last) selectionSort(pairs, first, last);
}

bool buildCubicSpline(CubicSpline& spline, int endCondition, float startSlope, float endSlope, int sortFirst) {
  const int n = spline.count;
  if (n < 2 || n > CubicSpline::kMaxKnots) return false;
  if (endCondition < kSplineClamped || endCondition > kSplinePeriodic) return false;
  if (sortFirst) sortPairs(spline.knots, 0, n - 1);

  double h[4], s[4];
  for (int k = 0; k + 1 < n; ++k) {
    h[k] = double(spline.knots[k + 1][0]) - spline.knots[k][0];
    if (!(h[k] > 0.0) || !std::isfinite(h[k])) return false;
    s[k] = (double(spline.knots[k + 1][1]) - spline.knots[k][1]) / h[k];
  }

  // Second derivatives M_k at the knots. The periodic spline has M_{n-1} = M_0, so its
  // last unknown wraps to the first and the system has n − 1 unknowns.
  double a[5][5] = {}, rhs[5] = {}, m[5] = {};
  const int unknowns = endCondition == kSplinePeriodic ? n - 1 : n;
  auto col = [unknowns](int k) { return k % unknowns; };
  for (int k = 1; k + 1 < n; ++k) {
    a[k][col(k - 1)] += h[k - 1];
    a[k][col(k)] += 2.0 * (h[k - 1] + h[k]);
    a[k][col(k + 1)] += h[k];
    rhs[k] = 6.0 * (s[k] - s[k - 1]);
  }
  if (endCondition == kSplineClamped) {
    a[0][0] = 2.0 * h[0];
    a[0][1] = h[0];
    rhs[0] = 6.0 * (s[0] - startSlope);
    a[n - 1][n - 2] = h[n - 2];
    a[n - 1][n - 1] = 2.0 * h[n - 2];
    rhs[n - 1] = 6.0 * (endSlope - s[n - 2]);
  } else if (endCondition == kSplineNatural) {
    a[0][0] = 1.0;
    a[n - 1][n - 1] = 1.0;
  } else {
    // The rows of the first and the last knot joined into one.
    a[0][col(n - 2)] += h[n - 2];
    a[0][0] += 2.0 * (h[0] + h[n - 2]);
    a[0][col(1)] += h[0];
    rhs[0] = 6.0 * (s[0] - s[n - 2]);
  }
  if (!solve(a, rhs, unknowns, m)) return false;
  if (endCondition == kSplinePeriodic) m[n - 1] = m[0];

  for (int k = 0; k + 1 < n; ++k) {
    spline.coeffs[k][0] = float((m[k + 1] - m[k]) / (6.0 * h[k]));
    spline.coeffs[k][1] = float(m[k] * 0.5);
    spline.coeffs[k][2] = float(s[k] - h[k] * (2.0 * m[k] + m[k + 1]) / 6.0);
    spline.coeffs[k][3] = spline.knots[k][1];
  }
  return true;
}

float CubicSpline::eval(float x) const {
  if (count < 2) return count == 1 ? knots[0][1] : 0.0f;
  x = std::fmax(knots[0][0], std::fmin(x, knots[count - 1][0]));
  int lo = 0, hi = count - 1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (x < knots[mid][0])
      hi = mid;
    else
      lo = mid;
  }
  const float* c = coeffs[lo];
  float t = x - knots[lo][0];
  return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

}  // namespace TUtils
