// Objects of the plugin model: interfaces found by 64-bit id, the interface list every
// plugin object carries, and plugins with an instance id, a name and the descriptor that
// made them. The declaration order of the virtual operations is part of the interface
// (the renderer core calls through it).
#pragma once

#include <cstdint>

class PluginBase;
class PluginDesc;

// An interface offered by a plugin object: a base sub-object of the plugin, or a separate
// object attached to its interface list.
class PluginInterface {
 public:
  virtual ~PluginInterface() = default;
  virtual uint64_t getInterfaceID() = 0;
  // The object that offers the interface (for a base sub-object, the enclosing object).
  virtual PluginBase* getPlugin() = 0;
  // The "EXT_" name of the interface; diagnostics only (lookups compare ids).
  virtual const char* getInterfaceName() { return nullptr; }
  // Hands the interface back to its owner.
  virtual void release();
};

// Every object that crosses between this program and the renderer core.
class PluginBase {
 public:
  PluginBase() : interfaces_(nullptr) {}
  // A copy starts with an empty interface list: attached interfaces belong to one object.
  PluginBase(const PluginBase&) : interfaces_(nullptr) {}
  PluginBase& operator=(const PluginBase&) { return *this; }
  // Frees the interface list oldest entry first, releasing those attached with a flag.
  virtual ~PluginBase();

  // The attached interface of that id (the newest of several), or null. Classes that
  // derive from interfaces answer their own ids and pass other ids on to this one.
  virtual PluginInterface* newInterface(uint64_t id);
  // Takes back an interface handed out by newInterface; nothing here.
  virtual void releaseInterface(PluginInterface* iface);
  // Attaches iface (null and duplicates accepted); false only when no entry could be
  // allocated. With releaseOnDestroy non-zero, iface->release() runs when this object dies.
  virtual bool addInterface(PluginInterface* iface, int releaseOnDestroy);
  // Detaches the newest entry holding iface without releasing it; false when none does.
  virtual bool removeInterface(PluginInterface* iface);

 private:
  struct InterfaceEntry {
    PluginInterface* iface;
    int releaseOnDestroy;
    InterfaceEntry* next;  // the entry added before this one
  };
  InterfaceEntry* interfaces_;  // newest first
};

// A plugin instance: the plugin manager assigns its id; its descriptor makes and destroys it.
class Plugin : public PluginBase {
 public:
  Plugin() : id(0), name_(nullptr) {}
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin() override;

  // The descriptor that made the plugin; null for a plugin made without one.
  virtual PluginDesc* getPluginDesc() { return nullptr; }
  // Stores a copy of name (null clears it); the plugin's own name may be passed.
  virtual void setPluginName(const char* name);

  const char* getPluginName() const { return name_; }
  // The descriptor's type id, 0 without a descriptor.
  uint64_t getPluginTypeID();
  // The descriptor's type name, null without a descriptor.
  const char* getPluginTypeName();
  // Destroys the plugin through its descriptor; nothing without one.
  void deleteThis();

  // The instance id; 0 until the plugin manager assigns one. The manager reads and writes
  // it directly when it creates, re-keys and deletes plugins.
  uint64_t id;

 private:
  char* name_;  // heap copy owned by the plugin, or null
};
