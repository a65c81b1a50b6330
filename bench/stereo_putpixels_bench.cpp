// The stereo display's row intake: putPixels of 3840-pixel rows (side by side, so two
// 1920-pixel eyes) in the plain, anaglyph and gamma conversions, against a plain loop that
// copies the floats and converts them to bytes (the ceiling of what a row can cost). Also
// what a plain window's paint resamples: a 1920 x 1080 eye into a window of 1920 x 1080
// (whole, every other row for the interlaced window, every other pixel for the checkered
// one) and a 960 x 540 eye enlarged into it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vrdisplay/stereoconvert.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/stereoresample.h"

namespace {

constexpr int kWidth = 3840, kHeight = 64;

std::vector<BMM_Color_fl> gradientRow() {
  std::vector<BMM_Color_fl> row(kWidth);
  for (int x = 0; x < kWidth; x++) row[x] = BMM_Color_fl(x / float(kWidth), 0.5f, 1.0f - x / float(kWidth), 1.0f);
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

// One paint's resampling of an eye into a 1920 x 1080 fitted image: kind 0 whole, 1 the two
// halves of the interlaced rows, 2 the two eyes of the checkerboard; range 1 is the eye's
// width (its height in proportion).
void BM_PaintResample(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int srcW = static_cast<int>(state.range(1)), srcH = srcW * 9 / 16;
  constexpr int dstW = 1920, dstH = 1080;
  std::vector<uint32_t> eye(static_cast<size_t>(srcW) * srcH);
  for (size_t i = 0; i < eye.size(); i++) eye[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  std::vector<uint32_t> staging(static_cast<size_t>(dstW) * dstH);
  for (auto _ : state) {
    if (kind == 0) {
      stereo::resizeImageBilinear(false, srcW, srcH, dstW, dstH, eye.data(), staging.data());
    } else if (kind == 1) {
      stereo::resizeImageBilinear(true, srcW, srcH, dstW, (dstH + 1) / 2, eye.data(), staging.data());
      stereo::resizeImageBilinear(true, srcW, srcH, dstW, dstH / 2, eye.data(), staging.data() + dstW);
    } else {
      stereo::resizeImageBilinearInterleaved(false, srcW, srcH, dstW, dstH, eye.data(), staging.data());
      stereo::resizeImageBilinearInterleaved(true, srcW, srcH, dstW, dstH, eye.data(), staging.data());
    }
    benchmark::DoNotOptimize(staging.data());
  }
  state.counters["paints/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintResample)
    ->Args({0, 1920})
    ->Args({1, 1920})
    ->Args({2, 1920})
    ->Args({0, 960})
    ->Unit(benchmark::kMillisecond);

}  // namespace
