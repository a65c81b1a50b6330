// Per-thread helpers of the lock layer: debugger names, priorities, thread start.
#include "foundation/locks.h"

#include <cstring>

namespace TUtils {

namespace {

// The record the debugger reads from the naming exception's three arguments.
struct ThreadNameInfo {
  DWORD type;  // 0x1000
  const char* name;
  DWORD threadId;  // 0xFFFFFFFF: the calling thread
  DWORD flags;     // 0
};

}  // namespace

void setThreadName(const char* name) {
  ThreadNameInfo info{0x1000, name, 0xFFFFFFFFu, 0};
  static_assert(sizeof info == 3 * sizeof(ULONG_PTR), "three pointer-sized arguments");
  ULONG_PTR args[3];
  std::memcpy(args, &info, sizeof args);
  try {
    RaiseException(MS_VC_EXCEPTION, 0, 3, args);
  } catch (...) {
    // No debugger took it: nothing to do.
  }
}

int setThreadLowPriority(HANDLE thread, bool low) {
  return SetThreadPriority(thread, low ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL);
}

bool isThreadLowPriority(HANDLE thread) { return GetThreadPriority(thread) < 0; }

uintptr_t beginThreadEx(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* arg,
                        unsigned initFlag, unsigned* threadId) {
  return _beginthreadex(security, stackSize, start, arg, initFlag, threadId);
}

}  // namespace TUtils
