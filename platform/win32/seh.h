// Structured exceptions of the Win32 stand-in: exception records, the per-thread
// translator, RaiseException, the process pseudo handle and a small mini-dump writer.
//
// Linux has no structured exceptions. RaiseException calls the thread's translator and
// then throws win32::RaisedException (platform/win32/thread.h). A processor fault (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) on a thread with a translator calls the translator from the signal handler (so a
// crash dump can be written); an exception it throws is caught there, since a fault cannot
// be resumed, and the process then dies of the signal (earlier handlers run first).
#pragma once

#include "platform/win32/win32types.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1u

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
#define EXCEPTION_BREAKPOINT 0x80000003u

typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// The registers that matter for a dump; platformContext is the signal's ucontext_t, if any.
typedef struct _CONTEXT {
  DWORD64 Rip;
  DWORD64 Rsp;
  DWORD64 Rbp;
  void* platformContext;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef void (*_se_translator_function)(unsigned int code, EXCEPTION_POINTERS* info);

// Sets the calling thread's translator; returns the previous one.
_se_translator_function _set_se_translator(_se_translator_function translator);

// Calls the thread's translator (which usually throws); when there is none, or it returns,
// raises as win32::raiseException does. The debugger's thread-naming exception (0x406D1388)
// skips the translator, as the accept-all handler around it is always the nearer one.
[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments);

HANDLE GetCurrentProcess();  // the pseudo handle (HANDLE)-1
DWORD GetCurrentProcessId();

// Mini dumps: the file holds the "MDMP" header, a stream directory, the exception stream
// (thread, code, flags, address, parameters) when exception information is given, and a
// misc-info stream with the process id. Other dump types write the same.
typedef enum _MINIDUMP_TYPE { MiniDumpNormal = 0, MiniDumpWithDataSegs = 1, MiniDumpWithFullMemory = 2 } MINIDUMP_TYPE;

typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

typedef struct _MINIDUMP_USER_STREAM_INFORMATION MINIDUMP_USER_STREAM_INFORMATION, *PMINIDUMP_USER_STREAM_INFORMATION;
typedef struct _MINIDUMP_CALLBACK_INFORMATION MINIDUMP_CALLBACK_INFORMATION, *PMINIDUMP_CALLBACK_INFORMATION;

#define MINIDUMP_SIGNATURE 0x504D444Du  // "MDMP"
#define MINIDUMP_VERSION 42899u         // 0xA793
#define MINIDUMP_EXCEPTION_STREAM 6u
#define MINIDUMP_MISC_INFO_STREAM 15u

// FALSE with the last error set when the file cannot be written.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION userStreamParam, PMINIDUMP_CALLBACK_INFORMATION callbackParam);
