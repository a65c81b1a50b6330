// The renderer's own standard material (a class of the production plug-in family): four
// parameter blocks by id, as data. Block 1 colours and values, block 2 the BRDF model, block 3
// the options, block 4 the texture slots (map 100+k, switch 150+k, amount in percent 200+k).
#pragma once

#include "platform/maxsdk/hostmtl.h"

#define TESK_MTL_CLASS_ID Class_ID(0x37bf3f2f, 0x7034695c)

class TeskMtl : public HostMtl {
 public:
  enum { main_block_id = 1, brdf_block_id = 2, options_block_id = 3, maps_block_id = 4 };

  // Block 1.
  enum {
    diffuse = 1,
    reflection = 2,
    reflection_glossiness = 3,
    reflection_subdivs = 4,
    refraction = 5,
    refraction_glossiness = 6,
    refraction_subdivs = 7,
    reflection_fresnel = 8,
    refraction_ior = 9,
    reflection_maxDepth = 20,
    refraction_maxDepth = 21,
    refraction_fogColor = 23,
    refraction_fogMult = 24,
    translucency_on = 25,
    translucency_thickness = 26,
    translucency_scatterCoeff = 29,
    translucency_fbCoeff = 30,
    translucency_multiplier = 31,
    refraction_affectShadows = 32,
    translucency_color = 37,
    reflect_exitColor = 51,
    refract_exitColor = 52,
    refraction_useExitColor = 53,
    refraction_affectAlpha = 61,
    hilight_glossiness = 62,
    reflection_ior = 63,
    hilight_glossiness_lock = 64,
    reflection_lockIOR = 65,
    refraction_fogBias = 66,
    diffuse_roughness = 68,
    reflection_dimDistance = 71,
    reflection_dimFallOff = 72,
    reflection_dimDistance_on = 73,
    refraction_dispersion = 74,
    refraction_dispersion_on = 75,
    reflection_affectAlpha = 80,
    selfIllumination = 81,
    selfIllumination_gi = 82,
    selfIllumination_multiplier = 83
  };
  // Block 2.
  enum {
    brdf_type = 10,
    anisotropy = 54,
    anisotropy_channel = 55,
    anisotropy_rotation = 58,
    anisotropy_derivation = 59,
    anisotropy_axis = 60,
    brdf_soften = 69,
    brdf_fixDarkEdges = 77,
    gtr_gamma = 86,
    gtr_oldGamma = 87,
    brdf_useRoughness = 89
  };
  // Block 3.
  enum {
    option_traceReflection = 11,
    option_traceRefraction = 12,
    option_doubleSided = 13,
    option_reflectOnBack = 14,
    option_useIrradMap = 17,
    option_glossyAsGI = 18,
    option_cutOff = 22,
    option_energyLevel = 36,
    option_environment_priority = 67,
    refraction_fogUnitsScale_on = 76,
    effect_id = 78,
    override_effect_id = 79,
    option_glossyFresnel = 88
  };
  // Block 4: slot k has its map at 100+k, its switch at 150+k and its amount at 200+k.
  enum {
    slot_diffuse = 0,
    slot_reflection = 1,
    slot_refraction = 2,
    slot_bump = 3,
    slot_reflectGlossiness = 4,
    slot_refractGlossiness = 5,
    slot_displacement = 6,
    slot_environment = 7,
    slot_translucency = 8,
    slot_ior = 9,
    slot_hilightGlossiness = 10,
    slot_fresnelIOR = 11,
    slot_opacity = 12,
    slot_roughness = 13,
    slot_anisotropy = 14,
    slot_anisotropyRotation = 15,
    slot_refractionFog = 16,
    slot_selfIllumination = 17,
    slot_count = 18
  };
  static constexpr ParamID mapId(int slot) { return ParamID(100 + slot); }
  static constexpr ParamID mapOnId(int slot) { return ParamID(150 + slot); }
  static constexpr ParamID mapAmountId(int slot) { return ParamID(200 + slot); }

  // withFixDarkEdges false builds block 2 as older versions of the class saved it, without
  // ParamID 77.
  explicit TeskMtl(bool withFixDarkEdges = true);

  IParamBlock2* Block(int id) { return GetParamBlockByID(BlockID(id)); }
  // Puts map into slot k with its switch on and the amount in percent.
  void SetSlot(int slot, Texmap* map, float amountPercent = 100.0f, int on = 1);

 protected:
  HostObject<Mtl>* NewInstance() override { return new TeskMtl(withFixDarkEdges_); }

 private:
  bool withFixDarkEdges_;
};
