// The program's plugin manager: descriptor maps, library records, plugin ids and the
// state stream.
#include "plugins/contract/pluginmanager.h"

#include <cstring>

#include "foundation/charstring.h"

namespace {

// Counts the descriptors it is given and passes them on; remembers when the receiver stopped.
class EnumDescs : public EnumPluginDescCallback {
 public:
  explicit EnumDescs(EnumPluginDescCallback* cb) : cb_(cb) {}
  int process(PluginDesc* desc) override {
    count++;
    if (cb_ && !cb_->process(desc)) {
      stopped = true;
      return 0;
    }
    return 1;
  }
  int count = 0;
  bool stopped = false;

 private:
  EnumPluginDescCallback* cb_;
};

// Whether a library lists a descriptor of the type id.
class EnumThisLibraryPlugins : public EnumPluginDescCallback {
 public:
  explicit EnumThisLibraryPlugins(uint64_t typeID) : typeID_(typeID) {}
  int process(PluginDesc* desc) override {
    if (desc && desc->getPluginTypeID() == typeID_) {
      found = true;
      return 0;
    }
    return 1;
  }
  bool found = false;

 private:
  uint64_t typeID_;
};

// Unregisters and detaches every descriptor of a library that is unloaded.
class DetachDescCb : public EnumPluginDescCallback {
 public:
  DetachDescCb(DefaultPluginManager* manager, int64_t value, void (DefaultPluginManager::*unregister)(PluginDesc*))
      : manager_(manager), value_(value), unregister_(unregister) {}
  int process(PluginDesc* desc) override {
    if (desc) {
      (manager_->*unregister_)(desc);
      desc->detach(value_);
    }
    return 1;
  }

 private:
  DefaultPluginManager* manager_;
  int64_t value_;
  void (DefaultPluginManager::*unregister_)(PluginDesc*);
};

// The file-name part of a path: what follows the last '/' or '\'.
const char* fileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

Plugin* PluginManager::newPlugin(const char* typeName, void* host, uint64_t id) {
  PluginDesc* d = getPluginDesc(typeName);
  return d ? newPlugin(d->getPluginTypeID(), host, id) : nullptr;
}

int SystemLibDesc::enumPluginDescs(EnumPluginDescCallback* cb) {
  return enumPluginDescArray(descs.data(), descs.count(), cb);
}

DefaultPluginManager::DefaultPluginManager() : systemLib_(this), libraries_(100), pluginIDCounter_(0) {
  PluginLibRecord system{};
  system.lib = &systemLib_;
  libraries_.append(system);
}

DefaultPluginManager::~DefaultPluginManager() {
  unloadAllLibraries(0);
  removeAllSystemPluginDescs(0);
}

void DefaultPluginManager::deleteThis() { delete this; }

// ---- Descriptor maps ----

void DefaultPluginManager::registerDesc(PluginDesc* desc) {
  descsByName_.insert(desc->getPluginTypeName(), desc);  // an entry already there stays
  descsByID_.insert(PluginTypeIDKey{desc->getPluginTypeID()}, desc);
}

void DefaultPluginManager::unregisterDesc(PluginDesc* desc) {
  // Only entries that name this descriptor go: a descriptor that was never registered (a
  // rejected duplicate, a second one of a taken name) must not take the first one's entry.
  const char* name = desc->getPluginTypeName();
  if (PluginDesc** d = descsByName_.findValue(name); d && *d == desc) descsByName_.erase(name);
  const PluginTypeIDKey key{desc->getPluginTypeID()};
  if (PluginDesc** d = descsByID_.findValue(key); d && *d == desc) descsByID_.erase(key);
}

PluginDesc* DefaultPluginManager::getPluginDesc(const char* typeName) {
  if (!typeName) return nullptr;
  PluginDesc** d = descsByName_.findValue(typeName);
  return d ? *d : nullptr;
}

PluginDesc* DefaultPluginManager::getPluginDesc(uint64_t typeID) {
  PluginDesc** d = descsByID_.findValue(PluginTypeIDKey{typeID});
  return d ? *d : nullptr;
}

int DefaultPluginManager::enumPluginDescs(EnumPluginDescCallback* cb) {
  EnumDescs counter(cb);
  for (int i = libraries_.count() - 1; i >= 0; i--) {
    PluginLibDesc* lib = libraries_[i].lib;
    if (!lib) continue;  // a library whose description is still being asked for
    lib->enumPluginDescs(&counter);
    if (counter.stopped) break;
  }
  return counter.count;
}

// ---- Libraries ----

int DefaultPluginManager::enumLibraries(EnumPluginLibCallback* cb) {
  const int n = libraries_.count();
  if (cb)
    for (int i = n - 1; i >= 0; i--)
      if (!cb->process(libraries_[i].lib)) break;
  return n;
}

void DefaultPluginManager::detachLibrary(PluginLibDesc* lib, int64_t value) {
  DetachDescCb detach(this, value, &DefaultPluginManager::unregisterDesc);
  lib->enumPluginDescs(&detach);
}

void DefaultPluginManager::removeRecord(int i) {
  const int last = libraries_.count() - 1;
  if (i != last) libraries_[i] = libraries_[last];
  libraries_.setCount(last);
}

bool DefaultPluginManager::unloadLibrary(PluginLibDesc* lib, int64_t value) {
  if (!lib) return false;
  for (int i = libraries_.count() - 1; i >= 1; i--) {
    if (libraries_[i].lib != lib) continue;
    HMODULE module = libraries_[i].module;
    detachLibrary(lib, value);
    const bool freed = FreeLibrary(module) != FALSE;
    removeRecord(i);
    return freed;
  }
  return false;
}

bool DefaultPluginManager::unloadAllLibraries(int64_t value) {
  bool all = true;
  for (int i = libraries_.count() - 1; i >= 1; i--) {
    PluginLibRecord record = libraries_[i];
    if (!record.lib) {
      all = false;
      continue;
    }
    detachLibrary(record.lib, value);
    if (!FreeLibrary(record.module)) all = false;
    removeRecord(i);
  }
  return all;
}

bool DefaultPluginManager::getPluginFileName(Plugin* plugin, char* buf, int bufSize) {
  if (!plugin) return false;
  PluginDesc* d = plugin->getPluginDesc();
  const uint64_t typeID = d ? d->getPluginTypeID() : 0;
  for (int i = 0; i < libraries_.count(); i++) {
    PluginLibDesc* lib = libraries_[i].lib;
    if (!lib) continue;
    EnumThisLibraryPlugins has(typeID);
    lib->enumPluginDescs(&has);
    if (has.found) {
      if (buf) copyStringBounded(buf, libraries_[i].path, bufSize);
      return true;
    }
  }
  return false;
}

FARPROC DefaultPluginManager::getLibraryProcAddress(const char* libFileName, const char* procName) {
  if (!libFileName || !procName) return nullptr;
  for (int i = 0; i < libraries_.count(); i++) {
    const PluginLibRecord& record = libraries_[i];
    if (std::strncmp(fileNamePart(record.path), libFileName, sizeof record.path - 1) != 0) continue;
    return record.module ? GetProcAddress(record.module, procName) : nullptr;
  }
  return nullptr;
}

// ---- System descriptors ----

int DefaultPluginManager::findSystemDesc(PluginDesc* desc) const {
  for (int i = systemLib_.descs.count() - 1; i >= 0; i--)
    if (systemLib_.descs[i] == desc) return i;
  return -1;
}

bool DefaultPluginManager::addSystemPluginDesc(PluginDesc* desc, int64_t value) {
  if (!desc) return true;
  if (findSystemDesc(desc) >= 0) removeSystemPluginDesc(desc, value);
  systemLib_.descs.append(desc);
  registerDesc(desc);
  desc->attach(value);
  return true;
}

bool DefaultPluginManager::removeSystemPluginDesc(PluginDesc* desc, int64_t value) {
  const int i = findSystemDesc(desc);
  if (i < 0) return true;
  TUtils::Table<PluginDesc*>& descs = systemLib_.descs;
  unregisterDesc(desc);
  descs[i] = descs[descs.count() - 1];
  descs.setCount(descs.count() - 1);
  desc->detach(value);
  return true;
}

bool DefaultPluginManager::removeAllSystemPluginDescs(int64_t value) {
  TUtils::Table<PluginDesc*>& descs = systemLib_.descs;
  for (int i = descs.count() - 1; i >= 0; i--) {
    unregisterDesc(descs[i]);
    descs[i]->detach(value);
  }
  descs.freeMem();
  return true;
}

// ---- Plugins ----

Plugin* DefaultPluginManager::newPlugin(uint64_t typeID, void* host, uint64_t id) {
  // Ids past the highest in use are free without a search: the counter usually is.
  auto taken = [this](uint64_t k) { return !plugins_.empty() && k <= plugins_.rbegin()->first && plugins_.count(k); };
  if (id == 0) {
    // Counted in unsigned arithmetic (the counter may have been set to any value); 0 is
    // never handed out, as it means "no id".
    do {
      pluginIDCounter_ = static_cast<int64_t>(static_cast<uint64_t>(pluginIDCounter_) + 1);
    } while (pluginIDCounter_ == 0 || taken(static_cast<uint64_t>(pluginIDCounter_)));
    id = static_cast<uint64_t>(pluginIDCounter_);
  } else {
    if (taken(id)) return nullptr;
    if (static_cast<int64_t>(id) > pluginIDCounter_) pluginIDCounter_ = static_cast<int64_t>(id);
  }
  PluginDesc* d = getPluginDesc(typeID);
  if (!d) return nullptr;
  Plugin* p = d->newPlugin(host);
  if (!p) return nullptr;
  p->id = id;
  // New ids are mostly the highest: added at the end without a search.
  plugins_.emplace_hint(plugins_.end(), id, p);
  return p;
}

void DefaultPluginManager::deletePlugin(Plugin* plugin) {
  if (!plugin) return;
  plugins_.erase(plugin->id);
  if (PluginDesc* d = plugin->getPluginDesc()) d->deletePlugin(plugin);
}

void DefaultPluginManager::deleteAllPlugins() {
  std::map<uint64_t, Plugin*> all;
  all.swap(plugins_);  // a descriptor deleting through the manager finds nothing to change
  for (auto& [id, plugin] : all)
    if (PluginDesc* d = plugin->getPluginDesc()) d->deletePlugin(plugin);
  pluginIDCounter_ = 0;
}

int DefaultPluginManager::enumPlugins(EnumPluginCallback* cb) {
  const int n = static_cast<int>(plugins_.size());
  if (!cb) return n;
  // Step by key, so that the callback may delete the plugin it is given.
  for (auto it = plugins_.begin(); it != plugins_.end();) {
    const uint64_t id = it->first;
    if (!cb->process(it->second)) break;
    it = plugins_.upper_bound(id);
  }
  return n;
}

Plugin* DefaultPluginManager::getPlugin(uint64_t id) {
  auto it = plugins_.find(id);
  return it == plugins_.end() ? nullptr : it->second;
}

void DefaultPluginManager::setPluginID(Plugin* plugin, uint64_t id) {
  if (!plugin) return;
  plugins_.erase(plugin->id);
  plugin->id = id;
  plugins_[id] = plugin;
}

void DefaultPluginManager::setPluginIDCounter(int64_t counter) { pluginIDCounter_ = counter; }

// ---- State stream: version 256 (4 bytes), then the counter (8 bytes), little-endian ----

namespace {
constexpr int32_t kStateVersion = 256;

bool writeAll(PStream* stream, const void* data, uint32_t n) {
  uint32_t done = 0;
  return stream->write(data, n, &done) == 0 && done == n;
}

bool readAll(PStream* stream, void* data, uint32_t n) {
  uint32_t done = 0;
  return stream->read(data, n, &done) == 0 && done == n;
}
}  // namespace

bool DefaultPluginManager::writeState(PStream* stream) {
  if (!stream) return false;
  const int64_t counter = pluginIDCounter_;
  return writeAll(stream, &kStateVersion, 4) && writeAll(stream, &counter, 8);
}

bool DefaultPluginManager::readState(PStream* stream) {
  if (!stream) return false;
  int32_t version = 0;
  if (!readAll(stream, &version, 4) || version != kStateVersion) return false;
  int64_t counter = 0;
  if (!readAll(stream, &counter, 8)) return false;  // a short stream leaves the counter
  pluginIDCounter_ = counter;
  return true;
}

// ---- Creation ----

PluginManager* newDefaultPluginManager() { return new DefaultPluginManager; }

void deleteDefaultPluginManager(PluginManager* pm) {
  if (!pm) return;
  if (auto* d = dynamic_cast<DefaultPluginManager*>(pm))
    d->deleteThis();
  else
    delete pm;
}
