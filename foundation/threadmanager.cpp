// Worker threads with command queues, job completion records and NUMA placement.
#include "foundation/threadmanager.h"

#include <atomic>
#include <new>

#include "foundation/debugprint.h"
#include "foundation/progress.h"

namespace TUtils {

namespace {

enum ThreadState { kIdle = 0, kBusy = 1, kTerminated = 2, kAssigned = 3, kStarting = 4 };
enum Command { kRunJob = 4096, kQuit = 4097, kRunProcedure = 4098 };

constexpr DWORD kWaitStepMs = 200;
constexpr DWORD kTerminateTimeoutMs = 2000;

struct CommandNode {
  int command;
  CommandNode* next;
};

}  // namespace

// The completion of one run: the threads that have not finished yet, and the event the
// last one sets.
struct JobCompletion {
  std::atomic<int> remaining{0};
  HANDLE doneEvent = nullptr;  // manual reset, made on first use
  int inUse = 0;               // under the manager's lock

  JobCompletion() = default;
  JobCompletion(const JobCompletion&) = delete;
  JobCompletion& operator=(const JobCompletion&) = delete;
  ~JobCompletion() {
    if (doneEvent) CloseHandle(doneEvent);
  }
};

// One worker thread, on its own cache lines. Shared between the manager and the worker
// by reference count; whichever lets go last destroys it.
struct WinThreadRecord : CacheLineAligned {
  MultiThreaded* job = nullptr;
  int* abortFlag = nullptr;
  int progress = 0;  // atomic accesses only: the waiting thread sums it while the job runs
  int threadIndex = 0;
  std::atomic<int> state{kStarting};
  HANDLE thread = nullptr;
  JobCompletion* completion = nullptr;
  int numThreads = 1;
  WinThreadManager* manager = nullptr;
  ThreadProcedure* procedure = nullptr;
  void* procedureParam = nullptr;

  // First-in first-out commands; spent nodes go to a free list and are reused.
  CommandNode* head = nullptr;
  CommandNode* tail = nullptr;
  CommandNode* freeNodes = nullptr;
  SequenceBlockPool<CommandNode> nodePool{100};
  int count = 0;
  Event wakeEvent{false};
  CriticalSection lock;  // guards the command queue
  std::atomic<int> refCount{1};

  ~WinThreadRecord() {
    if (thread) CloseHandle(thread);
  }

  void post(int command) {
    lock.enter();
    CommandNode* node = freeNodes;
    if (node)
      freeNodes = node->next;
    else
      node = nodePool.newElement();
    node->command = command;
    node->next = nullptr;
    if (tail)
      tail->next = node;
    else
      head = node;
    tail = node;
    ++count;
    lock.leave();
    SetEvent(wakeEvent.handle());
  }

  // Waits for the next command.
  int next() {
    for (;;) {
      lock.enter();
      if (CommandNode* node = head) {
        head = node->next;
        if (!head) tail = nullptr;
        node->next = freeNodes;
        freeNodes = node;
        --count;
        int command = node->command;
        lock.leave();
        return command;
      }
      ResetEvent(wakeEvent.handle());
      lock.leave();
      WaitForSingleObject(wakeEvent.handle(), INFINITE);
    }
  }

  void release() {
    if (refCount.fetch_sub(1) == 1) delete this;
  }
};

namespace {

void nameThread(const char* name) {
  if (name) setThreadName(name);
}

void runJob(WinThreadRecord* r) {
  r->state.store(kBusy);
  if (readAbort(r->abortFlag) == 0) {
    nameThread(r->job->getThreadName());
    r->job->threadProc(r->abortFlag, &r->progress, r->threadIndex, r->numThreads);
  }
  // Idle before counting itself finished, so that the pool is whole again when the
  // waiting thread returns; the record may be handed out from here on.
  JobCompletion* completion = r->completion;
  r->state.store(kIdle);
  if (completion->remaining.fetch_sub(1) == 1) SetEvent(completion->doneEvent);
}

}  // namespace

void workerProc(void* arg) {
  auto* r = static_cast<WinThreadRecord*>(arg);
  TlsSetValue(r->manager->tlsIndex_, r);
  r->state.store(kAssigned);
  for (;;) {
    switch (r->next()) {
      case kRunJob: runJob(r); break;
      case kRunProcedure:
        r->state.store(kBusy);
        nameThread(r->procedure->getThreadName());
        r->procedure->run(r->procedureParam);
        r->state.store(kIdle);
        break;
      case kQuit:
        debugPrintf("[WinThreadManager] Terminating thread %i\n", r->threadIndex);
        r->state.store(kTerminated);
        r->release();
        debugPrintf("[WinThreadManager] Thread is terminating\n");
        return;
      default: break;
    }
  }
}

int MultiThreaded::run(ThreadManager* manager, int numThreads, ProgressCallback* callback, int reportProgress) {
  return manager->run(numThreads, this, callback, reportProgress);
}

WinThreadManager::WinThreadManager() : tlsIndex_(TlsAlloc()) {
  debugPrintf("[WinThreadManager] Constructor.\n");
  if (useThreadAffinity()) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32) {
      numa_.getNumaHighestNodeNumber =
          procAs<PFN_GetNumaHighestNodeNumber>(GetProcAddress(kernel32, "GetNumaHighestNodeNumber"));
      numa_.getNumaNodeProcessorMask =
          procAs<PFN_GetNumaNodeProcessorMask>(GetProcAddress(kernel32, "GetNumaNodeProcessorMask"));
      numa_.getLogicalProcessorInformationEx =
          procAs<PFN_GetLogicalProcessorInformationEx>(GetProcAddress(kernel32, "GetLogicalProcessorInformationEx"));
      numa_.setThreadGroupAffinity =
          procAs<PFN_SetThreadGroupAffinity>(GetProcAddress(kernel32, "SetThreadGroupAffinity"));
    }
  }
}

WinThreadManager::~WinThreadManager() {
  debugPrintf("[WinThreadManager] Destructor.\n");
  terminateThreads(false);
  TlsFree(tlsIndex_);
}

int WinThreadManager::threadCount() {
  lock_.enter();
  int n = threads_.count();
  lock_.leave();
  return n;
}

int WinThreadManager::getThreadIndex() {
  auto* r = static_cast<WinThreadRecord*>(TlsGetValue(tlsIndex_));
  return r ? r->threadIndex : -1;
}

// The NUMA-node records of all processor groups; false when they cannot be read.
bool WinThreadManager::readNodeRecords() {
  if (!numa_.getLogicalProcessorInformationEx || !numa_.setThreadGroupAffinity) return false;
  NumaNodeRecords records;
  if (!records.query(numa_.getLogicalProcessorInformationEx)) return false;
  numa_.nodeCount = records.count();
  numa_.nodes.setCount(numa_.nodeCount);
  DWORD total = 0;
  for (int i = 0; i < numa_.nodeCount; ++i) {
    NumaNodeRecord& node = numa_.nodes[i];
    node.group = records.group(i);
    node.mask = records.mask(i);
    if (node.mask) {
      total += static_cast<DWORD>(countProcessors(node.mask));
      ++numa_.nodesWithProcessors;
    }
    node.cumulativeProcessors = total;
  }
  numa_.totalProcessors = static_cast<int>(total);
  return true;
}

// The nodes of the calling group through the older entry points, within the process mask.
void WinThreadManager::readLegacyNodes() {
  ULONG highest = 0;
  if (!numa_.getNumaHighestNodeNumber || !numa_.getNumaNodeProcessorMask || !numa_.getNumaHighestNodeNumber(&highest) ||
      highest == 0)
    return;
  const int n = static_cast<int>(highest) + 1;
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
  numa_.totalProcessors = countProcessors(process);
  numa_.nodes.setCount(n);
  DWORD total = 0;
  for (int i = 0; i < n; ++i) {
    ULONGLONG mask = 0;
    if (i > 0xFF || !numa_.getNumaNodeProcessorMask(static_cast<UCHAR>(i), &mask)) {
      numa_.nodes.freeMem();
      numa_.nodesWithProcessors = 0;
      numa_.totalProcessors = 0;
      return;
    }
    mask &= process;
    if (mask) {
      ++numa_.nodesWithProcessors;
      total += static_cast<DWORD>(countProcessors(mask));
    }
    numa_.nodes[i].mask = mask;
    numa_.nodes[i].cumulativeProcessors = total;
  }
  numa_.nodeCount = n;
}

// Called once, under the manager's lock, by the first run.
void WinThreadManager::computeTopology() {
  numa_.nodes.setCount(0);
  numa_.nodesWithProcessors = numa_.totalProcessors = numa_.nodeCount = 0;
  if (readNodeRecords() && numa_.nodeCount > 0) return;
  numa_.nodes.setCount(0);
  numa_.nodesWithProcessors = numa_.totalProcessors = numa_.nodeCount = 0;
  readLegacyNodes();
}

JobCompletion* WinThreadManager::takeCompletion(int numThreads) {
  JobCompletion* c = nullptr;
  completions_.beginIteration();
  while ((c = completions_.nextElement()) && c->inUse) {
  }
  if (!c) c = completions_.newElement();
  c->inUse = 1;
  if (c->remaining.load() <= 0) {
    if (!c->doneEvent) c->doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    c->remaining.store(numThreads);
    ResetEvent(c->doneEvent);
  }
  return c;
}

// An idle thread, or a new one; null when no thread can be started. A record whose
// thread did not start is never handed out.
WinThreadRecord* WinThreadManager::acquireThread(ProgressCallback* callback) {
  lock_.enter();
  threads_.beginIteration();
  while (WinThreadRecord** p = threads_.nextElement()) {
    int idle = kIdle;
    if ((*p)->state.compare_exchange_strong(idle, kAssigned)) {
      lock_.leave();
      return *p;
    }
  }
  auto* r = new WinThreadRecord;
  if (!r) {
    lock_.leave();
    return nullptr;
  }
  r->manager = this;
  r->refCount.fetch_add(1);  // the worker's reference, held from before its thread runs
  uintptr_t h = _beginthread(&workerProc, static_cast<unsigned>(stackSize_ > 0 ? stackSize_ : 0), r);
  if (h == static_cast<uintptr_t>(-1)) {
    lock_.leave();
    delete r;
    return nullptr;
  }
  r->thread = reinterpret_cast<HANDLE>(h);
  *threads_.newElement() = r;
  lock_.leave();
  if (callback && callback->needsMessagePump()) {
    while (r->state.load() == kStarting) {
      callback->processMessages();
      Sleep(1);
    }
  }
  return r;
}

// Consecutive threads fill a node with as many threads as it has processors before the
// next node is used, and wrap around past the last processor. A thread gets the node's
// whole mask.
void WinThreadManager::placeThread(WinThreadRecord* r, int* node, int* processor) {
  while (*node < numa_.nodeCount - 1 && static_cast<DWORD>(*processor) >= numa_.nodes[*node].cumulativeProcessors)
    ++*node;
  const NumaNodeRecord& n = numa_.nodes[*node];
  if (numa_.setThreadGroupAffinity) {
    GROUP_AFFINITY affinity{n.mask, n.group, {0, 0, 0}};
    numa_.setThreadGroupAffinity(r->thread, &affinity, nullptr);
  } else {
    SetThreadAffinityMask(r->thread, n.mask);
  }
  if (++*processor >= numa_.totalProcessors) *node = *processor = 0;
}

int WinThreadManager::run(int numThreads, MultiThreaded* job, ProgressCallback* callback, int reportProgress) {
  if (numThreads == 0) numThreads = getNumThreads();
  job->progressBase = 0;
  __atomic_store_n(&job->result, 0, __ATOMIC_RELEASE);
  if (callback) {
    callback->logMessage(0, kLevelThreads, "Setting up %i thread(s)\n", numThreads);
    callback->beginThreads();
  }

  lock_.enter();
  if (numa_.nodeCount == -1) computeTopology();
  JobCompletion* completion = takeCompletion(numThreads);
  lock_.leave();

  // Every thread is found before any is told to start, so that a run that cannot get all
  // of them goes on with those it has, each told the real count.
  Table<WinThreadRecord*> records(numThreads > 0 ? numThreads : 1);
  for (int i = 0; i < numThreads; ++i) {
    WinThreadRecord* r = acquireThread(callback);
    if (!r) break;
    records.append(r);
  }
  const int n = records.count();
  if (n < numThreads) {
    completion->remaining.fetch_sub(numThreads - n);
    if (n == 0) __atomic_store_n(&job->result, -1, __ATOMIC_RELEASE);
  }

  int node = 0, processor = 0;
  for (int i = 0; i < n; ++i) {
    WinThreadRecord* r = records[i];
    r->job = job;
    r->abortFlag = &job->result;
    __atomic_store_n(&r->progress, 0, __ATOMIC_RELAXED);
    r->completion = completion;
    r->numThreads = n;
    r->threadIndex = i;
    SetThreadPriority(r->thread, lowPriority_ ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL);
    if (numa_.nodesWithProcessors > 1) placeThread(r, &node, &processor);
    r->post(kRunJob);
  }

  // The event only wakes the wait; the count decides. An earlier run's last thread may
  // set it late, after this run took the record over.
  while (completion->remaining.load() > 0) {
    const bool pump = callback && callback->needsMessagePump();
    // The platform has no window-message queue to wake on: a caller that must keep
    // messages flowing gets its processMessages after every step instead.
    DWORD w = WaitForSingleObject(completion->doneEvent, kWaitStepMs);
    if (completion->remaining.load() <= 0) break;
    if (w == WAIT_OBJECT_0) {
      ResetEvent(completion->doneEvent);
      if (completion->remaining.load() <= 0) break;
    }
    if (callback) {
      if (pump) callback->processMessages();
      if (reportProgress) {
        int sum = job->progressBase;
        for (int i = 0; i < n; ++i) sum += __atomic_load_n(&records[i]->progress, __ATOMIC_RELAXED);
        callback->setProgress(sum);
      }
      if (int abort = callback->getAbort()) __atomic_store_n(&job->result, abort, __ATOMIC_RELEASE);
    }
  }

  lock_.enter();
  completion->inUse = 0;
  lock_.leave();
  if (callback) {
    callback->endThreads();
    callback->logMessage(0, kLevelThreads, "Threads completed\n");
    if (callback->needsMessagePump()) callback->processMessages();
  }
  return __atomic_load_n(&job->result, __ATOMIC_ACQUIRE);
}

int WinThreadManager::startJob(ThreadProcedure* procedure, void* param) {
  WinThreadRecord* r = acquireThread(nullptr);
  if (!r) return -1;
  r->procedure = procedure;
  r->procedureParam = param;
  r->job = nullptr;
  r->abortFlag = nullptr;
  __atomic_store_n(&r->progress, 0, __ATOMIC_RELAXED);
  r->completion = nullptr;
  r->threadIndex = 0;
  r->numThreads = 1;
  SetThreadPriority(r->thread, lowPriority_ ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL);
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) SetThreadAffinityMask(r->thread, process);
  r->post(kRunProcedure);
  return 0;
}

// force only decides whether the caller's window messages are pumped while it waits,
// and the platform has no message queue to pump.
void WinThreadManager::terminateThreads(bool /*force*/) {
  // The list is taken over first: a message handled while waiting may start a new run.
  lock_.enter();
  const int count = threads_.count();
  Table<WinThreadRecord*> records(count > 0 ? count : 1);
  threads_.beginIteration();
  while (WinThreadRecord** p = threads_.nextElement()) records.append(*p);
  threads_.freeMem();
  lock_.leave();

  debugPrintf("[WinThreadManager] Terminating %i threads\n", count);
  for (WinThreadRecord* r : records) {
    r->post(kQuit);
    debugPrintf("[WinThreadManager] Waiting for TGL thread to finish...\n");
    const DWORD start = GetTickCount();
    while (r->state.load() != kTerminated && GetTickCount() - start < kTerminateTimeoutMs) Sleep(1);
    // A thread still busy keeps its own reference and quits after its work; killing it
    // could leave a lock or the heap in a broken state.
    if (r->state.load() != kTerminated)
      debugPrintf("[WinThreadManager] Thread did not terminate for the timeout interval\n");
    r->release();
  }

  lock_.enter();
  completions_.freeMem();
  lock_.leave();
  debugPrintf("[WinThreadManager] All threads terminated\n");
}

ThreadManager* newDefaultThreadManager() { return new (std::nothrow) WinThreadManager; }

void deleteDefaultThreadManager(ThreadManager* manager) { delete static_cast<WinThreadManager*>(manager); }

}  // namespace TUtils
