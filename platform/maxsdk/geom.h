// Host value types (plain layouts, no heap base): points, colours, quaternions, boxes and Matrix3 (four rows; points
// are row vectors, p * M = p.x row0 + p.y row1 + p.z row2 + row3).
#pragma once

#include <cmath>

#include "platform/maxsdk/maxtypes.h"

class Point2 {
 public:
  float x = 0, y = 0;
  Point2() = default;
  Point2(float X, float Y) : x(X), y(Y) {}
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  Point2 operator+(const Point2& p) const { return {x + p.x, y + p.y}; }
  Point2 operator-(const Point2& p) const { return {x - p.x, y - p.y}; }
  Point2 operator*(float f) const { return {x * f, y * f}; }
  bool operator==(const Point2& p) const { return x == p.x && y == p.y; }
  bool operator!=(const Point2& p) const { return !(*this == p); }
};

class Point3 {
 public:
  float x = 0, y = 0, z = 0;
  Point3() = default;
  Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
  Point3(double X, double Y, double Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
  Point3(int X, int Y, int Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
  explicit Point3(const float* f) : x(f[0]), y(f[1]), z(f[2]) {}
  static Point3 Origin() { return {0.0f, 0.0f, 0.0f}; }
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  operator float*() { return &x; }
  Point3 operator-() const { return {-x, -y, -z}; }
  Point3 operator+(const Point3& p) const { return {x + p.x, y + p.y, z + p.z}; }
  Point3 operator-(const Point3& p) const { return {x - p.x, y - p.y, z - p.z}; }
  Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
  Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
  Point3 operator*(const Point3& p) const { return {x * p.x, y * p.y, z * p.z}; }  // per component
  float operator%(const Point3& p) const { return x * p.x + y * p.y + z * p.z; }   // dot product
  Point3 operator^(const Point3& p) const {                                        // cross product
    return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x};
  }
  Point3& operator+=(const Point3& p) {
    x += p.x;
    y += p.y;
    z += p.z;
    return *this;
  }
  Point3& operator-=(const Point3& p) {
    x -= p.x;
    y -= p.y;
    z -= p.z;
    return *this;
  }
  Point3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  Point3& operator/=(float f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
  }
  bool operator==(const Point3& p) const { return x == p.x && y == p.y && z == p.z; }
  bool operator!=(const Point3& p) const { return !(*this == p); }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  float LengthSquared() const { return x * x + y * y + z * z; }
  // Unit vector; the zero vector stays zero.
  Point3 Normalize() const {
    float l = Length();
    return l > 0 ? *this / l : *this;
  }
  Point3& Set(float X, float Y, float Z) {
    x = X;
    y = Y;
    z = Z;
    return *this;
  }
};
inline Point3 operator*(float f, const Point3& p) { return p * f; }
inline float DotProd(const Point3& a, const Point3& b) { return a % b; }
inline Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }
inline float Length(const Point3& p) { return p.Length(); }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline Point3 FNormalize(const Point3& p) { return p.Normalize(); }

class Point4 {
 public:
  float x = 0, y = 0, z = 0, w = 0;
  Point4() = default;
  Point4(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
  Point4(const Point3& p, float W) : x(p.x), y(p.y), z(p.z), w(W) {}
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  bool operator==(const Point4& p) const { return x == p.x && y == p.y && z == p.z && w == p.w; }
};

class Color {
 public:
  float r = 0, g = 0, b = 0;
  Color() = default;
  Color(float R, float G, float B) : r(R), g(G), b(B) {}
  Color(double R, double G, double B) : r(float(R)), g(float(G)), b(float(B)) {}
  explicit Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
  // From a COLORREF-like DWORD: red in bits 0-7, green 8-15, blue 16-23.
  explicit Color(DWORD rgb)
      : r(float(rgb & 0xFF) / 255.0f), g(float((rgb >> 8) & 0xFF) / 255.0f), b(float((rgb >> 16) & 0xFF) / 255.0f) {}
  operator Point3() const { return {r, g, b}; }
  float& operator[](int i) { return (&r)[i]; }
  const float& operator[](int i) const { return (&r)[i]; }
  Color operator+(const Color& c) const { return {r + c.r, g + c.g, b + c.b}; }
  Color operator-(const Color& c) const { return {r - c.r, g - c.g, b - c.b}; }
  Color operator*(float f) const { return {r * f, g * f, b * f}; }
  Color operator*(const Color& c) const { return {r * c.r, g * c.g, b * c.b}; }
  Color& operator*=(float f) {
    r *= f;
    g *= f;
    b *= f;
    return *this;
  }
  bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b; }
  bool operator!=(const Color& c) const { return !(*this == c); }
  void White() { r = g = b = 1.0f; }
  void Black() { r = g = b = 0.0f; }
  // COLORREF: red in the low byte; components are clamped to [0, 1].
  DWORD toRGB() const;
};

class AColor {
 public:
  float r = 0, g = 0, b = 0, a = 0;
  AColor() = default;
  AColor(float R, float G, float B, float A = 1.0f) : r(R), g(G), b(B), a(A) {}
  AColor(const Color& c, float A = 1.0f) : r(c.r), g(c.g), b(c.b), a(A) {}
  explicit AColor(const Point4& p) : r(p.x), g(p.y), b(p.z), a(p.w) {}
  operator Color() const { return {r, g, b}; }
  operator Point4() const { return {r, g, b, a}; }
  float& operator[](int i) { return (&r)[i]; }
  const float& operator[](int i) const { return (&r)[i]; }
  AColor operator+(const AColor& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  AColor operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
  bool operator==(const AColor& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const AColor& c) const { return !(*this == c); }
};

class Matrix3;

// Unit quaternion (x, y, z, w). A rotation of angle about axis is (axis sin(angle/2), cos(angle/2)),
// turning counter-clockwise when seen from the tip of the axis (as RotateX/Y/Z do).
class Quat {
 public:
  float x = 0, y = 0, z = 0, w = 1;
  Quat() = default;
  Quat(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
  explicit Quat(const class AngAxis& aa);
  explicit Quat(const Matrix3& m);  // rotation part of m (axes normalised)
  void Identity() {
    x = y = z = 0;
    w = 1;
  }
  bool IsIdentity() const { return x == 0 && y == 0 && z == 0 && w == 1; }
  Quat Inverse() const;
  Quat Normalize() const;
  // Composition: (a * b) rotates by a, then by b (the row-vector order of matrices).
  Quat operator*(const Quat& q) const;
  bool operator==(const Quat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  void MakeMatrix(Matrix3& m) const;
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
};

class AngAxis {
 public:
  Point3 axis{0.0f, 0.0f, 1.0f};
  float angle = 0;
  AngAxis() = default;
  AngAxis(const Point3& ax, float ang) : axis(ax), angle(ang) {}
  explicit AngAxis(const Quat& q);
};

class ScaleValue {
 public:
  Point3 s{1.0f, 1.0f, 1.0f};
  Quat q;  // orientation of the scale axes
  ScaleValue() = default;
  explicit ScaleValue(const Point3& as) : s(as) {}
  ScaleValue(const Point3& as, const Quat& aq) : s(as), q(aq) {}
};

class Matrix3 {
 public:
  // A default matrix is the identity.
  Matrix3() { IdentityMatrix(); }
  explicit Matrix3(int /*init: identity*/) { IdentityMatrix(); }
  Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
    m[0] = r0;
    m[1] = r1;
    m[2] = r2;
    m[3] = r3;
  }

  void IdentityMatrix();
  void Zero() { m[0] = m[1] = m[2] = m[3] = Point3(); }
  bool IsIdentity() const;
  Point3 GetRow(int i) const { return m[i]; }
  void SetRow(int i, const Point3& p) { m[i] = p; }
  Point3& operator[](int i) { return m[i]; }
  const Point3& operator[](int i) const { return m[i]; }
  Point3 GetColumn3(int i) const { return {m[0][i], m[1][i], m[2][i]}; }
  Point3 GetTrans() const { return m[3]; }
  void SetTrans(const Point3& p) { m[3] = p; }
  void SetTranslate(const Point3& p) { m[3] = p; }
  void NoTrans() { m[3] = Point3(); }
  void NoRot();    // keeps the scale along each axis
  void NoScale();  // axes to unit length
  // Post-multiplied operations (M = M * op), as the host does.
  void Translate(const Point3& p) { m[3] += p; }
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
  void Rotate(const Quat& q);
  // Scales the axes and, when trans is TRUE, the translation row too.
  void Scale(const Point3& s, BOOL trans = FALSE);
  // Pre-multiplied operations (M = op * M).
  void PreTranslate(const Point3& p);
  void PreRotateX(float angle);
  void PreRotateY(float angle);
  void PreRotateZ(float angle);
  void PreScale(const Point3& s, BOOL trans = FALSE);
  // Set operations replace the matrix.
  void SetRotateX(float angle);
  void SetRotateY(float angle);
  void SetRotateZ(float angle);
  void SetRotate(const Quat& q);
  void SetScale(const Point3& s);
  void SetAngleAxis(const Point3& axis, float angle);
  void Invert();
  Matrix3 operator*(const Matrix3& b) const;
  Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
  bool operator==(const Matrix3& b) const;
  bool operator!=(const Matrix3& b) const { return !(*this == b); }
  bool Equals(const Matrix3& b, float epsilon = 1e-6f) const;
  float Determinant3() const;  // of the 3x3 part

 private:
  Point3 m[4];
};

Point3 operator*(const Point3& p, const Matrix3& m);        // point: rotation, scale and translation
Point3 VectorTransform(const Matrix3& m, const Point3& v);  // direction: no translation
Point3 VectorTransform(const Point3& v, const Matrix3& m);
Matrix3 Inverse(const Matrix3& m);
Matrix3 TransMatrix(const Point3& p);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle);
void RotateMatrix(Matrix3& m, const Quat& q);     // m = m * R(q)
void PreRotateMatrix(Matrix3& m, const Quat& q);  // m = R(q) * m
// m = m * S, with S the scale s.s along the axes turned by s.q.
void ApplyScaling(Matrix3& m, const ScaleValue& s);
void QuatToMatrix(const Quat& q, Matrix3& m);

class Box3 {
 public:
  Point3 pmin, pmax;
  // A new box is empty (min above max).
  Box3() { Init(); }
  Box3(const Point3& a, const Point3& b) : pmin(a), pmax(b) {}
  void Init() {
    pmin = Point3(1e30f, 1e30f, 1e30f);
    pmax = Point3(-1e30f, -1e30f, -1e30f);
  }
  bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  Point3 Min() const { return pmin; }
  Point3 Max() const { return pmax; }
  Point3 Center() const { return (pmin + pmax) * 0.5f; }
  Point3 Width() const { return IsEmpty() ? Point3() : pmax - pmin; }
  Box3& operator+=(const Point3& p);
  Box3& operator+=(const Box3& b);
  bool Contains(const Point3& p) const;
  // The box of the eight corners transformed by m.
  Box3 operator*(const Matrix3& m) const;
};

static_assert(sizeof(Point2) == 8 && sizeof(Point3) == 12 && sizeof(Point4) == 16 && sizeof(Color) == 12 &&
                  sizeof(AColor) == 16 && sizeof(Matrix3) == 48,
              "host value layouts");
