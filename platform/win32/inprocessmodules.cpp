// In-process modules.
#include "platform/win32/inprocessmodules.h"

#include <cstring>
#include <map>
#include <mutex>

namespace win32 {

namespace {

struct Table {
  const InProcessExport* exports;
  int count;
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::map<HMODULE, Table>& modules() {
  static std::map<HMODULE, Table> m;
  return m;
}

// Handles are addresses of these bytes: distinct from every library's base.
unsigned char handleSpace[256];
int nextHandle = 0;

}  // namespace

HMODULE RegisterInProcessModule(const InProcessExport* exports, int count) {
  std::lock_guard<std::mutex> g(lock());
  HMODULE h = reinterpret_cast<HMODULE>(&handleSpace[nextHandle++ % int(sizeof handleSpace)]);
  modules()[h] = Table{exports, count};
  return h;
}

void UnregisterInProcessModule(HMODULE module) {
  std::lock_guard<std::mutex> g(lock());
  modules().erase(module);
}

FARPROC InProcessModuleProc(HMODULE module, const char* name, bool* found) {
  std::lock_guard<std::mutex> g(lock());
  auto it = modules().find(module);
  *found = it != modules().end();
  if (!*found || !name) return nullptr;
  for (int i = 0; i < it->second.count; i++)
    if (std::strcmp(it->second.exports[i].name, name) == 0) return it->second.exports[i].proc;
  return nullptr;
}

}  // namespace win32
