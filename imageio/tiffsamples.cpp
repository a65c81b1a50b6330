// Sample conversion of the TIFF reader: floats of every width, the colour table and the
// per-photometric conversion into float RGBA.
#include "imageio/tiffsamples.h"

#include <tiffio.h>

#include <Imath/half.h>

#include "foundation/locks.h"

namespace {

// XYZ to linear RGB for the SGI log-luminance codings.
constexpr float kXYZToRGB[3][3] = {{2.5656195f, -1.1669891f, -0.39851087f},
                                   {-1.0220947f, 1.9782606f, 0.04382098f},
                                   {0.07469799f, -0.2518506f, 1.1767995f}};

void xyzToRGB(float x, float y, float z, float out[4]) {
  for (int c = 0; c < 3; ++c) out[c] = kXYZToRGB[c][0] * x + kXYZToRGB[c][1] * y + kXYZToRGB[c][2] * z;
  out[3] = 1.0f;
}

// An integer sample of b bits scaled to 0..1 (unsigned) or -1..1 (signed; the most negative
// value is raised by one, so -32768 and -32767 both give -1 at 16 bits).
float scaledSample(BitReader& r, int bits, bool isSigned) {
  const uint64_t v = r.readBits(bits);
  if (bits < 1) return 0.0f;
  if (!isSigned) {
    const double max = bits >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << bits) - 1);
    return float(double(v) / max);
  }
  int64_t s;
  if (bits >= 64) {
    s = int64_t(v);
  } else {
    const uint64_t signBit = uint64_t(1) << (bits - 1);
    s = (v & signBit) ? int64_t(v | ~((signBit << 1) - 1)) : int64_t(v);
  }
  const double max = bits >= 64 ? 9223372036854775807.0 : double((uint64_t(1) << (bits - 1)) - 1);
  if (max <= 0.0) return 0.0f;  // 1-bit signed: no positive range
  if (double(s) < -max) s = int64_t(-max);
  return float(double(s) / max);
}

float sampleValue(BitReader& r, int bits, int sampleFormat) {
  if (sampleFormat == kTIFFFloat) return r.readFloat(bits);
  return scaledSample(r, bits, sampleFormat == kTIFFSigned);
}

}  // namespace

float BitReader::readFloat(int n) {
  switch (n) {
    case 16: {
      Imath::half h;
      h.setBits(uint16_t(readBits(16)));
      return float(h);
    }
    case 32: {
      const uint32_t bits = uint32_t(readBits(32));
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    case 64: {
      const uint64_t bits = readBits(64);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return float(d);
    }
    default: throw TIFFImageError{TUtils::IMG_ERROR_UNSUPPORTED};
  }
}

bool isSupportedTIFFPhotometric(int photometric) {
  switch (photometric) {
    case kTIFFMinIsWhite:
    case kTIFFMinIsBlack:
    case kTIFFRGB:
    case kTIFFPalette:
    case kTIFFLogL:
    case kTIFFLogLuv: return true;
    default: return false;
  }
}

bool isSupportedTIFFSampleFormat(int sampleFormat, int bitsPerSample) {
  if (sampleFormat == kTIFFUnsigned || sampleFormat == kTIFFSigned) return true;
  return sampleFormat == kTIFFFloat && (bitsPerSample == 16 || bitsPerSample == 32 || bitsPerSample == 64);
}

int makeTIFFColorTable(TIFF* tif, int photometric, int bitsPerSample, int samplesPerPixel, TIFFColorTable& table) {
  if (bitsPerSample > 16) return 2;
  if (bitsPerSample < 1) bitsPerSample = 1;
  const int entries = 1 << bitsPerSample;
  table.setCount(entries, true);
  if (bitsPerSample == 1 && samplesPerPixel == 1) {
    const TUtils::Color black(0.0f), white(1.0f);
    table[0] = photometric == kTIFFMinIsBlack ? black : white;
    table[1] = photometric == kTIFFMinIsBlack ? white : black;
    return 1;
  }
  if (photometric == kTIFFMinIsWhite || photometric == kTIFFMinIsBlack) {
    const float start = photometric == kTIFFMinIsBlack ? 0.0f : 1.0f, end = 1.0f - start;
    for (int i = 0; i < entries; ++i) {
      const float t = float(i) / float(entries - 1);
      table[i] = TUtils::Color(start * (1.0f - t) + end * t);
    }
    return 1;
  }
  if (photometric == kTIFFPalette) {
    static TUtils::PlainCriticalSection colorMapLock;
    struct Hold {
      TUtils::PlainCriticalSection& cs;
      explicit Hold(TUtils::PlainCriticalSection& c) : cs(c) { cs.enter(); }
      ~Hold() { cs.leave(); }
    } hold(colorMapLock);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue) return 0;
    // libtiff's colour map holds 2^BitsPerSample entries of each colour.
    for (int i = 0; i < entries; ++i)
      table[i] = TUtils::Color(red[i] * 1.5259022e-05f, green[i] * 1.5259022e-05f, blue[i] * 1.5259022e-05f);
    return 1;
  }
  return 1;
}

void convertTIFFSamples(BitReader readers[4], int sampleFormat, int planarConfig, int photometric, bool useTable,
                        const TIFFColorTable& table, const IMGINFO& info, TIFFPixelTarget& target) {
  (void)useTable;
  const int channels = info.numChannels > 0 ? info.numChannels : 1;
  const int bits = info.bitsPerPixel / channels;
  const int64_t count = target.pixelCount();
  const bool separate = planarConfig == PLANARCONFIG_SEPARATE;
  float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  switch (photometric) {
    case kTIFFPalette: {
      const int entries = table.count();
      for (int64_t i = 0; i < count; ++i) {
        const uint64_t index = readers[0].readBits(bits);
        const TUtils::Color c = index < uint64_t(entries) ? table.data()[index] : TUtils::Color();
        rgba[0] = c.r, rgba[1] = c.g, rgba[2] = c.b, rgba[3] = 1.0f;
        target.setPixel(i, rgba);
      }
      break;
    }
    case kTIFFMinIsWhite:
    case kTIFFMinIsBlack:
      for (int64_t i = 0; i < count; ++i) {
        const float v = sampleValue(readers[0], bits, sampleFormat);
        const float g = photometric == kTIFFMinIsBlack ? v : 1.0f - v;
        rgba[0] = rgba[1] = rgba[2] = g;
        rgba[3] = 1.0f;
        target.setPixel(i, rgba);
      }
      break;
    case kTIFFRGB: {
      const bool alpha = channels == 4;
      if (!separate && bits == 8 && sampleFormat == kTIFFUnsigned) {
        // Bytes straight from the strip: the same values as the general path.
        BitReader& r = readers[0];
        for (int64_t i = 0; i < count; ++i) {
          for (int c = 0; c < 3; ++c) rgba[c] = float(r.readBits(8)) / 255.0f;
          rgba[3] = alpha ? float(r.readBits(8)) / 255.0f : 1.0f;
          target.setPixel(i, rgba);
        }
        break;
      }
      for (int64_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) rgba[c] = sampleValue(readers[separate ? c : 0], bits, sampleFormat);
        rgba[3] = alpha ? sampleValue(readers[separate ? 3 : 0], bits, sampleFormat) : 1.0f;
        target.setPixel(i, rgba);
      }
      break;
    }
    case kTIFFLogL:
      for (int64_t i = 0; i < count; ++i) {
        const float y = readers[0].readFloat(32);
        xyzToRGB(y, y, y, rgba);
        target.setPixel(i, rgba);
      }
      break;
    case kTIFFLogLuv:
      for (int64_t i = 0; i < count; ++i) {
        const float x = readers[0].readFloat(32), y = readers[0].readFloat(32), z = readers[0].readFloat(32);
        xyzToRGB(x, y, z, rgba);
        target.setPixel(i, rgba);
      }
      break;
    default: break;
  }
}
