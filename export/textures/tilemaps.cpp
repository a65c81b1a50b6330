// The tiles and swirl map translators.
#include "export/textures/tilemaps.h"

#include "export/textures/patternmaps.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Translates two of the host's 2D pattern maps into plugins. Each translator exports its two
// sub-maps, then fetches the settings block, the UV generator and the plugin itself, and fills
// that plugin only when it is new. A sub-map takes the place of the plain colour of its slot, and
// the remaining numbers are copied by walking a static table. Registration ties both translators
// to their class ids, which is how the dispatcher finds them.
const Class_ID kTilesClass(0x64035fb9, 0x69664cdc);
const Class_ID kSwirlClass(0x72c8577f, 0x39a00a1b);
constexpr int kSettingsRef = 1;
constexpr int kSecondMapSubAnim = 2, kFirstMapSubAnim = 3;

// One value of the settings, in the order made.
struct TileParam {
  // Picks both the block's getter and the type of the parameter made, so it must match how the
  // value under id is stored.
  enum Kind { kInt, kFloat } kind;
  const char* name;
  ParamID id;
};

// The ids are the host's and do not follow the table's order: horizontal_gap reads id 6,
// vertical_gap id 5.
const TileParam kTilesParams[] = {
    {TileParam::kInt, "pattern_type", 21},
    {TileParam::kFloat, "horizontal_count", 2},
    {TileParam::kFloat, "vertical_count", 3},
    {TileParam::kFloat, "horizontal_gap", 6},
    {TileParam::kFloat, "vertical_gap", 5},
    {TileParam::kFloat, "line_shift", 7},
    {TileParam::kInt, "row_modify", 15},
    {TileParam::kInt, "column_modify", 16},
    {TileParam::kInt, "per_row", 20},
    {TileParam::kInt, "per_column", 19},
    {TileParam::kFloat, "row_change", 17},
    {TileParam::kFloat, "column_change", 18},
    {TileParam::kInt, "holes", 9},
    {TileParam::kInt, "random_seed", 10},
    {TileParam::kFloat, "edge_roughness", 13},
    {TileParam::kFloat, "random_shift", 8},
    {TileParam::kFloat, "color_variance", 4},
    {TileParam::kFloat, "fade_variance", 12},
};
// Here random_seed is a float, while the tiles table reads its value of that name as an int.
const TileParam kSwirlParams[] = {
    {TileParam::kFloat, "swirl_intensity", 2}, {TileParam::kFloat, "color_contrast", 4},
    {TileParam::kFloat, "swirl_amount", 7},    {TileParam::kFloat, "center_x", 6},
    {TileParam::kFloat, "center_y", 5},        {TileParam::kFloat, "random_seed", 10},
    {TileParam::kFloat, "twist", 3},           {TileParam::kInt, "constant_detail", 9},
};

// The plugin of the map in sub-anim i, or null.
TeskPlugin* subAnimTexture(const TexExportContext& ctx, int i) {
  // The cast yields null for an empty slot as well as for an object of another kind; the class id
  // check then makes the static downcast valid.
  auto* target = dynamic_cast<ReferenceTarget*>(ctx.texmap->SubAnim(i));
  if (!target || target->SuperClassID() != TEXMAP_CLASS_ID) return nullptr;
  return translateSubMap(ctx, static_cast<Texmap*>(target));
}

IParamBlock2* settingsOf(Texmap* map) {
  ReferenceTarget* t = map->GetReference(kSettingsRef);
  return t && t->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID ? static_cast<IParamBlock2*>(t) : nullptr;
}

// N is deduced from the array, so a row added to a table is exported without a count to update.
template <size_t N>
void setTileParams(TeskPlugin* p, const TileParam (&params)[N], IParamBlock2* pb, TimeValue t) {
  for (const TileParam& q : params)
    if (q.kind == TileParam::kInt)
      setInt(p, q.name, pb->GetInt(q.id, t));
    else
      setFloat(p, q.name, pb->GetFloat(q.id, t));
}

}  // namespace

TeskPlugin* exportTexTiles(TexExportContext* ctx) {
  // Both sub-maps are translated before the checks below, so this happens even when the map has no
  // settings or its plugin already exists.
  TeskPlugin* mortar = subAnimTexture(*ctx, kSecondMapSubAnim);
  TeskPlugin* tiles = subAnimTexture(*ctx, kFirstMapSubAnim);
  IParamBlock2* pb = settingsOf(ctx->texmap);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  TeskPlugin* generator = exportUVWGen(ctx->texmap->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
  bool existed = false;
  TeskPlugin* p = newTexPlugin(ctx->pluginName, "TexTiles", existed, ctx->flags);
  // A plugin that already existed is returned as it stands; only a new one is filled.
  if (!p || existed) return p;
  setPlugin(p, "uvwgen", generator);
  if (mortar)
    setPlugin(p, "color_mortar", mortar);
  else
    setColor(p, "color_mortar", pb->GetColor(0, t));
  if (tiles)
    setPlugin(p, "color_tiles", tiles);
  else
    setColor(p, "color_tiles", pb->GetColor(1, t));
  setTileParams(p, kTilesParams, pb, t);
  return p;
}

TeskPlugin* exportTexSwirl(TexExportContext* ctx) {
  TeskPlugin* second = subAnimTexture(*ctx, kSecondMapSubAnim);
  TeskPlugin* first = subAnimTexture(*ctx, kFirstMapSubAnim);
  IParamBlock2* pb = settingsOf(ctx->texmap);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  TeskPlugin* generator = exportUVWGen(ctx->texmap->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
  bool existed = false;
  TeskPlugin* p = newTexPlugin(ctx->pluginName, "TexSwirl", existed, ctx->flags);
  if (!p || existed) return p;
  setPlugin(p, "uvwgen", generator);
  auto acolor = [&](ParamID id) {
    const AColor c = pb->GetAColor(id, t);
    return TUtils::AColor(c.r, c.g, c.b, c.a);
  };
  // Names and block values cross over: color1 falls back to value 1 and color2 to value 0, with
  // alpha, which the tiles colours do not carry.
  if (first)
    setPlugin(p, "color1", first);
  else
    setAColor(p, "color1", acolor(1));
  if (second)
    setPlugin(p, "color2", second);
  else
    setAColor(p, "color2", acolor(0));
  setTileParams(p, kSwirlParams, pb, t);
  return p;
}

void registerTileMapTranslators() {
  registerTexmapTranslator(kTilesClass, exportTexTiles);
  registerTexmapTranslator(kSwirlClass, exportTexSwirl);
}
