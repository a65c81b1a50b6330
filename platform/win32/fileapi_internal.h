// Helpers shared by the sources of the name-based file functions.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/win32/win32types.h"

namespace win32 {
namespace fileapi {

// The Win32 code of a failed call on path: like win32ErrorFromErrno, but a missing entry
// whose folder is missing too is ERROR_PATH_NOT_FOUND, as on Windows.
DWORD errorFor(int err, const std::string& hostName);

// Sets the last error and returns FALSE, for the BOOL functions.
inline BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Seconds and nanoseconds since 1970 as a FILETIME (100-ns ticks since 1601).
FILETIME fileTime(const struct timespec& t);

// The Win32 attributes of a stat record.
DWORD attributes(const struct stat& st);

// Deletes a file, or a folder with everything in it (links are removed, not followed).
// Returns 0 or the Win32 code of the first failure.
DWORD removeTree(const std::string& hostName);

}  // namespace fileapi
}  // namespace win32
