// The wrapper material translator.
#include "export/materials/mtlwrapper.h"

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlplugins.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;

namespace {

// These numbers address the host's parameter block, so the step from 17 to 19 must stay: closing
// it would make the last row read a different parameter.
enum WrapperParam : ParamID {
  kBase = 0,
  kGenerateGI = 1,
  kGenerateGIMult = 2,
  kReceiveGI = 3,
  kReceiveGIMult = 4,
  kGenerateCaustics = 5,
  kReceiveCaustics = 6,
  kCausticsMult = 7,
  kMatteSurface = 8,
  kAlphaContribution = 9,
  kShadows = 10,
  kAffectAlpha = 11,
  kShadowTint = 12,
  kShadowBrightness = 13,
  kReflectionAmount = 14,
  kRefractionAmount = 15,
  kGIAmount = 16,
  kNoGIOnOtherMattes = 17,
  kMatteForSecondaryRays = 19,
};

// The plain values after the four products, in attach order.
struct PlainRow {
  const char* name;
  // id says which block value to read, type which getter and setter pair the loop in
  // exportMtlWrapper uses for it.
  ParamID id;
  ParamType2 type;
};
// A plain option is added by adding a row. Its type has to match the block's parameter, and any
// type other than int or float is read as a colour.
const PlainRow kPlainRows[] = {
    {"matte_surface", kMatteSurface, TYPE_INT},
    {"alpha_contribution", kAlphaContribution, TYPE_FLOAT},
    {"shadows", kShadows, TYPE_INT},
    {"affect_alpha", kAffectAlpha, TYPE_INT},
    {"shadow_tint_color", kShadowTint, TYPE_RGBA},
    {"shadow_brightness", kShadowBrightness, TYPE_FLOAT},
    {"reflection_amount", kReflectionAmount, TYPE_FLOAT},
    {"refraction_amount", kRefractionAmount, TYPE_FLOAT},
    {"gi_amount", kGIAmount, TYPE_FLOAT},
    {"no_gi_on_other_mattes", kNoGIOnOtherMattes, TYPE_INT},
    {"matte_for_secondary_rays", kMatteForSecondaryRays, TYPE_INT},
};

}  // namespace

// The block is read and the base translated before the wrapper is looked up. A missing block or
// flags record ends the call before either happens.
TeskPlugin* exportMtlWrapper(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags) {
  IParamBlock2* pb = mtl ? mtl->GetParamBlock(0) : nullptr;
  if (!pb || !flags) return nullptr;
  // Folds a switch and its multiplier into one number: switch 1 with multiplier 0.8 gives 0.8,
  // switch 0 gives 0 whatever the multiplier.
  auto product = [&](ParamID on, ParamID mult) { return float(pb->GetInt(on, t)) * pb->GetFloat(mult, t); };
  const float generateGI = product(kGenerateGI, kGenerateGIMult);
  // Generating and receiving caustics have separate switches but share this one multiplier, so
  // changing it moves both products.
  const float generateCaustics = product(kGenerateCaustics, kCausticsMult);
  const float receiveGI = product(kReceiveGI, kReceiveGIMult);
  const float receiveCaustics = product(kReceiveCaustics, kCausticsMult);
  // Null when the slot is empty or the base cannot be translated, for instance when it leads back
  // to a material still under way; the wrapper is made all the same.
  TeskPlugin* base = mtlplugins::subMaterial(t, pb->GetMtl(kBase, t), *flags);

  bool existed = false;
  TeskPlugin* plugin = mtlplugins::newMtlPlugin(pluginName, "MtlWrapper", existed, *flags);
  // A wrapper that already existed keeps its earlier parameters, so the values computed above are
  // dropped.
  if (!plugin || existed) return plugin;
  texparams::setPlugin(plugin, "base_material", base);
  texparams::setFloat(plugin, "generate_gi", generateGI);
  texparams::setFloat(plugin, "generate_caustics", generateCaustics);
  texparams::setFloat(plugin, "receive_gi", receiveGI);
  texparams::setFloat(plugin, "receive_caustics", receiveCaustics);
  for (const PlainRow& row : kPlainRows) {
    switch (row.type) {
      case TYPE_INT: texparams::setInt(plugin, row.name, pb->GetInt(row.id, t)); break;
      case TYPE_FLOAT: texparams::setFloat(plugin, row.name, pb->GetFloat(row.id, t)); break;
      // Serves the TYPE_RGBA row, the shadow tint.
      default: texparams::setColor(plugin, row.name, pb->GetColor(row.id, t)); break;
    }
  }
  return plugin;
}

void registerMtlWrapperTranslator() { registerMaterialTranslator(MtlClassIDs::wrapperMaterial(), exportMtlWrapper); }
