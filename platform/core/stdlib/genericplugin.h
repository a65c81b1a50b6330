// The plugin every type of the standard library makes: a core plugin that holds whatever
// parameters the exporters attach. Types that do more (the bitmap buffer, for one) derive
// from it.
#pragma once

#include "platform/core/teskplugin.h"

namespace teskstd {

class GenericPlugin : public TUtils::TeskPlugin {
 public:
  explicit GenericPlugin(PluginDesc* desc) : desc_(desc) {}

  PluginDesc* getPluginDesc() override { return desc_; }
  void setParameter(TUtils::TeskPluginParameter* param) override {
    if (!param) return;
    TUtils::TeskPluginParameter* replaced = params_.attach(param);
    notifyAttached(param, replaced);
  }
  TUtils::TeskPluginParameter* getParam(const char* name) override { return params_.find(name); }
  int getNumParams() override { return params_.count(); }
  TUtils::TeskPluginParameter* getParam(int index) override { return params_.at(index); }
  TUtils::TeskPluginParameter* removeParam(const char* name) override {
    TUtils::TeskPluginParameter* removed = params_.detach(name);
    notifyRemoved(removed);
    return removed;
  }
  int enumParams(TUtils::EnumParamCallback* cb) override { return params_.enumerate(cb); }

 private:
  PluginDesc* desc_;
  TUtils::TeskParamSet params_;
};

// The plugins of types with their own behaviour, by type name; null for the others.
TUtils::TeskPlugin* newSpecialPlugin(PluginDesc* desc, const char* typeName);
// The MDL material with its data record; null for other types.
TUtils::TeskPlugin* newMdlPlugin(PluginDesc* desc, const char* typeName);

}  // namespace teskstd
