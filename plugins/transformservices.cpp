// The IES light turn and the dome light's orientation.
#include "plugins/transformservices.h"

#include <cmath>

#include "platform/maxsdk/coreinterface.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

Point3 cross(const Point3& a, const Point3& b) {
  return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The row at unit length in single precision; a zero row stays zero.
Point3 normalised(const Point3& p) {
  float lengthSqr = dot(p, p);
  if (!(lengthSqr > 0.0f)) return Point3(0.0f, 0.0f, 0.0f);
  float s = 1.0f / std::sqrt(lengthSqr);
  return Point3(p.x * s, p.y * s, p.z * s);
}

Point3 scaled(const Point3& p, double s) { return Point3(float(p.x * s), float(p.y * s), float(p.z * s)); }

// out's axis rows = Rz(c) · Ry(b) · Rx(a) · rows of in (angles in radians).
Matrix3 turnRows(const Matrix3& in, float a, float b, float c) {
  const Point3 r0 = in.GetRow(0), r1 = in.GetRow(1), r2 = in.GetRow(2);
  float ca = std::cos(a), sa = std::sin(a);
  float cb = std::cos(b), sb = std::sin(b);
  float cc = std::cos(c), sc = std::sin(c);
  // Rx: rows 1 and 2 turn.
  Point3 s0 = r0;
  Point3 s1 = r1 * ca - r2 * sa;
  Point3 s2 = r1 * sa + r2 * ca;
  // Ry: rows 0 and 2 turn.
  Point3 u0 = s0 * cb + s2 * sb;
  Point3 u1 = s1;
  Point3 u2 = s2 * cb - s0 * sb;
  // Rz: rows 0 and 1 turn.
  Point3 v0 = u0 * cc - u1 * sc;
  Point3 v1 = u0 * sc + u1 * cc;
  return Matrix3(v0, v1, u2, in.GetTrans());
}

}  // namespace

Matrix3 rotateByLightAngles(const Matrix3& in, float xDegrees, float yDegrees, float zDegrees) {
  return turnRows(in, xDegrees * kDegreesToRadians, yDegrees * -kDegreesToRadians, zDegrees * -kDegreesToRadians);
}

Matrix3* getIESLightTransform(Matrix3* out, const Matrix3* in, IParamBlock2* block, TimeValue t, Interval* validity) {
  if (!out || !in) return out;
  if (!block) {
    *out = *in;
    return out;
  }
  Interval local = FOREVER;
  Interval& valid = validity ? *validity : local;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  block->GetValue(kIESRotationX, t, x, valid);
  block->GetValue(kIESRotationY, t, y, valid);
  block->GetValue(kIESRotationZ, t, z, valid);
  *out = rotateByLightAngles(*in, x, y, z);
  return out;
}

Matrix3* DomeTransformAccessHelper::getTransform(Matrix3& out, Interval& validity) {
  out.IdentityMatrix();
  if (!node) return &out;
  TimeValue t = GetCOREInterface()->GetTime();
  Matrix3 tm = node->GetObjTMAfterWSM(t, &validity);
  Point3 a = normalised(tm.GetRow(0)), b = normalised(tm.GetRow(1)), c = normalised(tm.GetRow(2));
  Point3 ab = cross(a, b), bc = cross(b, c), ca = cross(c, a);
  float det = dot(ab, c);
  if (det != 0.0f && std::isfinite(det)) {
    double r = 1.0 / double(det);
    Point3 c0 = scaled(bc, r), c1 = scaled(ca, r), c2 = scaled(ab, r);
    // Columns c0, c1, c2: row i holds their i-th components.
    out.SetRow(0, Point3(c0.x, c1.x, c2.x));
    out.SetRow(1, Point3(c0.y, c1.y, c2.y));
    out.SetRow(2, Point3(c0.z, c1.z, c2.z));
  }
  // -(p · inverse), p the node's own translation as a row vector.
  Point3 p = tm.GetTrans();
  Point3 q = out.GetRow(0) * p.x + out.GetRow(1) * p.y + out.GetRow(2) * p.z;
  out.SetTrans(Point3(-q.x, -q.y, -q.z));
  return &out;
}
