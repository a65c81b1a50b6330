// Parameter storage of core plugins.
#include "platform/core/teskplugin.h"

#include <cstring>

#include "plugins/contract/pluginmanager.h"

namespace TUtils {

// Holes and nameless parameters never match, and a null name finds nothing.
int TeskParamSet::indexOf(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < params_.size(); i++) {
    TeskPluginParameter* p = params_[i];
    if (!p) continue;
    const char* n = p->getName();
    if (n && std::strcmp(n, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

TeskPluginParameter* TeskParamSet::attach(TeskPluginParameter* param) {
  if (!param) return nullptr;
  int i = indexOf(param->getName());
  if (i < 0) {
    // Room for a typical plugin's parameters at once rather than growing one by one.
    if (params_.empty()) params_.reserve(8);
    params_.push_back(param);
    return nullptr;
  }
  TeskPluginParameter* old = params_[static_cast<size_t>(i)];
  params_[static_cast<size_t>(i)] = param;
  // Attaching the same parameter again answers null, so the observer isn't told that it was
  // replaced by itself.
  return old == param ? nullptr : old;
}

TeskPluginParameter* TeskParamSet::find(const char* name) const {
  int i = indexOf(name);
  return i < 0 ? nullptr : params_[static_cast<size_t>(i)];
}

TeskPluginParameter* TeskParamSet::detach(const char* name) {
  int i = indexOf(name);
  if (i < 0) return nullptr;
  TeskPluginParameter* p = params_[static_cast<size_t>(i)];
  // Keeps the slot so later indexes don't shift. With a, b, c, detaching b leaves a, null, c and a
  // count of 3; attaching b again appends it at index 3.
  params_[static_cast<size_t>(i)] = nullptr;
  return p;
}

std::vector<TeskPlugin*> corePluginsOf(PluginManager* pm) {
  class Collect : public EnumPluginCallback {
   public:
    int process(Plugin* plugin) override {
      if (TeskPlugin* p = asTeskPlugin(plugin)) plugins.push_back(p);
      return 1;
    }
    std::vector<TeskPlugin*> plugins;
  } all;
  if (pm) pm->enumPlugins(&all);
  // A member of a local object isn't moved implicitly on return; without std::move the vector
  // would be copied.
  return std::move(all.plugins);
}

int TeskParamSet::enumerate(EnumParamCallback* cb) const {
  int n = 0;
  // The callback must not attach new parameters: push_back can reallocate the vector under this
  // loop.
  for (TeskPluginParameter* p : params_) {
    if (!p) continue;
    // Counted before the callback runs, so a stop at the second parameter answers 2. A null
    // callback just counts.
    n++;
    if (cb && !cb->process(p)) break;
  }
  return n;
}

}  // namespace TUtils
