// The renderer's own light classes: one row per class, block 0 built from the row.
#include "platform/maxsdk/rendererlights.h"

#include "platform/maxsdk/paramblock2.h"

namespace {

DescribedParam param(ParamID id, const MCHAR* name, ParamType2 type, float a = 0, float b = 0, float c = 0) {
  return DescribedParam{id, name, type, {a, b, c, 0}, -1};
}

std::vector<RendererLightClass> buildRows() {
  std::vector<RendererLightClass> rows;
  {
    namespace A = TkAreaLight;
    rows.push_back({TK_AREA_LIGHT_CLASS_ID,
                    u"Tesk Light",
                    {param(A::on, u"on", TYPE_BOOL, 1),
                     param(A::type, u"type", TYPE_INT),
                     param(A::size0, u"size0", TYPE_FLOAT, 50),
                     param(A::size1, u"size1", TYPE_FLOAT, 50),
                     param(A::subdivs, u"subdivs", TYPE_INT, 8),
                     param(A::color, u"color", TYPE_RGBA, 1, 1, 1),
                     param(A::multiplier, u"multiplier", TYPE_FLOAT, 30),
                     param(A::double_sided, u"double_sided", TYPE_BOOL),
                     param(A::invisible, u"invisible", TYPE_BOOL),
                     param(A::ignore_normals, u"ignore_normals", TYPE_BOOL),
                     param(A::units, u"units", TYPE_INT),
                     param(A::no_decay, u"no_decay", TYPE_BOOL),
                     param(A::store_with_irradiance_map, u"store_with_irradiance_map", TYPE_BOOL),
                     param(A::light_portal, u"light_portal", TYPE_INT),
                     param(A::texmap, u"texmap", TYPE_TEXMAP),
                     param(A::texmap_on, u"texmap_on", TYPE_BOOL, 1),
                     param(A::tex_resolution, u"tex_resolution", TYPE_INT, 512),
                     param(A::shadow_bias, u"shadow_bias", TYPE_FLOAT, 0.02f),
                     param(A::affect_diffuse, u"affect_diffuse", TYPE_BOOL, 1),
                     param(A::affect_specular, u"affect_specular", TYPE_BOOL, 1),
                     param(A::dome_spherical, u"dome_spherical", TYPE_BOOL),
                     param(A::cutoff, u"cutoff", TYPE_FLOAT, 0.001f),
                     param(A::affect_reflections, u"affect_reflections", TYPE_BOOL, 1),
                     param(A::simple_portal, u"simple_portal", TYPE_BOOL),
                     param(A::cast_shadows, u"cast_shadows", TYPE_BOOL, 1),
                     param(A::tex_adaptive, u"tex_adaptive", TYPE_FLOAT, 1),
                     param(A::mesh_node, u"mesh_node", TYPE_INODE),
                     param(A::directional, u"directional", TYPE_FLOAT),
                     param(A::dome_ray_distance, u"dome_ray_distance", TYPE_FLOAT, 100000),
                     param(A::dome_ray_distance_mode, u"dome_ray_distance_mode", TYPE_INT),
                     param(A::dome_tex_follows_light, u"dome_tex_follows_light", TYPE_BOOL),
                     param(A::dome_affect_alpha, u"dome_affect_alpha", TYPE_BOOL, 1),
                     param(A::diffuse_contribution, u"diffuse_contribution", TYPE_FLOAT, 1),
                     param(A::specular_contribution, u"specular_contribution", TYPE_FLOAT, 1)},
                    A::on,
                    A::color});
  }
  {
    namespace S = TkSunLight;
    rows.push_back({TK_SUN_LIGHT_CLASS_ID,
                    u"Tesk Sun",
                    {param(S::enabled, u"enabled", TYPE_BOOL, 1),
                     param(S::turbidity, u"turbidity", TYPE_FLOAT, 3),
                     param(S::intensity_multiplier, u"intensity_multiplier", TYPE_FLOAT, 1),
                     param(S::size_multiplier, u"size_multiplier", TYPE_FLOAT, 1),
                     param(S::shadow_subdivs, u"shadow_subdivs", TYPE_INT, 3),
                     param(S::ozone, u"ozone", TYPE_FLOAT, 0.35f),
                     param(S::shadow_bias, u"shadow_bias", TYPE_FLOAT, 0.2f),
                     param(S::photon_radius, u"photon_radius", TYPE_FLOAT, 50),
                     param(S::water_vapour, u"water_vapour", TYPE_FLOAT, 2),
                     param(S::invisible, u"invisible", TYPE_BOOL),
                     param(S::sky_model, u"sky_model", TYPE_INT),
                     param(S::horiz_illum, u"horiz_illum", TYPE_FLOAT, 25000),
                     param(S::affect_diffuse, u"affect_diffuse", TYPE_BOOL, 1),
                     param(S::affect_specular, u"affect_specular", TYPE_BOOL, 1),
                     param(S::atmos_shadows, u"atmos_shadows", TYPE_BOOL, 1),
                     param(S::filter_color, u"filter_color", TYPE_RGBA, 1, 1, 1),
                     param(S::color_mode, u"color_mode", TYPE_INT),
                     param(S::diffuse_contribution, u"diffuse_contribution", TYPE_FLOAT, 1),
                     param(S::specular_contribution, u"specular_contribution", TYPE_FLOAT, 1),
                     param(S::ground_albedo, u"ground_albedo", TYPE_RGBA, 0.2f, 0.2f, 0.2f),
                     param(S::blend_angle, u"blend_angle", TYPE_FLOAT, 5.739f),
                     param(S::horizon_offset, u"horizon_offset", TYPE_FLOAT)},
                    S::enabled,
                    S::filter_color});
  }
  {
    namespace M = TkAmbientLight;
    rows.push_back({TK_AMBIENT_LIGHT_CLASS_ID,
                    u"Tesk Ambient Light",
                    {param(M::enabled, u"enabled", TYPE_BOOL, 1), param(M::color, u"color", TYPE_RGBA, 1, 1, 1),
                     param(M::intensity, u"intensity", TYPE_FLOAT, 1), param(M::texmap, u"texmap", TYPE_TEXMAP),
                     param(M::texmap_on, u"texmap_on", TYPE_BOOL, 1),
                     param(M::texmap_multiplier, u"texmap_multiplier", TYPE_FLOAT, 100),
                     param(M::compensate_exposure, u"compensate_exposure", TYPE_BOOL),
                     param(M::mode, u"mode", TYPE_INT), param(M::gi_min_distance, u"gi_min_distance", TYPE_FLOAT)},
                    M::enabled,
                    M::color});
  }
  {
    namespace I = TkIESLight;
    rows.push_back({TK_IES_LIGHT_CLASS_ID,
                    u"Tesk IES Light",
                    {param(I::enabled, u"enabled", TYPE_BOOL, 1),
                     param(I::ies_file, u"ies_file", TYPE_FILENAME),
                     param(I::shadow_bias, u"shadow_bias", TYPE_FLOAT, 0.2f),
                     param(I::cutoff, u"cutoff", TYPE_FLOAT, 0.005f),
                     param(I::cast_shadows, u"cast_shadows", TYPE_BOOL, 1),
                     param(I::soft_shadows, u"soft_shadows", TYPE_INT, 1),
                     param(I::shadow_subdivs, u"shadow_subdivs", TYPE_INT, 8),
                     param(I::color, u"color", TYPE_RGBA, 1, 1, 1),
                     param(I::power, u"power", TYPE_FLOAT, 1),
                     param(I::area_speculars, u"area_speculars", TYPE_BOOL, 1),
                     param(I::rotation_x, u"rotation_x", TYPE_FLOAT),
                     param(I::rotation_y, u"rotation_y", TYPE_FLOAT),
                     param(I::rotation_z, u"rotation_z", TYPE_FLOAT),
                     param(I::override_shape, u"override_shape", TYPE_BOOL),
                     param(I::shape, u"shape", TYPE_INT),
                     param(I::height, u"height", TYPE_FLOAT),
                     param(I::width, u"width", TYPE_FLOAT),
                     param(I::length, u"length", TYPE_FLOAT),
                     param(I::diameter, u"diameter", TYPE_FLOAT),
                     param(I::diffuse_contribution, u"diffuse_contribution", TYPE_FLOAT, 1),
                     param(I::specular_contribution, u"specular_contribution", TYPE_FLOAT, 1)},
                    I::enabled,
                    I::color});
  }
  return rows;
}

}  // namespace

const std::vector<RendererLightClass>& RendererLightClasses() {
  static const std::vector<RendererLightClass> rows = buildRows();
  return rows;
}

const RendererLightClass* FindRendererLightClass(Class_ID cid) {
  for (const RendererLightClass& row : RendererLightClasses())
    if (row.cid == cid) return &row;
  return nullptr;
}

RendererLight::RendererLight(Class_ID cid)
    : HostObject<GenLight>(LIGHT_CLASS_ID, cid), row_(FindRendererLightClass(cid)) {
  if (!row_) return;
  SetClassName(row_->className);
  AddParamBlock(DescribedBlockDesc(row_->params));
}

RefResult RendererLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
  IParamBlock2* pb = Block();
  if (!ls || !pb || !row_) return REF_FAIL;
  int on = TRUE;
  pb->GetValue(row_->onParam, t, on, valid);
  ls->on = on;
  if (row_->colorParam >= 0) pb->GetValue(row_->colorParam, t, ls->color, valid);
  return REF_SUCCEED;
}

BOOL RendererLight::GetUseLight() { return Block() && row_ ? Block()->GetInt(row_->onParam) : FALSE; }

void RendererLight::SetUseLight(int on) {
  if (Block() && row_) Block()->SetValue(row_->onParam, 0, on);
}

Interval RendererLight::ObjectValidity(TimeValue t) {
  Interval v = FOREVER;
  if (Block()) Block()->GetValidity(t, v);
  return v;
}

HostObject<GenLight>* RendererLight::NewInstance() { return new RendererLight(ClassID()); }

RendererLight* NewRendererLight(Class_ID cid) { return FindRendererLightClass(cid) ? new RendererLight(cid) : nullptr; }
