// What the translators of the materials that hold other materials share: making their plugins
// with the caller's replace bit, translating a sub-material or a map the way they all do, and
// filling plugin and int lists.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;
class Texmap;

namespace TUtils {
class TeskPlugin;
class DefPluginListParam;
class DefIntListParam;
}  // namespace TUtils

namespace mtlplugins {

// The plugin name of the material's session, of type type; replaced when flags ask for it.
// existed tells whether the factory found it (then no parameter is to be set).
TUtils::TeskPlugin* newMtlPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags& flags);
// The same with the replace switch given.
TUtils::TeskPlugin* newMtlPlugin(const char* name, const char* type, bool& existed, bool replace);

// The material plugin of a sub-material: exportMaterial at t without a node, with a copy of
// flags; null for a null material.
TUtils::TeskPlugin* subMaterial(TimeValue t, Mtl* mtl, const NodeUpdateFlags& flags);
// The texture of a map: exportTexmap at t with flags, no suffix and no options; null for null.
TUtils::TeskPlugin* subTexture(TimeValue t, Texmap* map, const NodeUpdateFlags& flags);

// New lists named name (a literal); attachTexParam registers and attaches them.
TUtils::DefPluginListParam* newPluginList(const char* name);
TUtils::DefIntListParam* newIntList(const char* name);

// A translator that takes the flags by reference, in the dispatcher's form (flags by pointer).
template <TUtils::TeskPlugin* (*Fn)(TimeValue, Mtl*, const char*, const NodeUpdateFlags&)>
TUtils::TeskPlugin* byPointer(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags) {
  return flags ? Fn(t, mtl, name, *flags) : nullptr;
}

// name + suffix.
TUtils::CharString suffixed(const char* name, const char* suffix);

}  // namespace mtlplugins
