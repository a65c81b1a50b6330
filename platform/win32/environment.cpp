// Environment functions of the Win32 stand-in over getenv/setenv/unsetenv.
#include "platform/win32/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/text.h"

namespace {

// setenv and getenv are not safe against each other; the stand-in's own calls are serialised.
std::mutex& envLock() {
  static std::mutex m;
  return m;
}

bool validName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

// Reads a variable; false when it is not set.
bool readVar(const std::string& name, std::string* value) {
  std::lock_guard<std::mutex> g(envLock());
  const char* v = std::getenv(name.c_str());
  if (!v) return false;
  *value = v;
  return true;
}

// Sets (value non-null) or removes a variable; returns 0 or an errno value.
int writeVar(const std::string& name, const std::string* value) {
  if (!validName(name)) return EINVAL;
  std::lock_guard<std::mutex> g(envLock());
  int r = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  return r == 0 ? 0 : errno;
}

// The Win32 size protocol shared by the A and W forms: copy with terminator when it fits.
template <typename Ch>
DWORD copyOut(const std::basic_string<Ch>& v, Ch* buffer, DWORD size) {
  if (v.size() + 1 > size || !buffer) return DWORD(v.size() + 1);
  std::memcpy(buffer, v.data(), v.size() * sizeof(Ch));
  buffer[v.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return DWORD(v.size());
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::string value;
  if (!name || !readVar(win32::narrowFileName(name), &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return copyOut(win32::widenFileName(value), buffer, size);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  std::string value;
  if (!name || !readVar(name, &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return copyOut(value, buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::string v = value ? win32::narrowFileName(value) : std::string();
  int err = writeVar(name ? win32::narrowFileName(name) : std::string(), value ? &v : nullptr);
  if (err) SetLastError(ERROR_INVALID_PARAMETER);
  return err == 0;
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  std::string v = value ? value : "";
  int err = writeVar(name ? name : "", value ? &v : nullptr);
  if (err) SetLastError(ERROR_INVALID_PARAMETER);
  return err == 0;
}

errno_t _wgetenv_s(size_t* required, WCHAR* buffer, size_t size, const WCHAR* name) {
  if (!required || !name || (!buffer && size > 0)) return EINVAL;
  if (buffer) buffer[0] = 0;
  std::string value;
  if (!readVar(win32::narrowFileName(name), &value)) {
    *required = 0;
    return 0;
  }
  std::u16string w = win32::widenFileName(value);
  *required = w.size() + 1;
  if (!buffer) return 0;  // size query
  if (w.size() + 1 > size) return ERANGE;
  std::memcpy(buffer, w.data(), w.size() * sizeof(WCHAR));
  buffer[w.size()] = 0;
  return 0;
}

errno_t _wputenv_s(const WCHAR* name, const WCHAR* value) {
  if (!name || !value) return EINVAL;
  std::string v = win32::narrowFileName(value);
  return writeVar(win32::narrowFileName(name), v.empty() ? nullptr : &v);
}
