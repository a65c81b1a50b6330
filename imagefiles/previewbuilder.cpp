// The preview builder: geometry, samplers, quantising, the per-type drawing, the
// colour-corrected path with its row bands, and the alpha-weighted RGBA scaler.
#include "imagefiles/previewbuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/threadcount.h"
#include "foundation/threadmanager.h"
#include "output/chunkedarray.h"

using TUtils::ChunkedArray;
using TUtils::Color;

namespace {

constexpr int kAlphaAlias = 2;
constexpr int kAlphaAlias2 = 125;
// Below this much work per thread the colour-corrected preview stays on one thread.
constexpr int64_t kMinThreadedSamples = 4096;

// floor(v) as an integer; values that no integer holds (NaN, infinities, beyond 2^62) as 0.
int64_t floorToInt(double v) {
  const double f = std::floor(v);
  if (!(f > -4.6e18 && f < 4.6e18)) return 0;
  return int64_t(f);
}

unsigned char quantise(float v, bool clamp) {
  if (clamp) {
    const int64_t q = floorToInt(double(std::min(std::max(v, 0.0f), 1.0f)) * 256.0);
    return (unsigned char)std::min<int64_t>(q, 255);
  }
  return (unsigned char)(floorToInt(double(v) * 256.0) & 0xFF);
}

// The out-of-range mark: black below 0, white at or above 1, mid grey between.
unsigned char markOf(const Color& c) {
  if (std::min(std::min(c.r, c.g), c.b) < 0.0f) return 0;
  if (std::max(std::max(c.r, c.g), c.b) >= 1.0f) return 255;
  return 127;
}

void putPixel(unsigned char* p, unsigned char r, unsigned char g, unsigned char b) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// A colour written with the clamp, else the mark, else plain quantising, then masked.
void putColor(unsigned char* p, const Color& c, int flags, const unsigned char mask[3]) {
  unsigned char r, g, b;
  if (flags & kPreviewClamp) {
    r = quantise(c.r, true), g = quantise(c.g, true), b = quantise(c.b, true);
  } else if (flags & kPreviewMarkOutOfRange) {
    r = g = b = markOf(c);
  } else {
    r = quantise(c.r, false), g = quantise(c.g, false), b = quantise(c.b, false);
  }
  putPixel(p, r & mask[0], g & mask[1], b & mask[2]);
}

// The 24 low bits of an identifier spread over the three bytes, so that neighbouring ids
// differ strongly: red takes bits 0, 3, 6, ..., green 1, 4, 7, ..., blue 2, 5, 8, ..., each
// from the byte's top bit down.
void putIdentifier(unsigned char* p, uint32_t v) {
  unsigned bytes[3] = {0, 0, 0};
  for (int bit = 0; bit < 24; bit++)
    if (v & (1u << bit)) bytes[bit % 3] |= 0x80u >> (bit / 3);
  for (unsigned& b : bytes) b = b * 255 / 256;
  putPixel(p, (unsigned char)bytes[0], (unsigned char)bytes[1], (unsigned char)bytes[2]);
}

// Where destination pixels sample the source, and which of them are drawn.
struct Geometry {
  double scaleX, scaleY, offsetX, offsetY;
  int bufferWidth, bufferHeight;  // the source buffer's row length and row count
  int firstCol, lastCol, firstRow, lastRow;

  int64_t sampleX(int i) const { return floorToInt(i * scaleX + offsetX); }
  int64_t sampleY(int j) const { return floorToInt(j * scaleY + offsetY); }
  bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < bufferWidth && y < bufferHeight; }
};

Geometry makeGeometry(bool full, int srcW, int srcH, int x0, int y0, int w, int h, int dstW, int dstH) {
  Geometry g{};
  if (!full) {
    g.scaleX = w == dstW ? 1.0 : double(w) / dstW;
    g.scaleY = h == dstH ? 1.0 : double(h) / dstH;
    g.offsetX = x0;
    g.offsetY = y0;
    g.bufferWidth = srcW;
    g.bufferHeight = srcH;
    g.firstCol = 0, g.lastCol = dstW - 1;
    g.firstRow = 0, g.lastRow = dstH - 1;
    return g;
  }
  g.scaleX = srcW == dstW ? 1.0 : double(srcW) / dstW;
  g.scaleY = srcH == dstH ? 1.0 : double(srcH) / dstH;
  g.offsetX = -double(x0);
  g.offsetY = -double(y0);
  g.bufferWidth = w;
  g.bufferHeight = h;
  auto span = [](int64_t a, int64_t extent, int64_t dst, int64_t src, int* first, int* last) {
    *first = int(std::clamp<int64_t>(a * dst / src, 0, dst));
    *last = int(std::clamp<int64_t>((a + extent) * dst / src - 1, -1, dst - 1));
  };
  span(x0, w, dstW, srcW, &g.firstCol, &g.lastCol);
  span(y0, h, dstH, srcH, &g.firstRow, &g.lastRow);
  return g;
}

// Reads elements of a chunked buffer addressed by buffer position.
struct Sampler {
  const ChunkedArray* buffer;
  int rowLength;

  const float* at(int64_t x, int64_t y) const {
    return static_cast<const float*>(buffer->getElement(int(x + y * rowLength)));
  }
  // The mean of the first n floats over the box of bw x bh elements at (x, y), the parts
  // inside the buffer.
  void box(const Geometry& g, int64_t x, int64_t y, int bw, int bh, int n, float* out) const {
    double sum[4] = {0, 0, 0, 0};
    int count = 0;
    for (int64_t yy = y; yy < y + bh && yy < g.bufferHeight; yy++)
      for (int64_t xx = x; xx < x + bw && xx < g.bufferWidth; xx++, count++) {
        const float* e = at(xx, yy);
        for (int k = 0; k < n; k++) sum[k] += e[k];
      }
    for (int k = 0; k < n; k++) out[k] = count ? float(sum[k] / count) : 0.0f;
  }
};

// Point or box sampling of n floats for destination pixel (i, j) whose sample (x, y) lies
// inside the buffer.
void sample(const Sampler& s, const Geometry& g, int flags, int i, int j, int64_t x, int64_t y, int n, float* out) {
  const bool useBox =
      (flags & kPreviewBoxFilter) && (g.scaleX > 1.0 || g.scaleY > 1.0) && i < g.lastCol - 1 && j < g.lastRow - 1;
  if (useBox) {
    s.box(g, x, y, int(std::ceil(g.scaleX)), int(std::ceil(g.scaleY)), n, out);
  } else {
    std::memcpy(out, s.at(x, y), sizeof(float) * size_t(n));
  }
}

// The colour of a stereo presentation at buffer position (x, y) of a side-by-side image.
Color presentColor(const Sampler& s, const Geometry& g, int stereo, int64_t x, int64_t y) {
  const float* left = s.at(x, y);
  if (stereo == kStereoPlain) return Color(left[0], left[1], left[2]);
  const int half = g.bufferWidth / 2;
  if (x >= half) return Color();
  const float* right = s.at(x + half, y);
  switch (stereo) {
    case kStereoRedCyan: return Color(left[0], right[1], right[2]);
    case kStereoGreenMagenta: return Color(right[0], left[1], right[2]);
    default: return (x & 1) ? Color(right[0], right[1], right[2]) : Color(left[0], left[1], left[2]);
  }
}

// The grey value of a colour over the components the mask selects.
float greyOf(const Color& c, const unsigned char mask[3]) {
  if (mask[0] == 255 && mask[1] == 255 && mask[2] == 255) return (c.r + c.g + c.b) / 3.0f;
  float sum = 0.0f;
  int n = 0;
  if (mask[0] == 255) sum += c.r, n++;
  if (mask[1] == 255) sum += c.g, n++;
  if (mask[2] == 255) sum += c.b, n++;
  return n ? sum / float(n) : 0.0f;
}

struct PreviewTarget {
  unsigned char* dest;
  int destWidth;
  unsigned char* pixel(int i, int j) const { return dest + (size_t(j) * size_t(destWidth) + size_t(i)) * 3; }
};

// Every drawn pixel of the direct paths (all but the colour-corrected one), row by row.
void drawDirect(int type, const Sampler& src, const Sampler* second, const Geometry& g, const PreviewTarget& t,
                const unsigned char mask[3], int flags, ColorCorrection* const* corrections, int correctionCount,
                int context) {
  const int stereo = (flags >> kPreviewStereoShift) & 3;
  const bool clamp = (flags & kPreviewClamp) != 0;
  for (int j = g.firstRow; j <= g.lastRow; j++) {
    const int64_t y = g.sampleY(j);
    for (int i = g.firstCol; i <= g.lastCol; i++) {
      unsigned char* p = t.pixel(i, j);
      const int64_t x = g.sampleX(i);
      if (!g.inside(x, y)) {
        putPixel(p, 0, 0, 0);
        continue;
      }
      float v[4];
      switch (type) {
        case 1: {
          sample(src, g, flags, i, j, x, y, 1, v);
          const unsigned char q = quantise(v[0], clamp);
          putPixel(p, q, q, q);
          break;
        }
        case 4: {
          uint32_t id;
          std::memcpy(&id, src.at(x, y), 4);
          putIdentifier(p, id);
          break;
        }
        case 5:
          sample(src, g, flags, i, j, x, y, 3, v);
          putColor(p, Color(v[0] * 0.5f + 0.5f, v[1] * 0.5f + 0.5f, v[2] * 0.5f + 0.5f), flags, mask);
          break;
        default:  // 2 and 6
          if (flags & kPreviewGrey) {
            sample(src, g, flags, i, j, x, y, type == 6 ? 4 : 3, v);
            Color c(v[0], v[1], v[2]);
            Color secondValue(1.0f);
            if (type == 6) {
              secondValue = Color(v[3]);
            } else if (second) {
              float w[3];
              sample(*second, g, flags, i, j, x, y, 3, w);
              secondValue = Color(w[0], w[1], w[2]);
            }
            for (int k = 0; k < correctionCount; k++)
              if (corrections[k]) corrections[k]->process(&c, &secondValue, 1, int(x), int(y), context != 0);
            const unsigned char q = quantise(greyOf(c, mask), clamp);
            putPixel(p, q, q, q);
          } else {
            putColor(p, presentColor(src, g, stereo, x, y), flags, mask);
          }
          break;
      }
    }
  }
}

// The colour-corrected path as a job whose threads draw bands of destination rows.
class MTCreateCCPreview : public TUtils::MultiThreaded {
 public:
  Geometry g;
  int stereo = 0;
  int type = 2;
  Sampler src{nullptr, 0};
  const Sampler* second = nullptr;
  ColorCorrection* const* corrections = nullptr;
  int correctionCount = 0;
  int context = 0;
  PreviewTarget target{nullptr, 0};
  const unsigned char* mask = nullptr;
  int flags = 0;

  const char* getThreadName() override { return nullptr; }

  int threadProc(int* abortFlag, int* /*progress*/, int t, int numThreads) override {
    const int n = (g.lastRow - g.firstRow) / numThreads;
    const int first = g.firstRow + t * n;
    const int last = t == numThreads - 1 ? g.lastRow : g.firstRow + (t + 1) * n - 1;
    const int64_t xs0 = std::max<int64_t>(g.sampleX(g.firstCol), 0);
    const int64_t xs1 = g.sampleX(g.lastCol);
    const int64_t span = std::max<int64_t>(xs1 - xs0 + 1, 0);
    const size_t entries = size_t(span);
    std::vector<Color> row(entries), right(entries), seconds(second ? entries : 0), mixed(entries);
    int64_t previousY = INT64_MIN;
    for (int j = first; j <= last; j++) {
      if (abortFlag && TUtils::readAbort(abortFlag)) break;
      const int64_t sy = g.sampleY(j);
      if (sy != previousY && sy >= 0 && sy < g.bufferHeight) loadRow(sy, xs0, xs1, row, right, seconds, mixed);
      previousY = sy;
      if (sy >= g.bufferHeight) continue;
      for (int i = g.firstCol; i <= g.lastCol; i++) {
        const int64_t k = std::max<int64_t>(g.sampleX(i), 0) - xs0;
        putColor(target.pixel(i, j), k >= 0 && k < span ? mixed[size_t(k)] : Color(), flags, mask);
      }
    }
    return 0;
  }

 private:
  // Copies the source columns xs0..xs1 of row sy (only the left half with a stereo
  // presentation, the right eye beside it), corrects them and mixes the eyes into mixed.
  void loadRow(int64_t sy, int64_t xs0, int64_t xs1, std::vector<Color>& row, std::vector<Color>& right,
               std::vector<Color>& seconds, std::vector<Color>& mixed) const {
    std::fill(row.begin(), row.end(), Color());
    std::fill(right.begin(), right.end(), Color());
    const int64_t half = g.bufferWidth / 2;
    int64_t end = std::min<int64_t>(xs1, g.bufferWidth - 1);
    if (stereo != kStereoPlain) end = std::min(end, half - 1);
    const int64_t copied = std::max<int64_t>(end - xs0 + 1, 0);
    for (int64_t k = 0; k < copied; k++) {
      const float* e = src.at(xs0 + k, sy);
      row[size_t(k)] = Color(e[0], e[1], e[2]);
      if (stereo != kStereoPlain) {
        const float* r = src.at(xs0 + k + half, sy);
        right[size_t(k)] = Color(r[0], r[1], r[2]);
      }
      if (second) {
        const float* s = second->at(xs0 + k, sy);
        seconds[size_t(k)] = Color(s[0], s[1], s[2]);
      }
    }
    if (copied > 0) {
      Color* secondRow = second ? seconds.data() : nullptr;
      for (int c = 0; c < correctionCount; c++) {
        if (!corrections[c]) continue;
        corrections[c]->process(row.data(), secondRow, int(copied), int(xs0), int(sy), context != 0);
        if (stereo != kStereoPlain)
          corrections[c]->process(right.data(), secondRow, int(copied), int(xs0), int(sy), context != 0);
      }
    }
    for (size_t k = 0; k < row.size(); k++) {
      const Color& L = row[k];
      const Color& R = right[k];
      switch (stereo) {
        case kStereoRedCyan:
          mixed[k] = Color(0.5f * L.r + 0.25f * (L.g + L.b), 0.3f * R.r + 0.7f * R.g, 0.3f * R.r + 0.7f * R.b);
          break;
        case kStereoGreenMagenta:
          mixed[k] = Color(0.7f * R.r + 0.3f * R.g, 0.5f * L.g + 0.25f * (L.r + L.b), 0.3f * R.g + 0.7f * R.b);
          break;
        case kStereoInterleaved: mixed[k] = ((g.firstCol + int64_t(k)) & 1) ? R : L; break;
        default: mixed[k] = L; break;
      }
    }
  }
};

}  // namespace

int createCCPreview(int fullImage, int channelType, int alias, const ChunkedArray* source, const ChunkedArray* second,
                    int sourceWidth, int sourceHeight, int x0, int y0, int width, int height, unsigned char* dest,
                    int destWidth, int destHeight, const unsigned char mask[3], int flags,
                    ColorCorrection* const* corrections, int correctionCount, int context,
                    TUtils::ThreadManager* threadManager) {
  if (!source || channelType >= 7 || channelType == 3) return -1;
  if (channelType < 1) return 0;
  if (alias == kAlphaAlias || alias == kAlphaAlias2) {
    flags = kPreviewClamp;
    corrections = nullptr;
    correctionCount = 0;
  }
  if (!corrections) correctionCount = 0;
  if (!dest || destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || width < 0 || height < 0)
    return 0;

  const bool full = fullImage != 0;
  const Geometry g = makeGeometry(full, sourceWidth, sourceHeight, x0, y0, width, height, destWidth, destHeight);
  // The buffer must hold every element the geometry can address, each as large as the
  // floats the type reads.
  const int needBytes = channelType == 6 ? 16 : (channelType == 1 || channelType == 4) ? 4 : 12;
  auto holds = [&](const ChunkedArray* b) {
    return b->elementSize() >= needBytes && int64_t(g.bufferWidth) * g.bufferHeight <= b->capacity();
  };
  if (!holds(source) || (second && (second->elementSize() < 12 || !holds(second)))) return -1;
  if (g.firstCol > g.lastCol || g.firstRow > g.lastRow) return 0;

  const Sampler src{source, g.bufferWidth};
  const Sampler secondSampler{second, g.bufferWidth};
  const PreviewTarget target{dest, destWidth};
  const bool colour = channelType == 2 || channelType == 6;
  if (!colour || (flags & kPreviewGrey) || correctionCount == 0) {
    drawDirect(channelType, src, second ? &secondSampler : nullptr, g, target, mask, flags, corrections,
               correctionCount, context);
    return 0;
  }

  MTCreateCCPreview job;
  job.g = g;
  job.stereo = (flags >> kPreviewStereoShift) & 3;
  job.type = channelType;
  job.src = src;
  job.second = second ? &secondSampler : nullptr;
  job.corrections = corrections;
  job.correctionCount = correctionCount;
  job.context = context;
  job.target = target;
  job.mask = mask;
  job.flags = flags;

  const int T = std::max(TUtils::getNumThreads(), 1);
  const int n = (g.lastRow - g.firstRow) / T;
  const bool threaded =
      threadManager && n >= 2 && (g.sampleX(g.lastCol) - g.sampleX(g.firstCol)) * n >= kMinThreadedSamples;
  for (int k = 0; k < correctionCount; k++)
    if (corrections[k]) corrections[k]->begin(context, threaded ? 1 : 0);
  if (threaded) {
    job.run(threadManager, T, nullptr, 1);
  } else {
    int abort = 0;
    for (int t = 0; t < T; t++) job.threadProc(&abort, nullptr, t, T);
  }
  for (int k = 0; k < correctionCount; k++)
    if (corrections[k]) corrections[k]->end(context);
  return 0;
}

// ---- The RGBA scaler ------------------------------------------------------------------------

namespace {

// One step of a 16.16 position: a position that is positive and past the current pixel
// moves on by its whole part.
void advance(uint32_t& position, uint32_t step, int& index) {
  position += step;
  if (int32_t(position) > 0 && position > 65535) {
    index += int(position >> 16);
    position &= 0xFFFF;
  }
}

struct WeightedSum {
  uint64_t b = 0, g = 0, r = 0, a = 0;

  void add(uint32_t pixel, uint32_t w) {
    const uint64_t alpha = pixel >> 24;
    b += (uint64_t(pixel & 0xFF) * w * alpha) >> 24;
    g += (uint64_t((pixel >> 8) & 0xFF) * w * alpha) >> 24;
    r += (uint64_t((pixel >> 16) & 0xFF) * w * alpha) >> 24;
    a += (alpha * w) >> 16;
  }
  uint32_t pixel() const {
    const uint64_t k = (a + 1) & 255;
    if (k == 0) return 0;
    auto byte = [k](uint64_t sum) { return uint32_t(std::min<uint64_t>(sum * 256 / k, 255)); };
    return byte(b) | byte(g) << 8 | byte(r) << 16 | uint32_t(std::min<uint64_t>(a, 255)) << 24;
  }
};

}  // namespace

void scaleRGBA(int sourceWidth, int sourceHeight, int destWidth, int destHeight, const uint32_t* source,
               uint32_t* dest) {
  if (!source || !dest || sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || destHeight <= 0) return;
  const uint32_t xs = uint32_t((uint64_t(sourceWidth) << 16) / uint32_t(destWidth));
  const uint32_t ys = uint32_t((uint64_t(sourceHeight) << 16) / uint32_t(destHeight));
  // A start past the first pixel (when shrinking) is brought to its pixel and fraction.
  uint32_t yPos = (ys >> 1) - 32768u;
  int row = 0;
  advance(yPos, 0, row);
  for (int j = 0; j < destHeight; j++) {
    row = std::min(row, sourceHeight - 1);
    uint32_t wTop = 65535, wBottom = 0;
    if (yPos < 65536 && row + 1 < sourceHeight) {
      wTop = 65535 - yPos;
      wBottom = yPos;
    }
    const uint32_t* top = source + size_t(row) * size_t(sourceWidth);
    const uint32_t* bottom = wBottom ? top + sourceWidth : top;
    uint32_t xPos = (xs >> 1) - 32768u;
    int col = 0;
    advance(xPos, 0, col);
    for (int i = 0; i < destWidth; i++) {
      col = std::min(col, sourceWidth - 1);
      WeightedSum s;
      if (xPos < 65536 && col + 1 < sourceWidth) {
        s.add(top[col], uint32_t((uint64_t(65535 - xPos) * wTop) >> 16));
        s.add(top[col + 1], uint32_t((uint64_t(xPos) * wTop) >> 16));
        s.add(bottom[col], uint32_t((uint64_t(65535 - xPos) * wBottom) >> 16));
        s.add(bottom[col + 1], uint32_t((uint64_t(xPos) * wBottom) >> 16));
      } else {
        // Before the first column or past the last: the column's own vertical blend.
        s.add(top[col], wTop);
        s.add(bottom[col], wBottom);
      }
      dest[size_t(j) * size_t(destWidth) + size_t(i)] = s.pixel();
      advance(xPos, xs, col);
    }
    advance(yPos, ys, row);
  }
}
