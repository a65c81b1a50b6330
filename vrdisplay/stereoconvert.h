// Row conversion of the stereo display: one row of float RGBA pixels into the 8-bit eye
// buffers, as plain channels (blue-green-red or red-green-blue order) or as the two halves of
// a red-cyan or green-magenta anaglyph. Pixels are 32-bit; bytes 0 to 2 are written, the
// fourth never.
#pragma once

#include <cstdint>

namespace stereo {

// A float channel value as a byte: 0 for negative values and NaN, 255 above 0.999, else the
// integer part of v × 256.
inline uint8_t quantize(float v) {
  if (!(v >= 0.0f)) return 0;
  if (v > 0.999f) return 255;
  return static_cast<uint8_t>(v * 256.0f);
}

// Converts n pixels of rgba (four floats each) for the stereo mode: into first alone (plain
// modes), or the mode's first mix into first and its second mix into second (anaglyph
// modes 4 and 5). With a gamma exponent other than exactly 1.0 each mixed value is raised to
// it before quantising. Modes without a conversion write nothing.
void convertRow(int mode, int n, const float* rgba, uint32_t* first, uint32_t* second, float gammaExponent);

}  // namespace stereo
