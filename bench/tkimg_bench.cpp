// tkimg throughput on a 3840 x 2160 region of 10 float channels (316 MiB of channel data):
// writing the region with 1, 2, 4 and 8 threads against one zlib stream over the same bytes
// at the same level (the ideal a single thread can reach), and reading the file back with
// the plain reader and with 8 threads. Wall-clock times; MB/s counts channel data.
//
// On a machine whose cores are busy with other work the wall-clock speed-up of the threads
// says more about the machine than about the writer, so the writer also reports its
// critical path: the largest CPU time any one worker spent on its channels (each worker's
// thread CPU clock), which is the wall time the region would take with a core per worker.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <time.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/memstream.h"
#include "foundation/threadmanager.h"
#include "imagefiles/rifilecallback.h"
#include "imagefiles/rifilemt.h"
#include "output/chunkedarray.h"
#include "bench/benchregion.h"

namespace {

using namespace TUtils;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kChannels = 10;

// Render-like channels: smooth shading, a different pattern per channel, and sampling noise
// in the low bits of every value.
struct Region {
  benchregion::Channel callback{kChannelFloat, 200, "float"};
  std::unique_ptr<benchregion::Region> region = std::make_unique<benchregion::Region>(kWidth, kHeight);
  uint64_t bytes = 0;

  Region() {
    for (int c = 0; c < kChannels; c++) region->addChannel(&callback);
    region->initBuffers();
    uint32_t noise = 12345;
    for (int c = 0; c < kChannels; c++) {
      ChunkedArray* b = region->getChannel(c)->buffer;
      for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
          noise = noise * 1103515245u + 12345u;
          const float shade = 0.5f + 0.4f * std::sin(float(x) / (150.0f + 20.0f * c)) * std::cos(float(y) / 170.0f);
          *static_cast<float*>(b->getElement(x + y * kWidth)) = shade + float((noise >> 16) & 0xFF) * 1e-5f;
        }
    }
    bytes = uint64_t(kWidth) * kHeight * 4 * kChannels;
  }
};

Region& region() {
  static Region r;
  return r;
}

ThreadManager* manager() {
  static ThreadManager* m = newDefaultThreadManager();
  return m;
}

// A stream that keeps only its position and size: the file's bytes are not the subject.
class CountingStream : public PStream {
 public:
  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 0; }
  int write(const void*, uint32_t count, uint32_t* written) override {
    position_ += count;
    size_ = std::max(size_, position_);
    if (written) *written = count;
    return 0;
  }
  int writeString(const char* text) override { return write(text, uint32_t(std::strlen(text)), nullptr); }
  int read(void*, uint32_t, uint32_t* got) override {
    if (got) *got = 0;
    return 0;
  }
  int seek(int64_t p) override {
    position_ = p;
    return 0;
  }
  int seekRelative(int64_t d) override { return seek(position_ + d); }
  int seekFromEnd(int64_t o) override { return seek(size_ + o); }
  int64_t size() override { return size_; }
  int64_t tell() override { return position_; }
  int eof() override { return position_ >= size_; }
  int openCount() override { return 1; }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

double threadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The writer with each worker's CPU time on its channels counted.
class TimedRIFileMT : public RIFileMT {
 public:
  using RIFileMT::RIFileMT;
  std::vector<double> cpuMs = std::vector<double>(64, 0.0);

 protected:
  void processItem(int item, int* abortFlag, int threadIndex, int numThreads) override {
    const double start = threadCpuMs();
    RIFileMT::processItem(item, abortFlag, threadIndex, numThreads);
    cpuMs[size_t(threadIndex)] += threadCpuMs() - start;
  }
};

void writeRegion(RIFileMT& file, PStream* stream) {
  file.Create("bench.tkimg", stream);
  file.WriteHeader(0);
  file.WTResolution(kWidth, kHeight, 1.0f);
  file.WTChannelInfo(region().region.get());
  file.WTRegionMT(region().region.get(), -1, 0, 0);
  file.Close();
}

void BM_WriteRegion(benchmark::State& state) {
  Region& r = region();
  const int threads = int(state.range(0));
  int64_t fileBytes = 0;
  double critical = 0, total = 0;
  for (auto _ : state) {
    TimedRIFileMT file(manager(), threads);
    CountingStream stream;
    const double start = threadCpuMs();
    writeRegion(file, &stream);
    fileBytes = stream.size();
    if (threads == 1) file.cpuMs[0] = threadCpuMs() - start;  // the plain writer on this thread
    critical = *std::max_element(file.cpuMs.begin(), file.cpuMs.end());
    total = 0;
    for (double ms : file.cpuMs) total += ms;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes));
  state.counters["ratio"] = double(r.bytes) / double(fileBytes);
  state.counters["critical_ms"] = critical;
  state.counters["cpu_ms"] = total;
}
BENCHMARK(BM_WriteRegion)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One zlib stream at the default level over all channel bytes, chunk by chunk.
void BM_ZlibOneStream(benchmark::State& state) {
  Region& r = region();
  std::vector<unsigned char> out(1u << 20);
  uint64_t produced = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    produced = 0;
    for (int c = 0; c < kChannels; c++) {
      const ChunkedArray* b = r.region->getChannel(c)->buffer;
      for (int k = 0; k < b->chunkCount(); k++) {
        const int elements = std::min(b->elementsPerChunk(), kWidth * kHeight - k * b->elementsPerChunk());
        z.next_in = b->getChunk(k);
        z.avail_in = uInt(elements) * 4;
        const bool last = c == kChannels - 1 && k == b->chunkCount() - 1;
        do {
          z.next_out = out.data();
          z.avail_out = uInt(out.size());
          deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
          produced += out.size() - z.avail_out;
        } while (z.avail_out == 0 || (last && z.avail_in > 0));
      }
    }
    deflateEnd(&z);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes));
  state.counters["ratio"] = double(r.bytes) / double(produced);
}
BENCHMARK(BM_ZlibOneStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The region's file, written once into memory.
PMemStream& fileInMemory() {
  static PMemStream* stream = [] {
    auto* s = new PMemStream(1 << 20);
    s->open();
    RIFileMT file(manager(), 8);
    writeRegion(file, s);
    s->open();
    return s;
  }();
  return *stream;
}

class TouchTiles : public RIFileCallback {
 public:
  std::atomic<uint64_t> elements{0};
  bool onResolution(int, int, float) override { return true; }
  bool onChannelCount(int) override { return true; }
  bool onChannelInfo(int, int, int, const char*) override { return true; }
  bool onChannelData(ChunkedArray*, int count, int, int, int, int, int, int, int) override {
    elements += uint64_t(count);
    return true;
  }
};

void BM_ReadFile(benchmark::State& state) {
  PMemStream& stream = fileInMemory();
  const int threads = int(state.range(0));
  for (auto _ : state) {
    stream.close();
    RIFileMT file(manager(), threads);
    file.Open("bench.tkimg", &stream);
    stream.open();
    TouchTiles cb;
    if (file.ReadFile(&cb) != 0 || cb.elements != uint64_t(kWidth) * kHeight * kChannels)
      state.SkipWithError("the file did not read back whole");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(region().bytes));
}
BENCHMARK(BM_ReadFile)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
