// Parameters of the normal-map, projection, multi-texture, tri-planar, object-attribute,
// edges and composite texture types.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Each row pairs a parameter name with its value kind. TK_TYPE_DECL below counts the rows with
// sizeof, so the table must stay an array: a pointer would still compile but give a wrong count.
// Here the count is 4.
const TeskParamDef kTexNormalMapFlip[] = {
    {"flip_red", kValueInt},
    {"flip_green", kValueInt},
    {"swap_redgreen", kValueInt},
    {"texmap", kValueTexColor},
};

const TeskParamDef kTexUVW[] = {{"uvwgen", kValuePlugin}, {"component", kValueInt}};

const TeskParamDef kUVWGenProjection[] = {
    {"camera_view", kValuePlugin},
    {"type", kValueInt},
    {"hide_backface", kValueInt},
};

// Ids and textures come as two separate lists of different kinds. The rows fix only those kinds
// and tie neither the lengths nor the order of the lists together.
const TeskParamDef kTexMulti[] = {
    {"mode", kValueInt},
    {"default_texture", kValueTexColor},
    {"ids_list", kValueIntList},
    {"textures_list", kValuePluginList},
};

const TeskParamDef kTexTriPlanar[] = {
    {"texture_x", kValueTexColor},
    {"texture_y", kValueTexColor},
    {"texture_z", kValueTexColor},
    {"size", kValueFloat},
    {"blend", kValueFloat},
    {"random_mode", kValueInt},
    {"texture_mode", kValueInt},
    {"random_texture_offset", kValueInt},
    {"random_texture_rotation", kValueInt},
    {"random_frame_rotation", kValueInt},
    {"random_axis", kValueInt},
    {"ref_space", kValueInt},
    {"frame_offset", kValueVector},
    {"texture_rotation", kValueVector},
    {"node_ref_transform", kValueTransform},
};

const TeskParamDef kTexUserColor[] = {{"default_color", kValueTexColor}, {"user_attribute", kValueString}};

// Shares the user_attribute row with kTexUserColor, but the default differs in both name and kind,
// so one table can't serve both types.
const TeskParamDef kTexUserScalar[] = {{"default_value", kValueTexFloat}, {"user_attribute", kValueString}};

const TeskParamDef kTexMaxHairInfo[] = {
    {"output", kValueInt},       {"seed_offset", kValueInt}, {"color_a", kValueTexColor},
    {"color_b", kValueTexColor}, {"bias", kValueTexFloat},
};

// out_color_min and out_color_max are plain floats, not colors.
const TeskParamDef kTexCurvature[] = {
    {"subdivs", kValueInt},         {"sample_spread", kValueFloat}, {"out_color_min", kValueFloat},
    {"out_color_max", kValueFloat}, {"scale", kValueFloat},
};

const TeskParamDef kTexEdges[] = {
    {"edges_tex", kValueTexColor},    {"bg_tex", kValueTexColor},   {"show_hidden_edges", kValueInt},
    {"width_type", kValueInt},        {"world_width", kValueFloat}, {"pixel_width", kValueFloat},
    {"show_subtriangles", kValueInt}, {"raytraced", kValueInt},     {"raytraced_consider_same_object_only", kValueInt},
    {"raytraced_mode", kValueInt},
};

// The mixed case matters: TeskParamSet compares names with strcmp, so sourceA and sourcea would be
// two parameters.
const TeskParamDef kTexCompMax[] = {
    {"sourceA", kValueTexColor},
    {"sourceB", kValueTexColor},
    {"operator", kValueInt},
};

}  // namespace

// findTypeDecl takes the first match and scans the texture group before this one, so a type named
// in both would get the texture rows.
const TypeDecl kShadingMapDecls[] = {
    TK_TYPE_DECL("TexNormalMapFlip", kTexNormalMapFlip),
    TK_TYPE_DECL("TexUVW", kTexUVW),
    TK_TYPE_DECL("UVWGenProjection", kUVWGenProjection),
    TK_TYPE_DECL("TexMulti", kTexMulti),
    TK_TYPE_DECL("TexTriPlanar", kTexTriPlanar),
    TK_TYPE_DECL("TexUserColor", kTexUserColor),
    TK_TYPE_DECL("TexUserScalar", kTexUserScalar),
    TK_TYPE_DECL("TexMaxHairInfo", kTexMaxHairInfo),
    TK_TYPE_DECL("TexCurvature", kTexCurvature),
    TK_TYPE_DECL("TexEdges", kTexEdges),
    TK_TYPE_DECL("TexCompMax", kTexCompMax),
};
// Computed here because the header declares the array without a bound, where sizeof can't work.
// The eleven rows give 11.
const int kShadingMapDeclCount = static_cast<int>(sizeof kShadingMapDecls / sizeof kShadingMapDecls[0]);

}  // namespace teskstd
