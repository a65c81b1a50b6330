// Child processes and named mutexes of the stand-in.
//
// CreateProcess starts the program with posix_spawn. The command line is split into
// arguments by the rules of the Microsoft C runtime, so the child sees the argv a Windows
// program would. Without an application name the first word names the program: a path is
// taken as it is, a bare name is looked for beside the running executable and then along
// PATH (not in the current folder); ".exe" is tried as well when the name has no
// extension. The child inherits the environment (or gets the given block) and, only with
// inheritHandles, the caller's open descriptors. Process and thread handles are signalled
// when the child has ended.
//
// Named mutexes are shared with other processes through lock files in a private folder
// of the temporary folder ("tkjx-objects-<uid>", mode 0700): a mutex exists while any
// process holds a handle to it, and is owned while a thread holds its owner lock. The
// "Global\" and "Local\" prefixes name the same objects here (there are no sessions).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/sync.h"
#include "platform/win32/win32types.h"

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

// Creation flags (CREATE_SUSPENDED, from thread.h, is refused: a spawned child runs at once).
#define DEBUG_PROCESS 0x00000001u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define CREATE_NO_WINDOW 0x08000000u

#define SYNCHRONIZE 0x00100000u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161u
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193u
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267u
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206u
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288u
#endif

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE while the child runs; then its exit status, or for a child ended by a
// signal: the code given to TerminateProcess, 3 for SIGABRT (as abort() on Windows),
// 0xC0000005 for SIGSEGV and SIGBUS, 0xC000001D for SIGILL, 0xC0000094 for SIGFPE,
// 0xC000013A for SIGINT, 128 + the signal number otherwise.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Kills the child; its exit code becomes exitCode. ERROR_ACCESS_DENIED once it has ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);

// A null or empty name makes a mutex of this process alone. For a name that exists
// (here or in another process) the handle refers to it, the caller does not become owner
// and the last error is ERROR_ALREADY_EXISTS; otherwise it is ERROR_SUCCESS.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
// ERROR_FILE_NOT_FOUND when no process holds the name.
HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, LPCSTR name);
// ERROR_NOT_OWNER unless the calling thread owns the mutex. Waits (WaitForSingleObject and
// the others) take the mutex; the owner may take it again and must release it as often.
// A mutex whose owner thread ended is taken with WAIT_ABANDONED.
BOOL ReleaseMutex(HANDLE mutex);

inline BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                          LPPROCESS_INFORMATION processInformation) {
  return CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                        creationFlags, environment, currentDirectory, startupInfo, processInformation);
}
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
  return CreateMutexW(security, initialOwner, name);
}

namespace win32 {

// A command line split as the Microsoft C runtime splits it for main(): the program name
// ends at the first blank (or the closing quote); in the arguments 2n backslashes before
// a quote give n backslashes and a quote that opens or closes a quoted part, 2n + 1 give
// n backslashes and a literal quote, and "" inside a quoted part is a literal quote.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// What CreateProcess started, for tests: the newest last, at most 64.
struct StartedProcess {
  DWORD processId;
  std::string executable;  // the Linux path that was run
  std::vector<std::string> arguments;
  std::string currentDirectory;  // empty: the caller's
  int showWindow;                // -1 without STARTF_USESHOWWINDOW
  DWORD creationFlags;
};
std::vector<StartedProcess> startedProcesses();

// The folder that holds the lock files of named objects.
std::string namedObjectFolder();

}  // namespace win32
