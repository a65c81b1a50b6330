// Core plugins: the parameter list every core plugin carries, the plugin class the
// exporters hand their parameters to, and the plain storage behind the list.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/contract/paraminterfaces.h"
#include "plugins/contract/plugindesc.h"

class PluginManager;

namespace TUtils {

class TeskPlugin;

// Visits parameters; process answers non-zero to go on, 0 to stop.
class EnumParamCallback {
 public:
  virtual int process(TeskPluginParameter* param) = 0;

 protected:
  ~EnumParamCallback() = default;
};

// Told when the parameter list of a plugin it watches changes (the plugin scene watches the
// plugins it made).
class TeskPluginObserver {
 public:
  // replaced is the parameter that gave up its place to param, or null.
  virtual void paramAttached(TeskPlugin* plugin, TeskPluginParameter* param, TeskPluginParameter* replaced) = 0;
  virtual void paramRemoved(TeskPlugin* plugin, TeskPluginParameter* param) = 0;

 protected:
  ~TeskPluginObserver() = default;
};

// The parameter list of a core plugin. Parameters stay in attach order; a parameter
// attached under a name the list holds takes that parameter's place. The list never
// deletes a parameter: whoever made it owns it.
class TeskParameterList : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7776FFFFu, "EXT_PARAMETER_LIST")

  // The list is a part of its plugin: there is nothing to hand back.
  void release() override {}

  // Attaches param (null is ignored); the plugin reads it from then on by its name.
  virtual void setParameter(TeskPluginParameter* param) = 0;
  // The parameter of that name, or null.
  virtual TeskPluginParameter* getParam(const char* name) = 0;
  // Slots in attach order; a slot may hold null (a detached parameter leaves a hole).
  virtual int getNumParams() = 0;
  virtual TeskPluginParameter* getParam(int index) = 0;
  // Detaches the parameter of that name, leaving its slot null; the parameter or null.
  virtual TeskPluginParameter* removeParam(const char* name) = 0;
  // Every non-null parameter in order; answers the number visited.
  virtual int enumParams(EnumParamCallback* cb) = 0;
};

// A plugin of the renderer core: a plugin with a parameter list (answered for the list's
// interface id) and an observer slot for the scene that made it. Core plugin libraries
// derive their plugin classes from it.
class TeskPlugin : public Plugin, public TeskParameterList {
 public:
  PluginBase* getPlugin() override { return this; }
  PluginInterface* newInterface(uint64_t id) override {
    if (id == TeskParameterList::kInterfaceID) return static_cast<TeskParameterList*>(this);
    return Plugin::newInterface(id);
  }

  void setObserver(TeskPluginObserver* observer) { observer_ = observer; }
  TeskPluginObserver* getObserver() const { return observer_; }

 protected:
  void notifyAttached(TeskPluginParameter* param, TeskPluginParameter* replaced) {
    if (observer_) observer_->paramAttached(this, param, replaced);
  }
  void notifyRemoved(TeskPluginParameter* param) {
    if (observer_ && param) observer_->paramRemoved(this, param);
  }

 private:
  TeskPluginObserver* observer_ = nullptr;
};

// The core plugin behind p, or null when p is not one: core plugins answer the parameter
// list's id with a list that belongs to them.
inline TeskPlugin* asTeskPlugin(PluginBase* p) {
  if (!p) return nullptr;
  PluginInterface* list = p->newInterface(TeskParameterList::kInterfaceID);
  if (!list || list->getPlugin() != p) return nullptr;
  return static_cast<TeskPlugin*>(static_cast<Plugin*>(p));
}

// The type name of a plugin through its descriptor (null without one).
inline const char* pluginTypeName(Plugin* p) {
  PluginDesc* d = p ? p->getPluginDesc() : nullptr;
  return d ? d->getPluginTypeName() : nullptr;
}

// The core plugins among the manager's plugins, in the manager's order; none without one.
std::vector<TeskPlugin*> corePluginsOf(PluginManager* pm);

// The storage of a parameter list: slots in attach order, looked up by name. Plugins hold
// a handful of parameters, so a scan is cheaper than an index.
class TeskParamSet {
 public:
  // Appends param, or puts it in the slot of the parameter of the same name; answers the
  // parameter it replaced (null when it was appended). A parameter without a name is
  // always appended. Null is ignored.
  TeskPluginParameter* attach(TeskPluginParameter* param);
  TeskPluginParameter* find(const char* name) const;
  int count() const { return static_cast<int>(params_.size()); }
  // Null for an index out of range or a hole.
  TeskPluginParameter* at(int index) const {
    return index >= 0 && index < count() ? params_[static_cast<size_t>(index)] : nullptr;
  }
  // Empties the slot of the parameter of that name; the parameter or null.
  TeskPluginParameter* detach(const char* name);
  int enumerate(EnumParamCallback* cb) const;
  void clear() { params_.clear(); }

 private:
  int indexOf(const char* name) const;
  std::vector<TeskPluginParameter*> params_;
};

}  // namespace TUtils
