// Run-time libraries over the dynamic loader.
#include "platform/win32/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/win32/inprocessmodules.h"
#include "platform/win32/seh.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/text.h"

namespace win32 {
namespace {

// Opens libraries with dlopen and uses the address where each one is mapped as its module handle.
// LoadLibrary records that address with the dlopen handle and a load count, FreeLibrary takes one
// load off and closes one dlopen reference, and GetProcAddress looks names up through the recorded
// handle or a briefly borrowed one. A mutex guards the table, while the loader's error text is
// kept per thread. Failures go through the last error and a null or FALSE answer.
struct LoadedModule {
  void* handle;  // dlopen's
  // Goes up with each successful load and down with each FreeLibrary, in step with dlopen's own
  // reference count. The entry is erased at 0, so a stored count is at least 1 outside the lock.
  int loads;
};

struct Loader {
  std::mutex lock;
  std::map<void*, LoadedModule> modules;  // by mapping address
};

Loader& loader() {
  static Loader* l = new Loader;  // never destroyed: libraries may be freed from static destructors
  return *l;
}

// A successful load leaves the old text in place, so it has meaning only after a failure.
thread_local std::string t_lastLoadError;

HMODULE fail(DWORD code) {
  SetLastError(code);
  return nullptr;
}

bool hasSeparator(const std::string& s) { return s.find_first_of("\\/") != std::string::npos; }

// Whether the file starts like an ELF object.
bool looksLikeElf(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char magic[4] = {};
  bool elf =
      std::fread(magic, 1, 4, f) == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  std::fclose(f);
  return elf;
}

// The mapping address of a dlopen handle: the start of the object that holds its dynamic
// section, as dladdr reports it for any address inside the library.
void* mappingOf(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info;
  if (!dladdr(map->l_ld, &info)) return nullptr;
  return info.dli_fbase;
}

std::atomic<int> loadCalls{0};

HMODULE load(const std::string& name) {
  loadCalls++;
  // A bare name is passed on unchanged so that dlopen runs its own search; hostPath would turn it
  // into a path.
  std::string path = hasSeparator(name) ? hostPath(name) : name;
  if (path.empty()) return fail(ERROR_MOD_NOT_FOUND);
  // dlopen reports failures as text only, so stat tells a missing file and a folder apart
  // beforehand.
  if (hasSeparator(path)) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      t_lastLoadError = path + ": " + std::strerror(errno);
      return fail(ERROR_MOD_NOT_FOUND);
    }
    if (S_ISDIR(st.st_mode)) {
      t_lastLoadError = path + ": is a directory";
      return fail(ERROR_ACCESS_DENIED);
    }
  }
  // RTLD_NOW resolves the imports here, so a library with a missing function fails now and not at
  // its first call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror forgets its message once read, so it is called once and the text is copied.
    const char* text = dlerror();
    t_lastLoadError = text ? text : "cannot load library";
    // The order of these tests matters. stat has already found a file given by path, so "cannot
    // open shared object" at the end means that one of its dependencies is missing.
    if (!hasSeparator(path)) return fail(ERROR_MOD_NOT_FOUND);
    if (!looksLikeElf(path)) return fail(ERROR_BAD_EXE_FORMAT);
    if (t_lastLoadError.find("undefined symbol") != std::string::npos) return fail(ERROR_PROC_NOT_FOUND);
    if (t_lastLoadError.find("cannot open shared object") != std::string::npos) return fail(ERROR_MOD_NOT_FOUND);
    return fail(ERROR_BAD_EXE_FORMAT);
  }
  void* base = mappingOf(handle);
  // Without a mapping address there is no handle to give out, so the dlopen reference is returned
  // at once.
  if (!base) {
    dlclose(handle);
    t_lastLoadError = path + ": no mapping found";
    return fail(ERROR_BAD_EXE_FORMAT);
  }
  Loader& l = loader();
  std::lock_guard<std::mutex> g(l.lock);
  // A new entry starts with a count of 0, so the first load makes it 1.
  LoadedModule& m = l.modules[base];
  m.handle = handle;  // the same handle for every load of one library
  m.loads++;
  return static_cast<HMODULE>(base);
}

// A dlopen reference to the object mapped at base that LoadLibrary did not load; the caller
// closes it. Null when nothing is mapped there.
void* referenceMapped(const void* base) {
  std::string name;
  bool mainProgram = false;
  if (!base || !win32::findLoadedObject(base, nullptr, &name, &mainProgram)) return nullptr;
  // RTLD_NOLOAD gives a handle only for an object already in the process, but still adds a
  // reference that has to be closed. The main program is opened with a null name.
  return dlopen(mainProgram ? nullptr : name.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

std::string lastLoadError() { return t_lastLoadError; }

int moduleLoadCount(HMODULE module) {
  Loader& l = loader();
  std::lock_guard<std::mutex> g(l.lock);
  auto it = l.modules.find(module);
  return it == l.modules.end() ? 0 : it->second.loads;
}

int loadLibraryCalls() { return loadCalls.load(); }

}  // namespace win32

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) return win32::fail(ERROR_INVALID_PARAMETER);
  return win32::load(win32::narrowFileName(fileName));
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName) return win32::fail(ERROR_INVALID_PARAMETER);
  return win32::load(fileName);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return win32::fail(ERROR_INVALID_PARAMETER);
  return GetModuleHandleA(win32::narrowFileName(moduleName).c_str());
}

BOOL FreeLibrary(HMODULE module) {
  // This handle never enters the table, so it is answered before the look-up.
  if (module && module == win32::kernel32Module()) return TRUE;
  win32::Loader& l = win32::loader();
  void* handle;
  {
    std::lock_guard<std::mutex> g(l.lock);
    auto it = l.modules.find(module);
    if (!module || it == l.modules.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // Copied before the count drops, because erasing the entry makes the iterator invalid.
    handle = it->second.handle;
    if (--it->second.loads == 0) l.modules.erase(it);
  }
  // Called after the lock is released: unloading runs the library's destructors, and one that
  // calls FreeLibrary would otherwise lock the same non-recursive mutex again.
  if (dlclose(handle) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Names only: ordinals (values below 0x10000) are not exported here.
  if (!procName || reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (module && module == win32::kernel32Module()) {
    FARPROC fn = win32::kernel32Proc(procName);
    if (!fn) SetLastError(ERROR_PROC_NOT_FOUND);
    return fn;
  }
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  bool inProcess = false;
  if (FARPROC fn = win32::InProcessModuleProc(module, procName, &inProcess)) return fn;
  // The module is an in-process one that lacks this name, so the dynamic loader is not asked.
  if (inProcess) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = nullptr;
  bool borrowed = false;
  {
    win32::Loader& l = win32::loader();
    std::lock_guard<std::mutex> g(l.lock);
    auto it = l.modules.find(module);
    if (it != l.modules.end()) handle = it->second.handle;
  }
  // The module was mapped by other means than LoadLibrary, so a reference is borrowed for the
  // length of this call.
  if (!handle) {
    handle = win32::referenceMapped(module);
    borrowed = handle != nullptr;
  }
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* sym = dlsym(handle, procName);
  // dlsym also searches the libraries the module depends on; an export is the module's own.
  Dl_info info;
  if (sym && (!dladdr(sym, &info) || info.dli_fbase != static_cast<void*>(module))) sym = nullptr;
  if (borrowed) dlclose(handle);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  // Cleared first so that an older ERROR_INSUFFICIENT_BUFFER is not taken for a cut name below.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetModuleFileNameExW(GetCurrentProcess(), module, fileName, size);
  // With size 10, a cut name gives 9 units and the error, so 10 is returned; a name of exactly 9
  // units gives 9 without the error and stays 9.
  if (n > 0 && size > 0 && n == size - 1 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) return size;
  return n;
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
