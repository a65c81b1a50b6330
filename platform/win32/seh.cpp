// Structured exceptions over C++ exceptions and fault signals, and the mini-dump writer.
#include "platform/win32/seh.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/win32/files.h"
#include "platform/win32/thread.h"

namespace {

thread_local _se_translator_function t_translator = nullptr;

// ---------------------------------------------------------------------------------------
// Fault signals. Handlers are installed once, when the first translator is set; each thread
// with a translator gets an alternate signal stack so that a stack overflow is reported too.

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[sizeof kFaultSignals / sizeof kFaultSignals[0]];

DWORD faultCode(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGFPE:
      if (info->si_code == FPE_INTDIV) return EXCEPTION_INT_DIVIDE_BY_ZERO;
      if (info->si_code == FPE_INTOVF) return EXCEPTION_INT_OVERFLOW;
      if (info->si_code == FPE_FLTDIV) return EXCEPTION_FLT_DIVIDE_BY_ZERO;
      return EXCEPTION_FLT_INVALID_OPERATION;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    default: return EXCEPTION_ACCESS_VIOLATION;
  }
}

void fillContext(CONTEXT* ctx, void* uc) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->platformContext = uc;
#if defined(__x86_64__)
  if (uc) {
    const mcontext_t& m = static_cast<ucontext_t*>(uc)->uc_mcontext;
    ctx->Rip = DWORD64(m.gregs[REG_RIP]);
    ctx->Rsp = DWORD64(m.gregs[REG_RSP]);
    ctx->Rbp = DWORD64(m.gregs[REG_RBP]);
  }
#endif
}

// The page-fault error code of x86-64 has bit 1 set for a write.
bool isWriteFault(void* uc) {
#if defined(__x86_64__)
  return uc && (static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_ERR] & 2);
#else
  (void)uc;
  return false;
#endif
}

void faultHandler(int sig, siginfo_t* info, void* uc) {
  if (_se_translator_function translator = t_translator) {
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = faultCode(sig, info);
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    CONTEXT context;
    fillContext(&context, uc);
    // The faulting instruction; for memory faults the data address goes in the parameters.
    record.ExceptionAddress = context.Rip ? reinterpret_cast<void*>(context.Rip) : info->si_addr;
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
      record.NumberParameters = 2;  // read (0) or write (1), and the address
      record.ExceptionInformation[0] = isWriteFault(uc) ? 1 : 0;
      record.ExceptionInformation[1] = ULONG_PTR(info->si_addr);
    }
    EXCEPTION_POINTERS pointers = {&record, &context};
    try {
      translator(record.ExceptionCode, &pointers);
    } catch (...) {
      // The fault cannot be resumed: what the translator made of it ends here.
    }
  }
  // Hand the signal on to the handler that was there before (a sanitizer's, say), or die of it.
  size_t i = 0;
  while (kFaultSignals[i] != sig) ++i;
  const struct sigaction& prev = g_previous[i];
  if (prev.sa_flags & SA_SIGINFO) {
    prev.sa_sigaction(sig, info, uc);
    return;
  }
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);
  // A fault re-executes and now kills; a signal that was sent must be sent again.
  if (info->si_code <= 0) raise(sig);
}

void installFaultHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i) {
      struct sigaction sa = {};
      sa.sa_sigaction = faultHandler;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&sa.sa_mask);
      sigaction(kFaultSignals[i], &sa, &g_previous[i]);
    }
  });
}

// The calling thread's alternate signal stack, unless it has one already (a sanitizer's).
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
  void ensure() {
    if (memory) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const size_t size = 256 * 1024;
    memory = std::malloc(size);
    if (!memory) return;
    stack_t ss = {};
    ss.ss_sp = memory;
    ss.ss_size = size;
    if (sigaltstack(&ss, nullptr) != 0) {
      std::free(memory);
      memory = nullptr;
    }
  }
};
thread_local AltStack t_altStack;

// ---------------------------------------------------------------------------------------
// Mini dumps, written little-endian field by field.

class DumpWriter {
 public:
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[size_++] = uint8_t(v >> (8 * i));
  }
  void u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
  }
  size_t size() const { return size_; }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t bytes_[512];
  size_t size_ = 0;
};

}  // namespace

_se_translator_function _set_se_translator(_se_translator_function translator) {
  _se_translator_function previous = t_translator;
  t_translator = translator;
  if (translator) {
    t_altStack.ensure();
    installFaultHandlers();
  }
  return previous;
}

void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments) {
  if (code != MS_VC_EXCEPTION) {
    if (_se_translator_function translator = t_translator) {
      EXCEPTION_RECORD record = {};
      record.ExceptionCode = code;
      record.ExceptionFlags = flags;
      record.ExceptionAddress = __builtin_return_address(0);
      record.NumberParameters =
          numberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS ? numberOfArguments : EXCEPTION_MAXIMUM_PARAMETERS;
      if (arguments)
        std::memcpy(record.ExceptionInformation, arguments, record.NumberParameters * sizeof(ULONG_PTR));
      else
        record.NumberParameters = 0;
      CONTEXT context;
      fillContext(&context, nullptr);
      EXCEPTION_POINTERS pointers = {&record, &context};
      translator(code, &pointers);
    }
  }
  win32::raiseException(code, flags, numberOfArguments, arguments);
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PMINIDUMP_USER_STREAM_INFORMATION,
                       PMINIDUMP_CALLBACK_INFORMATION) {
  if (process != GetCurrentProcess() && processId != GetCurrentProcessId()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const EXCEPTION_RECORD* record = exceptionParam && exceptionParam->ExceptionPointers
                                       ? exceptionParam->ExceptionPointers->ExceptionRecord
                                       : nullptr;
  const uint32_t streams = record ? 2 : 1;
  const uint32_t headerSize = 32, directorySize = 12 * streams;
  DumpWriter w;
  // Header.
  w.u32(MINIDUMP_SIGNATURE);
  w.u32(MINIDUMP_VERSION);
  w.u32(streams);
  w.u32(headerSize);  // the stream directory follows the header
  w.u32(0);           // checksum
  w.u32(uint32_t(std::time(nullptr)));
  w.u64(uint64_t(dumpType));
  // Directory: stream type, then location (size, offset) of each stream.
  const uint32_t miscSize = 24, exceptionSize = 168;
  uint32_t at = headerSize + directorySize;
  w.u32(MINIDUMP_MISC_INFO_STREAM);
  w.u32(miscSize);
  w.u32(at);
  at += miscSize;
  if (record) {
    w.u32(MINIDUMP_EXCEPTION_STREAM);
    w.u32(exceptionSize);
    w.u32(at);
  }
  // Misc info: size, flags (process id valid), process id, three times left 0.
  w.u32(miscSize);
  w.u32(1);
  w.u32(processId);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  if (record) {
    w.u32(exceptionParam->ThreadId);
    w.u32(0);
    w.u32(record->ExceptionCode);
    w.u32(record->ExceptionFlags);
    w.u64(uint64_t(uintptr_t(record->ExceptionRecord)));
    w.u64(uint64_t(uintptr_t(record->ExceptionAddress)));
    DWORD n = record->NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record->NumberParameters
                                                                      : EXCEPTION_MAXIMUM_PARAMETERS;
    w.u32(n);
    w.u32(0);
    for (DWORD i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) w.u64(i < n ? record->ExceptionInformation[i] : 0);
    w.u32(0);  // no thread context stream
    w.u32(0);
  }
  DWORD written = 0;
  if (!WriteFile(file, w.data(), DWORD(w.size()), &written, nullptr)) return FALSE;
  if (written != w.size()) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}
