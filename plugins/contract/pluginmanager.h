// The plugin manager: the plugin types the renderer can create (from plugin libraries and
// from in-process registration), the loaded libraries, and every plugin created through
// it, keyed by plugin id. The declaration order of the virtual operations is part of the
// interface (the renderer core calls through it).
#pragma once

#include <cstdint>
#include <map>

#include "foundation/hashmap.h"
#include "foundation/progress.h"
#include "foundation/pstream.h"
#include "foundation/table.h"
#include "plugins/contract/plugindesc.h"
#include "platform/win32/windows.h"

class DefaultPluginManager;

// value: an opaque caller value handed to the descriptors' attach and detach.
// host: an opaque pointer handed to PluginDesc::newPlugin.
class PluginManager : public PluginBase {
 public:
  // Loads every library matching fileMask; the description of the last that loaded, or null.
  virtual PluginLibDesc* loadLibrary(const char* fileMask, int64_t value, TUtils::ProgressCallback* cb) = 0;
  virtual bool unloadLibrary(PluginLibDesc* lib, int64_t value) = 0;
  virtual bool unloadAllLibraries(int64_t value) = 0;
  virtual bool addSystemPluginDesc(PluginDesc* desc, int64_t value) = 0;
  virtual bool removeSystemPluginDesc(PluginDesc* desc, int64_t value) = 0;
  virtual bool removeAllSystemPluginDescs(int64_t value) = 0;
  // Both answer the number of libraries / descriptors, whether or not cb stopped early.
  virtual int enumLibraries(EnumPluginLibCallback* cb) = 0;
  virtual int enumPluginDescs(EnumPluginDescCallback* cb) = 0;
  virtual PluginDesc* getPluginDesc(const char* typeName) = 0;
  virtual PluginDesc* getPluginDesc(uint64_t typeID) = 0;
  // The descriptor of typeName, then newPlugin by its type id.
  virtual Plugin* newPlugin(const char* typeName, void* host, uint64_t id);
  // id 0 takes the next free id from the counter; an id in use answers null.
  virtual Plugin* newPlugin(uint64_t typeID, void* host, uint64_t id) = 0;
  virtual void deletePlugin(Plugin* plugin) = 0;
  virtual void deleteAllPlugins() = 0;
  // Plugins in ascending id order; answers the number of plugins.
  virtual int enumPlugins(EnumPluginCallback* cb) = 0;
  virtual Plugin* getPlugin(uint64_t id) = 0;
  virtual bool writeState(PStream* stream) = 0;
  virtual bool readState(PStream* stream) = 0;
  virtual void setPluginID(Plugin* plugin, uint64_t id) = 0;
  // The path of the library that holds the plugin's type, cut to bufSize - 1 characters.
  virtual bool getPluginFileName(Plugin* plugin, char* buf, int bufSize) = 0;
  virtual void setPluginIDCounter(int64_t counter) = 0;
  // An export of the loaded library whose file name (without folder) is libFileName.
  virtual FARPROC getLibraryProcAddress(const char* libFileName, const char* procName) = 0;
};

// The built-in library of descriptors registered in-process.
class SystemLibDesc : public PluginLibDesc {
 public:
  explicit SystemLibDesc(DefaultPluginManager* owner) : descs(100), manager(owner) {}

  const char* getName() override { return "SystemLib"; }
  const char* getDescription() override { return "System plugins"; }
  int enumPluginDescs(EnumPluginDescCallback* cb) override;

  TUtils::Table<PluginDesc*> descs;  // registration order; removal moves the last into the gap
  DefaultPluginManager* manager;
};

// One loaded library; record 0 of a manager is the system library.
struct PluginLibRecord {
  char path[512];  // UTF-8 path as loaded, at most 511 characters; empty for the system library
  PluginLibDesc* lib;
  HMODULE module;  // null for the system library
};

// Type ids as hash keys: lookup3 over the id's 8 little-endian bytes, initial value 0.
struct PluginTypeIDKey {
  uint64_t id;
};

namespace TUtils {
template <>
struct HashKeyTraits<PluginTypeIDKey> {
  static uint32_t hash(PluginTypeIDKey k) {
    uint32_t init = 0xdeadbeefu + 8;
    return detail::lookup3Final(init + static_cast<uint32_t>(k.id), init + static_cast<uint32_t>(k.id >> 32), init);
  }
  static bool equal(PluginTypeIDKey a, PluginTypeIDKey b) { return a.id == b.id; }
  static PluginTypeIDKey store(PluginTypeIDKey k) { return k; }
  static void release(PluginTypeIDKey) {}
};
}  // namespace TUtils

// The program's plugin manager. It owns its records, map nodes and name-key copies, but no
// descriptor, library description or plugin. No locks: callers serialise every use.
class DefaultPluginManager : public PluginManager {
 public:
  DefaultPluginManager();
  DefaultPluginManager(const DefaultPluginManager&) = delete;
  DefaultPluginManager& operator=(const DefaultPluginManager&) = delete;
  // Unloads every library and removes every system descriptor; plugins are not deleted.
  ~DefaultPluginManager() override;

  using PluginManager::newPlugin;

  PluginLibDesc* loadLibrary(const char* fileMask, int64_t value, TUtils::ProgressCallback* cb) override;
  bool unloadLibrary(PluginLibDesc* lib, int64_t value) override;
  bool unloadAllLibraries(int64_t value) override;
  bool addSystemPluginDesc(PluginDesc* desc, int64_t value) override;
  bool removeSystemPluginDesc(PluginDesc* desc, int64_t value) override;
  bool removeAllSystemPluginDescs(int64_t value) override;
  int enumLibraries(EnumPluginLibCallback* cb) override;
  int enumPluginDescs(EnumPluginDescCallback* cb) override;
  PluginDesc* getPluginDesc(const char* typeName) override;
  PluginDesc* getPluginDesc(uint64_t typeID) override;
  Plugin* newPlugin(uint64_t typeID, void* host, uint64_t id) override;
  void deletePlugin(Plugin* plugin) override;
  void deleteAllPlugins() override;
  int enumPlugins(EnumPluginCallback* cb) override;
  Plugin* getPlugin(uint64_t id) override;
  bool writeState(PStream* stream) override;
  bool readState(PStream* stream) override;
  void setPluginID(Plugin* plugin, uint64_t id) override;
  bool getPluginFileName(Plugin* plugin, char* buf, int bufSize) override;
  void setPluginIDCounter(int64_t counter) override;
  FARPROC getLibraryProcAddress(const char* libFileName, const char* procName) override;

  // Destroys the manager.
  virtual void deleteThis();

  // Loads one library file and attaches its descriptors; null on failure.
  PluginLibDesc* loadPlugin(const char* path, int64_t value, TUtils::ProgressCallback* cb);

  int64_t getPluginIDCounter() const { return pluginIDCounter_; }

 private:
  friend class AttachDescCb;
  friend class SystemLibDesc;

  // Enters desc in both maps; entries already present for its name or id stay.
  void registerDesc(PluginDesc* desc);
  // Removes the entries for desc's name and id, whichever descriptor they name.
  void unregisterDesc(PluginDesc* desc);
  // Unregisters and detaches every descriptor of lib.
  void detachLibrary(PluginLibDesc* lib, int64_t value);
  // Removes library record i; the last record takes its place.
  void removeRecord(int i);
  // The position of desc in the system table (searched from the last entry), or -1.
  int findSystemDesc(PluginDesc* desc) const;
  // The record of a loaded module (searched from the last), or -1 / null.
  int findRecordIndex(HMODULE module) const;
  PluginLibRecord* findRecord(HMODULE module);

  SystemLibDesc systemLib_;
  TUtils::Table<PluginLibRecord> libraries_;
  std::map<uint64_t, Plugin*> plugins_;
  int64_t pluginIDCounter_;
  TUtils::HashMap<const char*, PluginDesc*> descsByName_;
  TUtils::HashMap<PluginTypeIDKey, PluginDesc*> descsByID_;
};

// The manager a process makes once and hands to the renderer core.
PluginManager* newDefaultPluginManager();
// Nothing for null.
void deleteDefaultPluginManager(PluginManager* pm);
