// The user-attribute, hair-information and curvature map translators.
#include "export/textures/attributemaps.h"

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Four kinds of texture map are turned into render plugins, each by its own translator, which is
// registered under the class ID of the map. A translator asks newMapPlugin for a plugin and for
// the map's parameter block; it gets the block only when the plugin is new, so a plugin that
// exists already is returned without being written again. Values are read at the export time and
// set on the plugin, and a slot that can hold a map goes through setColorSlot or setFloatSlot,
// which connect a combining texture or fall back to the constant.
const Class_ID kUserColorClass(0x8bb0f5d4, 0x2fcbf0c7);
const Class_ID kUserScalarClass(0x3c94424b, 0x07c17efb);
const Class_ID kHairInfoClass(0x241d65e3, 0x24ed0bee);
const Class_ID kCurvatureClass(0x6bf87014, 0x1d53290f);

// Block 0 of each map.
enum : ParamID { kUcColor = 0, kUcMap = 1, kUcMapOn = 2, kUcAmount = 3, kUcAttribute = 4 };
// The numbers are parameter IDs in the map's block, not a running count, so the gap between 0 and
// 4 has to stay.
enum : ParamID { kUsValue = 0, kUsAttribute = 4 };
// The two colours are not laid out alike: A uses 1, 3, 4 and 5, B uses 2, 6, 7 and 8. A slot's IDs
// therefore have to be listed one by one and cannot be found by adding an offset.
enum : ParamID {
  kHiOutput = 0,
  kHiColorA = 1,
  kHiColorB = 2,
  kHiColorAMap = 3,
  kHiColorAMapOn = 4,
  kHiColorAAmount = 5,
  kHiColorBMap = 6,
  kHiColorBMapOn = 7,
  kHiColorBAmount = 8,
  kHiBias = 9,
  kHiBiasMap = 10,
  kHiBiasMapOn = 11,
  kHiBiasAmount = 12,
  kHiSeedOffset = 13,
};
enum : ParamID { kCuSubdivs = 0, kCuSampleSpread = 1, kCuOutMin = 2, kCuOutMax = 3, kCuScale = 4 };

// A slot of a constant, a map (read at time 0), the map's switch and an amount in percent.
struct SlotIds {
  // The translators fill this by position. All four members have the same type, so a swapped pair
  // would compile and read the wrong parameter.
  ParamID value, map, mapOn, amount;
};

// The slot's map counts when it is switched on, present and above 0 %.
Texmap* slotMap(IParamBlock2* pb, const SlotIds& s, TimeValue t, float& fraction) {
  // The fraction is set even when null is returned. It has no upper limit here: 50 gives 0.5 and
  // 150 gives 1.5.
  fraction = pb->GetFloat(s.amount, t) * 0.01f;
  Texmap* map = pb->GetTexmap(s.map, 0);
  return pb->GetInt(s.mapOn, t) && fraction > 0.0f && map ? map : nullptr;
}

// A colour slot: the combination of its colour and map, or the colour.
void setColorSlot(TeskPlugin* plugin, const char* param, const char* suffix, IParamBlock2* pb, const SlotIds& s,
                  const TexExportContext& ctx) {
  // The colour is read first because it is needed either way, as the base of the combination or as
  // the value itself.
  const Color color = pb->GetColor(s.value, ctx.time);
  float fraction = 0.0f;
  // If no combining texture can be made, control falls through to the plain colour, so the
  // parameter is always set.
  if (Texmap* map = slotMap(pb, s, ctx.time, fraction))
    if (TeskPlugin* combined =
            combineColorTex(ctx.pluginName, suffix, ctx.time, map, color, fraction, ctx.flags, 1.0f)) {
      setPlugin(plugin, param, combined);
      return;
    }
  setColor(plugin, param, color);
}

// A float slot: the combination of its value and mono map (clamped), or the value.
void setFloatSlot(TeskPlugin* plugin, const char* param, const char* suffix, IParamBlock2* pb, const SlotIds& s,
                  const TexExportContext& ctx) {
  // With a value of 0.2 and an amount of 25, the combination gets 0.2 and a fraction of 0.25. With
  // an amount of 0, or the map switched off, the parameter is simply 0.2.
  const float value = pb->GetFloat(s.value, ctx.time);
  float fraction = 0.0f;
  if (Texmap* map = slotMap(pb, s, ctx.time, fraction))
    if (TeskPlugin* combined = combineFloatTex(ctx.pluginName, suffix, ctx.time, map, value, fraction, ctx.flags, 1)) {
      setPlugin(plugin, param, combined);
      return;
    }
  setFloat(plugin, param, value);
}

// The map's plugin, and its block when the plugin is new (null when the plugin existed, could
// not be made, or the map has no block).
TeskPlugin* newMapPlugin(TexExportContext* ctx, const char* type, IParamBlock2*& pb, bool& existed) {
  // Both results are set before anything can fail, because the callers pass in uninitialised
  // variables and test pb straight away.
  existed = false;
  pb = nullptr;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, type, existed, ctx->flags);
  if (plugin && !existed) pb = ctx->texmap->GetParamBlock(0);
  return plugin;
}

}  // namespace

TeskPlugin* exportTexUserColor(TexExportContext* ctx) {
  IParamBlock2* pb;
  bool existed;
  TeskPlugin* plugin = newMapPlugin(ctx, "TexUserColor", pb, existed);
  // A null block covers a failed, an existing and a blockless plugin alike; in the first case the
  // value returned is null as well.
  if (!pb) return plugin;
  setColorSlot(plugin, "default_color", "_default_color", pb, {kUcColor, kUcMap, kUcMapOn, kUcAmount}, *ctx);
  setStringParamFromPBlock2(pb, kUcAttribute, ctx->time, 0, "user_attribute", plugin, 0);
  return plugin;
}

// The scalar is wrapped in a TexFloatToColor, and the wrapper is what the caller gets. If it
// cannot be made, the scalar itself is returned.
TeskPlugin* exportTexUserScalar(TexExportContext* ctx) {
  IParamBlock2* pb;
  bool existed;
  TeskPlugin* scalar = newMapPlugin(ctx, "TexUserScalar", pb, existed);
  if (!scalar) return nullptr;
  // A missing block does not end the function here, unlike in the other translators: the wrapper
  // still has to be found or made when the scalar existed already.
  if (pb) {
    setFloat(scalar, "default_value", pb->GetFloat(kUsValue, ctx->time));
    setStringParamFromPBlock2(pb, kUsAttribute, ctx->time, 0, "user_attribute", scalar, 0);
  }
  const TUtils::CharString name = boundedSubName(ctx->pluginName, "_mono");
  TeskPlugin* wrapper = newTexPlugin(name.ptr(), "TexFloatToColor", existed, ctx->flags);
  if (!wrapper) return scalar;
  // By now existed describes the wrapper and no longer the scalar, since the second newTexPlugin
  // call has overwritten it.
  if (!existed) setPlugin(wrapper, "input", scalar);
  return wrapper;
}

TeskPlugin* exportTexMaxHairInfo(TexExportContext* ctx) {
  IParamBlock2* pb;
  bool existed;
  TeskPlugin* plugin = newMapPlugin(ctx, "TexMaxHairInfo", pb, existed);
  if (!pb) return plugin;
  setInt(plugin, "output", pb->GetInt(kHiOutput, ctx->time));
  setInt(plugin, "seed_offset", pb->GetInt(kHiSeedOffset, ctx->time));
  // Each slot has its own suffix, so the combining textures of the three slots get different names
  // under the same map.
  setColorSlot(plugin, "color_a", "_color_a", pb, {kHiColorA, kHiColorAMap, kHiColorAMapOn, kHiColorAAmount}, *ctx);
  setColorSlot(plugin, "color_b", "_color_b", pb, {kHiColorB, kHiColorBMap, kHiColorBMapOn, kHiColorBAmount}, *ctx);
  setFloatSlot(plugin, "bias", "_bias", pb, {kHiBias, kHiBiasMap, kHiBiasMapOn, kHiBiasAmount}, *ctx);
  return plugin;
}

// None of these parameters has a map slot, so all are written as plain values.
TeskPlugin* exportTexCurvature(TexExportContext* ctx) {
  IParamBlock2* pb;
  bool existed;
  TeskPlugin* plugin = newMapPlugin(ctx, "TexCurvature", pb, existed);
  if (!pb) return plugin;
  setInt(plugin, "subdivs", pb->GetInt(kCuSubdivs, ctx->time));
  setFloat(plugin, "sample_spread", pb->GetFloat(kCuSampleSpread, ctx->time));
  setFloat(plugin, "out_color_min", pb->GetFloat(kCuOutMin, ctx->time));
  setFloat(plugin, "out_color_max", pb->GetFloat(kCuOutMax, ctx->time));
  setFloat(plugin, "scale", pb->GetFloat(kCuScale, ctx->time));
  return plugin;
}

// Each class ID must be paired with the translator that knows its block layout, since the
// parameter IDs overlap: 0 is a colour in one map and an integer in another.
void registerAttributeMapTranslators() {
  registerTexmapTranslator(kUserColorClass, exportTexUserColor);
  registerTexmapTranslator(kUserScalarClass, exportTexUserScalar);
  registerTexmapTranslator(kHairInfoClass, exportTexMaxHairInfo);
  registerTexmapTranslator(kCurvatureClass, exportTexCurvature);
}
