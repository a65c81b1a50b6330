// Host value types: matrix, quaternion and box operations.
#include "platform/maxsdk/geom.h"

#include <algorithm>

// Implements the arithmetic of the host's colours, quaternions, matrices and boxes on a row-vector
// convention: a point is multiplied from the left, and in a product a * b the effect of a comes
// first. Angle-axis values become quaternions, and QuatToMatrix turns these into matrices, on
// which the quaternion-based rotate and scaling functions build. Matrix methods that change the
// object mostly form a product and assign it back, while the free functions return or fill a new
// value. Boxes grow from an empty state, and transforming one relies on that.
DWORD Color::toRGB() const {
  // Clamping keeps a component from spilling into its neighbour's byte, and adding 0.5 before the
  // truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
  // 255.
  auto byte = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

// ---- Quat ----

Quat::Quat(const AngAxis& aa) {
  // A zero axis stays zero, which leaves w as the single component that can differ from zero.
  Point3 ax = aa.axis.Normalize();
  float s = std::sin(aa.angle * 0.5f);
  x = ax.x * s;
  y = ax.y * s;
  z = ax.z * s;
  w = std::cos(aa.angle * 0.5f);
}

// Recovers the quaternion from sums and differences of matrix elements. Each branch first finds
// one component from the diagonal, with s four times that component, and divides by s for the
// others. The branch is chosen so that s stays well above zero. A quarter turn about z has trace
// 1, so s = 2.828, w = 0.707 and z = (1 - -1) / 2.828 = 0.707.
Quat::Quat(const Matrix3& src) {
  Matrix3 m = src;
  // The formulas hold for unit rows, so scale is stripped first, on a copy.
  m.NoTrans();
  m.NoScale();
  float tr = m[0][0] + m[1][1] + m[2][2];
  // Row-vector rotation matrix R: R[i][j] is the transpose of the column-vector form.
  if (tr > 0) {
    float s = std::sqrt(tr + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (m[1][2] - m[2][1]) / s;
    y = (m[2][0] - m[0][2]) / s;
    z = (m[0][1] - m[1][0]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    w = (m[1][2] - m[2][1]) / s;
    x = 0.25f * s;
    y = (m[1][0] + m[0][1]) / s;
    z = (m[2][0] + m[0][2]) / s;
  } else if (m[1][1] > m[2][2]) {
    float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    w = (m[2][0] - m[0][2]) / s;
    x = (m[1][0] + m[0][1]) / s;
    y = 0.25f * s;
    z = (m[2][1] + m[1][2]) / s;
  } else {
    float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    w = (m[0][1] - m[1][0]) / s;
    x = (m[2][0] + m[0][2]) / s;
    y = (m[2][1] + m[1][2]) / s;
    z = 0.25f * s;
  }
}

Quat Quat::Inverse() const {
  float n = x * x + y * y + z * z + w * w;
  // A zero quaternion has no inverse; the default, the identity, is returned.
  if (n <= 0) return {};
  // Dividing the conjugate by the squared length makes this a true inverse for quaternions that
  // are not of unit length too.
  return {-x / n, -y / n, -z / n, w / n};
}

Quat Quat::Normalize() const {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n <= 0) return {};
  return {x / n, y / n, z / n, w / n};
}

Quat Quat::operator*(const Quat& q) const {
  // Rotating by *this first, then by q, is the Hamilton product q * this.
  const Quat& a = q;
  const Quat& b = *this;
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void Quat::MakeMatrix(Matrix3& m) const { QuatToMatrix(*this, m); }

AngAxis::AngAxis(const Quat& src) {
  Quat q = src.Normalize();
  // q and -q are the same rotation. Taking the one with w >= 0 keeps the angle within 0 to pi: w =
  // -0.707 yields a quarter turn about the opposite axis, not three quarters.
  if (q.w < 0) q = Quat(-q.x, -q.y, -q.z, -q.w);
  // This is sin(angle / 2). The max guards the root against a w that rounding left slightly above
  // 1, as the clamp does for acos.
  float s = std::sqrt(std::max(0.0f, 1.0f - q.w * q.w));
  angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
  // With almost no rotation the axis is undefined and the division would blow up, so z is used.
  axis = s < 1e-7f ? Point3(0.0f, 0.0f, 1.0f) : Point3(q.x / s, q.y / s, q.z / s);
}

// Normalises first, so a quaternion of any non-zero length gives a pure rotation and a zero one
// gives the identity. For z = w = 0.707, zz and wz are 0.5 and row 0 becomes (0, 1, 0), as in
// RotateZMatrix of a quarter turn.
void QuatToMatrix(const Quat& src, Matrix3& m) {
  Quat q = src.Normalize();
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Row i is the image of axis i.
  m.SetRow(0, Point3(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)));
  m.SetRow(1, Point3(2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)));
  m.SetRow(2, Point3(2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)));
  m.SetRow(3, Point3());
}

// ---- Matrix3 ----

void Matrix3::IdentityMatrix() {
  m[0] = Point3(1.0f, 0.0f, 0.0f);
  m[1] = Point3(0.0f, 1.0f, 0.0f);
  m[2] = Point3(0.0f, 0.0f, 1.0f);
  m[3] = Point3();
}

// An exact comparison: a matrix that rounding has moved slightly off the identity fails here,
// while Equals takes a tolerance.
bool Matrix3::IsIdentity() const { return *this == Matrix3(); }

void Matrix3::NoRot() {
  // The row lengths must be read before SetScale replaces the whole matrix. Lengths are not
  // negative, so a mirrored axis comes out positive.
  Point3 s(m[0].Length(), m[1].Length(), m[2].Length());
  Point3 t = m[3];
  SetScale(s);
  m[3] = t;
}

void Matrix3::NoScale() {
  for (int i = 0; i < 3; ++i) m[i] = m[i].Normalize();
}

void Matrix3::RotateX(float a) { *this = *this * RotateXMatrix(a); }
void Matrix3::RotateY(float a) { *this = *this * RotateYMatrix(a); }
void Matrix3::RotateZ(float a) { *this = *this * RotateZMatrix(a); }
void Matrix3::Rotate(const Quat& q) { RotateMatrix(*this, q); }

void Matrix3::Scale(const Point3& s, BOOL trans) {
  // Multiplying every row by s per component equals post-multiplying by ScaleMatrix(s), so the
  // scale acts along the outer axes, not the matrix's own.
  for (int i = 0; i < 3; ++i) m[i] = m[i] * s;
  if (trans) m[3] = m[3] * s;
}

// p is measured along the matrix's own axes: with row 0 at (2, 0, 0), a p of (1, 0, 0) moves the
// translation by (2, 0, 0).
void Matrix3::PreTranslate(const Point3& p) { m[3] += VectorTransform(*this, p); }
void Matrix3::PreRotateX(float a) { *this = RotateXMatrix(a) * *this; }
void Matrix3::PreRotateY(float a) { *this = RotateYMatrix(a) * *this; }
void Matrix3::PreRotateZ(float a) { *this = RotateZMatrix(a) * *this; }

void Matrix3::PreScale(const Point3& s, BOOL trans) {
  Point3 t = m[3];
  *this = ScaleMatrix(s) * *this;
  if (!trans) m[3] = t;
}

void Matrix3::SetRotateX(float a) { *this = RotateXMatrix(a); }
void Matrix3::SetRotateY(float a) { *this = RotateYMatrix(a); }
void Matrix3::SetRotateZ(float a) { *this = RotateZMatrix(a); }
void Matrix3::SetRotate(const Quat& q) { QuatToMatrix(q, *this); }
void Matrix3::SetScale(const Point3& s) { *this = ScaleMatrix(s); }
void Matrix3::SetAngleAxis(const Point3& axis, float angle) { *this = RotAngleAxisMatrix(axis, angle); }

// The signed volume spanned by the three axis rows: negative for a mirrored matrix, zero when they
// lie in one plane.
float Matrix3::Determinant3() const { return m[0] % (m[1] ^ m[2]); }

void Matrix3::Invert() {
  float det = Determinant3();
  if (det == 0.0f) return;  // singular: left as it is, as the host does
  Matrix3 r;
  // Rows of the inverse of the 3x3 part: cross products of its columns over the determinant.
  Point3 c0 = GetColumn3(0), c1 = GetColumn3(1), c2 = GetColumn3(2);
  r.m[0] = (c1 ^ c2) / det;
  r.m[1] = (c2 ^ c0) / det;
  r.m[2] = (c0 ^ c1) / det;
  // Undoing the translation comes last and needs the inverted rows already in r. A scale of 2 with
  // translation (4, 0, 0) inverts to scale 0.5 and translation (-2, 0, 0).
  r.m[3] = -VectorTransform(r, m[3]);
  *this = r;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
  Matrix3 r;
  // Axis rows are directions and take just the 3x3 part of b; the translation row is a point and
  // also picks up b's translation.
  for (int i = 0; i < 3; ++i) r.m[i] = VectorTransform(b, m[i]);
  r.m[3] = m[3] * b;
  return r;
}

bool Matrix3::operator==(const Matrix3& b) const {
  return m[0] == b.m[0] && m[1] == b.m[1] && m[2] == b.m[2] && m[3] == b.m[3];
}

bool Matrix3::Equals(const Matrix3& b, float eps) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(m[i][j] - b.m[i][j]) > eps) return false;
  return true;
}

Point3 operator*(const Point3& p, const Matrix3& m) { return VectorTransform(m, p) + m[3]; }

Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m[0] * v.x + m[1] * v.y + m[2] * v.z; }
Point3 VectorTransform(const Point3& v, const Matrix3& m) { return VectorTransform(m, v); }

Matrix3 Inverse(const Matrix3& m) {
  Matrix3 r = m;
  r.Invert();
  return r;
}

Matrix3 TransMatrix(const Point3& p) {
  Matrix3 r;
  r.SetTrans(p);
  return r;
}

Matrix3 RotateXMatrix(float a) {
  float c = std::cos(a), s = std::sin(a);
  return Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, c, s), Point3(0.0f, -s, c), Point3());
}

Matrix3 RotateYMatrix(float a) {
  float c = std::cos(a), s = std::sin(a);
  return Matrix3(Point3(c, 0.0f, -s), Point3(0.0f, 1.0f, 0.0f), Point3(s, 0.0f, c), Point3());
}

Matrix3 RotateZMatrix(float a) {
  float c = std::cos(a), s = std::sin(a);
  return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3());
}

Matrix3 ScaleMatrix(const Point3& s) {
  return Matrix3(Point3(s.x, 0.0f, 0.0f), Point3(0.0f, s.y, 0.0f), Point3(0.0f, 0.0f, s.z), Point3());
}

Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle) {
  Matrix3 m;
  QuatToMatrix(Quat(AngAxis(axis, angle)), m);
  return m;
}

void RotateMatrix(Matrix3& m, const Quat& q) {
  Matrix3 r;
  QuatToMatrix(q, r);
  m = m * r;
}

void PreRotateMatrix(Matrix3& m, const Quat& q) {
  Matrix3 r;
  QuatToMatrix(q, r);
  m = r * m;
}

void ApplyScaling(Matrix3& m, const ScaleValue& s) {
  Matrix3 axes;
  QuatToMatrix(s.q, axes);
  // Read from left to right: turn into the scale axes, scale there, turn back. As the whole matrix
  // is multiplied, its translation row is scaled too.
  m = m * Inverse(axes) * ScaleMatrix(s.s) * axes;
}

// ---- Box3 ----

Box3& Box3::operator+=(const Point3& p) {
  if (IsEmpty()) {
    // The first point replaces the inverted start bounds, giving a box of zero size.
    pmin = pmax = p;
    return *this;
  }
  pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
  pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
  return *this;
}

Box3& Box3::operator+=(const Box3& b) {
  // Without this test the huge inverted corners of an empty box would be taken for real points.
  if (b.IsEmpty()) return *this;
  *this += b.pmin;
  return *this += b.pmax;
}

bool Box3::Contains(const Point3& p) const {
  return !IsEmpty() && p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
         p.z <= pmax.z;
}

Box3 Box3::operator*(const Matrix3& m) const {
  Box3 r;
  // Transforming the inverted corners could produce a huge box that no longer counts as empty.
  if (IsEmpty()) return r;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the corner: 5 is binary 101, giving max x, min y, max z. All eight are
    // needed because a rotation can make any of them the extreme one.
    Point3 c((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
    r += c * m;
  }
  return r;
}
