// Pixel format sizes, the per-element-type conversions into the pixel formats, and the
// row walk of getPixels with its filter batches.
#include "output/pixelformats.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/parallelfor.h"
#include "foundation/threadcount.h"
#include "foundation/threadmanager.h"
#include "output/chunkedarray.h"
#include "output/regionchannel.h"

namespace TUtils {

int getPixelFormatSize(int format) {
  switch (format) {
    case kPixelGrey8: return 1;
    case kPixelGrey16: return 2;
    case kPixelGreyInt32: return 4;
    case kPixelGreyReserved: return 2;
    case kPixelGreyFloat: return 4;
    case kPixelRGB8: return 3;
    case kPixelRGB16: return 6;
    case kPixelRGBReserved: return 6;
    case kPixelRGBFloat: return 12;
    case kPixelRGBA8: return 4;
    case kPixelRGBA16: return 8;
    case kPixelRGBAReserved: return 8;
    case kPixelRGBAFloat: return 16;
    default: return 0;
  }
}

namespace {

// Pixels per conversion batch and per filter call: bounds the scratch rows on the stack.
constexpr int kBatchPixels = 4096;

// The single-precision float nearest to one third, multiplied after the sum.
constexpr float kOneThird = 1.0f / 3.0f;

// c clamped to [0, 1]; NaN gives 0. Written as selects so that loops vectorise.
inline float clamp01(float c) {
  c = c > 0.0f ? c : 0.0f;
  return c < 1.0f ? c : 1.0f;
}

// [0, 1] onto 0..255 with the scale 256 (0.5 gives 128, 1.0 gives 255).
inline uint8_t q8(float c) {
  const int v = static_cast<int>(clamp01(c) * 256.0f);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Pixels staged per 8-bit conversion: their components are gathered as floats in output
// order first, then quantised together, which runs in vector registers.
constexpr int kQuantPixels = 512;

// q8 of n floats. With SSE2 sixteen at a time: max with 0 and min with 1 are the selects
// of clamp01 (NaN gives 0), truncation is the cast's, and the saturating packs give 255
// for 1.0 as the cap does; the bytes are the same as one at a time.
void quantize8(const float* in, uint8_t* out, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(256.0f);
  for (; i + 16 <= n; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; k++) {
      const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4 * k), zero), one);
      q[k] = _mm_cvttps_epi32(_mm_mul_ps(v, scale));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
#endif
  for (; i < n; i++) out[i] = q8(in[i]);
}

inline uint16_t q16(float c) {
  const int v = static_cast<int>(clamp01(c) * 65536.0f);
  return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// Destination components need not be aligned.
template <class T>
inline void store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

inline float alphaOf(const Color& a) { return (a.r + a.g + a.b) * kOneThird; }

// Stored element layouts. The display views map each component from -1..1 to 0..1; the
// stored data is never changed.
struct Vector2Element {
  float x, y;
};
struct DisplayVector2 {
  float x, y;
};
struct VectorElement {
  float x, y, z;
};
struct DisplayVector {
  float x, y, z;
};

// How an element becomes a colour and a grey value; kOwnAlpha readers also give the
// element's alpha value.
struct RealReader {
  static constexpr bool kInteger = false;
  static constexpr bool kOwnAlpha = false;
};
struct FloatReader : RealReader {
  using Element = float;
  static void color(const Element& e, float c[3]) { c[0] = c[1] = c[2] = e; }
  static float grey(const Element& e) { return e; }
};
struct ColorReader : RealReader {
  using Element = Color;
  static void color(const Element& e, float c[3]) {
    c[0] = e.r;
    c[1] = e.g;
    c[2] = e.b;
  }
  static float grey(const Element& e) { return (e.r + e.g + e.b) * kOneThird; }
};
struct AColorReader : RealReader {
  using Element = AColor;
  static constexpr bool kOwnAlpha = true;
  static void color(const Element& e, float c[3]) {
    c[0] = e.r;
    c[1] = e.g;
    c[2] = e.b;
  }
  static float grey(const Element& e) { return (e.r + e.g + e.b) * kOneThird; }
  // The alpha of the triple (a, a, a), as the filtered path computes it.
  static float alpha(const Element& e) { return alphaOf(Color(e.a, e.a, e.a)); }
};

// The identifier colour of every byte of an id in each of its three low byte positions.
// The bits of an id map to distinct bits of the colour, so the colour of an id is the OR
// of its bytes' colours. Built from idToColor itself.
struct IdColorTable {
  uint32_t rgb[3][256];  // R8 | G8 << 8 | B8 << 16

  IdColorTable() {
    for (int j = 0; j < 3; j++)
      for (int b = 0; b < 256; b++) {
        float c[3];
        idToColor(c, b << (8 * j));
        rgb[j][b] = static_cast<uint32_t>(c[0] * 256.0f) | static_cast<uint32_t>(c[1] * 256.0f) << 8 |
                    static_cast<uint32_t>(c[2] * 256.0f) << 16;
      }
  }
};

const IdColorTable& idColors() {
  static const IdColorTable table;
  return table;
}

struct IntReader {
  using Element = int32_t;
  static constexpr bool kInteger = true;
  static constexpr bool kOwnAlpha = false;
  static void color(const Element& e, float c[3]) {
    const IdColorTable& t = idColors();
    const auto u = static_cast<uint32_t>(e);
    const uint32_t rgb = t.rgb[0][u & 0xff] | t.rgb[1][(u >> 8) & 0xff] | t.rgb[2][(u >> 16) & 0xff];
    c[0] = static_cast<float>(rgb & 0xff) * (1.0f / 256);
    c[1] = static_cast<float>((rgb >> 8) & 0xff) * (1.0f / 256);
    c[2] = static_cast<float>(rgb >> 16) * (1.0f / 256);
  }
  static float grey(const Element& e) { return static_cast<float>(e); }
};
struct Vector2Reader : RealReader {
  using Element = Vector2Element;
  static void color(const Element& e, float c[3]) {
    c[0] = e.x;
    c[1] = e.y;
    c[2] = 0.0f;
  }
  static float grey(const Element& e) { return (e.x + e.y) * 0.5f; }
};
struct DisplayVector2Reader : RealReader {
  using Element = DisplayVector2;
  static void color(const Element& e, float c[3]) {
    c[0] = e.x * 0.5f + 0.5f;
    c[1] = e.y * 0.5f + 0.5f;
    c[2] = 0.5f;
  }
  static float grey(const Element& e) { return (e.x + e.y) * 0.25f + 0.5f; }
};
struct VectorReader : RealReader {
  using Element = VectorElement;
  static void color(const Element& e, float c[3]) {
    c[0] = e.x;
    c[1] = e.y;
    c[2] = e.z;
  }
  static float grey(const Element& e) { return (e.x + e.y + e.z) * kOneThird; }
};
struct DisplayVectorReader : RealReader {
  using Element = DisplayVector;
  static void color(const Element& e, float c[3]) {
    c[0] = e.x * 0.5f + 0.5f;
    c[1] = e.y * 0.5f + 0.5f;
    c[2] = e.z * 0.5f + 0.5f;
  }
  static float grey(const Element& e) { return ((e.x + e.y + e.z) * 0.5f + 1.5f) * kOneThird; }
};

// The alpha value of pixel i: the element's own, its triple's, or full.
template <class R>
inline float alphaAt(const typename R::Element* src, const Color* alphas, int i) {
  if constexpr (R::kOwnAlpha)
    return R::alpha(src[i]);
  else
    return alphas ? alphaOf(alphas[i]) : 1.0f;
}

#if defined(__SSE2__)
// Four colour triples (12 floats from p) as their red, green and blue components.
inline void loadTriples(const float* p, __m128& r, __m128& g, __m128& b) {
  const __m128 a0 = _mm_loadu_ps(p), a1 = _mm_loadu_ps(p + 4), a2 = _mm_loadu_ps(p + 8);
  // a0 = r0 g0 b0 r1, a1 = g1 b1 r2 g2, a2 = b2 r3 g3 b3.
  r = _mm_shuffle_ps(a0, _mm_shuffle_ps(a1, a2, _MM_SHUFFLE(1, 0, 2, 0)), _MM_SHUFFLE(3, 1, 3, 0));
  g = _mm_shuffle_ps(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(0, 0, 0, 1)), _mm_shuffle_ps(a1, a2, _MM_SHUFFLE(0, 2, 3, 0)),
                     _MM_SHUFFLE(2, 1, 2, 0));
  b = _mm_shuffle_ps(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(0, 1, 0, 2)), a2, _MM_SHUFFLE(3, 0, 2, 0));
}

// q8 of four values as 32-bit integers 0..255.
inline __m128i quantize4(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(256.0f)));
  // 1.0 gives 256: one less where above 255.
  return _mm_add_epi32(q, _mm_cmpgt_epi32(q, _mm_set1_epi32(255)));
}

// Colour triples with alpha triples (or full alpha without) into 8-bit RGBA, four pixels at a
// time; answers how many pixels it wrote (a multiple of four). The operations per component
// are those of q8 and of the alpha rule, in the same order.
template <int ri>
int convertTriplesRGBA8(const Color* src, const Color* alphas, unsigned char* out, int count) {
  const __m128 third = _mm_set1_ps(kOneThird);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 r, g, b;
    loadTriples(&src[i].r, r, g, b);
    __m128i a = _mm_set1_epi32(255);
    if (alphas) {
      __m128 ar, ag, ab;
      loadTriples(&alphas[i].r, ar, ag, ab);
      a = quantize4(_mm_mul_ps(_mm_add_ps(_mm_add_ps(ar, ag), ab), third));
    }
    const __m128i first = quantize4(ri == 0 ? r : b), last = quantize4(ri == 0 ? b : r);
    const __m128i px = _mm_or_si128(_mm_or_si128(first, _mm_slli_epi32(quantize4(g), 8)),
                                    _mm_or_si128(_mm_slli_epi32(last, 16), _mm_slli_epi32(a, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), px);
  }
  return i;
}
#endif

// Colour (and alpha, for four components) of count elements into 8-bit pixels: staged as
// floats in output order, then quantised together. ri is red's place (0, or 2 blue first).
template <class R, int kComponents, int ri>
void convertColor8(const typename R::Element* src, const Color* alphas, unsigned char* out, int count) {
#if defined(__SSE2__)
  // Colour triples into RGBA need no staging: they are regrouped in registers.
  if constexpr (std::is_same_v<R, ColorReader> && kComponents == 4) {
    const int done = convertTriplesRGBA8<ri>(src, alphas, out, count);
    src += done;
    out += 4 * done;
    if (alphas) alphas += done;
    count -= done;
  }
#endif
  float staged[kComponents * kQuantPixels];
  float c[3];
  for (int first = 0; first < count; first += kQuantPixels) {
    const int n = std::min(kQuantPixels, count - first);
    for (int i = 0; i < n; i++) {
      float* px = staged + kComponents * i;
      R::color(src[first + i], c);
      px[ri] = c[0];
      px[1] = c[1];
      px[2 - ri] = c[2];
      if constexpr (kComponents == 4) px[3] = alphaAt<R>(src, alphas, first + i);
    }
    quantize8(staged, out + kComponents * first, kComponents * n);
  }
}

// Converts count elements, with their alpha triples when alphas is not null, into buffer
// at pixel index destIndex. Formats without a conversion write nothing.
template <class R, bool kBlueFirst>
void convertPixelsInOrder(const typename R::Element* src, const Color* alphas, unsigned char* buffer, int format,
                          int destIndex, int count) {
  const int bpp = getPixelFormatSize(format);
  unsigned char* out = buffer + static_cast<size_t>(destIndex) * bpp;
  constexpr int ri = kBlueFirst ? 2 : 0;  // compile-time component places keep the stores simple
  constexpr int bi = 2 - ri;
  float c[3];
  switch (format) {
    case kPixelGrey8:
      if constexpr (R::kInteger) {
        for (int i = 0; i < count; i++) out[i] = static_cast<uint8_t>(src[i]);  // the low 8 bits
      } else {
        float staged[kQuantPixels];
        for (int first = 0; first < count; first += kQuantPixels) {
          const int n = std::min(kQuantPixels, count - first);
          for (int i = 0; i < n; i++) staged[i] = R::grey(src[first + i]);
          quantize8(staged, out + first, n);
        }
      }
      break;
    case kPixelGrey16:
      for (int i = 0; i < count; i++) {
        if constexpr (R::kInteger)
          store<uint16_t>(out + 2 * i, static_cast<uint16_t>(src[i]));  // the low 16 bits
        else
          store<uint16_t>(out + 2 * i, q16(R::grey(src[i])));
      }
      break;
    case kPixelGreyInt32:
      if constexpr (R::kInteger) std::memcpy(out, src, static_cast<size_t>(count) * 4);
      break;
    case kPixelGreyFloat:
      for (int i = 0; i < count; i++) store<float>(out + 4 * i, R::grey(src[i]));
      break;
    case kPixelRGB8: convertColor8<R, 3, ri>(src, alphas, out, count); break;
    case kPixelRGB16:
      for (int i = 0; i < count; i++, out += 6) {
        R::color(src[i], c);
        store<uint16_t>(out + 2 * ri, q16(c[0]));
        store<uint16_t>(out + 2, q16(c[1]));
        store<uint16_t>(out + 2 * bi, q16(c[2]));
      }
      break;
    case kPixelRGBFloat:
      for (int i = 0; i < count; i++, out += 12) {
        R::color(src[i], c);
        std::memcpy(out, c, 12);
      }
      break;
    case kPixelRGBA8: convertColor8<R, 4, ri>(src, alphas, out, count); break;
    case kPixelRGBA16:
      for (int i = 0; i < count; i++, out += 8) {
        R::color(src[i], c);
        store<uint16_t>(out + 2 * ri, q16(c[0]));
        store<uint16_t>(out + 2, q16(c[1]));
        store<uint16_t>(out + 2 * bi, q16(c[2]));
        store<uint16_t>(out + 6, q16(alphaAt<R>(src, alphas, i)));
      }
      break;
    case kPixelRGBAFloat:
      for (int i = 0; i < count; i++, out += 16) {
        R::color(src[i], c);
        std::memcpy(out, c, 12);
        store<float>(out + 12, alphaAt<R>(src, alphas, i));
      }
      break;
    default: break;
  }
}

template <class R>
void convertPixels(const typename R::Element* src, const Color* alphas, unsigned char* buffer, int format,
                   int destIndex, int count, bool blueFirst) {
  if (blueFirst)
    convertPixelsInOrder<R, true>(src, alphas, buffer, format, destIndex, count);
  else
    convertPixelsInOrder<R, false>(src, alphas, buffer, format, destIndex, count);
}

// A channel whose buffer holds one element of its type for every pixel of the grid.
bool readable(const RegionChannel& ch, int64_t gridPixels) {
  const int size = getChannelElementSize(ch.type);
  return ch.buffer && size > 0 && ch.buffer->elementSize() == size && ch.buffer->elementCount() >= gridPixels;
}

// Channel types that can serve as alpha, read as triples.
bool alphaType(int type) {
  return type == kChannelFloat || type == kChannelColor || type == kChannelVector || type == kChannelAColor;
}

// Elements from index i to the end of its chunk.
int runFrom(const ChunkedArray& a, int i) { return a.elementsPerChunk() - i % a.elementsPerChunk(); }

// Reads n alpha elements from index first on as triples, across chunks.
void gatherAlpha(const RegionChannel& ch, int first, int n, Color* out) {
  while (n > 0) {
    const int run = std::min(n, runFrom(*ch.buffer, first));
    const void* p = ch.buffer->getElement(first);
    switch (ch.type) {
      case kChannelFloat:
        for (int i = 0; i < run; i++) {
          const float v = static_cast<const float*>(p)[i];
          out[i] = Color(v, v, v);
        }
        break;
      case kChannelAColor:
        for (int i = 0; i < run; i++) {
          const float a = static_cast<const AColor*>(p)[i].a;
          out[i] = Color(a, a, a);
        }
        break;
      default:  // colour and vector channels: the triple itself
        std::memcpy(out, p, static_cast<size_t>(run) * sizeof(Color));
        break;
    }
    out += run;
    first += run;
    n -= run;
  }
}

struct RowWalk {
  const PixelSource& src;
  const ImageRegion& rect;
  int format;
  unsigned char* buffer;
  bool blueFirst;
};

// Channel types converted straight from their buffers: one conversion per contiguous run.
template <class R>
void convertDirect(const RowWalk& w, int rowBegin, int rowEnd) {
  Color alphaScratch[kBatchPixels];
  const RegionChannel& color = *w.src.color;
  const RegionChannel* alpha = w.src.alpha;
  for (int y = rowBegin; y < rowEnd; y++) {
    const int rowStart = y * w.src.gridWidth + w.rect.x0;
    const int destRow = (y - w.rect.y0) * w.rect.width;
    for (int s = 0; s < w.rect.width;) {
      const int i = rowStart + s;
      const int n = std::min({w.rect.width - s, runFrom(*color.buffer, i), kBatchPixels});
      const Color* alphas = nullptr;
      if (alpha) {
        if (getChannelElementSize(alpha->type) == sizeof(Color) && runFrom(*alpha->buffer, i) >= n) {
          alphas = static_cast<const Color*>(alpha->buffer->getElement(i));
        } else {
          gatherAlpha(*alpha, i, n, alphaScratch);
          alphas = alphaScratch;
        }
      }
      convertPixels<R>(static_cast<const typename R::Element*>(color.buffer->getElement(i)), alphas, w.buffer, w.format,
                       destRow + s, n, w.blueFirst);
      s += n;
    }
  }
}

// Requests of at least this many pixels are converted in bands of rows on several threads:
// reading the channels is bound by memory, which one thread does not saturate and a few do;
// more threads than that only compete with the render's.
constexpr int64_t kParallelPixels = 1 << 20;
constexpr int kRowsPerBand = 16;
constexpr int kMaxBandThreads = 8;

// The threads of banded conversions, made at the first large request and kept; one
// conversion uses them at a time, others meanwhile convert on their own thread.
struct BandThreads {
  std::mutex busy;
  ThreadManager* manager = nullptr;
  int count = 0;
};

BandThreads& bandThreads() {
  static BandThreads* threads = new BandThreads;  // lives to the end of the process
  return *threads;
}

template <class R>
class BandJob : public MultiThreadedFor {
 public:
  explicit BandJob(const RowWalk& w) : walk(w) {}
  void processItem(int item, int*, int, int) override {
    const int y0 = walk.rect.y0 + item * kRowsPerBand;
    convertDirect<R>(walk, y0, std::min(y0 + kRowsPerBand, walk.rect.y1));
  }
  const RowWalk& walk;
};

// Every row of the rectangle: in bands on the conversion threads for a large request when
// they are free, else on this thread. The bytes are the same either way.
template <class R>
void convertDirect(const RowWalk& w) {
  const int64_t pixels = static_cast<int64_t>(w.rect.width) * w.rect.height;
  BandThreads& threads = bandThreads();
  if (pixels >= kParallelPixels && threads.busy.try_lock()) {
    std::lock_guard<std::mutex> held(threads.busy, std::adopt_lock);
    if (!threads.manager) {
      threads.count = std::clamp(getNumThreads(), 1, kMaxBandThreads);
      if (threads.count > 1) threads.manager = newDefaultThreadManager();
    }
    if (threads.manager) {
      BandJob<R> job(w);
      const int bands = (w.rect.height + kRowsPerBand - 1) / kRowsPerBand;
      // A run that did not go through leaves rows unwritten: they are all written here then.
      if (job.run(threads.manager, bands, std::min(threads.count, bands), nullptr, 0) == 0) return;
    }
  }
  convertDirect<R>(w, w.rect.y0, w.rect.y1);
}

// Colour channels staged through scratch rows in batches of up to 4096 pixels, so that the
// filters can change colours and alphas before the conversion.
void convertFiltered(const RowWalk& w, PixelRowFilter* const* filters, int numFilters, bool flag) {
  Color colors[kBatchPixels];
  Color alphas[kBatchPixels];
  const RegionChannel& color = *w.src.color;
  const bool rgba = color.type == kChannelAColor;
  const bool withAlpha = rgba || w.src.alpha;
  const int batchMax = std::min(w.rect.width, kBatchPixels);

  for (int f = 0; f < numFilters; f++)
    if (filters[f]) filters[f]->begin(1, 0);
  for (int y = w.rect.y0; y < w.rect.y1; y++) {
    const int rowStart = y * w.src.gridWidth + w.rect.x0;
    const int destRow = (y - w.rect.y0) * w.rect.width;
    for (int s = 0; s < w.rect.width; s += batchMax) {
      const int n = std::min(w.rect.width - s, batchMax);
      if (rgba) {
        for (int done = 0; done < n;) {
          const int run = std::min(n - done, runFrom(*color.buffer, rowStart + s + done));
          const auto* p = static_cast<const AColor*>(color.buffer->getElement(rowStart + s + done));
          for (int k = 0; k < run; k++) {
            colors[done + k] = p[k].color();
            alphas[done + k] = Color(p[k].a, p[k].a, p[k].a);
          }
          done += run;
        }
      } else {
        color.buffer->copyElements(colors, rowStart + s, n);
        if (w.src.alpha) gatherAlpha(*w.src.alpha, rowStart + s, n, alphas);
      }
      for (int f = 0; f < numFilters; f++)
        if (filters[f]) filters[f]->process(colors, withAlpha ? alphas : nullptr, n, w.rect.x0 + s, y, flag);
      convertPixels<ColorReader>(colors, withAlpha ? alphas : nullptr, w.buffer, w.format, destRow + s, n, w.blueFirst);
    }
  }
  for (int f = 0; f < numFilters; f++)
    if (filters[f]) filters[f]->end(1);
}

}  // namespace

int readChannelPixels(const PixelSource& source, const ImageRegion* region, int format, int bufferSize, void* buffer,
                      int order, int numFilters, PixelRowFilter** filters, int mode) {
  if (!region || !source.color) return 0;
  const ImageRegion& r = *region;
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > source.gridWidth || r.y1 > source.gridHeight) return 0;
  // The rectangle must be one that ImageRegion::set could have made, and not inside out.
  if (r.x1 < r.x0 || r.y1 < r.y0 || r.width != r.x1 - r.x0 || r.height != r.y1 - r.y0) return 0;

  // A code outside the format table is a caller's mistake, not a request for nothing.
  const int bpp = getPixelFormatSize(format);
  if (bpp == 0) return 0;
  const int64_t bytes = static_cast<int64_t>(bpp) * r.width * r.height;
  if (bytes > bufferSize || (bytes > 0 && !buffer)) return 0;

  const int64_t gridPixels = static_cast<int64_t>(source.gridWidth) * source.gridHeight;
  const RegionChannel& color = *source.color;
  if (color.type < kChannelFloat || color.type > kChannelAColor || !readable(color, gridPixels)) return 0;

  PixelSource src = source;
  if (src.alpha && (color.type == kChannelAColor || !alphaType(src.alpha->type) || !readable(*src.alpha, gridPixels)))
    src.alpha = nullptr;
  if (color.alias == kAliasAlpha || (color.flags & kChannelReadBack) || !filters || numFilters < 0) numFilters = 0;

  const RowWalk walk{src, r, format, static_cast<unsigned char*>(buffer), order == kPixelOrderBlueFirst};
  const bool rawVectors = mode == kPixelModeRawVectors;
  switch (color.type) {
    case kChannelFloat: convertDirect<FloatReader>(walk); break;
    case kChannelInt: convertDirect<IntReader>(walk); break;
    case kChannelVector2:
      if (rawVectors)
        convertDirect<Vector2Reader>(walk);
      else
        convertDirect<DisplayVector2Reader>(walk);
      break;
    case kChannelVector:
      if (rawVectors)
        convertDirect<VectorReader>(walk);
      else
        convertDirect<DisplayVectorReader>(walk);
      break;
    default:
      // Without filters the colours need no staging.
      if (numFilters > 0)
        convertFiltered(walk, filters, numFilters, mode != 0);
      else if (color.type == kChannelColor)
        convertDirect<ColorReader>(walk);
      else
        convertDirect<AColorReader>(walk);
      break;
  }
  return 1;
}

}  // namespace TUtils
