// Parameters of the texture, bitmap and UVW generator types.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// What the output wrapper writes into a texture that declares it instead of wrapping it.
#define TK_TEXTURE_OUTPUT_PARAMS                                                                      \
  {"color_mult", kValueTexColor}, {"color_offset", kValueTexColor}, {"alpha_mult", kValueTexFloat},   \
      {"alpha_offset", kValueTexFloat}, {"alpha_from_intensity", kValueInt}, {"invert", kValueInt}, { \
    "invert_alpha", kValueInt                                                                         \
  }

// What every UVW generator made from a host UV generator takes.
#define TK_UVWGEN_COMMON_PARAMS                                                                                   \
  {"uvw_matrix", kValueMatrix}, {"uvw_transform", kValueTransform}, {"crop_u", kValueInt}, {"wrap_u", kValueInt}, \
      {"crop_v", kValueInt}, {"wrap_v", kValueInt}, {"wrap_mode", kValueInt}, {                                   \
    "duvw_scale", kValueFloat                                                                                     \
  }

// layer_mode is a string, unlike filter_type and color_space, which are ints.
const TeskParamDef kBitmapBuffer[] = {
    {"file", kValueString},       {"filter_type", kValueInt},   {"filter_blur", kValueFloat},
    {"color_space", kValueInt},   {"gamma", kValueFloat},       {"layer_name", kValueString},
    {"layer_mode", kValueString}, {"frame_start", kValueInt},   {"frame_end_condition", kValueInt},
    {"frame_rate", kValueFloat},  {"interpolation", kValueInt},
};

// Seventeen rows of its own plus the seven of TK_TEXTURE_OUTPUT_PARAMS make 24. The macro ends
// without a comma, so the use supplies it, and a row added to the macro reaches this type too.
const TeskParamDef kTexBitmap[] = {
    {"bitmap", kValuePlugin},
    {"uvwgen", kValuePlugin},
    {"nouvw_color", kValueTexColor},
    {"placement_type", kValueInt},
    {"u", kValueFloat},
    {"v", kValueFloat},
    {"w", kValueFloat},
    {"h", kValueFloat},
    {"jitter", kValueFloat},
    {"tile_u", kValueInt},
    {"tile_v", kValueInt},
    {"uv_noise_on", kValueInt},
    {"uv_noise_animate", kValueInt},
    {"uv_noise_amount", kValueFloat},
    {"uv_noise_size", kValueFloat},
    // The bitmap translator writes the noise phase under this name.
    {"un_noise_phase", kValueFloat},
    {"uv_noise_levels", kValueFloat},
    TK_TEXTURE_OUTPUT_PARAMS,
};

// A single row still needs the array form, since TK_TYPE_DECL divides the table's size by a row's
// size to get 1.
const TeskParamDef kTexAColor[] = {{"texture", kValueTexColor}};

// Both multipliers and the result alpha are kValueTexFloat here, while the multipliers of the two
// combine tables below are plain floats.
const TeskParamDef kTexAColorOp[] = {
    {"color_a", kValueTexColor}, {"color_b", kValueTexColor},      {"mult_a", kValueTexFloat},
    {"mult_b", kValueTexFloat},  {"result_alpha", kValueTexFloat}, {"mode", kValueInt},
};

// The constant is a kValueColor and the map a kValueTexColor, under separate names, so each has
// its own slot in the parameter list and attaching one doesn't replace the other.
const TeskParamDef kTexCombineColor[] = {
    {"color", kValueColor},
    {"texture", kValueTexColor},
    {"texture_multiplier", kValueFloat},
    {"result_multiplier", kValueFloat},
};

// The float counterpart of kTexCombineColor is not a plain copy: the constant is called value
// instead of color, and texture_clamp exists only here.
const TeskParamDef kTexCombineFloat[] = {
    {"value", kValueFloat},       {"texture", kValueTexFloat},        {"texture_multiplier", kValueFloat},
    {"texture_clamp", kValueInt}, {"result_multiplier", kValueFloat},
};

const TeskParamDef kTexColorToFloat[] = {{"input", kValueTexColor}};

// The kind is that of the value going in, so this table and kTexColorToFloat use the same name,
// input, with opposite kinds.
const TeskParamDef kTexFloatToColor[] = {{"input", kValueTexFloat}};

const TeskParamDef kTexInvert[] = {{"texture", kValueTexColor}, {"invert_alpha", kValueInt}};

// The map goes by color_texture here, not texture or input as in the neighboring tables. Names are
// matched exactly, so they can't be swapped between types.
const TeskParamDef kColorTextureToMono[] = {{"color_texture", kValueTexColor}, {"value", kValueFloat}};

// Written out rather than built on TK_TEXTURE_OUTPUT_PARAMS because the sets differ: six names are
// common, but this type has no alpha_offset and adds texmap, output_mult, bump_amount and
// output_clamp. A change to the macro therefore doesn't reach it.
const TeskParamDef kTexOutput[] = {
    {"texmap", kValueTexColor},      {"color_mult", kValueTexColor},      {"color_offset", kValueTexColor},
    {"output_mult", kValueTexColor}, {"alpha_mult", kValueTexFloat},      {"bump_amount", kValueFloat},
    {"output_clamp", kValueInt},     {"alpha_from_intensity", kValueInt}, {"invert", kValueInt},
    {"invert_alpha", kValueInt},
};

// One input and three rows for each of the r, g and b channels, 1 + 3 * 3 = 10. A new per-channel
// setting needs three rows, one for each suffix.
const TeskParamDef kTexBezierCurveColor[] = {
    {"input_color", kValueTexColor},    {"points_r", kValueFloatList}, {"types_r", kValueIntList},
    {"out_of_range_type_r", kValueInt}, {"points_g", kValueFloatList}, {"types_g", kValueIntList},
    {"out_of_range_type_g", kValueInt}, {"points_b", kValueFloatList}, {"types_b", kValueIntList},
    {"out_of_range_type_b", kValueInt},
};

// The eight common rows bring this to 11. wrap_w stays outside the macro, so the other generators
// in this file don't declare it.
const TeskParamDef kUVWGenChannel[] = {
    {"uvw_channel", kValueInt},
    {"uvwgen", kValuePlugin},
    // Set with the other two wraps by the normal maps' generators.
    {"wrap_w", kValueInt},
    TK_UVWGEN_COMMON_PARAMS,
};

// The macro can stand between other rows because it expands to plain comma-separated entries: 1 +
// 8 + 3 = 12.
const TeskParamDef kUVWGenEnvironment[] = {
    {"mapping_type", kValueString},
    TK_UVWGEN_COMMON_PARAMS,
    // The projected ground of an HDRI environment.
    {"ground_on", kValueInt},
    {"ground_radius", kValueFloat},
    {"ground_position", kValueVector},
};

// Serves three types in the table below, so a row added here is declared for all three. A row that
// only one of them takes needs a separate table.
const TeskParamDef kUVWGenCommon[] = {TK_UVWGEN_COMMON_PARAMS};

}  // namespace

// Seventeen types over fifteen tables, as the last three share kUVWGenCommon. A type has to be
// listed here to be found; its table alone has no effect.
const TypeDecl kTextureDecls[] = {
    TK_TYPE_DECL("BitmapBuffer", kBitmapBuffer),
    TK_TYPE_DECL("TexBitmap", kTexBitmap),
    TK_TYPE_DECL("TexAColor", kTexAColor),
    TK_TYPE_DECL("TexAColorOp", kTexAColorOp),
    TK_TYPE_DECL("TexCombineColor", kTexCombineColor),
    TK_TYPE_DECL("TexCombineFloat", kTexCombineFloat),
    TK_TYPE_DECL("TexColorToFloat", kTexColorToFloat),
    TK_TYPE_DECL("TexFloatToColor", kTexFloatToColor),
    TK_TYPE_DECL("TexInvert", kTexInvert),
    TK_TYPE_DECL("ColorTextureToMono", kColorTextureToMono),
    TK_TYPE_DECL("TexOutput", kTexOutput),
    TK_TYPE_DECL("TexBezierCurveColor", kTexBezierCurveColor),
    TK_TYPE_DECL("UVWGenChannel", kUVWGenChannel),
    TK_TYPE_DECL("UVWGenEnvironment", kUVWGenEnvironment),
    TK_TYPE_DECL("UVWGenObject", kUVWGenCommon),
    TK_TYPE_DECL("UVWGenObjectBBox", kUVWGenCommon),
    TK_TYPE_DECL("UVWGenPlanarWorld", kUVWGenCommon),
};
const int kTextureDeclCount = static_cast<int>(sizeof kTextureDecls / sizeof kTextureDecls[0]);

}  // namespace teskstd
