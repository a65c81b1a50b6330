// System information over Windows services: version text, module and executable names
// in UTF-8, the temporary folder, the computer name, memory figures, the console size,
// absolute paths, and console output with colours given as ANSI escape sequences.
#pragma once

#include <cstdint>

#include "platform/win32/windows.h"

namespace TUtils {

// Writes the version text into dst, which must have room for 186 characters.
void getOSVersionString(char* dst);
// The version text in a buffer of the library, built on the first call.
const char* getOSVersionText();

// The executable of a process (pid 0: this one) as UTF-8: 1, or 0 when the process cannot
// be opened; buf holds the empty text when the name cannot be read.
int getProcessFileName(char* buf, int size, DWORD pid);
// The folder of this process's executable, with its trailing separator; 1.
int getExecutableFolder(char* buf, int size);
// The file of the module that holds address (null: the library's own module): 0, a
// Windows error code, or -1 for a null buf or size < 1.
int getModuleFileName(char* buf, int size, const void* address);

// The temporary folder without trailing separators; "C:" when it cannot be found, the
// empty text when buf is too small for it.
void getTempPath(char* buf, int size);

// The computer name in lower case: 0 and the bytes stored in size (in: the bytes of buf),
// or -1 with size 0.
int getComputerName(char* buf, DWORD* size);

// Memory in MB: installed physical memory rounded up to a multiple of 16, the process's
// virtual address space rounded up to 4, and the smaller of available physical memory and
// available address space rounded up to 16. 0 when the figures cannot be read.
int getTotalPhysicalMemoryMB();
int getTotalVirtualMemoryMB();
int getAvailableMemoryMB();

// "Working set: %lld MB" into buf: true when it fit (buf holds the empty text otherwise).
bool getWorkingSetText(char* buf, int size);
// The working set in MB; all bits set on failure.
uint64_t getWorkingSetMB();

// The visible console window: 1 with its columns and rows, 0 when there is no console.
int getConsoleSize(int* columns, int* rows);
// The visible window's width in columns; 0 when there is no console.
int getConsoleWidth();

// True when the second character is ':' or the path starts with two backslashes or two
// slashes; false for a null or empty path.
bool isAbsolutePath(const char* path);
bool isRelativePath(const char* path);

}  // namespace TUtils

// Writes text to the console's standard output. Without colours, escape sequences
// (ESC up to and including the next 'm') are removed; with colours, the known sequences
// set the console's foreground on the saved background, and "[0m" restores the saved
// attributes, which are restored again at the end.
void tutils_cprint(bool colours, const char* text);
void tutils_cprintf(bool colours, const char* format, ...) __attribute__((format(printf, 2, 3)));
