// The distance map's translator and the deferred fill of its object lists.
#include "export/textures/distancetex.h"

#include <cmath>
#include <unordered_set>

#include "export/scene/node_iterators.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/rendernodes.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Registered at the end of the file with exportTexDistance. That translator writes the distance
// and the four colours at once and records maps that list objects; fillDistanceTextureObjects
// reads those object lists later.
const Class_ID kDistanceClass(0x0b9e201e, 0x16a87d9b);

// Block 0.
enum : ParamID {
  kDistance = 4,
  kObjects = 13,
  kDistanceMap = 14,
  kDistanceMapOn = 15,
  kDistanceMapAmount = 16,
  kInsideSolid = 17,
  kOutsideSolid = 18,
  kInsideSeparate = 23,
  kOutsideSeparate = 24,
};

// A colour slot: its colour, map, switch and amount in percent.
struct ColorSlot {
  const char* param;
  const char* suffix;
  // Ids in block 0, in this order, which the rows of kColorSlots must follow.
  ParamID color, map, on, amount;
};
// The four ids of a slot are consecutive but the slots are not: "near_tex" has its colour at 5,
// map at 6, switch at 7 and amount at 8, while "outside_tex" starts at 19.
const ColorSlot kColorSlots[] = {
    {"far_tex", "_far_tex", 0, 1, 2, 3},
    {"near_tex", "_near_tex", 5, 6, 7, 8},
    {"inside_tex", "_inside_tex", 9, 10, 11, 12},
    {"outside_tex", "_outside_tex", 19, 20, 21, 22},
};

// Tolerance for treating an amount as 0 or 1 and a distance as 0.
constexpr float kEpsilon = 1e-6f;

// Set by a recorded map, cleared by the fill.
bool pending = false;

// The plugin of an output of another plugin.
void setOutput(TeskPlugin* p, const char* name, TeskPlugin* source, const char* output) {
  // Links to a named output of the source, such as "product" or "sum", which is how the float
  // operations are chained.
  attachTexParam(p, new TUtils::DefPluginParam(name, source, output, 0));
}

// "distance": the plain value, or the texture's intensity scaled through float operations to
// d x (a x t + 1 - a), or d x t when the amount a is 1.
void setDistance(TeskPlugin* plugin, const TexExportContext& ctx, IParamBlock2* pb) {
  const TimeValue t = ctx.time;
  const int on = pb->GetInt(kDistanceMapOn, t);
  const float a = pb->GetFloat(kDistanceMapAmount, t) * 0.01f;
  const float d = pb->GetFloat(kDistance, t);
  Texmap* map = pb->GetTexmap(kDistanceMap, t);
  // At amount 0 the factor a x t + 1 - a is 1, and at distance 0 the product is 0 for any texture.
  // In both cases the plain value gives the same result without extra plugins.
  if (!map || !on || std::fabs(a) < kEpsilon || std::fabs(d) < kEpsilon) {
    setFloat(plugin, "distance", d);
    return;
  }
  // Root of the names in this chain; each operation adds its own ending to it, which keeps them
  // apart.
  const TUtils::CharString n = plainSubName(ctx.pluginName, nullptr, "_distance_tex");
  TeskPlugin* texture = exportTexmap(t, map, ctx.flags, n.ptr(), nullptr);
  if (!texture) return;
  // These two track the end of the chain: the plugin and the output that the next operation reads.
  TeskPlugin* source = texture;
  const char* sourceOutput = "out_intensity";
  bool existed = false;
  // Blends the texture towards 1 by its amount. With a = 0.25, t = 0.5 and d = 8, the product is
  // 0.125, the sum with 0.75 is 0.875, and the final distance is 7. At a = 1 both operations are
  // left out and the intensity goes straight to the last multiplication.
  if (std::fabs(a - 1.0f) > kEpsilon) {
    TeskPlugin* mult = newTexPlugin(plainSubName(n.ptr(), nullptr, "_texMult").ptr(), "TexFloatOp", existed, ctx.flags);
    if (mult && !existed) {
      setOutput(mult, "float_a", source, sourceOutput);
      setFloat(mult, "float_b", a);
      TeskPlugin* add =
          newTexPlugin(plainSubName(n.ptr(), nullptr, "_texMult_add").ptr(), "TexFloatOp", existed, ctx.flags);
      if (add && !existed) {
        setOutput(add, "float_a", mult, "product");
        setFloat(add, "float_b", 1.0f - a);
        // The end of the chain moves here, once both operations are wired, so the multiplication
        // by d reads the blended value.
        source = add;
        sourceOutput = "sum";
      }
    }
  }
  TeskPlugin* scaled =
      newTexPlugin(plainSubName(n.ptr(), nullptr, "_dist_texMult").ptr(), "TexFloatOp", existed, ctx.flags);
  if (!scaled || existed) return;
  setOutput(scaled, "float_a", source, sourceOutput);
  setFloat(scaled, "float_b", d);
  setOutput(plugin, "distance", scaled, "product");
}

// Hands each node to the list once, however many group heads reach it.
class DistinctNodesToPlugList : public NodesToPlugListIterator {
 public:
  using NodesToPlugListIterator::NodesToPlugListIterator;
  void processNode(INode* node) override {
    // insert reports false for a node already in the set, and the base class then never sees it.
    // The set lasts as long as the iterator, so repeats are caught across all the calls made for
    // one list.
    if (seen_.insert(node).second) NodesToPlugListIterator::processNode(node);
  }

 private:
  std::unordered_set<INode*> seen_;
};

}  // namespace

// The plugin is requested before the block is checked, so a map without a block still gives a
// plugin, with none of its parameters written here.
TeskPlugin* exportTexDistance(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  DeferredTriples& table = DeferredLists::distanceTextures;
  // Drops the record of an earlier export of this map, which would otherwise be filled alongside
  // the new one.
  if (isReplaceSet(ctx->flags) && table.count() > 0) removeFromDeferredTriples(table, ctx->texmap, nullptr);
  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, "TexDistance", existed, ctx->flags);
  if (!plugin || existed || !pb) return plugin;
  const TimeValue t = ctx->time;

  setInt(plugin, "inside_separate", pb->GetInt(kInsideSeparate, t) ? 1 : 0);
  setInt(plugin, "inside_solid", pb->GetInt(kInsideSolid, t) ? 1 : 0);
  setInt(plugin, "outside_separate", pb->GetInt(kOutsideSeparate, t) ? 1 : 0);
  setInt(plugin, "outside_solid", pb->GetInt(kOutsideSolid, t) ? 1 : 0);
  setDistance(plugin, *ctx, pb);
  // For each colour the texture is used if the switch is on, the amount is above 0, a map is
  // present and the combination succeeds; in all other cases the plain colour is written. The map
  // slot is read at time 0, the rest at t.
  for (const ColorSlot& s : kColorSlots) {
    const Color color = pb->GetColor(s.color, t);
    const float amount = pb->GetFloat(s.amount, t) * 0.01f;
    Texmap* map = pb->GetTexmap(s.map, 0);
    TeskPlugin* combined = nullptr;
    if (pb->GetInt(s.on, t) && amount > 0.0f && map)
      combined = combineColorTex(ctx->pluginName, s.suffix, t, map, color, amount, ctx->flags, 1.0f);
    if (combined)
      setPlugin(plugin, s.param, combined);
    else
      setColor(plugin, s.param, color);
  }
  if (pb->Count(kObjects) > 0) {
    // The entry has no list of its own: the fill goes back to the owner's block and reads the
    // objects from there.
    table.append({ctx->texmap, plugin, nullptr});
    pending = true;
  }
  return plugin;
}

void fillDistanceTextureObjects(PluginTable& changed) {
  if (!pending) return;
  Interface* ip = GetCOREInterface();
  // Object nodes are looked up at the host's current time, or at 0 if there is no core interface.
  const TimeValue now = ip ? ip->GetTime() : 0;
  DeferredTriples& table = DeferredLists::distanceTextures;
  // By index, on a copy of the entry: a node exported on the way may record further maps.
  for (int e = 0; e < table.count(); e++) {
    const DeferredListEntry entry = table[e];
    // The block is fetched again from the recorded map. Entries without an owner, block or plugin
    // are passed over and their plugins are not added to changed.
    IParamBlock2* pb = entry.owner ? entry.owner->GetParamBlock(0) : nullptr;
    if (!pb || !entry.plugin) continue;
    auto* objects = new TUtils::DefPluginListParam("objects", 0);
    attachTexParam(entry.plugin, objects);

    // The listed nodes once each (a set, not a scan of the table: lists may be long).
    INodeTab nodes;
    // Keeps the order of first appearance: A, B, A gives A, B. Null nodes are counted for the
    // warning and not inserted.
    std::unordered_set<INode*> listed;
    const int count = pb->Count(kObjects);
    int missing = 0;
    for (int i = 0; i < count; i++) {
      INode* node = pb->GetINode(kObjects, now, i);
      if (!node) missing++;
      if (node && listed.insert(node).second) nodes.Append(1, &node);
    }
    if (missing) warnMissingNodes(entry.plugin, "objects", missing);
    // Works on the tab itself, so the loop below asks for nodes.Count() again instead of reusing
    // count.
    TUtils::expandRenderNodesTab(nodes, nullptr);

    DistinctNodesToPlugList visit(objects, 1);
    for (int i = 0; i < nodes.Count(); i++) {
      INode* node = nodes[i];
      if (!node) continue;
      // A group head is replaced by its children, which the iterator walks. Other nodes go
      // directly to processNode, which still applies the check for repeats, so a node both listed
      // and inside a listed group is added once.
      if (node->IsGroupHead()) {
        for (int c = 0; c < node->NumberOfChildren(); c++) visit.iterate(node->GetChildNode(c));
      } else {
        visit.processNode(node);
      }
    }
    changed.append(entry.plugin);
  }
  // Cleared after the loop. Maps recorded while it ran are covered too, because the loop compares
  // with table.count() anew in each round.
  pending = false;
}

bool distanceTexturesPending() { return pending; }

void registerDistanceTexTranslator() {
  registerTexmapTranslator(kDistanceClass, exportTexDistance);
  setDeferredFillStep(kFillDistanceTextures, fillDistanceTextureObjects);
}
