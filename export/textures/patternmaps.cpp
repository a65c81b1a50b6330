// The checker, falloff, gamma, randomising multi-sub, Forest Color and particle-diffuse map
// translators.
#include "export/textures/patternmaps.h"

#include <cmath>
#include <string>

#include "export/scene/exportstate.h"
#include "export/scene/instancer_forestpack.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/tab.h"
#include "plugins/blockparams.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Translates host maps into renderer plugins; the usual path reads the map's parameter block, asks
// newTexPlugin for a plugin by name, and fills it only if it was not there already. Sub-maps go
// back through the texture dispatcher on contexts of their own, which keeps the caller's name and
// map intact for the steps that follow. The falloff also calls itself, because its mix curve needs
// a second, curveless falloff as input. A warning callback and a Forest Pack version query are
// shared by the whole file, so they have to be installed before the maps that depend on them are
// translated.
const Class_ID kCheckerClass(0x200, 0);
const Class_ID kFalloffClass(0x6ec3730c, 0);
const Class_ID kGammaClass(0x139f22c6, 0x13f6a914);
const Class_ID kMultiXClass(0x55c6d763, 0xc637bb2e);
const Class_ID kForestColorClass(0x602f7917, 0x6354410);
const Class_ID kParticleDiffuseClass(0x211e1606, 0x36dc27dc);
const Class_ID kCurveControlClass(0x14585773, 0x483a7dcf);

// Block 0 of each map.
enum : ParamID { kChColor1 = 1, kChColor2 = 2, kChMap1 = 3, kChMap2 = 4, kChMap1On = 5, kChMap2On = 6, kChCoords = 7 };
enum : ParamID {
  kFoFront = 0,
  kFoFrontAmount = 1,
  kFoFrontMap = 2,
  kFoFrontOn = 3,
  kFoSide = 4,
  kFoSideAmount = 5,
  kFoSideMap = 6,
  kFoSideOn = 7,
  kFoType = 8,
  kFoDirection = 9,
  kFoIor = 12,
  kFoExtrapolate = 13,
  kFoNear = 14,
  kFoFar = 15,
};
// This and the next constant are positions on the falloff map itself, not ids in its parameter
// block: this one goes to SubAnim, the next to GetReference. The two number different lists, so
// they are not interchangeable.
constexpr int kFalloffCurveSubAnim = 6;
constexpr int kFalloffOutputRef = 2;
constexpr int kFalloffShadowLight = 3;
enum : ParamID { kGaColor = 0, kGaMap = 1, kGaMapOn = 2, kGaGamma = 3, kGaMultiplier = 4, kGaReverse = 5 };
// Ids 1 to 9 are not listed because exportTexMultiX reads them in a loop, as nine floats matched
// to a table of names.
enum : ParamID {
  kMxTextures = 0,
  kMxUseColor = 15,
  kMxDefColor = 14,
  kMxRndBy = 10,
  kMxSeed = 11,
  kMxOn = 16,
  kMxProbability = 17
};
enum : ParamID {
  kFcDefaultMap = 1,
  kFcDefaultColor = 2,
  kFcMaps = 3,
  kFcOn = 4,
  kFcColors = 5,
  kFcProbabilities = 6,
  kFcTintMap = 15,
};
// Number in the name of the constant made when Forest Color itself cannot be used. List entries
// put their own index in the same place, but the fallback returns before the list is read, so one
// call never uses both.
constexpr unsigned kForestDefaultConstant = 100;
constexpr int kForestMinVersion = 512;
constexpr int kForestSourceChannel = 400;

// Curve point types of the core.
constexpr int kCurvePointLinear = 0, kCurvePointCorner = 1, kCurvePointSmooth = 2;

// This and the query below belong to no context: what is installed holds for later translations
// until it is replaced.
TexUnsupportedWarning unsupportedWarning = nullptr;
ForestPackVersionQuery forestQuery;

// A colour slot: the map's texture when it is set, switched on and translates; else null.
TeskPlugin* slotTexture(const TexExportContext& ctx, Texmap* map, int on) {
  if (!map || !on) return nullptr;
  // The sub-map gets no name suffix here, whereas translateSubMap hands on the caller's.
  TexExportContext sub = subContext(ctx, map, nullptr);
  return exportTexmapDispatch(&sub);
}

}  // namespace

// Appends without clearing, so it expects fresh lists. Point i takes floats 6*i to 6*i+5 and type
// i; two points give 12 floats and 2 types. A control without a curve leaves both lists as they
// were.
void fillCurveLists(ICurveCtl* control, TimeValue t, TUtils::DefFloatListParam* points,
                    TUtils::DefIntListParam* types) {
  ICurve* curve = control->GetNumCurves() > 0 ? control->GetControlCurve(0) : nullptr;
  if (!curve) return;
  TUtils::Table<float>& p = points->getValues();
  TUtils::Table<int>& k = types->getValues();
  for (int i = 0; i < curve->GetNumPts(); i++) {
    const CurvePoint pt = curve->GetPoint(t, i);
    for (float v : {pt.p.x, pt.p.y, pt.in.x, pt.in.y, pt.out.x, pt.out.y}) p.append(v);
    const bool bezier = (pt.flags & CURVEP_BEZIER) != 0;
    // The corner flag counts only on a bezier point; without CURVEP_BEZIER a point is linear
    // whatever its other flags say.
    k.append(!bezier ? kCurvePointLinear : (pt.flags & CURVEP_CORNER) ? kCurvePointCorner : kCurvePointSmooth);
  }
}

// ---- Shared helpers ----

void setColorOrTexture(TeskPlugin* p, const char* name, TeskPlugin* tex, const Color& color) {
  if (tex)
    setPlugin(p, name, tex);
  else
    setColor(p, name, color);
}

TeskPlugin* translateSubMap(const TexExportContext& ctx, Texmap* map) {
  TexExportContext sub = subContext(ctx, map, ctx.nameSuffix);
  return exportTexmapDispatch(&sub);
}

void setUVNoiseParams(TeskPlugin* plugin, UVGen* gen, TimeValue t) {
  // Only a standard generator has the noise values read below, so this test must come before the
  // cast. A null generator is accepted, which lets callers pass on a failed lookup.
  if (!gen || !gen->IsStdUVGen()) return;
  auto* std = static_cast<StdUVGen*>(gen);
  if (!std->GetFlag(StdUVGen::UV_NOISE)) return;
  setInt(plugin, "uv_noise_on", 1);
  setInt(plugin, "uv_noise_animate", std->GetFlag(StdUVGen::UV_NOISE_ANI) ? 1 : 0);
  setFloat(plugin, "uv_noise_amount", std->GetNoiseAmt(t));
  setFloat(plugin, "uv_noise_size", std->GetNoiseSize(t));
  setFloat(plugin, "un_noise_phase", std->GetNoisePhs(t));
  setFloat(plugin, "uv_noise_levels", float(std->GetNoiseLev(t)));
}

void setTexUnsupportedWarning(TexUnsupportedWarning warn) { unsupportedWarning = warn; }

void warnTexUnsupported(const char* text) {
  // Does nothing without a callback or without text, so translators can call it with no check of
  // their own.
  if (unsupportedWarning && text) unsupportedWarning(text);
}

void setForestPackVersionQuery(ForestPackVersionQuery query) { forestQuery = std::move(query); }

namespace {
// The query when one is set (tests), else Forest Pack's own interface as the instancers ask it.
bool forestColorSupported() {
  // The -1 that stands for a missing interface is below the minimum too, so it needs no case of
  // its own.
  return forestQuery ? forestQuery() >= kForestMinVersion : isForestPackInterfaceVersionOK();
}
}  // namespace

// ---- Checker ----

TeskPlugin* exportTexChecker(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* checker = newTexPlugin(ctx->pluginName, "TexChecker", existed, ctx->flags);
  if (!checker || existed) return checker;
  const TimeValue t = ctx->time;
  setPlugin(checker, "uvwgen",
            exportUVWGen(ctx->texmap->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0));
  setAColor(checker, "nouvw_color", TUtils::AColor(0, 0, 0, 0));
  // The noise settings come from the generator in the block's coordinates parameter, while
  // "uvwgen" above is built from the map's GetTheUVGen. The superclass test justifies the cast;
  // any other object leaves noiseGen null and no noise parameters are set.
  ReferenceTarget* coords = pb->GetReferenceTarget(kChCoords, t);
  UVGen* noiseGen = coords && coords->SuperClassID() == UVGEN_CLASS_ID ? static_cast<UVGen*>(coords) : nullptr;
  setColorOrTexture(checker, "black_color", slotTexture(*ctx, pb->GetTexmap(kChMap1, t), pb->GetInt(kChMap1On, t)),
                    pb->GetColor(kChColor1, t));
  setColorOrTexture(checker, "white_color", slotTexture(*ctx, pb->GetTexmap(kChMap2, t), pb->GetInt(kChMap2On, t)),
                    pb->GetColor(kChColor2, t));
  setUVNoiseParams(checker, noiseGen, t);
  return checker;
}

// ---- Falloff ----

TeskPlugin* exportTexFalloff(TexExportContext* ctx) { return exportTexFalloffWith(ctx, true); }

// Runs twice for a falloff with a mix curve. The outer call makes the curve and the falloff, then
// calls itself for the same map under the name plus "_subFalloff". That inner falloff feeds the
// curve through its "blend_output", and the curve feeds the outer "blend_input". With mixCurve off
// no curve is looked up, so the inner call cannot recurse again.
TeskPlugin* exportTexFalloffWith(TexExportContext* ctx, bool mixCurve) {
  Texmap* map = ctx->texmap;
  const TimeValue t = ctx->time;
  TeskPlugin* curve = nullptr;
  Animatable* sub = mixCurve ? map->SubAnim(kFalloffCurveSubAnim) : nullptr;
  auto* ref = dynamic_cast<ReferenceTarget*>(sub);
  // The class id is what allows the static cast to a curve control. A missing or different object
  // leaves curve null, and the falloff then gets "use_blend_input" 0.
  if (ref && ref->ClassID() == kCurveControlClass) {
    auto* points = ParamRegistry::add(new TUtils::DefFloatListParam("points", 0));
    auto* types = ParamRegistry::add(new TUtils::DefIntListParam("types", 0));
    fillCurveLists(static_cast<ICurveCtl*>(ref), t, points, types);
    const TUtils::CharString name = boundedSubName(ctx->pluginName, "_mix_curve");
    bool made = false;
    curve = newTexPlugin(name.ptr(), "TexBezierCurve", made, ctx->flags);
    // A curve that was already there keeps its lists, but stays in curve so that a new falloff can
    // still be linked to it.
    if (curve && !made) {
      curve->setParameter(points);
      curve->setParameter(types);
    }
  }
  IParamBlock2* pb = map->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* falloff = newTexPlugin(ctx->pluginName, "TexFalloff", existed, ctx->flags);
  if (falloff && !existed) {
    struct Side {
      const char* param;
      const char* slot;
      ParamID color, amount, map, on;
    };
    // Front and side share one loop, so a change to the slot handling reaches both. The slot text
    // is the suffix that keeps their combined textures apart.
    const Side sides[2] = {{"color1", "_map1", kFoFront, kFoFrontAmount, kFoFrontMap, kFoFrontOn},
                           {"color2", "_map2", kFoSide, kFoSideAmount, kFoSideMap, kFoSideOn}};
    for (const Side& s : sides) {
      Texmap* slotMap = pb->GetTexmap(s.map, t);
      const int on = pb->GetInt(s.on, t);
      const float amount = pb->GetFloat(s.amount, t) * 0.01f;
      const Color color = pb->GetColor(s.color, t);
      // The amount is a percentage scaled to a fraction, 100 giving 1.0. A map that is off or near
      // zero is not translated at all; only its side's colour is set.
      if (slotMap && on && std::fabs(amount) >= 1e-6f) {
        // Each slot gets a context of its own: the combiner dispatches on it and renames it.
        TexExportContext slotCtx = subContext(*ctx, slotMap, ctx->nameSuffix);
        slotCtx.pluginName = ctx->pluginName;
        if (TeskPlugin* combined = makeCombinedColorTex(&slotCtx, color, on, amount, s.slot, 0))
          setPlugin(falloff, s.param, combined);
      } else {
        setColor(falloff, s.param, color);
      }
    }
    const int type = pb->GetInt(kFoType, t);
    setInt(falloff, "type", type);
    if (type == kFalloffShadowLight && !mixCurve) warnTexUnsupported("Shadow/Light Falloff type");
    setInt(falloff, "direction_type", pb->GetInt(kFoDirection, t));
    setFloat(falloff, "fresnel_ior", pb->GetFloat(kFoIor, t));
    setInt(falloff, "dist_extrapolate", pb->GetInt(kFoExtrapolate, t));
    setFloat(falloff, "dist_near", pb->GetFloat(kFoNear, t));
    setFloat(falloff, "dist_far", pb->GetFloat(kFoFar, t));
    setInt(falloff, "use_blend_input", curve ? 1 : 0);
    if (curve) {
      const TUtils::CharString subName = plainSubName(ctx->pluginName, nullptr, "_subFalloff");
      // Filled field by field rather than copied from ctx, so anything not listed, such as
      // uvwOptions, is not carried over to the inner falloff. It holds only a pointer to the
      // characters of subName, which therefore has to outlive the recursive call.
      TexExportContext inner;
      inner.time = t;
      inner.texmap = map;
      inner.pluginName = subName.ptr();
      inner.flags = ctx->flags;
      inner.nameSuffix = ctx->nameSuffix;
      inner.reloadBitmap = ctx->reloadBitmap;
      TeskPlugin* blend = exportTexFalloffWith(&inner, false);
      attachTexParam(curve, new TUtils::DefPluginParam("input_float", blend, "blend_output", 0));
      setPlugin(falloff, "blend_input", curve);
    }
  }
  if (!mixCurve) return falloff;
  ReferenceTarget* out = map->GetReference(kFalloffOutputRef);
  TextureOutput* output = out && out->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(out) : nullptr;
  // Outside the branch for new plugins, so a falloff met again also returns through the wrapper.
  // An output reference of another superclass is passed as null.
  return wrapTextureOutput(falloff, output, ctx->pluginName, ctx->flags, 0);
}

// ---- Gamma ----

TeskPlugin* exportTexMaxGamma(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  // The search for an existing plugin uses this suffixed name as well, so it must be built the
  // same way each time for a map met again to be found.
  const TUtils::CharString name = plainSubName(ctx->pluginName, nullptr, "_gamma");
  bool existed = false;
  TeskPlugin* gamma = newTexPlugin(name.ptr(), "TexMaxGamma", existed, ctx->flags);
  if (!gamma || existed) return gamma;
  const TimeValue t = ctx->time;
  // Shared export state, read once so that the colour, multiplier and gamma animation tests below
  // all see the same value.
  const int blur = SceneExportState::motionBlur;
  TeskPlugin* input = nullptr;
  if (Texmap* map = pb->GetTexmap(kGaMap, t); map && pb->GetInt(kGaMapOn, t)) {
    TexExportContext sub = subContext(*ctx, map, ctx->nameSuffix);
    input = exportTexmapDispatch(&sub);
  }
  // A map that is off or yields no plugin leaves input null. The colour is then attached as a
  // parameter built on the block itself, not as a value read at t, so that it can be marked as
  // animated.
  if (input)
    setPlugin(gamma, "input", input);
  else
    attachTexParam(gamma, new AnimatedPBlockAColor("input", isPBlock2ColorAnimated(pb, kGaColor, t, blur), pb, kGaColor,
                                                   0, identityType2TypeFunc<TUtils::AColor>()));
  auto* multiplier = new DefPBlockFloatParam("multiplier", pb, kGaMultiplier, 0, identityType2TypeFunc<float>());
  multiplier->setAnimated(isPBlock2FloatAnimated(pb, kGaMultiplier, t, blur));
  attachTexParam(gamma, multiplier);
  setInt(gamma, "color_space", 1);
  // The gamma parameter is given the block rather than a number, so the reverse switch acts by
  // choosing the converter. The switch itself is read once, at t. The cast gives both branches a
  // common pointer type.
  Type2TypeFunc<float>* converter = pb->GetInt(kGaReverse, t)
                                        ? static_cast<Type2TypeFunc<float>*>(InverseFloat2FloatFunc::instance())
                                        : identityType2TypeFunc<float>();
  auto* g = new DefPBlockFloatParam("gamma", pb, kGaGamma, 0, converter);
  g->setAnimated(isPBlock2FloatAnimated(pb, kGaGamma, t, blur));
  attachTexParam(gamma, g);
  return gamma;
}

// ---- Randomising multi-sub ----

TeskPlugin* exportTexMultiX(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* multi = newTexPlugin(ctx->pluginName, "TexMultiX", existed, ctx->flags);
  if (!multi || existed) return multi;
  const TimeValue t = ctx->time;
  // The position in this table sets the parameter id: entry i is read from id i + 1, so
  // "all_gamma" is 1 and "occ_sat" is 9. Reordering the names would pair them with the wrong
  // values.
  static const char* const kFloats[] = {"all_gamma", "all_hue",   "all_sat", "rnd_gamma", "rnd_hue",
                                        "rnd_sat",   "occ_gamma", "occ_hue", "occ_sat"};
  for (int i = 0; i < 9; i++) setFloat(multi, kFloats[i], pb->GetFloat(ParamID(i + 1), t));
  setInt(multi, "use_color", pb->GetInt(kMxUseColor, t));
  setColor(multi, "def_color", pb->GetColor(kMxDefColor, t));
  setInt(multi, "rnd_by", pb->GetInt(kMxRndBy, t));
  setInt(multi, "rnd_seed", pb->GetInt(kMxSeed, t));

  auto* probs = ParamRegistry::add(new TUtils::DefIntListParam("probs_list", 0));
  auto* textures = ParamRegistry::add(new TUtils::DefPluginListParam("textures_list", 0));
  const std::string mapName = texmapName(ctx->texmap);
  // Only a failed host read drops an entry (with a warning); other failures go on up.
  int entries = 0;
  // The length of the switch table decides how many entries are visited. If it cannot be read,
  // entries stays 0 and both lists are attached empty.
  try {
    entries = pb->Count(kMxOn);
  } catch (const MaxSDK::Util::MaxException& e) {
    logExportWarning("Multi-sub map %s: its entries could not be read (%s); it has none", mapName.c_str(), e.what());
  }
  for (int i = 0; i < entries; i++) {
    try {
      // The switch table may be longer than the texture table. With 10 switches and 8 textures,
      // entries 8 and 9 are skipped before a texture is asked for.
      if (!pb->GetInt(kMxOn, t, i) || i >= pb->Count(kMxTextures)) continue;
      Texmap* map = pb->GetTexmap(kMxTextures, t, i);
      if (!map) continue;
      const int probability = pb->GetInt(kMxProbability, t, i);
      // A fresh copy for each entry, because the dispatcher writes the sub-map's name into the
      // context it is given; ctx keeps this map's own name.
      TexExportContext copy = *ctx;
      copy.texmap = map;
      TeskPlugin* tex = exportTexmapDispatch(&copy);
      if (!tex) continue;
      // All host reads for the entry are done and its texture exists by now, so a failed read
      // cannot leave a probability without its texture.
      probs->getValues().append(probability);
      textures->setObject(tex, textures->getCount(0.0), 0.0);
    } catch (const MaxSDK::Util::MaxException& e) {
      logExportWarning("Multi-sub map %s: entry %d could not be read (%s) and is left out", mapName.c_str(), i,
                       e.what());
    }
  }
  multi->setParameter(probs);
  multi->setParameter(textures);
  return multi;
}

// ---- Forest Color ----

namespace {

// "TexAColor" parent name + "_fp_const_color_" + number, holding color.
TeskPlugin* forestConstant(const TexExportContext& ctx, unsigned number, const Color& color) {
  TUtils::CharString name = plainSubName(ctx.pluginName, nullptr, "_fp_const_color_");
  // Entry 3 of a map named "leaf" gets "leaf_fp_const_color_3". If a plugin of that name exists
  // already, it is returned with its colour untouched.
  name.appendNumber(number);
  bool existed = false;
  TeskPlugin* p = newTexPlugin(name.ptr(), "TexAColor", existed, ctx.flags);
  if (p && !existed) setColor(p, "texture", color);
  return p;
}

// Changes only the map, so the suffix, flags and UVW options pass through. Working on a copy also
// protects ctx.pluginName from the dispatcher's renaming; forestConstant still needs it as the
// parent name for later entries.
TeskPlugin* translateCopy(const TexExportContext& ctx, Texmap* map) {
  TexExportContext copy = ctx;
  copy.texmap = map;
  return exportTexmapDispatch(&copy);
}

}  // namespace

TeskPlugin* exportTexForestColor(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  Texmap* defaultMap = pb->GetTexmap(kFcDefaultMap, t);
  // Without a supported version the map collapses to its default map's plugin or, if it has none,
  // to a constant of the default colour. This returns before newTexPlugin, so no "TexForestColor"
  // is made under the name.
  if (!forestColorSupported()) {
    warnTexUnsupported("Tesk does not suppots Forest Color with installed Forest Pack Pro version.");
    if (defaultMap) return translateCopy(*ctx, defaultMap);
    return forestConstant(*ctx, kForestDefaultConstant, pb->GetColor(kFcDefaultColor, t));
  }
  bool existed = false;
  TeskPlugin* forest = newTexPlugin(ctx->pluginName, "TexForestColor", existed, ctx->flags);
  if (!forest || existed) return forest;
  // The numbers in these calls are parameter ids of block 0, written in place instead of in the
  // enum above. "tint_min" and "tint_max" go through the percent helper, unlike the other
  // integers.
  setIntParamFromPBlock2(forest, "tint_override", 9, pb, t);
  setIntPercentParamFromPBlock2(forest, "tint_min", 12, pb, t);
  setIntPercentParamFromPBlock2(forest, "tint_max", 13, pb, t);
  setIntParamFromPBlock2(forest, "tint_mode", 14, pb, t);
  setIntParamFromPBlock2(forest, "tint_map_mode", 16, pb, t);
  setIntParamFromPBlock2(forest, "tint_mix_mode", 17, pb, t);
  setIntParamFromPBlock2(forest, "map_id_mode", 18, pb, t);
  setFloatParamFromPBlock2(forest, "tint_variation", 19, pb, t);
  setColorParamFromPBlock2(forest, "tint_color_1", 10, pb, t);
  setColorParamFromPBlock2(forest, "tint_color_2", 11, pb, t);
  setInt(forest, "source_geom_map_channel", kForestSourceChannel);
  TeskPlugin* defaultTex = defaultMap ? translateCopy(*ctx, defaultMap) : nullptr;
  setColorOrTexture(forest, "default_color", defaultTex, pb->GetColor(kFcDefaultColor, t));
  // There is no colour to fall back to here, as there is for the default: without a tint map, or
  // when it yields no plugin, "tint_color" is not set.
  if (Texmap* tint = pb->GetTexmap(kFcTintMap, t))
    if (TeskPlugin* tintTex = translateCopy(*ctx, tint)) setPlugin(forest, "tint_color", tintTex);
  auto* probs = ParamRegistry::add(new TUtils::DefFloatListParam("probabilities_list", 0));
  auto* maps = ParamRegistry::add(new TUtils::DefPluginListParam("maps_list", 0));
  // The map table sets the number of entries and the other tables may be shorter. Past their ends
  // an entry counts as off, its colour as black and its probability as 0. With 5 maps, 4 switches
  // and 3 probabilities, entry 4 is dropped and entry 3, if on, gets probability 0.
  const int n = pb->Count(kFcMaps);
  for (int i = 0; i < n; i++) {
    if (i >= pb->Count(kFcOn) || !pb->GetInt(kFcOn, t, i)) continue;
    Texmap* map = pb->GetTexmap(kFcMaps, t, i);
    const Color color = i < pb->Count(kFcColors) ? pb->GetColor(kFcColors, t, i) : Color(0.0f, 0.0f, 0.0f);
    const float probability = i < pb->Count(kFcProbabilities) ? pb->GetFloat(kFcProbabilities, t, i) : 0.0f;
    // Unlike in exportTexMultiX, an entry without a map is kept, as a constant colour. Its number
    // is the table index, so its name does not depend on which other entries are switched on.
    TeskPlugin* entry = map ? translateCopy(*ctx, map) : forestConstant(*ctx, unsigned(i), color);
    if (!entry) continue;
    // The texture and its probability are added only after the null test, which keeps the two
    // lists parallel.
    maps->setObject(entry, maps->getCount(0.0), 0.0);
    probs->getValues().append(probability);
  }
  forest->setParameter(probs);
  forest->setParameter(maps);
  return forest;
}

// ---- Particle diffuse ----

TeskPlugin* exportTexParticleDiffuse(TexExportContext* ctx) {
  // No parameters are set, so it makes no difference whether the plugin is new; the flag is there
  // only because the call needs it.
  bool existed = false;
  return newTexPlugin(ctx->pluginName, "TexParticleDiffuse", existed, ctx->flags);
}

void registerPatternMapTranslators() {
  registerTexmapTranslator(kCheckerClass, exportTexChecker);
  registerTexmapTranslator(kFalloffClass, exportTexFalloff);
  registerTexmapTranslator(kGammaClass, exportTexMaxGamma);
  registerTexmapTranslator(kMultiXClass, exportTexMultiX);
  registerTexmapTranslator(kForestColorClass, exportTexForestColor);
  registerTexmapTranslator(kParticleDiffuseClass, exportTexParticleDiffuse);
}
