// Initialisation files (".ini") of the stand-in: sections of key=value lines, read and written
// as UTF-8 text. Section and key names compare without regard to case; a write keeps the rest
// of the file as it was.
#pragma once

#include "platform/win32/win32types.h"

// The value of key as a number (leading blanks, an optional sign and digits), or the default
// when the file, the section or the key is missing or the value is not a number.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
// Copies the value (or the default) into buffer, cut to size - 1 units; the count copied.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
// Sets key in section (made when missing); a null value removes the key, a null key the
// whole section. FALSE when the file cannot be written.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
