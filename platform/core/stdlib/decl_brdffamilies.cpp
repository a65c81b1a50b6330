// Parameters of the BRDF types of the renderer's hair, paint, AlSurface, particle, scanned,
// sub-surface and skin materials.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Each row pairs a parameter's name with its value kind, and nothing else is stored: no default,
// no range. The name is plain text that the compiler can't check, so a misspelt one still builds.
// Kinds differ inside one group of rows: primary_glossiness is a kValueTexFloat, while
// light_multiplier is a plain kValueFloat and the four GI and shadow switches at the end are
// kValueInt. There are 20 rows, and the array takes its length from them, so adding a row needs no
// other edit here.
const TeskParamDef kBRDFHair3[] = {
    {"overall_color", kValueTexColor},
    {"transparency", kValueTexColor},
    {"diffuse_color", kValueTexColor},
    {"diffuse_amount", kValueTexFloat},
    {"primary_specular", kValueTexColor},
    {"primary_specular_amount", kValueTexFloat},
    {"primary_glossiness", kValueTexFloat},
    {"secondary_specular", kValueTexColor},
    {"secondary_specular_amount", kValueTexFloat},
    {"secondary_glossiness", kValueTexFloat},
    {"transmission", kValueTexColor},
    {"transmission_amount", kValueTexFloat},
    {"transmission_glossiness_length", kValueTexFloat},
    {"transmission_glossiness_width", kValueTexFloat},
    {"secondary_lock_to_transmission", kValueInt},
    {"light_multiplier", kValueFloat},
    {"opaque_for_shadows", kValueInt},
    {"opaque_for_gi", kValueInt},
    {"simplify_for_gi", kValueInt},
    {"use_cached_gi", kValueInt},
};

// The flake layer of the car paint and the flakes material.
#define TK_FLAKE_PARAMS                                                                                         \
  {"flake_color", kValueTexColor}, {"flake_glossiness", kValueTexFloat}, {"flake_orientation", kValueTexFloat}, \
      {"flake_density", kValueFloat}, {"flake_scale", kValueFloat}, {"flake_size", kValueFloat},                \
      {"flake_map_size", kValueInt}, {"flake_seed", kValueInt}, {                                               \
    "flake_filtering_mode", kValueInt                                                                           \
  }

// What both take after their layers.
#define TK_PAINT_TAIL_PARAMS                                                                              \
  {"environment_override", kValuePlugin}, {"environment_priority", kValueInt},                            \
      {"use_environment_override", kValueInt}, {"subdivs", kValueInt}, {"cutoff_threshold", kValueFloat}, \
      {"traceReflections", kValueInt}, {"doubleSided", kValueInt}, {"trace_depth", kValueInt},            \
      {"mapping_channel", kValueInt}, {                                                                   \
    "mapping_type", kValueInt                                                                             \
  }

// The two macros expand in place, so the table is longer than it looks: 7 base rows, 9 flake rows,
// flake_traceReflections, 7 coat rows and 10 tail rows make 34. The layer prefixes keep the names
// distinct, since base_traceReflections, flake_traceReflections, coat_traceReflections and the
// tail's bare traceReflections all sit in this one table. flake_traceReflections stays outside the
// flake macro because the flakes material has no such row.
const TeskParamDef kBRDFCarPaint[] = {
    {"base_color", kValueTexColor},
    {"base_reflection", kValueTexFloat},
    {"base_glossiness", kValueTexFloat},
    {"base_bump_color", kValuePlugin},
    {"base_bump_amount", kValueFloat},
    {"base_bump_type", kValueInt},
    {"base_traceReflections", kValueInt},
    TK_FLAKE_PARAMS,
    {"flake_traceReflections", kValueInt},
    {"coat_color", kValueTexColor},
    {"coat_strength", kValueTexFloat},
    {"coat_glossiness", kValueTexFloat},
    {"coat_bump_color", kValuePlugin},
    {"coat_bump_amount", kValueFloat},
    {"coat_bump_type", kValueInt},
    {"coat_traceReflections", kValueInt},
    TK_PAINT_TAIL_PARAMS,
};

// This table is made of the two shared macros alone, 9 + 10 = 19 rows, so an edit to either macro
// changes this type and the car paint together. A row meant for just one of them belongs in that
// type's own table. Neither macro ends in a comma, which is why the separator is written here; a
// comma added inside a macro would leave two in a row and break the build.
const TeskParamDef kBRDFFlakes[] = {TK_FLAKE_PARAMS, TK_PAINT_TAIL_PARAMS};

// Don't build this table from the flake macro, although both describe flakes. The names differ:
// here it is seed and map_channel, there flake_seed and mapping_channel. flake_scale, subdivs and
// mapping_type are spelt and typed the same in both places, but they are separate rows and have to
// be changed separately.
const TeskParamDef kBRDFStochasticFlakes[] = {
    {"enable_flakes", kValueInt},
    {"num_flakes", kValueInt},
    {"blur_angle", kValueFloat},
    {"subdivs", kValueInt},
    {"mapping_type", kValueInt},
    {"map_channel", kValueInt},
    {"flake_scale", kValueFloat},
    {"brdf_type", kValueInt},
    {"seed", kValueInt},
    {"colored_flakes_option", kValueInt},
    {"saturation", kValueFloat},
    {"lightness", kValueFloat},
    {"white_average", kValueInt},
    {"tex_subdivs", kValueInt},
    {"blend_min", kValueFloat},
    {"blend_max", kValueFloat},
    {"hilight_glossiness", kValueTexFloat},
    {"reflect_filter", kValueTexColor},
    {"random_color_map", kValueTexColor},
};

// The numbered groups repeat one pattern. The sss1, sss2 and sss3 groups each have a colour, a
// weight and a radius; reflect1 and reflect2 each have a colour, strength, roughness, ior,
// distribution and bump map. That gives 8 general rows + 3 x 3 + 2 x 6 = 29. A row added to one
// group needs its twin in the others if they are to stay alike. The bump maps are kValueTexColor
// here, whereas the car paint declares its bump inputs as kValuePlugin.
const TeskParamDef kBRDFAlSurface[] = {
    {"sss_density_scale", kValueFloat},
    {"opacity", kValueTexColor},
    {"bump_map", kValueTexColor},
    {"diffuse", kValueTexColor},
    {"diffuse_strength", kValueTexFloat},
    {"sss_mix", kValueTexFloat},
    {"sss_mode", kValueInt},
    {"diffuse_bump_map", kValueTexColor},
    {"sss1_color", kValueTexColor},
    {"sss1_weight", kValueTexFloat},
    {"sss1_radius", kValueTexFloat},
    {"sss2_color", kValueTexColor},
    {"sss2_weight", kValueTexFloat},
    {"sss2_radius", kValueTexFloat},
    {"sss3_color", kValueTexColor},
    {"sss3_weight", kValueTexFloat},
    {"sss3_radius", kValueTexFloat},
    {"reflect1", kValueTexColor},
    {"reflect1_strength", kValueTexFloat},
    {"reflect1_roughness", kValueTexFloat},
    {"reflect1_ior", kValueTexFloat},
    {"reflect1_distribution", kValueInt},
    {"reflect1_bump_map", kValueTexColor},
    {"reflect2", kValueTexColor},
    {"reflect2_strength", kValueTexFloat},
    {"reflect2_roughness", kValueTexFloat},
    {"reflect2_ior", kValueTexFloat},
    {"reflect2_distribution", kValueInt},
    {"reflect2_bump_map", kValueTexColor},
};

// The prefix is BSDF here, not BRDF as in the neighbouring tables, and the registered type name
// below carries the same spelling.
const TeskParamDef kBSDFPointParticle[] = {
    {"diffuse_color", kValueTexColor},
    {"use_particle_color", kValueInt},
    {"phase_function", kValueFloat},
};

// Most of this type's settings have no row of their own: param_block is a single list of integers,
// and the table says nothing about its length or the meaning of its elements. Whoever fills it has
// to know that layout from elsewhere.
const TeskParamDef kBRDFScanned[] = {
    {"file", kValueString},          {"uvwgen", kValuePlugin},       {"paintcolor", kValueTexColor},
    {"filtercolor", kValueTexColor}, {"param_block", kValueIntList},
};

// scatter_radius is a kValueTexColor, so the radius can differ between red, green and blue, and
// scatter_radius_mult is a separate float factor. The skin table instead has a single float radius
// for each of its three layers. Opacity differs too: kValueTexFloat here, kValueTexColor for skin.
// Rows can't be copied between the two by name alone. Note also the mixed case of
// prepass_fileName, which is part of the name.
const TeskParamDef kBRDFSSS2Complex[] = {
    {"geometry_based_sampling", kValueInt},
    {"prepass_rate", kValueInt},
    {"scale", kValueFloat},
    {"ior", kValueFloat},
    {"opacity", kValueTexFloat},
    {"overall_color", kValueTexColor},
    {"diffuse_color", kValueTexColor},
    {"diffuse_amount", kValueTexFloat},
    {"color_mode", kValueInt},
    {"sub_surface_color", kValueTexColor},
    {"scatter_radius", kValueTexColor},
    {"scatter_radius_mult", kValueTexFloat},
    {"phase_function", kValueFloat},
    {"specular_color", kValueTexColor},
    {"specular_amount", kValueTexFloat},
    {"specular_glossiness", kValueTexFloat},
    {"specular_subdivs", kValueInt},
    {"trace_reflections", kValueInt},
    {"reflection_depth", kValueInt},
    {"prepass_id", kValueInt},
    {"auto_density", kValueInt},
    {"samples_per_unit_area", kValueFloat},
    {"surface_offset", kValueFloat},
    {"preview_samples", kValueInt},
    {"max_distance", kValueFloat},
    {"background_color", kValueColor},
    {"samples_color", kValueColor},
    {"single_scatter", kValueInt},
    {"subdivs", kValueInt},
    {"front_scatter", kValueInt},
    {"back_scatter", kValueInt},
    {"scatter_gi", kValueInt},
    {"prepass_blur", kValueFloat},
    {"prepass_mode", kValueInt},
    {"cutoff_threshold", kValueFloat},
    {"interpolation_accuracy", kValueFloat},
    {"refraction_depth", kValueInt},
    {"prepass_fileName", kValueString},
};

// The two reflection colours are spelt "reflecton" by the core.
const TeskParamDef kBRDFSkinComplex[] = {
    {"scale", kValueFloat},
    {"max_sss_amount", kValueTexFloat},
    {"max_reflection_amount", kValueTexFloat},
    {"opacity", kValueTexColor},
    {"diffuse_color", kValueTexColor},
    {"diffuse_amount", kValueTexFloat},
    {"shallow_color", kValueTexColor},
    {"shallow_amount", kValueTexFloat},
    {"shallow_radius", kValueTexFloat},
    {"medium_color", kValueTexColor},
    {"medium_amount", kValueTexFloat},
    {"medium_radius", kValueTexFloat},
    {"deep_color", kValueTexColor},
    {"deep_amount", kValueTexFloat},
    {"deep_radius", kValueTexFloat},
    {"primary_reflecton_color", kValueTexColor},
    {"primary_reflection_amount", kValueTexFloat},
    {"primary_reflection_glossiness", kValueTexFloat},
    {"primary_reflection_subdivs", kValueInt},
    {"primary_reflection_fresnel", kValueInt},
    {"primary_reflection_fresnel_ior", kValueFloat},
    {"secondary_reflecton_color", kValueTexColor},
    {"secondary_reflection_amount", kValueTexFloat},
    {"secondary_reflection_glossiness", kValueTexFloat},
    {"secondary_reflection_subdivs", kValueInt},
    {"secondary_reflection_fresnel", kValueInt},
    {"secondary_reflection_fresnel_ior", kValueFloat},
    {"multiple_scattering", kValueInt},
    {"scatter_gi", kValueInt},
    {"raytraced_scatter_textures", kValueInt},
    {"raytraced_subdivs", kValueInt},
    {"prepass_rate", kValueInt},
    {"prepass_id", kValueInt},
    {"prepass_interpolation_accuracy", kValueFloat},
    {"geom_auto_density", kValueInt},
    {"geom_samples_per_unit_area", kValueFloat},
    {"geom_surface_offset", kValueFloat},
    {"geom_preview_samples", kValueInt},
    {"geom_max_distance", kValueFloat},
    {"geom_background_color", kValueColor},
    {"geom_samples_color", kValueColor},
    {"option_reflections_trace", kValueInt},
    {"option_reflections_maxDepth", kValueInt},
    {"option_reflections_cutoff", kValueFloat},
};

}  // namespace

// This list ties each type name to its table, and it is the one part of the parameter data placed
// outside the unnamed namespace. The tables have internal linkage but static lifetime, so pointers
// to them stay valid for the whole run. A new table has no effect until it gets an entry here. The
// string and the array are given separately, so a wrong pairing compiles without complaint.
const TypeDecl kBrdfFamilyDecls[] = {
    TK_TYPE_DECL("BRDFHair3", kBRDFHair3),
    TK_TYPE_DECL("BRDFCarPaint", kBRDFCarPaint),
    TK_TYPE_DECL("BRDFFlakes", kBRDFFlakes),
    TK_TYPE_DECL("BRDFStochasticFlakes", kBRDFStochasticFlakes),
    TK_TYPE_DECL("BRDFAlSurface", kBRDFAlSurface),
    TK_TYPE_DECL("BSDFPointParticle", kBSDFPointParticle),
    TK_TYPE_DECL("BRDFScanned", kBRDFScanned),
    TK_TYPE_DECL("BRDFSSS2Complex", kBRDFSSS2Complex),
    TK_TYPE_DECL("BRDFSkinComplex", kBRDFSkinComplex),
};
// The division has to stand in this file, where the array's length is known: 9 entries give 9. It
// follows the list by itself when entries are added or removed. A namespace-scope const has
// internal linkage in C++ unless an earlier declaration makes it extern, so the list and its count
// need such a declaration to be visible elsewhere.
const int kBrdfFamilyDeclCount = static_cast<int>(sizeof kBrdfFamilyDecls / sizeof kBrdfFamilyDecls[0]);

}  // namespace teskstd
