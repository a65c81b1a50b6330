// Parallel loop: every item exactly once for any size and thread count, progress per
// item, re-runs, and aborts.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/parallelfor.h"
#include "foundation/progress.h"

namespace {

// Counts how often each item ran, and the threads' own progress counters.
struct CountingLoop : TUtils::MultiThreadedFor {
  std::unique_ptr<std::atomic<int>[]> hits;
  std::atomic<int> progressSum{0};
  std::atomic<int> threadsRun{0};
  std::atomic<int> badIndex{0};

  explicit CountingLoop(int count) : hits(new std::atomic<int>[count > 0 ? count : 1]) { reset(count); }
  void reset(int count) {
    for (int i = 0; i < (count > 0 ? count : 1); ++i) hits[i] = 0;
    progressSum = 0;
    threadsRun = 0;
  }
  int threadProc(int* abortFlag, int* progress, int threadIndex, int numThreads) override {
    int r = MultiThreadedFor::threadProc(abortFlag, progress, threadIndex, numThreads);
    progressSum += __atomic_load_n(progress, __ATOMIC_RELAXED);
    ++threadsRun;
    return r;
  }
  void processItem(int item, int*, int threadIndex, int numThreads) override {
    if (item < 0 || item >= itemCount || threadIndex < 0 || threadIndex >= numThreads)
      ++badIndex;
    else
      ++hits[item];
  }
};

struct ManagerFixture : ::testing::Test {
  TUtils::ThreadManager* manager = TUtils::newDefaultThreadManager();
  ~ManagerFixture() override { TUtils::deleteDefaultThreadManager(manager); }
};

using ThreadsParallelFor = ManagerFixture;

TEST_F(ThreadsParallelFor, EveryItemExactlyOnce) {
  const int counts[] = {0, 1, 2, 7, 64, 1000, 4099};
  const int threads[] = {0, 1, 2, 3, 8, 16};
  for (int count : counts) {
    for (int n : threads) {
      CountingLoop loop(count);
      ASSERT_EQ(loop.run(manager, count, n, nullptr, 0), 0) << count << " items, " << n << " threads";
      int once = 0;
      for (int i = 0; i < count; ++i) once += loop.hits[i].load() == 1;
      EXPECT_EQ(once, count) << count << " items, " << n << " threads";
      EXPECT_EQ(loop.progressSum.load(), count);
      EXPECT_EQ(loop.threadsRun.load(), n == 0 ? TUtils::getNumThreads() : n);
      EXPECT_EQ(loop.badIndex.load(), 0);
    }
  }
}

TEST_F(ThreadsParallelFor, RunAgainStartsFromTheFirstItem) {
  CountingLoop loop(500);
  EXPECT_EQ(loop.run(manager, 500, 4, nullptr, 0), 0);
  loop.reset(500);
  EXPECT_EQ(loop.run(manager, 300, 5, nullptr, 0), 0);
  int wrong = 0;
  for (int i = 0; i < 500; ++i) wrong += loop.hits[i].load() != (i < 300 ? 1 : 0);
  EXPECT_EQ(wrong, 0);
}

// Aborts after the first report; remembers per thread whether it has seen the abort.
class AbortingCallback : public TUtils::NullProgressCallback {
 public:
  void logMessage(int, int, const char*, ...) override {}
  int getAbort() override { return 7; }
};

std::atomic<int> g_loopIds{0};

struct AbortLoop : TUtils::MultiThreadedFor {
  const int id = ++g_loopIds;
  std::atomic<int> processed{0};
  std::atomic<int> startedAfterSeeing{0};
  void processItem(int, int* abortFlag, int, int) override {
    thread_local int seenIn = 0;  // the loop in which this thread last saw the abort
    if (seenIn == id) ++startedAfterSeeing;
    ++processed;
    // Each item waits for the abort, so every thread takes exactly one item.
    while (!TUtils::readAbort(abortFlag)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seenIn = id;
  }
};

TEST_F(ThreadsParallelFor, AbortStopsEveryThreadAfterItsItem) {
  AbortLoop loop;
  AbortingCallback cb;
  EXPECT_EQ(loop.run(manager, 1000, 4, &cb, 0), 7);
  EXPECT_EQ(loop.processed.load(), 4);
  EXPECT_EQ(loop.startedAfterSeeing.load(), 0);
}

}  // namespace
