// The mix, mask, composite, RGB tint and RGB multiply map translators.
#include "export/textures/blendmaps.h"

#include <algorithm>
#include <string>

#include "export/scene/exportstate.h"
#include "export/textures/patternmaps.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/blockparams.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// The class ids are the keys under which registerBlendMapTranslators files the translators below,
// so an id that differs from the host's leaves its map without one. The translators share one
// rule: a plugin that newTexPlugin reports as existing keeps the parameters it has, and only a new
// one is filled.
const Class_ID kMixClass(0x230, 0);
const Class_ID kMaskClass(0x220, 0);
const Class_ID kCompositeClass(0x280, 0);
const Class_ID kRGBTintClass(0x224, 0);
const Class_ID kRGBMultiplyClass(0x290, 0);

// These numbers address parameters in the host map's block 0. They must match the host's layout,
// so they cannot be renumbered or reordered for tidiness.
enum : ParamID {
  kMiAmount = 0,
  kMiLower = 1,
  kMiUpper = 2,
  kMiUseCurve = 3,
  kMiColor1 = 4,
  kMiColor2 = 5,
  kMiMap1 = 6,
  kMiMap2 = 7,
  kMiMask = 8,
  kMiMap1On = 9,
  kMiMap2On = 10,
  kMiMaskOn = 11,
  kMiOutput = 12,
};
enum : ParamID { kMaMap = 0, kMaMask = 1, kMaMapOn = 2, kMaMaskOn = 3, kMaInvert = 4 };
// The composite's parameters are tables with one entry per layer, read with a layer index as well
// as an id. Their lengths may differ, which is why exportTexLayeredMax checks Count before most
// reads.
enum : ParamID { kCoVisible = 1, kCoMaskOn = 3, kCoBlend = 5, kCoOpacity = 8, kCoTexture = 9, kCoMask = 10 };
enum : ParamID { kTiRed = 0, kTiGreen = 1, kTiBlue = 2, kTiMap = 3, kTiMapOn = 4 };
enum : ParamID { kMuColor1 = 0, kMuColor2 = 1, kMuMap1 = 2, kMuMap2 = 3, kMuMap1On = 4, kMuMap2On = 5, kMuAlpha = 6 };

TeskPlugin* translateSub(const TexExportContext& ctx, Texmap* map) { return translateSubMap(ctx, map); }

// The map of a slot when it is set and switched on; else null (and nothing is translated).
TeskPlugin* switchedSlot(const TexExportContext& ctx, Texmap* map, int on) {
  // The test covers both the map and the switch, so a switched-off map creates no plugins at all.
  // The caller sees the same null for an empty slot, a switched-off one and a failed translation.
  return map && on ? translateSub(ctx, map) : nullptr;
}

// The shared white mask, its reference count set to 1 at every use.
TeskPlugin* whiteMask() {
  bool existed = false;
  TeskPlugin* mask = PluginManagerUtils::global().newPlugin(kWhiteMaskName, "TexAColor", existed, {.replace = false});
  if (!mask) return nullptr;
  // The colour is written only on creation; later calls find the plugin by its fixed name and
  // leave its parameters alone.
  if (!existed) setColor(mask, "texture", Color(1.0f, 1.0f, 1.0f));
  PluginManagerUtils::global().setReferenceCount(mask, 1);
  return mask;
}

}  // namespace

// The slots are translated before the mix plugin is requested, so this happens even when the mix
// already exists. The result passes through wrapTextureOutput, so the returned plugin need not be
// the TexMix itself.
TeskPlugin* exportTexMix(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  // GetValue narrows this interval to the span over which the amount holds its value. It must
  // start as FOREVER: if it is still FOREVER afterwards, the amount is not animated. The amount
  // itself is read only to obtain the interval.
  Interval amountValid = FOREVER;
  float amount = 0;
  pb->GetValue(kMiAmount, t, amount, amountValid);
  TeskPlugin* tex1 = switchedSlot(*ctx, pb->GetTexmap(kMiMap1, t), pb->GetInt(kMiMap1On, t));
  TeskPlugin* tex2 = switchedSlot(*ctx, pb->GetTexmap(kMiMap2, t), pb->GetInt(kMiMap2On, t));
  TeskPlugin* mixTex = switchedSlot(*ctx, pb->GetTexmap(kMiMask, t), pb->GetInt(kMiMaskOn, t));
  ReferenceTarget* out = pb->GetReferenceTarget(kMiOutput, 0);
  // The class check must come before the static_cast, since the reference is typed only as a
  // ReferenceTarget. Without a matching output object, null is passed on.
  TextureOutput* output = out && out->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(out) : nullptr;
  bool existed = false;
  TeskPlugin* mix = newTexPlugin(ctx->pluginName, "TexMix", existed, ctx->flags);
  if (mix && !existed) {
    setColorOrTexture(mix, "color1", tex1, pb->GetColor(kMiColor1, t));
    setColorOrTexture(mix, "color2", tex2, pb->GetColor(kMiColor2, t));
    // A translated mask map takes precedence over the numeric amount. If the mask is off, empty or
    // gives no plugin, the amount drives the mix instead.
    if (mixTex) {
      setPlugin(mix, "mix_map", mixTex);
    } else {
      // The parameter is marked animated only when motion blur is on and the amount changes over
      // time; either condition alone gives 0.
      const int animated = SceneExportState::motionBlur && amountValid != FOREVER ? 1 : 0;
      attachTexParam(mix, new MaxBlendMixParam("mix_map", pb, kMiAmount, 0, animated));
    }
    setInt(mix, "use_curve", pb->GetInt(kMiUseCurve, t));
    setFloat(mix, "transition_lower", pb->GetFloat(kMiLower, t));
    setFloat(mix, "transition_upper", pb->GetFloat(kMiUpper, t));
  }
  return wrapTextureOutput(mix, output, ctx->pluginName, ctx->flags, 0);
}

TeskPlugin* exportTexMaskMax(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  TeskPlugin* tex = switchedSlot(*ctx, pb->GetTexmap(kMaMap, t), pb->GetInt(kMaMapOn, t));
  TeskPlugin* mask = nullptr;
  if (Texmap* m = pb->GetTexmap(kMaMask, t); m && pb->GetInt(kMaMaskOn, t)) {
    // The mask is translated through a copy of the context, so the mono flag reaches the mask's
    // plugins but not the caller's context or the TexMaskMax created below.
    TexExportContext mono = *ctx;
    mono.flags = withMono(ctx->flags);
    mask = translateSubMap(mono, m);
    // This is set on the mask's own plugin, and also when the TexMaskMax already exists, because
    // it precedes that check.
    if (mask) setInt(mask, "alpha_from_intensity", 1);
  }
  const int invert = pb->GetInt(kMaInvert, t);
  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, "TexMaskMax", existed, ctx->flags);
  if (!plugin || existed) return plugin;
  setPlugin(plugin, "texture", tex);
  setPlugin(plugin, "mask", mask);
  setInt(plugin, "invert_mask", invert);
  return plugin;
}

// Unlike the other translators here, this one asks for its own plugin before translating any
// sub-map, so a composite that already exists returns without touching its layers. For a new one,
// a first pass counts the visible layers and a second fills four parallel lists.
TeskPlugin* exportTexLayeredMax(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* layered = newTexPlugin(ctx->pluginName, "TexLayeredMax", existed, ctx->flags);
  if (!layered || existed) return layered;
  const TimeValue t = ctx->time;
  auto* textures = ParamRegistry::add(new TUtils::DefPluginListParam("textures", 0));
  auto* masks = ParamRegistry::add(new TUtils::DefPluginListParam("masks", 0));
  auto* blends = ParamRegistry::add(new TUtils::DefIntListParam("blend_modes", 0));
  auto* opacities = ParamRegistry::add(new TUtils::DefFloatListParam("opacities", 0));
  whiteMask();
  const std::string mapName = texmapName(ctx->texmap);

  // A layer whose visible, mask, blend or opacity entry is missing takes the host's defaults:
  // visible, no mask, blend mode 0, fully opaque.
  const int layers = pb->Count(kCoTexture);
  // The texture table sets the number of layers. With 4 textures and 3 opacities, shortest is 3
  // and the warning is logged, but all 4 layers are still exported.
  const int shortest = std::min(
      {pb->Count(kCoVisible), pb->Count(kCoMaskOn), pb->Count(kCoBlend), pb->Count(kCoOpacity), pb->Count(kCoMask)});
  if (shortest < layers)
    logExportWarning(
        "Composite map %s has %d layers but some layer values only for %d; the missing values take "
        "their defaults",
        mapName.c_str(), layers, shortest);
  auto visible = [&](int i) { return i >= pb->Count(kCoVisible) || pb->GetInt(kCoVisible, t, i) != 0; };
  // The count must use the same visibility test as the filling loop, because the lists are sized
  // to n and j must stay below it.
  int n = 0;
  for (int i = 0; i < layers; i++)
    if (visible(i)) n++;
  textures->setCount(n, 0.0);
  masks->setCount(n, 0.0);
  blends->setCount(n, 0.0);
  opacities->setCount(n, 0.0);
  int missingMasks = 0, firstMissing = -1;
  // i is the host's layer and j the slot in the lists. Hidden layers leave no gap: with layers 0
  // and 2 visible and 1 hidden, layer 2 goes to slot 1.
  int j = 0;
  for (int i = 0; i < layers; i++) {
    if (!visible(i)) continue;
    const int maskOn = i < pb->Count(kCoMaskOn) ? pb->GetInt(kCoMaskOn, t, i) : 0;
    const float opacity = i < pb->Count(kCoOpacity) ? pb->GetFloat(kCoOpacity, t, i) : 100.0f;
    const int blend = i < pb->Count(kCoBlend) ? pb->GetInt(kCoBlend, t, i) : 0;
    // A layer without a translated texture still takes slot j, with its mask, blend mode and
    // opacity, so the four lists stay aligned.
    if (Texmap* map = pb->GetTexmap(kCoTexture, t, i))
      if (TeskPlugin* tex = translateSub(*ctx, map)) textures->setObject(tex, j, 0.0);
    TeskPlugin* mask = nullptr;
    if (maskOn) {
      Texmap* maskMap = pb->GetTexmap(kCoMask, t, i);
      mask = maskMap ? translateSub(*ctx, maskMap) : nullptr;
      // Reached when the mask is switched on but its map is absent or gives no plugin. The index
      // kept for the warning is the host's zero-based layer, not the list slot.
      if (!mask) {
        if (firstMissing < 0) firstMissing = i;
        missingMasks++;
      }
    }
    if (!mask) mask = whiteMask();
    masks->setObject(mask, j, 0.0);
    blends->setInt(blend, j, 0.0);
    // The host's opacity is a percentage: 40 becomes 0.4, and the default of 100 becomes 1.
    opacities->setFloat(opacity * 0.01f, j, 0.0);
    j++;
  }
  if (missingMasks)
    logExportWarning(
        "Composite map %s: %d layer(s) have their mask switched on but no mask (first layer %d); they "
        "are not masked",
        mapName.c_str(), missingMasks, firstMissing);
  layered->setParameter(textures);
  layered->setParameter(blends);
  layered->setParameter(opacities);
  layered->setParameter(masks);
  return layered;
}

TeskPlugin* exportTexRGBTintMax(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  TeskPlugin* tex = switchedSlot(*ctx, pb->GetTexmap(kTiMap, t), pb->GetInt(kTiMapOn, t));
  bool existed = false;
  TeskPlugin* tint = newTexPlugin(ctx->pluginName, "TexRGBTintMax", existed, ctx->flags);
  if (!tint || existed) return tint;
  setPlugin(tint, "texture", tex);
  setColor(tint, "red", pb->GetColor(kTiRed, t));
  setColor(tint, "green", pb->GetColor(kTiGreen, t));
  setColor(tint, "blue", pb->GetColor(kTiBlue, t));
  return tint;
}

// Both factors are prepared first, each as a translated map or as a constant colour plugin, and
// then connected to color_a and color_b.
TeskPlugin* exportTexRGBMultiplyMax(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  TeskPlugin* slots[2] = {nullptr, nullptr};
  const ParamID maps[2] = {kMuMap1, kMuMap2}, ons[2] = {kMuMap1On, kMuMap2On}, colors[2] = {kMuColor1, kMuColor2};
  const char* suffixes[2] = {"_map1", "_map2"};
  for (int i = 0; i < 2; i++) {
    Texmap* map = pb->GetTexmap(maps[i], t);
    // The colour replaces a map only when the slot is empty or switched off. A switched-on map
    // that fails to translate leaves its factor null.
    if (map && pb->GetInt(ons[i], t)) {
      slots[i] = translateSub(*ctx, map);
    } else {
      // The suffix keeps the two constant colours apart from each other and from the multiply
      // plugin, which takes the plain name.
      const TUtils::CharString name = boundedSubName(ctx->pluginName, suffixes[i]);
      bool made = false;
      slots[i] = newTexPlugin(name.ptr(), "TexAColor", made, ctx->flags);
      if (slots[i] && !made) setColor(slots[i], "texture", pb->GetColor(colors[i], t));
    }
  }
  const int alphaMode = pb->GetInt(kMuAlpha, t);
  bool existed = false;
  TeskPlugin* multiply = newTexPlugin(ctx->pluginName, "TexRGBMultiplyMax", existed, ctx->flags);
  if (!multiply || existed) return multiply;
  setPlugin(multiply, "color_a", slots[0]);
  setPlugin(multiply, "color_b", slots[1]);
  setInt(multiply, "alpha_mode", alphaMode);
  return multiply;
}

void registerBlendMapTranslators() {
  registerTexmapTranslator(kMixClass, exportTexMix);
  registerTexmapTranslator(kMaskClass, exportTexMaskMax);
  registerTexmapTranslator(kCompositeClass, exportTexLayeredMax);
  registerTexmapTranslator(kRGBTintClass, exportTexRGBTintMax);
  registerTexmapTranslator(kRGBMultiplyClass, exportTexRGBMultiplyMax);
}
