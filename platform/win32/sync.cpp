// Critical sections over recursive pthread mutexes, events and waits under one
// dispatcher lock, and thread-local storage slots.
#include "platform/win32/sync.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Critical sections keep an owner and a depth beside a recursive pthread mutex, so that the owner
// can skip spinning and a leave by another thread does nothing. Waits turn handles into objects;
// when all of them are Waitable they sleep on one shared condition variable, otherwise they are
// polled. Event state is read and changed under the dispatcher lock, and setting an event wakes
// the sleepers to test their objects again. Thread-local slots pair a process-wide table of
// generations with a vector of values in each thread, and a read compares the two.
constexpr DWORD kCsInitialized = 0x43534543u;  // "CSEC"

// Asks the kernel once per thread and keeps the answer, as entering and leaving a critical section
// both need it.
DWORD selfId() {
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}

void csInit(LPCRITICAL_SECTION cs, DWORD spinCount) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  cs->OwningThread = 0;
  cs->RecursionCount = 0;
  cs->SpinCount = spinCount;
  cs->Initialized = kCsInitialized;
}

// Records the calling thread as owner after it took the mutex.
void csTaken(LPCRITICAL_SECTION cs) {
  // Other threads read the owner without holding the mutex, so it is stored atomically. The count
  // is touched only by the thread that holds the mutex and needs no such care.
  __atomic_store_n(&cs->OwningThread, selfId(), __ATOMIC_RELAXED);
  cs->RecursionCount = cs->RecursionCount + 1;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { csInit(cs, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  csInit(cs, spinCount & 0x00FFFFFFu);  // the high byte holds flags on Windows
  return TRUE;
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  DWORD previous = cs->SpinCount;
  cs->SpinCount = spinCount & 0x00FFFFFFu;
  return previous;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  // Relaxed order is enough: only this thread stores its own id, so a stale value can never look
  // like ownership. The owner goes straight to the lock, which a recursive mutex grants at once; a
  // spin count of 0 goes there too.
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) != selfId()) {
    // Contended: try for the spin count before blocking.
    for (DWORD i = 0; i < cs->SpinCount; ++i) {
      if (pthread_mutex_trylock(&cs->Mutex) == 0) {
        csTaken(cs);
        return;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  pthread_mutex_lock(&cs->Mutex);
  csTaken(cs);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  // The mutex is recursive, so the owner succeeds here as well and owes one more leave.
  if (pthread_mutex_trylock(&cs->Mutex) != 0) return FALSE;
  csTaken(cs);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) != selfId()) return;  // not the owner
  // The owner is cleared while the mutex is still held; after the unlock this store could wipe out
  // the id of the next owner. From a depth of 2 the count drops to 1 and the owner stays.
  if (cs->RecursionCount - 1 == 0) __atomic_store_n(&cs->OwningThread, 0u, __ATOMIC_RELAXED);
  cs->RecursionCount = cs->RecursionCount - 1;
  pthread_mutex_unlock(&cs->Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  // The mark is cleared after the first deletion, so a second one returns here instead of
  // destroying the mutex twice.
  if (cs->Initialized != kCsInitialized) return;
  pthread_mutex_destroy(&cs->Mutex);
  cs->Initialized = 0;
}

// ---------------------------------------------------------------------------------------

namespace win32 {

namespace {

// One lock covers the state of the Waitable objects together, which lets a wait on several of them
// test and take them as one step.
struct Dispatcher {
  std::mutex lock;
  std::condition_variable changed;
};

Dispatcher& dispatcher() {
  static auto* d = new Dispatcher;  // never destroyed: threads may signal during exit
  return *d;
}

using Clock = std::chrono::steady_clock;

// Index of the satisfying object, or -1; takes the objects when satisfied.
int trySatisfy(const std::vector<Waitable*>& objs, bool waitAll) {
  if (waitAll) {
    // Two passes: nothing is taken until all are signalled, so a failed attempt leaves auto-reset
    // events set. An empty list counts as satisfied.
    for (Waitable* o : objs)
      if (!o->signalledLocked()) return -1;
    for (Waitable* o : objs) o->acquireLocked();
    return 0;
  }
  // The lowest index wins and only that object is taken: with objects 1 and 2 signalled, 1 is
  // returned and 2 stays signalled.
  for (size_t i = 0; i < objs.size(); ++i) {
    if (objs[i]->signalledLocked()) {
      objs[i]->acquireLocked();
      return static_cast<int>(i);
    }
  }
  return -1;
}

DWORD waitDispatched(const std::vector<Waitable*>& objs, bool waitAll, DWORD ms) {
  Dispatcher& d = dispatcher();
  std::unique_lock<std::mutex> g(d.lock);
  // Fixed once before the loop, so wake-ups meant for other objects do not lengthen the wait.
  // INFINITE never looks at it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int i = trySatisfy(objs, waitAll);
    if (i >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    if (ms == INFINITE) {
      d.changed.wait(g);
    } else if (d.changed.wait_until(g, deadline) == std::cv_status::timeout) {
      // The state may have changed between the timeout and getting the lock back, so one last test
      // comes before giving up.
      i = trySatisfy(objs, waitAll);
      return i >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(i) : WAIT_TIMEOUT;
    }
  }
}

// Objects that are not Waitable only offer wait(); poll them alongside the others.
DWORD waitPolled(const std::vector<HandleObject*>& objects, bool waitAll, DWORD ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::vector<bool> satisfied(objects.size(), false);  // foreign objects already taken (wait all)
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (size_t i = 0; i < objects.size(); ++i) {
        if (dynamic_cast<Waitable*>(objects[i])) continue;
        // A successful wait(0) may use up the object's signal, so the result is remembered and the
        // object is not asked again in later rounds.
        if (!satisfied[i]) satisfied[i] = objects[i]->wait(0) == WAIT_OBJECT_0;
        all = all && satisfied[i];
      }
      if (all) {
        std::vector<Waitable*> own;
        for (HandleObject* o : objects)
          if (auto* w = dynamic_cast<Waitable*>(o)) own.push_back(w);
        // The Waitable objects are taken last, together under the lock. When there are none, the
        // empty list succeeds at once.
        std::lock_guard<std::mutex> g(dispatcher().lock);
        if (trySatisfy(own, true) >= 0) return WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        bool taken;
        if (auto* w = dynamic_cast<Waitable*>(objects[i])) {
          std::lock_guard<std::mutex> g(dispatcher().lock);
          taken = trySatisfy({w}, false) == 0;
        } else {
          taken = objects[i]->wait(0) == WAIT_OBJECT_0;
        }
        if (taken) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      }
    }
    // Tested after a full pass, so a timeout of 0 still tries the objects once.
    if (ms != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

DWORD Waitable::wait(DWORD ms) { return waitDispatched({this}, false, ms); }

// The mutex is not recursive: a thread holding this lock must not call wait(), set(), reset() or
// isSet(), which take it again.
DispatchLock::DispatchLock() { dispatcher().lock.lock(); }
DispatchLock::~DispatchLock() { dispatcher().lock.unlock(); }

// Wakes all sleepers, because they share one condition variable while waiting for different
// objects; waking just one could pick a thread that this change does not concern.
void notifyWaiters() { dispatcher().changed.notify_all(); }

DWORD waitForObjects(const std::vector<HandleObject*>& objects, bool waitAll, DWORD ms) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<Waitable*> own;
  for (HandleObject* o : objects) {
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (auto* w = dynamic_cast<Waitable*>(o)) own.push_back(w);
  }
  // Sleeping needs every object to announce its changes through notifyWaiters; a single other kind
  // sends the whole set to polling.
  if (own.size() == objects.size()) return waitDispatched(own, waitAll, ms);
  return waitPolled(objects, waitAll, ms);
}

EventObject::EventObject(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

void EventObject::set() {
  {
    // Changed under the lock, so a waiter either sees the new state in its test or is already
    // asleep when the notification comes. Notifying after the release spares woken threads from
    // blocking on it.
    DispatchLock g;
    signalled_ = true;
  }
  notifyWaiters();
}

void EventObject::reset() {
  DispatchLock g;
  signalled_ = false;
}

bool EventObject::isSet() const {
  // Only looks: an auto-reset event stays set, unlike after a successful wait.
  DispatchLock g;
  return signalled_;
}

bool EventObject::signalledLocked() const { return signalled_; }

void EventObject::acquireLocked() {
  // An auto-reset event lets one wait through and clears itself, still under the dispatcher lock;
  // a manual-reset event stays set until reset().
  if (!manualReset_) signalled_ = false;
}

EventObject* eventObject(HANDLE h) { return dynamic_cast<EventObject*>(handleObject(h)); }

}  // namespace win32

namespace {

HANDLE createEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, bool named) {
  // Named events would be shared between processes and calls; nothing here asks for that.
  if (security || named) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Windows callers often check the last error for an existing event even after success, so an old
  // value must not linger.
  SetLastError(ERROR_SUCCESS);
  win32::HandleObject* e = new win32::EventObject(manualReset != FALSE, initialState != FALSE);
  return e;  // a HANDLE is the address of the HandleObject base
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return createEvent(security, manualReset, initialState, name && *name);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return createEvent(security, manualReset, initialState, name && *name);
}

BOOL SetEvent(HANDLE event) {
  win32::EventObject* e = win32::eventObject(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  win32::EventObject* e = win32::eventObject(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<win32::HandleObject*> objects;
  for (DWORD i = 0; i < count; ++i) {
    win32::HandleObject* o = win32::handleObject(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Duplicates matter only when waiting for all; a wait for any reports the lower index.
    for (win32::HandleObject* seen : objects) {
      if (waitAll && seen == o) {  // one object twice cannot be taken twice at once
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
    objects.push_back(o);
  }
  return win32::waitForObjects(objects, waitAll != FALSE, milliseconds);
}

// ---------------------------------------------------------------------------------------

namespace {

constexpr DWORD kTlsSlots = 1088;

// A slot's generation is odd while it is allocated; every TlsAlloc and TlsFree advances
// it, so values stored under an earlier allocation read as null.
struct TlsTable {
  // Serialises allocation and freeing. Reading and setting values goes without it and relies on
  // the atomic generations.
  std::mutex lock;
  std::atomic<uint32_t> generation[kTlsSlots] = {};
};

TlsTable& tlsTable() {
  static auto* t = new TlsTable;
  return *t;
}

struct TlsEntry {
  LPVOID value = nullptr;
  // 0 is even and so never equals the generation of an allocated slot: a fresh entry reads as
  // unset.
  uint32_t generation = 0;
};

// Grown on demand: a large static thread-local block would not fit into modules that
// are loaded at run time.
std::vector<TlsEntry>& tlsEntries() {
  thread_local std::vector<TlsEntry> entries;
  return entries;
}

// Hands back the generation it tested, so the caller stores or compares that same number rather
// than loading it again.
bool tlsLive(DWORD index, uint32_t* generation) {
  if (index >= kTlsSlots) return false;
  *generation = tlsTable().generation[index].load(std::memory_order_acquire);
  return (*generation & 1u) != 0;
}

}  // namespace

DWORD TlsAlloc() {
  TlsTable& t = tlsTable();
  std::lock_guard<std::mutex> g(t.lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if ((t.generation[i].load() & 1u) == 0) {
      // Even to odd marks the slot as taken. Example: slot 0 goes from 0 to 1, freeing makes it 2,
      // and the next allocation makes it 3.
      t.generation[i].fetch_add(1);
      SetLastError(ERROR_SUCCESS);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  TlsTable& t = tlsTable();
  std::lock_guard<std::mutex> g(t.lock);
  uint32_t generation;
  if (!tlsLive(index, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Values in other threads are not visited; the new generation alone makes them stale.
  t.generation[index].fetch_add(1);
  return TRUE;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  uint32_t generation;
  if (!tlsLive(index, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<TlsEntry>& entries = tlsEntries();
  // Setting index 5 in a thread with no entries yet makes six, the first five unset.
  if (entries.size() <= index) entries.resize(index + 1);
  entries[index] = TlsEntry{value, generation};
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  uint32_t generation;
  if (!tlsLive(index, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Null is also a valid stored value, so the last error tells it from a bad index.
  SetLastError(ERROR_SUCCESS);
  const std::vector<TlsEntry>& entries = tlsEntries();
  // A value stored under generation 1 is not returned once the slot has been freed and allocated
  // again as 3.
  if (entries.size() <= index || entries[index].generation != generation) return nullptr;
  return entries[index].value;
}
