// The dirt map's translator and the deferred fill of its node lists.
#include "export/textures/dirttex.h"

#include "export/scene/node_iterators.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Registered at the end of the file with exportTexDirt. That translator writes values and sub-map
// textures at once but merely records the exclude lists; fillDirtTextureNodeLists turns the
// records into plugin lists in a later step.
const Class_ID kDirtClass(0x2f567899, 0x090d5ea4);

// Block 0.
enum : ParamID {
  kRadius = 0,
  kDistribution = 1,
  kSubdivs = 2,
  kIgnoreForGI = 6,
  kSameObjectOnly = 7,
  kFalloff = 8,
  kRadiusMap = 9,
  kRadiusMapOn = 10,
  kInvertNormal = 11,
  kBlackColor = 12,
  kWhiteColor = 13,
  kBlackMap = 14,
  kBlackMapOn = 15,
  kBlackMapAmount = 16,
  kWhiteMap = 17,
  kWhiteMapOn = 18,
  kWhiteMapAmount = 19,
  kRadiusMapAmount = 20,
  kBias = 21,
  kWorkWithTransparency = 23,
  kMode = 24,
  kEnvironmentOcclusion = 25,
  kAffectReflectionElements = 26,
  kGlossiness = 27,
  kGlossinessMap = 28,
  kGlossinessMapOn = 29,
  kGlossinessMapAmount = 30,
  kDoubleSided = 31,
  kSubdivsAsSamples = 32,
};

// Bit 0 of an exclude list's flags: the list includes rather than excludes.
constexpr ULONG kListIncludes = 0x1;

// The two deferred tables, in the order of the map's exclude lists.
struct ListKind {
  // A reference, so edits through listKinds change the shared table in DeferredLists and not a
  // copy.
  DeferredTriples& table;
  const char* param;
  // Name of the integer parameter that tells whether the nodes are included (1) or excluded (0).
  const char* inclusive;
};
// The row number is also the index passed to GetExcludeList: list 0 becomes "render_nodes" and
// list 1 "affect_result_nodes". Swapping the rows would swap the meaning of the lists.
ListKind listKinds[2] = {{DeferredLists::dirtFirst, "render_nodes", "render_nodes_inclusive"},
                         {DeferredLists::dirtSecond, "affect_result_nodes", "affect_result_nodes_inclusive"}};

// Set by a translated map that offers its lists, cleared by the fill.
bool pending = false;

// A sub-map's value: the map when its switch is on, its amount above 0 and its slot full.
struct MapSlot {
  Texmap* map;
  float amount;
  // When this is false the caller writes the plain value and builds no texture.
  bool used() const { return map && amount > 0.0f; }
};
MapSlot mapSlot(IParamBlock2* pb, ParamID on, ParamID amount, ParamID map, TimeValue t) {
  // The block holds percent: 50 becomes 0.5.
  const float fraction = pb->GetFloat(amount, t) * 0.01f;
  // The switch and amount follow t, but the map slot is read at time 0. A switch that is off gives
  // a null map, so used() is false whatever the amount.
  return {pb->GetInt(on, t) ? pb->GetTexmap(map, 0) : nullptr, fraction};
}

// Writes one colour parameter either as a texture blended with the colour or as the plain colour.
// The plain colour is also the fallback when combineColorTex makes nothing.
void setColorSlot(TeskPlugin* plugin, const TexExportContext& ctx, IParamBlock2* pb, const char* name, const char* slot,
                  ParamID color, ParamID on, ParamID amount, ParamID map) {
  const TimeValue t = ctx.time;
  const Color c = pb->GetColor(color, t);
  const MapSlot s = mapSlot(pb, on, amount, map, t);
  TeskPlugin* combined =
      s.used() ? combineColorTex(ctx.pluginName, slot, t, s.map, c, s.amount, ctx.flags, 1.0f) : nullptr;
  if (combined)
    setPlugin(plugin, name, combined);
  else
    setColor(plugin, name, c);
}

// The first entry of table whose plugin is null or whose owner is map goes (the last entry
// takes its place).
void dropEarlierEntry(DeferredTriples& table, Animatable* map) {
  // Removes at most one entry and does not keep the order: A, B, C, D with B matched becomes A, D,
  // C. If the match is the last entry, the table is just shortened.
  for (int i = 0; i < table.count(); i++)
    if (!table[i].plugin || table[i].owner == map) {
      const int last = table.count() - 1;
      if (i != last) table[i] = table[last];
      table.setCount(last);
      return;
    }
}

}  // namespace

TeskPlugin* exportTexDirt(TexExportContext* ctx) {
  // Done before anything can return early, so the old record goes even if the map now yields no
  // plugin. Otherwise a map exported again would leave its former plugin and list in the table
  // beside the new ones.
  if (isReplaceSet(ctx->flags))
    for (ListKind& kind : listKinds) dropEarlierEntry(kind.table, ctx->texmap);
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, "TexDirt", existed, ctx->flags);
  // Leaving here also skips the recording below, so a second use of the same map does not add its
  // lists twice.
  if (!plugin || existed) return plugin;
  const TimeValue t = ctx->time;
  // Reduces any non-zero switch to 1. Values that are more than switches, such as the mode and
  // subdivs, are read directly instead.
  auto flag = [&](ParamID id) { return pb->GetInt(id, t) != 0 ? 1 : 0; };

  setColorSlot(plugin, *ctx, pb, "white_color", "_white_color", kWhiteColor, kWhiteMapOn, kWhiteMapAmount, kWhiteMap);
  setColorSlot(plugin, *ctx, pb, "black_color", "_black_color", kBlackColor, kBlackMapOn, kBlackMapAmount, kBlackMap);
  const float radius = pb->GetFloat(kRadius, t);
  // The radius follows the scheme of the colours: a texture if the slot is used and one can be
  // built, else the plain number. The plain radius goes into the combining call too.
  const MapSlot radiusMap = mapSlot(pb, kRadiusMapOn, kRadiusMapAmount, kRadiusMap, t);
  TeskPlugin* radiusTex = radiusMap.used() ? combineFloatTexWithResult(ctx->pluginName, "_radius", t, ctx->flags,
                                                                       radiusMap.map, 1.0f, radiusMap.amount, 0, radius)
                                           : nullptr;
  if (radiusTex)
    setPlugin(plugin, "radius", radiusTex);
  else
    setFloat(plugin, "radius", radius);
  setFloat(plugin, "distribution", pb->GetFloat(kDistribution, t));
  setFloat(plugin, "falloff", pb->GetFloat(kFalloff, t));
  setInt(plugin, "subdivs", pb->GetInt(kSubdivs, t));
  // The block stores the bias as one point; the plugin takes it as three separate floats.
  const Point3 bias = pb->GetPoint3(kBias, t);
  setFloat(plugin, "bias_x", bias.x);
  setFloat(plugin, "bias_y", bias.y);
  setFloat(plugin, "bias_z", bias.z);
  setInt(plugin, "ignore_for_gi", flag(kIgnoreForGI));
  setInt(plugin, "consider_same_object_only", flag(kSameObjectOnly));
  setInt(plugin, "invert_normal", flag(kInvertNormal));
  setInt(plugin, "double_sided", flag(kDoubleSided));
  setInt(plugin, "work_with_transparency", flag(kWorkWithTransparency));
  setInt(plugin, "mode", pb->GetInt(kMode, t));
  setInt(plugin, "environment_occlusion", flag(kEnvironmentOcclusion));
  setInt(plugin, "affect_reflection_elements", flag(kAffectReflectionElements));
  setInt(plugin, "subdivs_as_samples", flag(kSubdivsAsSamples));
  const float glossiness = pb->GetFloat(kGlossiness, t);
  const MapSlot glossMap = mapSlot(pb, kGlossinessMapOn, kGlossinessMapAmount, kGlossinessMap, t);
  TeskPlugin* glossTex = glossMap.used() ? combineFloatTex(ctx->pluginName, "_glossiness", t, glossMap.map, glossiness,
                                                           glossMap.amount, ctx->flags, 1)
                                         : nullptr;
  if (glossTex)
    setPlugin(plugin, "glossiness", glossTex);
  else
    setFloat(plugin, "glossiness", glossiness);
  // Fixed at 0; no value of the map is read for it.
  setInt(plugin, "use_texture_for_excluded", 0);

  // A map without this interface records nothing and leaves pending as it was.
  if (auto* lists = static_cast<IDirtExcludeLists*>(ctx->texmap->GetInterface(TK_DIRT_EXCLUDE_INTERFACE_ID))) {
    // Bounded twice: by the two rows of listKinds and by the number of lists the map really
    // offers.
    for (int i = 0; i < 2 && i < lists->NumExcludeLists(); i++) {
      ExclList* list = lists->GetExcludeList(i);
      // An empty list counts if it includes, because including no nodes differs from excluding
      // none. Count 0 with flags 0 is skipped; count 0 with bit 0 set is recorded.
      if (list && (list->Count() > 0 || (list->Flags() & kListIncludes)))
        listKinds[i].table.append({ctx->texmap, plugin, list});
    }
    // Set even if neither list was recorded. The fill then simply walks whatever entries the
    // tables hold.
    pending = true;
  }
  return plugin;
}

// Goes through all entries of both tables, not just those added since the last fill, so one newly
// translated map makes the earlier ones get fresh lists as well.
void fillDirtTextureNodeLists(PluginTable& changed) {
  if (!pending) return;
  for (ListKind& kind : listKinds)
    for (int e = 0; e < kind.table.count(); e++) {
      const DeferredListEntry entry = kind.table[e];
      if (!entry.plugin) continue;
      auto* nodes = new TUtils::DefPluginListParam(kind.param, 0);
      // The list is attached while still empty and then filled through the iterator, so an entry
      // whose nodes yield no plugins still gets an empty list.
      attachTexParam(entry.plugin, nodes);
      // Group heads are walked into their members; a node without a plugin adds nothing.
      NodesToPlugListIterator visit(nodes, 0);
      const int count = entry.list ? entry.list->Count() : 0;
      int missing = 0;
      // Null nodes are counted and reported once per list. Five entries with two nulls give three
      // visits and one warning with the number 2.
      for (int i = 0; i < count; i++)
        if (INode* node = (*entry.list)[i])
          visit.iterate(node);
        else
          missing++;
      if (missing) warnMissingNodes(entry.plugin, kind.param, missing);
      // An entry without a list writes 0, the excluding form.
      setInt(entry.plugin, kind.inclusive, entry.list && (entry.list->Flags() & kListIncludes) ? 1 : 0);
      changed.append(entry.plugin);
    }
  pending = false;
}

bool dirtTextureListsPending() { return pending; }

void registerDirtTexTranslator() {
  registerTexmapTranslator(kDirtClass, exportTexDirt);
  // Puts the fill among the deferred steps; without this the recorded lists would wait unfilled.
  setDeferredFillStep(kFillDirtTextures, fillDirtTextureNodeLists);
}
