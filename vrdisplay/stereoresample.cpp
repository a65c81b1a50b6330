// Bilinear resampling in 16.16 fixed point. Positions are unsigned: a start before the first
// source pixel is a very large value, read as negative, for which only the first pixel is used.
#include "vrdisplay/stereoresample.h"

namespace stereo {

namespace {

constexpr uint32_t kOne = 65536;
constexpr uint32_t kFull = 65535;  // the weight of a whole pixel

// The pixel with each of its three bytes scaled by w / 65536 (rounded down).
inline uint32_t weigh(uint32_t p, uint32_t w) {
  const uint32_t blue = p & 0xFF, green = (p >> 8) & 0xFF, red = (p >> 16) & 0xFF;
  return ((blue * w) >> 16) | (((green * w) & 0xFF0000) >> 8) | ((red * w) & 0xFF0000);
}

inline bool negative(uint32_t position) { return static_cast<int32_t>(position) < 0; }

// One step of a position: on into the next source pixels when it has passed a whole one.
inline void advance(uint32_t& position, int& index, uint32_t step) {
  position += step;
  if (!negative(position) && position > kFull) {
    index += static_cast<int>(position >> 16);
    position &= 0xFFFF;
  }
}

// The vertical state of a destination row: the source rows and their weights.
struct RowBlend {
  const uint32_t* top;
  const uint32_t* bottom;
  uint32_t wTop, wBottom;
  uint32_t column(int x) const { return weigh(top[x], wTop) + weigh(bottom[x], wBottom); }
};

// A start position past the first pixel (a scale down by three or more, or a shifted
// interleaved row) begins that many pixels on, with its fraction below one pixel.
inline void normalize(uint32_t& position, int& index) { advance(position, index, 0); }

// One destination row of n samples written at dst, dst + stride, ...
void resampleRow(const RowBlend& row, int srcW, int n, uint32_t xStart, uint32_t xs, uint32_t* dst, int stride) {
  uint32_t x = xStart;
  int sx = 0;
  normalize(x, sx);
  int i = 0;
  for (; i < n && negative(x); i++, dst += stride) {  // before the first column
    *dst = row.column(0);
    advance(x, sx, xs);
  }
  for (; i < n && sx + 1 < srcW; i++, dst += stride) {
    const uint32_t fx = x;
    const uint32_t w00 = ((kFull - fx) * row.wTop) >> 16, w01 = (fx * row.wTop) >> 16;
    const uint32_t w10 = ((kFull - fx) * row.wBottom) >> 16, w11 = (fx * row.wBottom) >> 16;
    *dst = weigh(row.top[sx], w00) + weigh(row.top[sx + 1], w01) + weigh(row.bottom[sx], w10) +
           weigh(row.bottom[sx + 1], w11);
    advance(x, sx, xs);
  }
  const int last = sx < srcW ? sx : srcW - 1;
  for (; i < n; i++, dst += stride) *dst = row.column(last);  // past the last column
}

// The vertical blend of the row at position y (source row sy).
RowBlend rowAt(const uint32_t* src, int srcW, int srcH, int sy, uint32_t y) {
  RowBlend r;
  if (sy >= srcH) sy = srcH - 1;
  r.top = src + static_cast<int64_t>(sy) * srcW;
  if (y >= kOne || sy + 1 >= srcH) {
    r.bottom = r.top;
    r.wTop = kFull;
    r.wBottom = 0;
  } else {
    r.bottom = r.top + srcW;
    r.wTop = kFull - y;
    r.wBottom = y;
  }
  return r;
}

inline uint32_t stepOf(int src, int dst) { return (static_cast<uint32_t>(src) << 16) / static_cast<uint32_t>(dst); }
inline uint32_t startOf(uint32_t step) { return (step >> 1) - 32768u; }

}  // namespace

void resizeImageBilinear(bool everyOtherRow, int srcW, int srcH, int dstW, int dstH, const uint32_t* src,
                         uint32_t* dst) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || !src || !dst) return;
  const uint32_t xs = stepOf(srcW, dstW), ys = stepOf(srcH, dstH);
  const uint32_t x0 = startOf(xs);
  uint32_t y = startOf(ys);
  int sy = 0;
  normalize(y, sy);
  const int64_t rowStride = everyOtherRow ? 2 * static_cast<int64_t>(dstW) : dstW;
  for (int k = 0; k < dstH; k++, dst += rowStride) {
    resampleRow(rowAt(src, srcW, srcH, sy, y), srcW, dstW, x0, xs, dst, 1);
    advance(y, sy, ys);
  }
}

void resizeImageBilinearInterleaved(bool startAtOddColumn, int srcW, int srcH, int dstW, int dstH, const uint32_t* src,
                                    uint32_t* dst) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || !src || !dst) return;
  const uint32_t ys = stepOf(srcH, dstH);
  uint32_t y = startOf(ys);
  int sy = 0;
  normalize(y, sy);
  const bool even = dstW % 2 == 0;
  for (int k = 0; k < dstH; k++, dst += dstW) {
    const bool odd = ((startAtOddColumn ? 1 : 0) + k) % 2 == 1;
    const int n = odd ? dstW / 2 : (dstW + 1) / 2;
    if (n > 0) {
      const uint32_t xs = stepOf(srcW, n);
      uint32_t x0 = startOf(xs);
      if (even) x0 = odd ? x0 + xs / 4 : x0 - xs / 4;
      resampleRow(rowAt(src, srcW, srcH, sy, y), srcW, n, x0, xs, dst + (odd ? 1 : 0), 2);
    }
    advance(y, sy, ys);
  }
}

}  // namespace stereo
