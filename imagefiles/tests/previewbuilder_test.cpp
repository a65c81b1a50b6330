// The preview builder: types that draw nothing, quantising, marks, identifiers, vectors,
// stereo presentations, box filtering, grey mode, alpha channels, full-image tiles, the
// colour-corrected path on one and on several threads, and the RGBA scaler.
#include "imagefiles/previewbuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "foundation/threadcount.h"
#include "foundation/threadmanager.h"
#include "output/chunkedarray.h"

namespace {

using TUtils::ChunkedArray;
using TUtils::Color;

// The mask is combined bit by bit with each output component, so 0xFF leaves all three unchanged.
const unsigned char kAll[3] = {0xFF, 0xFF, 0xFF};

// A w x h channel of floats (or ints) from a function of (x, y, component).
std::unique_ptr<ChunkedArray> channel(int w, int h, int floatsPerElement, std::function<float(int, int, int)> f) {
  auto a = std::make_unique<ChunkedArray>(floatsPerElement * 4, ChunkedArray::kDefaultChunkBytes);
  // The last argument is the row length. The check is an EXPECT because GoogleTest's ASSERT macros
  // need a function that returns void.
  EXPECT_TRUE(a->resize(w * h, floatsPerElement * 4, ChunkedArray::kDefaultChunkBytes, w));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < floatsPerElement; k++) static_cast<float*>(a->getElement(x + y * w))[k] = f(x, y, k);
  return a;
}

// Builds a single row as wide as the list, with integers stored as such and not as floats.
std::unique_ptr<ChunkedArray> ids(std::vector<int32_t> values) {
  auto a = std::make_unique<ChunkedArray>(4, ChunkedArray::kDefaultChunkBytes);
  EXPECT_TRUE(a->resize(int(values.size()), 4, ChunkedArray::kDefaultChunkBytes, int(values.size())));
  for (size_t i = 0; i < values.size(); i++) *static_cast<int32_t*>(a->getElement(int(i))) = values[i];
  return a;
}

using Picture = std::vector<unsigned char>;

// Plain ints, so that expected colours can be written as numbers and compared without conversions.
struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};
// GoogleTest prints values through this operator, so a failed comparison shows colours instead of
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << ")";
}
// Rows are packed without padding, three bytes per pixel, and w is the width of the picture drawn:
// (1, 1) in a picture 4 wide starts at byte 15.
Pixel at(const Picture& p, int w, int x, int y) {
  const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
  return {p[i], p[i + 1], p[i + 2]};
}

// A correction that adds to red and counts its calls; safe on several threads.
class AddRed : public ColorCorrection {
 public:
  explicit AddRed(float add = 0.25f) : add_(add) {}
  // Besides the fixed amount, red gets a small ripple that depends on the column x + i. Work split
  // among threads gives the same picture only if each call is told its true starting column.
  // Column 0 gets no ripple, which keeps the expected values there simple.
  void process(Color* c, Color* second, int count, int x, int, bool) override {
    calls++;
    for (int i = 0; i < count; i++) c[i].r += add_ + 0.001f * float((x + i) % 7);
    if (second) {
      // Calls may overlap on several threads, and a whole colour cannot be stored atomically like
      // the counter, so the copy is guarded.
      std::lock_guard<std::mutex> hold(lock);
      lastSecond = second[0];
    }
  }
  void begin(int, int threaded) override {
    begins++;
    lastThreaded = threaded;
  }
  void end(int) override { ends++; }

  // Atomic because process may run on several threads at once.
  std::atomic<int> calls{0};
  // A lastThreaded of -1 means that begin has not run yet.
  int begins = 0, ends = 0, lastThreaded = -1;
  Color lastSecond;
  std::mutex lock;

 private:
  float add_;
};

// Draws a source that covers the whole image, without a thread manager. The optional result
// receives the return code for tests that check it.
Picture draw(int type, int alias, const ChunkedArray* src, int sw, int sh, int dw, int dh, int flags,
             const unsigned char* mask = kAll, ColorCorrection* cc = nullptr, int* result = nullptr,
             const ChunkedArray* second = nullptr) {
  // The fill value 0x55 survives wherever nothing is drawn, so untouched pixels can be told from
  // black ones.
  Picture out(size_t(dw) * size_t(dh) * 3, 0x55);
  ColorCorrection* list[1] = {cc};
  // Without a correction both the list and its count are empty, which selects the uncorrected
  // path.
  const int r = createCCPreview(0, type, alias, src, second, sw, sh, 0, 0, sw, sh, out.data(), dw, dh, mask, flags,
                                cc ? list : nullptr, cc ? 1 : 0, 0, nullptr);
  if (result) *result = r;
  return out;
}

TEST(PreviewBuilder, TypesWithoutAPreview) {
  auto src = channel(2, 2, 2, [](int, int, int) { return 0.5f; });
  int r = 0;
  draw(3, 0, src.get(), 2, 2, 2, 2, 0, kAll, nullptr, &r);
  EXPECT_EQ(r, -1) << "two-float channels have no preview";
  draw(7, 0, src.get(), 2, 2, 2, 2, 0, kAll, nullptr, &r);
  EXPECT_EQ(r, -1);
  // Type 0 counts as success although nothing is drawn: the result is 0 and all 2 * 2 * 3 = 12
  // bytes keep their fill value.
  Picture untouched = draw(0, 0, src.get(), 2, 2, 2, 2, 0, kAll, nullptr, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(untouched, Picture(12, 0x55));
  Picture out(12);
  EXPECT_EQ(
      createCCPreview(0, 1, 0, nullptr, nullptr, 2, 2, 0, 0, 2, 2, out.data(), 2, 2, kAll, 0, nullptr, 0, 0, nullptr),
      -1);
  // A source whose elements are smaller than the type reads is refused, not read past.
  auto floats = channel(2, 2, 1, [](int, int, int) { return 0.5f; });
  // Type 6 reads four floats per element, but these elements hold only one.
  draw(6, 0, floats.get(), 2, 2, 2, 2, 0, kAll, nullptr, &r);
  EXPECT_EQ(r, -1);
}

TEST(PreviewBuilder, IdentifiersSpreadTheirBitsOverTheColour) {
  // The bits go to red, green and blue in turn, and each further round weighs half as much: bit 0
  // gives red 127, bit 3 gives red 63. The value 7 sets the first bit of all three.
  auto src = ids({1, 2, 4, 8, 0x7, 0});
  const Picture p = draw(4, 0, src.get(), 6, 1, 6, 1, 0);
  EXPECT_EQ(at(p, 6, 0, 0), (Pixel{127, 0, 0}));
  EXPECT_EQ(at(p, 6, 1, 0), (Pixel{0, 127, 0}));
  EXPECT_EQ(at(p, 6, 2, 0), (Pixel{0, 0, 127}));
  EXPECT_EQ(at(p, 6, 3, 0), (Pixel{63, 0, 0}));
  EXPECT_EQ(at(p, 6, 4, 0), (Pixel{127, 127, 127}));
  EXPECT_EQ(at(p, 6, 5, 0), (Pixel{0, 0, 0}));
}

TEST(PreviewBuilder, FloatsQuantiseToTheLowByteOrClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int plain, clamped;
  };
  // The value times 256 is cut to an integer and its low byte is kept. So 1.5 gives 384, which
  // wraps to 128, and -0.25 gives -64, which wraps to 192. With the clamp they end at 255 and 0.
  // NaN becomes 0 either way.
  const Case cases[] = {
      {0.5f, 128, 128}, {1.5f, 128, 255}, {0.999f, 255, 255}, {-0.25f, 192, 0}, {0.0f, 0, 0}, {nan, 0, 0},
  };
  for (const Case& c : cases) {
    // A single float is shown as grey, so all three components have to be equal.
    auto src = channel(1, 1, 1, [&](int, int, int) { return c.v; });
    EXPECT_EQ(at(draw(1, 0, src.get(), 1, 1, 1, 1, 0), 1, 0, 0), (Pixel{c.plain, c.plain, c.plain})) << c.v;
    EXPECT_EQ(at(draw(1, 0, src.get(), 1, 1, 1, 1, kPreviewClamp), 1, 0, 0), (Pixel{c.clamped, c.clamped, c.clamped}))
        << c.v;
  }
}

TEST(PreviewBuilder, ColoursAreMarkedOutOfRangeAndMasked) {
  // One colour has a component below 0, one has a component of exactly 1.0, which already counts
  // as too high, and one lies inside the range.
  const Color colours[] = {{-0.1f, 0.5f, 0.5f}, {0.2f, 1.0f, 0.1f}, {0.5f, 0.5f, 0.5f}};
  auto src = channel(3, 1, 3, [&](int x, int, int k) { return (&colours[x].r)[k]; });
  const Picture marked = draw(2, 0, src.get(), 3, 1, 3, 1, kPreviewMarkOutOfRange);
  // One component out of range marks the whole pixel, black for too low and white for too high. In
  // this mode 0.5 comes out as 127, not as the 128 of the plain one.
  EXPECT_EQ(at(marked, 3, 0, 0), (Pixel{0, 0, 0}));
  EXPECT_EQ(at(marked, 3, 1, 0), (Pixel{255, 255, 255}));
  EXPECT_EQ(at(marked, 3, 2, 0), (Pixel{127, 127, 127}));
  const unsigned char mask[3] = {0xFF, 0x0F, 0x00};
  const Picture masked = draw(2, 0, src.get(), 3, 1, 3, 1, 0, mask);
  // 128 is 0x80 and has no bits in common with 0x0F, so green ends at 0 just like blue, whose mask
  // is empty.
  EXPECT_EQ(at(masked, 3, 2, 0), (Pixel{128, 128 & 0x0F, 0}));
}

TEST(PreviewBuilder, VectorsAreShownFromMinusOneToOne) {
  // Components are mapped by (v + 1) / 2 before quantising: 0 gives 128, -1 gives 0 and 0.5 gives
  // 0.75 * 256 = 192. A component of 1.0 reaches 256, whose low byte is 0.
  auto src = channel(2, 1, 3, [](int x, int, int k) {
    return x == 0 ? 0.0f : (k == 0 ? -1.0f : k == 1 ? 1.0f : 0.5f);
  });
  EXPECT_EQ(at(draw(5, 0, src.get(), 2, 1, 2, 1, 0), 2, 0, 0), (Pixel{128, 128, 128}));
  EXPECT_EQ(at(draw(5, 0, src.get(), 2, 1, 2, 1, 0), 2, 1, 0), (Pixel{0, 0, 192})) << "1.0 wraps without the clamp";
  EXPECT_EQ(at(draw(5, 0, src.get(), 2, 1, 2, 1, kPreviewClamp), 2, 1, 0), (Pixel{0, 255, 192}));
}

TEST(PreviewBuilder, RedCyanTakesRedFromTheLeftEyeAndTheRestFromTheRight) {
  // Columns 0 and 1 are the left eye, 2 and 3 the right. Output pixel 0 takes red from column 0,
  // 0.25 * 256 = 64, and green and blue from column 2, giving 192 and 128.
  const Color pixels[4] = {{0.25f, 0.1f, 0.1f}, {0.5f, 0.2f, 0.2f}, {0.9f, 0.75f, 0.5f}, {0.9f, 0.25f, 0.125f}};
  auto src = channel(4, 1, 3, [&](int x, int, int k) { return (&pixels[x].r)[k]; });
  const Picture p = draw(2, 0, src.get(), 4, 1, 4, 1, kStereoRedCyan << kPreviewStereoShift);
  EXPECT_EQ(at(p, 4, 0, 0), (Pixel{64, 192, 128}));
  EXPECT_EQ(at(p, 4, 1, 0), (Pixel{128, 64, 32}));
  EXPECT_EQ(at(p, 4, 2, 0), (Pixel{0, 0, 0})) << "samples in the right half are black";
  EXPECT_EQ(at(p, 4, 3, 0), (Pixel{0, 0, 0}));
  // Here whole pixels alternate between the eyes: output column 1 shows source column 3, the right
  // eye's counterpart of column 1, so its red is 0.9 * 256, cut to 230.
  const Picture interleaved = draw(2, 0, src.get(), 4, 1, 4, 1, kStereoInterleaved << kPreviewStereoShift);
  EXPECT_EQ(at(interleaved, 4, 0, 0), (Pixel{64, 25, 25}));
  EXPECT_EQ(at(interleaved, 4, 1, 0), (Pixel{230, 64, 32})) << "odd columns from the right eye";
}

TEST(PreviewBuilder, BoxFilterAveragesOnlyWhenShrinking) {
  // 8 x 8 of x + 8y, shown at 4 x 4 (scale 2) and at 8 x 8 (scale 1).
  auto src = channel(8, 8, 1, [](int x, int y, int) { return float(x + 8 * y) / 256.0f; });
  // Dividing the source by 256 makes each unfiltered byte equal to x + 8y, so the sampled element
  // can be read off the result.
  const Picture box = draw(1, 0, src.get(), 8, 8, 4, 4, kPreviewBoxFilter);
  // The mean of (0, 1, 8, 9) / 256 is 4.5 / 256: byte 4. The last two columns and rows
  // sample single elements.
  EXPECT_EQ(at(box, 4, 0, 0).r, 4);
  EXPECT_EQ(at(box, 4, 1, 1).r, 22);  // the mean of 18, 19, 26 and 27
  EXPECT_EQ(at(box, 4, 3, 3).r, 6 + 48);
  // Without the filter one element is taken per pixel: output (1, 1) reads source (2, 2), which
  // holds 2 + 16 = 18.
  const Picture point = draw(1, 0, src.get(), 8, 8, 4, 4, 0);
  EXPECT_EQ(at(point, 4, 0, 0).r, 0);
  EXPECT_EQ(at(point, 4, 1, 1).r, 18);
  const Picture same = draw(1, 0, src.get(), 8, 8, 8, 8, kPreviewBoxFilter);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(at(same, 8, x, y).r, x + 8 * y) << "no averaging at scale 1";
}

TEST(PreviewBuilder, GreyModeAveragesTheMaskedComponents) {
  auto src = channel(1, 1, 4, [](int, int, int k) { return k == 0 ? 0.25f : k == 1 ? 0.5f : k == 2 ? 1.0f : 0.75f; });
  // The mean is quantised, not the components: (0.25 + 0.5 + 1.0) / 3 * 256 = 149.3, so the 1.0
  // does not wrap to 0.
  EXPECT_EQ(at(draw(2, 0, src.get(), 1, 1, 1, 1, kPreviewGrey), 1, 0, 0), (Pixel{149, 149, 149}));
  const unsigned char redBlue[3] = {255, 0, 255};
  // A component masked out also leaves the divisor: (0.25 + 1.0) / 2 * 256 = 160. The mask only
  // selects what is averaged, so green still shows the grey.
  EXPECT_EQ(at(draw(2, 0, src.get(), 1, 1, 1, 1, kPreviewGrey, redBlue), 1, 0, 0), (Pixel{160, 160, 160}));
  // A four-float colour hands its alpha to the corrections as the second values.
  AddRed cc(0.0f);
  draw(6, 0, src.get(), 1, 1, 1, 1, kPreviewGrey, kAll, &cc);
  EXPECT_EQ(cc.calls.load(), 1);
  EXPECT_FLOAT_EQ(cc.lastSecond.r, 0.75f);
  EXPECT_FLOAT_EQ(cc.lastSecond.b, 0.75f);
}

TEST(PreviewBuilder, AlphaChannelsAreClampedAndNeverCorrected) {
  auto src = channel(2, 1, 3, [](int x, int, int) { return x == 0 ? 1.5f : 0.5f; });
  // Either alias makes the channel an alpha channel, whatever its type. The 128 for 0.5 shows that
  // marking is ignored, since marking would give 127.
  for (int alias : {2, 125}) {
    AddRed cc;
    const Picture p = draw(2, alias, src.get(), 2, 1, 2, 1, kPreviewMarkOutOfRange | kPreviewGrey, kAll, &cc);
    EXPECT_EQ(at(p, 2, 0, 0), (Pixel{255, 255, 255})) << alias;
    EXPECT_EQ(at(p, 2, 1, 0), (Pixel{128, 128, 128})) << alias;
    EXPECT_EQ(cc.calls.load(), 0);
    EXPECT_EQ(cc.begins, 0);
  }
}

// A 4 x 2 tile at (4, 2) of a 16 x 8 image shown at 8 x 4 covers columns 2 and 3 of row 1.
TEST(PreviewBuilder, FullImageTileDrawsOnlyWhereItLies) {
  // At half size the tile's columns 4 to 7 fall on 2 and 3, and its rows 2 and 3 both fall on 1.
  auto tile = channel(4, 2, 3, [](int, int, int) { return 0.5f; });
  for (bool corrected : {false, true}) {
    // Even with nothing to add, the ripple remains: 0.003 in column 3 makes 0.503 * 256 = 128.8,
    // which is still 128.
    AddRed cc(0.0f);
    ColorCorrection* list[1] = {&cc};
    Picture out(8 * 4 * 3, 0x55);
    ASSERT_EQ(createCCPreview(1, 2, 0, tile.get(), nullptr, 16, 8, 4, 2, 4, 2, out.data(), 8, 4, kAll, 0,
                              corrected ? list : nullptr, corrected ? 1 : 0, 0, nullptr),
              0);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 8; x++) {
        const bool inside = y == 1 && (x == 2 || x == 3);
        EXPECT_EQ(at(out, 8, x, y), inside ? (Pixel{128, 128, 128}) : (Pixel{0x55, 0x55, 0x55}))
            << x << "," << y << (corrected ? " corrected" : "");
      }
  }
}

// Positions from a damaged file may be anything: tiles far outside the image draw nothing.
TEST(PreviewBuilder, TilesFarOutsideTheImageDrawNothing) {
  auto tile = channel(4, 2, 1, [](int, int, int) { return 0.5f; });
  // INT_MAX plus the tile's width does not fit an int, and neither does INT_MIN negated, so these
  // positions test the clipping arithmetic as well as its outcome.
  const int far[][2] = {{INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 3}, {-5, INT_MAX}};
  for (const auto& p : far) {
    Picture out(8 * 4 * 3, 0x55);
    // A tile that lies wholly outside is no error: the result is 0 and the picture keeps its fill.
    EXPECT_EQ(createCCPreview(1, 1, 0, tile.get(), nullptr, 16, 8, p[0], p[1], 4, 2, out.data(), 8, 4, kAll, 0, nullptr,
                              0, 0, nullptr),
              0);
    EXPECT_EQ(out, Picture(8 * 4 * 3, 0x55)) << p[0] << "," << p[1];
  }
}

TEST(PreviewBuilder, CorrectionsChangeTheColoursAndMixTheEyes) {
  auto src = channel(4, 2, 3, [](int x, int, int k) { return x < 2 ? 0.25f : (k == 0 ? 0.5f : 0.75f); });
  AddRed cc(0.25f);
  const Picture plain = draw(2, 0, src.get(), 4, 2, 4, 2, 0, kAll, &cc);
  // One begin and one end enclose the whole picture, however many process calls lie between them.
  EXPECT_EQ(cc.begins, 1);
  EXPECT_EQ(cc.ends, 1);
  EXPECT_EQ(at(plain, 4, 0, 0), (Pixel{128, 64, 64}));
  // Red-cyan after correcting both eyes: red from the left, green and blue from the right.
  AddRed stereo(0.25f);
  const Picture mixed = draw(2, 0, src.get(), 4, 2, 4, 2, kStereoRedCyan << kPreviewStereoShift, kAll, &stereo);
  // Red is mixed from the left eye after correction: half of its red 0.25 + 0.25 plus a quarter of
  // green and blue together, 0.25 + 0.125 = 0.375, byte 96.
  const float L = 0.5f * 0.5f + 0.25f * (0.25f + 0.25f);
  // Close to 0.75, but rounding in floats could put it just below and change the byte, so the
  // expected value is computed instead of written as 192.
  const float G = 0.3f * 0.75f + 0.7f * 0.75f;
  EXPECT_EQ(at(mixed, 4, 0, 0), (Pixel{int(L * 256), int(G * 256), int(G * 256)}));
  EXPECT_EQ(at(mixed, 4, 3, 1), (Pixel{0, 0, 0}));
}

TEST(ThreadsPreviewBuilder, ThreadedCorrectionsDrawWhatOneThreadDraws) {
  // Large enough for the work to be split: with 8 threads n is 383 / 8 = 47, and 511 * 47 is far
  // above the 4096 checked below.
  const int w = 512, h = 384;
  auto src = channel(w, h, 3, [](int x, int y, int k) { return float((x * 3 + y * 5 + k * 7) % 255) / 255.0f; });
  TUtils::ThreadManager* tm = TUtils::newDefaultThreadManager();
  ASSERT_NE(tm, nullptr);
  for (int flags : {0, int(kStereoGreenMagenta << kPreviewStereoShift), int(kPreviewMarkOutOfRange)}) {
    // Each run has its own correction, so lastThreaded tells which way each of them was drawn.
    AddRed one, many;
    ColorCorrection* l1[1] = {&one};
    ColorCorrection* l2[1] = {&many};
    Picture a(size_t(w) * h * 3), b(size_t(w) * h * 3);
    ASSERT_EQ(
        createCCPreview(0, 2, 0, src.get(), nullptr, w, h, 0, 0, w, h, a.data(), w, h, kAll, flags, l1, 1, 0, nullptr),
        0);
    ASSERT_EQ(createCCPreview(0, 2, 0, src.get(), nullptr, w, h, 0, 0, w, h, b.data(), w, h, kAll, flags, l2, 1, 0, tm),
              0);
    // Compares every byte, so a band drawn twice, left out or given a wrong starting column shows
    // up through the ripple in red.
    EXPECT_EQ(a, b) << flags;
    EXPECT_EQ(one.lastThreaded, 0);
    // Rows per thread, rounded down. At this width n must be at least 9, since 511 * 8 = 4088
    // falls short of 4096. With 43 threads or more the threaded path is therefore not expected.
    const int n = (h - 1) / TUtils::getNumThreads();
    EXPECT_EQ(many.lastThreaded, n >= 2 && (w - 1) * n >= 4096 ? 1 : 0);
  }
  TUtils::deleteDefaultThreadManager(tm);
}

uint32_t rgba(int r, int g, int b, int a) {
  // Blue is the lowest byte and alpha the highest: (200, 100, 50, 255) becomes 0xFFC86432.
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

TEST(PreviewBuilder, ScaleRGBAWeightsColourByAlpha) {
  // At the same size every pixel comes back within two steps (the 16-bit weights and the
  // alpha division each round down).
  const std::vector<uint32_t> src = {rgba(200, 100, 50, 255), rgba(10, 20, 30, 255), rgba(0, 255, 128, 255),
                                     rgba(90, 90, 90, 255)};
  std::vector<uint32_t> same(4);
  scaleRGBA(2, 2, 2, 2, src.data(), same.data());
  for (int i = 0; i < 4; i++)
    for (int shift : {0, 8, 16, 24})
      EXPECT_NEAR(int((same[size_t(i)] >> shift) & 0xFF), int((src[size_t(i)] >> shift) & 0xFF), 2) << i << shift;
  // A transparent neighbour lends no colour to the blend.
  const std::vector<uint32_t> edge = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 0)};
  std::vector<uint32_t> wide(8);
  scaleRGBA(2, 1, 8, 1, edge.data(), wide.data());
  // The right pixel is pure green with alpha 0. Blending without alpha weights would let green
  // into the middle pixels; with them it has to stay 0 all the way across.
  for (uint32_t p : wide) EXPECT_EQ((p >> 8) & 0xFF, 0u) << std::hex << p;
  // Alpha itself is still blended, so it falls from the opaque left end to the transparent right
  // one.
  EXPECT_GT(wide[0] >> 24, wide[7] >> 24);
  // Shrinking 4 x 1 to 2 x 1 blends neighbours.
  const std::vector<uint32_t> row = {rgba(0, 0, 0, 255), rgba(100, 0, 0, 255), rgba(200, 0, 0, 255),
                                     rgba(250, 0, 0, 255)};
  std::vector<uint32_t> half(2);
  scaleRGBA(4, 1, 2, 1, row.data(), half.data());
  // The means of the pairs are (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225, with the same two
  // steps allowed for rounding.
  EXPECT_NEAR(int((half[0] >> 16) & 0xFF), 50, 2);
  EXPECT_NEAR(int((half[1] >> 16) & 0xFF), 225, 2);
}

}  // namespace
