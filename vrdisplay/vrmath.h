// Small matrix helpers of the headset code: 4 x 4 column-major matrices (m[column * 4 + row])
// as GL takes them.
#pragma once

#include <cmath>
#include <cstring>

namespace vrmath {

inline void identity(float m[16]) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A 3 x 4 row-major pose (rotation and translation) as a 4 x 4 column-major matrix.
inline void fromRows34(const float rows[3][4], float m[16]) {
  identity(m);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) m[c * 4 + r] = rows[r][c];
}

// The inverse of a rotation-and-translation matrix: the transposed rotation, and the
// translation turned back.
inline void affineInverse(const float m[16], float out[16]) {
  identity(out);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[c * 4 + r] = m[r * 4 + c];
  for (int r = 0; r < 3; r++) out[12 + r] = -(out[0 * 4 + r] * m[12] + out[1 * 4 + r] * m[13] + out[2 * 4 + r] * m[14]);
}

// The rotation of the unit quaternion (x, y, z, w) (normalised first) into m.
inline void fromQuaternion(float x, float y, float z, float w, float m[16]) {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n > 0.0f) x /= n, y /= n, z /= n, w /= n;
  identity(m);
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + z * w);
  m[2] = 2 * (x * z - y * w);
  m[4] = 2 * (x * y - z * w);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + x * w);
  m[8] = 2 * (x * z + y * w);
  m[9] = 2 * (y * z - x * w);
  m[10] = 1 - 2 * (x * x + y * y);
}

inline void multiply(const float a[16], const float b[16], float out[16]) {
  float r[16];
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++) {
      float s = 0.0f;
      for (int k = 0; k < 4; k++) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  std::memcpy(out, r, sizeof r);
}

}  // namespace vrmath
