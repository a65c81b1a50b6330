// System information and coloured console output over the Win32 services.
#include "foundation/sysinfo.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/debugprint.h"
#include "foundation/utf.h"

namespace TUtils {

namespace {

const DWORD kProcessAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410

// Converts a UTF-16 name into buf of size bytes, always terminated (size >= 1).
void wideToBuf(const WCHAR* wide, char* buf, int size) {
  int n = size > 1 ? utf16ToUtf8(wide, buf, size - 1) : 0;
  // A failed conversion (negative n) leaves an empty string; size - 1 above keeps a byte for the
  // terminator.
  buf[n < 0 ? 0 : n] = 0;
}

// The main module's name of process into buf; false when it cannot be read.
bool mainModuleName(HANDLE process, char* buf, int size) {
  std::vector<WCHAR> wide(static_cast<size_t>(size));
  if (GetModuleFileNameExW(process, nullptr, wide.data(), static_cast<DWORD>(size)) == 0) return false;
  wideToBuf(wide.data(), buf, size);
  return true;
}

// Byte counts to MB, rounded up to a multiple of step, as 32-bit values.
int roundedMB(DWORDLONG bytes, uint32_t step) {
  // Fractions of a MB are cut off first, then the step rounds up: 16300 with step 16 gives 16315 /
  // 16 * 16 = 16304.
  uint32_t mb = static_cast<uint32_t>(bytes >> 20);
  return static_cast<int>((mb + step - 1) / step * step);
}

bool memoryStatus(MEMORYSTATUSEX* m) {
  *m = MEMORYSTATUSEX{};
  // The call checks this field to recognise the structure, so it must be set first.
  m->dwLength = sizeof *m;  // 64
  return GlobalMemoryStatusEx(m) != FALSE;
}

bool workingSetBytes(SIZE_T* bytes) {
  HANDLE process = OpenProcess(kProcessAccess, FALSE, GetCurrentProcessId());
  if (!process) return false;
  PROCESS_MEMORY_COUNTERS counters{};
  const bool ok = GetProcessMemoryInfo(process, &counters, sizeof counters) != FALSE;  // 72 bytes
  CloseHandle(process);
  if (ok) *bytes = counters.WorkingSetSize;
  return ok;
}

}  // namespace

// dst must hold at least 186 bytes, the limit passed to both formatting calls.
void getOSVersionString(char* dst) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;  // 148
  if (GetVersionExA(&v))
    safeSnprintf(dst, 186, "Microsoft(tm) Windows(tm), version %i.%i, %.185s", static_cast<int>(v.dwMajorVersion),
                 static_cast<int>(v.dwMinorVersion), v.szCSDVersion);
  else
    safeSnprintf(dst, 186, "Generic Microsoft(tm) Windows(tm)");
}

const char* getOSVersionText() {
  static char text[512];
  // A function-local static is initialised once, even with concurrent first callers, so the text
  // is built a single time and later calls return the same buffer.
  static const bool built = (getOSVersionString(text), true);
  (void)built;
  return text;
}

// Answers 1 once the process could be opened, even if its name could not be read; buf is then
// empty, so callers must look at it too.
int getProcessFileName(char* buf, int size, DWORD pid) {
  if (!buf || size < 1) return 0;
  buf[0] = 0;
  if (pid == 0) {
    mainModuleName(GetCurrentProcess(), buf, size);
    return 1;
  }
  HANDLE process = OpenProcess(kProcessAccess, FALSE, pid);
  if (!process) return 0;
  mainModuleName(process, buf, size);
  CloseHandle(process);
  return 1;
}

int getExecutableFolder(char* buf, int size) {
  getProcessFileName(buf, size, 0);
  if (!buf || size < 1 || !buf[0]) return 1;
  int i = static_cast<int>(std::strlen(buf)) - 1;
  while (i >= 1 && buf[i] != '\\' && buf[i] != '/') --i;
  buf[i >= 1 ? i + 1 : 1] = 0;
  return 1;
}

int getModuleFileName(char* buf, int size, const void* address) {
  if (!buf || size < 1) return -1;
  buf[0] = 0;
  HMODULE module = nullptr;
  // Without an address this function's own is used, so the result names the module that contains
  // this code, which may be a DLL rather than the executable.
  const void* where = address ? address : reinterpret_cast<const void*>(&getModuleFileName);
  // The first flag makes the call read the pointer as an address instead of a name; the second
  // leaves the reference count alone, so module is not released here.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(where), &module))
    return static_cast<int>(GetLastError());
  WCHAR small[512];
  std::vector<WCHAR> large;
  WCHAR* wide = small;
  if (size > 512) {
    large.resize(static_cast<size_t>(size));
    wide = large.data();
  }
  if (GetModuleFileNameExW(GetCurrentProcess(), module, wide, static_cast<DWORD>(size)) == 0)
    return static_cast<int>(GetLastError());
  wideToBuf(wide, buf, size);
  return 0;
}

void getTempPath(char* buf, int size) {
  if (!buf || size < 1) return;
  // n is 0 on failure, the length without terminator on success, and the needed size including it
  // when buf is too small; the branches below tell these apart.
  DWORD n = GetTempPathA(static_cast<DWORD>(size), buf);
  if (n == 0) {
    safeSnprintf(buf, size, "%s", "C:");  // cut to size - 1 characters
    return;
  }
  if (n >= static_cast<DWORD>(size)) {  // did not fit: nothing was written
    buf[0] = 0;
    return;
  }
  // "C:\Temp\" becomes "C:\Temp"; the first character stays even if it is a separator.
  int len = static_cast<int>(n);
  while (len > 1 && (buf[len - 1] == '\\' || buf[len - 1] == '/')) --len;
  buf[len] = 0;
}

int getComputerName(char* buf, DWORD* size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    *size = 0;
    return -1;
  }
  // The query overwrites *size with the stored byte count, and both numbers are needed to place
  // the terminator.
  const DWORD capacity = *size;
  if (!buf || capacity == 0 ||
      RegQueryValueExA(key, "ComputerName", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    *size = 0;
    return -1;
  }
  // A registry string need not hold its terminator: end the text within the stored bytes.
  const DWORD stored = *size;
  // An unterminated "PC1" (3 bytes) gets its 0 at index 3 in a buffer of 16; in a buffer of 3 the
  // last character is given up and "PC" remains.
  if (stored == 0)
    buf[0] = 0;
  else if (buf[stored - 1] != 0)
    buf[stored < capacity ? stored : stored - 1] = 0;
  for (char* p = buf; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  RegCloseKey(key);
  return 0;
}

int getTotalPhysicalMemoryMB() {
  MEMORYSTATUSEX m;
  return memoryStatus(&m) ? roundedMB(m.ullTotalPhys, 16) : 0;
}

int getTotalVirtualMemoryMB() {
  MEMORYSTATUSEX m;
  return memoryStatus(&m) ? roundedMB(m.ullTotalVirtual, 4) : 0;
}

int getAvailableMemoryMB() {
  MEMORYSTATUSEX m;
  if (!memoryStatus(&m)) return 0;
  return roundedMB(m.ullAvailPhys < m.ullAvailVirtual ? m.ullAvailPhys : m.ullAvailVirtual, 16);
}

bool getWorkingSetText(char* buf, int size) {
  if (!buf || size < 1) return false;
  buf[0] = 0;
  SIZE_T bytes;
  if (!workingSetBytes(&bytes)) return false;
  int n = _snprintf(buf, static_cast<size_t>(size), "Working set: %lld MB", static_cast<long long>(bytes >> 20));
  // _snprintf gives a negative value when the text is cut and exactly size when only the
  // terminator did not fit. "Working set: 25 MB" has 18 characters and so needs size 19.
  if (n < 0 || n > size - 1) {
    buf[0] = 0;  // not cut, and never left without its terminator
    return false;
  }
  return true;
}

uint64_t getWorkingSetMB() {
  SIZE_T bytes;
  // 0 can be a real answer below 1 MB, so failure is all bits set.
  return workingSetBytes(&bytes) ? bytes >> 20 : ~uint64_t{0};
}

int getConsoleSize(int* columns, int* rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Window edges are inclusive: columns 0 to 119 give 119 - 0 + 1 = 120.
  if (columns) *columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows) *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return 1;
}

int getConsoleWidth() {
  int columns = 0;
  return getConsoleSize(&columns, nullptr) ? columns : 0;
}

bool isAbsolutePath(const char* path) {
  if (!path || !path[0]) return false;
  if (path[1] == ':') return true;
  return (path[0] == '\\' && path[1] == '\\') || (path[0] == '/' && path[1] == '/');
}

bool isRelativePath(const char* path) { return !isAbsolutePath(path); }

}  // namespace TUtils

namespace {

const char kEsc = 0x1B;
const int kEscMax = 64;

// The console state saved by the printers, shared by the whole process.
CONSOLE_SCREEN_BUFFER_INFO g_savedConsole;
WORD g_background;

struct ColourEntry {
  const char* sequence;  // after the ESC
  WORD foreground;
  bool restore;
};
// foreground holds Win32 attribute bits (1 blue, 2 green, 4 red, 8 bright), so 6 is red plus
// green; the restore entry does not use it.
const ColourEntry kColours[] = {
    {"[0;31m", 4, false},  {"[0;32m", 2, false}, {"[0;33m", 6, false}, {"[0;34m", 3, false},
    {"[1;34m", 11, false}, {"[0;35m", 5, false}, {"[0m", 0, true},
};

void writeText(HANDLE out, const char* text, size_t len) {
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(len), &written, nullptr);
}

void applySequence(HANDLE out, const char* sequence) {
  for (const ColourEntry& e : kColours) {
    // Skips the ESC in sequence[0]. The compared text includes the 'm', so "[0m" does not match
    // "[0;31m". Sequences not in the table leave the colour as it is.
    if (std::strncmp(sequence + 1, e.sequence, std::strlen(e.sequence)) == 0) {
      SetConsoleTextAttribute(out,
                              e.restore ? g_savedConsole.wAttributes : static_cast<WORD>(e.foreground | g_background));
      return;
    }
  }
}

// Writes a non-empty text (steps after the empty-text check).
void printText(bool colours, const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  GetConsoleScreenBufferInfo(out, &g_savedConsole);
  g_background = g_savedConsole.wAttributes & 0xF0;
  if (out == INVALID_HANDLE_VALUE) {
    std::puts("tutils_cprint: Invalid handle!");
    return;
  }
  const size_t len = std::strlen(text);
  std::vector<char> plain;
  plain.reserve(len + 1);
  if (!colours) {
    for (size_t i = 0; i < len; ++i) {
      // An ESC without a later 'm' drops the rest of the text.
      if (text[i] == kEsc) {
        while (i < len && text[i] != 'm') ++i;  // drops the sequence with its 'm'
        continue;
      }
      plain.push_back(text[i]);
    }
    writeText(out, plain.data(), plain.size());
    return;
  }
  char sequence[kEscMax + 1];
  int sequenceLen = -1;  // -1: outside a sequence
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (sequenceLen >= 0) {
      sequence[sequenceLen++] = c;
      // Tested before the 'm', so the longest accepted sequence has 63 characters, ESC included.
      // Breaking off discards the rest of the text, but the code after the loop still writes the
      // pending part and restores the colour.
      if (sequenceLen >= kEscMax) {
        std::puts("tutils_cprint: Incorrect ESC length!");
        sequenceLen = -1;
        break;
      }
      if (c == 'm') {
        // Attributes apply to characters written afterwards, so the text before the sequence must
        // go out before the colour changes.
        writeText(out, plain.data(), plain.size());  // also when empty
        plain.clear();
        sequence[sequenceLen] = 0;
        applySequence(out, sequence);
        sequenceLen = -1;
      }
    } else if (c == kEsc) {
      sequence[0] = c;
      sequenceLen = 1;
    } else {
      plain.push_back(c);
    }
  }
  if (!plain.empty()) writeText(out, plain.data(), plain.size());
  // Puts back the attributes found on entry, even if the text never reset its colour. An
  // unfinished sequence at the end is dropped.
  SetConsoleTextAttribute(out, g_savedConsole.wAttributes);
}

}  // namespace

void tutils_cprint(bool colours, const char* text) {
  if (!text || !*text) return;
  printText(colours, text);
}

void tutils_cprintf(bool colours, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // _vscprintf uses up the list it is given, so it measures with a copy and args stays usable for
  // the formatting below.
  va_copy(measure, args);
  const int n = _vscprintf(format, measure);
  va_end(measure);
  if (n <= 0) {
    va_end(args);
    return;
  }
  char small[2048];
  std::vector<char> large;
  char* buf = small;
  if (n + 1 > static_cast<int>(sizeof small)) {
    large.resize(static_cast<size_t>(n) + 1);
    buf = large.data();
  }
  _vsnprintf(buf, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  buf[n] = 0;
  printText(colours, buf);
}
