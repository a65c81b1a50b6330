// The renderer's own standard material as "BRDFTeskMtl", and the texture-slot rules.
#include "export/materials/stdmtl.h"

#include <cstring>

#include "export/materials/basicmtl.h"
#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlexport.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// Reads of a block that may be missing: missing data gives 0.
int readInt(IParamBlock2* pb, ParamID id, TimeValue t) { return pb ? pb->GetInt(id, t) : 0; }
// Thanks to these readers the exporter can fetch its four blocks without checking each one; a
// material that lacks a block exports with zeros in its place.
float readFloat(IParamBlock2* pb, ParamID id, TimeValue t) { return pb ? pb->GetFloat(id, t) : 0.0f; }
Color readColor(IParamBlock2* pb, ParamID id, TimeValue t) { return pb ? pb->GetColor(id, t) : Color(); }

// Slot k of the maps block: map 100+k, switch 150+k, amount 200+k.
MtlTexSlot mapsSlot(IParamBlock2* maps, int k, TimeValue t, bool bump = false) {
  // The bump slot, k = 3, reads its map at 103, its switch at 153 and its amount at 203. Only that
  // slot sets bump, which changes the test on the amount.
  return readMtlTexSlot(maps, ParamID(100 + k), ParamID(150 + k), ParamID(200 + k), t, bump);
}

// A texture slot without an amount (environment), or whose texture is exported plainly
// (fog): the map's own texture, or null.
TeskPlugin* plainSlotTexture(TimeValue t, const MtlTexSlot& slot, const NodeUpdateFlags& flags) {
  // The multiplier is not applied to the texture. For fog the amount therefore only decides
  // whether the slot is taken: 10 and 100 percent give the same texture.
  return slot.map ? exportTexmap(t, slot.map, flags) : nullptr;
}

// Turns the anisotropy rotation from degrees into fractions of a full turn: 90 becomes 0.25.
constexpr float kDegreesToTurns = 0.0027777778f;  // 1/360

}  // namespace

// Every early return hands back the default slot, with a null map and a multiplier of 0. Callers
// therefore need to test only the map: when it is set, the multiplier has passed the test below.
MtlTexSlot readMtlTexSlot(IParamBlock2* block, ParamID mapId, ParamID onId, ParamID amountId, TimeValue t,
                          bool bumpSlot) {
  MtlTexSlot slot;
  if (!block || !block->GetInt(onId, t)) return slot;
  // A slot without an amount parameter counts as fully on.
  const float mult = amountId >= 0 ? block->GetFloat(amountId, t) * 0.01f : 1.0f;
  // A bump amount may be negative, so -50 percent passes as -0.5, while any other slot rejects it.
  // Writing the second test as "not greater than 0" also rejects a value that is not a number.
  if (bumpSlot ? mult == 0.0f : !(mult > 0.0f)) return slot;
  slot.map = block->GetTexmap(mapId, 0);
  // A switched-on slot with no map assigned has its multiplier reset to 0, which keeps the two
  // fields consistent.
  slot.multiplier = slot.map ? mult : 0.0f;
  return slot;
}

// Two factors with different jobs: slot.multiplier is the map's amount beside the constant, while
// resultMultiplier is passed on separately for the combined colour. Null tells attachColorSlot to
// write the constant.
TeskPlugin* exportColorSlot(const char* baseName, const char* slotName, TimeValue t, const MtlTexSlot& slot,
                            const Color& constant, const NodeUpdateFlags& flags, float resultMultiplier) {
  if (!slot.map) return nullptr;
  return combineColorTex(baseName, slotName, t, slot.map, constant, slot.multiplier, flags, resultMultiplier);
}

TeskPlugin* exportFloatSlot(const char* baseName, const char* slotName, TimeValue t, const MtlTexSlot& slot,
                            float constant, const NodeUpdateFlags& flags, int clamp) {
  if (!slot.map) return nullptr;
  TeskPlugin* tex = combineFloatTex(baseName, slotName, t, slot.map, constant, slot.multiplier, flags, clamp);
  // Without a texture the helper stands in an empty "TexColorToFloat", which holds no value:
  // the slot keeps its constant instead, and the empty plugin, which only this slot names,
  // leaves the scene.
  const char* type = TUtils::pluginTypeName(tex);
  // The type alone is not enough: a "TexColorToFloat" that has parameters is a real conversion and
  // must be kept. After the deletion tex is no longer valid, hence the immediate return of null.
  if (tex && type && std::strcmp(type, "TexColorToFloat") == 0 && tex->getNumParams() == 0) {
    PluginManagerUtils::global().deletePlugin(tex);
    return nullptr;
  }
  return tex;
}

// Attaches either the texture or the constant under the same name, never both. With a texture the
// constant has already gone into the combination, so nothing is lost by leaving it out. The host's
// colour is copied channel by channel into the core's own colour type.
void attachColorSlot(TeskPlugin* owner, const char* name, TeskPlugin* texture, const Color& constant) {
  if (texture)
    attachTexParam(owner, new TUtils::DefPluginParam(name, texture, nullptr, 0));
  else
    attachTexParam(owner, new TUtils::DefColorParam(name, TUtils::Color(constant.r, constant.g, constant.b), 0));
}

// The float counterpart of attachColorSlot. The constant must be in the plugin's units already, as
// nothing is converted here.
void attachFloatSlot(TeskPlugin* owner, const char* name, TeskPlugin* texture, float constant) {
  if (texture)
    attachTexParam(owner, new TUtils::DefPluginParam(name, texture, nullptr, 0));
  else
    attachTexParam(owner, new TUtils::DefFloatParam(name, constant, 0));
}

// Works in stages: read the constants, read the slots, export the sub-plugins, create and fill the
// BRDF, then wrap it for bump. The sub-plugins come before the BRDF because its parameters refer
// to them, and they are exported even when the BRDF exists already.
TeskPlugin* exportBRDFTeskMtl(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags) {
  // Set before the first return, so that a call without a material or a name leaves 1 here and not
  // the option of the material exported before it.
  BrdfDoubleSidedFlag = 1;
  if (!mtl || !pluginName) return nullptr;
  // A local copy gives the helpers a reference to bind to even when the caller passes null. The
  // caller's own pointer is kept for the bump wrapper at the end.
  const NodeUpdateFlags f = flags ? *flags : NodeUpdateFlags();
  const char* N = pluginName;
  // Each of the four blocks may be null; the readers and readMtlTexSlot accept that.
  IParamBlock2* b1 = mtl->GetParamBlockByID(1);
  IParamBlock2* b4 = mtl->GetParamBlockByID(4);
  IParamBlock2* b3 = mtl->GetParamBlockByID(3);
  IParamBlock2* b2 = mtl->GetParamBlockByID(2);

  // Constants of the slots, and the double-sided option as the shell will read it.
  const Color diffuse = readColor(b1, 1, t);
  const Color reflect = readColor(b1, 2, t);
  const float reflectGloss = readFloat(b1, 3, t);
  const Color refract = readColor(b1, 5, t);
  const float refractGloss = readFloat(b1, 6, t);
  const float refractIor = readFloat(b1, 9, 0);
  const Color translucencyColor = readColor(b1, 37, t);
  const float hilightGloss = readFloat(b1, 62, t);
  const float fresnelIor = readFloat(b1, 63, t);
  const float roughness = readFloat(b1, 68, t);
  const Color selfIllum = readColor(b1, 81, t);
  // Kept apart from the colour because it is applied in one of two places: as the result
  // multiplier of the texture, or multiplied into the constant when there is no texture.
  const float selfIllumMult = readFloat(b1, 83, t);
  const float anisotropy = readFloat(b2, 54, t);
  const float anisotropyRotation = readFloat(b2, 58, t) * kDegreesToTurns;
  // Replaces the provisional 1 with the material's own option, or with 0 when block 3 is missing.
  BrdfDoubleSidedFlag = readInt(b3, 13, 0);

  // All slots are read before any sub-plugin is made. The bump slot alone passes true and so
  // accepts a negative amount.
  const MtlTexSlot sDiffuse = mapsSlot(b4, 0, t), sReflect = mapsSlot(b4, 1, t), sRefract = mapsSlot(b4, 2, t),
                   sBump = mapsSlot(b4, 3, t, true), sReflGloss = mapsSlot(b4, 4, t), sRefrGloss = mapsSlot(b4, 5, t),
                   sTranslucency = mapsSlot(b4, 8, t), sIor = mapsSlot(b4, 9, t), sHilight = mapsSlot(b4, 10, t),
                   sFresnel = mapsSlot(b4, 11, t), sOpacity = mapsSlot(b4, 12, t), sRoughness = mapsSlot(b4, 13, t),
                   sAniso = mapsSlot(b4, 14, t), sAnisoRot = mapsSlot(b4, 15, t), sFog = mapsSlot(b4, 16, t),
                   sSelfIllum = mapsSlot(b4, 17, t);
  // These ids fit the numbering of mapsSlot for k = 7, but the slot has no amount. The -1 makes
  // the multiplier 1, so the switch and the map alone decide.
  const MtlTexSlot sEnv = readMtlTexSlot(b4, 107, 157, -1, t, false);

  // Sub-plugins in a fixed order: it fixes the running numbers of maps met here first.
  TeskPlugin* tDiffuse = exportColorSlot(N, "_diffuse", t, sDiffuse, diffuse, f, 1.0f);
  // The only colour slot with a result multiplier other than a fixed 1, because its constant is
  // exported unscaled here.
  TeskPlugin* tSelfIllum = exportColorSlot(N, "_selfIllum", t, sSelfIllum, selfIllum, f, selfIllumMult);
  TeskPlugin* tRoughness = exportFloatSlot(N, "_roughness", t, sRoughness, roughness, f, 1);
  TeskPlugin* tBump = nullptr;
  // The bump amount is not mixed into this texture; it goes to the wrapper at the end. The map is
  // sent through the dispatcher with its own context because exportTexmap has no argument for the
  // name suffix or for normalUVWGen.
  if (sBump.map) {
    TexExportContext ctx;
    ctx.time = t;
    ctx.texmap = sBump.map;
    ctx.flags = f;
    ctx.nameSuffix = N;
    ctx.normalUVWGen = 1;
    tBump = exportTexmapDispatch(&ctx);
  }
  TeskPlugin* tReflect = exportColorSlot(N, "_reflect", t, sReflect, reflect, f, 1.0f);
  TeskPlugin* tRefract = exportColorSlot(N, "_refract", t, sRefract, refract, f, 1.0f);
  TeskPlugin* tFog = plainSlotTexture(t, sFog, f);
  // The material has no opacity value of its own, so the map is combined with a constant of 1, the
  // same value that is attached below when there is no texture.
  TeskPlugin* tOpacity = exportFloatSlot(N, "_opacity", t, sOpacity, 1.0f, f, 1);
  TeskPlugin* tReflGloss = exportFloatSlot(N, "_refl_gloss", t, sReflGloss, reflectGloss, f, 1);
  TeskPlugin* tHilight = exportFloatSlot(N, "_hilight_gloss", t, sHilight, hilightGloss, f, 1);
  TeskPlugin* tAniso = exportFloatSlot(N, "_aniso", t, sAniso, anisotropy, f, 1);
  // Clamping is off for the rotation and for both refraction indices, and on for the other float
  // slots. An index such as 1.6 is an ordinary value and is not confined to the range from 0 to 1.
  TeskPlugin* tAnisoRot = exportFloatSlot(N, "_aniso_rot", t, sAnisoRot, anisotropyRotation, f, 0);
  TeskPlugin* tFresnel = exportFloatSlot(N, "_fresnel_ior", t, sFresnel, fresnelIor, f, 0);
  TeskPlugin* tIor = exportFloatSlot(N, "_refract_ior", t, sIor, refractIor, f, 0);
  TeskPlugin* tRefrGloss = exportFloatSlot(N, "_refr_gloss", t, sRefrGloss, refractGloss, f, 1);
  TeskPlugin* tTranslucency = exportColorSlot(N, "_translucency", t, sTranslucency, translucencyColor, f, 1.0f);
  TeskPlugin* tEnv = plainSlotTexture(t, sEnv, f);

  PluginManagerUtils& factory = PluginManagerUtils::global();
  const bool replace = isReplaceSet(f);
  TeskPlugin* anisoUVWGen = nullptr;
  // Made only when the derivation setting is not 0; the same setting is exported below as
  // "anisotropy_derivation".
  if (readInt(b2, 59, 0) != 0) {
    // Named without a length limit: a cut name could equal N and take the BRDF's place.
    const TUtils::CharString name = plainSubName(N, nullptr, "_anisotropy_uvwgen");
    bool existed = false;
    anisoUVWGen = factory.newPlugin(name.ptr(), "UVWGenChannel", existed, {.replace = replace});
    // The channel is written only to a new generator, as with the BRDF; an existing one keeps the
    // channel it has.
    if (anisoUVWGen && !existed)
      attachTexParam(anisoUVWGen, new TUtils::DefIntParam("uvw_channel", readInt(b2, 55, 0), 0));
  }

  bool existed = false;
  TeskPlugin* brdf = factory.newPlugin(N, "BRDFTeskMtl", existed, {.replace = replace});
  // Only the parameters depend on the plugin being new. The bump step after this block runs for an
  // existing BRDF as well.
  if (brdf && !existed) {
    // The helpers capture the pointer itself and use it unchecked, so they belong inside this
    // block, where brdf is not null.
    auto setI = [brdf](const char* name, int v) { attachTexParam(brdf, new TUtils::DefIntParam(name, v, 0)); };
    auto setF = [brdf](const char* name, float v) { attachTexParam(brdf, new TUtils::DefFloatParam(name, v, 0)); };
    auto setC = [brdf](const char* name, const Color& v) {
      attachTexParam(brdf, new TUtils::DefColorParam(name, TUtils::Color(v.r, v.g, v.b), 0));
    };
    auto setP = [brdf](const char* name, TeskPlugin* p) {
      attachTexParam(brdf, new TUtils::DefPluginParam(name, p, nullptr, 0));
    };

    attachFloatSlot(brdf, "opacity", tOpacity, 1.0f);
    attachColorSlot(brdf, "diffuse", tDiffuse, diffuse);
    attachFloatSlot(brdf, "roughness", tRoughness, roughness);
    setI("roughness_model", 0);

    // The constant must be scaled here because a texture would already carry the multiplier: a
    // channel of 0.5 with a multiplier of 2 is written as 1.
    attachColorSlot(brdf, "self_illumination", tSelfIllum,
                    Color(selfIllum.r * selfIllumMult, selfIllum.g * selfIllumMult, selfIllum.b * selfIllumMult));
    setI("self_illumination_gi", readInt(b1, 82, t));
    // Kept in a variable because it also decides below whether the two gtr parameters are written.
    const int brdfType = readInt(b2, 10, 0);
    setI("brdf_type", brdfType);

    attachColorSlot(brdf, "reflect", tReflect, reflect);
    attachFloatSlot(brdf, "reflect_glossiness", tReflGloss, reflectGloss);
    attachFloatSlot(brdf, "hilight_glossiness", tHilight, hilightGloss);
    setI("hilight_glossiness_lock", readInt(b1, 64, t));
    setI("fresnel", readInt(b1, 8, t));
    setI("fresnel_ior_lock", readInt(b1, 65, t));
    attachFloatSlot(brdf, "fresnel_ior", tFresnel, fresnelIor);

    setI("reflect_subdivs", readInt(b1, 4, t));
    setI("reflect_trace", readInt(b3, 11, 0));
    setI("reflect_depth", readInt(b1, 20, 0));
    setC("reflect_exit_color", readColor(b1, 51, t));
    setF("hilight_soften", readFloat(b2, 69, t));

    setF("reflect_dim_distance", readFloat(b1, 71, 0));
    setF("reflect_dim_distance_falloff", readFloat(b1, 72, 0));
    setI("reflect_dim_distance_on", readInt(b1, 73, 0));
    setI("reflect_affect_alpha", readInt(b1, 80, t));

    // For the other types both parameters are left off the plugin, so it keeps its own defaults
    // for them.
    if (brdfType == 4) {
      setF("gtr_gamma", readFloat(b2, 86, t));
      setI("gtr_oldGamma", readInt(b2, 87, t));
    }
    // Older versions of the class have no dark-edge option; they render with it on.
    int fixDarkEdges = 1;
    Interval valid = FOREVER;
    // GetValue is used instead of readInt because its result tells a missing parameter from a
    // stored 0. The value is set to 1 again on failure, in case the call changed it.
    if (!b2 || !b2->GetValue(77, t, fixDarkEdges, valid)) fixDarkEdges = 1;
    setI("option_fix_dark_edges", fixDarkEdges);
    setI("option_use_roughness", readInt(b2, 89, t));

    attachFloatSlot(brdf, "anisotropy", tAniso, anisotropy);
    attachFloatSlot(brdf, "anisotropy_rotation", tAnisoRot, anisotropyRotation);
    setI("anisotropy_derivation", readInt(b2, 59, 0));
    setI("anisotropy_axis", readInt(b2, 60, 0));
    // Left unset when no generator was made.
    if (anisoUVWGen) setP("anisotropy_uvwgen", anisoUVWGen);

    attachColorSlot(brdf, "refract", tRefract, refract);
    attachFloatSlot(brdf, "refract_ior", tIor, refractIor);
    attachFloatSlot(brdf, "refract_glossiness", tRefrGloss, refractGloss);
    setI("refract_subdivs", readInt(b1, 7, 0));
    setI("refract_trace", readInt(b3, 12, 0));
    setI("refract_depth", readInt(b1, 21, 0));
    setC("refract_exit_color", readColor(b1, 52, t));
    setI("refract_exit_color_on", readInt(b1, 53, t));
    setI("refract_affect_alpha", readInt(b1, 61, t));
    setI("refract_affect_shadows", readInt(b1, 32, t));

    setF("dispersion", readFloat(b1, 74, 0));
    setI("dispersion_on", readInt(b1, 75, 0));

    // Fog differs from the other slots: colour and texture are separate parameters, so the colour
    // is written even when a texture is attached as well.
    setC("fog_color", readColor(b1, 23, t));
    if (tFog) setP("fog_color_tex", tFog);
    setF("fog_mult", readFloat(b1, 24, t));
    setF("fog_bias", readFloat(b1, 66, t));
    setI("fog_unit_scale_on", readInt(b3, 76, t));

    setI("translucency", readInt(b1, 25, t));
    attachColorSlot(brdf, "translucency_color", tTranslucency, translucencyColor);
    setF("translucency_light_mult", readFloat(b1, 31, t));
    setF("translucency_scatter_dir", readFloat(b1, 30, t));
    setF("translucency_scatter_coeff", readFloat(b1, 29, t));
    setF("translucency_thickness", readFloat(b1, 26, t));

    setI("option_double_sided", readInt(b3, 13, t));
    setI("option_reflect_on_back", readInt(b3, 14, t));
    setI("option_glossy_rays_as_gi", readInt(b3, 18, t));
    setF("option_cutoff", readFloat(b3, 22, t));
    setI("option_use_irradiance_map", readInt(b3, 17, t));
    setI("option_energy_mode", readInt(b3, 36, t));
    setI("option_glossy_fresnel", readInt(b3, 88, t));

    // Attached even when tEnv is null, unlike the fog texture and the generator. The switch two
    // lines below tells the renderer whether the reference counts.
    setP("environment_override", tEnv);
    setI("environment_priority", readInt(b3, 67, 0));
    setI("use_environment_override", tEnv ? 1 : 0);
  }

  // No taken bump slot, or a map that gave no texture: the BRDF itself is the result, and it is
  // null if it could not be made.
  if (!tBump) return brdf;
  // The multiplier is already a fraction and may be negative. Wrapping on every call lets a bump
  // map added later take effect on a BRDF that exists already.
  TeskPlugin* bumped = wrapBrdfWithBump(brdf, tBump, sBump.multiplier, flags, N, "_bump");
  // If no wrapper comes back, the material is still exported, just without its bump.
  return bumped ? bumped : brdf;
}

// Also registers the host's standard materials, so one call covers both groups.
void registerStandardMaterialTranslators() {
  registerBrdfTranslator(MtlClassIDs::teskMaterial(), &exportBRDFTeskMtl);
  registerBasicMaterialTranslators();
}
