// The renderer's own light classes: one row per class, block 0 built from the row.
#include "platform/maxsdk/rendererlights.h"

#include "platform/maxsdk/describedrows.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

// Builds one row for each of the four light classes. A row ends with two ids that name its on
// switch and its colour, which lets RendererLight serve all the classes without testing which one
// it is. Both ids must also appear in the row's own parameter list, since the light reads them
// from the block made from that list.
std::vector<RendererLightClass> buildRows() {
  std::vector<RendererLightClass> rows;
  {
    namespace A = TkAreaLight;
    // The numbers after a type are the defaults, three of them for a colour. Ids have gaps (size1
    // is 3, subdivs is 6), so a parameter's place in the list says nothing about its id. The
    // multiplier of 30 stays in the block: EvalLightState reports the plain colour, white by
    // default, and does not scale it.
    rows.push_back({TK_AREA_LIGHT_CLASS_ID,
                    u"Tesk Light",
                    {DescribedValue(A::on, u"on", TYPE_BOOL, 1),
                     DescribedValue(A::type, u"type", TYPE_INT),
                     DescribedValue(A::size0, u"size0", TYPE_FLOAT, 50),
                     DescribedValue(A::size1, u"size1", TYPE_FLOAT, 50),
                     DescribedValue(A::subdivs, u"subdivs", TYPE_INT, 8),
                     DescribedValue(A::color, u"color", TYPE_RGBA, 1, 1, 1),
                     DescribedValue(A::multiplier, u"multiplier", TYPE_FLOAT, 30),
                     DescribedValue(A::double_sided, u"double_sided", TYPE_BOOL),
                     DescribedValue(A::invisible, u"invisible", TYPE_BOOL),
                     DescribedValue(A::ignore_normals, u"ignore_normals", TYPE_BOOL),
                     DescribedValue(A::units, u"units", TYPE_INT),
                     DescribedValue(A::no_decay, u"no_decay", TYPE_BOOL),
                     DescribedValue(A::store_with_irradiance_map, u"store_with_irradiance_map", TYPE_BOOL),
                     DescribedValue(A::light_portal, u"light_portal", TYPE_INT),
                     DescribedValue(A::texmap, u"texmap", TYPE_TEXMAP),
                     DescribedValue(A::texmap_on, u"texmap_on", TYPE_BOOL, 1),
                     DescribedValue(A::tex_resolution, u"tex_resolution", TYPE_INT, 512),
                     DescribedValue(A::shadow_bias, u"shadow_bias", TYPE_FLOAT, 0.02f),
                     DescribedValue(A::affect_diffuse, u"affect_diffuse", TYPE_BOOL, 1),
                     DescribedValue(A::affect_specular, u"affect_specular", TYPE_BOOL, 1),
                     DescribedValue(A::dome_spherical, u"dome_spherical", TYPE_BOOL),
                     DescribedValue(A::cutoff, u"cutoff", TYPE_FLOAT, 0.001f),
                     DescribedValue(A::affect_reflections, u"affect_reflections", TYPE_BOOL, 1),
                     DescribedValue(A::simple_portal, u"simple_portal", TYPE_BOOL),
                     DescribedValue(A::cast_shadows, u"cast_shadows", TYPE_BOOL, 1),
                     DescribedValue(A::tex_adaptive, u"tex_adaptive", TYPE_FLOAT, 1),
                     DescribedValue(A::mesh_node, u"mesh_node", TYPE_INODE),
                     DescribedValue(A::directional, u"directional", TYPE_FLOAT),
                     DescribedValue(A::dome_ray_distance, u"dome_ray_distance", TYPE_FLOAT, 100000),
                     DescribedValue(A::dome_ray_distance_mode, u"dome_ray_distance_mode", TYPE_INT),
                     DescribedValue(A::dome_tex_follows_light, u"dome_tex_follows_light", TYPE_BOOL),
                     DescribedValue(A::dome_affect_alpha, u"dome_affect_alpha", TYPE_BOOL, 1),
                     DescribedValue(A::diffuse_contribution, u"diffuse_contribution", TYPE_FLOAT, 1),
                     DescribedValue(A::specular_contribution, u"specular_contribution", TYPE_FLOAT, 1)},
                    A::on,
                    A::color});
  }
  {
    namespace S = TkSunLight;
    // The on switch is called enabled here and the reported colour is filter_color, id 17. The
    // ground albedo is a colour too but plays no part in the light state.
    rows.push_back({TK_SUN_LIGHT_CLASS_ID,
                    u"Tesk Sun",
                    {DescribedValue(S::enabled, u"enabled", TYPE_BOOL, 1),
                     DescribedValue(S::turbidity, u"turbidity", TYPE_FLOAT, 3),
                     DescribedValue(S::intensity_multiplier, u"intensity_multiplier", TYPE_FLOAT, 1),
                     DescribedValue(S::size_multiplier, u"size_multiplier", TYPE_FLOAT, 1),
                     DescribedValue(S::shadow_subdivs, u"shadow_subdivs", TYPE_INT, 3),
                     DescribedValue(S::ozone, u"ozone", TYPE_FLOAT, 0.35f),
                     DescribedValue(S::shadow_bias, u"shadow_bias", TYPE_FLOAT, 0.2f),
                     DescribedValue(S::photon_radius, u"photon_radius", TYPE_FLOAT, 50),
                     DescribedValue(S::water_vapour, u"water_vapour", TYPE_FLOAT, 2),
                     DescribedValue(S::invisible, u"invisible", TYPE_BOOL),
                     DescribedValue(S::sky_model, u"sky_model", TYPE_INT),
                     DescribedValue(S::horiz_illum, u"horiz_illum", TYPE_FLOAT, 25000),
                     DescribedValue(S::affect_diffuse, u"affect_diffuse", TYPE_BOOL, 1),
                     DescribedValue(S::affect_specular, u"affect_specular", TYPE_BOOL, 1),
                     DescribedValue(S::atmos_shadows, u"atmos_shadows", TYPE_BOOL, 1),
                     DescribedValue(S::filter_color, u"filter_color", TYPE_RGBA, 1, 1, 1),
                     DescribedValue(S::color_mode, u"color_mode", TYPE_INT),
                     DescribedValue(S::diffuse_contribution, u"diffuse_contribution", TYPE_FLOAT, 1),
                     DescribedValue(S::specular_contribution, u"specular_contribution", TYPE_FLOAT, 1),
                     DescribedValue(S::ground_albedo, u"ground_albedo", TYPE_RGBA, 0.2f, 0.2f, 0.2f),
                     DescribedValue(S::blend_angle, u"blend_angle", TYPE_FLOAT, 5.739f),
                     DescribedValue(S::horizon_offset, u"horizon_offset", TYPE_FLOAT)},
                    S::enabled,
                    S::filter_color});
  }
  {
    namespace M = TkAmbientLight;
    // texmap_multiplier is a percentage, so its default of 100 means the full strength of the map,
    // whereas intensity is a plain factor with 1 as its neutral value. Only the colour reaches the
    // light state; intensity and the map stay in the block.
    rows.push_back(
        {TK_AMBIENT_LIGHT_CLASS_ID,
         u"Tesk Ambient Light",
         {DescribedValue(M::enabled, u"enabled", TYPE_BOOL, 1), DescribedValue(M::color, u"color", TYPE_RGBA, 1, 1, 1),
          DescribedValue(M::intensity, u"intensity", TYPE_FLOAT, 1), DescribedValue(M::texmap, u"texmap", TYPE_TEXMAP),
          DescribedValue(M::texmap_on, u"texmap_on", TYPE_BOOL, 1),
          DescribedValue(M::texmap_multiplier, u"texmap_multiplier", TYPE_FLOAT, 100),
          DescribedValue(M::compensate_exposure, u"compensate_exposure", TYPE_BOOL),
          DescribedValue(M::mode, u"mode", TYPE_INT),
          DescribedValue(M::gi_min_distance, u"gi_min_distance", TYPE_FLOAT)},
         M::enabled,
         M::color});
  }
  {
    namespace I = TkIESLight;
    // The file parameter has no default, so a new light starts without one set here. The reported
    // colour has id 8, and power is kept apart from it in the block.
    rows.push_back({TK_IES_LIGHT_CLASS_ID,
                    u"Tesk IES Light",
                    {DescribedValue(I::enabled, u"enabled", TYPE_BOOL, 1),
                     DescribedValue(I::ies_file, u"ies_file", TYPE_FILENAME),
                     DescribedValue(I::shadow_bias, u"shadow_bias", TYPE_FLOAT, 0.2f),
                     DescribedValue(I::cutoff, u"cutoff", TYPE_FLOAT, 0.005f),
                     DescribedValue(I::cast_shadows, u"cast_shadows", TYPE_BOOL, 1),
                     DescribedValue(I::soft_shadows, u"soft_shadows", TYPE_INT, 1),
                     DescribedValue(I::shadow_subdivs, u"shadow_subdivs", TYPE_INT, 8),
                     DescribedValue(I::color, u"color", TYPE_RGBA, 1, 1, 1),
                     DescribedValue(I::power, u"power", TYPE_FLOAT, 1),
                     DescribedValue(I::area_speculars, u"area_speculars", TYPE_BOOL, 1),
                     DescribedValue(I::rotation_x, u"rotation_x", TYPE_FLOAT),
                     DescribedValue(I::rotation_y, u"rotation_y", TYPE_FLOAT),
                     DescribedValue(I::rotation_z, u"rotation_z", TYPE_FLOAT),
                     DescribedValue(I::override_shape, u"override_shape", TYPE_BOOL),
                     DescribedValue(I::shape, u"shape", TYPE_INT),
                     DescribedValue(I::height, u"height", TYPE_FLOAT),
                     DescribedValue(I::width, u"width", TYPE_FLOAT),
                     DescribedValue(I::length, u"length", TYPE_FLOAT),
                     DescribedValue(I::diameter, u"diameter", TYPE_FLOAT),
                     DescribedValue(I::diffuse_contribution, u"diffuse_contribution", TYPE_FLOAT, 1),
                     DescribedValue(I::specular_contribution, u"specular_contribution", TYPE_FLOAT, 1)},
                    I::enabled,
                    I::color});
  }
  // Callers find rows by class id, so the order of the four blocks above can change without
  // effect.
  return rows;
}

}  // namespace

const std::vector<RendererLightClass>& RendererLightClasses() {
  // Built once, on first use, and kept until the program ends. Each light stores a pointer to its
  // row, so the vector must not be changed after this.
  static const std::vector<RendererLightClass> rows = buildRows();
  return rows;
}

// The pointer refers to the static table and stays valid for the whole run; null means that the
// class is not one of the four described here.
const RendererLightClass* FindRendererLightClass(Class_ID cid) { return FindClassRow(RendererLightClasses(), cid); }

// The class id goes to the base class and also selects the row. When there is no row, the light is
// left without a class name or a block from here, and the methods below fall back to fixed
// answers. NewRendererLight keeps such ids out.
RendererLight::RendererLight(Class_ID cid)
    : HostObject<GenLight>(LIGHT_CLASS_ID, cid), row_(FindRendererLightClass(cid)) {
  if (!row_) return;
  SetClassName(row_->className);
  // Block() later asks for this block by its id, 0, and not by its position. The parameters start
  // at the defaults given in the row.
  AddParamBlock(DescribedBlockDesc(row_->params));
}

// Fills in the on state and the colour and leaves the other fields of ls as the caller set them.
// Each read also narrows valid to the time span in which that value holds, so after both reads the
// interval covers the on switch and the colour together. The caller therefore has to pass in an
// interval that is already initialized.
RefResult RendererLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
  IParamBlock2* pb = Block();
  // All three are checked before anything is written, so on failure both ls and valid are
  // unchanged.
  if (!ls || !pb || !row_) return REF_FAIL;
  // Starts as on, which gives the variable a defined value before the block is read.
  int on = TRUE;
  pb->GetValue(row_->onParam, t, on, valid);
  ls->on = on;
  // A negative id means that the class has no colour parameter; ls->color then keeps the value the
  // caller put there. The four rows give 7, 17, 1 and 8, so for them the colour is read from the
  // block.
  if (row_->colorParam >= 0) pb->GetValue(row_->colorParam, t, ls->color, valid);
  return REF_SUCCEED;
}

// Reads the same parameter that SetUseLight writes and EvalLightState reports, so the three share
// one switch. A light without a block or a row counts as off.
BOOL RendererLight::GetUseLight() { return Block() && row_ ? Block()->GetInt(row_->onParam) : FALSE; }

void RendererLight::SetUseLight(int on) {
  // The value is written at time 0. Without a block or a row the call does nothing, in line with
  // GetUseLight answering FALSE in that case.
  if (Block() && row_) Block()->SetValue(row_->onParam, 0, on);
}

Interval RendererLight::ObjectValidity(TimeValue t) {
  // Starts from the widest interval because GetValidity can only shrink it. If no parameter is
  // animated the result stays FOREVER; an animated one cuts it down to the span around t in which
  // the values hold. A light without a block has nothing that changes and also returns FOREVER.
  Interval v = FOREVER;
  // Covers the whole block, so an animated parameter that the light state does not report, such as
  // a size, still limits the result.
  if (Block()) Block()->GetValidity(t, v);
  return v;
}

// The constructor gives the new light its own block at the row's defaults; the values of this
// light are not carried over here. This differs from RendererElement, whose new instance starts
// without a block.
HostObject<GenLight>* RendererLight::NewInstance() { return new RendererLight(ClassID()); }

// Looks for the row first, so a light made here has its row, its class name and its block. For an
// unknown class id nothing is allocated, and callers must be ready for null.
RendererLight* NewRendererLight(Class_ID cid) { return FindRendererLightClass(cid) ? new RendererLight(cid) : nullptr; }
