// Writing plain parameters the way every translator here does: the parameter made, entered
// in the registry and attached to the plugin, in that order; and the text of a file path a
// host object names, resolved by the host and cut to its file name when paths are stripped.
#pragma once

#include <string>

#include "foundation/charstring.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/geom.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"

namespace plainparams {

template <class P>
P* add(TUtils::TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}
inline void addInt(TUtils::TeskPlugin* plugin, const char* name, int v) {
  add(plugin, new TUtils::DefIntParam(name, v, 0));
}
inline void addFloat(TUtils::TeskPlugin* plugin, const char* name, float v) {
  add(plugin, new TUtils::DefFloatParam(name, v, 0));
}
inline void addColor(TUtils::TeskPlugin* plugin, const char* name, const Color& c) {
  add(plugin, new TUtils::DefColorParam(name, TUtils::Color(c.r, c.g, c.b), 0));
}
inline void addPlugin(TUtils::TeskPlugin* plugin, const char* name, TUtils::TeskPlugin* value) {
  add(plugin, new TUtils::DefPluginParam(name, value, nullptr, 0));
}

// stored in UTF-8: the host's full path of it for the asset type when the host resolves it to
// a text, else as stored; only the file name when strip is set.
std::string resolvedAssetPath(const MCHAR* stored, MaxSDK::AssetManagement::AssetType type, bool strip);

}  // namespace plainparams
