// File-system operations on UTF-8 names (handed to the wide Win32 and runtime calls), and
// the system's texts for Win32 error codes and errno values. Operations that can fail in
// more than one way return an ErrorCode: empty on success, else one record named after the
// operation, with the system's error number and its text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/charstring.h"
#include "foundation/exceptions.h"

namespace TUtils {

// "(code) " and the system's text of a Win32 error code (line end included); a null string
// for 0, the prefix alone when the system has no text.
CharString getWinErrorMessage(int code);
CharString formatWinError(int code);
// "(errnum) " and the runtime's text for an errno value (at most 128 bytes each); the prefix
// alone for 0.
CharString getErrnoMessage(int errnum);

// Sends the file or folder to the recycle bin, silently. A name of more than 258 UTF-16
// units is refused ("Path length exceeds MAX_PATH") rather than cut: a cut name could name
// another file.
ErrorCode recycleFileOS(const char* fileName);
ErrorCode deleteFile(const char* fileName);
ErrorCode moveFileOS(const char* src, const char* dst);
// The system's copy; an existing dst is overwritten.
ErrorCode copyFileOS(const char* src, const char* dst);
// A byte copy through runtime streams. The copy is written beside dst and takes its place only
// when complete: a failed copy leaves an existing dst as it was, and a new dst as far as it was
// written. A short write without the stream's error flag is no error. Copying a file onto itself
// is refused.
ErrorCode copyFile(const char* src, const char* dst);
// Makes every folder of path up to its last separator: C:\a\b\file.txt makes C:\a\ and
// C:\a\b\. An error on one level is forgotten when a deeper level exists or is made.
ErrorCode createPath(const char* path);
ErrorCode uniRemoveFile(const char* fileName);
ErrorCode uniRemoveDir(const char* folder);
// Makes one folder; an existing folder is no error (an existing file of that name is).
ErrorCode uniMakeDir2(const char* folder);
bool uniMakeDir(const char* folder);

bool uniFileExists(const char* path);
bool isDirectory(const char* path);
// Size in bytes (64 bits: files of 2 GiB and more are common), 0 when it cannot be read.
int64_t uniFileSize(const char* path);
// Modification and last-access times in seconds since 1970; 0 when they cannot be read.
int64_t uniFileModTime(const char* path);
int64_t uniFileAccessTime(const char* path);
// Sets only the last-write time (files and folders); false on failure.
bool setFileModTime(const char* path, int64_t t);
// The length of an open stream in bytes; -1 on failure.
int64_t fileLength(FILE* f);

}  // namespace TUtils
