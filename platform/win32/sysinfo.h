// System information of the stand-in: the temporary folder, an in-memory registry, the
// Windows version, memory figures from /proc, processes and module names, the console
// with recorded colour changes, and the environment block.
//
// Paths come back in the stand-in's Windows form: the Linux path with '\' separators
// ("\tmp\tesk-1000\" for /tmp/tesk-1000/), which every file function of the stand-in
// maps back (win32::hostPath).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32types.h"

typedef WCHAR* LPWCH;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef HKEY* PHKEY;
typedef ULONGLONG DWORDLONG;

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161u
#endif

// ---------------------------------------------------------------------------------------
// Temporary folder. TMP or TEMP when set (as on Windows); else a private folder of the
// user, tesk-<uid> (mode 0700) under TMPDIR or /tmp, so that other local users cannot
// plant or redirect files there. A folder of that name that is not the user's own
// private folder makes the call fail (ERROR_ACCESS_DENIED).

// The folder with a trailing separator; its length, or the size needed with the
// terminator when it does not fit into size (nothing written), or 0 on failure.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

// ---------------------------------------------------------------------------------------
// Registry: keys and values in memory, seeded with the computer name (the host name in
// upper case, at most 15 characters) under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName", value "ComputerName".
// Key and value names compare without case, as on Windows.

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key, ERROR_BAD_PATHNAME for a sub key
// that begins with '\', ERROR_INVALID_HANDLE for a key that is not open.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// The stored bytes as they are (a string value holds a terminator only when it was stored
// with one). With null data only the size is reported; ERROR_MORE_DATA (and the size
// needed) when data is too small; ERROR_FILE_NOT_FOUND for a missing value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegCloseKey(HKEY key);

namespace win32 {

// Stores a value (creating the key and its parents) with the bytes as given.
void setRegistryValue(HKEY root, const std::string& subKey, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data);
// Stores a REG_SZ value with its terminator.
void setRegistryString(HKEY root, const std::string& subKey, const std::string& name, const std::string& value);
// Removes a key with its values and sub keys; false when it did not exist.
bool deleteRegistryKey(HKEY root, const std::string& subKey);
// Back to the seeded registry.
void resetRegistry();

}  // namespace win32

// ---------------------------------------------------------------------------------------
// Windows version: 6.1 build 7601 "Service Pack 1" unless a test sets another.

#define VER_PLATFORM_WIN32_NT 2u

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // 148, or 156 for the extended record
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

static_assert(sizeof(OSVERSIONINFOA) == 148, "Windows record size");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "Windows record size");

// FALSE (ERROR_INVALID_PARAMETER) unless the size field is 148 or 156.
BOOL GetVersionExA(LPOSVERSIONINFOA info);

namespace win32 {

struct WindowsVersion {
  DWORD major = 6, minor = 1, build = 7601;
  std::string servicePack = "Service Pack 1";
  WORD servicePackMajor = 1, servicePackMinor = 0;
};
void setWindowsVersion(const WindowsVersion& version);
// Makes GetVersionExA fail, as it may on Windows; false restores it.
void setVersionQueryFails(bool fails);

}  // namespace win32

// ---------------------------------------------------------------------------------------
// Memory figures: the machine's from /proc/meminfo and the process's from /proc/self,
// unless a test sets fixed figures.

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;  // 64
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

typedef struct _PROCESS_MEMORY_COUNTERS {
  DWORD cb;  // 72
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
} PROCESS_MEMORY_COUNTERS, *PPROCESS_MEMORY_COUNTERS;

static_assert(sizeof(MEMORYSTATUSEX) == 64, "Windows record size");
static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 72, "Windows record size");

// FALSE (ERROR_INVALID_PARAMETER) unless dwLength is 64.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
// The counters of the calling process (its pseudo handle or a handle from OpenProcess);
// FALSE for another process, a bad handle or cb below 72.
BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb);

namespace win32 {

// Fixed figures for GlobalMemoryStatusEx (dwLength is ignored); null returns to /proc.
void setMemoryStatus(const MEMORYSTATUSEX* status);
// Fixed counters for GetProcessMemoryInfo; null returns to /proc.
void setProcessMemoryCounters(const PROCESS_MEMORY_COUNTERS* counters);

}  // namespace win32

// ---------------------------------------------------------------------------------------
// Processes and module names. An HMODULE of a loaded object is its base address, as on
// Windows. The file names are the Linux files in the Windows form above.

#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_VM_READ 0x0010u
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

// A handle to a running process; null with ERROR_INVALID_PARAMETER when there is no such
// process, ERROR_ACCESS_DENIED when it may not be inspected.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// The file of a module of the process (null module: its executable). Returns the length
// copied; a name that does not fit is cut to size - 1 units and terminated, with
// ERROR_INSUFFICIENT_BUFFER. 0 on failure. Modules other than the executable are known
// only for the calling process.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);

namespace win32 {
// The loaded object whose lowest loadable segment is mapped at base (null: the main
// program), its base, and its file name as the dynamic loader knows it (empty for the
// main program); false when nothing is mapped there.
bool findLoadedObject(const void* base, const void** foundBase, std::string* name, bool* mainProgram);
}  // namespace win32
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, the module that holds the address given as
// moduleName; with a null name, the executable. Named lookups belong to the loader and
// give ERROR_MOD_NOT_FOUND here. The reference count is never changed.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// ---------------------------------------------------------------------------------------
// Console. Standard output and error are consoles when they are terminals: their size is
// the terminal's, and colour attributes become ANSI sequences. Otherwise the console
// calls fail as they do on Windows for redirected output. A ConsoleRecorder turns
// standard output into a console that records text and attribute changes.

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

#define FOREGROUND_BLUE 0x0001u
#define FOREGROUND_GREEN 0x0002u
#define FOREGROUND_RED 0x0004u
#define FOREGROUND_INTENSITY 0x0008u
#define BACKGROUND_BLUE 0x0010u
#define BACKGROUND_GREEN 0x0020u
#define BACKGROUND_RED 0x0040u
#define BACKGROUND_INTENSITY 0x0080u

typedef struct _COORD {
  SHORT X;
  SHORT Y;
} COORD;

typedef struct _SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
} SMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;

// INVALID_HANDLE_VALUE (ERROR_INVALID_HANDLE) for an unknown kind.
HANDLE GetStdHandle(DWORD which);
BOOL SetStdHandle(DWORD which, HANDLE handle);
BOOL GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);

namespace win32 {

struct ConsoleEvent {
  enum Kind { Text, Attribute } kind;
  std::string text;  // Text: the bytes of one write
  WORD attribute;    // Attribute: the attribute set
};

// While alive, standard output is a console of the given attributes and window size, and
// every write and attribute change on it is recorded (nothing reaches the terminal).
class ConsoleRecorder {
 public:
  explicit ConsoleRecorder(WORD attributes = 0x07, SHORT columns = 80, SHORT rows = 25);
  ConsoleRecorder(const ConsoleRecorder&) = delete;
  ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;
  ~ConsoleRecorder();

  std::vector<ConsoleEvent> events() const;
  // All text written, joined.
  std::string text() const;
  WORD attributes() const;
  void clear();

 private:
  friend struct ConsoleState;  // reads and changes the fields under its lock
  ConsoleRecorder* previous_;
  std::vector<ConsoleEvent> events_;
  WORD attributes_;
  SHORT columns_;
  SHORT rows_;
};

}  // namespace win32

// ---------------------------------------------------------------------------------------
// Environment block: "NAME=VALUE" entries of the process environment, each terminated,
// and one more terminator after the last. Free it with FreeEnvironmentStringsW.

LPWCH GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(LPWCH block);
