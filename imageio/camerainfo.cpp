// Conversions between the program's camera transforms and the saved camera matrix.
#include "imageio/camerainfo.h"

namespace {

// Converts between Z-up transforms and Y-up matrix rows by swapping the second and third axes and
// negating one. The axis c1 = (0, 1, 0) is stored as row 2 = (0, -1, 0) and negated back on
// reading, which ignores the fourth column.
void putRow(float* row, const TUtils::Vector& v, float w) {
  row[0] = v.x;
  row[1] = v.y;
  row[2] = v.z;
  row[3] = w;
}

TUtils::Vector getRow(const float* row) { return TUtils::Vector(row[0], row[1], row[2]); }

}  // namespace

void cameraMatrixFromTransform(const TUtils::Transform& tm, float out[16]) {
  putRow(out + 0, tm.m.f[0], 0.0f);
  putRow(out + 4, tm.m.f[2], 0.0f);
  putRow(out + 8, -tm.m.f[1], 0.0f);
  putRow(out + 12, tm.offs, 1.0f);
}

TUtils::Transform transformFromCameraMatrix(const float m[16]) {
  return TUtils::Transform(TUtils::Matrix(getRow(m + 0), -getRow(m + 8), getRow(m + 4)), getRow(m + 12));
}
