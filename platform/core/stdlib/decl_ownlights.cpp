// Parameters of the renderer's own light types.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

// What the light export adds to every light: the object ID and the light-select channels.
#define TK_OWN_LIGHT_EXPORT_PARAMS                                                             \
  {"objectID", kValueInt}, {"channels", kValuePluginList}, {"channels_raw", kValuePluginList}, \
      {"channels_diffuse", kValuePluginList}, {"channels_specular", kValuePluginList}, {       \
    "channels_full", kValuePluginList                                                          \
  }

// The block every area light ends with.
#define TK_AREA_LIGHT_PARAMS                                                                                           \
  {"subdivs", kValueInt}, {"lightPortal", kValueInt}, {"noDecay", kValueInt}, {"invisible", kValueInt},                \
      {"doubleSided", kValueInt}, {"units", kValueInt}, {"shadowBias", kValueFloat}, {"cutoffThreshold", kValueFloat}, \
      {"ignoreLightNormals", kValueInt}, {"storeWithIrradianceMap", kValueInt}, {"color", kValueColor},                \
      {"intensity", kValueFloat}, {"shadows", kValueInt}, {"nsamples", kValueInt}, {"transform", kValueTransform},     \
      {"enabled", kValueInt}, {"affectDiffuse", kValueInt}, {"affectSpecular", kValueInt},                             \
      {"affectReflections", kValueInt}, {"diffuse_contribution", kValueFloat}, {"specular_contribution", kValueFloat}, \
      TK_OWN_LIGHT_EXPORT_PARAMS

// The export macro expands to six rows and carries no comma after the last, so the comma written
// here ends it. With the five rows above it the table holds 11. The color row is kValueTexColor,
// unlike the plain kValueColor used for the other lights' colours.
const TeskParamDef kLightAmbientMax[] = {
    {"enabled", kValueInt},
    {"mode", kValueInt},
    {"gi_min_distance", kValueFloat},
    {"color", kValueTexColor},
    {"compensate_exposure", kValueInt},
    TK_OWN_LIGHT_EXPORT_PARAMS,
};

// Spells out its own switches and contributions instead of using the area-light block, then adds
// the six export rows, 31 in all. Aim is declared through two transforms, transform and
// target_transform, plus up_vector as a vector.
const TeskParamDef kSunLight[] = {
    {"transform", kValueTransform},
    {"target_transform", kValueTransform},
    {"shadowBias", kValueFloat},
    {"turbidity", kValueFloat},
    {"ozone", kValueFloat},
    {"water_vapour", kValueFloat},
    {"intensity_multiplier", kValueFloat},
    {"size_multiplier", kValueFloat},
    {"filter_color", kValueColor},
    {"color_mode", kValueInt},
    {"photon_radius", kValueFloat},
    {"up_vector", kValueVector},
    {"invisible", kValueInt},
    {"enabled", kValueInt},
    {"shadow_subdivs", kValueInt},
    {"sky_model", kValueInt},
    {"horiz_illum", kValueFloat},
    {"ground_albedo", kValueColor},
    {"blend_angle", kValueFloat},
    {"horizon_offset", kValueFloat},
    {"affectDiffuse", kValueInt},
    {"affectSpecular", kValueInt},
    {"atmos_shadows", kValueInt},
    {"diffuse_contribution", kValueFloat},
    {"specular_contribution", kValueFloat},
    TK_OWN_LIGHT_EXPORT_PARAMS,
};

// The area block brings 21 rows of its own and ends with the six export rows, so the eight rows
// here make 35. Adding the export macro again would list objectID and the channel names twice, and
// the compiler would not object.
const TeskParamDef kLightRectangle[] = {
    {"u_size", kValueFloat},       {"v_size", kValueFloat},       {"directional", kValueFloat},
    {"use_rect_tex", kValueInt},   {"tex_resolution", kValueInt}, {"rect_tex", kValuePlugin},
    {"tex_adaptive", kValueFloat}, {"is_disc", kValueInt},        TK_AREA_LIGHT_PARAMS,
};

// One own row plus the 27 of the area block gives 28. A change to that block reaches this table
// and the rectangle, dome and mesh tables together.
const TeskParamDef kLightSphere[] = {{"radius", kValueFloat}, TK_AREA_LIGHT_PARAMS};

// Eight own rows and the 27 shared ones make 35. The texture rows follow the rectangle's pattern
// under dome names: an int switch, an int resolution, a plugin and a float tex_adaptive.
const TeskParamDef kLightDome[] = {
    {"dome_spherical", kValueInt}, {"dome_rayDistanceMode", kValueInt}, {"dome_rayDistance", kValueFloat},
    {"affect_alpha", kValueInt},   {"use_dome_tex", kValueInt},         {"tex_resolution", kValueInt},
    {"dome_tex", kValuePlugin},    {"tex_adaptive", kValueFloat},       TK_AREA_LIGHT_PARAMS,
};

// The emitting shape is a plugin reference in geometry, not a size as in the rectangle and sphere
// tables. Four own rows and the shared 27 make 31.
const TeskParamDef kLightMesh[] = {
    {"geometry", kValuePlugin}, {"use_tex", kValueInt}, {"tex_resolution", kValueInt},
    {"tex", kValuePlugin},      TK_AREA_LIGHT_PARAMS,
};

// Not built on the area block: it declares power where that block has intensity, and shadowSubdivs
// where that has subdivs. Names such as enabled, transform and color are written out here, so
// appending the area block would duplicate them. The total is 22 rows plus six export rows, or 28.
const TeskParamDef kLightIESMax[] = {
    {"use_global_light_level", kValueInt},
    {"nsamples", kValueInt},
    {"transform", kValueTransform},
    {"enabled", kValueInt},
    {"ies_file", kValueString},
    {"shadowBias", kValueFloat},
    {"cutoffThreshold", kValueFloat},
    {"shadows", kValueInt},
    {"soft_shadows", kValueInt},
    {"shadowSubdivs", kValueInt},
    {"color", kValueColor},
    {"power", kValueFloat},
    {"area_speculars", kValueInt},
    {"affectDiffuse", kValueInt},
    {"affectSpecular", kValueInt},
    {"diffuse_contribution", kValueFloat},
    {"specular_contribution", kValueFloat},
    {"ies_light_shape", kValueInt},
    {"ies_light_height", kValueFloat},
    {"ies_light_width", kValueFloat},
    {"ies_light_length", kValueFloat},
    {"ies_light_diameter", kValueFloat},
    TK_OWN_LIGHT_EXPORT_PARAMS,
};

}  // namespace

// Each string is the type name that its table is declared under. A table left out of this array is
// declared to nobody, since it has internal linkage.
const TypeDecl kOwnLightDecls[] = {
    TK_TYPE_DECL("LightAmbientMax", kLightAmbientMax),
    TK_TYPE_DECL("SunLight", kSunLight),
    TK_TYPE_DECL("LightRectangle", kLightRectangle),
    TK_TYPE_DECL("LightSphere", kLightSphere),
    TK_TYPE_DECL("LightDome", kLightDome),
    TK_TYPE_DECL("LightMesh", kLightMesh),
    TK_TYPE_DECL("LightIESMax", kLightIESMax),
};
// Seven entries give 7. The division works because the array itself is in scope; on a pointer it
// would give a wrong number.
const int kOwnLightDeclCount = static_cast<int>(sizeof kOwnLightDecls / sizeof kOwnLightDecls[0]);

}  // namespace teskstd
