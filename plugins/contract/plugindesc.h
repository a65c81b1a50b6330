// Descriptors of plugin types and plugin libraries, the enumeration callbacks, and the
// entry point every plugin library exports.
#pragma once

#include <cstdint>

#include "plugins/contract/pluginbase.h"

class PluginLibDesc;

// Enumeration callbacks: process answers non-zero to continue, 0 to stop.
class EnumPluginDescCallback {
 public:
  virtual int process(PluginDesc* desc) = 0;

 protected:
  ~EnumPluginDescCallback() = default;
};

class EnumPluginCallback {
 public:
  virtual int process(Plugin* plugin) = 0;

 protected:
  ~EnumPluginCallback() = default;
};

class EnumPluginLibCallback {
 public:
  virtual int process(PluginLibDesc* lib) = 0;

 protected:
  ~EnumPluginLibCallback() = default;
};

// The descriptor of one plugin type, implemented by the plugin libraries (and by whoever
// registers in-process descriptors).
class PluginDesc : public PluginBase {
 public:
  // Unique among the descriptors a plugin manager accepts.
  virtual uint64_t getPluginTypeID() = 0;
  // A new plugin of this type, or null; host is the plugin manager caller's, passed through.
  virtual Plugin* newPlugin(void* host) = 0;
  // Destroys a plugin this descriptor made.
  virtual void deletePlugin(Plugin* plugin) = 0;
  // Free for the descriptor's own use; the plugin manager never calls it.
  virtual void* getPluginDescData() { return nullptr; }
  // Never null.
  virtual const char* getPluginTypeName() = 0;
  // A manager has accepted the descriptor / drops it; value is that caller's.
  virtual void attach(int64_t value) { (void)value; }
  virtual void detach(int64_t value) { (void)value; }
};

// The description of one plugin library.
class PluginLibDesc : public PluginBase {
 public:
  virtual const char* getName() = 0;
  virtual const char* getDescription() = 0;
  // Calls cb->process for the descriptors in order and stops after the first that answers
  // 0. Answers the number of descriptors when all were visited (or cb is null, which only
  // counts), else the index of the descriptor at which cb stopped.
  virtual int enumPluginDescs(EnumPluginDescCallback* cb) = 0;
};

// The export of a plugin library: a function without arguments named "getLibDesc" that
// answers the library's description, valid while the library stays loaded.
typedef PluginLibDesc* (*GetLibDescFunc)();
#define TK_PLUGIN_LIB_ENTRY_NAME "getLibDesc"
// Marks the definition of getLibDesc in a plugin library, the one symbol it exports.
#define TK_PLUGIN_LIB_EXPORT extern "C" __attribute__((visibility("default")))

// Counts the descriptors of a list and hands each to a callback, with the stop rule and
// result of PluginLibDesc::enumPluginDescs; for libraries that keep their descriptors in an
// array.
inline int enumPluginDescArray(PluginDesc* const* descs, int count, EnumPluginDescCallback* cb) {
  if (!cb) return count;
  for (int i = 0; i < count; i++)
    if (!cb->process(descs[i])) return i;
  return count;
}
