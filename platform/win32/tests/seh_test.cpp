// Structured exceptions of the stand-in: translator, RaiseException, faults and mini dumps.
#include "platform/win32/seh.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/win32/files.h"
#include "platform/win32/thread.h"

namespace {

// Raises structured exceptions and checks whether they reach the thread's translator, which can
// turn them into C++ exceptions by throwing. If there is no translator, or it returns,
// RaiseException throws win32::RaisedException instead. A real memory fault is tried in a death
// test, since the process must die of it, and a mini dump is written and read back field by field.
// Translators are set per thread and g_calls is shared by the tests, so each test restores the one
// and resets the other before use.
struct Translated {
  unsigned code;
  DWORD parameters;
  ULONG_PTR first;
};

// The values are copied out of the record, so the catch block does not depend on how long the
// record lives. ExceptionInformation[0] is read even when there are no parameters.
void throwingTranslator(unsigned int code, EXCEPTION_POINTERS* info) {
  throw Translated{code, info->ExceptionRecord->NumberParameters, info->ExceptionRecord->ExceptionInformation[0]};
}

// A plain int is enough because the tests that count raise their exceptions on their own thread.
int g_calls = 0;
void countingTranslator(unsigned int, EXCEPTION_POINTERS*) { ++g_calls; }

// Restores the thread's previous translator on every way out.
struct TranslatorScope {
  // Setting the new translator returns the old one, so a single call both installs and saves.
  explicit TranslatorScope(_se_translator_function t) : previous(_set_se_translator(t)) {}
  ~TranslatorScope() { _set_se_translator(previous); }
  _se_translator_function previous;
};

// Reads a little-endian number by starting at the highest byte: 34 12 00 00 gives 0x1234. The cast
// to uint8_t stops bytes from 0x80 up being sign-extended. The caller must make sure that at + 3
// lies inside the string.
uint32_t u32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

}  // namespace

TEST(Seh, TranslatorIsPerThreadAndReturnsThePrevious) {
  EXPECT_EQ(_set_se_translator(throwingTranslator), nullptr);
  _se_translator_function other = nullptr;
  std::thread([&] { other = _set_se_translator(countingTranslator); }).join();
  EXPECT_EQ(other, nullptr);
  // Getting throwingTranslator back shows that the other thread's call did not replace it. The
  // null also leaves this thread as the first line of the test expects to find it.
  EXPECT_EQ(_set_se_translator(nullptr), throwingTranslator);
}

TEST(Seh, RaiseExceptionGoesThroughTheTranslator) {
  TranslatorScope scope(throwingTranslator);
  const ULONG_PTR args[2] = {7, 8};
  try {
    RaiseException(0xE0001234u, 0, 2, args);
    FAIL() << "RaiseException returned";
  } catch (const Translated& t) {
    EXPECT_EQ(t.code, 0xE0001234u);
    EXPECT_EQ(t.parameters, 2u);
    EXPECT_EQ(t.first, 7u);
  }
}

TEST(Seh, WithoutTranslatorOrWhenItReturnsTheExceptionIsRaised) {
  // The cast gives both list elements the same type, which the loop needs to deduce one.
  for (_se_translator_function t : {static_cast<_se_translator_function>(nullptr), &countingTranslator}) {
    TranslatorScope scope(t);
    g_calls = 0;
    try {
      RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
      FAIL() << "RaiseException returned";
    } catch (const win32::RaisedException& e) {
      EXPECT_EQ(e.code, EXCEPTION_ACCESS_VIOLATION);
    }
    // A translator that returns has not handled the exception: it is called once, and
    // RaisedException follows all the same.
    EXPECT_EQ(g_calls, t ? 1 : 0);
  }
}

TEST(Seh, ThreadNamingSkipsTheTranslator) {
  TranslatorScope scope(countingTranslator);
  g_calls = 0;
  // RaiseException takes an array of ULONG_PTR, so the structure is passed as raw words. With
  // 8-byte pointers it fills 24 bytes, which makes 3 parameters. The thread id 0xFFFFFFFF means
  // the calling thread.
  struct {
    DWORD type;
    const char* name;
    DWORD threadId;
    DWORD flags;
  } info = {0x1000, "seh-namer", 0xFFFFFFFFu, 0};
  try {
    // The test accepts both a return and an exception here; what matters is that the translator
    // was not called and the name was recorded.
    RaiseException(MS_VC_EXCEPTION, 0, sizeof info / sizeof(ULONG_PTR), reinterpret_cast<const ULONG_PTR*>(&info));
  } catch (...) {
  }
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(win32::debuggerThreadName(GetCurrentThreadId()), "seh-namer");
}

TEST(Seh, ProcessIdentity) {
  EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(intptr_t(-1)));
}

namespace {

// For an access violation the first parameter is nonzero for a write and the second is the
// address. The text goes to stderr because the death test matches against that.
void reportingTranslator(unsigned int code, EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  std::fprintf(stderr, "translated %x: %s of %#lx from %s\n", code, r->ExceptionInformation[0] ? "write" : "read",
               static_cast<unsigned long>(r->ExceptionInformation[1]), r->ExceptionAddress ? "code" : "nowhere");
  throw 1;  // caught in the signal handler
}

}  // namespace

TEST(SehDeathTest, FaultOnAThreadWithTranslatorCallsItThenDies) {
  // The threadsafe style runs the test program afresh for the child instead of going on from a
  // fork, which matters because other tests here start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Address 64 lies in the unmapped first page and appears as 0x40 in the message. volatile keeps
  // the compiler from reasoning about the address and dropping the store.
  EXPECT_DEATH(
      {
        _set_se_translator(reportingTranslator);
        volatile uintptr_t address = 64;
        *reinterpret_cast<volatile int*>(address) = 1;
      },
      "translated c0000005: write of 0x40 from code");
}

TEST(Seh, MiniDumpHoldsTheExceptionAndProcess) {
  // mkdtemp writes the final name over the X characters, so this must be an array and not a
  // pointer to a literal.
  char dir[] = "/tmp/tk_seh_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/t.dmp";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The values are invented and differ from one another, so a field written to the wrong place
  // shows up when the dump is read.
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
  record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
  record.NumberParameters = 1;
  record.ExceptionInformation[0] = 99;
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  MINIDUMP_EXCEPTION_INFORMATION info = {4242, &pointers, TRUE};
  EXPECT_TRUE(
      MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr));
  CloseHandle(file);
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header takes 32 bytes; this check comes before u32 reads the stream count at 8 and the
  // directory's position at 12.
  ASSERT_GE(b.size(), 32u);
  EXPECT_EQ(b.substr(0, 4), "MDMP");
  ASSERT_EQ(u32(b, 8), 2u);  // streams
  uint32_t dirAt = u32(b, 12);
  bool sawException = false, sawMisc = false;
  for (uint32_t i = 0; i < 2; ++i) {
    // A directory entry is 12 bytes: type, size and position. The second entry thus has its type
    // at dirAt + 12, its size at dirAt + 16 and its position at dirAt + 20.
    uint32_t type = u32(b, dirAt + 12 * i), size = u32(b, dirAt + 12 * i + 4), at = u32(b, dirAt + 12 * i + 8);
    // Widening to size_t first keeps the sum from wrapping at 32 bits and passing by mistake.
    ASSERT_LE(size_t(at) + size, b.size());
    // The streams may come in either order, so each is recognised by its type and noted in a flag.
    if (type == MINIDUMP_EXCEPTION_STREAM) {
      sawException = true;
      EXPECT_EQ(u32(b, at), 4242u);  // thread
      // The exception record starts 8 bytes into the stream, after the thread id and padding. Its
      // code is therefore at 8, the address at 24, the parameter count at 32 and the first
      // parameter at 40.
      EXPECT_EQ(u32(b, at + 8), EXCEPTION_INT_DIVIDE_BY_ZERO);
      EXPECT_EQ(u32(b, at + 24), 0x1234u);  // address (low half)
      EXPECT_EQ(u32(b, at + 32), 1u);       // parameters
      EXPECT_EQ(u32(b, at + 40), 99u);
    } else if (type == MINIDUMP_MISC_INFO_STREAM) {
      sawMisc = true;
      EXPECT_EQ(u32(b, at + 8), GetCurrentProcessId());
    }
  }
  EXPECT_TRUE(sawException);
  EXPECT_TRUE(sawMisc);
  // Without exception information only the process stream is written; a bad handle fails.
  EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), INVALID_HANDLE_VALUE, MiniDumpNormal,
                                 nullptr, nullptr, nullptr));
  // The file goes first, because rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(dir);
}
