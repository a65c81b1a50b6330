// Parameters of the light and render view types.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// What the light export adds to every light: the object ID and the light-select channels.
#define TK_LIGHT_EXPORT_PARAMS                                                                 \
  {"objectID", kValueInt}, {"channels", kValuePluginList}, {"channels_raw", kValuePluginList}, \
      {"channels_diffuse", kValuePluginList}, {"channels_specular", kValuePluginList}, {       \
    "channels_full", kValuePluginList                                                          \
  }

// The common block of the host's standard lights.
#define TK_STANDARD_LIGHT_PARAMS                                                                                       \
  {"color", kValueColor}, {"intensity", kValueFloat}, {"shadows", kValueInt}, {"nsamples", kValueInt},                 \
      {"transform", kValueTransform}, {"enabled", kValueInt}, {"decay_type", kValueInt}, {"decay_start", kValueFloat}, \
      {"near_attenuation", kValueInt}, {"near_attenuation_start", kValueFloat}, {"near_attenuation_end", kValueFloat}, \
      {"far_attenuation", kValueInt}, {"far_attenuation_start", kValueFloat}, {"far_attenuation_end", kValueFloat},    \
      {"affectDiffuse", kValueInt}, {"affectSpecular", kValueInt}, {"projector_map", kValuePlugin},                    \
      {"shadowRadius", kValueFloat}, {"shadowSubdivs", kValueInt}, {"shadowShape", kValueInt},                         \
      {"shadowRadius1", kValueFloat}, {"shadowRadius2", kValueFloat}, {"shadowBias", kValueFloat},                     \
      {"cutoffThreshold", kValueFloat}, TK_LIGHT_EXPORT_PARAMS

// The cone of spots and directionals.
#define TK_LIGHT_CONE_PARAMS                                                                                      \
  {"fallsize", kValueFloat}, {"hotspot", kValueFloat}, {"shape_type", kValueInt}, {"rect_aspect", kValueFloat}, { \
    "overshoot", kValueInt                                                                                        \
  }

// The standard block has 24 rows of its own and pulls in the 6 export rows, so it adds 30; with
// shadowColor this table has 31. Because the export macro is expanded inside the standard one, it
// mustn't be listed again here, or the object ID and channel rows would appear twice.
const TeskParamDef kLightOmniMax[] = {{"shadowColor", kValueColor}, TK_STANDARD_LIGHT_PARAMS};
// Five cone rows, shadowColor and the 30 standard rows make 36.
const TeskParamDef kLightDirectMax[] = {TK_LIGHT_CONE_PARAMS, {"shadowColor", kValueColor}, TK_STANDARD_LIGHT_PARAMS};
// This table has no shadowColor row, unlike the omni and directional ones, and so has 35 rows.
// That is why shadowColor is written out beside the shared block: moving it into the macro would
// also give it to the spot.
const TeskParamDef kLightSpotMax[] = {TK_LIGHT_CONE_PARAMS, TK_STANDARD_LIGHT_PARAMS};

// The strength is called power here, not intensity, and there is no enabled or shadows row. Code
// that sets lights in a generic way can't assume those names. The standard block isn't used, so
// the export macro is named directly and brings the total to 11.
const TeskParamDef kLightIES[] = {
    {"ies_file", kValueString},     {"color", kValueColor}, {"filter_color", kValueColor},
    {"transform", kValueTransform}, {"power", kValueFloat}, TK_LIGHT_EXPORT_PARAMS,
};

// The plain omni and directional lights (the host's default lights, scenes made by hand).
const TeskParamDef kLightOmni[] = {
    {"transform", kValueTransform}, {"decay", kValueFloat}, {"shadows", kValueInt},  {"color", kValueColor},
    {"intensity", kValueFloat},     {"enabled", kValueInt}, {"nsamples", kValueInt},
};
// Compared with the plain omni there is no decay row. Neither of the two plain lights includes the
// export macro, so they have no objectID and no channel lists.
const TeskParamDef kLightDirect[] = {
    {"transform", kValueTransform}, {"shadows", kValueInt}, {"color", kValueColor},
    {"intensity", kValueFloat},     {"enabled", kValueInt}, {"nsamples", kValueInt},
};

// Several values have a separate integer switch: clipping for clipping_near and clipping_far,
// stereo_specify_focus for stereo_focus_distance, orthographic for orthographicWidth. The names
// mix underscores and capitals, as in orthographicWidth and focalDistance, and have to be copied
// exactly.
const TeskParamDef kRenderView[] = {
    {"orthographic", kValueInt},
    {"orthographicWidth", kValueFloat},
    {"frame_samples", kValueInt},
    {"transform", kValueTransform},
    {"fov", kValueFloat},
    {"focalDistance", kValueFloat},
    {"use_scene_offset", kValueInt},
    {"clipping", kValueInt},
    {"clipping_near", kValueFloat},
    {"clipping_far", kValueFloat},
    {"stereo_on", kValueInt},
    {"stereo_eye_distance", kValueFloat},
    {"stereo_focus_method", kValueInt},
    {"stereo_specify_focus", kValueInt},
    {"stereo_focus_distance", kValueFloat},
    {"stereo_top_merge_angle", kValueFloat},
    {"stereo_bottom_merge_angle", kValueFloat},
    // A view made for a projection that leaves the render settings alone.
    {"dont_affect_settings", kValueInt},
};

}  // namespace

// RenderView is an entry here although it isn't a light, so code that walks this list can't treat
// every entry as a light source.
const TypeDecl kLightDecls[] = {
    TK_TYPE_DECL("LightOmniMax", kLightOmniMax), TK_TYPE_DECL("LightDirectMax", kLightDirectMax),
    TK_TYPE_DECL("LightSpotMax", kLightSpotMax), TK_TYPE_DECL("LightIES", kLightIES),
    TK_TYPE_DECL("LightOmni", kLightOmni),       TK_TYPE_DECL("LightDirect", kLightDirect),
    TK_TYPE_DECL("RenderView", kRenderView),
};
// The count is 7 and includes the render view.
const int kLightDeclCount = static_cast<int>(sizeof kLightDecls / sizeof kLightDecls[0]);

}  // namespace teskstd
