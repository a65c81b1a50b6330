// The shared steps of the map translators.
#include "export/textures/texparams.h"

#include "foundation/charstring.h"
#include "platform/maxsdk/mtl.h"

namespace texparams {

// Turns a map's name into an owned UTF-8 string and words the missing-node warning, both falling
// back to an empty name when the map, plugin or name is null.
std::string texmapName(Texmap* map) {
  if (!map) return "";
  const TUtils::CharString utf8(map->GetName().data());
  return utf8.ptr() ? utf8.ptr() : "";
}

void warnMissingNodes(TeskPlugin* plugin, const char* list, int count) {
  const char* name = plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
  logExportWarning("Texture %s: %d entries of its list \"%s\" name no node of the scene; they are left out", name,
                   count, list);
}

}  // namespace texparams
