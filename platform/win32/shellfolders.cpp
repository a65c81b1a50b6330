// Known folders from the environment.
#include "platform/win32/shellfolders.h"

#include <cstdlib>
#include <string>

#include "platform/win32/text.h"

// Takes the folder from its own environment variable, else from a subfolder of HOME, and converts
// it to UTF-16; the caller's buffer is written only on success.
HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  std::string dir;
  const char* home = std::getenv("HOME");
  if (folder == CSIDL_LOCAL_APPDATA) {
    const char* v = std::getenv("LOCALAPPDATA");
    if (v && *v)
      dir = v;
    else if (home && *home)
      dir = std::string(home) + "/.local/share";
  } else if (folder == CSIDL_APPDATA) {
    const char* v = std::getenv("APPDATA");
    if (v && *v)
      dir = v;
    else if (home && *home)
      dir = std::string(home) + "/.config";
  } else {
    return E_INVALIDARG;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::u16string wide = win32::widenFileName(dir);
  // Still empty when neither variable gave a folder. A name of MAX_PATH - 1 units is the longest
  // that fits with its terminator.
  if (wide.empty() || wide.size() >= MAX_PATH) return E_FAIL;
  for (size_t i = 0; i <= wide.size(); i++) path[i] = i < wide.size() ? wide[i] : u'\0';
  return S_OK;
}
