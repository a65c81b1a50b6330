// Parameters of the material types that hold other materials (multi, wrapper, two-sided,
// override, layered), of the light, mirror, glass and Blinn BRDFs, the material file, the light
// material's colour texture and the render channel of a material-select element.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Materials and IDs come as two separate lists, and the table can't express any relation between
// their lengths. Code that fills them has to keep them in step itself.
const TeskParamDef kMtlMulti[] = {
    {"mtls_list", kValuePluginList},
    {"ids_list", kValueIntList},
    {"mtlid_gen", kValueInt},
    {"wrap_id", kValueInt},
};

// The GI and caustics rows are floats, so they take fractions such as 0.5 and not just on or off;
// matte_surface, shadows and affect_alpha are integers. Each exclude list has its own integer that
// tells whether the list is inclusive, so a list and its flag should be set together.
const TeskParamDef kMtlWrapper[] = {
    {"base_material", kValuePlugin},      {"generate_gi", kValueFloat},
    {"generate_caustics", kValueFloat},   {"receive_gi", kValueFloat},
    {"receive_caustics", kValueFloat},    {"matte_surface", kValueInt},
    {"alpha_contribution", kValueFloat},  {"shadows", kValueInt},
    {"affect_alpha", kValueInt},          {"shadow_tint_color", kValueColor},
    {"shadow_brightness", kValueFloat},   {"reflection_amount", kValueFloat},
    {"refraction_amount", kValueFloat},   {"gi_amount", kValueFloat},
    {"no_gi_on_other_mattes", kValueInt}, {"matte_for_secondary_rays", kValueInt},
    // Set by the object properties: the render elements switch and the exclude lists.
    {"generate_render_elements", kValueInt}, {"reflection_exclude", kValuePluginList},
    {"reflection_list_is_inclusive", kValueInt}, {"refraction_exclude", kValuePluginList},
    {"refraction_list_is_inclusive", kValueInt},
};

const TeskParamDef kMtlTkmat[] = {{"filename", kValueString}, {"mtlname", kValueString}};

// Translucency is split over three rows: a plain colour, a texture plugin and a float multiplier.
// Elsewhere one kValueTexColor row takes the place of such a split, so a texture for this type
// goes into translucency_tex and not into translucency.
const TeskParamDef kMtl2Sided[] = {
    {"front", kValuePlugin},
    {"back", kValuePlugin},
    {"translucency", kValueColor},
    {"translucency_tex", kValuePlugin},
    {"translucency_tex_mult", kValueFloat},
    {"force_1sided", kValueInt},
    {"mult_by_front_diffuse", kValueInt},
};

const TeskParamDef kMtlOverride[] = {
    {"base_mtl", kValuePlugin},    {"gi_mtl", kValuePlugin},     {"reflect_mtl", kValuePlugin},
    {"refract_mtl", kValuePlugin}, {"shadow_mtl", kValuePlugin},
};

const TeskParamDef kBRDFLight[] = {
    {"color", kValueTexColor},     {"transparency", kValueTexColor},  {"doubleSided", kValueInt},
    {"emitOnBackSide", kValueInt}, {"compensateExposure", kValueInt},
};

// The weights are a plugin list, not a float list, so even a constant weight such as 0.5 has to be
// supplied through a plugin.
const TeskParamDef kBRDFLayered[] = {
    {"brdfs", kValuePluginList},
    {"weights", kValuePluginList},
    {"additive_mode", kValueInt},
    {"channels", kValuePluginList},
};

const TeskParamDef kBRDFMirror[] = {{"transparency", kValueColor}, {"trace_reflections", kValueInt}};

const TeskParamDef kBRDFBlinn[] = {
    {"color", kValueColor}, {"reflectionGlossiness", kValueFloat}, {"trace_reflections", kValueInt}};

// Two type names share this table, BRDFGlass and BRDFGlassGlossy, so a row added or retyped here
// changes both.
const TeskParamDef kBRDFGlass[] = {
    {"color", kValueColor},
    {"ior", kValueFloat},
    {"glossiness", kValueFloat},
    {"subdivs", kValueInt},
    {"refractionGlossiness", kValueFloat},
    {"affect_shadows", kValueInt},
    {"trace_refractions", kValueInt},
};

// The result_multiplier is a plain float and color a plain colour; texture is the one row here
// that takes a textured value.
const TeskParamDef kTexCombineColorLightMtl[] = {
    {"color", kValueColor}, {"texture", kValueTexColor}, {"result_multiplier", kValueFloat}};

const TeskParamDef kRenderChannelColor[] = {
    {"name", kValueString},
    {"color_mapping", kValueInt},
    {"enableDeepOutput", kValueInt},
    // The render elements' colour channels.
    {"alias", kValueInt},
    {"filtering", kValueInt},
};

}  // namespace

// There are 13 entries but 12 tables, because the glass table is listed under two names. Each
// entry needs a table with at least one row, as C++ has no arrays of length zero; a type without
// parameters is written out with a null pointer and a count of 0, as GeomPlane is in the geometry
// list.
const TypeDecl kCompositeMtlDecls[] = {
    TK_TYPE_DECL("MtlMulti", kMtlMulti),
    TK_TYPE_DECL("MtlWrapper", kMtlWrapper),
    TK_TYPE_DECL("MtlTkmat", kMtlTkmat),
    TK_TYPE_DECL("Mtl2Sided", kMtl2Sided),
    TK_TYPE_DECL("MtlOverride", kMtlOverride),
    TK_TYPE_DECL("BRDFLight", kBRDFLight),
    TK_TYPE_DECL("BRDFLayered", kBRDFLayered),
    TK_TYPE_DECL("BRDFMirror", kBRDFMirror),
    TK_TYPE_DECL("BRDFBlinn", kBRDFBlinn),
    TK_TYPE_DECL("BRDFGlass", kBRDFGlass),
    TK_TYPE_DECL("BRDFGlassGlossy", kBRDFGlass),
    TK_TYPE_DECL("TexCombineColorLightMtl", kTexCombineColorLightMtl),
    TK_TYPE_DECL("RenderChannelColor", kRenderChannelColor),
};
const int kCompositeMtlDeclCount = static_cast<int>(sizeof kCompositeMtlDecls / sizeof kCompositeMtlDecls[0]);

}  // namespace teskstd
