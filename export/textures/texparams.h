// The small steps every map translator repeats: making its plugins with the context's replace
// bit, and attaching plain values under names that live as long as the program (literals).
#pragma once

#include <string>

#include "export/textures/texbuilders.h"
#include "platform/core/teskplugin.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

namespace texparams {

using TUtils::TeskPlugin;

// A plugin of the export session by name and type; replaced when flags ask for it.
inline TeskPlugin* newTexPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags& flags) {
  existed = false;
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = isReplaceSet(flags)});
}

inline void setInt(TeskPlugin* p, const char* name, int v) { attachTexParam(p, new TUtils::DefIntParam(name, v, 0)); }
inline void setFloat(TeskPlugin* p, const char* name, float v) {
  attachTexParam(p, new TUtils::DefFloatParam(name, v, 0));
}
inline void setColor(TeskPlugin* p, const char* name, const Color& c) {
  attachTexParam(p, new TUtils::DefColorParam(name, TUtils::Color(c.r, c.g, c.b), 0));
}
inline void setAColor(TeskPlugin* p, const char* name, const TUtils::AColor& c) {
  attachTexParam(p, new TUtils::DefAColorParam(name, c, 0));
}
inline void setVector(TeskPlugin* p, const char* name, const Point3& v) {
  attachTexParam(p, new TUtils::DefVectorParam(name, TUtils::Vector(v.x, v.y, v.z), 0));
}
inline void setPlugin(TeskPlugin* p, const char* name, TeskPlugin* target) {
  attachTexParam(p, new TUtils::DefPluginParam(name, target, nullptr, 0));
}

// A context for a sub-map of ctx: the same time, flags, name suffix and UVW options, no plugin
// name, the three ints 0.
inline TexExportContext subContext(const TexExportContext& ctx, Texmap* map, const char* nameSuffix) {
  TexExportContext sub;
  sub.time = ctx.time;
  sub.texmap = map;
  sub.flags = ctx.flags;
  sub.nameSuffix = nameSuffix;
  sub.uvwOptions = ctx.uvwOptions;
  return sub;
}

// The map's name in UTF-8, for warnings.
std::string texmapName(Texmap* map);

// Warns that count entries of a node list of plugin's map name no node of the scene (their
// nodes were deleted); the list is filled without them.
void warnMissingNodes(TeskPlugin* plugin, const char* list, int count);

}  // namespace texparams
