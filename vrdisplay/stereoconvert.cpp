// The four converters of the stereo display, each with a plain and a gamma variant.
#include "vrdisplay/stereoconvert.h"

#include <cmath>

namespace stereo {

namespace {

// Byte positions in a 32-bit pixel.
constexpr int kByte0 = 0, kByte1 = 1, kByte2 = 2;

struct Plain {
  static float apply(float v, float) { return v; }
};
struct Gamma {
  static float apply(float v, float exponent) { return std::pow(v, exponent); }
};

inline void put(uint32_t* pixel, int byte, float v) { reinterpret_cast<uint8_t*>(pixel)[byte] = quantize(v); }

// Blue-green-red (Windows DIB order) or red-green-blue into first.
template <class G, bool kBlueFirst>
void convertChannels(int n, const float* s, uint32_t* first, float e) {
  for (int i = 0; i < n; i++, s += 4) {
    uint8_t* d = reinterpret_cast<uint8_t*>(first + i);
    const float r = G::apply(s[0], e), g = G::apply(s[1], e), b = G::apply(s[2], e);
    d[0] = quantize(kBlueFirst ? b : r);
    d[1] = quantize(g);
    d[2] = quantize(kBlueFirst ? r : b);
  }
}

// Red-cyan: the red byte of first, the green and blue bytes of second (blue-green-red order).
template <class G>
void convertRedCyan(int n, const float* s, uint32_t* first, uint32_t* second, float e) {
  for (int i = 0; i < n; i++, s += 4) {
    const float r = s[0], g = s[1], b = s[2];
    put(first + i, kByte2, G::apply(0.5f * r + 0.25f * g + 0.25f * b, e));
    put(second + i, kByte1, G::apply(0.7f * g + 0.3f * r, e));
    put(second + i, kByte0, G::apply(0.7f * b + 0.3f * r, e));
  }
}

// Green-magenta: the green byte of first, the red and blue bytes of second.
template <class G>
void convertGreenMagenta(int n, const float* s, uint32_t* first, uint32_t* second, float e) {
  for (int i = 0; i < n; i++, s += 4) {
    const float r = s[0], g = s[1], b = s[2];
    put(first + i, kByte1, G::apply(0.5f * g + 0.25f * r + 0.25f * b, e));
    put(second + i, kByte2, G::apply(0.7f * r + 0.3f * g, e));
    put(second + i, kByte0, G::apply(0.7f * b + 0.3f * g, e));
  }
}

template <class G>
void convert(int mode, int n, const float* rgba, uint32_t* first, uint32_t* second, float e) {
  switch (mode) {
    case 4: convertRedCyan<G>(n, rgba, first, second, e); break;
    case 5: convertGreenMagenta<G>(n, rgba, first, second, e); break;
    case 6:
    case 8:
    case 9:
    case 10:
    case 11: convertChannels<G, false>(n, rgba, first, e); break;
    case 1:
    case 2:
    case 3:
    case 7: convertChannels<G, true>(n, rgba, first, e); break;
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
