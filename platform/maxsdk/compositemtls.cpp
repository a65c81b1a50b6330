// The host's and the renderer's materials that hold other materials (multi/sub-object, blend,
// shellac, double-sided, top/bottom, selectors, wrappers, coat blend, bump, override), the light material,
// the material file material and the host's diffuse/reflection/refraction material, each as a
// table of its first block. A material parameter is a sub-material slot in table order.
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/tablemtl.h"

namespace {

// Declares composite and related materials as data: an array of parameter rows per material, then
// a TableMtlClass that ties the array to a class id and a name. A row gives parameter id, name,
// type and, where one is stated, a default. The macro takes the row count from sizeof, so PARAMS
// must be the array itself and not a pointer; kBump gives 3. Material rows become sub-material
// slots in row order, so moving such a row renumbers the slots, while parameter ids stay
// independent of the order.
#define TK_TABLE_CLASS(VAR, CID, NAME, PARAMS) \
  const TableMtlClass VAR = {CID, NAME, 0, PARAMS, int(sizeof PARAMS / sizeof PARAMS[0])}

// Tables of the multi-materials hold one entry per sub-material; new entries are switched on.
const TableMtlParam kMulti[] = {
    {0, u"materialList", TYPE_MTL_TAB},
    {1, u"mapEnabled", TYPE_BOOL_TAB, {1}},
    {2, u"names", TYPE_STRING_TAB},
    {3, u"materialIDList", TYPE_INT_TAB},
};

// Unlike kMulti, the list has no parallel tables of switches, names or ids; one mode value serves
// the whole material.
const TableMtlParam kIndexedMulti[] = {
    {0, u"materialList", TYPE_MTL_TAB},
    {1, u"idGenerationMode", TYPE_INT},
};

// Ids start at 1 but slots at 0: material1 has id 2 and is sub-material 0, material2 has id 3 and
// is sub-material 1.
const TableMtlParam kTwoWaySwitch[] = {
    {1, u"selector", TYPE_INT},
    {2, u"material1", TYPE_MTL},
    {3, u"material2", TYPE_MTL},
};

// The index counts from 1.
const TableMtlParam kIndexSelect[] = {
    {0, u"index", TYPE_INT, {1}},
    {1, u"materialList", TYPE_MTL_TAB},
};

// Sub-material 1 is the material passed through.
const TableMtlParam kPassThrough[] = {
    {0, u"originalMaterial", TYPE_MTL},
    {1, u"baseMaterial", TYPE_MTL},
};

// Both sides start switched on. Translucency is in percent, so halfway is 50 here, where the
// mixAmount of kBlend would say 0.5.
const TableMtlParam kDoubleSided[] = {
    {0, u"material1", TYPE_MTL},         {1, u"material2", TYPE_MTL},      {2, u"map1Enabled", TYPE_BOOL, {1}},
    {3, u"map2Enabled", TYPE_BOOL, {1}}, {4, u"translucency", TYPE_FLOAT},  // percent
};

// The two materials have ids 5 and 6 but are sub-materials 0 and 1. The mask is a texture map and
// takes no sub-material slot. At a mixAmount of 0.25 the result lies a quarter of the way from
// material 1 to material 2.
const TableMtlParam kBlend[] = {
    {0, u"mixAmount", TYPE_FLOAT},  // 0 shows material 1, 1 material 2
    {5, u"map1", TYPE_MTL},
    {6, u"map2", TYPE_MTL},
    {7, u"mask", TYPE_TEXMAP},
    {8, u"map1Enabled", TYPE_BOOL, {1}},
    {9, u"map2Enabled", TYPE_BOOL, {1}},
    {10, u"maskEnabled", TYPE_BOOL, {1}},
};

// The row order fixes the layers for code that works by slot: sub-material 0 is the base and 1 the
// coat on top.
const TableMtlParam kShellac[] = {
    {0, u"shellacMtl1", TYPE_MTL},  // the base
    {1, u"shellacMtl2", TYPE_MTL},  // the shellac over it
    {2, u"shellacColorBlend", TYPE_FLOAT, {1.0f}},
};

// Ids are sparse, so a parameter must be looked up by id and not by its place in the array: ior is
// the ninth row but has id 19. There is no material row, hence no sub-material.
const TableMtlParam kDiffuseReflectRefract[] = {
    {0, u"diffuse", TYPE_RGBA, {0.5f, 0.5f, 0.5f}},
    {2, u"diffuseWeight", TYPE_FLOAT, {1.0f}},
    {5, u"reflection", TYPE_RGBA},
    {6, u"reflectionGlossiness", TYPE_FLOAT, {1.0f}},
    {11, u"reflectivity", TYPE_FLOAT, {1.0f}},
    {15, u"refraction", TYPE_RGBA},
    {16, u"refractionGlossiness", TYPE_FLOAT, {1.0f}},
    {17, u"refractionSubdivs", TYPE_INT, {8}},
    {19, u"ior", TYPE_FLOAT, {1.5f}},
    {20, u"transparency", TYPE_FLOAT},
    {120, u"diffuseMap", TYPE_TEXMAP},
};

// Both texture switches start on, so a newly assigned map needs no second step to be enabled. The
// rows do not follow id order: 8 and 13 come after 14.
const TableMtlParam kLight[] = {
    {0, u"color", TYPE_RGBA, {1.0f, 1.0f, 1.0f}},
    {1, u"multiplier", TYPE_FLOAT, {1.0f}},
    {2, u"texmap", TYPE_TEXMAP},
    {3, u"texmap_on", TYPE_BOOL, {1}},
    {4, u"twoSided", TYPE_BOOL},
    {5, u"opacity_texmap", TYPE_TEXMAP},
    {6, u"opacity_texmap_on", TYPE_BOOL, {1}},
    {7, u"directLight_on", TYPE_BOOL},
    {12, u"compensate_exposure", TYPE_BOOL},
    {14, u"opacity_multiplyColor", TYPE_BOOL},
    // Direct illumination of a mesh light made of the material.
    {8, u"directLight_subdivs", TYPE_INT, {8}},
    {13, u"directLight_cutoffThreshold", TYPE_FLOAT, {0.001f}},
};

// One table entry per coat; amounts in percent.
const TableMtlParam kCoatBlend[] = {
    {0, u"baseMtl", TYPE_MTL},
    {1, u"coatMtl", TYPE_MTL_TAB},
    {2, u"blend", TYPE_RGBA_TAB, {1.0f, 1.0f, 1.0f}},
    {3, u"texmap_blend", TYPE_TEXMAP_TAB},
    {4, u"texmap_blend_multiplier", TYPE_FLOAT_TAB, {100.0f}},
    {5, u"additiveMode", TYPE_BOOL},
    {6, u"coatMtl_enable", TYPE_BOOL_TAB, {1}},
};

// The GI and caustics switches start on with multipliers of 1.0, so a new wrapper neither blocks
// nor scales them. Id 18 is skipped and must not be assumed to exist when walking the ids.
const TableMtlParam kWrapper[] = {
    {0, u"baseMtl", TYPE_MTL},
    {1, u"generateGI", TYPE_BOOL, {1}},
    {2, u"generateGIMult", TYPE_FLOAT, {1.0f}},
    {3, u"receiveGI", TYPE_BOOL, {1}},
    {4, u"receiveGIMult", TYPE_FLOAT, {1.0f}},
    {5, u"generateCaustics", TYPE_BOOL, {1}},
    {6, u"receiveCaustics", TYPE_BOOL, {1}},
    {7, u"causticsMult", TYPE_FLOAT, {1.0f}},
    {8, u"matteSurface", TYPE_BOOL},
    {9, u"alphaContribution", TYPE_FLOAT, {1.0f}},
    {10, u"matte_shadows", TYPE_BOOL},
    {11, u"matte_shadowsAffectAlpha", TYPE_BOOL},
    {12, u"matte_shadowColor", TYPE_RGBA},
    {13, u"matte_shadowBrightness", TYPE_FLOAT, {1.0f}},
    {14, u"matte_reflectionAmount", TYPE_FLOAT, {1.0f}},
    {15, u"matte_refractionAmount", TYPE_FLOAT, {1.0f}},
    {16, u"matte_giAmount", TYPE_FLOAT, {1.0f}},
    {17, u"matte_noGIOnOtherMattes", TYPE_BOOL, {1}},
    {19, u"matte_secondaryMatte", TYPE_BOOL},
};

// Both values are text, so this material exposes no sub-material slot.
const TableMtlParam kMaterialFile[] = {
    {0, u"filename", TYPE_FILENAME},
    {1, u"mtlname", TYPE_STRING},
};

// Front and back are sub-materials 0 and 1. Two scales meet here: the texture multiplier is in
// percent, with 100 as full, while the translucency colour uses fractions, with 0.5 as half.
const TableMtlParam kRendererTwoSided[] = {
    {0, u"frontMtl", TYPE_MTL},
    {1, u"backMtl", TYPE_MTL},
    {3, u"backMtlOn", TYPE_BOOL, {1}},
    {4, u"texmap_translucency", TYPE_TEXMAP},
    {5, u"texmap_translucency_on", TYPE_BOOL, {1}},
    {6, u"texmap_translucency_multiplier", TYPE_FLOAT, {100.0f}},  // percent
    {7, u"translucency", TYPE_RGBA, {0.5f, 0.5f, 0.5f}},
    {8, u"forceSingleSided", TYPE_BOOL, {1}},
    {9, u"multiplyByFrontDiffuse", TYPE_BOOL},
};

// Each material has an even id and its switch the next odd one, so giMtl is 2 and giMtl_on is 3.
// The slot is half the material's id: shadowMtl, id 8, is sub-material 4. Only the base switch
// states a default of on.
const TableMtlParam kOverride[] = {
    {0, u"baseMtl", TYPE_MTL},       {1, u"baseMtl_on", TYPE_BOOL, {1}}, {2, u"giMtl", TYPE_MTL},
    {3, u"giMtl_on", TYPE_BOOL},     {4, u"reflectMtl", TYPE_MTL},       {5, u"reflectMtl_on", TYPE_BOOL},
    {6, u"refractMtl", TYPE_MTL},    {7, u"refractMtl_on", TYPE_BOOL},   {8, u"shadowMtl", TYPE_MTL},
    {9, u"shadowMtl_on", TYPE_BOOL},
};

// Blend and position in percent; coordinates 0 world, 1 local.
const TableMtlParam kTopBottom[] = {
    {0, u"topMaterial", TYPE_MTL},         {1, u"bottomMaterial", TYPE_MTL}, {2, u"blend", TYPE_FLOAT},
    {3, u"position", TYPE_FLOAT, {50.0f}}, {4, u"coordinates", TYPE_INT},
};

// The bump map is a texture, so base_mtl is the one sub-material.
const TableMtlParam kBump[] = {
    {0, u"base_mtl", TYPE_MTL}, {1, u"bump_map", TYPE_TEXMAP}, {2, u"bump_amount", TYPE_FLOAT, {100.0f}},  // percent
};

}  // namespace

// The class entries come after the arrays because sizeof needs the complete array. This id has the
// same numbers as CHECKER_CLASS_ID, so the super class is needed to tell the two apart.
TK_TABLE_CLASS(kMultiMtlClass, MULTI_MTL_CLASS_ID, u"Multimaterial", kMulti);
TK_TABLE_CLASS(kIndexedMultiMtlClass, INDEXED_MULTI_MTL_CLASS_ID, u"TeskIndexedMultiMtl", kIndexedMulti);
TK_TABLE_CLASS(kTwoWaySwitchMtlClass, TWO_WAY_SWITCH_MTL_CLASS_ID, u"TwoWaySwitch", kTwoWaySwitch);
TK_TABLE_CLASS(kIndexSelectMtlClass, INDEX_SELECT_MTL_CLASS_ID, u"IndexSelectMtl", kIndexSelect);
TK_TABLE_CLASS(kPassThroughMtlClass, PASS_THROUGH_MTL_CLASS_ID, u"PassThroughMtl", kPassThrough);
TK_TABLE_CLASS(kDoubleSidedMtlClass, TWO_SIDED_MTL_CLASS_ID, u"DoubleSided", kDoubleSided);
TK_TABLE_CLASS(kBlendMtlClass, BLEND_MTL_CLASS_ID, u"Blend", kBlend);
TK_TABLE_CLASS(kShellacMtlClass, SHELLAC_MTL_CLASS_ID, u"Shellac", kShellac);
TK_TABLE_CLASS(kDiffuseReflectRefractMtlClass, DRR_MTL_CLASS_ID, u"DiffuseReflectRefract", kDiffuseReflectRefract);
TK_TABLE_CLASS(kLightMtlClass, LIGHT_MTL_CLASS_ID, u"TeskLightMtl", kLight);
TK_TABLE_CLASS(kCoatBlendMtlClass, COAT_BLEND_MTL_CLASS_ID, u"TeskBlendMtl", kCoatBlend);
TK_TABLE_CLASS(kWrapperMtlClass, MTL_WRAPPER_CLASS_ID, u"TeskMtlWrapper", kWrapper);
TK_TABLE_CLASS(kMaterialFileMtlClass, MTL_FILE_MTL_CLASS_ID, u"TeskTkmatMtl", kMaterialFile);
// This is a different class from DoubleSided above, with another id and other parameter ids: 3 is
// the back switch here but map2Enabled there.
TK_TABLE_CLASS(kRendererTwoSidedMtlClass, RENDERER_TWO_SIDED_MTL_CLASS_ID, u"Tesk2SidedMtl", kRendererTwoSided);
TK_TABLE_CLASS(kOverrideMtlClass, OVERRIDE_MTL_CLASS_ID, u"TeskOverrideMtl", kOverride);
TK_TABLE_CLASS(kBumpMtlClass, BUMP_MTL_CLASS_ID, u"TeskBumpMtl", kBump);
// The id has the same numbers as SHADOW_MAP_CLASS_ID, so a lookup must compare the super class
// too.
TK_TABLE_CLASS(kTopBottomMtlClass, TOP_BOTTOM_MTL_CLASS_ID, u"TopBottom", kTopBottom);
