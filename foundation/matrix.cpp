// Matrix inverse and transpose, the inverse of a transform, and the conversions between
// rotation matrices and quaternions.
#include "foundation/matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace TUtils {

// With e0..e8 the nine stored floats (e(3c + r) is row r, column c).
Matrix::Matrix(const Quaternion& q) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  f[0] = Vector(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y));
  f[1] = Vector(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x));
  f[2] = Vector(2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y));
}

void Matrix::makeTranspose() {
  std::swap(f[0].y, f[1].x);
  std::swap(f[0].z, f[2].x);
  std::swap(f[1].z, f[2].y);
}

double Matrix::determinant() const {
  const Vector &a = f[0], &b = f[1], &c = f[2];
  double cx = double(a.y) * b.z - double(a.z) * b.y;
  double cy = double(a.z) * b.x - double(a.x) * b.z;
  double cz = double(a.x) * b.y - double(a.y) * b.x;
  return c.x * cx + c.y * cy + c.z * cz;
}

bool Matrix::makeInverse() {
  // The rows of the inverse are c1 × c2, c2 × c0 and c0 × c1 over the determinant.
  const Vector &a = f[0], &b = f[1], &c = f[2];
  double row[3][3] = {
      {double(b.y) * c.z - double(b.z) * c.y, double(b.z) * c.x - double(b.x) * c.z,
       double(b.x) * c.y - double(b.y) * c.x},
      {double(c.y) * a.z - double(c.z) * a.y, double(c.z) * a.x - double(c.x) * a.z,
       double(c.x) * a.y - double(c.y) * a.x},
      {double(a.y) * b.z - double(a.z) * b.y, double(a.z) * b.x - double(a.x) * b.z,
       double(a.x) * b.y - double(a.y) * b.x},
  };
  double det = a.x * row[0][0] + a.y * row[0][1] + a.z * row[0][2];
  if (det == 0.0) return false;
  double inv = 1.0 / det;
  Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float v = float(row[i][j] * inv);
      if (!std::isfinite(v)) return false;
      r.at(i, j) = v;
    }
  *this = r;
  return true;
}

bool Transform::makeInverse() {
  if (!m.makeInverse()) return false;
  offs = -(m * offs);
  return true;
}

// 1 + trace is 4w²; the diagonal branches use 4x² = 1 + e0 − e4 − e8 and likewise for y
// and z. While 1 + trace is clearly positive the quaternion has w > 0; otherwise it comes
// from the branch of the largest diagonal element (comparisons strict, so ties go to the
// later branch). The differences (e7 − e5 and so on) lose their precision when w is
// small, so a rotation whose largest component is not w is converted through the
// diagonal branches in either case, and then given w ≥ 0 when 1 + trace is positive.
Quaternion::Quaternion(const Matrix& m) {
  const float e0 = m.f[0].x, e1 = m.f[0].y, e2 = m.f[0].z;
  const float e3 = m.f[1].x, e4 = m.f[1].y, e5 = m.f[1].z;
  const float e6 = m.f[2].x, e7 = m.f[2].y, e8 = m.f[2].z;
  const float s = 1.0f + e0 + e4 + e8;
  const bool positiveTrace = double(s) > double(1e-6f);
  if (positiveTrace && e0 + e4 + e8 >= std::max(e0, std::max(e4, e8))) {
    float k = 0.5f / sqrtf(s);
    w = 0.25f / k;
    x = (e7 - e5) * k;
    y = (e2 - e6) * k;
    z = (e3 - e1) * k;
    return;
  }
  if (e0 > e4 && e0 > e8) {
    float d = 2.0f * sqrtf(1.0f + e0 - e4 - e8);
    x = 0.25f * d;
    y = (e1 + e3) / d;
    z = (e2 + e6) / d;
    w = (e7 - e5) / d;
  } else if (e4 > e8) {
    float d = 2.0f * sqrtf(1.0f + e4 - e0 - e8);
    y = 0.25f * d;
    x = (e1 + e3) / d;
    z = (e5 + e7) / d;
    w = (e2 - e6) / d;
  } else {
    float d = 2.0f * sqrtf(1.0f + e8 - e0 - e4);
    z = 0.25f * d;
    x = (e2 + e6) / d;
    y = (e5 + e7) / d;
    w = (e3 - e1) / d;
  }
  if (positiveTrace && w < 0.0f) *this = -*this;
}

}  // namespace TUtils
