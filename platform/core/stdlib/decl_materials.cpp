// Parameters of the material and BRDF types.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// The switch is spelt double_sided here, but doubleSided in the light BRDF and option_double_sided
// in the large material below. Each spelling is valid only for its own type.
const TeskParamDef kMtlSingleBRDF[] = {{"brdf", kValuePlugin}, {"double_sided", kValueInt}};

// The wrapped material is called base_mtl, as in the override material, whereas the wrapper
// material calls its own base_material.
const TeskParamDef kMtlMaterialID[] = {{"base_mtl", kValuePlugin}, {"material_id_number", kValueInt}};

// Colour and texture are separate rows: color holds a plain colour, color_tex a plugin and
// color_tex_mult a float. Transparency has the first two but no multiplier row, so the two groups
// aren't symmetrical.
const TeskParamDef kBRDFDiffuse[] = {
    {"color", kValueColor},        {"color_tex", kValuePlugin},        {"color_tex_mult", kValueFloat},
    {"transparency", kValueColor}, {"transparency_tex", kValuePlugin},
};

// The bump wrapper of the basic materials, and the normal and bump maps' chains.
const TeskParamDef kBRDFBump[] = {
    {"base_brdf", kValuePlugin},       {"bump_tex", kValuePlugin},     {"bump_tex_color", kValuePlugin},
    {"bump_tex_mult", kValueFloat},    {"map_type", kValueInt},        {"normal_uvwgen", kValuePlugin},
    {"additional_bump", kValuePlugin}, {"bump_map_mult", kValueFloat}, {"normal_map_mult", kValueFloat},
    {"bump_delta_scale", kValueFloat},
};

// Most inputs that can be textured use a single Tex kind, but fog is split into fog_color,
// fog_color_tex and fog_mult, so a fog texture has to go to its own row. The reflection and
// refraction groups are similar but not mirror images: refract_exit_color has a
// refract_exit_color_on switch, while reflect_exit_color has none. The last three rows repeat
// names and kinds from the car paint's shared tail. That macro is local to another source file, so
// a change to those rows has to be made in both places.
const TeskParamDef kBRDFTeskMtl[] = {
    {"opacity", kValueTexFloat},
    {"diffuse", kValueTexColor},
    {"roughness", kValueTexFloat},
    {"roughness_model", kValueInt},
    {"self_illumination", kValueTexColor},
    {"self_illumination_gi", kValueInt},
    {"brdf_type", kValueInt},
    {"reflect", kValueTexColor},
    {"reflect_glossiness", kValueTexFloat},
    {"hilight_glossiness", kValueTexFloat},
    {"hilight_glossiness_lock", kValueInt},
    {"fresnel", kValueInt},
    {"fresnel_ior_lock", kValueInt},
    {"fresnel_ior", kValueTexFloat},
    {"reflect_subdivs", kValueInt},
    {"reflect_trace", kValueInt},
    {"reflect_depth", kValueInt},
    {"reflect_exit_color", kValueColor},
    {"hilight_soften", kValueFloat},
    {"reflect_dim_distance", kValueFloat},
    {"reflect_dim_distance_falloff", kValueFloat},
    {"reflect_dim_distance_on", kValueInt},
    {"reflect_affect_alpha", kValueInt},
    {"gtr_gamma", kValueFloat},
    {"gtr_oldGamma", kValueInt},
    {"option_fix_dark_edges", kValueInt},
    {"option_use_roughness", kValueInt},
    {"anisotropy", kValueTexFloat},
    {"anisotropy_rotation", kValueTexFloat},
    {"anisotropy_derivation", kValueInt},
    {"anisotropy_axis", kValueInt},
    {"anisotropy_uvwgen", kValuePlugin},
    {"refract", kValueTexColor},
    {"refract_ior", kValueTexFloat},
    {"refract_glossiness", kValueTexFloat},
    {"refract_subdivs", kValueInt},
    {"refract_trace", kValueInt},
    {"refract_depth", kValueInt},
    {"refract_exit_color", kValueColor},
    {"refract_exit_color_on", kValueInt},
    {"refract_affect_alpha", kValueInt},
    {"refract_affect_shadows", kValueInt},
    {"dispersion", kValueFloat},
    {"dispersion_on", kValueInt},
    {"fog_color", kValueColor},
    {"fog_color_tex", kValuePlugin},
    {"fog_mult", kValueFloat},
    {"fog_bias", kValueFloat},
    {"fog_unit_scale_on", kValueInt},
    {"translucency", kValueInt},
    {"translucency_color", kValueTexColor},
    {"translucency_light_mult", kValueFloat},
    {"translucency_scatter_dir", kValueFloat},
    {"translucency_scatter_coeff", kValueFloat},
    {"translucency_thickness", kValueFloat},
    {"option_double_sided", kValueInt},
    {"option_reflect_on_back", kValueInt},
    {"option_glossy_rays_as_gi", kValueInt},
    {"option_cutoff", kValueFloat},
    {"option_use_irradiance_map", kValueInt},
    {"option_energy_mode", kValueInt},
    {"option_glossy_fresnel", kValueInt},
    {"environment_override", kValuePlugin},
    {"environment_priority", kValueInt},
    {"use_environment_override", kValueInt},
};

}  // namespace

// The basic types are split over two lists: the layered, glass, mirror and light BRDFs and the
// multi and two-sided materials are in the composite list, not here. When looking for a type,
// search by its string, and give a new type an entry in just one list.
const TypeDecl kMaterialDecls[] = {
    TK_TYPE_DECL("MtlSingleBRDF", kMtlSingleBRDF), TK_TYPE_DECL("MtlMaterialID", kMtlMaterialID),
    TK_TYPE_DECL("BRDFDiffuse", kBRDFDiffuse),     TK_TYPE_DECL("BRDFBump", kBRDFBump),
    TK_TYPE_DECL("BRDFTeskMtl", kBRDFTeskMtl),
};
// This gives 5 now and follows the list. It counts types, not parameters: the 65 rows of the
// largest table add just one.
const int kMaterialDeclCount = static_cast<int>(sizeof kMaterialDecls / sizeof kMaterialDecls[0]);

}  // namespace teskstd
