// The standard plugin library of the renderer core (tesk_std.dll): one descriptor per type
// of the type table, each making a generic core plugin that holds whatever parameters the
// exporters attach (or a plugin of its own for the types with behaviour). A type with
// parameter declarations answers them through its descriptor, and the plugin scene reports
// parameters outside them.
#include <memory>
#include <vector>

#include "platform/core/paramdecl.h"
#include "platform/core/stdlib/genericplugin.h"
#include "platform/core/stdlib/stdtypes.h"
#include "platform/core/stdlib/typedecls.h"
#include "platform/core/teskplugin.h"

namespace teskstd {
namespace {

class GenericDesc : public PluginDesc {
 public:
  explicit GenericDesc(const StdType& type) : type_(type) {
    if (const TypeDecl* decl = findTypeDecl(type.name))
      params_ = std::make_unique<TUtils::TeskParamDefTable>(this, decl->defs, decl->count);
  }

  PluginInterface* newInterface(uint64_t id) override {
    if (id == TUtils::TeskParameterListDesc::kInterfaceID && params_) return params_.get();
    return PluginDesc::newInterface(id);
  }
  uint64_t getPluginTypeID() override { return type_.id; }
  Plugin* newPlugin(void*) override {
    if (TUtils::TeskPlugin* special = newSpecialPlugin(this, type_.name)) return special;
    return new GenericPlugin(this);
  }
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  const char* getPluginTypeName() override { return type_.name; }

 private:
  const StdType& type_;
  std::unique_ptr<TUtils::TeskParamDefTable> params_;  // null: the type takes any parameter
};

class StdLib : public PluginLibDesc {
 public:
  StdLib() {
    descs_.reserve(static_cast<size_t>(kStdTypeCount));
    for (int i = 0; i < kStdTypeCount; i++) {
      owned_.push_back(std::make_unique<GenericDesc>(kStdTypes[i]));
      descs_.push_back(owned_.back().get());
    }
  }

  const char* getName() override { return "tesk_std"; }
  const char* getDescription() override { return "Standard plugins of the renderer core"; }
  int enumPluginDescs(EnumPluginDescCallback* cb) override {
    return enumPluginDescArray(descs_.data(), static_cast<int>(descs_.size()), cb);
  }

 private:
  std::vector<std::unique_ptr<GenericDesc>> owned_;
  std::vector<PluginDesc*> descs_;
};

}  // namespace
}  // namespace teskstd

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() {
  static teskstd::StdLib lib;
  return &lib;
}
