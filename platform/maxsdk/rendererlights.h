// The renderer family's own light classes, described as data: the area light (plane, dome,
// sphere, mesh or disc by its type), the sun, the ambient light and the IES light. Each keeps
// its values in block 0 (id 0); one table row per class gives its Class_ID, its name and the
// block's parameters. The ids are the classes' own; the names are what scene files use.
#pragma once

#include <vector>

#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/lights.h"

#define TK_AREA_LIGHT_CLASS_ID Class_ID(0x3c5575a1, 0x5fd602df)
#define TK_AMBIENT_LIGHT_CLASS_ID Class_ID(0x75d0068b, 0x1bc60ebe)
#define TK_IES_LIGHT_CLASS_ID Class_ID(0x2eaf2f07, 0x7ec44f31)
// The sun is SUN_LIGHT_CLASS_ID (classids.h): (0x732c0383, 0x7d993776).
#define TK_SUN_LIGHT_CLASS_ID Class_ID(0x732c0383, 0x7d993776)

// Block 0 of the area light.
namespace TkAreaLight {
enum : ParamID {
  on = 0,
  type = 1,  // AreaType
  size0 = 2,
  size1 = 3,
  subdivs = 6,
  color = 7,
  multiplier = 8,
  double_sided = 9,
  invisible = 10,
  ignore_normals = 11,
  units = 12,
  no_decay = 13,
  store_with_irradiance_map = 14,
  light_portal = 16,
  texmap = 18,
  texmap_on = 19,
  tex_resolution = 20,
  shadow_bias = 23,
  affect_diffuse = 25,
  affect_specular = 26,
  dome_spherical = 27,
  cutoff = 28,
  affect_reflections = 30,
  simple_portal = 31,
  cast_shadows = 32,
  tex_adaptive = 33,
  mesh_node = 34,
  directional = 36,
  dome_ray_distance = 40,
  dome_ray_distance_mode = 41,
  dome_tex_follows_light = 49,
  dome_affect_alpha = 50,
  diffuse_contribution = 53,
  specular_contribution = 54
};
enum AreaType { kPlane = 0, kDome = 1, kSphere = 2, kMesh = 3, kDisc = 4 };
}  // namespace TkAreaLight

// Block 0 of the sun.
namespace TkSunLight {
enum : ParamID {
  enabled = 0,
  turbidity = 1,
  intensity_multiplier = 2,
  size_multiplier = 3,
  shadow_subdivs = 4,
  ozone = 5,
  shadow_bias = 6,
  photon_radius = 7,
  water_vapour = 8,
  invisible = 9,
  sky_model = 12,
  horiz_illum = 13,
  affect_diffuse = 14,
  affect_specular = 15,
  atmos_shadows = 16,
  filter_color = 17,
  color_mode = 18,
  diffuse_contribution = 19,
  specular_contribution = 20,
  ground_albedo = 21,
  blend_angle = 22,
  horizon_offset = 23
};
}  // namespace TkSunLight

// Block 0 of the ambient light.
namespace TkAmbientLight {
enum : ParamID {
  enabled = 0,
  color = 1,
  intensity = 2,
  texmap = 3,
  texmap_on = 4,
  texmap_multiplier = 5,  // percent
  compensate_exposure = 6,
  mode = 7,
  gi_min_distance = 8
};
}  // namespace TkAmbientLight

// Block 0 of the IES light.
namespace TkIESLight {
enum : ParamID {
  enabled = 0,
  ies_file = 1,
  shadow_bias = 2,
  cutoff = 3,
  cast_shadows = 4,
  soft_shadows = 5,
  shadow_subdivs = 6,
  color = 8,
  power = 10,
  area_speculars = 13,
  rotation_x = 17,
  rotation_y = 18,
  rotation_z = 19,
  override_shape = 21,
  shape = 22,
  height = 23,
  width = 24,
  length = 25,
  diameter = 26,
  diffuse_contribution = 30,
  specular_contribution = 31
};
}  // namespace TkIESLight

// One class of the table.
struct RendererLightClass {
  Class_ID cid;
  const MCHAR* className;
  std::vector<DescribedParam> params;
  ParamID onParam;     // the on switch in block 0
  ParamID colorParam;  // the colour the host's light state reports (-1: white)
};

// The rows, in no particular order.
const std::vector<RendererLightClass>& RendererLightClasses();
// The row of cid, or null.
const RendererLightClass* FindRendererLightClass(Class_ID cid);

// A light of a described class: block 0 with the row's parameters at their defaults. Its light
// state is on with block 0's on switch and has the row's colour.
class RendererLight : public HostObject<GenLight> {
 public:
  // cid must have a row.
  explicit RendererLight(Class_ID cid);
  IParamBlock2* Block() { return GetParamBlockByID(0); }

  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  BOOL GetUseLight() override;
  void SetUseLight(int on) override;
  Interval ObjectValidity(TimeValue t) override;

 protected:
  HostObject<GenLight>* NewInstance() override;

 private:
  const RendererLightClass* row_;
};

// A new light of a described class, or null when cid has no row.
RendererLight* NewRendererLight(Class_ID cid);
