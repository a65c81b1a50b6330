// OpenEXR reading and writing. Load: an 8192 x 8192 RGBA half file (ZIP, written once by our
// pixel-buffer writer) read by LoadEXRFile in a child process, into a destination that keeps
// only a checksum of the rows (what the reader itself costs) and into a float image, beside
// oiiotool reading the same file (--printstats reads every pixel) in the same run; counters
// are the wall time and the child's peak resident memory. Save: the lines per second of
// SaveEXRFile_pb writing a 4096 x 4096 render buffer with 1 and 8 OpenEXR threads. Times are
// the shortest of the runs, the machine being shared.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfThreading.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "imageio/exrcodec.h"
#include "imageio/memoryimagesink.h"
#include "output/pixelformats.h"
#include "testsupport/tempfolder.h"

namespace {

constexpr int kLoadSide = 8192;
constexpr int kSaveSide = 4096;
constexpr int kRuns = 3;

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A render buffer whose rows are computed: four floats a pixel, nothing stored.
class PatternPixelBuffer : public TUtils::PixelBufferInterface {
 public:
  PatternPixelBuffer(int w, int h) : width_(w), height_(h) {}
  PluginBase* getPlugin() override { return nullptr; }
  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int getPixels(int, int, const ImageRegion* region, int format, int bufferSize, void* buffer, int, int,
                TUtils::PixelRowFilter**) override {
    if (format != TUtils::kPixelRGBAFloat || bufferSize < (region->x1 - region->x0) * 16) return 0;
    float* out = static_cast<float*>(buffer);
    const int y = region->y0;
    for (int x = region->x0; x < region->x1; ++x, out += 4) {
      out[0] = float(x) / float(width_);
      out[1] = float(y) / float(height_);
      out[2] = 0.5f + 0.5f * std::sin(float(x + y) * 0.01f);
      out[3] = 1.0f;
    }
    return 1;
  }
  int getNumChannels() override { return 2; }
  int getChannelInfo(int, TUtils::ChannelInfo*) override { return 0; }
  int findChannelByAlias(int) override { return -1; }

 private:
  int width_, height_;
};

// A destination that keeps only a sum of what it is given.
class ChecksumSink : public ImageSink {
 public:
  void allocate(int, int) override {}
  int isAllocated() override { return 1; }
  uint32_t getPixel(int, int) override { return 0; }
  void setPixel(int, int, uint32_t c) override { sum += c; }
  void setPixelFloat(int, int, const float rgba[4]) override { sum += uint64_t(rgba[0] * 255.0f); }
  void setPixelRowFloat(int, const float* rgba, int width) override {
    for (int x = 0; x < width; x += 64) sum += uint64_t(rgba[4 * x + 1] * 255.0f);
  }
  uint64_t sum = 0;
};

struct Fixture {
  testsupport::TempFolder folder;
  std::string file = folder.file("big.exr");
  Fixture() {
    exrBitsPerChannel = 16;
    PatternPixelBuffer pb(kLoadSide, kLoadSide);
    TUtils::ErrorCode result;
    SaveEXRFile_pb(result, file.c_str(), &pb, 0, 1, 0, 1.0f);
    exrBitsPerChannel = 32;
    if (result.error()) std::abort();
  }
  static Fixture& get() {
    static Fixture f;
    return f;
  }
};

// Wall time and peak resident memory (MiB) of body run in a child process; negative time
// when the child failed.
template <class Body>
std::pair<double, double> inChild(Body&& body) {
  const double t0 = seconds();
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double t = seconds() - t0;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return {ok ? t : -1.0, double(usage.ru_maxrss) / 1024.0};
}

void report(benchmark::State& state, double best, double peak) {
  state.SetIterationTime(best);
  state.counters["seconds"] = best;
  state.counters["peak_MiB"] = peak;
  state.counters["Mpixel_per_s"] = double(kLoadSide) * kLoadSide / best / 1e6;
}

template <class Load>
void runLoad(benchmark::State& state, Load&& load) {
  const std::string& file = Fixture::get().file;
  for (auto _ : state) {
    double best = 1e30, peak = 0;
    for (int i = 0; i < kRuns; ++i) {
      auto [t, mib] = inChild([&] { return load(file); });
      if (t < 0) {
        state.SkipWithError("the load failed");
        return;
      }
      best = std::min(best, t);
      peak = std::max(peak, mib);
    }
    report(state, best, peak);
  }
}

void BM_LoadToChecksum(benchmark::State& state) {
  runLoad(state, [](const std::string& file) {
    ChecksumSink sink;
    TUtils::ErrorCode result;
    LoadEXRFile(result, file.c_str(), &sink, nullptr);
    return !result.error();
  });
}

void BM_LoadToFloatImage(benchmark::State& state) {
  runLoad(state, [](const std::string& file) {
    FloatImageSink sink;
    TUtils::ErrorCode result;
    LoadEXRFile(result, file.c_str(), &sink, nullptr);
    return !result.error() && sink.width() == kLoadSide;
  });
}

void BM_LoadOiiotool(benchmark::State& state) {
  if (std::system("command -v oiiotool >/dev/null 2>&1") != 0) {
    state.SkipWithError("oiiotool is not installed");
    return;
  }
  runLoad(state, [](const std::string& file) {
    const std::string command = "oiiotool " + file + " --printstats >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return false;
  });
}

void BM_SaveLines(benchmark::State& state) {
  const int threads = int(state.range(0));
  const int previous = Imf::globalThreadCount();
  Imf::setGlobalThreadCount(threads);
  testsupport::TempFolder folder;
  const std::string file = folder.file("save.exr");
  PatternPixelBuffer pb(kSaveSide, kSaveSide);
  for (auto _ : state) {
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
      const double t0 = seconds();
      TUtils::ErrorCode result;
      SaveEXRFile_pb(result, file.c_str(), &pb, 0, 1, 0, 1.0f);
      if (result.error()) {
        state.SkipWithError(result.getErrorString().ptr());
        break;
      }
      best = std::min(best, seconds() - t0);
    }
    state.SetIterationTime(best);
    state.counters["lines_per_s"] = kSaveSide / best;
  }
  Imf::setGlobalThreadCount(previous);
}

}  // namespace

BENCHMARK(BM_LoadToChecksum)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadToFloatImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOiiotool)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLines)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
