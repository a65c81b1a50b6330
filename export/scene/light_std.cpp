// Parameters of the host's standard and photometric lights.
#include "export/scene/light_std.h"

#include <cmath>
#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/light_transform.h"
#include "export/scene/plainparamwriters.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/animatedparams.h"
#include "plugins/blockparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/transformservices.h"

using plainparams::add;
using plainparams::addColor;
using plainparams::addFloat;
using plainparams::addInt;
using TUtils::TeskPlugin;

namespace {

// Only a shadow generator of this class is read through the OwnShadow parameter numbers below.
// With any other class, addShadowValues falls back to the light's own bias values.
const Class_ID kOwnShadowClass(0x1daee05f, 0x74b2d60f);
// Parameters of the renderer's own shadow generator (block 0).
namespace OwnShadow {
constexpr ParamID areaShadowOn = 1, shape = 2, radius = 3, radius1 = 4, radius2 = 5, subdivs = 7, bias = 9;
// A shape value of 0 is the one case in which radius1 and radius2 are exported as well as the
// plain radius.
constexpr int kShapeWithTwoRadii = 0;
}  // namespace OwnShadow
// Parameters of a standard light's first-generation block.
constexpr int kOldBlockColor = 0, kOldBlockIntensity = 1;
// The two factors are applied one after the other, so 45 degrees gives 45 * 3.1415927 *
// 0.0055555557, about 0.7854 radians.
constexpr float kDegreesToRadiansPi = 3.1415927f, kDegreesToRadiansInv180 = 0.0055555557f;

// A value counts as animated only when motion blur is on and its validity is shorter than FOREVER.
// With motion blur off, even a keyed value is exported as a constant.
bool animatedUnderMotionBlur(const Interval& validity) { return SceneExportState::motionBlur && validity != FOREVER; }

// An old-style block value at t, narrowing the light validity; the default when unreadable.
template <class T>
T blockValue(IParamBlock* block, int index, TimeValue t, Interval* validity, T def) {
  // The caller may pass no validity, but GetValue needs an interval to write to, so a local one
  // takes its place and is then dropped. A null block or a failed read returns def, even if v was
  // touched.
  T v = def;
  Interval local = FOREVER;
  if (!block || !block->GetValue(index, t, v, validity ? *validity : local)) return def;
  return v;
}

// The light's own value of code at t, for the animation test of its sampled parameter.
Interval genLightValidity(GenLight* light, int code, TimeValue t) {
  // The getters are called just for the interval they fill in; the values they return are dropped.
  // A code outside the list leaves the interval at FOREVER, so its parameter is treated as
  // constant.
  Interval v = FOREVER;
  switch (code) {
    case kLightDecayRadius: light->GetDecayRadius(t, v); break;
    case kLightNearAttenStart: light->GetAtten(t, ATTEN1_START, v); break;
    case kLightNearAttenEnd: light->GetAtten(t, ATTEN1_END, v); break;
    case kLightFarAttenStart: light->GetAtten(t, ATTEN_START, v); break;
    case kLightFarAttenEnd: light->GetAtten(t, ATTEN_END, v); break;
    case kLightRayBias: light->GetRayBias(t, v); break;
    case kLightMapBias: light->GetMapBias(t, v); break;
    default: break;
  }
  return v;
}

// A float of the node's light sampled over time; narrows the light validity by the value's.
void addGenLightFloat(TeskPlugin* plugin, const char* name, GenLight* light, INode* node, int code, TimeValue t,
                      Interval* lightValidity, const Interval* known = nullptr) {
  // A caller that has already queried the light passes its interval as known, which saves a second
  // query and works for values read in a special way, as the shadow bias is.
  const Interval v = known ? *known : genLightValidity(light, code, t);
  if (lightValidity) *lightValidity &= v;
  // The parameter is given the node and the code, not a number, so the value is looked up through
  // the node later. The flag says whether it has to be sampled over the blur interval.
  add(plugin,
      new DefGenLightFloatParam(name, node, code, animatedUnderMotionBlur(v) ? 1 : 0, identityType2TypeFunc<float>()));
}

// The light's projector map, translated with the light as the map's projection source.
void addProjectorMap(TeskPlugin* plugin, GenLight* light, TimeValue t, bool replace, Interval* lightValidity) {
  // The map counts only while the projector switch is on. Otherwise no projector_map parameter is
  // written at all.
  Texmap* map = light->GetProjector() ? light->GetProjMap() : nullptr;
  if (!map) return;
  NodeUpdateFlags flags;
  flags.nodeFlags = replace ? NodeUpdateFlags::kReplace : 0;
  flags.setLevel(1);
  flags.partFlags = NodeUpdateFlags::kFullExportParts;
  // While the map is translated, the shared override names the light plugin as the source of its
  // mapping. The old value must come back on both the normal and the exception path, or maps
  // exported later would be projected from this light.
  TeskPlugin* previous = SceneExportState::uvwgenOverride;
  SceneExportState::uvwgenOverride = plugin;
  TeskPlugin* result = nullptr;
  try {
    result = LightTranslators::texmap ? LightTranslators::texmap(t, map, flags) : nullptr;
  } catch (...) {
    SceneExportState::uvwgenOverride = previous;
    throw;
  }
  SceneExportState::uvwgenOverride = previous;
  // The parameter is added even when the hook is not installed or the map gives no plugin; it then
  // holds null. The light validity is narrowed by the map only when there is a translated texture
  // that can go out of date.
  add(plugin, new TUtils::DefPluginParam("projector_map", result, nullptr, 0));
  if (result && lightValidity) *lightValidity &= map->Validity(t);
}

void addShadowValues(TeskPlugin* plugin, GenLight* light, INode* node, TimeValue t, Interval* lightValidity) {
  ShadowType* generator = light->GetShadowGenerator();
  // own stays null when the light has no generator, when the generator is of another class or when
  // it has no block 0. All three cases take the ray or map bias path below.
  IParamBlock2* own = generator && generator->ClassID() == kOwnShadowClass ? generator->GetParamBlock(0) : nullptr;
  if (own) {
    // The radius, subdivs and shape values are written only while area shadows are on, but
    // shadowBias is written in either case before the early return.
    if (own->GetInt(OwnShadow::areaShadowOn, t) != 0) {
      float radius = 0.0f;
      Interval local = FOREVER;
      own->GetValue(OwnShadow::radius, t, radius, lightValidity ? *lightValidity : local);
      addFloat(plugin, "shadowRadius", radius);
      addInt(plugin, "shadowSubdivs", own->GetInt(OwnShadow::subdivs, t));
      const int shape = own->GetInt(OwnShadow::shape, t);
      addInt(plugin, "shadowShape", shape);
      if (shape == OwnShadow::kShapeWithTwoRadii) {
        float r1 = 0.0f, r2 = 0.0f;
        own->GetValue(OwnShadow::radius1, t, r1, lightValidity ? *lightValidity : local);
        own->GetValue(OwnShadow::radius2, t, r2, lightValidity ? *lightValidity : local);
        addFloat(plugin, "shadowRadius1", r1);
        addFloat(plugin, "shadowRadius2", r2);
      }
    }
    addFloat(plugin, "shadowBias", own->GetFloat(OwnShadow::bias, t));
    return;
  }
  Interval v = FOREVER;
  const float rayBias = light->GetRayBias(t, v);
  // Ray bias wins unless it is about 0 and map bias is not. Ray 0.2 with map 1 exports ray bias,
  // ray 0 with map 1 exports map bias, and 0 for both exports ray bias. Map bias is queried only
  // when ray bias is about 0.
  const int code =
      std::fabs(rayBias) < 1e-6f && std::fabs(light->GetMapBias(t, v)) > 1e-6f ? kLightMapBias : kLightRayBias;
  // v has already been through the getters above, so it is handed over as the known validity.
  addGenLightFloat(plugin, "shadowBias", light, node, code, t, lightValidity, &v);
}

// The type parameters of spots and directionals; angles converts degrees to radians.
void addConeParams(LightWriteContext& ctx, GenLight* light, bool angles) {
  float fall = blockValue(ctx.oldBlock, HostLight::spot_fallsize, ctx.t, ctx.lightValidity, 0.0f);
  float hot = blockValue(ctx.oldBlock, HostLight::spot_hotsize, ctx.t, ctx.lightValidity, 0.0f);
  if (angles) {
    fall = fall * kDegreesToRadiansPi * kDegreesToRadiansInv180;
    hot = hot * kDegreesToRadiansPi * kDegreesToRadiansInv180;
  }
  addFloat(ctx.plugin, "fallsize", fall);
  addFloat(ctx.plugin, "hotspot", hot);
  // The host's value is turned round for the engine: shape 0 becomes shape_type 1, and every other
  // shape becomes 0.
  addInt(ctx.plugin, "shape_type", light->GetSpotShape() == 0 ? 1 : 0);
  Interval local = FOREVER;
  addFloat(ctx.plugin, "rect_aspect", light->GetAspect(ctx.t, ctx.lightValidity ? *ctx.lightValidity : local));
  addInt(ctx.plugin, "overshoot", light->GetOvershoot());
}

void writeCommon(LightWriteContext& ctx, GenLight* light) {
  // Of the node flags only the replace bit is passed on; it decides whether the projector map is
  // translated anew.
  exportStandardLightCommonParams(ctx.t, light, ctx.plugin, ctx.oldBlock, ctx.shadows, ctx.enabled, ctx.lightValidity,
                                  (ctx.flags.nodeFlags & NodeUpdateFlags::kReplace) != 0, ctx.node);
}

}  // namespace

void exportStandardLightCommonParams(TimeValue t, GenLight* light, TeskPlugin* plugin, IParamBlock* block, int shadows,
                                     int enabled, Interval* lightValidity, bool replace, INode* node) {
  // Without a light or a plugin nothing is written and the validity stays as it was.
  if (!light || !plugin) return;
  if (block) {
    // Colour and intensity keep separate intervals so that each is marked animated on its own: a
    // keyed intensity with a fixed colour samples only the intensity. The light validity is
    // narrowed by both.
    Interval colorValid = FOREVER, intensityValid = FOREVER;
    Color c;
    float f = 0.0f;
    block->GetValue(kOldBlockColor, t, c, colorValid);
    block->GetValue(kOldBlockIntensity, t, f, intensityValid);
    if (lightValidity) *lightValidity &= colorValid & intensityValid;
    // The parameter refers to the block and the index instead of the colour read above. That read
    // serves to obtain the validity.
    add(plugin, new AnimatedPBlock1Color("color", animatedUnderMotionBlur(colorValid) ? 1 : 0, block, kOldBlockColor,
                                         identityType2TypeFunc<TUtils::Color>()));
    auto* intensity = add(
        plugin, new DefPBlock1FloatParam("intensity", block, kOldBlockIntensity, 0, identityType2TypeFunc<float>()));
    intensity->setAnimated(animatedUnderMotionBlur(intensityValid));
  }
  addInt(plugin, "shadows", shadows);
  // This may also add an "nsamples" of 1, when the light does not move under motion blur.
  addLightTransformParam(plugin, node, t);
  addInt(plugin, "enabled", enabled);
  addInt(plugin, "decay_type", light->GetDecayType());
  addGenLightFloat(plugin, "decay_start", light, node, kLightDecayRadius, t, lightValidity);
  addInt(plugin, "near_attenuation", light->GetUseAttenNear());
  addGenLightFloat(plugin, "near_attenuation_start", light, node, kLightNearAttenStart, t, lightValidity);
  addGenLightFloat(plugin, "near_attenuation_end", light, node, kLightNearAttenEnd, t, lightValidity);
  addInt(plugin, "far_attenuation", light->GetUseAtten());
  addGenLightFloat(plugin, "far_attenuation_start", light, node, kLightFarAttenStart, t, lightValidity);
  addGenLightFloat(plugin, "far_attenuation_end", light, node, kLightFarAttenEnd, t, lightValidity);
  addInt(plugin, "affectDiffuse", light->GetAffectDiffuse());
  addInt(plugin, "affectSpecular", light->GetAffectSpecular());
  addProjectorMap(plugin, light, t, replace, lightValidity);
  addShadowValues(plugin, light, node, t, lightValidity);
  addFloat(plugin, "cutoffThreshold", 0.0f);
}

void writeLightOmniMax(LightWriteContext& ctx) {
  auto* light = dynamic_cast<GenLight*>(ctx.object);
  // An object that is not a GenLight leaves the plugin without any of these parameters. The other
  // standard light writers do the same.
  if (!light) return;
  addColor(ctx.plugin, "shadowColor",
           blockValue(ctx.oldBlock, HostLight::omni_shadow_color, ctx.t, ctx.lightValidity, Color(0.0f, 0.0f, 0.0f)));
  writeCommon(ctx, light);
}

void writeLightDirectMax(LightWriteContext& ctx) {
  auto* light = dynamic_cast<GenLight*>(ctx.object);
  if (!light) return;
  // A directional light's falloff and hotspot are sizes, not angles, so they pass through
  // unconverted.
  addConeParams(ctx, light, false);
  addColor(ctx.plugin, "shadowColor",
           blockValue(ctx.oldBlock, HostLight::spot_shadow_color, ctx.t, ctx.lightValidity, Color(0.0f, 0.0f, 0.0f)));
  writeCommon(ctx, light);
}

void writeLightSpotMax(LightWriteContext& ctx) {
  auto* light = dynamic_cast<GenLight*>(ctx.object);
  if (!light) return;
  // A spot's falloff and hotspot are angles in degrees and go out in radians.
  addConeParams(ctx, light, true);
  writeCommon(ctx, light);
}

void writeLightIES(LightWriteContext& ctx) {
  auto* light = static_cast<IPhotometricLight*>(ctx.object->GetInterface(LIGHTSCAPE_LIGHT_INTERFACE));
  if (!light) return;
  Interval local = FOREVER;
  // The getters below need a real interval, so a local one stands in when the caller keeps no
  // validity.
  Interval& valid = ctx.lightValidity ? *ctx.lightValidity : local;
  const MCHAR* web = light->GetWebFileName();
  if (web && *web) {
    TUtils::CharString utf8(web);
    // The name is copied into a string owned here because stripPathFromFileName works on the
    // buffer in place. A failed conversion gives an empty name.
    std::string file = utf8.ptr() ? utf8.ptr() : "";
    if (SceneExportState::stripPaths) stripPathFromFileName(file.data());
    add(ctx.plugin, new TUtils::DefStringParam("ies_file", file.c_str(), 0));
  } else {
    // The parameter is written as null so that a plugin updated in place does not keep the file of
    // an earlier export.
    add(ctx.plugin, new TUtils::DefStringParam("ies_file", nullptr, 0));
  }
  addColor(ctx.plugin, "color", light->GetRGBColor(ctx.t, valid));
  addColor(ctx.plugin, "filter_color", light->GetRGBFilter(ctx.t, valid));
  // The web rotation is applied on top of the light's matrix from the context. The result is
  // written as one fixed transform, unlike the sampled transform of the standard lights.
  const Matrix3 turned =
      rotateByLightAngles(ctx.lightTM, light->GetWebRotateX(), light->GetWebRotateY(), light->GetWebRotateZ());
  add(ctx.plugin, new TUtils::DefTransformParam("transform", lightPreciseTransform(turned), 0));
  addFloat(ctx.plugin, "power", light->GetIntensity(ctx.t, valid));
}
