// Locks of the library: two wrappers of a Win32 critical section and a scoped lock,
// plus the small per-thread helpers (debugger name, low priority, thread start).
// The default worker-thread count lives beside it in foundation/threadcount.h.
#pragma once

#include "platform/win32/windows.h"

namespace TUtils {

// A recursive lock with a spin count of 2000: a contended enter spins briefly before
// it blocks. The lock member of nearly every lock-protected object.
class CriticalSection {
 public:
  static constexpr DWORD kSpinCount = 2000;

  CriticalSection() { InitializeCriticalSectionAndSpinCount(&cs_, kSpinCount); }
  ~CriticalSection() { DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter() { EnterCriticalSection(&cs_); }
  void leave() { LeaveCriticalSection(&cs_); }
  // True when the lock was taken (also by its owner again: then leave once more); never waits.
  bool tryEnter() { return TryEnterCriticalSection(&cs_) != FALSE; }

 private:
  CRITICAL_SECTION cs_;
};

// A recursive lock without a spin count (the thread manager's list lock, static
// locks of image readers). Kept a separate type from CriticalSection.
class PlainCriticalSection {
 public:
  PlainCriticalSection() { InitializeCriticalSection(&cs_); }
  ~PlainCriticalSection() { DeleteCriticalSection(&cs_); }
  PlainCriticalSection(const PlainCriticalSection&) = delete;
  PlainCriticalSection& operator=(const PlainCriticalSection&) = delete;

  void enter() { EnterCriticalSection(&cs_); }
  void leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

// Enters a CriticalSection for the lifetime of the scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection* cs) : cs_(cs) { cs_->enter(); }
  ~CriticalSectionLock() { cs_->leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection* cs_;
};

// Names the calling thread for an attached debugger with the thread-naming exception
// (0x406D1388) under a handler that accepts every exception, so that without a
// debugger nothing happens. On Linux the name also becomes the thread's own name.
void setThreadName(const char* name);

// SetThreadPriority with below normal (-1) when low, else normal (0); the Win32 result.
int setThreadLowPriority(HANDLE thread, bool low);

// True when the thread's priority is negative. The error value of GetThreadPriority
// (0x7FFFFFFF) is positive and so reads as false.
bool isThreadLowPriority(HANDLE thread);

// The runtime's _beginthreadex with the arguments unchanged.
uintptr_t beginThreadEx(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* arg,
                        unsigned initFlag, unsigned* threadId);

}  // namespace TUtils
