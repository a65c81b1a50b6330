// getPixels in Mpixel/s and against memcpy of the bytes it writes, timed side by side in each
// iteration: a 3840 x 2160 colour channel with alpha into 8-bit, 16-bit and float RGBA, float
// and integer channels into grey and RGB, a vector channel for display, and colour with a
// pixel-row filter. Rectangles 960, 1920 and 3840 pixels wide show how the rate scales with
// the row length. "vs_memcpy" is the least getPixels time over the least memcpy time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "output/regiondata.h"

namespace {

using namespace TUtils;

// A single region with six filled channels serves all the runs. Each run asks getPixels for a
// rectangle of one channel in a given format, then copies the same number of bytes with memcpy.
// Only the getPixels time is reported to the library as the iteration time, so the copy does not
// lower the pixel rate. The least time of each is kept for the ratio.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Only describes a channel to the region. storeValue is empty because the fixture writes its
// values straight into the buffers.
class BenchChannel : public RegionChannelCallback {
 public:
  BenchChannel(int type, int alias, int flags) : type_(type), alias_(alias), flags_(flags) {}
  void initPixels(void* elements, int count) override {
    std::memset(elements, 0, static_cast<size_t>(count) * getChannelElementSize(type_));
  }
  void storeValue(int, int, void*, TkFragment*, TkFragment*, float, int) override {}
  int getType() override { return type_; }
  int getAlias() override { return alias_; }
  const char* getName() override { return "bench"; }
  int getFlags() override { return flags_; }

 private:
  int type_, alias_, flags_;
};

// The fragment methods do nothing, as no samples are stored here: the region serves only for its
// channel buffers and getPixels.
class BenchRegion : public TkRegionData {
 public:
  TkFragment* newFragment() override { return nullptr; }
  int deleteFragment(TkFragment*) override { return 0; }
  void storePixel(int, int, const FragmentList*) override {}
  void resetFragments() override {}
};

// Scales red a little, as a colour correction would.
class GainFilter : public PixelRowFilter {
 public:
  void process(Color* colors, Color*, int count, int, int, bool) override {
    for (int i = 0; i < count; i++) colors[i].r *= 0.9f;
  }
  void begin(int, int) override {}
  void end(int) override {}
};

// These are channel indices passed to getPixels, so their order must match the types, aliases and
// flags arrays, which set the order of addChannel calls.
enum { kColor, kAlpha, kFloat, kInt, kVector, kAColor };

struct Fixture {
  Fixture() {
    const int types[] = {kChannelColor, kChannelColor, kChannelFloat, kChannelInt, kChannelVector, kChannelAColor};
    const int aliases[] = {kAliasColor, kAliasAlpha, 30, 31, 32, 33};
    const int flags[] = {0x01, 0x05, 0, 0, 0, 0};
    region = std::make_unique<BenchRegion>();
    const int rect[4] = {0, 0, kWidth, kHeight};
    region->setRegion(rect);
    for (int i = 0; i < 6; i++) {
      callbacks.push_back(std::make_unique<BenchChannel>(types[i], aliases[i], flags[i]));
      region->addChannel(callbacks.back().get());
    }
    region->initBuffers();
    // Values spread over the whole range, some out of it, so that every clamp branch runs.
    for (int i = 0; i < kWidth * kHeight; i++) {
      // t runs from -0.1 to about 1.27. The cycle of 4099 is longer than a row of 3840, so rows
      // start at different values: row 0 at -0.1, row 1 at 1.18.
      const float t = static_cast<float>(i % 4099) / 3000.0f - 0.1f;
      *static_cast<Color*>(region->getChannel(kColor)->buffer->getElement(i)) = Color(t, 1.0f - t, t * 0.5f);
      *static_cast<Color*>(region->getChannel(kAlpha)->buffer->getElement(i)) = Color(t, t, t);
      *static_cast<float*>(region->getChannel(kFloat)->buffer->getElement(i)) = t;
      *static_cast<int*>(region->getChannel(kInt)->buffer->getElement(i)) = i / 97;
      *static_cast<Vector*>(region->getChannel(kVector)->buffer->getElement(i)) = Vector(t, -t, 0.5f);
      *static_cast<AColor*>(region->getChannel(kAColor)->buffer->getElement(i)) = AColor(t, t, t, 1.0f - t);
    }
  }
  std::unique_ptr<BenchRegion> region;
  std::vector<std::unique_ptr<BenchChannel>> callbacks;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// An alpha of -1 is passed where no separate alpha channel is wanted.
void BM_GetPixels(benchmark::State& state, int channel, int alpha, int format, bool filtered) {
  Fixture& f = fixture();
  const int width = static_cast<int>(state.range(0));
  ImageRegion rect;
  // The rectangle starts at the left edge and keeps the full height, so at width 960 a quarter of
  // each 3840-pixel source row is read.
  rect.set(0, 0, width, kHeight);
  const size_t bytes = static_cast<size_t>(getPixelFormatSize(format)) * width * kHeight;
  // The vectors are filled on construction, so their memory has been touched before timing starts.
  // At 4 bytes a pixel and width 960 each holds 8,294,400 bytes.
  std::vector<unsigned char> out(bytes), copySource(bytes, 1), copy(bytes);
  GainFilter gain;
  PixelRowFilter* filters[] = {&gain};
  // Start values far above any real time, so the first iteration replaces both.
  double bestGet = 1e300, bestCopy = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The filter list is the same in each run; only the flag before it changes.
    const int ok = f.region->getPixels(channel, alpha, &rect, format, static_cast<int>(out.size()), out.data(), 0,
                                       filtered ? 1 : 0, filters, 1);
    // These two calls keep the compiler from dropping or delaying the writes past the clock
    // reading.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    const double get = secondsSince(start);
    if (!ok) state.SkipWithError("getPixels refused the request");
    start = std::chrono::steady_clock::now();
    // Copying in the same iteration exposes both timings to much the same machine load.
    std::memcpy(copy.data(), copySource.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    bestCopy = std::min(bestCopy, secondsSince(start));
    bestGet = std::min(bestGet, get);
    state.SetIterationTime(get);
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(width) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  // A ratio of least times: 3 ms against 2 ms gives 1.5, and values above 1 mean slower than the
  // copy.
  state.counters["vs_memcpy"] = bestGet / bestCopy;
}

// UseManualTime goes with the SetIterationTime call in BM_GetPixels; without it the memcpy would
// be timed as well.
#define TK_WIDTHS ->Arg(960)->Arg(1920)->Arg(3840)->UseManualTime()->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(BM_GetPixels, color_alpha_300, kColor, kAlpha, 300, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, color_alpha_301, kColor, kAlpha, 301, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, color_alpha_303, kColor, kAlpha, 303, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, color_200, kColor, -1, 200, false) TK_WIDTHS;
// Differs from color_alpha_300 only in the filter flag, so the gap between the two is the cost of
// filtering.
BENCHMARK_CAPTURE(BM_GetPixels, color_alpha_300_filtered, kColor, kAlpha, 300, true) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, acolor_300, kAColor, -1, 300, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, float_100, kFloat, -1, 100, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, int_102, kInt, -1, 102, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, int_ids_200, kInt, -1, 200, false) TK_WIDTHS;
BENCHMARK_CAPTURE(BM_GetPixels, vector_display_200, kVector, -1, 200, false) TK_WIDTHS;

}  // namespace
