// Parameters of the pattern, procedural, gradient, blend, colour-correction and tile texture
// types (the checker's type stays undeclared: it takes any parameter). Those that show a map's output settings take the
// output wrapper's values written into them, as the bitmap texture does.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// Seven rows for the output settings, used by six tables: falloff, noise, cellular, gradient,
// gradient ramp and mix. The last row has no comma after it, so the table using the macro must
// write one before any further row. Multipliers and offsets are the Tex kinds, while the three
// switches are ints. The macro is undefined after the last table, so a new table that needs it
// must stand above that point.
#define TK_PATTERN_OUTPUT_PARAMS                                                                      \
  {"color_mult", kValueTexColor}, {"color_offset", kValueTexColor}, {"alpha_mult", kValueTexFloat},   \
      {"alpha_offset", kValueTexFloat}, {"alpha_from_intensity", kValueInt}, {"invert", kValueInt}, { \
    "invert_alpha", kValueInt                                                                         \
  }
// Six rows shared by kTexGradient and kTexGradRamp. Their uv_noise names keep them apart from the
// plain noise_ rows that both tables also declare, such as noise_size beside uv_noise_size.
#define TK_PATTERN_UV_NOISE_PARAMS                                                               \
  {"uv_noise_on", kValueInt}, {"uv_noise_animate", kValueInt}, {"uv_noise_amount", kValueFloat}, \
      {"uv_noise_size", kValueFloat}, {"un_noise_phase", kValueFloat}, {                         \
    "uv_noise_levels", kValueFloat                                                               \
  }

// Ten own rows and the seven output rows make 17. The blend input takes two rows, an int switch
// and a plugin reference, so the reference can be declared separately from whether it is used.
const TeskParamDef kTexFalloff[] = {
    {"color1", kValueTexColor},    {"color2", kValueTexColor},   {"type", kValueInt},
    {"direction_type", kValueInt}, {"fresnel_ior", kValueFloat}, {"dist_extrapolate", kValueInt},
    {"dist_near", kValueFloat},    {"dist_far", kValueFloat},    {"use_blend_input", kValueInt},
    {"blend_input", kValuePlugin}, TK_PATTERN_OUTPUT_PARAMS,
};

// The curve is stored as flat lists, floats for points and ints for types, rather than as a list
// of vectors. The table records no lengths, so nothing here ties the size of one list to the
// other.
const TeskParamDef kTexBezierCurve[] = {
    {"points", kValueFloatList}, {"types", kValueIntList}, {"input_float", kValueTexFloat}};

// The input is kValueTexColor, not a plugin reference as in kTexRGBTintMax, so the two kinds are
// not interchangeable when a row is copied between tables.
const TeskParamDef kTexMaxGamma[] = {
    {"input", kValueTexColor}, {"multiplier", kValueFloat}, {"color_space", kValueInt}, {"gamma", kValueFloat}};

// Nine of the 15 rows form a grid: the prefixes all_, rnd_ and occ_, each with gamma, hue and sat.
// Keep the three groups alike when adding an adjustment. probs_list holds ints, whereas the
// similar probabilities_list of kTexForestColor holds floats.
const TeskParamDef kTexMultiX[] = {
    {"all_gamma", kValueFloat}, {"all_hue", kValueFloat},      {"all_sat", kValueFloat},
    {"rnd_gamma", kValueFloat}, {"rnd_hue", kValueFloat},      {"rnd_sat", kValueFloat},
    {"occ_gamma", kValueFloat}, {"occ_hue", kValueFloat},      {"occ_sat", kValueFloat},
    {"use_color", kValueInt},   {"def_color", kValueColor},    {"rnd_by", kValueInt},
    {"rnd_seed", kValueInt},    {"probs_list", kValueIntList}, {"textures_list", kValuePluginList},
};

// Two colour kinds are mixed here: tint_color_1 and tint_color_2 are plain colours, while
// tint_color and default_color are kValueTexColor. The names differ by a suffix alone, so check
// the kind when editing one of them.
const TeskParamDef kTexForestColor[] = {
    {"tint_override", kValueInt},
    {"tint_min", kValueFloat},
    {"tint_max", kValueFloat},
    {"tint_mode", kValueInt},
    {"tint_map_mode", kValueInt},
    {"tint_mix_mode", kValueInt},
    {"map_id_mode", kValueInt},
    {"tint_variation", kValueFloat},
    {"tint_color_1", kValueColor},
    {"tint_color_2", kValueColor},
    {"source_geom_map_channel", kValueInt},
    {"default_color", kValueTexColor},
    {"tint_color", kValueTexColor},
    {"probabilities_list", kValueFloatList},
    {"maps_list", kValuePluginList},
};

// A single row still goes in an array, so this type is declared in the same way as the larger
// ones.
const TeskParamDef kTexParticleDiffuse[] = {{"color", kValueTexColor}};

// The procedural 3D maps.
const TeskParamDef kTexSpeckle[] = {{"uvwgen", kValuePlugin},
                                    {"use_3d_mapping", kValueInt},
                                    {"color1", kValueTexColor},
                                    {"color2", kValueTexColor},
                                    {"size", kValueFloat}};
// iterations is a float here but an int in kTexSmoke and kTexSplat, so the same name does not
// imply the same kind across the procedural maps. Ten own rows and seven output rows make 17.
const TeskParamDef kTexNoiseMax[] = {
    {"uvwgen", kValuePlugin}, {"color1", kValueTexColor},    {"color2", kValueTexColor}, {"size", kValueFloat},
    {"phase", kValueFloat},   {"iterations", kValueFloat},   {"low", kValueFloat},       {"high", kValueFloat},
    {"type", kValueInt},      {"use_3d_mapping", kValueInt}, TK_PATTERN_OUTPUT_PARAMS,
};
// Eight rows with no output block, unlike the noise map. phase is a float and iterations an int.
const TeskParamDef kTexSmoke[] = {{"uvwgen", kValuePlugin},   {"use_3d_mapping", kValueInt}, {"color1", kValueTexColor},
                                  {"color2", kValueTexColor}, {"size", kValueFloat},         {"phase", kValueFloat},
                                  {"iterations", kValueInt},  {"exponent", kValueFloat}};
// thickness and threshold are two separate floats. The first four rows match those of the speckle,
// smoke, splat and marble tables by name and kind.
const TeskParamDef kTexStucco[] = {
    {"uvwgen", kValuePlugin}, {"use_3d_mapping", kValueInt}, {"color1", kValueTexColor}, {"color2", kValueTexColor},
    {"size", kValueFloat},    {"thickness", kValueFloat},    {"threshold", kValueFloat}};
// Shares threshold with the stucco table but has an int iterations where that one has thickness.
const TeskParamDef kTexSplat[] = {{"uvwgen", kValuePlugin},   {"use_3d_mapping", kValueInt}, {"color1", kValueTexColor},
                                  {"color2", kValueTexColor}, {"size", kValueFloat},         {"iterations", kValueInt},
                                  {"threshold", kValueFloat}};
// The common five rows, from uvwgen to size, are followed by vein_width as the one row particular
// to this map.
const TeskParamDef kTexMarbleMax[] = {{"uvwgen", kValuePlugin},   {"use_3d_mapping", kValueInt},
                                      {"color1", kValueTexColor}, {"color2", kValueTexColor},
                                      {"size", kValueFloat},      {"vein_width", kValueFloat}};
// Uses three named colours in place of the color1 and color2 of the other procedural maps. fractal
// is an int switch, yet fractal_iterations is a float. Fifteen own rows plus the output block make
// 22.
const TeskParamDef kTexCellular[] = {
    {"uvwgen", kValuePlugin},
    {"use_3d_mapping", kValueInt},
    {"center_color", kValueTexColor},
    {"edge_color", kValueTexColor},
    {"bg_color", kValueTexColor},
    {"size", kValueFloat},
    {"spread", kValueFloat},
    {"type", kValueInt},
    {"density", kValueFloat},
    {"low", kValueFloat},
    {"middle", kValueFloat},
    {"high", kValueFloat},
    {"fractal", kValueInt},
    {"fractal_iterations", kValueFloat},
    {"fractal_roughness", kValueFloat},
    TK_PATTERN_OUTPUT_PARAMS,
};

// Two noise groups live side by side: the noise_ rows written here and the uv_noise_ rows from the
// macro. Sixteen own rows, six for UV noise and seven for output make 29. The three colours are
// fixed rows, while the ramp below takes lists instead.
const TeskParamDef kTexGradient[] = {
    {"uvwgen", kValuePlugin},          {"nouvw_color", kValueTexColor},
    {"color1", kValueTexColor},        {"color2", kValueTexColor},
    {"color3", kValueTexColor},        {"has_textures", kValueInt},
    {"middle", kValueFloat},           {"type", kValueInt},
    {"noise_amount", kValueFloat},     {"noise_type", kValueInt},
    {"noise_size", kValueFloat},       {"noise_phase", kValueFloat},
    {"noise_iterations", kValueFloat}, {"noise_low", kValueFloat},
    {"noise_high", kValueFloat},       {"noise_smooth", kValueFloat},
    TK_PATTERN_UV_NOISE_PARAMS,        TK_PATTERN_OUTPUT_PARAMS,
};

// The ramp's stops are spread over three lists: colors as plugins, positions as floats and
// interpolation as ints. A stop's colour is therefore a plugin reference, not a plain colour
// value. The UV noise block sits in the middle, which works because the macro is just rows and the
// comma after it continues the list. The total is 14 own rows plus six and seven, or 27.
const TeskParamDef kTexGradRamp[] = {
    {"uvwgen", kValuePlugin},      {"gradient_type", kValueInt},        {"noise_amount", kValueFloat},
    {"noise_type", kValueInt},     {"noise_size", kValueFloat},         {"noise_phase", kValueFloat},
    {"noise_levels", kValueFloat}, {"noise_treshold_low", kValueFloat}, {"noise_treshold_high", kValueFloat},
    {"noise_smooth", kValueFloat}, {"texture_map", kValuePlugin},       TK_PATTERN_UV_NOISE_PARAMS,
    {"colors", kValuePluginList},  {"positions", kValueFloatList},      {"interpolation", kValueIntList},
    TK_PATTERN_OUTPUT_PARAMS,
};

// mix_map is kValueTexFloat while the two inputs are kValueTexColor, so the blend amount is
// declared as a scalar. The curve has an int switch and two float limits. Six own rows and seven
// output rows make 13.
const TeskParamDef kTexMix[] = {
    {"color1", kValueTexColor}, {"color2", kValueTexColor},        {"mix_map", kValueTexFloat},
    {"use_curve", kValueInt},   {"transition_lower", kValueFloat}, {"transition_upper", kValueFloat},
    TK_PATTERN_OUTPUT_PARAMS,
};
// Both the texture and the mask are plugin references, unlike the mix map above, whose inputs use
// the Tex kinds.
const TeskParamDef kTexMaskMax[] = {{"texture", kValuePlugin}, {"mask", kValuePlugin}, {"invert_mask", kValueInt}};
// Layers are described by four separate lists of three different kinds. The table holds no layer
// count, so a mismatch in list lengths cannot be seen from this declaration.
const TeskParamDef kTexLayeredMax[] = {{"textures", kValuePluginList},
                                       {"blend_modes", kValueIntList},
                                       {"opacities", kValueFloatList},
                                       {"masks", kValuePluginList}};
// red, green and blue are whole colours, not floats: each channel has a tint colour of its own.
const TeskParamDef kTexRGBTintMax[] = {
    {"texture", kValuePlugin}, {"red", kValueColor}, {"green", kValueColor}, {"blue", kValueColor}};
// Despite their names, color_a and color_b are plugin references, so neither row declares a plain
// colour.
const TeskParamDef kTexRGBMultiplyMax[] = {
    {"color_a", kValuePlugin}, {"color_b", kValuePlugin}, {"alpha_mode", kValueInt}};

// texture_map is kValueTexColor here but kValuePlugin in kColorCorrect, although the row name is
// the same. The adjustments come in two widths: adv_brightness, adv_contrast, adv_base and
// adv_offset are single floats, and their adv_rgb_ counterparts are colours, with an int adv_use_
// switch for each of red, green and blue.
const TeskParamDef kColorCorrection[] = {
    {"texture_map", kValueTexColor},
    {"rewire_red", kValueInt},
    {"rewire_green", kValueInt},
    {"rewire_blue", kValueInt},
    {"rewire_alpha", kValueInt},
    {"hue_shift", kValueFloat},
    {"saturation", kValueFloat},
    {"hue_tint", kValueColor},
    {"tint_strength", kValueFloat},
    {"brightness", kValueFloat},
    {"contrast", kValueFloat},
    {"lightness_mode", kValueInt},
    {"adv_exposure_mode", kValueInt},
    {"adv_brightness", kValueFloat},
    {"adv_contrast", kValueFloat},
    {"adv_base", kValueFloat},
    {"adv_offset", kValueFloat},
    {"adv_use_red", kValueInt},
    {"adv_use_green", kValueInt},
    {"adv_use_blue", kValueInt},
    {"adv_rgb_brightness", kValueColor},
    {"adv_rgb_contrast", kValueColor},
    {"adv_rgb_base", kValueColor},
    {"adv_rgb_offset", kValueColor},
    {"adv_printer_lights_per", kValueFloat},
};

// The 48 rows fall into stages, opened by the ints preprocess, hsl_on, hsv_on, rgba_on and
// postprocess. In both hue groups the hue offset is a plain float, while its gain and the other
// offsets and gains are kValueTexFloat. The pre_ and post_ clamp rows repeat the same four names
// after the prefix, so a change to one group usually has a twin in the other.
const TeskParamDef kColorCorrect[] = {
    {"texture_map", kValuePlugin},
    {"source_color", kValueColor},
    {"preprocess", kValueInt},
    {"pre_brightness", kValueFloat},
    {"pre_contrast", kValueFloat},
    {"pre_gamma", kValueFloat},
    {"pre_mono", kValueInt},
    {"pre_invert", kValueInt},
    {"pre_unmult_alpha", kValueInt},
    {"pre_clamp", kValueInt},
    {"pre_clamp_min", kValueFloat},
    {"pre_clamp_max", kValueFloat},
    {"pre_clamp_normalize", kValueInt},
    {"hsl_on", kValueInt},
    {"hsl_hue_offset", kValueFloat},
    {"hsl_hue_gain", kValueTexFloat},
    {"hsl_saturation_offset", kValueTexFloat},
    {"hsl_saturation_gain", kValueTexFloat},
    {"hsl_lightness_offset", kValueTexFloat},
    {"hsl_lightness_gain", kValueTexFloat},
    {"hsv_on", kValueInt},
    {"hsv_hue_offset", kValueFloat},
    {"hsv_hue_gain", kValueTexFloat},
    {"hsv_saturation_offset", kValueTexFloat},
    {"hsv_saturation_gain", kValueTexFloat},
    {"hsv_value_offset", kValueTexFloat},
    {"hsv_value_gain", kValueTexFloat},
    {"rgba_on", kValueInt},
    {"red_channel", kValueInt},
    {"red_offset", kValueTexFloat},
    {"red_gain", kValueTexFloat},
    {"green_channel", kValueInt},
    {"green_offset", kValueTexFloat},
    {"green_gain", kValueTexFloat},
    {"blue_channel", kValueInt},
    {"blue_offset", kValueTexFloat},
    {"blue_gain", kValueTexFloat},
    {"alpha_channel", kValueInt},
    {"alpha_offset", kValueTexFloat},
    {"alpha_gain", kValueTexFloat},
    {"premultiply_new_alpha", kValueInt},
    {"postprocess", kValueInt},
    {"post_mono", kValueInt},
    {"post_invert", kValueInt},
    {"post_clamp", kValueInt},
    {"post_clamp_min", kValueFloat},
    {"post_clamp_max", kValueFloat},
    {"post_clamp_normalize", kValueInt},
};

// horizontal_count and vertical_count are floats although they count, whereas per_row and
// per_column are ints. Rows and columns each have a modify int, a per_ int and a change float;
// keep the two sets matched. There are 21 rows and no output block.
const TeskParamDef kTexTiles[] = {
    {"uvwgen", kValuePlugin},          {"color_mortar", kValueTexColor},
    {"color_tiles", kValueTexColor},   {"pattern_type", kValueInt},
    {"horizontal_count", kValueFloat}, {"vertical_count", kValueFloat},
    {"horizontal_gap", kValueFloat},   {"vertical_gap", kValueFloat},
    {"line_shift", kValueFloat},       {"row_modify", kValueInt},
    {"column_modify", kValueInt},      {"per_row", kValueInt},
    {"per_column", kValueInt},         {"row_change", kValueFloat},
    {"column_change", kValueFloat},    {"holes", kValueInt},
    {"random_seed", kValueInt},        {"edge_roughness", kValueFloat},
    {"random_shift", kValueFloat},     {"color_variance", kValueFloat},
    {"fade_variance", kValueFloat},
};
// random_seed is a float here and an int in kTexTiles, so the row cannot be copied between the two
// without changing its kind.
const TeskParamDef kTexSwirl[] = {
    {"uvwgen", kValuePlugin},         {"color1", kValueTexColor},      {"color2", kValueTexColor},
    {"swirl_intensity", kValueFloat}, {"color_contrast", kValueFloat}, {"swirl_amount", kValueFloat},
    {"center_x", kValueFloat},        {"center_y", kValueFloat},       {"random_seed", kValueFloat},
    {"twist", kValueFloat},           {"constant_detail", kValueInt},
};

#undef TK_PATTERN_OUTPUT_PARAMS
#undef TK_PATTERN_UV_NOISE_PARAMS

}  // namespace

// ColorCorrection and ColorCorrect are different types with similar names. Swapping their tables
// would still compile but would declare the wrong parameters for both. The same holds for any pair
// in this array, since every table has the same element type.
const TypeDecl kPatternMapDecls[] = {
    TK_TYPE_DECL("TexFalloff", kTexFalloff),
    TK_TYPE_DECL("TexBezierCurve", kTexBezierCurve),
    TK_TYPE_DECL("TexMaxGamma", kTexMaxGamma),
    TK_TYPE_DECL("TexMultiX", kTexMultiX),
    TK_TYPE_DECL("TexForestColor", kTexForestColor),
    TK_TYPE_DECL("TexParticleDiffuse", kTexParticleDiffuse),
    TK_TYPE_DECL("TexSpeckle", kTexSpeckle),
    TK_TYPE_DECL("TexNoiseMax", kTexNoiseMax),
    TK_TYPE_DECL("TexSmoke", kTexSmoke),
    TK_TYPE_DECL("TexStucco", kTexStucco),
    TK_TYPE_DECL("TexSplat", kTexSplat),
    TK_TYPE_DECL("TexMarbleMax", kTexMarbleMax),
    TK_TYPE_DECL("TexCellular", kTexCellular),
    TK_TYPE_DECL("TexGradient", kTexGradient),
    TK_TYPE_DECL("TexGradRamp", kTexGradRamp),
    TK_TYPE_DECL("TexMix", kTexMix),
    TK_TYPE_DECL("TexMaskMax", kTexMaskMax),
    TK_TYPE_DECL("TexLayeredMax", kTexLayeredMax),
    TK_TYPE_DECL("TexRGBTintMax", kTexRGBTintMax),
    TK_TYPE_DECL("TexRGBMultiplyMax", kTexRGBMultiplyMax),
    TK_TYPE_DECL("ColorCorrection", kColorCorrection),
    TK_TYPE_DECL("ColorCorrect", kColorCorrect),
    TK_TYPE_DECL("TexTiles", kTexTiles),
    TK_TYPE_DECL("TexSwirl", kTexSwirl),
};
// Counts the 24 entries at compile time, so adding a type needs no edit here.
const int kPatternMapDeclCount = static_cast<int>(sizeof kPatternMapDecls / sizeof kPatternMapDecls[0]);

}  // namespace teskstd
