// The two-sided, override and bump material translators.
#include "export/materials/sidedmtls.h"

#include <iterator>

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;

namespace {

namespace tesk2sided {
// These ids index parameter block 0 of the material. The back material and the translucency map
// each have a switch of their own at 3 and 5, so a value stored in a switched-off slot is never
// read.
constexpr ParamID kFront = 0, kBack = 1, kBackOn = 3, kTranslucencyMap = 4, kTranslucencyMapOn = 5,
                  kTranslucencyMult = 6, kTranslucency = 7, kForceOneSided = 8, kMultByFrontDiffuse = 9;
}
namespace host2sided {
constexpr ParamID kFacing = 0, kBack = 1, kTranslucency = 4;
}
namespace bump {
// This block is fetched by its id, whereas the other three translators take theirs by position
// with GetParamBlock(0).
constexpr BlockID kBlock = 0;
constexpr ParamID kBase = 0, kMap = 1, kAmount = 2;
// "BRDFBump" map type of a bump map.
constexpr int kBumpMapType = 5;
}  // namespace bump

// The override's materials with their switches, in translation and attach order.
struct OverrideSlot {
  // The plugin parameter that will refer to the material's plugin; the two ids after it say where
  // the material and its switch are stored.
  const char* param;
  ParamID mtl;
  ParamID on;
};
// The index of a row is also the index of its result in exportMtlOverride, and the length of the
// table sizes that array, so a new slot needs only a new row here.
constexpr OverrideSlot kOverrideSlots[] = {
    {"base_mtl", 0, 1}, {"gi_mtl", 2, 3}, {"reflect_mtl", 4, 5}, {"refract_mtl", 6, 7}, {"shadow_mtl", 8, 9},
};

// A null target leaves the parameter off the plugin altogether instead of attaching an empty
// reference.
void setPluginIf(TeskPlugin* plugin, const char* name, TeskPlugin* target) {
  if (target) texparams::setPlugin(plugin, name, target);
}

}  // namespace

// The sub-materials and the texture are translated before newMtlPlugin is asked for the plugin, so
// they are brought up to date even when the plugin exists already and its own parameters are left
// alone. Without a parameter block nothing is made and the result is null.
TeskPlugin* exportMtl2Sided(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  using namespace tesk2sided;
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb) return nullptr;
  // The amount is stored in percent, so 50 becomes 0.5. It is written only beside a translucency
  // texture, never beside the plain colour.
  float mult = pb->GetFloat(kTranslucencyMult, t);
  if (mult > 0.0f) mult *= 0.01f;
  TeskPlugin* front = mtlplugins::subMaterial(t, pb->GetMtl(kFront, t), flags);
  // With the switch off the back stays null, and setPluginIf then leaves "back" unset.
  TeskPlugin* back = pb->GetInt(kBackOn, t) != 0 ? mtlplugins::subMaterial(t, pb->GetMtl(kBack, t), flags) : nullptr;
  TeskPlugin* translucency = pb->GetInt(kTranslucencyMapOn, t) != 0
                                 ? mtlplugins::subTexture(t, pb->GetTexmap(kTranslucencyMap, t), flags)
                                 : nullptr;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "Mtl2Sided", existed, flags);
  // Covers two cases: no plugin could be made, which returns null, or it exists already and must
  // not have its parameters attached a second time.
  if (!plugin || existed) return plugin;
  setPluginIf(plugin, "front", front);
  setPluginIf(plugin, "back", back);
  // The texture and the colour exclude each other. A map that is switched on but gives no texture
  // also ends in the colour branch, so the material keeps a translucency value.
  if (translucency) {
    texparams::setPlugin(plugin, "translucency_tex", translucency);
    texparams::setFloat(plugin, "translucency_tex_mult", mult);
  } else {
    texparams::setColor(plugin, "translucency", pb->GetColor(kTranslucency, t));
  }
  texparams::setInt(plugin, "force_1sided", pb->GetInt(kForceOneSided, t));
  texparams::setInt(plugin, "mult_by_front_diffuse", pb->GetInt(kMultByFrontDiffuse, t));
  return plugin;
}

// Works in the opposite order to exportMtl2Sided: the plugin comes first and an existing one ends
// the call before any sub-material is visited. A missing block does not stop the export; it gives
// a plugin without front and back and with black translucency.
TeskPlugin* exportHostDoubleSidedMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  using namespace host2sided;
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "Mtl2Sided", existed, flags);
  if (!plugin || existed) return plugin;
  // A percentage used for all three channels below: 25 gives the grey (0.25, 0.25, 0.25).
  const float tr = pb ? pb->GetFloat(kTranslucency, t) * 0.01f : 0.0f;
  TeskPlugin* front = pb ? mtlplugins::subMaterial(t, pb->GetMtl(kFacing, t), flags) : nullptr;
  TeskPlugin* back = pb ? mtlplugins::subMaterial(t, pb->GetMtl(kBack, t), flags) : nullptr;
  setPluginIf(plugin, "front", front);
  setPluginIf(plugin, "back", back);
  texparams::setColor(plugin, "translucency", Color(tr, tr, tr));
  // This and the next parameter are fixed values, not read from the material as they are in
  // exportMtl2Sided.
  texparams::setInt(plugin, "force_1sided", 1);
  texparams::setInt(plugin, "mult_by_front_diffuse", 0);
  return plugin;
}

// Runs over the slot table twice, first to translate the switched-on materials and then, once the
// plugin is known to be new, to attach them. The first pass also runs for an existing plugin.
TeskPlugin* exportMtlOverride(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb) return nullptr;
  // Starts as all nulls, so a switched-off slot remains null and is skipped when the results are
  // attached.
  TeskPlugin* made[std::size(kOverrideSlots)] = {};
  for (size_t i = 0; i < std::size(kOverrideSlots); i++)
    if (pb->GetInt(kOverrideSlots[i].on, t) != 0)
      made[i] = mtlplugins::subMaterial(t, pb->GetMtl(kOverrideSlots[i].mtl, t), flags);
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "MtlOverride", existed, flags);
  if (!plugin || existed) return plugin;
  for (size_t i = 0; i < std::size(kOverrideSlots); i++) setPluginIf(plugin, kOverrideSlots[i].param, made[i]);
  return plugin;
}

// Needs no parameter block to make its plugin: without one the base and the map stay unset and the
// amount is 0.
TeskPlugin* exportBumpMtl(TimeValue t, Mtl* mtl, const char* pluginName, const NodeUpdateFlags& flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlockByID(bump::kBlock) : nullptr;
  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "BRDFBump", existed, flags);
  if (!plugin || existed) return plugin;
  // Percent to fraction, so 30 becomes 0.3. The sign is kept, which lets a negative amount
  // through.
  const float amount = pb ? pb->GetFloat(bump::kAmount, t) * 0.01f : 0.0f;
  setPluginIf(plugin, "base_brdf", pb ? mtlplugins::subMaterial(t, pb->GetMtl(bump::kBase, t), flags) : nullptr);
  setPluginIf(plugin, "bump_tex", pb ? mtlplugins::subTexture(t, pb->GetTexmap(bump::kMap, t), flags) : nullptr);
  texparams::setFloat(plugin, "bump_tex_mult", amount);
  texparams::setInt(plugin, "map_type", bump::kBumpMapType);
  return plugin;
}

// The four functions take the update flags by reference while a registered translator takes them
// by pointer, so each goes in as the template argument of byPointer. The Class_ID is the key that
// ties a material class to its translator.
void registerSidedMaterialTranslators() {
  registerBrdfTranslator(Class_ID(0x6066686a, 0x11731b4b),
                         static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportMtl2Sided>));
  registerBrdfTranslator(Class_ID(0x210, 0),
                         static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportHostDoubleSidedMtl>));
  registerBrdfTranslator(Class_ID(0x15d20e6b, 0x54e217eb),
                         static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportMtlOverride>));
  registerBrdfTranslator(Class_ID(0x430f52fa, 0x10763f37),
                         static_cast<BrdfTranslatorFn>(mtlplugins::byPointer<exportBumpMtl>));
}
