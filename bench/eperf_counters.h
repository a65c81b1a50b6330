// Hardware counters of this thread (instructions, cycles, cache misses) around the timed part
// of a benchmark, reported per item: instructions per item stay flat for linear code, while
// cycles and cache misses per item show what the memory hierarchy adds at larger sizes.
// Where the kernel gives no counters (a virtual machine, perf_event_paranoid) nothing is
// reported; run the program under valgrind --tool=callgrind --collect-atstart=no instead:
// start and stop switch callgrind's collection, so that its totals cover the timed part only.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TK_BENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define TK_BENCH_TOGGLE_COLLECT() ((void)0)
#endif

namespace benchutil {

class HardwareCounters {
 public:
  HardwareCounters() {
    static const uint64_t kEvents[kCount] = {PERF_COUNT_HW_INSTRUCTIONS, PERF_COUNT_HW_CPU_CYCLES,
                                             PERF_COUNT_HW_CACHE_MISSES};
    for (int i = 0; i < kCount; i++) {
      perf_event_attr a;
      std::memset(&a, 0, sizeof a);
      a.size = sizeof a;
      a.type = PERF_TYPE_HARDWARE;
      a.config = kEvents[i];
      a.disabled = 1;
      a.exclude_kernel = 1;
      a.exclude_hv = 1;
      fd_[i] = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
  }
  HardwareCounters(const HardwareCounters&) = delete;
  HardwareCounters& operator=(const HardwareCounters&) = delete;
  ~HardwareCounters() {
    for (int fd : fd_)
      if (fd >= 0) close(fd);
  }

  void start() {
    TK_BENCH_TOGGLE_COLLECT();
    for (int fd : fd_)
      if (fd >= 0) ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  }
  void stop() {
    for (int fd : fd_)
      if (fd >= 0) ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
    TK_BENCH_TOGGLE_COLLECT();
  }

  // Adds "instr_per_item", "cycles_per_item" and "misses_per_item" for items counted items.
  void report(benchmark::State& state, double items) {
    static const char* const kNames[kCount] = {"instr_per_item", "cycles_per_item", "misses_per_item"};
    if (items <= 0) return;
    for (int i = 0; i < kCount; i++) {
      uint64_t v = 0;
      if (fd_[i] < 0 || read(fd_[i], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) continue;
      state.counters[kNames[i]] = double(v) / items;
    }
  }

 private:
  static constexpr int kCount = 3;
  int fd_[kCount];
};

}  // namespace benchutil
