// The value types that parameters hand to the renderer core: vectors, colours, 3x3
// matrices stored as three columns, and transforms with a float or a double offset.
#pragma once

namespace TUtils {

struct Vector {
  float x, y, z;

  Vector() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  bool operator==(const Vector&) const = default;
};

struct Color {
  float r, g, b;

  Color() : r(0.0f), g(0.0f), b(0.0f) {}
  Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
  bool operator==(const Color&) const = default;
};

// Colour with alpha last.
struct AColor {
  float r, g, b, a;

  AColor() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
  AColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  AColor(const Color& c, float a_) : r(c.r), g(c.g), b(c.b), a(a_) {}
  Color color() const { return Color(r, g, b); }
  bool operator==(const AColor&) const = default;
};

// Three column vectors: the matrix applied to v is f[0]·v.x + f[1]·v.y + f[2]·v.z.
struct Matrix {
  Vector f[3];

  Matrix() = default;
  Matrix(const Vector& c0, const Vector& c1, const Vector& c2) : f{c0, c1, c2} {}
  Vector& operator[](int i) { return f[i]; }
  const Vector& operator[](int i) const { return f[i]; }
  bool operator==(const Matrix&) const = default;
};

// A point p maps to m·p + offs.
struct Transform {
  Matrix m;
  Vector offs;

  Transform() = default;
  Transform(const Matrix& m_, const Vector& offs_) : m(m_), offs(offs_) {}
  bool operator==(const Transform&) const = default;
};

struct PreciseVector {
  double x, y, z;

  PreciseVector() : x(0.0), y(0.0), z(0.0) {}
  PreciseVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  bool operator==(const PreciseVector&) const = default;
};

// A transform whose offset keeps double precision.
struct PreciseTransform {
  Matrix m;
  PreciseVector offs;

  PreciseTransform() = default;
  PreciseTransform(const Matrix& m_, const PreciseVector& offs_) : m(m_), offs(offs_) {}
  bool operator==(const PreciseTransform&) const = default;
};

}  // namespace TUtils
