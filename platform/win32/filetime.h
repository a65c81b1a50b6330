// File times of the stand-in: the times of an open file, FILETIME to calendar time (UTC)
// and back, and the comparison of two FILETIMEs. FILETIME counts 100 ns since 1601-01-01.
#pragma once

#include "platform/win32/win32types.h"

// The creation, last-access and last-write times of an open file (null skips one); Linux
// keeps no creation time, so it reads as the status-change time. FALSE with
// ERROR_INVALID_HANDLE when h is not an open file.
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// FALSE (ERROR_INVALID_PARAMETER) for times past 30827 or a null argument.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// FALSE (ERROR_INVALID_PARAMETER) for fields out of range.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
