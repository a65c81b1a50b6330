// Colour conversions of the PSD reader.
#include "imageio/psdcolour.h"

#include <cmath>

#include "imageio/imagetypes.h"

namespace {

// Turns one pixel's 8-bit samples, reached through one pointer per channel, into three RGB bytes,
// and holds the float colour-space conversions beneath. The table maps a colour mode to its
// converter; CMYK and Lab go through floats and come back through toByte, while the others copy,
// look up or invert bytes. The Lab and Luv routes to RGB meet in XYZ, and xyzToSRGB then applies
// the transfer curve and clamps. Nothing is kept between calls.
uint8_t toByte(float v) { return uint8_t(v * 255.0f); }  // v is clamped to 0..1 by the callers

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Inverse of the Lab curve: a cube, or a straight line once the cube is 0.008856 or less. The line
// reaches 0 at f = 0.137931 (16/116), and lower values come out negative.
float labInverse(float f) {
  const float f3 = f * f * f;
  return f3 > 0.008856f ? f3 : (f - 0.137931f) / 7.787f;
}

// Negative linear values, which colours outside sRGB produce, take the straight branch, so pow
// never sees a negative base.
float srgbCompand(float c) { return c > 0.0031308f ? 1.055f * std::pow(c, 0.416667f) - 0.055f : 12.92f * c; }

}  // namespace

void psdGrayToRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t*) { out[0] = out[1] = out[2] = s[0][0]; }

void psdIndexedToRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t* palette) {
  const unsigned i = s[0][0];
  // Without a palette the index itself serves as a grey level.
  if (!palette) {
    out[0] = out[1] = out[2] = uint8_t(i);
    return;
  }
  // The palette is planar, 256 reds, then the greens, then the blues: index 5 reads bytes 5, 261
  // and 517, so 768 bytes are needed.
  out[0] = palette[i];
  out[1] = palette[256 + i];
  out[2] = palette[512 + i];
}

void psdRGBToRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t*) {
  out[0] = s[0][0];
  out[1] = s[1][0];
  out[2] = s[2][0];
}

void psdCMYKToRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t*) {
  float r, g, b;
  cmykToRGB(s[0][0] / 255.0f, s[1][0] / 255.0f, s[2][0] / 255.0f, s[3][0] / 255.0f, r, g, b);
  out[0] = toByte(r);
  out[1] = toByte(g);
  out[2] = toByte(b);
}

void psdDuotoneToRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t* palette) {
  if (palette)
    psdIndexedToRGB(s, out, palette);
  else
    psdGrayToRGB(s, out, palette);
}

void psdLabToRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t*) {
  float r, g, b;
  // L is stored as 0..255 for 0..100, and a and b are offset by 128, so bytes 255, 128, 128 mean L
  // 100 with no colour.
  labToSRGB(float(s[0][0]) * 100.0f / 255.0f, float(s[1][0]) - 128.0f, float(s[2][0]) - 128.0f, r, g, b);
  out[0] = toByte(r);
  out[1] = toByte(g);
  out[2] = toByte(b);
}

void psdInvertedRGB(const uint8_t* const* s, uint8_t out[3], const uint8_t*) {
  for (int c = 0; c < 3; ++c) out[c] = uint8_t(255 - s[c][0]);
}

// Indexed by PSD colour mode, 0 to 9. Modes without a converter hold null, so test the entry
// before calling it.
const PSDColourConverter psdColourConverters[10] = {nullptr,         psdGrayToRGB, psdIndexedToRGB, psdRGBToRGB,
                                                    psdCMYKToRGB,    nullptr,      nullptr,         nullptr,
                                                    psdDuotoneToRGB, psdLabToRGB};

void labToXYZ(float L, float a, float b, float& x, float& y, float& z) {
  const float fy = (L + 16.0f) / 116.0f, fx = a / 500.0f + fy, fz = fy - b / 200.0f;
  x = 0.95047f * labInverse(fx);
  y = labInverse(fy);
  z = 1.08883f * labInverse(fz);
}

void xyzToSRGB(float x, float y, float z, float& r, float& g, float& b) {
  r = clamp01(srgbCompand(3.24079f * x - 1.53715f * y - 0.498535f * z));
  g = clamp01(srgbCompand(-0.969256f * x + 1.875992f * y + 0.041556f * z));
  b = clamp01(srgbCompand(0.055648f * x - 0.204043f * y + 1.057311f * z));
}

void labToSRGB(float L, float a, float b, float& r, float& g, float& bl) {
  float x, y, z;
  labToXYZ(L, a, b, x, y, z);
  xyzToSRGB(x, y, z, r, g, bl);
}

// Inks are inverted here, 1 meaning none. Each line reduces to ink times k: c 0.5 with k 0.8 gives
// r 0.4, and all ones give white.
void cmykToRGB(float c, float m, float y, float k, float& r, float& g, float& b) {
  r = clamp01(k - (1.0f - c) * k);
  g = clamp01(k - (1.0f - m) * k);
  b = clamp01(k - (1.0f - y) * k);
}

void rgbToHSL(float r, float g, float b, float& h, float& s, float& l) {
  const float max = max3(r, g, b), min = min3(r, g, b);
  l = (max + min) / 2.0f;
  if (max == min) {
    h = s = 0.0f;
    return;
  }
  const float d = max - min;
  s = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
  const float dR = ((max - r) / 6.0f + d / 2.0f) / d;
  const float dG = ((max - g) / 6.0f + d / 2.0f) / d;
  const float dB = ((max - b) / 6.0f + d / 2.0f) / d;
  // Hue is a fraction of a turn, offset by a third for each primary; on a tie red wins, then
  // green. For r 1, g 0.5, b 0, dB 0.6667 minus dG 0.5833 gives 0.0833, or 30 degrees.
  if (r == max)
    h = dB - dG;
  else if (g == max)
    h = 0.3333333f + dR - dB;
  else
    h = 0.666666f - dR + dG;
  if (h < 0.0f) h += 1.0f;
  if (h > 1.0f) h -= 1.0f;
}

// Wraps t by one turn at most, enough for a hue in 0..1 shifted by a third.
float hueToChannel(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 0.166667f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 0.666666f) return p + (q - p) * (0.666666f - t) * 6.0f;
  return p;
}

void hslToRGB(float h, float s, float l, float& r, float& g, float& b) {
  if (s == 0.0f) {
    r = g = b = l;
    return;
  }
  // q is the largest channel and p the smallest. With s 1, l 0.5 and h 0.0833 they are 1 and 0,
  // giving r 1, g 0.5, b 0.
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  r = hueToChannel(p, q, h + 0.333333f);
  g = hueToChannel(p, q, h);
  b = hueToChannel(p, q, h - 0.333333f);
}

void srgbToXYZ(float r, float g, float b, float& x, float& y, float& z) {
  auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  const float R = lin(r), G = lin(g), B = lin(b);
  x = 0.4124f * R + 0.357534f * G + 0.180399f * B;
  y = 0.212644f * R + 0.715136f * G + 0.072157f * B;
  z = 0.019331f * R + 0.119191f * G + 0.950226f * B;
}

void xyzToLuv(float x, float y, float z, float& L, float& u, float& v) {
  L = y > 0.008856f ? 116.0f * std::pow(y, 0.33333f) - 16.0f : 903.3f * y;
  const float d = x + 15.0f * y + 3.0f * z;
  // Black has no chromaticity; leaving here avoids dividing by zero.
  if (d == 0.0f) {
    u = v = 0.0f;
    return;
  }
  u = 13.0f * L * (4.0f * x / d - 0.19783981f);
  v = 13.0f * L * (9.0f * y / d - 0.46833628f);
}

void luvToXYZ(float L, float u, float v, float& x, float& y, float& z) {
  // 7.999625 is 903.3 times 0.008856, the L at which xyzToLuv changes branch.
  y = L > 7.999625f ? std::pow((L + 16.0f) / 116.0f, 3.0f) : L / 903.3f;
  const float du = u + 13.0f * L * 0.19783981f, dv = v + 13.0f * L * 0.46833628f;
  // Both are divisors below. Black with zero u and v ends here; y keeps the value already set.
  if (du == 0.0f || dv == 0.0f) {
    x = z = 0.0f;
    return;
  }
  const float a = (52.0f * L / du - 1.0f) * 0.333333f;
  x = (y * (39.0f * L / dv - 5.0f) + 5.0f * y) / (a + 0.333333f);
  z = a * x - 5.0f * y;
}

// Also serves u and v, since the polar form is the same. Hue is in degrees from 0 up: a 0, b -10
// gives C 10 and h 270.
void labToLCh(float a, float b, float& C, float& h) {
  C = std::sqrt(a * a + b * b);
  h = std::atan2(b, a) * 57.295826f;
  if (h < 0.0f) h += 360.0f;
}

void lchToLab(float C, float h, float& a, float& b) {
  a = C * std::cos(h * 3.14159f / 180.0f);
  b = C * std::sin(h * 3.14159f / 180.0f);
}

void srgbToLChuv(float r, float g, float b, float& L, float& C, float& h) {
  float x, y, z, u, v;
  srgbToXYZ(r, g, b, x, y, z);
  xyzToLuv(x, y, z, L, u, v);
  labToLCh(u, v, C, h);
}

void lchuvToSRGB(float L, float C, float h, float& r, float& g, float& b) {
  float u, v, x, y, z;
  lchToLab(C, h, u, v);
  luvToXYZ(L, u, v, x, y, z);
  xyzToSRGB(x, y, z, r, g, b);
}
