// The TIFF reader on an 8192 x 8192 RGBA float file beside oiiotool reading the same file in
// the same run (counter speedup_vs_oiiotool: oiiotool's time over ours, its start-up taken
// off), and the PSD compositor on a 4096 x 4096 document of 20 layers in one group (every
// blend mode, masks, a clipped layer, dissolve and a pass-through group). Times are the
// minimum of the runs, the machine being shared.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/memoryimagesink.h"
#include "imageio/psdcompositor.h"
#include "imageio/tests/psdtestwriter.h"
#include "imageio/tiffcodec.h"
#include "testsupport/tempfolder.h"

namespace {

// 8192 x 8192 pixels of 16 bytes are 1 GiB. Doubling the side would make 4 GiB, more than the
// 32-bit offsets of a classic TIFF can address.
constexpr int kTiffSide = 8192;
constexpr int kPsdSide = 4096;
constexpr int kRuns = 3;

// The steady clock does not jump when the system time is set; only differences between two calls
// mean anything.
double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Calls f the given number of times and returns the shortest duration in seconds; with runs at 0
// it would return the starting 1e30.
template <class F>
double shortest(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t0 = seconds();
    f();
    best = std::min(best, seconds() - t0);
  }
  return best;
}

testsupport::TempFolder& folder() {
  // One folder for the whole process, shared by both test files and the files named for oiiotool.
  static testsupport::TempFolder dir;
  return dir;
}

// An uncompressed contiguous RGBA float TIFF, 16 rows a strip, written through libtiff.
const std::string& floatTiff() {
  static const std::string path = [] {
    const std::string p = folder().file("rgba-float.tif");
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kTiffSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kTiffSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // RGB accounts for three of the four samples; this declares the fourth as alpha that is not
    // multiplied into the colours.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    // A strip is 16 rows of 131072 bytes, 2 MiB, which makes 512 strips.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<float> row(size_t(kTiffSide) * 4);
    for (int y = 0; y < kTiffSide; ++y) {
      // Values run from 0 to 976/977, always below 1, and differ by channel: x = 1, y = 0 gives
      // 1/977 in channel 0 and 2/977 in channel 1.
      for (int x = 0; x < kTiffSide; ++x)
        for (int c = 0; c < 4; ++c) row[size_t(x) * 4 + c] = float((x * (c + 1) + y) % 977) / 977.0f;
      TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    // Closing writes the directory, without which the file could not be read.
    TIFFClose(tif);
    return p;
  }();
  return path;
}

double runSeconds(const std::string& command) {
  return shortest(kRuns, [&] {
    // A negative result means that no shell could be started. The shell's own start is part of
    // each measured time.
    if (std::system((command + " >/dev/null 2>&1").c_str()) < 0) std::abort();
  });
}

void TiffFloatRead(benchmark::State& state) {
  const std::string& file = floatTiff();
  double best = 1e30;
  for (auto _ : state) {
    // Made outside the timed call, so best_s leaves its construction out, while the benchmark's
    // own time includes it.
    FloatImageSink sink(int64_t(kTiffSide) * kTiffSide);
    TUtils::ErrorCode result;
    best = std::min(best, shortest(1, [&] { LoadTIFFile(result, file.c_str(), &sink, nullptr); }));
    if (result.error()) state.SkipWithError(result.getErrorString().ptr());
    benchmark::DoNotOptimize(sink.pixel(0, 0));
  }
  // 16 is four channels of four bytes. The cast comes first because three iterations make
  // 3221225472 bytes, too many for an int.
  state.SetBytesProcessed(int64_t(state.iterations()) * kTiffSide * kTiffSide * 16);
  state.counters["best_s"] = best;
  // Without oiiotool on the path the comparison counters are simply left out.
  if (std::system("command -v oiiotool >/dev/null 2>&1") == 0) {
    const std::string tiny = folder().file("tiny.tif");
    // Run only for the file it writes; the time is ignored.
    runSeconds("oiiotool --pattern constant 1x1 4 -d float -o " + tiny);
    const double startup = runSeconds("oiiotool --threads 1 " + tiny + " --info");
    // For example 2.5 s less a start-up of 0.1 s gives 2.4 s, a speed-up of 2 when best is 1.2 s.
    // The floor keeps the result positive if noise makes the start-up look longer than the read.
    const double oiio =
        std::max(1e-6, runSeconds("oiiotool --threads 1 " + file + " -o " + folder().file("out.null")) - startup);
    state.counters["oiiotool_s"] = oiio;
    state.counters["speedup_vs_oiiotool"] = oiio / best;
  }
}
// Fixed at kRuns iterations, so best is the minimum of as many runs as oiiotool gets.
BENCHMARK(TiffFloatRead)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

// Twenty full-size layers in a group "All": gradients in every blend mode, three with masks,
// one clipped, one dissolving, four inside a pass-through group.
const std::string& layeredPsd() {
  static const std::string path = [] {
    using namespace psdtest;
    const int n = kPsdSide;
    const Rect whole{0, 0, n, n};
    std::vector<Layer> layers;
    for (int i = 0; i < 20; ++i) {
      Layer l = solid(whole, 0, 0, 0, 255, "layer" + std::to_string(i));
      // Channel 0 stays within 128 to 255. The others step every 16 columns and 32 rows by an
      // amount that depends on channel and layer: x = 32, y = 64, c = 1, i = 2 gives 2 * 3 + 2 =
      // 8.
      for (int c = 0; c < 4; ++c) {
        Bytes& plane = l.channels[size_t(c)].data;
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x)
            plane[size_t(y) * n + x] =
                uint8_t(c == 0 ? 128 + ((x + y + i * 40) >> 6) % 128 : ((x >> 4) * (c + i) + (y >> 5)) & 0xFF);
      }
      l.key = psdBlendModes[i % kPSDBlendModeCount].key;
      // From 160 to 236, so it fits the byte and no layer is fully opaque.
      l.opacity = uint8_t(160 + i * 4);
      l.packBits = true;
      // True for layers 3, 10 and 17. The mask plane has (n / 2) squared bytes because its
      // rectangle runs from n / 4 to 3n / 4; the two must change together.
      if (i % 7 == 3) {
        l.hasMask = true;
        l.maskRect = {n / 4, n / 4, 3 * n / 4, 3 * n / 4};
        l.maskDefault = 255;
        l.channels.push_back({-2, Bytes(size_t(n / 2) * (n / 2), 90)});
      }
      if (i == 9) l.clipping = 1;
      // Has to follow the assignment from the table, which it replaces.
      if (i == 13) l.key = "diss";
      layers.push_back(std::move(l));
    }
    Document d;
    d.width = d.height = n;
    // Layers 0 to 15 go straight into "All". The last four are wrapped in "pass" first, and that
    // group must be in top before top itself is wrapped.
    std::vector<Layer> top(layers.begin(), layers.begin() + 16);
    group(top, "pass", std::vector<Layer>(layers.begin() + 16, layers.end()), "pass", 200);
    group(d.layers, "All", top);
    const Bytes bytes = document(d);
    const std::string p = folder().file("layers.psd");
    imagetest::writeFile(p, bytes);
    return p;
  }();
  return path;
}

void PsdComposite20Layers(benchmark::State& state) {
  const std::string& file = layeredPsd();
  double best = 1e30;
  for (auto _ : state) {
    BGRA8ImageSink sink;
    TUtils::ErrorCode result;
    // The group is asked for by the name "All" that layeredPsd gives it.
    best = std::min(best, shortest(1, [&] { LoadPSDFile(result, file.c_str(), "All", "Default", &sink, nullptr); }));
    if (result.error()) state.SkipWithError(result.getErrorString().ptr());
    benchmark::DoNotOptimize(sink.pixels());
  }
  state.counters["best_s"] = best;
  // Counts each layer's full area, 335544320 pixels in all; a best of 2 s gives about 168 million
  // a second.
  state.counters["layer_pixels_per_s"] = 20.0 * kPsdSide * kPsdSide / best;
}
BENCHMARK(PsdComposite20Layers)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace
