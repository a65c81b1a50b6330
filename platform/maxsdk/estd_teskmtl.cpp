// The renderer's own standard material: block descriptions with the class's defaults.
#include "platform/maxsdk/estd_teskmtl.h"

namespace {

// Describes the parameters of TeskMtl and wires them into each new material. Four functions build
// the block descriptions on first use and keep them in function-local statics, so the materials
// share the description objects. The constructor adds the blocks and then ties the sub-texture
// slots to parameters of the maps block. SetSlot later writes into that block with the same id
// arithmetic (map, switch, amount) that mapsDesc used to declare the parameters, so the two must
// stay in step.
ParamBlockDesc2* mainDesc() {
  static ParamBlockDesc2* d = [] {
    using M = TeskMtl;
    ParamBlockDesc2* d = NewHostBlockDesc(M::main_block_id, u"basic");
    const Color black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);
    d->AddParam(M::diffuse, u"diffuse", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.5f, 0.5f, 0.5f));
    d->AddParam(M::reflection, u"reflection", TYPE_RGBA, P_ANIMATABLE).Default(black);
    d->AddParam(M::reflection_glossiness, u"reflection_glossiness", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(M::reflection_subdivs, u"reflection_subdivs", TYPE_INT, P_ANIMATABLE).Default(8);
    d->AddParam(M::refraction, u"refraction", TYPE_RGBA, P_ANIMATABLE).Default(black);
    d->AddParam(M::refraction_glossiness, u"refraction_glossiness", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(M::refraction_subdivs, u"refraction_subdivs", TYPE_INT, P_ANIMATABLE).Default(8);
    d->AddParam(M::reflection_fresnel, u"reflection_fresnel", TYPE_BOOL).Default(1);
    d->AddParam(M::refraction_ior, u"refraction_ior", TYPE_FLOAT, P_ANIMATABLE).Default(1.6f);
    d->AddParam(M::reflection_maxDepth, u"reflection_maxDepth", TYPE_INT).Default(5);
    d->AddParam(M::refraction_maxDepth, u"refraction_maxDepth", TYPE_INT).Default(5);
    d->AddParam(M::refraction_fogColor, u"refraction_fogColor", TYPE_RGBA, P_ANIMATABLE).Default(white);
    d->AddParam(M::refraction_fogMult, u"refraction_fogMult", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    // An int and not a bool in spite of the name, like refraction_affectAlpha and
    // reflection_affectAlpha below; code that goes by the parameter type must not expect TYPE_BOOL
    // for these three.
    d->AddParam(M::translucency_on, u"translucency_on", TYPE_INT).Default(0);
    d->AddParam(M::translucency_thickness, u"translucency_thickness", TYPE_FLOAT, P_ANIMATABLE).Default(1000.0f);
    d->AddParam(M::translucency_scatterCoeff, u"translucency_scatterCoeff", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(M::translucency_fbCoeff, u"translucency_fbCoeff", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(M::translucency_multiplier, u"translucency_multiplier", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    d->AddParam(M::refraction_affectShadows, u"refraction_affectShadows", TYPE_BOOL).Default(0);
    d->AddParam(M::translucency_color, u"translucency_color", TYPE_RGBA, P_ANIMATABLE).Default(white);
    d->AddParam(M::reflect_exitColor, u"reflect_exitColor", TYPE_RGBA, P_ANIMATABLE).Default(black);
    d->AddParam(M::refract_exitColor, u"refract_exitColor", TYPE_RGBA, P_ANIMATABLE).Default(black);
    d->AddParam(M::refraction_useExitColor, u"refraction_useExitColor", TYPE_BOOL).Default(0);
    d->AddParam(M::refraction_affectAlpha, u"refraction_affectAlpha", TYPE_INT).Default(0);
    d->AddParam(M::hilight_glossiness, u"hilight_glossiness", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    // Same default as refraction_ior, so with reflection_lockIOR on by default the two values
    // agree in a new material; hilight_glossiness and reflection_glossiness pair up in the same
    // way at 1.0. Change such defaults together.
    d->AddParam(M::reflection_ior, u"reflection_ior", TYPE_FLOAT, P_ANIMATABLE).Default(1.6f);
    d->AddParam(M::hilight_glossiness_lock, u"hilight_glossiness_lock", TYPE_BOOL).Default(1);
    d->AddParam(M::reflection_lockIOR, u"reflection_lockIOR", TYPE_BOOL).Default(1);
    d->AddParam(M::refraction_fogBias, u"refraction_fogBias", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(M::diffuse_roughness, u"diffuse_roughness", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(M::reflection_dimDistance, u"reflection_dimDistance", TYPE_WORLD).Default(100.0f);
    d->AddParam(M::reflection_dimFallOff, u"reflection_dimFallOff", TYPE_FLOAT).Default(0.0f);
    d->AddParam(M::reflection_dimDistance_on, u"reflection_dimDistance_on", TYPE_BOOL).Default(0);
    d->AddParam(M::refraction_dispersion, u"refraction_dispersion", TYPE_FLOAT).Default(50.0f);
    d->AddParam(M::refraction_dispersion_on, u"refraction_dispersion_on", TYPE_BOOL).Default(0);
    d->AddParam(M::reflection_affectAlpha, u"reflection_affectAlpha", TYPE_INT).Default(0);
    d->AddParam(M::selfIllumination, u"selfIllumination", TYPE_RGBA, P_ANIMATABLE).Default(black);
    d->AddParam(M::selfIllumination_gi, u"selfIllumination_gi", TYPE_BOOL).Default(1);
    d->AddParam(M::selfIllumination_multiplier, u"selfIllumination_multiplier", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f);
    return d;
  }();
  return d;
}

// Returns one of two shared descriptions that differ only in brdf_fixDarkEdges. Both carry
// brdf_block_id, so Block(brdf_block_id) finds whichever form the material was built with.
ParamBlockDesc2* brdfDesc(bool withFixDarkEdges) {
  auto build = [](bool fix) {
    using M = TeskMtl;
    ParamBlockDesc2* d = NewHostBlockDesc(M::brdf_block_id, u"brdf");
    d->AddParam(M::brdf_type, u"brdf_type", TYPE_INT).Default(4);
    d->AddParam(M::anisotropy, u"anisotropy", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f).Range(-1.0f, 1.0f);
    d->AddParam(M::anisotropy_channel, u"anisotropy_channel", TYPE_INT).Default(1);
    d->AddParam(M::anisotropy_rotation, u"anisotropy_rotation", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    d->AddParam(M::anisotropy_derivation, u"anisotropy_derivation", TYPE_INT).Default(0);
    d->AddParam(M::anisotropy_axis, u"anisotropy_axis", TYPE_INT).Default(2);
    d->AddParam(M::brdf_soften, u"brdf_soften", TYPE_FLOAT, P_ANIMATABLE).Default(0.0f);
    // The optional parameter sits in the middle, so positions after it shift: gtr_gamma is the
    // ninth of 11 parameters with it and the eighth of 10 without. Address this block by ParamID,
    // not by position.
    if (fix) d->AddParam(M::brdf_fixDarkEdges, u"brdf_fixDarkEdges", TYPE_BOOL).Default(1);
    d->AddParam(M::gtr_gamma, u"gtr_gamma", TYPE_FLOAT, P_ANIMATABLE).Default(2.0f);
    d->AddParam(M::gtr_oldGamma, u"gtr_oldGamma", TYPE_BOOL).Default(0);
    d->AddParam(M::brdf_useRoughness, u"brdf_useRoughness", TYPE_BOOL).Default(0);
    return d;
  };
  static ParamBlockDesc2* current = build(true);
  static ParamBlockDesc2* old = build(false);
  return withFixDarkEdges ? current : old;
}

ParamBlockDesc2* optionsDesc() {
  static ParamBlockDesc2* d = [] {
    using M = TeskMtl;
    ParamBlockDesc2* d = NewHostBlockDesc(M::options_block_id, u"options");
    d->AddParam(M::option_traceReflection, u"option_traceReflection", TYPE_BOOL).Default(1);
    d->AddParam(M::option_traceRefraction, u"option_traceRefraction", TYPE_BOOL).Default(1);
    d->AddParam(M::option_doubleSided, u"option_doubleSided", TYPE_BOOL, P_ANIMATABLE).Default(1);
    d->AddParam(M::option_reflectOnBack, u"option_reflectOnBack", TYPE_BOOL).Default(0);
    d->AddParam(M::option_useIrradMap, u"option_useIrradMap", TYPE_BOOL).Default(1);
    d->AddParam(M::option_glossyAsGI, u"option_glossyAsGI", TYPE_INT).Default(1);
    d->AddParam(M::option_cutOff, u"option_cutOff", TYPE_FLOAT).Default(0.01f);
    d->AddParam(M::option_energyLevel, u"option_energyLevel", TYPE_INT).Default(0);
    d->AddParam(M::option_environment_priority, u"option_environment_priority", TYPE_INT).Default(0);
    // Named like the fog parameters of block 1 but declared here, so it has to be read and written
    // through options_block_id.
    d->AddParam(M::refraction_fogUnitsScale_on, u"refraction_fogUnitsScale_on", TYPE_BOOL).Default(1);
    d->AddParam(M::effect_id, u"effect_id", TYPE_INT).Default(0);
    d->AddParam(M::override_effect_id, u"override_effect_id", TYPE_BOOL).Default(0);
    d->AddParam(M::option_glossyFresnel, u"option_glossyFresnel", TYPE_BOOL).Default(0);
    return d;
  }();
  return d;
}

ParamBlockDesc2* mapsDesc() {
  static ParamBlockDesc2* d = [] {
    using M = TeskMtl;
    // Entry k names slot k, so the order must follow the slot_ enum: entry 9 belongs to slot_ior
    // and entry 11 to slot_fresnelIOR. A new slot needs a name here as well as a larger
    // slot_count, or its entry is null.
    static const MCHAR* names[M::slot_count] = {
        u"diffuse",           u"reflection",        u"refraction",        u"bump",
        u"reflectGlossiness", u"refractGlossiness", u"displacement",      u"environment",
        u"translucency",      u"refractionIOR",     u"hilightGlossiness", u"fresnelIOR",
        u"opacity",           u"roughness",         u"anisotropy",        u"anisotropyRotation",
        u"refractionFog",     u"selfIllumination"};
    ParamBlockDesc2* d = NewHostBlockDesc(M::maps_block_id, u"maps");
    // Each slot yields up to three parameters. Slot 3 gives texmap_bump at 103, texmap_bump_on at
    // 153 and texmap_bump_multiplier at 203. The id ranges start 50 apart, so slots 0 to 17 cannot
    // collide.
    for (int k = 0; k < M::slot_count; ++k) {
      MSTR base(u"texmap_");
      base += names[k];
      d->AddParam(M::mapId(k), base.data(), TYPE_TEXMAP);
      // A copy, because += changes the string in place and base is needed again for the amount's
      // name.
      MSTR on = base;
      on += u"_on";
      d->AddParam(M::mapOnId(k), on.data(), TYPE_BOOL).Default(1);
      if (k == M::slot_environment) continue;  // the environment slot has no amount
      MSTR amount = base;
      amount += u"_multiplier";
      d->AddParam(M::mapAmountId(k), amount.data(), TYPE_FLOAT, P_ANIMATABLE).Default(100.0f);
    }
    return d;
  }();
  return d;
}

}  // namespace

// The blocks go in with ids 1 to 4 in that order, so a position counted from zero differs from the
// id; Block() looks up by id. withFixDarkEdges_ is kept so that NewInstance makes an object with
// the same form of block 2.
TeskMtl::TeskMtl(bool withFixDarkEdges) : HostMtl(TESK_MTL_CLASS_ID, u"TeskMtl"), withFixDarkEdges_(withFixDarkEdges) {
  AddParamBlock(mainDesc());
  AddParamBlock(brdfDesc(withFixDarkEdges));
  AddParamBlock(optionsDesc());
  AddParamBlock(mapsDesc());
  std::vector<SubSlot> slots;
  // Sub-texture k reads parameter mapId(k) of the maps block, so the sub-texture index equals the
  // slot number: slot_opacity, 12, is ParamID 112.
  for (int k = 0; k < slot_count; ++k) slots.push_back(SubSlot::Param(maps_block_id, mapId(k), 0));
  SetSubTexmapSlots(slots);
}

// Writes the slot's parameters at time 0. The slot must be one of the slot_ values below
// slot_count, since the ids are computed straight from it.
void TeskMtl::SetSlot(int slot, Texmap* map, float amountPercent, int on) {
  IParamBlock2* pb = Block(maps_block_id);
  pb->SetValue(mapId(slot), 0, map);
  pb->SetValue(mapOnId(slot), 0, on);
  // ParamID 207 is never declared, so for the environment slot amountPercent is dropped instead of
  // written.
  if (slot != slot_environment) pb->SetValue(mapAmountId(slot), 0, amountPercent);
}
