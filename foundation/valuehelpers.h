// Small value helpers used by name across the library (an interlocked integer, a pixel
// rectangle, colours for integer ids) and the constants of the library's math header.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/win32/windows.h"

namespace TUtils {

// A signed 32-bit integer changed only by interlocked operations.
class AtomicInt {
 public:
  AtomicInt() = default;
  AtomicInt(const AtomicInt&) = delete;
  AtomicInt& operator=(const AtomicInt&) = delete;

  // Stores v with a full barrier; returns the previous value.
  int exchange(int v) { return InterlockedExchange(&value_, v); }
  // Reads the value with a full barrier.
  int get() const { return __atomic_load_n(&value_, __ATOMIC_SEQ_CST); }

 private:
  volatile LONG value_ = 0;
};

}  // namespace TUtils

// A pixel rectangle: corners, size and two spare fields.
struct ImageRegion {
  int x0, y0, x1, y1;
  int width, height;
  int spare[2];

  void set(int ax0, int ay0, int ax1, int ay1) {
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    width = ax1 - ax0;
    height = ay1 - ay0;
    spare[0] = spare[1] = 0;
  }
};

// Spreads the low 24 bits of id over three 8-bit channels, low bits to the high end, so
// that neighbouring ids get far-apart colours: bit 3k of id is bit 7 - k of red, bit 3k + 1
// of green, bit 3k + 2 of blue; each channel is then its value / 256.
inline void idToColor(float rgb[3], int id) {
  unsigned channel[3] = {0, 0, 0};
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 3; ++c)
      if (static_cast<unsigned>(id) >> (3 * k + c) & 1u) channel[c] |= 1u << (7 - k);
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(channel[c]) * 0.00390625f;
}

namespace TUtils {

// Constants of the math header, one copy per module, set when the module is loaded.

// Mask i has lane k all ones when bit k of i is set.
struct alignas(16) LaneMask {
  uint32_t lane[4];
};
inline constexpr LaneMask kLaneMasks[16] = {
#define TK_LANE(i)                                                                                               \
  LaneMask {                                                                                                     \
    { (i) & 1 ? 0xFFFFFFFFu : 0u, (i)&2 ? 0xFFFFFFFFu : 0u, (i)&4 ? 0xFFFFFFFFu : 0u, (i)&8 ? 0xFFFFFFFFu : 0u } \
  }
    TK_LANE(0), TK_LANE(1), TK_LANE(2),  TK_LANE(3),  TK_LANE(4),  TK_LANE(5),  TK_LANE(6),  TK_LANE(7),
    TK_LANE(8), TK_LANE(9), TK_LANE(10), TK_LANE(11), TK_LANE(12), TK_LANE(13), TK_LANE(14), TK_LANE(15),
#undef TK_LANE
};

alignas(16) inline constexpr uint32_t kZeroVector[4] = {0, 0, 0, 0};
// Nine floats, first column first.
inline constexpr float kZeroMatrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr float kIdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Cube and fifth roots of powers of two, computed with the library's single-precision
// exponents, and the midpoints between the first two of each.
inline const float kCubeRootsOfTwo[3] = {powf(1.0f, 0.33333334f), powf(2.0f, 0.33333334f), powf(4.0f, 0.33333334f)};
inline const float kFifthRootsOfTwo[5] = {powf(1.0f, 0.2f), powf(2.0f, 0.2f), powf(4.0f, 0.2f), powf(8.0f, 0.2f),
                                          powf(16.0f, 0.2f)};
inline const float kCubeRootMidpoint = (powf(1.0f, 0.33333334f) + powf(2.0f, 0.33333334f)) * 0.5f;
inline const float kFifthRootMidpoint = (powf(1.0f, 0.2f) + powf(2.0f, 0.2f)) * 0.5f;

}  // namespace TUtils
