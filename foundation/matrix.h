// 3x3 matrices stored as three columns, affine transforms with a float or a double
// offset, and rotation quaternions stored scalar first.
#pragma once

#include "foundation/vector.h"

namespace TUtils {

struct Quaternion;

// Three column vectors: the matrix applied to v is f[0]·v.x + f[1]·v.y + f[2]·v.z. Its
// nine floats in memory are the first column, then the second, then the third, so that
// element (row r, column c) is float 3c + r.
struct Matrix {
  Vector f[3];

  Matrix() = default;
  Matrix(const Vector& c0, const Vector& c1, const Vector& c2) : f{c0, c1, c2} {}
  // The rotation matrix of a unit quaternion; the exact inverse of Quaternion(const Matrix&).
  explicit Matrix(const Quaternion& q);

  static Matrix identity() { return Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)); }
  static Matrix fromRows(const Vector& r0, const Vector& r1, const Vector& r2) {
    return Matrix(Vector(r0.x, r1.x, r2.x), Vector(r0.y, r1.y, r2.y), Vector(r0.z, r1.z, r2.z));
  }

  Vector& operator[](int i) { return f[i]; }
  const Vector& operator[](int i) const { return f[i]; }
  float& at(int row, int col) { return f[col][row]; }
  float at(int row, int col) const { return f[col][row]; }

  void makeZero() { f[0] = f[1] = f[2] = Vector(); }
  void makeIdentity() { *this = identity(); }
  void makeTranspose();
  // Replaces the matrix by its inverse: the adjugate times the reciprocal of the
  // determinant, both in double precision. A singular matrix, or one whose inverse does
  // not fit in single precision, is left unchanged and the call answers false.
  bool makeInverse();
  // c2 · (c0 × c1), in double precision from the single-precision elements.
  double determinant() const;

  bool operator==(const Matrix&) const = default;
};

inline Vector operator*(const Matrix& m, const Vector& v) { return m.f[0] * v.x + m.f[1] * v.y + m.f[2] * v.z; }
inline Matrix operator*(const Matrix& a, const Matrix& b) { return Matrix(a * b.f[0], a * b.f[1], a * b.f[2]); }
inline Matrix operator+(const Matrix& a, const Matrix& b) {
  return Matrix(a.f[0] + b.f[0], a.f[1] + b.f[1], a.f[2] + b.f[2]);
}
inline Matrix operator-(const Matrix& a, const Matrix& b) {
  return Matrix(a.f[0] - b.f[0], a.f[1] - b.f[1], a.f[2] - b.f[2]);
}
inline Matrix operator*(const Matrix& a, float s) { return Matrix(a.f[0] * s, a.f[1] * s, a.f[2] * s); }
inline Matrix operator*(float s, const Matrix& a) { return a * s; }

inline Matrix transpose(const Matrix& m) {
  Matrix r = m;
  r.makeTranspose();
  return r;
}

// An affine map: a point p goes to m·p + offs.
struct Transform {
  Matrix m;
  Vector offs;

  Transform() = default;
  Transform(const Matrix& m_, const Vector& offs_) : m(m_), offs(offs_) {}

  static Transform identity() { return Transform(Matrix::identity(), Vector()); }
  void makeIdentity() { *this = identity(); }
  // Replaces the transform by the one that undoes it: m⁻¹·p − m⁻¹·offs. Answers false and
  // leaves the transform unchanged when its matrix cannot be inverted.
  bool makeInverse();

  // The image of a point (offset applied) and of a direction (matrix only).
  Vector transformPoint(const Vector& p) const { return m * p + offs; }
  Vector transformVector(const Vector& v) const { return m * v; }

  bool operator==(const Transform&) const = default;
};

inline Vector operator*(const Transform& t, const Vector& p) { return t.transformPoint(p); }
// a applied after b.
inline Transform operator*(const Transform& a, const Transform& b) {
  return Transform(a.m * b.m, a.m * b.offs + a.offs);
}

// A transform whose offset keeps double precision.
struct PreciseTransform {
  Matrix m;
  PreciseVector offs;

  PreciseTransform() = default;
  PreciseTransform(const Matrix& m_, const PreciseVector& offs_) : m(m_), offs(offs_) {}
  explicit PreciseTransform(const Transform& t) : m(t.m), offs(t.offs) {}

  Transform toTransform() const { return Transform(m, offs.toVector()); }
  bool operator==(const PreciseTransform&) const = default;
};

// A rotation as a unit quaternion, scalar part first. The conversions to and from
// Matrix are each other's exact inverse, and slerp of such quaternions turns along the
// shorter arc between their rotations.
struct Quaternion {
  float w, x, y, z;

  Quaternion() : w(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
  Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
  // The quaternion of a rotation matrix (single precision throughout).
  explicit Quaternion(const Matrix& m);

  float lengthSqr() const { return w * w + x * x + y * y + z * z; }
  float length() const { return sqrtf(lengthSqr()); }
  Quaternion operator-() const { return Quaternion(-w, -x, -y, -z); }

  bool operator==(const Quaternion&) const = default;
};

inline Quaternion operator+(const Quaternion& a, const Quaternion& b) {
  return Quaternion(a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Quaternion operator-(const Quaternion& a, const Quaternion& b) {
  return Quaternion(a.w - b.w, a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Quaternion operator*(const Quaternion& a, float s) { return Quaternion(a.w * s, a.x * s, a.y * s, a.z * s); }
inline Quaternion operator*(float s, const Quaternion& a) { return a * s; }
inline float dot(const Quaternion& a, const Quaternion& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace TUtils
