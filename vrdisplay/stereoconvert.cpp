// The four converters of the stereo display, each with a plain and a gamma variant.
#include "vrdisplay/stereoconvert.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace stereo {

namespace {

// Byte positions in a 32-bit pixel.
constexpr int kByte0 = 0, kByte1 = 1, kByte2 = 2;

// The byte of v raised to a gamma exponent, without a pow per channel: quantize(pow(v, e)) is
// a step function of v, so a table of the 255 steps gives the byte, found from a coarse
// index over [0, 1] and at most a few steps on. Each step is the least float whose powf
// gives the next byte, so the result is the one of powf itself. Negative values (for which
// pow of an integral exponent is not NaN) and exponents that are not positive and finite
// take powf.
class GammaQuantizer {
 public:
  explicit GammaQuantizer(float exponent) : exponent_(exponent) {
    tabled_ = exponent > 0.0f && std::isfinite(exponent);
    if (!tabled_) return;
    step_[0] = 0.0f;
    for (int k = 1; k < 256; k++) step_[k] = leastReaching(k);
    for (int i = 0; i <= kCoarse; i++) coarse_[i] = quantize(std::pow(static_cast<float>(i) / kCoarse, exponent));
  }
  float exponent() const { return exponent_; }
  uint8_t operator()(float v) const {
    if (!tabled_ || !(v >= 0.0f)) return quantize(std::pow(v, exponent_));
    if (v >= 1.0f) return 255;
    int k = coarse_[static_cast<int>(v * kCoarse)];
    while (k < 255 && v >= step_[k + 1]) k++;
    return static_cast<uint8_t>(k);
  }

 private:
  static constexpr int kCoarse = 4096;
  // The least v in [0, 1] with quantize(powf(v, e)) >= k (the bits of non-negative floats
  // order as the values do).
  float leastReaching(int k) const {
    uint32_t lo = 0, hi = 0x3F800000;  // 0 and 1
    auto reaches = [&](uint32_t bits) {
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return quantize(std::pow(v, exponent_)) >= k;
    };
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (reaches(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    float v;
    std::memcpy(&v, &lo, sizeof v);
    return v;
  }
  float exponent_;
  bool tabled_ = false;
  float step_[256];
  uint8_t coarse_[kCoarse + 1];
};

// The quantiser of the exponent, kept per converting thread while the exponent stays.
const GammaQuantizer& gammaQuantizer(float exponent) {
  thread_local std::unique_ptr<GammaQuantizer> q;
  if (!q || q->exponent() != exponent) q = std::make_unique<GammaQuantizer>(exponent);
  return *q;
}

// The two variants: a byte of the mixed value itself, or of it raised to the exponent.
struct Plain {
  explicit Plain(float) {}
  uint8_t operator()(float v) const { return quantize(v); }
};
struct Gamma {
  explicit Gamma(float e) : q(gammaQuantizer(e)) {}
  uint8_t operator()(float v) const { return q(v); }
  const GammaQuantizer& q;
};

// Blue-green-red (Windows DIB order) or red-green-blue into first.
template <class G, bool kBlueFirst>
void convertChannels(int n, const float* s, uint32_t* first, const G& q) {
  for (int i = 0; i < n; i++, s += 4) {
    uint8_t* d = reinterpret_cast<uint8_t*>(first + i);
    d[0] = q(kBlueFirst ? s[2] : s[0]);
    d[1] = q(s[1]);
    d[2] = q(kBlueFirst ? s[0] : s[2]);
  }
}

inline uint8_t& byteOf(uint32_t* pixel, int byte) { return reinterpret_cast<uint8_t*>(pixel)[byte]; }

// Red-cyan: the red byte of first, the green and blue bytes of second (blue-green-red order).
template <class G>
void convertRedCyan(int n, const float* s, uint32_t* first, uint32_t* second, const G& q) {
  for (int i = 0; i < n; i++, s += 4) {
    const float r = s[0], g = s[1], b = s[2];
    byteOf(first + i, kByte2) = q(0.5f * r + 0.25f * g + 0.25f * b);
    byteOf(second + i, kByte1) = q(0.7f * g + 0.3f * r);
    byteOf(second + i, kByte0) = q(0.7f * b + 0.3f * r);
  }
}

// Green-magenta: the green byte of first, the red and blue bytes of second.
template <class G>
void convertGreenMagenta(int n, const float* s, uint32_t* first, uint32_t* second, const G& q) {
  for (int i = 0; i < n; i++, s += 4) {
    const float r = s[0], g = s[1], b = s[2];
    byteOf(first + i, kByte1) = q(0.5f * g + 0.25f * r + 0.25f * b);
    byteOf(second + i, kByte2) = q(0.7f * r + 0.3f * g);
    byteOf(second + i, kByte0) = q(0.7f * b + 0.3f * g);
  }
}

template <class G>
void convert(int mode, int n, const float* rgba, uint32_t* first, uint32_t* second, float e) {
  const G q(e);
  switch (mode) {
    case 4: convertRedCyan<G>(n, rgba, first, second, q); break;
    case 5: convertGreenMagenta<G>(n, rgba, first, second, q); break;
    case 6:
    case 8:
    case 9:
    case 10:
    case 11: convertChannels<G, false>(n, rgba, first, q); break;
    case 1:
    case 2:
    case 3:
    case 7: convertChannels<G, true>(n, rgba, first, q); break;
    default: break;
  }
}

}  // namespace

void convertRow(int mode, int n, const float* rgba, uint32_t* first, uint32_t* second, float gammaExponent) {
  if (n <= 0 || !rgba || !first || !second) return;
  if (gammaExponent == 1.0f)
    convert<Plain>(mode, n, rgba, first, second, gammaExponent);
  else
    convert<Gamma>(mode, n, rgba, first, second, gammaExponent);
}

}  // namespace stereo
