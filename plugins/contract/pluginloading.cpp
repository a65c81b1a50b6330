// Loading plugin libraries from folder and mask lists into a plugin manager.
#include "plugins/contract/pluginloading.h"

#include <cstring>
#include <string>

#include "foundation/charstring.h"
#include "foundation/debugutils.h"

namespace {

constexpr int kMaxText = 1023;      // a folder-and-mask text
constexpr int kMaxPathUnits = 512;  // the full path of a mask, in UTF-16 units
constexpr int kMaxPath = 511;       // a library path, in UTF-8 bytes

// Looks for another descriptor with the type id of the one under test.
class FindPluginDescCb : public EnumPluginDescCallback {
 public:
  FindPluginDescCb(PluginDesc* exclude, uint64_t typeID) : exclude_(exclude), typeID_(typeID) {}
  int process(PluginDesc* d) override {
    if (d != exclude_ && d && d->getPluginTypeID() == typeID_) {
      found = d;
      return 0;
    }
    return 1;
  }
  PluginDesc* found = nullptr;

 private:
  PluginDesc* exclude_;
  uint64_t typeID_;
};

std::u16string toUtf16(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

std::string toUtf8(const WCHAR* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(n - 1));
  return narrow;
}

// An error of one record named "loadLib" with the system's text for code.
TUtils::ErrorCode loadError(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  TUtils::ErrorCode err("loadLib", static_cast<int>(code), "LoadLibrary failed (%i): %s", static_cast<int>(code),
                        text ? text : "");
  LocalFree(text);
  return err;
}

// Closes a search however the loop over its matches ends.
struct FindGuard {
  HANDLE h;
  ~FindGuard() { FindClose(h); }
};

}  // namespace

// Accepts or rejects each descriptor of a library being loaded.
class AttachDescCb : public EnumPluginDescCallback {
 public:
  AttachDescCb(DefaultPluginManager* manager, TUtils::ProgressCallback* cb, int64_t value)
      : manager_(manager), cb_(cb), value_(value) {}

  int process(PluginDesc* desc) override {
    if (!desc) return 1;
    // Every descriptor of every library record counts, the one being loaded included.
    FindPluginDescCb other(desc, desc->getPluginTypeID());
    manager_->enumPluginDescs(&other);
    if (other.found) {
      if (cb_)
        cb_->warning("Duplicate plugin IDs: %s and %s", other.found->getPluginTypeName(), desc->getPluginTypeName());
    } else {
      if (cb_) cb_->debug("Found plugin \"%s\"", desc->getPluginTypeName());
      desc->attach(value_);
      manager_->registerDesc(desc);
    }
    return 1;
  }

 private:
  DefaultPluginManager* manager_;
  TUtils::ProgressCallback* cb_;
  int64_t value_;
};

HMODULE loadLib(const char* path, TUtils::ErrorCode* err) {
  HMODULE module = LoadLibraryW(toUtf16(path).c_str());
  if (!module) {
    const DWORD code = GetLastError();
    if (err) *err = loadError(code);
  }
  return module;
}

PluginLibDesc* DefaultPluginManager::loadPlugin(const char* path, int64_t value, TUtils::ProgressCallback* cb) {
  if (!path) return nullptr;
  if (cb) cb->debug("Loading plugin \"%s\"", path);
  TUtils::ErrorCode err;
  HMODULE module = loadLib(path, &err);
  if (!module) {
    if (cb) cb->error("Error loading plugin library \"%s\": %s", path, err.error() ? err.head()->message : "");
    return nullptr;
  }
  auto entry =
      reinterpret_cast<GetLibDescFunc>(reinterpret_cast<void*>(GetProcAddress(module, TK_PLUGIN_LIB_ENTRY_NAME)));
  if (!entry) {
    // The module stays loaded; no record is made.
    if (cb) cb->error("Error getting library description \"%s\"", path);
    return nullptr;
  }

  PluginLibRecord record{};
  copyStringBounded(record.path, path, sizeof record.path);
  record.module = module;
  libraries_.append(record);

  PluginLibDesc* lib = nullptr;
  bool attached = false;
  try {
    lib = entry();
    findRecord(module)->lib = lib;
    if (lib) {
      AttachDescCb attach(this, cb, value);
      lib->enumPluginDescs(&attach);
      attached = true;
    }
  } catch (...) {
  }
  if (!attached) {
    // The module stays loaded, and descriptors attached before a failure stay registered.
    if (cb) cb->error("Error loading plugin library \"%s\"", path);
    removeRecord(findRecordIndex(module));
    return nullptr;
  }
  if (cb) cb->debug("Plugin library \"%s\" loaded", path);
  return lib;
}

int DefaultPluginManager::findRecordIndex(HMODULE module) const {
  for (int i = libraries_.count() - 1; i >= 1; i--)
    if (libraries_[i].module == module) return i;
  return -1;
}

PluginLibRecord* DefaultPluginManager::findRecord(HMODULE module) {
  const int i = findRecordIndex(module);
  return i < 0 ? nullptr : &libraries_[i];
}

PluginLibDesc* DefaultPluginManager::loadLibrary(const char* fileMask, int64_t value, TUtils::ProgressCallback* cb) {
  if (!fileMask) return nullptr;
  const std::u16string mask = toUtf16(fileMask);
  WCHAR full[kMaxPathUnits];
  WCHAR* filePart = nullptr;
  const DWORD n = GetFullPathNameW(mask.c_str(), kMaxPathUnits, full, &filePart);
  if (n == 0 || n >= kMaxPathUnits || !filePart) return nullptr;
  *filePart = 0;  // the folder, with its trailing separator
  const std::string folder = toUtf8(full);
  if (cb) cb->debug("loadLibrary(%s)", fileMask);

  WIN32_FIND_DATAW match;
  HANDLE h = FindFirstFileW(mask.c_str(), &match);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int count = 0;
  PluginLibDesc* last = nullptr;
  {
    FindGuard guard{h};
    do {
      const std::string path = folder + toUtf8(match.cFileName);
      if (path.size() > static_cast<size_t>(kMaxPath)) {
        // A cut path could name another file: report the match as not loadable instead.
        if (cb) {
          TUtils::ErrorCode err = loadError(ERROR_FILENAME_EXCED_RANGE);
          cb->error("Error loading plugin library \"%s\": %s", path.c_str(), err.head()->message);
        }
        continue;
      }
      if (PluginLibDesc* lib = loadPlugin(path.c_str(), value, cb)) {
        count++;
        last = lib;
      }
    } while (FindNextFileW(h, &match));
  }
  if (cb) {
    cb->info("%d plugin(s) loaded successfully", count);
    cb->flushMessages();
  }
  return last;
}

namespace TUtils {

bool loadPlugins(PluginManager* pm, const char* folders, const char* masks, int64_t value, ProgressCallback* cb) {
  bool result = true;
  if (pm && folders && masks) {
    ListTokenizer folderItems;
    for (const char* f = folderItems.first(folders); f; f = folderItems.next()) {
      ListTokenizer maskItems;
      for (const char* m = maskItems.first(masks); m; m = maskItems.next()) {
        char text[kMaxText + 1];
        copyStringBounded(text, f, sizeof text);
        appendStringBounded(text, m, sizeof text);
        char* t = text;
        while (*t == ' ' || *t == '\t') t++;
        // A network-share prefix of two equal separators survives the collapse.
        if ((t[0] == '\\' || t[0] == '/') && t[1] == t[0])
          collapseSeparators(t + 2);
        else
          collapseSeparators(t);
        if (cb) cb->info("Loading plugins from \"%s\"", t);
        try {
          pm->loadLibrary(t, value, cb);
        } catch (...) {
          if (cb) cb->error("Fatal error loading plugins.");
          result = false;
        }
      }
    }
  }
  if (cb) cb->info("Finished loading plugins.");
  return result;
}

}  // namespace TUtils
