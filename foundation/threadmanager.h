// The library's pool of worker threads: jobs run on N threads at once (the caller waits,
// forwarding progress and aborts), procedures run on one thread (the caller goes on).
// Threads are made on demand, kept idle between jobs, and spread over the NUMA nodes.
#pragma once

#include "foundation/locks.h"
#include "foundation/memory.h"
#include "foundation/table.h"
#include "foundation/threadcount.h"
#include "platform/win32/windows.h"

namespace TUtils {

class ProgressCallback;
class ThreadManager;
struct WinThreadRecord;
struct JobCompletion;

// The abort flag and progress counter handed to a job are shared with the thread that
// waits for the job: read and change them through these.
inline int readAbort(const int* abortFlag) { return __atomic_load_n(abortFlag, __ATOMIC_ACQUIRE); }
inline void addProgress(int* progress, int n) { __atomic_fetch_add(progress, n, __ATOMIC_RELAXED); }

// A job run by N threads at once.
class MultiThreaded {
 public:
  int progressBase = 0;  // added to the threads' progress when it is reported
  int result = 0;        // 0 while the job may go on; the abort value otherwise

  // The body every thread runs. It stops early when readAbort(abortFlag) is non-zero and
  // adds 1 to *progress (addProgress) per finished work item.
  virtual int threadProc(int* abortFlag, int* progress, int threadIndex, int numThreads) = 0;
  // A name for the debugger, or null.
  virtual const char* getThreadName() { return nullptr; }

  // Runs the job on the manager; returns 0, or the abort value.
  int run(ThreadManager* manager, int numThreads, ProgressCallback* callback, int reportProgress);

 protected:
  ~MultiThreaded() = default;
};

// A procedure run once on one thread.
class ThreadProcedure {
 public:
  virtual void run(void* param) = 0;
  virtual const char* getThreadName() { return nullptr; }

 protected:
  ~ThreadProcedure() = default;
};

class ThreadManager {
 public:
  // Asks every thread to quit and waits up to 2 s for each. A thread that is still busy
  // then is left to quit after its work (it is never killed: force only skips the
  // message pump while waiting).
  virtual void terminateThreads(bool force) = 0;
  // Runs job on numThreads threads (0: getNumThreads()) and returns when all have
  // finished: 0, the abort value of the callback, or -1 when no thread could be started.
  virtual int run(int numThreads, MultiThreaded* job, ProgressCallback* callback, int reportProgress) = 0;
  virtual void setLowThreadPriority(int low) = 0;
  // Runs procedure->run(param) on one thread and returns at once: 0, or -1 when no
  // thread could be started.
  virtual int startJob(ThreadProcedure* procedure, void* param) = 0;
  // The stack size of threads made from now on (0: the system's default).
  virtual void setStackSize(int bytes) = 0;
  // The index of the calling thread in its current job, or -1 for a thread the manager
  // did not make.
  virtual int getThreadIndex() = 0;

 protected:
  ~ThreadManager() = default;
};

// A NUMA node's processors: its group, its mask, and the processors of it and of all
// nodes before it.
struct NumaNodeRecord {
  WORD group = 0;
  ULONGLONG mask = 0;
  DWORD cumulativeProcessors = 0;
};

// The processor topology as the manager places threads on it.
struct NumaNodeInfo {
  PFN_GetNumaHighestNodeNumber getNumaHighestNodeNumber = nullptr;
  PFN_GetNumaNodeProcessorMask getNumaNodeProcessorMask = nullptr;
  PFN_GetLogicalProcessorInformationEx getLogicalProcessorInformationEx = nullptr;
  PFN_SetThreadGroupAffinity setThreadGroupAffinity = nullptr;
  Table<NumaNodeRecord> nodes{100};
  int nodesWithProcessors = 0;
  int totalProcessors = 0;
  int nodeCount = -1;  // -1 until computed
};

// The thread manager over Win32 threads, events and thread-local storage.
class WinThreadManager final : public ThreadManager {
 public:
  WinThreadManager();
  ~WinThreadManager();
  WinThreadManager(const WinThreadManager&) = delete;
  WinThreadManager& operator=(const WinThreadManager&) = delete;

  void terminateThreads(bool force) override;
  int run(int numThreads, MultiThreaded* job, ProgressCallback* callback, int reportProgress) override;
  void setLowThreadPriority(int low) override { lowPriority_ = low; }
  int startJob(ThreadProcedure* procedure, void* param) override;
  void setStackSize(int bytes) override { stackSize_ = bytes; }
  int getThreadIndex() override;

  // Diagnostics: the topology once a run has computed it, and the threads made so far.
  const NumaNodeInfo& topology() const { return numa_; }
  int threadCount();

 private:
  friend void workerProc(void* arg);

  void computeTopology();
  bool readNodeRecords();
  void readLegacyNodes();
  JobCompletion* takeCompletion(int numThreads);
  WinThreadRecord* acquireThread(ProgressCallback* callback);
  void placeThread(WinThreadRecord* record, int* node, int* processor);

  NumaNodeInfo numa_;
  SequenceBlockPool<WinThreadRecord*> threads_{10};
  SequenceBlockPool<JobCompletion> completions_{10};
  PlainCriticalSection lock_;
  int lowPriority_ = 0;
  int stackSize_ = 0;
  DWORD tlsIndex_;
};

// Allocates and constructs a WinThreadManager; null when that fails.
ThreadManager* newDefaultThreadManager();
// Destroys a manager of newDefaultThreadManager; null is allowed.
void deleteDefaultThreadManager(ThreadManager* manager);

}  // namespace TUtils
