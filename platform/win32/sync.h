// Synchronisation of the stand-in: critical sections, events, waits on handles,
// interlocked operations and thread-local storage slots.
//
// Every waitable object derives from win32::Waitable. Their signalled state changes
// under one process-wide dispatcher lock, as in the Windows kernel, so that a wait for
// several objects (any or all) sees and takes them atomically. Other stand-in code (a
// thread, a message queue) builds on Waitable or owns an EventObject, and can wait on its
// own objects together with handles through win32::waitForObjects.
#pragma once

#include <pthread.h>

#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/win32types.h"

typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define MAXIMUM_WAIT_OBJECTS 64u
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define TLS_MINIMUM_AVAILABLE 64u
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259u
#endif
#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460u
#endif

// ---------------------------------------------------------------------------------------
// Critical sections: recursive locks owned by a thread. The owner and the recursion count
// are kept as on Windows, for diagnostics and for the tests.

typedef struct _RTL_CRITICAL_SECTION {
  pthread_mutex_t Mutex;
  volatile DWORD OwningThread;   // thread id of the owner, 0 when free
  volatile LONG RecursionCount;  // how often the owner has entered
  DWORD SpinCount;               // tries before a contended enter blocks
  DWORD Initialized;             // a magic value while initialised
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// Takes the lock when it is free or already held by the caller; never waits.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// ---------------------------------------------------------------------------------------
// Events and waits.

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// WAIT_OBJECT_0 + i for the first signalled object (or WAIT_OBJECT_0 when all are, with
// waitAll), WAIT_TIMEOUT, or WAIT_FAILED (bad count, bad or duplicate handle).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---------------------------------------------------------------------------------------
// Interlocked operations: full barriers, on the Windows widths.

inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(LONG volatile* p, LONG v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedOr(LONG volatile* p, LONG v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
// Stores exchange when *p equals comparand; returns the previous value either way.
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void MemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// ---------------------------------------------------------------------------------------
// Thread-local storage slots (1088 per process, as on Windows). A slot reads as null in
// every thread after TlsAlloc, also when its index was used and freed before.

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
// The value, or null; the last error is ERROR_SUCCESS on success (a stored null is valid).
LPVOID TlsGetValue(DWORD index);

namespace win32 {

// An object with a signalled state. Subclasses read and change their state only while
// the dispatcher lock is held: inside signalledLocked/acquireLocked, or in a DispatchLock
// scope followed by notifyWaiters().
class Waitable : public HandleObject {
 public:
  // Waits on this object alone.
  DWORD wait(DWORD ms) override;

  // Whether a wait would be satisfied now. Called under the dispatcher lock.
  virtual bool signalledLocked() const = 0;
  // Called under the dispatcher lock when a wait is satisfied by this object: an
  // auto-reset event goes back to non-signalled here. Default: nothing.
  virtual void acquireLocked() {}
};

// Holds the dispatcher lock for a scope, to change the state of Waitables.
class DispatchLock {
 public:
  DispatchLock();
  ~DispatchLock();
  DispatchLock(const DispatchLock&) = delete;
  DispatchLock& operator=(const DispatchLock&) = delete;
};

// Wakes every waiter to re-check its objects; call after changing state under DispatchLock
// (inside or after the scope).
void notifyWaiters();

// Waits for objects: WAIT_OBJECT_0 + i, WAIT_TIMEOUT, or WAIT_FAILED when the list is
// empty, too long or holds a null. Objects that are not Waitable are polled through
// their wait(0) about every millisecond.
DWORD waitForObjects(const std::vector<HandleObject*>& objects, bool waitAll, DWORD ms);

// A Win32 event. Stand-in code may own one as a member and signal it directly.
class EventObject : public Waitable {
 public:
  EventObject(bool manualReset, bool initialState);
  void set();
  void reset();
  bool isSet() const;  // takes the dispatcher lock: not for use inside a DispatchLock scope
  bool manualReset() const { return manualReset_; }

  bool signalledLocked() const override;
  void acquireLocked() override;

 private:
  const bool manualReset_;
  bool signalled_;
};

// The event behind h, or null when h is not a live event.
EventObject* eventObject(HANDLE h);

}  // namespace win32
