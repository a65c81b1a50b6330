// Three-float vectors, RGB and RGBA colours, and a double-precision vector for offsets.
#pragma once

#include <cmath>

namespace TUtils {

struct Vector {
  float x, y, z;

  Vector() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  explicit Vector(float v) : x(v), y(v), z(v) {}

  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector& operator+=(const Vector& b) {
    x += b.x, y += b.y, z += b.z;
    return *this;
  }
  Vector& operator-=(const Vector& b) {
    x -= b.x, y -= b.y, z -= b.z;
    return *this;
  }
  Vector& operator*=(float s) {
    x *= s, y *= s, z *= s;
    return *this;
  }
  Vector& operator/=(float s) {
    x /= s, y /= s, z /= s;
    return *this;
  }

  float lengthSqr() const { return x * x + y * y + z * z; }
  float length() const { return sqrtf(lengthSqr()); }
  float maxComponent() const { return fmaxf(fabsf(x), fmaxf(fabsf(y), fabsf(z))); }

  bool operator==(const Vector&) const = default;
};

inline Vector operator+(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector operator-(const Vector& a, const Vector& b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector operator*(const Vector& a, float s) { return Vector(a.x * s, a.y * s, a.z * s); }
inline Vector operator*(float s, const Vector& a) { return Vector(s * a.x, s * a.y, s * a.z); }
inline Vector operator/(const Vector& a, float s) { return Vector(a.x / s, a.y / s, a.z / s); }
// Component-wise product.
inline Vector mul(const Vector& a, const Vector& b) { return Vector(a.x * b.x, a.y * b.y, a.z * b.z); }

inline float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector cross(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Dot and cross products summed in double precision, rounded once to single.
inline double dotPrecise(const Vector& a, const Vector& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
inline Vector crossPrecise(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

// Divides v by its length when that length is meaningful: 1e18 times the length must
// exceed the largest component magnitude (so a zero, underflowing or NaN vector fails).
// Returns false and leaves v as it is otherwise. Where the squared length overflows or
// loses precision below the normal range, v is scaled by its largest component first.
inline bool normalizeChecked(Vector& v) {
  float len = v.length();
  float largest = v.maxComponent();
  if (!(1e18f * len > largest)) return false;
  if (len > 1e18f || len < 1e-18f) {
    v /= largest;
    len = v.length();
  }
  v /= len;
  return true;
}

// v divided by its length, or v unchanged when it cannot be normalised.
inline Vector normalized(const Vector& v) {
  Vector r = v;
  normalizeChecked(r);
  return r;
}

struct Color {
  float r, g, b;

  Color() : r(0.0f), g(0.0f), b(0.0f) {}
  Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
  explicit Color(float v) : r(v), g(v), b(v) {}

  Color& operator+=(const Color& c) {
    r += c.r, g += c.g, b += c.b;
    return *this;
  }
  Color& operator*=(float s) {
    r *= s, g *= s, b *= s;
    return *this;
  }
  bool operator==(const Color&) const = default;
};

inline Color operator+(const Color& a, const Color& b) { return Color(a.r + b.r, a.g + b.g, a.b + b.b); }
inline Color operator-(const Color& a, const Color& b) { return Color(a.r - b.r, a.g - b.g, a.b - b.b); }
inline Color operator*(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b); }
inline Color operator*(const Color& a, float s) { return Color(a.r * s, a.g * s, a.b * s); }
inline Color operator*(float s, const Color& a) { return Color(s * a.r, s * a.g, s * a.b); }

// Colour with alpha last.
struct AColor {
  float r, g, b, a;

  AColor() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
  AColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  AColor(const Color& c, float a_) : r(c.r), g(c.g), b(c.b), a(a_) {}

  Color color() const { return Color(r, g, b); }
  bool operator==(const AColor&) const = default;
};

inline AColor operator+(const AColor& x, const AColor& y) { return AColor(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline AColor operator*(const AColor& x, float s) { return AColor(x.r * s, x.g * s, x.b * s, x.a * s); }

// A vector of doubles: the offset of a transform far from the origin.
struct PreciseVector {
  double x, y, z;

  PreciseVector() : x(0.0), y(0.0), z(0.0) {}
  PreciseVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit PreciseVector(const Vector& v) : x(v.x), y(v.y), z(v.z) {}

  Vector toVector() const { return Vector(float(x), float(y), float(z)); }
  bool operator==(const PreciseVector&) const = default;
};

inline PreciseVector operator+(const PreciseVector& a, const PreciseVector& b) {
  return PreciseVector(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline PreciseVector operator*(const PreciseVector& a, double s) { return PreciseVector(a.x * s, a.y * s, a.z * s); }

}  // namespace TUtils
