// In-process modules.
#include "platform/win32/inprocessmodules.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <mutex>

namespace win32 {

namespace {

// Keeps a registry that leads from made-up module handles to tables of functions already in the
// process, so that they can be looked up like a loaded library's exports. Registration enters a
// table under a handle, FindInProcessModule goes from a name to that handle, and
// InProcessModuleProc goes from the handle to a function. One mutex guards the map and the handle
// counter. Tables hold bare pointers, so exports and names must outlive their registration.
struct Table {
  const InProcessExport* exports;
  int count;
  const char* name;  // null for a module without a name
};

// Whether a module name matches the registered one: any case, ".dll" optional on either side.
bool sameModuleName(const char* registered, const char* asked) {
  auto stem = [](const char* s) {
    size_t n = std::strlen(s);
    if (n >= 4 && strcasecmp(s + n - 4, ".dll") == 0) n -= 4;
    return n;
  };
  // "Foo.DLL" and "foo" both have a stem of 3 and match; "foo.bar" keeps all 7 characters and does
  // not match "foo".
  const size_t a = stem(registered), b = stem(asked);
  return a == b && strncasecmp(registered, asked, a) == 0;
}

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
  return RegisterNamedInProcessModule(nullptr, exports, count);
}

HMODULE RegisterNamedInProcessModule(const char* name, const InProcessExport* exports, int count) {
  std::lock_guard<std::mutex> g(lock());
  HMODULE h = reinterpret_cast<HMODULE>(&handleSpace[nextHandle++ % int(sizeof handleSpace)]);
  modules()[h] = Table{exports, count, name};
  return h;
}

HMODULE FindInProcessModule(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> g(lock());
  for (const auto& [handle, table] : modules())
    if (table.name && sameModuleName(table.name, name)) return handle;
  return nullptr;
}

void UnregisterInProcessModule(HMODULE module) {
  std::lock_guard<std::mutex> g(lock());
  modules().erase(module);
}

FARPROC InProcessModuleProc(HMODULE module, const char* name, bool* found) {
  std::lock_guard<std::mutex> g(lock());
  auto it = modules().find(module);
  *found = it != modules().end();
  // Null alone is ambiguous: found tells an unknown handle from a known one without that export.
  if (!*found || !name) return nullptr;
  for (int i = 0; i < it->second.count; i++)
    if (std::strcmp(it->second.exports[i].name, name) == 0) return it->second.exports[i].proc;
  return nullptr;
}

}  // namespace win32
