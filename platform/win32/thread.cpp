// Threads over detached pthreads, with waitable handle objects and per-thread records.
#include "platform/win32/thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace win32 {

namespace {

// Runs Win32 threads as detached pthreads and lets handles outlive them through a shared
// ThreadRecord. startThread gives the new thread a reference to the record and waits for its id;
// threadMain stores the id, waits until the suspend count is zero, runs the start function and
// publishes the exit code. The record's mutex covers the start handshake and suspension, while the
// dispatcher lock covers done and exitCode. Functions such as ResumeThread turn a HANDLE into its
// record with recordOf, where -2 stands for the calling thread. Thread names are kept in a
// separate table that raiseException fills.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// What a thread and every handle to it share; it outlives whichever ends first.
struct ThreadRecord {
  std::mutex lock;  // start handshake and suspension
  std::condition_variable changed;
  // Zero until the thread has run far enough to store its id; startThread waits for that change.
  pid_t tid = 0;
  DWORD suspendCount = 0;
  std::function<DWORD()> run;

  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  bool done = false;  // under the dispatcher lock
  DWORD exitCode = STILL_ACTIVE;
};

// Holds the running thread's own reference, so the record stays valid after every handle is gone.
thread_local std::shared_ptr<ThreadRecord> t_self;
std::atomic<uint64_t> g_threadsCreated{0};

// The calling thread's record; threads not started here get one on first use.
ThreadRecord& self() {
  if (!t_self) {
    // Such a record has no ThreadObject and does not pass through threadMain, so its exit code
    // stays STILL_ACTIVE.
    t_self = std::make_shared<ThreadRecord>();
    t_self->tid = gettid();
  }
  return *t_self;
}

// The waitable side of a thread. signalledLocked reads done without locking, so its caller must
// already hold the dispatcher lock.
class ThreadObject : public Waitable {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadRecord> record) : record_(std::move(record)) {}
  bool signalledLocked() const override { return record_->done; }
  ThreadRecord& record() { return *record_; }

 private:
  std::shared_ptr<ThreadRecord> record_;
};

// A HANDLE is the address of the HandleObject base, which handleObject casts back.
HANDLE asHandle(HandleObject* o) { return o; }

// The record behind a thread handle or the pseudo handle, or null (last error set).
ThreadRecord* recordOf(HANDLE h) {
  if (h == kCurrentThread) return &self();
  // The dynamic cast turns away handles to other kinds of object, which then report
  // ERROR_INVALID_HANDLE.
  if (auto* t = dynamic_cast<ThreadObject*>(handleObject(h))) return &t->record();
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Entry point of the pthread. It takes ownership of the heap-allocated shared_ptr behind p and
// frees it at once, keeping the reference in record.
void* threadMain(void* p) {
  std::shared_ptr<ThreadRecord> record = std::move(*static_cast<std::shared_ptr<ThreadRecord>*>(p));
  delete static_cast<std::shared_ptr<ThreadRecord>*>(p);
  t_self = record;
  std::function<DWORD()> run;
  {
    std::unique_lock<std::mutex> g(record->lock);
    record->tid = gettid();
    // Announced before the suspension wait, so CreateThread can return the handle and id of a
    // thread that is still suspended.
    record->changed.notify_all();
    // The predicate is tested under the lock, so a ResumeThread that comes before this wait is not
    // lost.
    record->changed.wait(g, [&] { return record->suspendCount == 0; });
    // Empties the record's copy, so the start arguments do not live on for as long as a handle is
    // open.
    run.swap(record->run);
  }
  DWORD code = run();
  run = nullptr;  // the start arguments go before the thread counts as ended
  {
    DispatchLock g;
    // Both fields change under one lock, so whoever sees done also sees the final exit code.
    record->exitCode = code;
    record->done = true;
  }
  // Comes after done is set, so a woken waiter finds the thread signalled.
  notifyWaiters();
  return nullptr;
}

// Starts a detached thread; null with errno and the last error set when it cannot.
ThreadObject* startThread(SIZE_T stackSize, bool suspended, std::function<DWORD()> run) {
  auto record = std::make_shared<ThreadRecord>();
  record->run = std::move(run);
  record->suspendCount = suspended ? 1 : 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Windows reserves at least its default stack; a larger request enlarges it.
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attr, &defaultSize);
  if (stackSize > defaultSize) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, a request of 9000000 becomes 9003008.
    pthread_attr_setstacksize(&attr, (stackSize + page - 1) / page * page);
  }
  // A heap copy, because the new thread may read it at any time. threadMain deletes it; if
  // creation fails no thread will, so the error path does.
  auto* arg = new std::shared_ptr<ThreadRecord>(record);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, threadMain, arg);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete arg;
    // Both error channels are set because this serves CreateThread, which reports through the last
    // error, and the _beginthread functions, which report through errno.
    errno = EAGAIN;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ++g_threadsCreated;
  {
    // The id must be known before the caller hears of the thread.
    std::unique_lock<std::mutex> g(record->lock);
    record->changed.wait(g, [&] { return record->tid != 0; });
  }
  return new ThreadObject(record);
}

// Accepts the range -2 to 2 and the two outliers -15 (idle) and 15 (time critical); 3, for
// example, is refused.
bool validPriority(int p) {
  return (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST) || p == THREAD_PRIORITY_IDLE ||
         p == THREAD_PRIORITY_TIME_CRITICAL;
}

struct DebuggerNames {
  std::mutex lock;
  std::map<DWORD, std::string> byThread;
};

DebuggerNames& debuggerNames() {
  // Never deleted, so threads still running while the process exits can use the table.
  static auto* d = new DebuggerNames;
  return *d;
}

// The naming record as the three pointer-sized arguments carry it on 64-bit Windows.
struct ThreadNameInfo {
  DWORD type;
  const char* name;
  DWORD threadId;
  DWORD flags;
};
static_assert(sizeof(ThreadNameInfo) == 3 * sizeof(ULONG_PTR), "three pointer-sized arguments");

void showThreadName(DWORD argumentCount, const ULONG_PTR* arguments) {
  // Two arguments make 16 bytes, short of the 24 the record needs, and are ignored rather than
  // read past their end.
  if (argumentCount * sizeof(ULONG_PTR) < sizeof(ThreadNameInfo) || !arguments) return;
  ThreadNameInfo info;
  std::memcpy(&info, arguments, sizeof info);
  if (info.type != 0x1000 || !info.name) return;
  // An id of 0xFFFFFFFF names the calling thread.
  const DWORD tid = info.threadId == 0xFFFFFFFFu ? GetCurrentThreadId() : info.threadId;
  {
    DebuggerNames& d = debuggerNames();
    std::lock_guard<std::mutex> g(d.lock);
    d.byThread[tid] = info.name;
  }
  // Linux limits a thread name to 15 characters and a terminator. snprintf cuts longer names here,
  // while the table above keeps them whole.
  char linuxName[16];
  std::snprintf(linuxName, sizeof linuxName, "%s", info.name);
  if (tid == GetCurrentThreadId()) {
    pthread_setname_np(pthread_self(), linuxName);
  } else if (FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/comm").c_str(), "w")) {
    std::fputs(linuxName, f);
    std::fclose(f);
  }
}

}  // namespace

// Unlike recordOf, this leaves the last error alone and gives 0 for a handle that is not a thread.
int linuxThreadId(HANDLE thread) {
  if (thread == kCurrentThread) return self().tid;
  if (auto* t = dynamic_cast<ThreadObject*>(handleObject(thread))) return t->record().tid;
  return 0;
}

uint64_t threadsCreated() { return g_threadsCreated.load(); }

// Never returns normally. A naming exception takes effect before the throw, and the arguments are
// copied, so a catcher does not depend on the raiser's array.
void raiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments) {
  if (code == MS_VC_EXCEPTION) showThreadName(argumentCount, arguments);
  RaisedException e{code, flags, {}};
  if (arguments) e.arguments.assign(arguments, arguments + argumentCount);
  throw e;
}

std::string debuggerThreadName(DWORD threadId) {
  DebuggerNames& d = debuggerNames();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.byThread.find(threadId);
  return it != d.byThread.end() ? it->second : std::string();
}

}  // namespace win32

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (security || !start) {
    SetLastError(security ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::ThreadObject* t = win32::startThread(stackSize, (creationFlags & CREATE_SUSPENDED) != 0,
                                              [start, parameter] { return start(parameter); });
  if (t && threadId) *threadId = static_cast<DWORD>(t->record().tid);
  // A null t converts to a null handle, so a failed start needs no branch of its own.
  return win32::asHandle(t);
}

// Returns the count before the call: 1 means this call released the thread, 0 that it was not
// suspended.
DWORD ResumeThread(HANDLE thread) {
  win32::ThreadRecord* r = win32::recordOf(thread);
  if (!r) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> g(r->lock);
  DWORD previous = r->suspendCount;
  if (previous > 0 && --r->suspendCount == 0) r->changed.notify_all();
  return previous;
}

HANDLE GetCurrentThread() { return win32::kCurrentThread; }

DWORD GetCurrentThreadId() {
  // Cached per thread to save the system call. It is the same number threadMain stores as tid, so
  // it matches the id CreateThread reports.
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}

DWORD GetThreadId(HANDLE thread) {
  win32::ThreadRecord* r = win32::recordOf(thread);
  return r ? static_cast<DWORD>(r->tid) : 0;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  win32::ThreadRecord* r = win32::recordOf(thread);
  if (!r) return FALSE;
  if (!win32::validPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only stored for GetThreadPriority to read back; the scheduler is not told.
  r->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  win32::ThreadRecord* r = win32::recordOf(thread);
  return r ? r->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  win32::ThreadRecord* r = win32::recordOf(thread);
  if (!r) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Pairs with the lock in threadMain; until the thread ends the result is STILL_ACTIVE.
  win32::DispatchLock g;
  *exitCode = r->exitCode;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // An infinite sleep never returns, so the long sleeps repeat.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL SwitchToThread() {
  sched_yield();
  return TRUE;
}

// Failure is -1 here but 0 in _beginthreadex, so callers must test for different values. The start
// routine returns nothing, so the exit code is 0.
uintptr_t _beginthread(_beginthread_proc_type start, unsigned stackSize, void* arg) {
  if (!start) {
    errno = EINVAL;
    return static_cast<uintptr_t>(-1);
  }
  win32::ThreadObject* t = win32::startThread(stackSize, false, [start, arg] {
    start(arg);
    return DWORD{0};
  });
  return t ? reinterpret_cast<uintptr_t>(win32::asHandle(t)) : static_cast<uintptr_t>(-1);
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* arg,
                         unsigned initFlag, unsigned* threadId) {
  if (security || !start) {
    errno = EINVAL;
    return 0;
  }
  win32::ThreadObject* t =
      win32::startThread(stackSize, (initFlag & CREATE_SUSPENDED) != 0, [start, arg] { return DWORD{start(arg)}; });
  if (!t) return 0;
  if (threadId) *threadId = static_cast<unsigned>(t->record().tid);
  return reinterpret_cast<uintptr_t>(win32::asHandle(t));
}
