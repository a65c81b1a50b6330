// The shared steps of the translators of materials that hold other materials.
#include "export/materials/mtlplugins.h"

#include "export/materials/mtlexport.h"
#include "export/textures/texexport.h"
#include "foundation/charstring.h"
#include "plugins/listparams.h"
#include "plugins/pluginmanagerutils.h"

namespace mtlplugins {

// Only the replace bit of the record matters here; the register bit plays no part in making a
// plugin.
TUtils::TeskPlugin* newMtlPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags& flags) {
  return newMtlPlugin(name, type, existed, MtlExportFlags::replace(&flags));
}

// existed is cleared before the name is tested, so a caller has a defined value even when null
// comes back.
TUtils::TeskPlugin* newMtlPlugin(const char* name, const char* type, bool& existed, bool replace) {
  existed = false;
  if (!name) return nullptr;
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = replace});
}

// The copy is needed because exportMaterial clears the register bit in the record it is given.
// With no node, an unsupported sub-material yields null instead of a wire-colour material.
TUtils::TeskPlugin* subMaterial(TimeValue t, Mtl* mtl, const NodeUpdateFlags& flags) {
  if (!mtl) return nullptr;
  NodeUpdateFlags copy = flags;
  return exportMaterial(t, mtl, nullptr, &copy);
}

TUtils::TeskPlugin* subTexture(TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
  return map ? exportTexmap(t, map, flags) : nullptr;
}

TUtils::DefPluginListParam* newPluginList(const char* name) { return new TUtils::DefPluginListParam(name, 0); }

TUtils::DefIntListParam* newIntList(const char* name) { return new TUtils::DefIntListParam(name, 0); }

// A null name counts as empty, leaving the suffix alone.
TUtils::CharString suffixed(const char* name, const char* suffix) {
  TUtils::CharString s(name ? name : "");
  s.append(suffix);
  return s;
}

}  // namespace mtlplugins
