// Threads of the stand-in: creation through CreateThread and the C runtime's
// _beginthread/_beginthreadex, waitable thread handles, the current-thread pseudo
// handle, recorded priorities, exit codes, Sleep and SwitchToThread.
//
// Thread handles are signalled when the thread's function has returned and stay valid
// until CloseHandle (also those of _beginthread, which Windows closes by itself when the
// thread ends: here a wait on them cannot race with that close). Priorities are
// recorded per thread and answered back; they do not change the real scheduling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/sync.h"
#include "platform/win32/win32types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define STILL_ACTIVE 259u
#define MS_VC_EXCEPTION 0x406D1388u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
// The previous suspend count, or 0xFFFFFFFF on failure.
DWORD ResumeThread(HANDLE thread);
// The pseudo handle (-2) that stands for the calling thread in every call taking a thread.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
// The thread id behind a thread handle (or the pseudo handle); 0 on failure.
DWORD GetThreadId(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
// The recorded priority, or THREAD_PRIORITY_ERROR_RETURN for a bad handle.
int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
void Sleep(DWORD milliseconds);
BOOL SwitchToThread();

// C runtime. _beginthread returns a handle, or (uintptr_t)-1 on failure; _beginthreadex
// returns a handle, or 0 on failure; both set errno on failure. The security argument of
// _beginthreadex must be null; initFlag may be CREATE_SUSPENDED.
typedef void (*_beginthread_proc_type)(void* arg);
typedef unsigned (*_beginthreadex_proc_type)(void* arg);
uintptr_t _beginthread(_beginthread_proc_type start, unsigned stackSize, void* arg);
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* arg,
                         unsigned initFlag, unsigned* threadId);

namespace win32 {

// The Linux thread id (gettid) behind a thread handle or the pseudo handle, or 0 when the
// handle is no thread. Other stand-in code uses it to act on the real thread.
int linuxThreadId(HANDLE thread);

// The number of threads started through CreateThread, _beginthread and _beginthreadex
// since the program began (tests count thread creations with it).
uint64_t threadsCreated();

// Raises a software exception as RaiseException does. Linux has no structured exceptions:
// it arrives as a C++ exception of type RaisedException, so an accept-all handler
// (catch (...)) takes it. The stand-in's debugger sees the thread-naming exception
// 0x406D1388 first: its record {DWORD 0x1000, const char* name, DWORD thread id
// (0xFFFFFFFF = the caller), DWORD flags} in three pointer-sized arguments names the
// thread, which also becomes the Linux thread name (cut to 15 bytes).
struct RaisedException {
  DWORD code;
  DWORD flags;
  std::vector<ULONG_PTR> arguments;
};
[[noreturn]] void raiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);

// The name the debugger was last given for a thread id, or "" when none.
std::string debuggerThreadName(DWORD threadId);

}  // namespace win32
