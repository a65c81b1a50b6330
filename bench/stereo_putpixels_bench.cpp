// The stereo display's row intake: putPixels of 3840-pixel rows (side by side, so two
// 1920-pixel eyes) in the plain, anaglyph and gamma conversions, against a plain loop that
// copies the floats and converts them to bytes (the ceiling of what a row can cost).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vrdisplay/stereoconvert.h"
#include "vrdisplay/stereodisplay.h"

namespace {

constexpr int kWidth = 3840, kHeight = 64;

std::vector<BMM_Color_fl> gradientRow() {
  std::vector<BMM_Color_fl> row(kWidth);
  for (int x = 0; x < kWidth; x++)
    row[x] = BMM_Color_fl(x / float(kWidth), 0.5f, 1.0f - x / float(kWidth), 1.0f);
  return row;
}

// Mode 1 (blue-green-red), 4 (red-cyan anaglyph); gamma 1.0 or a display gamma of 2.2.
void BM_PutPixels(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  if (state.range(1)) {
    gammaMgr.Enable(TRUE);
    gammaMgr.SetDisplayGamma(2.2f);
  }
  StereoDisplay display;
  if (!display.start(nullptr, mode, StereoDisplay::kSideBySide, 0, kWidth, kHeight)) {
    state.SkipWithError("the stereo display did not start");
    return;
  }
  const std::vector<BMM_Color_fl> row = gradientRow();
  int y = 0;
  for (auto _ : state) {
    display.putPixels(0, y, kWidth, row.data());
    y = (y + 1) % kHeight;
  }
  benchmark::DoNotOptimize(display.leftBuffer()[0]);
  state.SetItemsProcessed(state.iterations());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  display.stop();
  gammaMgr.Enable(FALSE);
}
BENCHMARK(BM_PutPixels)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Args({4, 1});

// The ceiling: copy the row (as the region delivery does) and quantise each channel into a
// 32-bit pixel, with no layout, locking or mode dispatch.
void BM_MemcpyAndConvert(benchmark::State& state) {
  const std::vector<BMM_Color_fl> row = gradientRow();
  std::vector<BMM_Color_fl> copy(kWidth);
  std::vector<uint32_t> out(kWidth);
  for (auto _ : state) {
    std::memcpy(copy.data(), row.data(), kWidth * sizeof(BMM_Color_fl));
    for (int x = 0; x < kWidth; x++) {
      const BMM_Color_fl& p = copy[x];
      out[x] = static_cast<uint32_t>(stereo::quantize(p.b)) | static_cast<uint32_t>(stereo::quantize(p.g)) << 8 |
               static_cast<uint32_t>(stereo::quantize(p.r)) << 16;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyAndConvert);

}  // namespace
