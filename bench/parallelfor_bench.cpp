// MultiThreadedFor on a CPU-bound loop with 1 to 8 threads: wall time per loop and the
// speed-up over one thread.
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/parallelfor.h"

namespace {

constexpr int kItems = 4096;
constexpr int kStepsPerItem = 20000;

// Each item iterates a small recurrence in registers: no memory traffic, no sharing
// besides the loop's item counter and one output slot per item.
struct Work : TUtils::MultiThreadedFor {
  std::vector<double> out = std::vector<double>(kItems);
  void processItem(int item, int*, int, int) override {
    double x = 1.0 + item * 1e-6, acc = 0.0;
    for (int k = 0; k < kStepsPerItem; ++k) {
      x = x * 0.999999 + 1e-6;
      acc += std::sqrt(x);
    }
    out[item] = acc;
  }
};

TUtils::ThreadManager* manager() {
  static struct Holder {
    TUtils::ThreadManager* m = TUtils::newDefaultThreadManager();
    ~Holder() { TUtils::deleteDefaultThreadManager(m); }
  } holder;
  return holder.m;
}

void BM_ParallelFor(benchmark::State& state) {
  static double oneThreadSeconds = 0;  // the Arg(1) case runs first
  const int threads = static_cast<int>(state.range(0));
  Work work;
  work.run(manager(), kItems, threads, nullptr, 0);  // threads made outside the timing
  double seconds = 0;
  int64_t loops = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    work.run(manager(), kItems, threads, nullptr, 0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++loops;
    benchmark::DoNotOptimize(work.out.data());
  }
  const double perLoop = seconds / static_cast<double>(loops);
  if (threads == 1) oneThreadSeconds = perLoop;
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(kItems) * loops, benchmark::Counter::kIsRate);
  if (oneThreadSeconds > 0) state.counters["speedup"] = oneThreadSeconds / perLoop;
}

BENCHMARK(BM_ParallelFor)->DenseRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
