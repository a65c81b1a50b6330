// The environment, fog, exposure and light links as the engine shows them.
#include "platform/core/engine/atmosphere.h"

#include <cmath>
#include <cstring>

#include "platform/core/teskplugin.h"

namespace TUtils {

namespace {

TeskPluginParameter* param(TeskPlugin* p, const char* name) { return p ? p->getParam(name) : nullptr; }

// Answers false and leaves out untouched when the parameter is missing or not a colour, so a
// caller can preset its default. The alpha of an AColor is dropped.
bool color(TeskPlugin* p, const char* name, Color* out) {
  TeskPluginParameter* q = param(p, name);
  if (!q) return false;
  const TeskParameterType t = q->getType(0, 0.0);
  if (t == kParamColor) {
    *out = q->getColor(0, 0.0);
    return true;
  }
  if (t == kParamAColor) {
    const AColor c = q->getAColor(0, 0.0);
    *out = Color(c.r, c.g, c.b);
    return true;
  }
  return false;
}

// A parameter of a type not listed here gives def, just as a missing one does; a bool reads as 1
// or 0, so switches can be compared with 0.
float number(TeskPlugin* p, const char* name, float def) {
  TeskPluginParameter* q = param(p, name);
  if (!q) return def;
  switch (q->getType(0, 0.0)) {
    case kParamFloat: return q->getFloat(0, 0.0);
    case kParamDouble: return static_cast<float>(q->getDouble(0, 0.0));
    case kParamInt: return static_cast<float>(q->getInt(0, 0.0));
    case kParamBool: return q->getBool(0, 0.0) ? 1.0f : 0.0f;
    default: return def;
  }
}

bool finiteColor(const Color& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// The sub-lists of a list of lists: each sub-list's plugins in order.
std::vector<std::vector<const PluginBase*>> subLists(TeskPlugin* p, const char* name) {
  std::vector<std::vector<const PluginBase*>> out;
  TeskPluginParameter* q = param(p, name);
  if (!q || q->getType(0, 0.0) != kParamList) return out;
  const int n = q->getCount(0.0);
  for (int i = 0; i < n; i++) {
    std::vector<const PluginBase*> sub;
    // While the index is pushed, getCount and getObject read the sub-list, so it must be popped
    // before the next i.
    if (q->pushListIndex(i)) {
      const int m = q->getCount(0.0);
      for (int j = 0; j < m; j++) sub.push_back(q->getObject(j, 0.0, nullptr));
      q->popListIndex();
    }
    // A sub-list that can't be entered is still added, empty, so that positions keep matching the
    // flags read beside the list.
    out.push_back(std::move(sub));
  }
  return out;
}

}  // namespace

// These names must stay the same as the ones read() handles.
bool EngineAtmosphere::reads(const char* type) {
  if (!type) return false;
  for (const char* t : {"SettingsColorMapping", "EnvironmentFog", "SettingsLightLinker"})
    if (std::strcmp(type, t) == 0) return true;
  return false;
}

void EngineAtmosphere::merge(const EngineAtmosphere& part) {
  if (part.hasExposure) exposure = part.exposure, hasExposure = true;
  fogs.insert(fogs.end(), part.fogs.begin(), part.fogs.end());
  // A light linked in both parts takes the whole link of part; the node sets are not joined, while
  // fogs and notes are appended.
  for (const auto& [light, link] : part.lightLinks) lightLinks[light] = link;
  unmodelled.insert(unmodelled.end(), part.unmodelled.begin(), part.unmodelled.end());
}

// True means the type was recognised, even when the plugin added nothing, such as a fog that is
// switched off. type must not be null here, unlike in reads().
bool EngineAtmosphere::read(TeskPlugin* p, const char* type) {
  if (std::strcmp(type, "SettingsColorMapping") == 0) {
    Color c;
    // An exposure with a negative or non-finite channel is ignored, and the earlier one stays.
    if (color(p, "exposure", &c) && finiteColor(c) && c.r >= 0.0f && c.g >= 0.0f && c.b >= 0.0f)
      exposure = c, hasExposure = true;
    return true;
  }
  if (std::strcmp(type, "EnvironmentFog") == 0) {
    if (number(p, "enabled", 1.0f) == 0.0f) return true;
    EngineFog fog;
    Color c(1.0f, 1.0f, 1.0f);
    // The result can be ignored because c already holds the white default.
    color(p, "color", &c);
    fog.color = c * number(p, "color_mult", 1.0f);
    fog.distance = number(p, "distance", 1.0f);
    fog.affectBackground = number(p, "affect_background", 1.0f) != 0.0f;
    // A distance that is not a positive number gives no haze.
    if (!(fog.distance > 0.0f) || !std::isfinite(fog.distance) || !finiteColor(fog.color)) return true;
    if (number(p, "use_height", 1.0f) == 0.0f)
      unmodelled.push_back("Fog gizmos are not modelled: the fog fills the whole scene.");
    fogs.push_back(fog);
    return true;
  }
  if (std::strcmp(type, "SettingsLightLinker") == 0) {
    const auto lists = subLists(p, "ignored_lights");
    TeskPluginParameter* flags = param(p, "include_exclude_light_flags");
    const int nflags = flags ? flags->getCount(0.0) : 0;
    // Flag k describes sub-list k; a sub-list without a flag excludes.
    for (size_t k = 0; k < lists.size(); k++) {
      // Element 0 of a sub-list is the light and the rest are its nodes. A skipped sub-list still
      // uses up its index k, so later flags stay in step.
      if (lists[k].empty() || !lists[k][0]) continue;
      // Two sub-lists for one light share this entry: their nodes add up, and the flag of the
      // later one decides include.
      EngineLightLink& link = lightLinks[lists[k][0]];
      link.include = static_cast<int>(k) < nflags && flags->getInt(static_cast<int>(k), 0.0) != 0;
      for (size_t j = 1; j < lists[k].size(); j++) link.nodes.insert(lists[k][j]);
    }
    if (!subLists(p, "ignored_shadow_lights").empty())
      unmodelled.push_back("The light linker's shadow lists are not modelled: every object casts shadows.");
    return true;
  }
  return false;
}

// A light without a link lights everything; an include link with no nodes lights nothing.
bool EngineAtmosphere::lights(const PluginBase* light, const PluginBase* node) const {
  auto it = lightLinks.find(light);
  if (it == lightLinks.end()) return true;
  const bool listed = it->second.nodes.count(node) != 0;
  return it->second.include ? listed : !listed;
}

// Each fog is laid over the result of those before it, so their order matters. With distance 10
// and depth 10, passed is exp(-1), about 0.37: 37% of the colour remains, 63% is fog, and an alpha
// of 0 rises to 0.63. A miss passes nothing, so a fog that affects the background replaces it and
// makes alpha 1.
Color EngineAtmosphere::throughFog(const Color& c, float depth, bool miss, float* alpha) const {
  Color out = c;
  for (const EngineFog& f : fogs) {
    if (miss && !f.affectBackground) continue;
    const float passed = miss ? 0.0f : std::exp(-depth / f.distance);
    out = out * passed + f.color * (1.0f - passed);
    if (alpha) *alpha = 1.0f - (1.0f - *alpha) * passed;
  }
  // Exposure comes last so that it scales the fog's colour too; alpha is left alone.
  return out * exposure;
}

}  // namespace TUtils
