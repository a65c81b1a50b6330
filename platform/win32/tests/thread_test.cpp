// Thread creation, waitable thread handles, priorities, exit codes and the naming exception.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"

namespace {

// Starts real threads through the Win32 creation calls and checks what their handles report while
// they run, after they end and after they are closed. Thread functions return their argument or
// wait on an event, so a test can examine a live thread before it lets the thread finish and reads
// the exit code. The priority tests set and read values through a handle, and the naming tests
// raise an exception on a thread and then read its names. Arguments live on the test's stack, so
// each test waits for its thread before it returns.
DWORD WINAPI returnArgument(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Keeps a thread alive until the test sets the event. Code 7 proves the event arrived; 99 means
// five seconds passed without it, so a lost signal shows as a wrong code and not as a hang.
DWORD WINAPI waitForEvent(LPVOID e) {
  return WaitForSingleObject(static_cast<HANDLE>(e), 5000) == WAIT_OBJECT_0 ? 7u : 99u;
}

TEST(ThreadCreate, HandleIsSignalledWhenTheFunctionReturns) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  // Earlier tests may already have raised this counter, so only the difference is checked.
  const uint64_t before = win32::threadsCreated();
  HANDLE t = CreateThread(nullptr, 0, waitForEvent, go, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(win32::threadsCreated(), before + 1);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(t), id);

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The thread is still blocked on the event, so this short wait has to run out; success here
  // would mean the handle was signalled too early.
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(t));
  CloseHandle(go);
}

TEST(ThreadCreate, WaitForAllThreadsOfAJob) {
  HANDLE h[8];
  // Each thread gets its own exit code, 100 to 107, so a mixed-up handle shows in the loop below.
  for (int i = 0; i < 8; ++i)
    h[i] = CreateThread(nullptr, 0, returnArgument, reinterpret_cast<LPVOID>(uintptr_t(100 + i)), 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(8, h, TRUE, 5000), WAIT_OBJECT_0);
  for (int i = 0; i < 8; ++i) {
    DWORD code = 0;
    GetExitCodeThread(h[i], &code);
    EXPECT_EQ(code, DWORD(100 + i));
    CloseHandle(h[i]);
  }
}

TEST(ThreadCreate, SuspendedThreadRunsAfterResume) {
  std::atomic<bool> ran{false};
  // A lambda without captures converts to a plain function pointer, so the flag has to travel
  // through the argument.
  auto proc = [](void* p) -> unsigned {
    static_cast<std::atomic<bool>*>(p)->store(true);
    return 3;
  };
  unsigned id = 0;
  HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, &ran, CREATE_SUSPENDED, &id));
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  // The 30 ms give a thread that was wrongly started enough time to set the flag, which makes the
  // next check meaningful.
  EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  // The result is the suspend count before the call: 1 here, which drops to 0 and lets the thread
  // run. After the thread has ended, the same call below finds 0.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ResumeThread(t), 0u);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 3u);
  CloseHandle(t);
}

TEST(ThreadCreate, BeginThreadGivesAWaitableHandleAndALargeStack) {
  struct Arg {
    std::atomic<DWORD> tid{0};
    size_t stack = 0;
  } arg;
  auto proc = [](void* p) {
    auto* a = static_cast<Arg*>(p);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    // The thread measures its own stack and stores it in a plain field. The test reads that field
    // only after the wait on the handle, so no atomic is needed for it.
    pthread_attr_getstacksize(&attr, &a->stack);
    pthread_attr_destroy(&attr);
    a->tid = GetCurrentThreadId();
  };
  // 64u << 20 is 67108864 bytes, or 64 MiB; the thread must report at least that much.
  uintptr_t r = _beginthread(proc, 64u << 20, &arg);
  ASSERT_NE(r, static_cast<uintptr_t>(-1));
  // The handle stays usable after the thread has ended, so the caller can wait on it, ask for its
  // id and has to close it.
  HANDLE t = reinterpret_cast<HANDLE>(r);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(arg.tid.load(), GetThreadId(t));
  EXPECT_GE(arg.stack, size_t{64} << 20);
  CloseHandle(t);
}

// A null start function is refused by all three creators, but each reports it differently:
// _beginthread answers -1 and sets errno, _beginthreadex answers 0, and CreateThread answers null
// and sets the last error.
TEST(ThreadCreate, BadArgumentsFail) {
  errno = 0;
  EXPECT_EQ(_beginthread(nullptr, 0, nullptr), static_cast<uintptr_t>(-1));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ThreadPriority, RecordedPerThreadAndReadBack) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, waitForEvent, go, 0, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(t), -1);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);  // not the caller's

  // Order matters in this table: 0 is the last accepted value, so after 3, -3 and 16 are refused
  // the priority must still read 0.
  struct Case {
    int priority;
    BOOL ok;
  } cases[] = {{-15, TRUE}, {-2, TRUE}, {2, TRUE}, {15, TRUE}, {0, TRUE}, {3, FALSE}, {-3, FALSE}, {16, FALSE}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetThreadPriority(t, c.priority), c.ok) << c.priority;
    if (c.ok) {
      EXPECT_EQ(GetThreadPriority(t), c.priority);
    }
  }
  EXPECT_EQ(GetThreadPriority(t), 0);  // the refused values changed nothing
  SetEvent(go);
  WaitForSingleObject(t, 5000);
  CloseHandle(t);
  CloseHandle(go);

  // A closed handle answers the error value, which is positive.
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetThreadPriority(t, 0));
}

TEST(ThreadPriority, PseudoHandleIsTheCallingThread) {
  int seen = 0;
  // A thread of its own keeps the lowered priority away from the test's thread, which is checked
  // after the join.
  std::thread([&] {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    seen = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_EQ(seen, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  EXPECT_EQ(win32::linuxThreadId(GetCurrentThread()), gettid());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
}

TEST(ThreadSleep, SleepWaitsAndYieldReturns) {
  auto start = std::chrono::steady_clock::now();
  Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  Sleep(0);
  EXPECT_TRUE(SwitchToThread());
}

// The naming record as 64-bit Windows code builds it.
struct NameRecord {
  DWORD type;
  // Alignment puts the pointer at offset 8, the thread id at 16 and the flags at 20. The record is
  // 24 bytes long, which is why it is passed as three 8-byte arguments.
  const char* name;
  DWORD threadId;
  DWORD flags;
};

TEST(ThreadNaming, NamingExceptionNamesTheThreadAndIsCaught) {
  std::string linuxName, debuggerName;
  bool caught = false;
  std::thread([&] {
    NameRecord r{0x1000, "TeskWorkerThreadNumber7", 0xFFFFFFFFu, 0};
    try {
      win32::raiseException(MS_VC_EXCEPTION, 0, 3, reinterpret_cast<const ULONG_PTR*>(&r));
    } catch (const win32::RaisedException& e) {
      caught = e.code == MS_VC_EXCEPTION && e.arguments.size() == 3;
    }
    // Both names are read while the thread is still running, because pthread_self() and the
    // current thread id refer to it only there.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    linuxName = buf;
    debuggerName = win32::debuggerThreadName(GetCurrentThreadId());
  }).join();
  EXPECT_TRUE(caught);
  EXPECT_EQ(linuxName, "TeskWorkerThrea");  // Linux keeps 15 bytes
  EXPECT_EQ(debuggerName, "TeskWorkerThreadNumber7");
}

TEST(ThreadNaming, OtherExceptionsAndBadRecordsNameNothing) {
  std::string before = win32::debuggerThreadName(GetCurrentThreadId());
  NameRecord wrongType{0x2000, "x", 0xFFFFFFFFu, 0};
  NameRecord good{0x1000, "y", 0xFFFFFFFFu, 0};
  // Each case breaks one condition: the record type, the argument count, the exception code, or
  // the presence of a record. With two arguments only 16 bytes are announced, which ends before
  // the thread id. The exception must still be thrown in every case.
  struct Case {
    DWORD code;
    DWORD count;
    const void* args;
  } cases[] = {{MS_VC_EXCEPTION, 3, &wrongType},
               {MS_VC_EXCEPTION, 2, &good},
               {0xE0000001u, 3, &good},
               {MS_VC_EXCEPTION, 0, nullptr}};
  for (const Case& c : cases) {
    EXPECT_THROW(win32::raiseException(c.code, 0, c.count, static_cast<const ULONG_PTR*>(c.args)),
                 win32::RaisedException);
  }
  EXPECT_EQ(win32::debuggerThreadName(GetCurrentThreadId()), before);
}

}  // namespace
