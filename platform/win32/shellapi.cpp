// ShellExecute as a recorder.
#include "platform/win32/shellapi.h"

#include <mutex>

namespace win32 {

namespace {

// ShellExecuteW appends its arguments to one process-wide list, which shellExecutes hands out by
// reference and clearShellExecutes empties; one mutex guards the appending and the clearing.
std::mutex& shellMutex() {
  static auto* m = new std::mutex;  // used until exit
  return *m;
}
std::vector<ShellExecuteRecord>& recordsLocked() {
  static auto* r = new std::vector<ShellExecuteRecord>;
  return *r;
}
// Null becomes an empty string, since a string built from a null pointer is undefined.
std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

const std::vector<ShellExecuteRecord>& shellExecutes() { return recordsLocked(); }

void clearShellExecutes() {
  std::lock_guard<std::mutex> g(shellMutex());
  recordsLocked().clear();
}

}  // namespace win32

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int show) {
  // Refused before the append, so such a call leaves no record.
  if (!file || !*file) return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(2));
  std::lock_guard<std::mutex> g(win32::shellMutex());
  win32::recordsLocked().push_back({win32::text(operation), win32::text(file), win32::text(parameters), show});
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
}
