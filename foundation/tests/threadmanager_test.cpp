// Thread manager: thread reuse, callbacks and aborts, NUMA placement, procedures,
// termination, and the failure to start threads.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/progress.h"
#include "foundation/threadmanager.h"
#include "threads_child.h"

namespace {

using TUtils::ThreadManager;

// Owns a manager of newDefaultThreadManager.
struct Manager {
  // The manager is created with this object, so a test that changes the topology or the
  // environment does so before declaring its Manager.
  ThreadManager* m = TUtils::newDefaultThreadManager();
  ~Manager() { TUtils::deleteDefaultThreadManager(m); }
  // Unchecked downcast: it holds only while newDefaultThreadManager returns a WinThreadManager.
  // Tests need it for threadCount() and topology().
  TUtils::WinThreadManager& win() { return *static_cast<TUtils::WinThreadManager*>(m); }
};

// Records who ran: thread ids and indices per thread, and the manager's view of the index.
struct RecordingJob : TUtils::MultiThreaded {
  // May stay null. threadProc then records -2, which differs from the -1 expected of
  // getThreadIndex() outside a job.
  ThreadManager* manager = nullptr;
  // Guards the vectors, seenName and priority while the threads run. Tests read them without the
  // lock, but only after run() has returned.
  std::mutex lock;
  std::vector<pid_t> tids;
  std::vector<int> indices, counts, managerIndices;
  std::atomic<int> calls{0};
  const char* name = nullptr;
  std::string seenName;
  int priority = 0;

  int threadProc(int*, int*, int threadIndex, int numThreads) override {
    ++calls;
    std::lock_guard<std::mutex> g(lock);
    // The pushes of one call happen under one lock, so equal positions in the vectors belong to
    // the same thread. The test that compares indices with managerIndices element by element
    // relies on this.
    tids.push_back(gettid());
    indices.push_back(threadIndex);
    counts.push_back(numThreads);
    managerIndices.push_back(manager ? manager->getThreadIndex() : -2);
    // Each thread overwrites seenName and priority, so the last one to take the lock wins. That is
    // enough because the tests expect the same value from all threads of a run.
    seenName = win32::debuggerThreadName(GetCurrentThreadId());
    priority = GetThreadPriority(GetCurrentThread());
    return 0;
  }
  const char* getThreadName() override { return name; }
};

// A callback that records what the manager tells it and answers as scripted.
class RecordingCallback : public TUtils::NullProgressCallback {
 public:
  std::mutex lock;
  std::vector<std::string> events;
  // Returned by getAbort(). Zero lets the run go on; another value is expected to stop it and
  // become its result.
  std::atomic<int> abortValue{0};
  // Starts at -1 so that a report of 0 can be told from no report at all.
  std::atomic<int> lastProgress{-1};
  bool pump = false;
  std::atomic<int> processed{0};
  TUtils::MultiThreaded* abortBeforeStart = nullptr;  // gets result 9 in beginThreads

  void logMessage(int tag, int level, const char* format, ...) override {
    // vsnprintf cuts a message off after 511 characters. The newline that ends a message is kept,
    // so expected event strings must include it.
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    add("log " + std::to_string(tag) + " " + std::to_string(level) + " " + buf);
  }
  void beginThreads() override {
    add("begin");
    // Writes the job's result directly instead of going through getAbort(), so the abort is in
    // place before a thread looks at the job.
    if (abortBeforeStart) abortBeforeStart->result = 9;
  }
  void endThreads() override { add("end"); }
  int getAbort() override { return abortValue.load(); }
  int needsMessagePump() override { return pump; }
  void processMessages() override { ++processed; }
  void setProgress(int value) override { lastProgress = value; }

  void add(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
};

class ThreadsManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // The emulated topology and the list of affinity calls are not tied to a manager. Without this
    // reset, calls recorded by an earlier test would show up in placements().
    win32::resetTopology();
    win32::clearAffinityCalls();
  }
  void TearDown() override { win32::resetTopology(); }
};

TEST_F(ThreadsManager, DefaultCountThenReuse) {
  Manager mgr;
  RecordingJob first;
  // The counter covers more than this manager, so only the difference from this starting value
  // means anything.
  const uint64_t before = win32::threadsCreated();
  // A count of 0 asks for the default number of threads, which must match getNumThreads().
  EXPECT_EQ(mgr.m->run(0, &first, nullptr, 0), 0);
  const int n = TUtils::getNumThreads();
  EXPECT_EQ(win32::threadsCreated() - before, uint64_t(n));
  EXPECT_EQ(mgr.win().threadCount(), n);
  ASSERT_EQ(first.calls.load(), n);
  // n distinct thread ids show that each index ran on a thread of its own, rather than one thread
  // serving several indices.
  std::set<pid_t> workers(first.tids.begin(), first.tids.end());
  EXPECT_EQ(workers.size(), size_t(n));
  EXPECT_EQ(std::set<int>(first.indices.begin(), first.indices.end()).size(), size_t(n));
  for (int c : first.counts) EXPECT_EQ(c, n);

  RecordingJob second;
  EXPECT_EQ(mgr.m->run(4, &second, nullptr, 0), 0);
  EXPECT_EQ(win32::threadsCreated() - before, uint64_t(n));  // none made
  EXPECT_EQ(mgr.win().threadCount(), n);
  ASSERT_EQ(second.calls.load(), 4);
  for (pid_t t : second.tids) EXPECT_TRUE(workers.count(t));
  EXPECT_EQ(std::set<int>(second.indices.begin(), second.indices.end()), (std::set<int>{0, 1, 2, 3}));
}

TEST_F(ThreadsManager, NegativeCountStartsNothing) {
  Manager mgr;
  RecordingJob job;
  RecordingCallback cb;
  const uint64_t before = win32::threadsCreated();
  EXPECT_EQ(mgr.m->run(-3, &job, &cb, 1), 0);
  EXPECT_EQ(job.calls.load(), 0);
  EXPECT_EQ(win32::threadsCreated(), before);
  EXPECT_EQ(mgr.win().threadCount(), 0);
}

TEST_F(ThreadsManager, ThreadIndexNamePriorityInsideTheJob) {
  Manager mgr;
  EXPECT_EQ(mgr.m->getThreadIndex(), -1);
  RecordingJob job;
  job.manager = mgr.m;
  job.name = "tk-render";
  mgr.m->setLowThreadPriority(1);
  EXPECT_EQ(mgr.m->run(3, &job, nullptr, 0), 0);
  ASSERT_EQ(job.indices.size(), 3u);
  EXPECT_EQ(job.indices, job.managerIndices);
  EXPECT_EQ(job.seenName, "tk-render");
  EXPECT_EQ(job.priority, THREAD_PRIORITY_BELOW_NORMAL);
  mgr.m->setLowThreadPriority(0);
  // The job object is used again, so its vectors keep the three earlier entries, but priority is
  // overwritten by the single thread of this run.
  EXPECT_EQ(mgr.m->run(1, &job, nullptr, 0), 0);
  EXPECT_EQ(job.priority, THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(mgr.m->getThreadIndex(), -1);
}

// Threads that work until the callback's abort reaches them.
struct UntilAbortJob : TUtils::MultiThreaded {
  std::atomic<int> started{0}, stopped{0};
  int threadProc(int* abortFlag, int* progress, int, int) override {
    ++started;
    while (!TUtils::readAbort(abortFlag)) {
      // Steady counting gives the waiting run something to report, which the check that
      // lastProgress is above 0 depends on.
      TUtils::addProgress(progress, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++stopped;
    return TUtils::readAbort(abortFlag);
  }
};

TEST_F(ThreadsManager, AbortFromTheCallbackEndsTheRun) {
  Manager mgr;
  UntilAbortJob job;
  RecordingCallback cb;
  cb.abortValue = 5;
  EXPECT_EQ(job.run(mgr.m, 4, &cb, 1), 5);
  EXPECT_EQ(job.result, 5);
  // Compared with each other and not with 4: a thread that sees the abort before it starts skips
  // the job, so fewer than four may enter threadProc. Those that enter must all have left by the
  // time run() returns.
  EXPECT_EQ(job.started.load(), job.stopped.load());
  EXPECT_GT(cb.lastProgress.load(), 0);
  // Stops the test here if events are lacking, since the checks below index from both ends of the
  // list.
  ASSERT_GE(cb.events.size(), 4u);
  EXPECT_EQ(cb.events[0], "log 0 30000 Setting up 4 thread(s)\n");
  EXPECT_EQ(cb.events[1], "begin");
  EXPECT_EQ(cb.events[cb.events.size() - 2], "end");
  EXPECT_EQ(cb.events.back(), "log 0 30000 Threads completed\n");
  // The next run starts clean.
  cb.abortValue = 0;
  RecordingJob plain;
  EXPECT_EQ(plain.run(mgr.m, 4, &cb, 0), 0);
}

TEST_F(ThreadsManager, ThreadsSkipAJobAbortedBeforeTheyStart) {
  Manager mgr;
  RecordingJob job;
  RecordingCallback cb;
  cb.abortBeforeStart = &job;
  EXPECT_EQ(mgr.m->run(6, &job, &cb, 0), 9);
  EXPECT_EQ(job.calls.load(), 0);  // every thread skipped it, and still counted itself done
  EXPECT_EQ(mgr.win().threadCount(), 6);
}

// Progress is reported as the sum of the threads' counters while the run waits.
struct ProgressJob : TUtils::MultiThreaded {
  RecordingCallback* cb;
  int threadProc(int*, int* progress, int, int numThreads) override {
    // Each thread adds 10 and then stays until the reported value reaches 10 * numThreads, which
    // is 30 for three threads. The run therefore cannot finish before the sum has been reported at
    // least once. If the counters were not summed, the job would hang rather than fail a check.
    TUtils::addProgress(progress, 10);
    while (cb->lastProgress.load() < 10 * numThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }
};

TEST_F(ThreadsManager, ProgressAndMessagesWhileWaiting) {
  Manager mgr;
  RecordingCallback cb;
  cb.pump = true;
  ProgressJob job;
  job.cb = &cb;
  EXPECT_EQ(mgr.m->run(3, &job, &cb, 1), 0);
  EXPECT_EQ(cb.lastProgress.load(), 30);
  EXPECT_GT(cb.processed.load(), 0);
}

TEST_F(ThreadsManager, ConcurrentRunsOnOneManager) {
  Manager mgr;
  std::vector<std::thread> callers;
  // The callers only count mismatches, and the test thread checks the total once after joining
  // them.
  std::atomic<int> failures{0};
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        RecordingJob job;
        if (mgr.m->run(3, &job, nullptr, 0) != 0 || job.calls.load() != 3) ++failures;
        if (std::set<int>(job.indices.begin(), job.indices.end()) != std::set<int>{0, 1, 2}) ++failures;
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Three callers with three threads each need at most 9 at one time, and fewer when runs do not
  // overlap. Without reuse the 60 runs would have made 180.
  EXPECT_LE(mgr.win().threadCount(), 9);
}

// A processor group and the mask within it. The comparison and the stream output let gtest compare
// whole vectors and print them when they differ.
struct Placement {
  WORD group;
  KAFFINITY mask;
  bool operator==(const Placement& o) const { return group == o.group && mask == o.mask; }
};
std::ostream& operator<<(std::ostream& os, const Placement& p) {
  return os << "{" << p.group << ", 0x" << std::hex << p.mask << std::dec << "}";
}

// Returns the placements in the order they were recorded, so the expected lists below also fix the
// order in which nodes are filled. Each call must have succeeded and be of the given kind.
std::vector<Placement> placements(win32::AffinityCall::Kind kind) {
  std::vector<Placement> out;
  for (const auto& c : win32::affinityCalls()) {
    EXPECT_EQ(c.kind, kind);
    EXPECT_TRUE(c.succeeded);
    out.push_back({c.group, c.mask});
  }
  return out;
}

TEST_F(ThreadsManager, TwoNodesFillEachNodeThenWrap) {
  // One group of 8 processors in 2 nodes gives masks 0x0F and 0xF0. Ten threads put four on the
  // first node, four on the second, and the last two wrap round to the first.
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 8, 2)));
  Manager mgr;
  RecordingJob job;
  EXPECT_EQ(mgr.m->run(10, &job, nullptr, 0), 0);
  const Placement n0{0, 0x0F}, n1{0, 0xF0};
  EXPECT_EQ(placements(win32::AffinityCall::GroupAffinity),
            (std::vector<Placement>{n0, n0, n0, n0, n1, n1, n1, n1, n0, n0}));
  EXPECT_EQ(mgr.win().topology().nodeCount, 2);
  EXPECT_EQ(mgr.win().topology().nodesWithProcessors, 2);
  EXPECT_EQ(mgr.win().topology().totalProcessors, 8);
  // Each run starts placing from the first node again.
  win32::clearAffinityCalls();
  EXPECT_EQ(mgr.m->run(5, &job, nullptr, 0), 0);
  EXPECT_EQ(placements(win32::AffinityCall::GroupAffinity), (std::vector<Placement>{n0, n0, n0, n0, n1}));
}

TEST_F(ThreadsManager, TwoGroupsOf36) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(2, 36, 1)));
  Manager mgr;
  RecordingJob job;
  EXPECT_EQ(mgr.m->run(40, &job, nullptr, 0), 0);
  EXPECT_EQ(job.calls.load(), 40);
  // The shift is done in KAFFINITY because shifting a 32-bit int by 36 would be undefined. Of the
  // 40 threads, 36 fill group 0 and the other 4 go to group 1.
  const KAFFINITY all36 = (KAFFINITY(1) << 36) - 1;
  std::vector<Placement> expected(36, Placement{0, all36});
  expected.insert(expected.end(), 4, Placement{1, all36});
  EXPECT_EQ(placements(win32::AffinityCall::GroupAffinity), expected);
  EXPECT_EQ(mgr.win().topology().totalProcessors, 72);
  // Every placement went to a different thread.
  std::set<HANDLE> threads;
  for (const auto& c : win32::affinityCalls()) threads.insert(c.thread);
  EXPECT_EQ(threads.size(), 40u);
}

TEST_F(ThreadsManager, OlderSystemsPlaceWithinTheProcessMask) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 8, 2)));
  // 0x3C allows processors 2 to 5. Cut with the node masks 0x0F and 0xF0 it leaves 0x0C and 0x30,
  // two processors per node, so six threads are placed 2, 2 and then 2 on the first node again.
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), 0x3C));
  // Hidden before the manager is made. Placement is then expected through plain thread masks,
  // which carry no group.
  win32::setKernel32ProcMissing("SetThreadGroupAffinity", true);
  Manager mgr;
  RecordingJob job;
  EXPECT_EQ(mgr.m->run(6, &job, nullptr, 0), 0);
  const Placement n0{0, 0x0C}, n1{0, 0x30};
  EXPECT_EQ(placements(win32::AffinityCall::ThreadMask), (std::vector<Placement>{n0, n0, n1, n1, n0, n0}));
  EXPECT_EQ(mgr.win().topology().totalProcessors, 4);
}

TEST_F(ThreadsManager, NoPlacementWithoutTopology) {
  struct Case {
    const char* what;
    win32::Topology topology;
    std::vector<const char*> missing;
    const char* affinityVar;
  } cases[] = {
      {"one node", win32::Topology::uniform(1, 8, 1), {}, nullptr},
      {"entry points missing",
       win32::Topology::uniform(1, 8, 2),
       {"GetLogicalProcessorInformationEx", "GetNumaHighestNodeNumber"},
       nullptr},
      {"affinity off", win32::Topology::uniform(1, 8, 2), {}, "0"},
  };
  for (const Case& c : cases) {
    // Each case begins from reset state, so the topology and the recorded calls of the case before
    // cannot affect it.
    win32::resetTopology();
    win32::clearAffinityCalls();
    ASSERT_TRUE(win32::setTopology(c.topology));
    for (const char* name : c.missing) win32::setKernel32ProcMissing(name, true);
    if (c.affinityVar) setenv("TESK_USE_THREAD_AFFINITY", c.affinityVar, 1);
    {
      Manager mgr;  // reads the variable when it is made
      RecordingJob job;
      EXPECT_EQ(mgr.m->run(4, &job, nullptr, 0), 0) << c.what;
      EXPECT_EQ(job.calls.load(), 4) << c.what;
      EXPECT_TRUE(win32::affinityCalls().empty()) << c.what;
      EXPECT_LE(mgr.win().topology().nodesWithProcessors, 1) << c.what;
    }
    // Removed once the manager is gone, so later cases and tests do not inherit the setting.
    unsetenv("TESK_USE_THREAD_AFFINITY");
  }
}

// A procedure that waits until it is let go.
struct BlockingProcedure : TUtils::ThreadProcedure {
  ThreadManager* manager = nullptr;
  std::atomic<bool> release{false}, running{false}, done{false};
  // -2 means the procedure has not run, and -3 that it ran without a manager to ask.
  std::atomic<int> index{-2};
  std::string name;
  void run(void* param) override {
    index = manager ? manager->getThreadIndex() : -3;
    name = win32::debuggerThreadName(GetCurrentThreadId());
    *static_cast<int*>(param) += 1;
    // Set after index, name and the parameter are written. A test that has seen running as true
    // can then read the plain name and the int without a lock, because the atomic store and load
    // order those writes.
    running = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
  }
  const char* getThreadName() override { return "tk-writer"; }
};

// Checks about once a millisecond for at most ms rounds, then once more, so a condition met during
// the last sleep still counts. Sleeps may run long, so ms is a lower bound on the timeout rather
// than an exact one.
bool waitFor(const std::function<bool()>& condition, int ms) {
  for (int i = 0; i < ms && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

TEST_F(ThreadsManager, StartJobReturnsAtOnceOnAWholeProcessThread) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 8, 2)));
  Manager mgr;
  RecordingJob placed;
  EXPECT_EQ(mgr.m->run(6, &placed, nullptr, 0), 0);  // threads now sit on nodes
  win32::clearAffinityCalls();
  BlockingProcedure proc;
  proc.manager = mgr.m;
  int param = 41;
  // The procedure blocks until release is set further down, so getting past this call shows that
  // startJob did not wait for it.
  EXPECT_EQ(mgr.m->startJob(&proc, &param), 0);
  ASSERT_TRUE(waitFor([&] { return proc.running.load(); }, 5000));
  EXPECT_EQ(param, 42);
  EXPECT_EQ(proc.index.load(), 0);
  EXPECT_EQ(proc.name, "tk-writer");
  auto calls = win32::affinityCalls();
  // Exactly one call is expected: an existing thread is taken and only its mask is set again.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, win32::AffinityCall::ThreadMask);
  EXPECT_EQ(calls[0].mask, 0xFFu);  // the whole process mask undoes the node placement
  // A run meanwhile does not take the busy thread.
  RecordingJob job;
  EXPECT_EQ(mgr.m->run(6, &job, nullptr, 0), 0);
  // Six threads exist and one is busy with the procedure, so a run of six uses the five idle ones
  // and adds one, making 7.
  EXPECT_EQ(mgr.win().threadCount(), 7);
  proc.release = true;
  // proc and param are declared after mgr and are destroyed before it, so the procedure must have
  // made its last write to them before the test returns.
  ASSERT_TRUE(waitFor([&] { return proc.done.load(); }, 5000));
}

TEST_F(ThreadsManager, TerminateWaitsTwoSecondsForABusyThread) {
  // Declared outside the inner block because the busy thread goes on using them after the manager
  // is destroyed.
  BlockingProcedure proc;
  int param = 0;
  // Capturing starts before the manager exists, so that the constructor's message is recorded too.
  win32::DebugOutputCapture debug;
  {
    Manager mgr;
    RecordingJob job;
    EXPECT_EQ(mgr.m->run(2, &job, nullptr, 0), 0);
    EXPECT_EQ(mgr.m->startJob(&proc, &param), 0);  // on the first of the two threads
    ASSERT_TRUE(waitFor([&] { return proc.running.load(); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    mgr.m->terminateThreads(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound allows a little timer slack below two seconds, and the upper one leaves room
    // for a loaded machine.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 6.0);
    // The count drops to 0 although the busy thread is still inside its procedure: the manager has
    // let go of it.
    EXPECT_EQ(mgr.win().threadCount(), 0);
    const std::string text = debug.joined();
    EXPECT_NE(text.find("[WinThreadManager] Terminating 2 threads\n"), std::string::npos);
    EXPECT_NE(text.find("[WinThreadManager] Thread did not terminate for the timeout interval\n"), std::string::npos);
    EXPECT_NE(text.find("[WinThreadManager] All threads terminated\n"), std::string::npos);
  }  // the manager goes; its busy thread still holds its record
  proc.release = true;
  // The thread quits after its work and frees its record (the leak check sees the rest).
  auto quits = [&] {
    int n = 0;
    for (const auto& t : debug.texts()) n += t == "[WinThreadManager] Thread is terminating\n";
    return n;
  };
  // Two messages are expected, one from the idle thread and one from the thread just released. The
  // second can come only after the release, hence the wait.
  EXPECT_TRUE(waitFor([&] { return quits() == 2; }, 5000));
  const std::string text = debug.joined();
  EXPECT_NE(text.find("[WinThreadManager] Constructor.\n"), std::string::npos);
  EXPECT_NE(text.find("[WinThreadManager] Destructor.\n"), std::string::npos);
}

TEST_F(ThreadsManager, TerminateThenRunAgain) {
  Manager mgr;
  RecordingJob job;
  EXPECT_EQ(mgr.m->run(3, &job, nullptr, 0), 0);
  mgr.m->terminateThreads(true);
  EXPECT_EQ(mgr.win().threadCount(), 0);
  RecordingJob again;
  EXPECT_EQ(mgr.m->run(2, &again, nullptr, 0), 0);
  EXPECT_EQ(again.calls.load(), 2);
  EXPECT_EQ(mgr.win().threadCount(), 2);
}

// Deleting no manager is allowed and touches no other manager: its threads stay and serve.
TEST_F(ThreadsManager, DeleteNullIsAllowedAndLeavesOtherManagersAlone) {
  Manager mgr;
  RecordingJob first;
  ASSERT_EQ(mgr.m->run(2, &first, nullptr, 0), 0);
  const int threads = mgr.win().threadCount();
  TUtils::deleteDefaultThreadManager(nullptr);
  EXPECT_EQ(mgr.win().threadCount(), threads);
  RecordingJob again;
  EXPECT_EQ(mgr.m->run(2, &again, nullptr, 0), 0);
  EXPECT_EQ(again.calls.load(), 2);
  EXPECT_EQ(mgr.win().threadCount(), threads) << "the threads of the first run are used again";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces the sanitizers with macros and Clang through __has_feature. The nested #if keeps a
// compiler that lacks __has_feature from having to parse a call to it.
#define TK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TK_SANITIZED 1
#endif
#endif

// Child side: with the address space nearly used up, no thread's stack can be mapped.
TEST(ThreadManagerChild, DISABLED_NoThreadCanStart) {
  Manager mgr;
  // 512 MiB per stack is more than the 256 MiB that the limit below leaves free, so mapping even
  // one stack must fail.
  mgr.m->setStackSize(512 << 20);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  FILE* f = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(f, nullptr);
  unsigned long pages = 0;
  // The first field of statm is the total size of the process's address space in pages, the
  // quantity RLIMIT_AS restricts.
  ASSERT_EQ(std::fscanf(f, "%lu", &pages), 1);
  std::fclose(f);
  // Current size in bytes plus 256 MiB, which leaves ordinary allocations room to work. Only the
  // soft limit changes, and it stays in force for the rest of the process, which is why this runs
  // in a child.
  limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (256ul << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  RecordingJob job;
  const int result = mgr.m->run(4, &job, nullptr, 0);
  BlockingProcedure proc;
  int param = 0;
  const int started = mgr.m->startJob(&proc, &param);
  // The parent parses these four numbers in this order, so both sides must change together.
  std::printf("@@report %d %d %d %d\n", result, job.calls.load(), started, mgr.win().threadCount());
}

TEST(ThreadManager, RunEndsWhenNoThreadCanStart) {
#ifdef TK_SANITIZED
  GTEST_SKIP() << "a sanitizer needs the address space this test takes away";
#else
  std::string line =
      threads_test::childReport(threads_test::runChildTest("ThreadManagerChild.DISABLED_NoThreadCanStart"));
  // Each starting value differs from the one expected below, so a number that was never filled in
  // cannot pass.
  int result = 0, calls = -1, started = 0, threads = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d", &result, &calls, &started, &threads), 4) << line;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(started, -1);
  EXPECT_EQ(threads, 0);
#endif
}

}  // namespace
