// The procedural map pack's translators: one procedure over a table per member, and the
// gradient and distortion maps, which differ from it.
#include "export/textures/mappack.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/scene/node_iterators.h"
#include "export/textures/patternmaps.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// The dispatcher selects a translator by these ids, so they must match the class ids of the host's
// maps exactly.
const Class_ID kNoiseClass(0x2a5e5975, 0x7bb5823e);
const Class_ID kWoodClass(0x2bf7396b, 0x783d8f00);
const Class_ID kTileClass(0x7cb81794, 0x2c029e21);
const Class_ID kGradClass(0x330ebc1e, 0x50cf90f7);
const Class_ID kDistortionClass(0x2fb3e417, 0x7d47fd34);

// The curve block: the switch and the curve control.
constexpr BlockID kCurveBlock = 2;
constexpr ParamID kCurveOn = 0, kCurveControl = 1;
// The map-amount block.
constexpr BlockID kAmountBlock = 3;

// Selects both the block getter and the plugin setter in setValue, so a table row must state the
// type its block parameter really has.
enum class Kind { kInt, kFloat, kColor };

struct Value {
  // The plugin's parameter name; id below is the matching parameter in the host block.
  const char* name;
  Kind kind;
  ParamID id;
};
// A colour with its map: the map slot counts only with its switch on.
struct Pair {
  const char* color;
  ParamID colorId;
  const char* map;
  ParamID mapId, switchId;
};
struct Distortion {
  // Tables fill these by position. Noise's {10, 8, 9, 11} means switch 10, maps 8 and 9, strength
  // 11; the switch comes first although its id is not the lowest.
  ParamID use, map, map2, strength;
};
// A map-amount slot; its switch sits at a fixed distance above it.
struct Amount {
  const char* name;
  ParamID map;
};

struct Member {
  // The member tables initialise this struct by position, so adding or moving a field means
  // changing every table with it.
  const char* type;
  // Two adjacent ids of the same type that are easily swapped: the distortion map has its main
  // block at 0 and coordinates at 1, the other members the reverse.
  BlockID mainBlock, coordinatesBlock;
  ParamID outputParam;  // -1: not wrapped
  bool curve;
  // Sub-texture contexts keep the parent's name suffix.
  bool keepSuffix;
  // The wood map sets every map of its pairs (null when off), after all its colours.
  bool mapsAlwaysSet;
  std::vector<Pair> pairs;
  std::vector<Value> values;
  Distortion distortion;
  std::vector<Amount> amounts;
  // Added to a slot's map id to reach its switch. For noise it is 14: "tex_size" has map 0 and
  // switch 14, "tex_exponent" map 13 and switch 27. For wood it is 16.
  ParamID amountSwitchOffset;
};

constexpr Kind I = Kind::kInt, F = Kind::kFloat;

const Member& noiseMember() {
  // Built once, on the first call, and alive until the program ends. MemberExport keeps a
  // reference to it, so it must not become a local copy.
  static const Member m{"TexBerconNoise",
                        1,
                        0,
                        28,
                        true,
                        false,
                        false,
                        {{"noise_color1", 20, "noise_map1", 22, 24}, {"noise_color2", 21, "noise_map2", 23, 25}},
                        {{"noise_size", F, 26},
                         {"low_tresh", F, 6},
                         {"high_tresh", F, 7},
                         {"noise_phase", F, 27},
                         {"uvw_dist", I, 12},
                         {"noise_function", I, 13},
                         {"worley_distance", I, 14},
                         {"worley_F1", F, 16},
                         {"worley_F2", F, 17},
                         {"worley_F3", F, 18},
                         {"worley_F4", F, 19},
                         {"worley_spread", F, 15},
                         {"fractal_type", I, 0},
                         {"fractal_levels", F, 5},
                         {"fractal_gain", F, 1},
                         {"fractal_offset", F, 2},
                         {"fractal_H", F, 3},
                         {"fractal_lacunarity", F, 4}},
                        {10, 8, 9, 11},
                        {{"tex_size", 0},
                         {"tex_low", 1},
                         {"tex_high", 2},
                         {"tex_phase", 3},
                         {"tex_spread", 4},
                         {"tex_F1", 5},
                         {"tex_F2", 6},
                         {"tex_F3", 7},
                         {"tex_F4", 8},
                         {"tex_levels", 9},
                         {"tex_offset", 10},
                         {"tex_gain", 11},
                         {"tex_lacunarity", 12},
                         {"tex_exponent", 13}},
                        14};
  return m;
}

const Member& woodMember() {
  // The third flag, mapsAlwaysSet, is true for wood alone and selects the first branch of
  // setPairs.
  static const Member m{
      "TexBerconWood",
      1,
      0,
      32,
      true,
      false,
      true,
      {{"noise_color1", 23, "noise_map1", 26, 29},
       {"noise_color2", 24, "noise_map2", 27, 30},
       {"noise_color3", 25, "noise_map3", 28, 31}},
      {{"wood_size", F, 1},  {"low_tresh", F, 16}, {"high_tresh", F, 17}, {"wood_type", I, 0},   {"trunk_str", F, 3},
       {"trunk_freq", F, 4}, {"radial_str", F, 5}, {"radial_freq", F, 6}, {"radial_z", F, 7},    {"angle_str", F, 8},
       {"angle_freq", F, 9}, {"angle_rad", F, 10}, {"grain_str", F, 11},  {"grain_freq", F, 12}, {"grain_lock", I, 13},
       {"width_var", F, 14}, {"gain_var", F, 15},  {"rand_seed", F, 18},  {"wood_skew", F, 2},   {"samples", I, 33}},
      {21, 19, 20, 22},
      {{"tex_size", 0},
       {"tex_low", 1},
       {"tex_high", 2},
       {"tex_skew", 3},
       {"tex_width_var", 4},
       {"tex_gain_var", 5},
       {"tex_trunk_str", 6},
       {"tex_trunk_freq", 7},
       {"tex_radial_str", 8},
       {"tex_radial_freq", 9},
       {"tex_z_str", 10},
       {"tex_ang_str", 11},
       {"tex_ang_freq", 12},
       {"tex_ang_rad", 13},
       {"tex_grain_str", 14},
       {"tex_grain_freq", 15}},
      16};
  return m;
}

const Member& tileMember() {
  // Tile has neither curve nor map amounts. Its offset of -1 is never applied, because
  // exportTableMember skips setAmounts when the list is empty.
  static const Member m{
      "TexBerconTile",
      1,
      0,
      42,
      false,
      false,
      false,
      {{"noise_color1", 33, "noise_map1", 36, 39},
       {"noise_color2", 34, "noise_map2", 37, 40},
       {"noise_color3", 35, "noise_map3", 38, 41}},
      {{"lock_edge", I, 32},   {"tile_style", I, 0},     {"tile_size", F, 1},    {"tile_width", F, 2},
       {"tile_height", F, 3},  {"edge_width", F, 4},     {"edge_height", F, 5},  {"tile_width2", F, 6},
       {"tile_height2", F, 7}, {"edge_width2", F, 8},    {"edge_height2", F, 9}, {"soften", I, 10},
       {"soften_rad", F, 11},  {"round", I, 12},         {"round_rad", F, 13},   {"auto", I, 44},
       {"map_uv", I, 14},      {"uv_channel", I, 15},    {"rand_X", F, 16},      {"rand_Y", F, 17},
       {"rand_SX", F, 18},     {"rand_SY", F, 19},       {"lock", I, 27},        {"rot_uv", I, 20},
       {"rand_rot", F, 21},    {"flip_X", I, 22},        {"flip_Y", I, 23},      {"rand_Z", I, 24},
       {"center", I, 25},      {"center_channel", I, 26}},
      {30, 28, 29, 31},
      {},
      -1};
  return m;
}

// The gradient and distortion maps keep only their block ids and flags in this form.
const Member& gradMember() {
  // Keys, values and curve are handled by exportTexBerconGrad itself. What counts here is the
  // type, both block ids, the output at 27 and the name suffix kept for sub-textures.
  static const Member m{"TexBerconGrad", 1, 0, 27, true, true, false, {}, {}, {-1, -1, -1, -1}, {}, -1};
  return m;
}
const Member& distortionMember() {
  // Distortion has switch 3, maps 1 and 2, and strength 4; the source map at parameter 0 is read
  // directly by the translator. An output of -1 goes with returning the plugin unwrapped.
  static const Member m{"TexBerconDistortion", 0, 1, -1, false, false, false, {}, {}, {3, 1, 2, 4}, {}, -1};
  return m;
}

void setValue(TeskPlugin* p, const Value& v, IParamBlock2* pb, TimeValue t) {
  switch (v.kind) {
    case Kind::kInt: setInt(p, v.name, pb->GetInt(v.id, t)); break;
    case Kind::kFloat: setFloat(p, v.name, pb->GetFloat(v.id, t)); break;
    case Kind::kColor: setColor(p, v.name, pb->GetColor(v.id, t)); break;
  }
}

// One translation of a member: its context and its table.
struct MemberExport {
  // Borrowed like the member table, so an instance must not outlive the translator call that made
  // it.
  TexExportContext* ctx;
  const Member& member;
  // Filled in by the translator after construction. The set methods use it unchecked and may run
  // only once it is known to be non-null and newly created; wrapped() hands it on even when null.
  TeskPlugin* plugin = nullptr;

  // A slot's map through the dispatcher; null for an empty slot or a map that gives nothing.
  TeskPlugin* subTexture(Texmap* map) const {
    if (!map) return nullptr;
    // Without keepSuffix the sub-context gets a null suffix, so the parent's suffix does not reach
    // the names of the maps below.
    TexExportContext sub = subContext(*ctx, map, member.keepSuffix ? ctx->nameSuffix : nullptr);
    return exportTexmapDispatch(&sub);
  }

  void setUVWGen() {
    // The block may be null; exportUVWGenBercon then returns a generator without values, which is
    // still linked.
    IParamBlock2* coordinates = ctx->texmap->GetParamBlockByID(member.coordinatesBlock);
    if (TeskPlugin* gen = exportUVWGenBercon(ctx->pluginName, ctx->time, ctx->flags, coordinates))
      setPlugin(plugin, "uvwgen", gen);
  }

  void setPairs(IParamBlock2* pb) {
    const TimeValue t = ctx->time;
    // Two full passes keep all colours ahead of all maps. Each map parameter is written even when
    // its switch is off, then with null, and a map that is switched off is not exported at all.
    if (member.mapsAlwaysSet) {
      for (const Pair& p : member.pairs) setColor(plugin, p.color, pb->GetColor(p.colorId, t));
      for (const Pair& p : member.pairs) {
        Texmap* map = pb->GetTexmap(p.mapId, t);
        setPlugin(plugin, p.map, pb->GetInt(p.switchId, t) ? subTexture(map) : nullptr);
      }
      return;
    }
    for (const Pair& p : member.pairs) {
      setColor(plugin, p.color, pb->GetColor(p.colorId, t));
      Texmap* map = pb->GetTexmap(p.mapId, t);
      // Here an empty or switched-off slot leaves the parameter unwritten, unlike the wood branch,
      // which writes null.
      if (map && pb->GetInt(p.switchId, t)) setPlugin(plugin, p.map, subTexture(map));
    }
  }

  void setDistortion(IParamBlock2* pb) {
    const TimeValue t = ctx->time;
    const Distortion& d = member.distortion;
    const int use = pb->GetInt(d.use, t);
    // The switch is written even when it is 0; maps and strength follow only when it is on, so
    // unused distortion maps are not exported.
    setInt(plugin, "use_dist", use);
    if (!use) return;
    // An empty slot gives null from subTexture, so with distortion on both map parameters are
    // written in any case.
    setPlugin(plugin, "dist_map", subTexture(pb->GetTexmap(d.map, t)));
    setPlugin(plugin, "dist_map2", subTexture(pb->GetTexmap(d.map2, t)));
    setFloat(plugin, "dist_str", pb->GetFloat(d.strength, t));
  }

  void setAmounts() {
    IParamBlock2* pb = ctx->texmap->GetParamBlockByID(kAmountBlock);
    if (!pb) return;
    const TimeValue t = ctx->time;
    // Every listed slot is written, with null when it is empty or off. Only a map that is present
    // and switched on is exported.
    for (const Amount& a : member.amounts) {
      Texmap* map = pb->GetTexmap(a.map, t);
      const int on = pb->GetInt(ParamID(a.map + member.amountSwitchOffset), t);
      setPlugin(plugin, a.name, map && on ? subTexture(map) : nullptr);
    }
  }

  // The parent's "curve_output" runs through a "TexBezierCurve" and back into its
  // "curve_input".
  void setCurveInput() {
    // Without a curve block not even "use_curve_input" is written, and the plugin keeps its
    // default.
    IParamBlock2* pb = ctx->texmap->GetParamBlockByID(kCurveBlock);
    if (!pb) return;
    const TimeValue t = ctx->time;
    const int use = pb->GetInt(kCurveOn, t);
    setInt(plugin, "use_curve_input", use);
    if (!use) return;
    // Both lists are made before the curve plugin and filled only from a real curve control. With
    // another reference, or none, they stay empty and are still attached to a new curve.
    auto* points = ParamRegistry::add(new TUtils::DefFloatListParam("points", 0));
    auto* types = ParamRegistry::add(new TUtils::DefIntListParam("types", 0));
    ReferenceTarget* ref = pb->GetReferenceTarget(kCurveControl, t);
    if (ref && ref->ClassID() == CURVE_CONTROL_CLASS_ID) fillCurveLists(static_cast<ICurveCtl*>(ref), t, points, types);
    // A parent named "rock" gives "rock_bezier_curve". Doubling is allowed here, so a parent
    // already ending in the suffix gets it a second time.
    const TUtils::CharString name = mapPackSubName(ctx->pluginName, "_bezier_curve", false);
    bool existed = false;
    TeskPlugin* curve = newTexPlugin(name.ptr(), "TexBezierCurve", existed, ctx->flags);
    if (!curve) return;
    if (!existed) {
      curve->setParameter(points);
      curve->setParameter(types);
    }
    // Linked even when the curve plugin existed: the parent has just been created, so the input
    // must point to the new one. The two links form a loop on purpose, from the parent's
    // "curve_output" to the curve and back to "curve_input".
    attachTexParam(curve, new TUtils::DefPluginParam("input_float", plugin, "curve_output", 0));
    setPlugin(plugin, "curve_input", curve);
  }

  // The output wrapper, on every call (also for a plugin that existed).
  TeskPlugin* wrapped(TextureOutput* output) const {
    return wrapTextureOutput(plugin, output, ctx->pluginName, ctx->flags, 0);
  }
};

TextureOutput* outputOf(IParamBlock2* pb, ParamID id, TimeValue t) {
  // A null block or an id of -1 gives no output. An object of another superclass counts as none
  // too, which is what makes the cast on the next line valid.
  ReferenceTarget* r = pb && id >= 0 ? pb->GetReferenceTarget(id, t) : nullptr;
  return r && r->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(r) : nullptr;
}

// Noise, wood and tile: the common steps over the member's table.
TeskPlugin* exportTableMember(TexExportContext* ctx, const Member& member) {
  // The context and its texmap must be non-null here; only the block is checked. Without a main
  // block the plugin is still created and wrapped, but gets no parameters.
  IParamBlock2* pb = ctx->texmap->GetParamBlockByID(member.mainBlock);
  TextureOutput* output = outputOf(pb, member.outputParam, ctx->time);
  MemberExport e{ctx, member};
  bool existed = false;
  e.plugin = newTexPlugin(ctx->pluginName, member.type, existed, ctx->flags);
  // Filling is limited to a new plugin, so a map shared by several materials is translated once
  // and then reused by name.
  if (e.plugin && !existed && pb) {
    e.setUVWGen();
    e.setPairs(pb);
    for (const Value& v : member.values) setValue(e.plugin, v, pb, ctx->time);
    e.setDistortion(pb);
    // The test keeps a member without amount slots, whose switch offset is -1, out of setAmounts.
    if (!member.amounts.empty()) e.setAmounts();
    if (member.curve) e.setCurveInput();
  }
  return e.wrapped(output);
}

// Gradient keys and the main block's further values.
enum : ParamID {
  kGradKeyMaps = 0,
  kGradKeyColors = 1,
  kGradKeyPositions = 2,
  kGradType = 7,
  kGradInterpolation = 8,
  kGradGradientType = 18,
  kGradNormalType = 19,
  kGradTextureMap = 23,
};

// Turns the block's parallel tables into two plugin lists, one of key textures and one of
// positions. Both are filled in the same loop and must stay in step, since a key and its position
// belong together by index.
void setGradientKeys(MemberExport& e, IParamBlock2* pb) {
  const TimeValue t = e.ctx->time;
  auto* colors = ParamRegistry::add(new TUtils::DefPluginListParam("colors", 0));
  auto* positions = ParamRegistry::add(new TUtils::DefFloatListParam("positions", 0));
  // The positions table sets the number of keys; colours and maps are read with the same indices
  // and need at least as many entries. With no keys both lists are attached empty.
  const int keys = pb->Count(kGradKeyPositions);
  for (int i = 0; i < keys; i++) {
    positions->getValues().append(pb->GetFloat(kGradKeyPositions, t, i));
    TeskPlugin* key = nullptr;
    // A map takes precedence over the key's colour. If its export gives nothing, the key stays
    // null and does not fall back to the colour.
    if (Texmap* map = pb->GetTexmap(kGradKeyMaps, t, i)) {
      key = e.subTexture(map);
    } else {
      const AColor c = pb->GetAColor(kGradKeyColors, t, i);
      char name[512];
      // The index keeps the keys' names apart: a parent "sky" with three keys gives "sky_0",
      // "sky_1" and "sky_2".
      std::snprintf(name, sizeof name, "%s_%d", e.ctx->pluginName ? e.ctx->pluginName : "", i);
      bool existed = false;
      key = newTexPlugin(name, "TexAColor", existed, e.ctx->flags);
      // Only red, green and blue are passed on; the key's alpha is dropped.
      if (key && !existed) setColor(key, "texture", Color(c.r, c.g, c.b));
    }
    addPluginToList(colors, key);
  }
  e.plugin->setParameter(colors);
  e.plugin->setParameter(positions);
}

}  // namespace

// Joins parent and suffix within kMaxPluginName characters. When space runs short the suffix is
// cut and the parent kept whole, unless the parent alone fills the limit; that case goes to
// boundedSubName.
TUtils::CharString mapPackSubName(const char* parent, const char* suffix, bool noDouble) {
  const std::string p = parent ? parent : "";
  const std::string s = suffix ? suffix : "";
  // With noDouble, a parent that already ends in the suffix is returned as it is: "rock_uvwgen"
  // with "_uvwgen" stays "rock_uvwgen". An empty suffix is excluded because it would match any
  // parent.
  if (noDouble && !s.empty() && p.size() >= s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0)
    return TUtils::CharString(p.substr(0, kMaxPluginName).c_str());
  if (p.size() >= static_cast<size_t>(kMaxPluginName)) return boundedSubName(parent, suffix, noDouble);
  // A parent five characters short of the limit keeps five characters of the suffix, so "_uvwgen"
  // becomes "_uvwg".
  return TUtils::CharString((p + s.substr(0, kMaxPluginName - p.size())).c_str());
}

TeskPlugin* exportUVWGenBercon(const char* parentName, TimeValue time, const NodeUpdateFlags& flags,
                               IParamBlock2* coordinatesBlock) {
  const TUtils::CharString name = mapPackSubName(parentName, "_uvwgen", true);
  bool existed = false;
  TeskPlugin* gen = newTexPlugin(name.ptr(), "UVWGenBercon", existed, flags);
  // An existing generator is returned untouched, and a missing block gives one with default
  // values; in both cases the caller can still link it.
  if (!gen || existed || !coordinatesBlock) return gen;
  // One table serves all members because their coordinate blocks share these ids. The names ending
  // in 2 are the second values of offset, size and angle, at ids 14 to 22.
  static const Value kCoordinates[] = {
      {"offset_x", F, 2},  {"offset_y", F, 3},  {"offset_z", F, 4},   {"size_x", F, 5},     {"size_y", F, 6},
      {"size_z", F, 7},    {"angle_x", F, 8},   {"angle_y", F, 9},    {"angle_z", F, 10},   {"tile_x", I, 11},
      {"tile_y", I, 12},   {"tile_z", I, 13},   {"offset_x2", F, 14}, {"offset_y2", F, 15}, {"offset_z2", F, 16},
      {"size_x2", F, 17},  {"size_y2", F, 18},  {"size_z2", F, 19},   {"angle_x2", F, 20},  {"angle_y2", F, 21},
      {"angle_z2", F, 22}, {"xyz_lock", I, 27}, {"filtering", F, 28}, {"map", I, 0},        {"seed", I, 23},
      {"rand_mat", I, 24}, {"rand_obj", I, 25}, {"rand_par", I, 26},
  };
  for (const Value& v : kCoordinates) setValue(gen, v, coordinatesBlock, time);
  return gen;
}

TeskPlugin* exportTexBerconNoise(TexExportContext* ctx) { return exportTableMember(ctx, noiseMember()); }
TeskPlugin* exportTexBerconWood(TexExportContext* ctx) { return exportTableMember(ctx, woodMember()); }
TeskPlugin* exportTexBerconTile(TexExportContext* ctx) { return exportTableMember(ctx, tileMember()); }

// Kept apart from exportTableMember because its keys vary in number and become lists, which the
// fixed pairs and values of a table cannot express. The frame is the same: fill only a new plugin,
// wrap in every case.
TeskPlugin* exportTexBerconGrad(TexExportContext* ctx) {
  const Member& member = gradMember();
  IParamBlock2* pb = ctx->texmap->GetParamBlockByID(member.mainBlock);
  TextureOutput* output = outputOf(pb, member.outputParam, ctx->time);
  MemberExport e{ctx, member};
  bool existed = false;
  e.plugin = newTexPlugin(ctx->pluginName, member.type, existed, ctx->flags);
  if (e.plugin && !existed && pb) {
    const TimeValue t = ctx->time;
    setGradientKeys(e, pb);
    // Written only when the map really yields a plugin; unlike the amount slots, this parameter is
    // never set to null.
    if (Texmap* map = pb->GetTexmap(kGradTextureMap, t))
      if (TeskPlugin* texture = e.subTexture(map)) setPlugin(e.plugin, "texture_map", texture);
    setInt(e.plugin, "gradient_type", pb->GetInt(kGradGradientType, t));
    setInt(e.plugin, "normal_type", pb->GetInt(kGradNormalType, t));
    setInt(e.plugin, "interpolation", pb->GetInt(kGradInterpolation, t));
    setInt(e.plugin, "type", pb->GetInt(kGradType, t));
    e.setUVWGen();
    // Called directly, without testing the member's curve flag as exportTableMember does.
    e.setCurveInput();
  }
  return e.wrapped(output);
}

// Returns the plugin itself, with no output wrapper, since this map's table names no output
// parameter.
TeskPlugin* exportTexBerconDistortion(TexExportContext* ctx) {
  const Member& member = distortionMember();
  IParamBlock2* pb = ctx->texmap->GetParamBlockByID(member.mainBlock);
  MemberExport e{ctx, member};
  bool existed = false;
  e.plugin = newTexPlugin(ctx->pluginName, member.type, existed, ctx->flags);
  if (e.plugin && !existed && pb) {
    e.setUVWGen();
    // The source map is the main block's parameter 0. It is written in any case, with null for an
    // empty slot, and does not depend on the distortion switch.
    setPlugin(e.plugin, "map_source", e.subTexture(pb->GetTexmap(0, ctx->time)));
    e.setDistortion(pb);
  }
  return e.plugin;
}

// Has to run before the first of these maps is exported, because subTexture and other callers
// reach the translators only through the dispatcher.
void registerMapPackTranslators() {
  registerTexmapTranslator(kNoiseClass, exportTexBerconNoise);
  registerTexmapTranslator(kWoodClass, exportTexBerconWood);
  registerTexmapTranslator(kTileClass, exportTexBerconTile);
  registerTexmapTranslator(kGradClass, exportTexBerconGrad);
  registerTexmapTranslator(kDistortionClass, exportTexBerconDistortion);
}
