// The procedural 3D map translators: one procedure over a parameter table per map class.
#include "export/textures/procedural3d.h"

#include <vector>

#include "export/textures/patternmaps.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// One entry of a member's parameter list, in the order the parameters are made.
struct ProcParam {
  // The kind decides which fields below carry meaning. A constant float, for instance, uses only
  // its name and value, and the parameter block is not read for it.
  enum Kind { kUVWGen, kNo3DMapping, kSlot, kFloat, kInt, kConstFloat } kind;
  const char* name = nullptr;
  ParamID color = -1, map = -1, on = -1;  // a slot; color holds the id of a float or int
  float constant = 0;
};

// Carries no parameter name, because exportProcedural writes "uvwgen" itself for this kind.
ProcParam uvwgen() { return {ProcParam::kUVWGen}; }
ProcParam no3d() { return {ProcParam::kNo3DMapping, "use_3d_mapping"}; }
// The three ids share one type, so a swapped pair still compiles. The order is colour, map,
// switch: slot("color1", 2, 0, 4) reads its colour from id 2, its map from 0 and its switch from
// 4.
ProcParam slot(const char* name, ParamID color, ParamID map, ParamID on) {
  return {ProcParam::kSlot, name, color, map, on};
}
ProcParam flt(const char* name, ParamID id) { return {ProcParam::kFloat, name, id}; }
ProcParam integer(const char* name, ParamID id) { return {ProcParam::kInt, name, id}; }
ProcParam constant(const char* name, float v) { return {ProcParam::kConstFloat, name, -1, -1, -1, v}; }

// A member of the family.
struct ProcMember {
  Class_ID cid;
  const char* type;
  ParamID outputParam;  // -1: no output wrapper
  // When set, the sub-maps are translated before the coordinate generator is exported; only the
  // marble table sets it.
  bool generatorAfterSlots;
  std::vector<ProcParam> params;
};

const ProcMember kSpeckle{Class_ID(0x62c32b8a, 0),
                          "TexSpeckle",
                          -1,
                          false,
                          {uvwgen(), no3d(), slot("color1", 1, 3, 5), slot("color2", 2, 4, 6), flt("size", 0)}};
// "iterations" is read as a float here but as an integer for smoke and splat, so check the kind
// before copying an entry from one table to another.
const ProcMember kNoise{Class_ID(0x234, 0),
                        "TexNoiseMax",
                        13,
                        false,
                        {uvwgen(), slot("color1", 0, 2, 4), slot("color2", 1, 3, 5), flt("size", 6), flt("phase", 7),
                         flt("iterations", 8), flt("low", 9), flt("high", 10), integer("type", 11), no3d()}};
const ProcMember kSmoke{Class_ID(0xa845e7c, 0),
                        "TexSmoke",
                        -1,
                        false,
                        {uvwgen(), no3d(), slot("color1", 4, 6, 8), slot("color2", 5, 7, 9), flt("size", 0),
                         flt("phase", 3), integer("iterations", 1), flt("exponent", 2)}};
const ProcMember kStucco{Class_ID(0x9312fbe, 0),
                         "TexStucco",
                         -1,
                         false,
                         {uvwgen(), no3d(), slot("color1", 3, 5, 7), slot("color2", 4, 6, 8), flt("size", 0),
                          flt("thickness", 1), flt("threshold", 2)}};
const ProcMember kSplat{Class_ID(0x90b04f9, 0),
                        "TexSplat",
                        -1,
                        false,
                        {uvwgen(), no3d(), slot("color1", 3, 5, 7), slot("color2", 4, 6, 8), flt("size", 0),
                         integer("iterations", 1), flt("threshold", 2)}};
const ProcMember kMarble{
    Class_ID(0x210, 0),
    "TexMarbleMax",
    -1,
    true,
    {uvwgen(), no3d(), slot("color1", 2, 0, 4), slot("color2", 3, 1, 5), flt("size", 6), flt("vein_width", 7)}};
// "density" is written as 4.0 for each map of this class, whatever its parameter block holds. The
// output settings are looked up under id 22.
const ProcMember kCellular{Class_ID(0xc90017a5, 0x111940bb),
                           "TexCellular",
                           22,
                           false,
                           {uvwgen(), no3d(), slot("center_color", 0, 3, 6), slot("edge_color", 1, 4, 7),
                            slot("bg_color", 2, 5, 8), flt("size", 10), flt("spread", 11), integer("type", 15),
                            constant("density", 4.0f), flt("low", 12), flt("middle", 13), flt("high", 14),
                            integer("fractal", 16), flt("fractal_iterations", 17), flt("fractal_roughness", 18)}};

// Works in two stages. The first reads the slots, translates their sub-maps, exports the generator
// and finds the output settings; the second makes the plugin and walks the member's table to
// attach the results. The first stage also runs when the plugin turns out to exist, and the order
// of the table affects only the second. A member with an output parameter returns through the
// output wrapper, the others return the plugin itself.
TeskPlugin* exportProcedural(TexExportContext* ctx, const ProcMember& member) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  // The slots' values, then their sub-maps; the generator before them except for marble.
  struct SlotValue {
    Color color;
    Texmap* map = nullptr;
    int on = 0;
    TeskPlugin* plugin = nullptr;
  };
  std::vector<SlotValue> slots;
  // Pushes one value per slot entry, in table order; the attaching loop relies on this to pair
  // them by counting. Colour, map and switch of each slot are read before any sub-map is
  // translated.
  for (const ProcParam& p : member.params)
    if (p.kind == ProcParam::kSlot)
      slots.push_back({pb->GetColor(p.color, t), pb->GetTexmap(p.map, t), pb->GetInt(p.on, t)});
  TeskPlugin* generator = nullptr;
  // Captures by reference, so calling it fills generator above. The two opposite tests on
  // generatorAfterSlots make sure that it runs exactly once.
  auto makeGenerator = [&] { generator = exportXYZGen(ctx->texmap->GetTheXYZGen(), ctx->pluginName, ctx->flags); };
  if (!member.generatorAfterSlots) makeGenerator();
  // A map that is missing or switched off leaves the slot's plugin null, and its colour is
  // attached instead.
  for (SlotValue& s : slots)
    if (s.map && s.on) {
      s.plugin = translateSubMap(*ctx, s.map);
    }
  if (member.generatorAfterSlots) makeGenerator();
  TextureOutput* output = nullptr;
  if (member.outputParam >= 0) {
    // Read at time 0 rather than at t. An object of another superclass is ignored, and the wrapper
    // then receives a null output.
    ReferenceTarget* out = pb->GetReferenceTarget(member.outputParam, 0);
    if (out && out->SuperClassID() == TEXOUTPUT_CLASS_ID) output = static_cast<TextureOutput*>(out);
  }

  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, member.type, existed, ctx->flags);
  if (plugin && !existed) {
    // Advances only on slot entries. For the cellular map "center_color", "edge_color" and
    // "bg_color" take slots 0, 1 and 2, although other entries come before them in the table.
    size_t slotIndex = 0;
    // The switch has no default, so an entry of a newly added kind attaches nothing until it gets
    // a case here.
    for (const ProcParam& p : member.params) switch (p.kind) {
        case ProcParam::kUVWGen: setPlugin(plugin, "uvwgen", generator); break;
        case ProcParam::kNo3DMapping: setInt(plugin, p.name, 0); break;
        case ProcParam::kSlot: {
          const SlotValue& s = slots[slotIndex++];
          if (s.plugin)
            setPlugin(plugin, p.name, s.plugin);
          else
            setColor(plugin, p.name, s.color);
          break;
        }
        case ProcParam::kFloat: setFloat(plugin, p.name, pb->GetFloat(p.color, t)); break;
        case ProcParam::kInt: setInt(plugin, p.name, pb->GetInt(p.color, t)); break;
        case ProcParam::kConstFloat: setFloat(plugin, p.name, p.constant); break;
      }
  }
  // This test lies outside the branch for new plugins, so a noise or cellular map met again still
  // returns through the wrapper.
  if (member.outputParam < 0) return plugin;
  return wrapTextureOutput(plugin, output, ctx->pluginName, ctx->flags, 0);
}

}  // namespace

// Each of these binds one table to the shared procedure, giving the dispatcher a translator that
// takes the context alone.
TeskPlugin* exportTexSpeckle(TexExportContext* ctx) { return exportProcedural(ctx, kSpeckle); }
TeskPlugin* exportTexNoiseMax(TexExportContext* ctx) { return exportProcedural(ctx, kNoise); }
TeskPlugin* exportTexSmoke(TexExportContext* ctx) { return exportProcedural(ctx, kSmoke); }
TeskPlugin* exportTexStucco(TexExportContext* ctx) { return exportProcedural(ctx, kStucco); }
TeskPlugin* exportTexSplat(TexExportContext* ctx) { return exportProcedural(ctx, kSplat); }
TeskPlugin* exportTexMarbleMax(TexExportContext* ctx) { return exportProcedural(ctx, kMarble); }
TeskPlugin* exportTexCellular(TexExportContext* ctx) { return exportProcedural(ctx, kCellular); }

// The tables hold vectors and are therefore built during static initialisation; calling this from
// another file's static initialiser could read them too early. The class ids come from the tables
// themselves, so each has to be paired with the function that uses the same table.
void registerProceduralMapTranslators() {
  registerTexmapTranslator(kSpeckle.cid, exportTexSpeckle);
  registerTexmapTranslator(kNoise.cid, exportTexNoiseMax);
  registerTexmapTranslator(kSmoke.cid, exportTexSmoke);
  registerTexmapTranslator(kStucco.cid, exportTexStucco);
  registerTexmapTranslator(kSplat.cid, exportTexSplat);
  registerTexmapTranslator(kMarble.cid, exportTexMarbleMax);
  registerTexmapTranslator(kCellular.cid, exportTexCellular);
}
