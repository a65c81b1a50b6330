// Code-page conversion and the mapping of Windows path names to the Linux file system.
#pragma once

#include <string>

#include "platform/win32/win32types.h"

#define CP_ACP 0u
#define CP_UTF8 65001u

// UTF-8 only (CP_ACP is treated as UTF-8). As on Windows, cchSrc -1 converts
// through the terminator and counts it; a zero destination size measures.
// Bytes that are not valid UTF-8 become U+FFFD, as Windows does.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst, LPCSTR defaultChar,
                        BOOL* usedDefault);

// Length of a zero-terminated UTF-16 text in units.
size_t wcslen16(const WCHAR* s);

namespace win32 {

// UTF-16 to UTF-8 bytes for the host file system: surrogate pairs U+DBC0, U+DC00+b
// (the program's escape for a byte b that was not valid UTF-8) become the byte b again,
// so any Linux file name survives a round trip through the wide Win32 interfaces.
std::string narrowFileName(const WCHAR* s);

// Windows path text to a Linux path: '\' becomes '/', and a drive prefix "X:" is
// dropped so that "C:\tmp\a" names /tmp/a. UNC names keep their two leading slashes.
std::string hostPath(const std::string& windowsPath);
inline std::string hostPath(const WCHAR* windowsPath) { return hostPath(narrowFileName(windowsPath)); }

// UTF-8 bytes to UTF-16 with the same byte escapes (the inverse of narrowFileName).
std::u16string widenFileName(const std::string& s);

}  // namespace win32
