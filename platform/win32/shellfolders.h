// Known folders of the shell (SHGetFolderPathW). The local application data folder is the
// LOCALAPPDATA variable, as Windows sets it, else ~/.local/share.
#pragma once

#include "platform/win32/win32types.h"

typedef int32_t HRESULT;
#ifndef S_OK
#define S_OK 0
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif

#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define SHGFP_TYPE_CURRENT 0

// Writes the folder (at most MAX_PATH units, without a trailing separator) into path.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
