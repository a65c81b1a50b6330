// Parameters of the renderer's own lights, written in each plugin type's fixed order.
#include "export/scene/light_own.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/light_transform.h"
#include "export/scene/plainparamwriters.h"
#include "export/scene/rendersettings.h"
#include "foundation/charstring.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/rendererlights.h"
#include "platform/maxsdk/scenesetup.h"
#include "plugins/animatedparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"
#include "plugins/transformservices.h"

using plainparams::add;
using plainparams::addColor;
using plainparams::addFloat;
using plainparams::addInt;
using plainparams::addPlugin;
using TUtils::TeskPlugin;

// Both warning hooks start null and warnWith tests for that, so the export works without them and
// the messages are then dropped.
LightTranslators::LightWarningFn LightTranslators::warnUnsupported = nullptr;
LightTranslators::LightWarningFn LightTranslators::warnNonPhysical = nullptr;
// Starts with the scene search defined below; resyncSky goes through this pointer, so replacing it
// changes which sun the sky follows.
LightTranslators::FindSunNodeFn LightTranslators::findSunNode = findSceneSunNode;
// While this is null, domeTexture uses the ordinary texture translation, even for a dome whose map
// should follow the light.
LightTranslators::DomeTexmapExportFn LightTranslators::domeTexmap = nullptr;

namespace {

// resyncSky compares the environment map's class with this one and leaves other environment maps
// alone.
const Class_ID kSkyTextureClass(0x48480b4e, 0x62ff5a90);
constexpr float kMultiplierEpsilon = 1e-6f;
// Written with a readable sky model when the block has no horizontal illumination or its read
// returns false.
constexpr float kDefaultHorizIllum = 25000.0f;
constexpr float kDefaultDomeRayDistance = 1e18f;

// A null node or a missing name gives an empty string and not a null pointer, since callers pass
// ptr() to std::string and to a %s format.
TUtils::CharString nodeNameUtf8(INode* node) {
  TUtils::CharString name(node && node->GetName() ? node->GetName() : u"");
  if (!name.ptr()) name = "";
  return name;
}

// The message travels as the argument of "%s" and not as the format, so a percent sign in a node
// name cannot be taken for a conversion.
void logWarning(const std::string& text) {
  const MSTR wide = MSTR::FromUTF8(text);
  TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", u"%s", wide.data());
}

// Reads of one light's block 0. A parameter the block does not have reads as its default and
// is reported once in the log (the rest of the light is exported); a read that raises a host
// exception also gives the default, where the plugin type's table names one.
class BlockReads {
 public:
  // A null block is reported here once. present() then returns false without a message of its own,
  // which keeps one missing block from filling the log.
  BlockReads(IParamBlock2* block, INode* node, TimeValue t, Interval* validity)
      : block_(block), node_(node), t_(t), validity_(validity) {
    if (!block_)
      logWarning("Light \"" + std::string(nodeNameUtf8(node_).ptr()) + "\" has no parameter block 0; " +
                 "its parameters are exported with their defaults");
  }

  // Unlike present(), this asks without logging, for writers that handle a missing parameter
  // themselves.
  bool has(ParamID id) const { return block_ && block_->IDtoIndex(id) >= 0; }

  // The value at t, narrowing the light validity; def when missing or unreadable. ok (may be
  // null) says whether the block answered.
  template <class T>
  T value(ParamID id, T def, bool* ok = nullptr) {
    // Cleared before the first return, so a missing parameter, a refused read and an exception all
    // leave ok false.
    if (ok) *ok = false;
    if (!present(id)) return def;
    T v = def;
    // GetValue needs an interval to narrow; this one takes its place when the caller tracks no
    // validity.
    Interval local = FOREVER;
    try {
      if (!block_->GetValue(id, t_, v, validity_ ? *validity_ : local)) return def;
    } catch (...) {
      // Nothing is logged here: a parameter that exists but throws silently becomes its default.
      return def;
    }
    if (ok) *ok = true;
    return v;
  }

  // The plain getters at t (or at time 0), without validity.
  int getInt(ParamID id, bool atZero = false) { return present(id) ? block_->GetInt(id, atZero ? 0 : t_) : 0; }
  // The plain getters have no caller-chosen default: a missing number reads as 0, a missing colour
  // as black and a missing map, string or node as null. Where 0 would be a wrong fallback, value()
  // is the one to use.
  float getFloat(ParamID id, bool atZero = false) { return present(id) ? block_->GetFloat(id, atZero ? 0 : t_) : 0; }
  Color getColor(ParamID id) { return present(id) ? block_->GetColor(id, t_) : Color(0.0f, 0.0f, 0.0f); }
  Texmap* getTexmap(ParamID id, bool atZero = false) {
    return present(id) ? block_->GetTexmap(id, atZero ? 0 : t_) : nullptr;
  }
  const MCHAR* getStr(ParamID id) { return present(id) ? block_->GetStr(id, t_) : nullptr; }
  INode* getINode(ParamID id) { return present(id) ? block_->GetINode(id, t_) : nullptr; }

  IParamBlock2* block() const { return block_; }
  TimeValue time() const { return t_; }
  Interval* validity() const { return validity_; }

 private:
  bool present(ParamID id) {
    if (!block_) return false;
    if (block_->IDtoIndex(id) >= 0) return true;
    // The buffer holds just the fixed words and the number. The node name is joined on as a
    // std::string, so its length does not matter.
    char text[160];
    std::snprintf(text, sizeof text, "\" has no parameter %d in its block; its default is exported", int(id));
    logWarning("Light \"" + std::string(nodeNameUtf8(node_).ptr()) + text);
    return false;
  }

  IParamBlock2* block_;
  INode* node_;
  TimeValue t_;
  Interval* validity_;
};

// The format has to take exactly one string, the node name. A message longer than 1023 characters
// is cut.
void warnWith(LightTranslators::LightWarningFn fn, const char* format, INode* node) {
  if (!fn) return;
  char text[1024];
  std::snprintf(text, sizeof text, format, nodeNameUtf8(node).ptr());
  fn(text);
}

TeskPlugin* translateMap(TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
  return map && LightTranslators::texmap ? LightTranslators::texmap(t, map, flags) : nullptr;
}

// "use_<name>", "tex_resolution", the translated map and (for rectangles and domes)
// "tex_adaptive", when the light has a texture map; the texture validity follows the map.
void addAreaTexture(LightWriteContext& ctx, BlockReads& r, const char* useName, const char* texName, bool adaptive,
                    TeskPlugin* (*translate)(LightWriteContext&, Texmap*)) {
  namespace A = TkAreaLight;
  // A light without a map gets none of the texture parameters, not even the switch set to 0.
  Texmap* map = r.getTexmap(A::texmap);
  if (!map) return;
  // The switch is passed on as a value and does not stop the export: a map that is turned off is
  // still translated and linked.
  addInt(ctx.plugin, useName, r.getInt(A::texmap_on));
  addInt(ctx.plugin, "tex_resolution", r.getInt(A::tex_resolution));
  TeskPlugin* tex = translate(ctx, map);
  addPlugin(ctx.plugin, texName, tex);
  // This replaces the caller's texture validity and does not intersect with it; when the
  // translation gives null the old value stays.
  if (tex && ctx.textureValidity) *ctx.textureValidity = map->Validity(ctx.t);
  if (adaptive) addFloat(ctx.plugin, "tex_adaptive", r.getFloat(A::tex_adaptive));
}

// Gives the ordinary translation the signature that addAreaTexture expects, so that the dome can
// pass domeTexture in its place.
TeskPlugin* plainTexture(LightWriteContext& ctx, Texmap* map) { return translateMap(ctx.t, map, ctx.flags); }

// The dome's texture follows the light's orientation when the block asks for it; the texture
// export reads the orientation through the dome helper while the translation runs.
TeskPlugin* domeTexture(LightWriteContext& ctx, Texmap* map) {
  BlockReads r(ctx.block, ctx.node, ctx.t, nullptr);
  if (r.getInt(TkAreaLight::dome_tex_follows_light) && LightTranslators::domeTexmap) {
    // The helper and extra live on the stack and end with this return, so the translator may use
    // the pointer during the call but must not keep it.
    DomeTransformAccessHelper helper(ctx.node);
    DomeTextureTransform extra;
    extra.helper = &helper;
    return LightTranslators::domeTexmap(ctx.t, map, ctx.flags, &extra);
  }
  return translateMap(ctx.t, map, ctx.flags);
}

// After the sun's parameters: the renderer's sky in the environment follows the scene's sun.
void resyncSky(TimeValue t) {
  Interface* ip = GetCOREInterface();
  if (!ip->GetUseEnvironmentMap()) return;
  Texmap* env = ip->GetEnvironmentMap();
  // Reading the class first keeps an unrelated environment map from being exported again with
  // every sun.
  if (!env || env->ClassID() != kSkyTextureClass) return;
  INode* sun = LightTranslators::findSunNode ? LightTranslators::findSunNode() : nullptr;
  // When the sun found in the scene is the one getSunNode() already gives, the sky needs no new
  // export.
  if (sun == getSunNode()) return;
  // The sky gets flags of its own, with replacement and full export parts, so a sun exported with
  // narrower flags does not limit what is rewritten in the sky.
  NodeUpdateFlags fresh;
  fresh.nodeFlags = NodeUpdateFlags::kReplace;
  fresh.setLevel(1);
  fresh.partFlags = NodeUpdateFlags::kFullExportParts;
  if (TeskPlugin* sky = translateMap(t, env, fresh)) PluginManagerUtils::global().rescanPlugin(sky, false);
}

}  // namespace

// ---- The shared pieces ----

namespace {

// Walks the tree depth first and puts a node before its children. This order matters, because
// findSceneSunNode picks the first match from the list.
void collectSuns(INode* node, std::vector<INode*>& suns) {
  if (!node) return;
  Object* object = node->GetObjectRef();
  // The object reference is looked at as it is, without evaluating the node, and a sun that is not
  // renderable is passed over while its children are still searched.
  if (object && object->SuperClassID() == LIGHT_CLASS_ID && object->ClassID() == TK_SUN_LIGHT_CLASS_ID &&
      node->Renderable())
    suns.push_back(node);
  for (int i = 0; i < node->NumberOfChildren(); i++) collectSuns(node->GetChildNode(i), suns);
}

}  // namespace

// The first enabled sun in tree order wins; if none is enabled, the first renderable one is taken,
// and null means there is none. With A off and B on the result is B, with both off it is A.
INode* findSceneSunNode() {
  std::vector<INode*> suns;
  collectSuns(GetCOREInterface()->GetRootNode(), suns);
  for (INode* sun : suns) {
    IParamBlock2* block = sun->GetObjectRef()->GetParamBlock(0);
    // The index test comes before GetInt so that a block without the parameter counts as not
    // enabled instead of being read with an unknown ID.
    if (block && block->IDtoIndex(TkSunLight::enabled) >= 0 && block->GetInt(TkSunLight::enabled)) return sun;
  }
  return suns.empty() ? nullptr : suns.front();
}

// Makes one of two plugins: a "_combine" that mixes colour and map, or a "_color" with a constant.
// The suffixes keep the two apart under the same base name.
TeskPlugin* exportLightColorTexture(const char* baseName, const char* suffix, TimeValue t, Texmap* map,
                                    const Color& color, float textureMultiplier, const NodeUpdateFlags& flags,
                                    float resultMultiplier) {
  PluginManagerUtils& factory = PluginManagerUtils::global();
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  std::string name = baseName ? baseName : "";
  if (suffix) name += suffix;
  TeskPlugin* texture = nullptr;
  // A null translation ends in the same place as a multiplier near zero, the constant colour
  // below.
  if (map && std::fabs(textureMultiplier) > kMultiplierEpsilon) texture = translateMap(t, map, flags);
  bool existed = false;
  if (texture) {
    TeskPlugin* combine =
        factory.newPlugin((name + "_combine").c_str(), "TexCombineColor", existed, {.replace = replace});
    // A combine that already existed is returned with the parameters it has; the new colour and
    // multipliers are not written to it.
    if (!combine || existed) return combine;
    addColor(combine, "color", color);
    addPlugin(combine, "texture", texture);
    addFloat(combine, "texture_multiplier", textureMultiplier);
    // Left out at exactly 1, so the parameter is then not set on the plugin at all.
    if (resultMultiplier != 1.0f) addFloat(combine, "result_multiplier", resultMultiplier);
    return combine;
  }
  // Without a map there is no separate result multiplier, so it is worked into the colour: a grey
  // of 0.5 with a multiplier of 2 is written as 1. The texture multiplier plays no part here.
  TeskPlugin* plain = factory.newPlugin((name + "_color").c_str(), "TexAColor", existed, {.replace = replace});
  if (plain && !existed)
    add(plain,
        new TUtils::DefColorParam(
            "texture",
            TUtils::Color(color.r * resultMultiplier, color.g * resultMultiplier, color.b * resultMultiplier), 0));
  return plain;
}

// The rectangle, sphere, dome and mesh writers call this last, after their own parameters. The
// calls follow the fixed order of the parameters, so a new one needs its proper place and not
// simply the end.
void exportAreaLightCommonParams(TeskPlugin* plugin, IParamBlock2* block, Interval* lightValidity, INode* node,
                                 TimeValue t) {
  namespace A = TkAreaLight;
  // A second reader over the same interval, so the narrowing goes on from what the writer's own
  // reads left.
  BlockReads r(block, node, t, lightValidity);
  addInt(plugin, "subdivs", r.value<int>(A::subdivs, 8));
  const int portal = r.value<int>(A::light_portal, 0);
  // Two switches become one value: light_portal off gives 0 whatever simple_portal says, on gives
  // 1, and on together with simple_portal gives 2.
  addInt(plugin, "lightPortal", portal == 0 ? 0 : (r.value<int>(A::simple_portal, 0) != 0 ? 2 : 1));
  int noDecay = r.value<int>(A::no_decay, 0);
  if (noDecay) {
    // The GPU engine gets the switch forced to 0 with the "unsupported" warning; otherwise the
    // setting is kept and the user is told that it is not physical.
    if (SceneExportState::gpuEngine) {
      warnWith(LightTranslators::warnUnsupported, kNoDecayWarning, node);
      noDecay = 0;
    } else {
      warnWith(LightTranslators::warnNonPhysical, kNoDecayWarning, node);
    }
  }
  addInt(plugin, "noDecay", noDecay);
  const int invisible = r.value<int>(A::invisible, 0);
  // Warns but keeps the setting, unlike no decay on the GPU engine.
  if (invisible) warnWith(LightTranslators::warnNonPhysical, kInvisibleWarning, node);
  addInt(plugin, "invisible", invisible);
  addInt(plugin, "doubleSided", r.value<int>(A::double_sided, 0));
  addInt(plugin, "units", r.value<int>(A::units, 0));
  addFloat(plugin, "shadowBias", r.value<float>(A::shadow_bias, 0.0f));
  addFloat(plugin, "cutoffThreshold", r.value<float>(A::cutoff, 0.0f));
  addInt(plugin, "ignoreLightNormals", r.value<int>(A::ignore_normals, 0));
  int storeWithIrradianceMap = r.value<int>(A::store_with_irradiance_map, 0);
  // Outside production rendering the option is turned off with a warning, so the value written can
  // differ from the one in the block.
  if (storeWithIrradianceMap && !SceneExportState::forProduction) {
    warnWith(LightTranslators::warnUnsupported, kStoreWithIrradianceMapWarning, node);
    storeWithIrradianceMap = 0;
  }
  addInt(plugin, "storeWithIrradianceMap", storeWithIrradianceMap);
  // The colour is read first so that its animation narrows the light validity.
  r.value<Color>(A::color, Color(1.0f, 1.0f, 1.0f));
  // The test is on the whole light interval, which also holds earlier narrowing, so an animated
  // rectangle size marks the colour as animated too. The intensity is read further down and has no
  // influence here.
  const bool colorAnimated = SceneExportState::motionBlur && lightValidity && *lightValidity != FOREVER;
  // The animated parameter reads the block by ID later on, so it is used only if the block has the
  // colour; otherwise a constant white is written.
  if (r.has(A::color))
    add(plugin, new AnimatedPBlockColor("color", colorAnimated ? 1 : 0, block, A::color, 0,
                                        identityType2TypeFunc<TUtils::Color>()));
  else
    addColor(plugin, "color", Color(1.0f, 1.0f, 1.0f));
  addFloat(plugin, "intensity", r.value<float>(A::multiplier, 1.0f));
  addInt(plugin, "shadows", r.value<int>(A::cast_shadows, 1));
  addLightTransformParam(plugin, node, t);
  addInt(plugin, "enabled", r.value<int>(A::on, 1));
  addInt(plugin, "affectDiffuse", r.value<int>(A::affect_diffuse, 1));
  addInt(plugin, "affectSpecular", r.value<int>(A::affect_specular, 1));
  addInt(plugin, "affectReflections", r.value<int>(A::affect_reflections, 1));
  addFloat(plugin, "diffuse_contribution", r.value<float>(A::diffuse_contribution, 1.0f));
  addFloat(plugin, "specular_contribution", r.value<float>(A::specular_contribution, 1.0f));
}

// ---- The writers ----

void writeLightAmbientMax(LightWriteContext& ctx) {
  namespace M = TkAmbientLight;
  // The plain getters used throughout this writer do not narrow the light validity; only a
  // textured colour passes on an interval, that of its map.
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  addInt(ctx.plugin, "enabled", r.getInt(M::enabled));
  // Mode, minimum distance, map and exposure compensation are read at time 0, so keys on them have
  // no effect, while the rest follow the current time.
  addInt(ctx.plugin, "mode", r.getInt(M::mode, true));
  addFloat(ctx.plugin, "gi_min_distance", r.getFloat(M::gi_min_distance, true));
  Texmap* map = r.getTexmap(M::texmap, true);
  const int mapOn = r.getInt(M::texmap_on);
  // The block stores a percentage: 50 becomes a factor of 0.5.
  const float multiplier = r.getFloat(M::texmap_multiplier) * 0.01f;
  const Color c = r.getColor(M::color);
  const float intensity = r.getFloat(M::intensity);
  // The intensity is already in the colour, which is why the call below passes a result multiplier
  // of 1; another value would scale the colour again.
  const Color color(c.r * intensity, c.g * intensity, c.b * intensity);
  TeskPlugin* textured = nullptr;
  // Only an exact zero is caught here. A factor of 5e-7 passes, but the helper finds it below its
  // threshold and returns a constant colour plugin, which is then linked like a textured one.
  if (map && mapOn && multiplier != 0.0f)
    textured = exportLightColorTexture(ctx.plugin->getPluginName(), "_ambient", ctx.t, map, color, multiplier,
                                       ctx.flags, 1.0f);
  if (textured) {
    addPlugin(ctx.plugin, "color", textured);
    if (ctx.textureValidity) *ctx.textureValidity = map->Validity(ctx.t);
  } else {
    addColor(ctx.plugin, "color", color);
  }
  addInt(ctx.plugin, "compensate_exposure", r.getInt(M::compensate_exposure, true));
}

void writeSunLight(LightWriteContext& ctx) {
  namespace S = TkSunLight;
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  TeskPlugin* p = ctx.plugin;
  add(p, new TUtils::DefTransformParam("transform", ctx.lightTransform, 0));
  // A sun without a target gets no target_transform. With one, reading its matrix narrows the
  // light validity, so a moving target limits the interval even if the sun itself stands still.
  if (INode* target = ctx.node->GetTarget()) {
    Interval local = FOREVER;
    const Matrix3 tm = target->GetNodeTM(ctx.t, ctx.lightValidity ? ctx.lightValidity : &local);
    add(p, new TUtils::DefTransformParam("target_transform", lightPreciseTransform(tm), 0));
  }
  addFloat(p, "shadowBias", r.value<float>(S::shadow_bias, 0.0f));
  addFloat(p, "turbidity", r.value<float>(S::turbidity, 0.0f));
  addFloat(p, "ozone", r.value<float>(S::ozone, 0.0f));
  addFloat(p, "water_vapour", r.value<float>(S::water_vapour, 0.0f));
  addFloat(p, "intensity_multiplier", r.value<float>(S::intensity_multiplier, 0.0f));
  addFloat(p, "size_multiplier", r.value<float>(S::size_multiplier, 0.0f));
  addColor(p, "filter_color", r.getColor(S::filter_color));
  addInt(p, "color_mode", r.getInt(S::color_mode));
  addFloat(p, "photon_radius", r.value<float>(S::photon_radius, 0.0f));
  add(p, new TUtils::DefVectorParam("up_vector", TUtils::Vector(0.0f, 0.0f, 1.0f), 0));
  addInt(p, "invisible", r.value<int>(S::invisible, 0));
  // A sun that is hidden while hidden lights are off keeps its plugin with all its parameters and
  // is just written as disabled.
  addInt(p, "enabled", ctx.hiddenOff ? 0 : r.value<int>(S::enabled, 0));
  addInt(p, "shadow_subdivs", r.value<int>(S::shadow_subdivs, 0));
  // The sky model and the horizontal illumination go together; a model the block cannot give
  // leaves both out.
  if (r.has(S::sky_model)) {
    bool ok = false;
    const int model = r.value<int>(S::sky_model, 0, &ok);
    bool threw = false;
    float horiz = kDefaultHorizIllum;
    if (ok && r.has(S::horiz_illum)) {
      // The block is read directly because value() would hide the difference that counts here: a
      // read returning false keeps the default of 25000, while an exception leaves out both
      // parameters.
      try {
        Interval local = FOREVER;
        float v = kDefaultHorizIllum;
        if (r.block()->GetValue(S::horiz_illum, ctx.t, v, ctx.lightValidity ? *ctx.lightValidity : local)) horiz = v;
      } catch (...) {
        threw = true;
      }
    }
    // A block that has the sky model but no horizontal illumination still passes, and the model is
    // written together with the default.
    if (ok && !threw) {
      addInt(p, "sky_model", model);
      addFloat(p, "horiz_illum", horiz);
    }
  }
  addColor(p, "ground_albedo", r.getColor(S::ground_albedo));
  addFloat(p, "blend_angle", r.value<float>(S::blend_angle, 0.0f));
  addFloat(p, "horizon_offset", r.value<float>(S::horizon_offset, 0.0f));
  addInt(p, "affectDiffuse", r.value<int>(S::affect_diffuse, 1));
  addInt(p, "affectSpecular", r.value<int>(S::affect_specular, 1));
  bool atmosOk = false;
  const int atmos = r.has(S::atmos_shadows) ? r.value<int>(S::atmos_shadows, 0, &atmosOk) : 0;
  // There is no fallback value: if the block lacks the parameter or the read fails, the plugin
  // keeps its own setting.
  if (atmosOk) addInt(p, "atmos_shadows", atmos);
  addFloat(p, "diffuse_contribution", r.getFloat(S::diffuse_contribution));
  addFloat(p, "specular_contribution", r.getFloat(S::specular_contribution));
  // Comes last, once the sun's own parameters are all set, because it can export and rescan
  // another plugin, the sky.
  resyncSky(ctx.t);
}

void writeLightRectangle(LightWriteContext& ctx) {
  namespace A = TkAreaLight;
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  // The sizes go through value(), so animated ones narrow the light validity before the common
  // part tests it for the colour.
  addFloat(ctx.plugin, "u_size", r.value<float>(A::size0, 0.0f));
  addFloat(ctx.plugin, "v_size", r.value<float>(A::size1, 0.0f));
  addFloat(ctx.plugin, "directional", r.value<float>(A::directional, 0.0f));
  addAreaTexture(ctx, r, "use_rect_tex", "rect_tex", true, plainTexture);
  // Rectangles and discs share this writer and plugin type; the light's type parameter alone sets
  // them apart.
  addInt(ctx.plugin, "is_disc", r.getInt(A::type) == A::kDisc ? 1 : 0);
  exportAreaLightCommonParams(ctx.plugin, ctx.block, ctx.lightValidity, ctx.node, ctx.t);
}

void writeLightSphere(LightWriteContext& ctx) {
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  // The radius comes from size0, the same block parameter that gives a rectangle its u_size.
  addFloat(ctx.plugin, "radius", r.value<float>(TkAreaLight::size0, 0.0f));
  exportAreaLightCommonParams(ctx.plugin, ctx.block, ctx.lightValidity, ctx.node, ctx.t);
}

void writeLightDome(LightWriteContext& ctx) {
  namespace A = TkAreaLight;
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  addInt(ctx.plugin, "dome_spherical", r.getInt(A::dome_spherical));
  // Either ray-distance read failing gives both defaults.
  bool modeOk = false, distanceOk = false;
  const int mode = r.value<int>(A::dome_ray_distance_mode, 0, &modeOk);
  const float distance = r.value<float>(A::dome_ray_distance, kDefaultDomeRayDistance, &distanceOk);
  // A mode without its distance would not fit together, so they stand or fall as a pair: a mode
  // read as 1 with the distance missing is written as mode 0 and 1e18.
  const bool both = modeOk && distanceOk;
  addInt(ctx.plugin, "dome_rayDistanceMode", both ? mode : 0);
  addFloat(ctx.plugin, "dome_rayDistance", both ? distance : kDefaultDomeRayDistance);
  addInt(ctx.plugin, "affect_alpha", r.getInt(A::dome_affect_alpha));
  // Passing domeTexture is what lets the map follow the light's orientation; the rest matches the
  // rectangle.
  addAreaTexture(ctx, r, "use_dome_tex", "dome_tex", true, domeTexture);
  exportAreaLightCommonParams(ctx.plugin, ctx.block, ctx.lightValidity, ctx.node, ctx.t);
}

void writeLightMesh(LightWriteContext& ctx) {
  namespace A = TkAreaLight;
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  // The geometry: the light's own mesh object, else the world-state object of the node the
  // block picks (already evaluated).
  Object* geometry = dynamic_cast<Object*>(ctx.object->SubAnim(3));
  // Set for the light's own mesh, which comes straight from its sub-animation; the object of a
  // picked node has been through EvalWorldState and needs no second evaluation.
  int evaluate = geometry ? 1 : 0;
  if (!geometry)
    if (INode* meshNode = r.getINode(A::mesh_node)) geometry = meshNode->EvalWorldState(ctx.t, TRUE).obj;
  // Built like the key in the light material's export, from "mesh_" and the object, so the name
  // depends on the geometry and not on this light's node.
  UniqueNameKey key;
  key.baseName = "mesh_";
  key.objects.append(geometry);
  const char* name = UniqueNameRegistry::global().getName(key);
  TeskPlugin* mesh =
      exportGeometry(ctx.node, geometry, name, ctx.view, ctx.t, nullptr, &ctx.flags, nullptr, 0, evaluate, nullptr);
  addPlugin(ctx.plugin, "geometry", mesh);
  add(ctx.plugin, new TUtils::DefTransformParam("transform", ctx.lightTransform, 0));
  // Mesh lights pass false here and therefore get no tex_adaptive.
  addAreaTexture(ctx, r, "use_tex", "tex", false, plainTexture);
  exportAreaLightCommonParams(ctx.plugin, ctx.block, ctx.lightValidity, ctx.node, ctx.t);
}

void writeLightIESMax(LightWriteContext& ctx) {
  namespace I = TkIESLight;
  BlockReads r(ctx.block, ctx.node, ctx.t, ctx.lightValidity);
  TeskPlugin* p = ctx.plugin;
  // Zero-filled, so the character tests below read defined values even if nothing is written into
  // the buffer.
  WCHAR version[64] = {};
  getProductionRendererVersion(version, 64);
  // Compares just the first four characters: "1.50" matches with anything after it, while "1.5"
  // alone does not. Other versions do not get the parameter.
  if (version[0] == u'1' && version[1] == u'.' && version[2] == u'5' && version[3] == u'0')
    addInt(p, "use_global_light_level", 0);
  // The matrix is dropped, as the call only asks how long the transform holds. The interval is a
  // local one, so this does not narrow the light validity.
  Interval transformValidity = FOREVER;
  ctx.node->GetObjTMAfterWSM(ctx.t, &transformValidity);
  auto* transform = new DefInterpolatedTeskIESTransformParam(ctx.node);
  ParamRegistry::add(transform);
  const bool animated = SceneExportState::motionBlur && transformValidity != FOREVER;
  // Animated needs both motion blur and a transform that changes. If either is missing, a single
  // sample is written, since one transform then covers the whole frame.
  transform->setAnimated(animated);
  if (!animated) addInt(p, "nsamples", 1);
  p->setParameter(transform);
  addInt(p, "enabled", r.getInt(I::enabled));
  // A light without a stored file name gets no ies_file parameter at all, rather than an empty
  // one.
  if (const MCHAR* stored = r.getStr(I::ies_file)) {
    // The stored name is resolved as a photometric asset, and the stripPaths setting decides
    // whether its folder is kept.
    const std::string file = plainparams::resolvedAssetPath(stored, MaxSDK::AssetManagement::kPhotometricAsset,
                                                            SceneExportState::stripPaths != 0);
    add(p, new TUtils::DefStringParam("ies_file", file.c_str(), 0));
  }

  addFloat(p, "shadowBias", r.getFloat(I::shadow_bias));
  addFloat(p, "cutoffThreshold", r.getFloat(I::cutoff));
  addInt(p, "shadows", r.getInt(I::cast_shadows));
  addInt(p, "soft_shadows", r.getInt(I::soft_shadows));
  addInt(p, "shadowSubdivs", r.getInt(I::shadow_subdivs));
  addColor(p, "color", r.getColor(I::color));
  addFloat(p, "power", r.getFloat(I::power));
  // One of the few reads with a default other than 0: a block without this parameter exports it as
  // on.
  addInt(p, "area_speculars", r.value<int>(I::area_speculars, 1));
  // These two switches belong to the light object and not to the block; an object that is not a
  // GenLight counts as affecting both.
  auto* gen = dynamic_cast<GenLight*>(ctx.object);
  addInt(p, "affectDiffuse", gen ? gen->GetAffectDiffuse() : 1);
  addInt(p, "affectSpecular", gen ? gen->GetAffectSpecular() : 1);
  addFloat(p, "diffuse_contribution", r.getFloat(I::diffuse_contribution));
  addFloat(p, "specular_contribution", r.getFloat(I::specular_contribution));
  const bool shaped = r.getInt(I::override_shape) != 0;
  // Metres per system unit, so the sizes reach the plugin in metres: with centimetres as the unit,
  // a height of 50 is written as 0.5.
  const float metres = static_cast<float>(GetMasterScale(UNITS_METERS));
  // Without the override the shape is -1 and the four sizes are 0, whatever the block still holds
  // for them.
  addInt(p, "ies_light_shape", shaped ? r.getInt(I::shape) : -1);
  addFloat(p, "ies_light_height", shaped ? r.getFloat(I::height) * metres : 0.0f);
  addFloat(p, "ies_light_width", shaped ? r.getFloat(I::width) * metres : 0.0f);
  addFloat(p, "ies_light_length", shaped ? r.getFloat(I::length) * metres : 0.0f);
  addFloat(p, "ies_light_diameter", shaped ? r.getFloat(I::diameter) * metres : 0.0f);
}

// Has to run before lights are exported, since a kind with an empty slot is skipped. The omni,
// direct, spot and kLightIES slots are not touched here.
void installOwnLightWriters() {
  LightTranslators::writers[kLightAmbientMax] = writeLightAmbientMax;
  LightTranslators::writers[kSunLight] = writeSunLight;
  LightTranslators::writers[kLightRectangle] = writeLightRectangle;
  LightTranslators::writers[kLightSphere] = writeLightSphere;
  LightTranslators::writers[kLightDome] = writeLightDome;
  LightTranslators::writers[kLightMesh] = writeLightMesh;
  LightTranslators::writers[kLightIESMax] = writeLightIESMax;
}
