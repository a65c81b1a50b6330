// The table-driven BRDF translation and the rules its classes share.
#include "export/materials/brdftable.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "export/materials/basicmtl.h"
#include "export/materials/stdmtl.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "foundation/charstring.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;
using TUtils::TeskPluginParameter;

namespace {

constexpr BlockID kTableBlock = 0;
// Compared with the amount after its x 0.01, so a host amount of about 0.0001 percent or less, of
// either sign, counts as no bump.
constexpr float kBumpEpsilon = 1e-6f;

// The combiner stands in a constant "TexAColor" for a texture multiplier at or below this.
constexpr float kCombineEpsilon = 1e-6f;

// Compares the type names by content; a plugin whose type name is null matches nothing.
bool isType(TeskPlugin* p, const char* type) {
  const char* t = TUtils::pluginTypeName(p);
  return t && std::strcmp(t, type) == 0;
}

// The test is >= 0 because 0 is a valid ParamID and -1 marks a row without a host value. Such a
// row spreads its constant over the three components, so 0.5 becomes the grey (0.5, 0.5, 0.5).
TeskPluginParameter* colorSlot(const BrdfTableContext& ctx, const BrdfRow& row) {
  const Color constant =
      row.value >= 0 ? tableColor(ctx, row.value, ctx.time) : Color(row.constant, row.constant, row.constant);
  return colorSlotParam(ctx, row, constant);
}

// Unlike the colour slot, this one needs no look at the type of the result: a null texture means
// that the plain constant is exported.
TeskPluginParameter* floatSlot(const BrdfTableContext& ctx, const BrdfRow& row) {
  // Read before the slot because it serves twice, as the value combined with the map and as the
  // fallback when no texture comes back.
  const float constant = row.value >= 0 ? tableFloat(ctx, row.value, ctx.time) : row.constant;
  // The three ids must be consecutive in the host block: a row with map 5 reads the map at 5, the
  // switch at 6 and the amount at 7.
  const MtlTexSlot slot =
      readMtlTexSlot(ctx.block, row.map, ParamID(row.map + 1), ParamID(row.map + 2), ctx.time, false);
  TeskPlugin* texture = exportFloatSlot(ctx.name, row.suffix, ctx.time, slot, constant, ctx.flags, 1);
  if (slot.map && !texture) warnMapWithoutTexture(ctx, slot.map, row.name);
  return texture ? pluginParam(row.name, texture) : floatParam(row.name, constant);
}

// Only makes the parameters and leaves them in out; setTableParams attaches them later, which lets
// the order of making differ from the order of attaching.
void makeRow(const BrdfTableContext& ctx, const BrdfRow& row, BrdfRowParams& out) {
  switch (row.kind) {
    case BrdfRowKind::kInt: out.add(intParam(row.name, tableInt(ctx, row.value, ctx.time))); break;
    // Negative values count as set too: -1 and 7 both become 1.
    case BrdfRowKind::kIntAsFlag: out.add(intParam(row.name, tableInt(ctx, row.value, ctx.time) != 0 ? 1 : 0)); break;
    case BrdfRowKind::kFloat: out.add(floatParam(row.name, tableFloat(ctx, row.value, ctx.time))); break;
    case BrdfRowKind::kColor: out.add(colorParam(row.name, tableColor(ctx, row.value, ctx.time))); break;
    case BrdfRowKind::kOptionalInt: {
      int v = 0;
      Interval valid = FOREVER;
      // The result of GetValue decides, not the value: when the read fails nothing is added and
      // the parameter stays unset on the plugin. The validity is needed for the call only and is
      // dropped.
      if (ctx.block && ctx.block->GetValue(row.value, ctx.time, v, valid, 0)) out.add(intParam(row.name, v));
      break;
    }
    case BrdfRowKind::kColorSlot: out.add(colorSlot(ctx, row)); break;
    case BrdfRowKind::kFloatSlot: out.add(floatSlot(ctx, row)); break;
    case BrdfRowKind::kCustom:
      if (row.custom) row.custom(ctx, row, out);
      break;
  }
}

}  // namespace

// The flags are copied but the name is kept as a pointer, so the string must outlive the context.
// Null flags leave the default ones, and a null material leaves the block null.
BrdfTableContext brdfTableContext(TimeValue t, Mtl* mtl, const char* name, const NodeUpdateFlags* flags) {
  BrdfTableContext ctx;
  ctx.time = t;
  ctx.material = mtl;
  ctx.block = mtl ? mtl->GetParamBlockByID(kTableBlock) : nullptr;
  ctx.name = name;
  if (flags) ctx.flags = *flags;
  return ctx;
}

TeskPlugin* newTablePlugin(const BrdfTable& table, const BrdfTableContext& ctx, bool& existed) {
  // Set before the early return, so the caller reads a defined value even when there is no name.
  existed = false;
  if (!ctx.name) return nullptr;
  return PluginManagerUtils::global().newPlugin(ctx.name, table.pluginType, existed,
                                                {.replace = isReplaceSet(ctx.flags)});
}

void setTableParams(const BrdfTable& table, const BrdfTableContext& ctx, TeskPlugin* plugin) {
  // One entry per row, at the row's table index, so the second loop can attach in table order
  // whatever pass made the entry.
  std::vector<BrdfRowParams> made(static_cast<size_t>(table.count));
  // With row A in pass 1 and row B in pass 0, B is made first, then A, yet A is attached before B.
  // A row whose pass is neither 0 nor 1 makes nothing.
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < table.count; i++)
      if (table.rows[i].pass == pass) makeRow(ctx, table.rows[i], made[static_cast<size_t>(i)]);
  for (const BrdfRowParams& row : made)
    for (int k = 0; k < row.count; k++) attachTexParam(plugin, row.params[k]);
}

TeskPlugin* exportTableBrdf(const BrdfTable& table, const BrdfTableContext& ctx) {
  bool existed = false;
  TeskPlugin* plugin = newTablePlugin(table, ctx, existed);
  // An existing plugin keeps its parameters; running the rows again would make their sub-plugins
  // and attach the parameters a second time.
  if (plugin && !existed) setTableParams(table, ctx, plugin);
  return plugin;
}

// ---- Pieces ----

TeskPluginParameter* colorSlotParam(const BrdfTableContext& ctx, const BrdfRow& row, const Color& constant) {
  const MtlTexSlot slot =
      readMtlTexSlot(ctx.block, row.map, ParamID(row.map + 1), ParamID(row.map + 2), ctx.time, false);
  // The constant goes into the combination as well, so the fallback below is needed only when no
  // plugin at all comes back.
  TeskPlugin* texture = exportColorSlot(ctx.name, row.suffix, ctx.time, slot, constant, ctx.flags, 1.0f);
  // Without the map's texture the combiner gives its constant "TexAColor".
  if (slot.map && isType(texture, "TexAColor") && std::fabs(slot.multiplier) > kCombineEpsilon)
    warnMapWithoutTexture(ctx, slot.map, row.name);
  return texture ? pluginParam(row.name, texture) : colorParam(row.name, constant);
}

// The id is passed on unchecked when there is a block, so a caller whose row may hold -1 has to
// test it first, as colorSlot and floatSlot do.
int tableInt(const BrdfTableContext& ctx, ParamID id, TimeValue t) { return ctx.block ? ctx.block->GetInt(id, t) : 0; }
float tableFloat(const BrdfTableContext& ctx, ParamID id, TimeValue t) {
  return ctx.block ? ctx.block->GetFloat(id, t) : 0.0f;
}
Color tableColor(const BrdfTableContext& ctx, ParamID id, TimeValue t) {
  return ctx.block ? ctx.block->GetColor(id, t) : Color(0.0f, 0.0f, 0.0f);
}
Texmap* tableMap(const BrdfTableContext& ctx, ParamID id, TimeValue t) {
  return ctx.block ? ctx.block->GetTexmap(id, t) : nullptr;
}

TeskPluginParameter* intParam(const char* name, int v) { return new TUtils::DefIntParam(name, v, 0); }
TeskPluginParameter* floatParam(const char* name, float v) { return new TUtils::DefFloatParam(name, v, 0); }
TeskPluginParameter* colorParam(const char* name, const Color& v) {
  return new TUtils::DefColorParam(name, TUtils::Color(v.r, v.g, v.b), 0);
}
// The target may be null: the environment override passes a null texture when its map is off or
// gives none.
TeskPluginParameter* pluginParam(const char* name, TeskPlugin* target, const char* output) {
  return new TUtils::DefPluginParam(name, target, output, 0);
}

void warnMapWithoutTexture(const BrdfTableContext& ctx, Texmap* map, const char* param) {
  // Both converted names are held in locals because the log call uses pointers into them. A null
  // pointer is replaced by an empty string there, since %s must not receive null.
  const TUtils::CharString material(ctx.material ? ctx.material->GetName().data() : u"");
  const TUtils::CharString mapName(map ? map->GetName().data() : u"");
  logExportWarning("Material %s: the map %s of %s gives no texture and is left out",
                   material.ptr() ? material.ptr() : "", mapName.ptr() ? mapName.ptr() : "", param ? param : "");
}

// Each way out without a bump returns brdf itself, so the caller can use the result without a
// test; it is null only when brdf was null.
TeskPlugin* wrapTableBump(const BrdfTableContext& ctx, TeskPlugin* brdf, ParamID map, const char* suffix) {
  if (!brdf || !ctx.block) return brdf;
  Texmap* bumpMap = tableMap(ctx, map, 0);
  if (!bumpMap || tableInt(ctx, ParamID(map + 1), 0) == 0) return brdf;
  // Percent to factor: 30 becomes 0.3.
  const float amount = tableFloat(ctx, ParamID(map + 2), 0) * 0.01f;
  // A negative amount passes, as -30 gives -0.3 with a magnitude above the limit. Written as a
  // negated comparison, the test also turns away a NaN amount.
  if (!(std::fabs(amount) > kBumpEpsilon)) return brdf;
  TexExportContext tex;
  tex.time = ctx.time;
  tex.texmap = bumpMap;
  tex.flags = ctx.flags;
  tex.normalUVWGen = 1;
  TeskPlugin* bump = exportTexmapDispatch(&tex);
  if (!bump) {
    warnMapWithoutTexture(ctx, bumpMap, "the bump");
    return brdf;
  }
  // A local copy, so that a change made through the pointer does not reach the context.
  NodeUpdateFlags flags = ctx.flags;
  TeskPlugin* wrapped = wrapBrdfWithBump(brdf, bump, amount, &flags, ctx.name, suffix);
  return wrapped ? wrapped : brdf;
}
