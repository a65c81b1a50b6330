// Sample conversion of the TIFF reader: floats of every width, the colour table and the
// per-photometric conversion into float RGBA.
#include "imageio/tiffsamples.h"

#include <tiffio.h>

#include <Imath/half.h>

#include <vector>

#include "foundation/locks.h"

namespace {

// XYZ to linear RGB for the SGI log-luminance codings.
constexpr float kXYZToRGB[3][3] = {{2.5656195f, -1.1669891f, -0.39851087f},
                                   {-1.0220947f, 1.9782606f, 0.04382098f},
                                   {0.07469799f, -0.2518506f, 1.1767995f}};

// Each output channel is one matrix row times (x, y, z). Nothing is clamped, so colours outside
// the RGB gamut come out negative: (0, 1, 0) gives a red of about -1.17.
void xyzToRGB(float x, float y, float z, float out[4]) {
  for (int c = 0; c < 3; ++c) out[c] = kXYZToRGB[c][0] * x + kXYZToRGB[c][1] * y + kXYZToRGB[c][2] * z;
  out[3] = 1.0f;
}

// An integer sample of b bits scaled to 0..1 (unsigned) or -1..1 (signed; the most negative
// value is raised by one, so -32768 and -32767 both give -1 at 16 bits).
float scaledSample(BitReader& r, int bits, bool isSigned) {
  const uint64_t v = r.readBits(bits);
  // Without this a depth of 0 would divide by a maximum of 0.
  if (bits < 1) return 0.0f;
  if (!isSigned) {
    // Shifting a 64-bit value by 64 is undefined, hence the literal for full width. At 8 bits the
    // maximum is 255, so 51 gives 0.2.
    const double max = bits >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << bits) - 1);
    return float(double(v) / max);
  }
  int64_t s;
  if (bits >= 64) {
    s = int64_t(v);
  } else {
    const uint64_t signBit = uint64_t(1) << (bits - 1);
    // Sign extension: when the top bit of the sample is set, all bits above it are set too. At 8
    // bits, 0x80 has signBit 128, the mask sets bits 8 to 63, and s becomes -128, which the clamp
    // below raises to -127.
    s = (v & signBit) ? int64_t(v | ~((signBit << 1) - 1)) : int64_t(v);
  }
  const double max = bits >= 64 ? 9223372036854775807.0 : double((uint64_t(1) << (bits - 1)) - 1);
  if (max <= 0.0) return 0.0f;  // 1-bit signed: no positive range
  if (double(s) < -max) s = int64_t(-max);
  return float(double(s) / max);
}

float sampleValue(BitReader& r, int bits, int sampleFormat) {
  // Float samples are passed on unscaled, so values outside 0..1 survive; only integers are
  // normalised.
  if (sampleFormat == kTIFFFloat) return r.readFloat(bits);
  return scaledSample(r, bits, sampleFormat == kTIFFSigned);
}

}  // namespace

// Takes the next n bits as a half, float or double pattern; doubles lose precision on the way to
// float. Other widths throw, which loadTIFF avoids by asking isSupportedTIFFSampleFormat first, so
// the two lists of widths have to agree.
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

// Has to match the cases of convertTIFFSamples: a value accepted here but absent there would reach
// its default branch, which hands nothing to the target.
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
  // Integers pass at any depth because they are read bit by bit; floats need a width that
  // readFloat knows.
  if (sampleFormat == kTIFFUnsigned || sampleFormat == kTIFFSigned) return true;
  return sampleFormat == kTIFFFloat && (bitsPerSample == 16 || bitsPerSample == 32 || bitsPerSample == 64);
}

int makeTIFFColorTable(TIFF* tif, int photometric, int bitsPerSample, int samplesPerPixel, TIFFColorTable& table) {
  // Caps the table at 1 << 16 = 65536 entries. The result 2 means that no table was built, as
  // against 0 for a missing colour map and 1 for success.
  if (bitsPerSample > 16) return 2;
  // Keeps at least two entries, so that entries - 1 below is never 0.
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
    // A linear ramp from start to end: with 4 bits and min-is-white, entry 0 is 1, entry 5 is 1 -
    // 5/15 = 0.667 and entry 15 is 0.
    const float start = photometric == kTIFFMinIsBlack ? 0.0f : 1.0f, end = 1.0f - start;
    for (int i = 0; i < entries; ++i) {
      const float t = float(i) / float(entries - 1);
      table[i] = TUtils::Color(start * (1.0f - t) + end * t);
    }
    return 1;
  }
  if (photometric == kTIFFPalette) {
    static TUtils::PlainCriticalSection colorMapLock;
    // Releases the lock on each way out, including the early return for a missing colour map. It
    // stays held until the entries are copied.
    struct Hold {
      TUtils::PlainCriticalSection& cs;
      explicit Hold(TUtils::PlainCriticalSection& c) : cs(c) { cs.enter(); }
      ~Hold() { cs.leave(); }
    } hold(colorMapLock);
    // TIFFGetField points these at arrays that libtiff owns; they are copied into the table and
    // must not be freed here.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue) return 0;
    // libtiff's colour map holds 2^BitsPerSample entries of each colour.
    for (int i = 0; i < entries; ++i)
      table[i] = TUtils::Color(red[i] * 1.5259022e-05f, green[i] * 1.5259022e-05f, blue[i] * 1.5259022e-05f);
    return 1;
  }
  return 1;
}

namespace {

// A sample of whole bytes at p, in the machine's order, as its float: halves, floats and
// doubles, and unsigned integers of one or two bytes scaled as scaledSample does.
template <int Bytes, int Format>
float wholeByteSample(const uint8_t* p) {
  if constexpr (Format == kTIFFFloat) {
    if constexpr (Bytes == 4) {
      float f;
      // Copied with memcpy because p can stand at any byte offset in the strip, where a direct
      // load of a wider type could be misaligned.
      std::memcpy(&f, p, 4);
      return f;
    } else if constexpr (Bytes == 8) {
      double d;
      std::memcpy(&d, p, 8);
      return float(d);
    } else {
      uint16_t h;
      std::memcpy(&h, p, 2);
      Imath::half v;
      v.setBits(h);
      return float(v);
    }
  } else {
    static_assert(Format == kTIFFUnsigned && Bytes <= 2, "unsigned bytes and words only");
    uint16_t v = 0;
    std::memcpy(&v, p, Bytes);  // the machine's order, little-endian
    return float(double(v) / double((1u << (Bytes * 8)) - 1));
  }
}

// RGB(A) of contiguous whole-byte samples straight from the strip; false when the reader's
// bytes do not hold the run (the general path then reads them).
template <int Bytes, int Format>
bool convertContiguousRGB(BitReader& r, int64_t count, bool alpha, float* out) {
  const int samples = alpha ? 4 : 3;
  // Claims the whole run in one step: 100 RGB pixels of 16 bits take 100 * 3 * 2 = 600 bytes. On
  // null nothing has been written to out.
  const uint8_t* p = r.takeBytes(size_t(count) * samples * Bytes);
  if (!p) return false;
  for (int64_t i = 0; i < count; ++i, p += samples * Bytes, out += 4) {
    if constexpr (Bytes == 1 && Format == kTIFFUnsigned) {
      for (int c = 0; c < samples; ++c) out[c] = float(p[c]) / 255.0f;
    } else {
      for (int c = 0; c < samples; ++c) out[c] = wholeByteSample<Bytes, Format>(p + c * Bytes);
    }
    if (!alpha) out[3] = 1.0f;
  }
  return true;
}

bool convertFast(BitReader& r, int bits, int sampleFormat, int64_t count, bool alpha, float* out) {
  // Format and depth are folded into one switch key. Signed 8-bit or 12-bit samples, for example,
  // match no case and return false, which leaves them to the sample-by-sample loop.
  switch (sampleFormat * 100 + bits) {
    case kTIFFUnsigned * 100 + 8: return convertContiguousRGB<1, kTIFFUnsigned>(r, count, alpha, out);
    case kTIFFUnsigned * 100 + 16: return convertContiguousRGB<2, kTIFFUnsigned>(r, count, alpha, out);
    case kTIFFFloat * 100 + 16: return convertContiguousRGB<2, kTIFFFloat>(r, count, alpha, out);
    case kTIFFFloat * 100 + 32: return convertContiguousRGB<4, kTIFFFloat>(r, count, alpha, out);
    case kTIFFFloat * 100 + 64: return convertContiguousRGB<8, kTIFFFloat>(r, count, alpha, out);
    default: return false;
  }
}

}  // namespace

// Converts one row or one tile, whichever the target is set to, starting where the readers stand.
// The caller positions both beforehand; the readers move on, so successive calls walk through a
// strip.
void convertTIFFSamples(BitReader readers[4], int sampleFormat, int planarConfig, int photometric, bool useTable,
                        const TIFFColorTable& table, const IMGINFO& info, TIFFPixelTarget& target) {
  (void)useTable;
  const int channels = info.numChannels > 0 ? info.numChannels : 1;
  const int bits = info.bitsPerPixel / channels;
  const int64_t count = target.pixelCount();
  const bool separate = planarConfig == PLANARCONFIG_SEPARATE;
  // The pixels are converted into a buffer of the row or tile, then handed over: a row at
  // once, a tile pixel by pixel.
  thread_local std::vector<float> buffer;
  // Kept per thread and only ever enlarged, so rows after the first cost no allocation. It may be
  // longer than count pixels and hold old data behind them.
  if (buffer.size() < size_t(count) * 4) buffer.resize(size_t(count) * 4);
  float* out = buffer.data();
  switch (photometric) {
    case kTIFFPalette: {
      const int entries = table.count();
      for (int64_t i = 0; i < count; ++i, out += 4) {
        const uint64_t index = readers[0].readBits(bits);
        // An index beyond the table gives a default Color instead of reading past the end.
        const TUtils::Color c = index < uint64_t(entries) ? table.data()[index] : TUtils::Color();
        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = 1.0f;
      }
      break;
    }
    case kTIFFMinIsWhite:
    case kTIFFMinIsBlack:
      for (int64_t i = 0; i < count; ++i, out += 4) {
        const float v = sampleValue(readers[0], bits, sampleFormat);
        // Min-is-white is inverted after scaling: an 8-bit 0 becomes 1.0 and 255 becomes 0.0.
        const float g = photometric == kTIFFMinIsBlack ? v : 1.0f - v;
        out[0] = out[1] = out[2] = g;
        out[3] = 1.0f;
      }
      break;
    case kTIFFRGB: {
      const bool alpha = channels == 4;
      // The fast path receives out by value, so after a false return the loop below still starts
      // at the first pixel.
      if (!separate && convertFast(readers[0], bits, sampleFormat, count, alpha, out)) break;
      for (int64_t i = 0; i < count; ++i, out += 4) {
        // In contiguous data the samples come from one reader, so they have to be read in file
        // order, alpha last; with separate planes each channel has its own reader.
        for (int c = 0; c < 3; ++c) out[c] = sampleValue(readers[separate ? c : 0], bits, sampleFormat);
        out[3] = alpha ? sampleValue(readers[separate ? 3 : 0], bits, sampleFormat) : 1.0f;
      }
      break;
    }
    case kTIFFLogL:
      for (int64_t i = 0; i < count; ++i, out += 4) {
        const float y = readers[0].readFloat(32);
        // Passing the luminance as all three coordinates gives a near-neutral grey, since each
        // matrix row sums to about 1.
        xyzToRGB(y, y, y, out);
      }
      break;
    case kTIFFLogLuv:
      for (int64_t i = 0; i < count; ++i, out += 4) {
        // Separate declarators are evaluated left to right, which fixes the order of the three
        // reads. As arguments of a single call their order would be unspecified and the
        // coordinates could be swapped.
        const float x = readers[0].readFloat(32), y = readers[0].readFloat(32), z = readers[0].readFloat(32);
        xyzToRGB(x, y, z, out);
      }
      break;
    default: return;
  }
  if (!target.tiled) {
    target.setRow(buffer.data());
    return;
  }
  for (int64_t i = 0; i < count; ++i) target.setPixel(i, buffer.data() + 4 * i);
}
