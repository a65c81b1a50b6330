// Process environment of the Win32 stand-in: the Win32 and C-runtime views of the one
// Linux environment (Windows keeps two copies; here both read and write the same).
#pragma once

#include <cstddef>

#include "platform/win32/win32types.h"

typedef int errno_t;

// Names are compared as Linux does (case-sensitive). Values travel as UTF-16 with the
// byte escapes of win32::widenFileName, so any byte string in the environment survives.

// Copies the value into buffer and returns its length; when it does not fit, returns the
// size needed with the terminator. 0 with ERROR_ENVVAR_NOT_FOUND when the name is not set
// (0 with error 0 for a variable whose value is empty).
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// Sets the variable, or removes it when value is null.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// The C runtime's secure getenv: *required receives the size with the terminator (0 when
// the name is not set, with an empty buffer); ERANGE when the buffer is too small.
errno_t _wgetenv_s(size_t* required, WCHAR* buffer, size_t size, const WCHAR* name);
// Sets the variable; an empty value removes it. EINVAL for a null or empty name, a name
// with '=' or a null value.
errno_t _wputenv_s(const WCHAR* name, const WCHAR* value);
