// Image sampler and render mask settings.
#include "export/materials/imagesampler.h"

#include <cstring>
#include <unordered_set>

#include "export/materials/settingsframe.h"
#include "export/scene/rendersettings.h"
#include "export/textures/texbuilders.h"
#include "foundation/charstring.h"
#include "foundation/uintrangeset.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendernodes.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"

using TUtils::TeskPlugin;

namespace {

// Block 2 holds the sampler type and the mask choices, and each sampler keeps its settings in a
// block of its own. Values are looked up by number alone, so these and the ParamIDs below must
// match the renderer's blocks.
constexpr BlockID kImageSamplerBlock = 2;
constexpr BlockID kFixedBlock = 19, kAdaptiveBlock = 20, kSubdivisionBlock = 21, kProgressiveBlock = 22;
// Read for one row of the table, "progressive_effectsUpdate"; the other progressive rows come from
// block 22.
constexpr BlockID kSystemBlock = 11;
// Block 2.
enum : ParamID {
  kSamplerTypeParam = 42,
  kShadingRateParam = 314,
  kMaskModeParam = 317,
  kMaskTextureParam = 318,
  kMaskLayersParam = 332,
  kMaskObjectIdsParam = 335,
};
constexpr unsigned kMaxObjectId = 65535;

// The mask waiting for its objects: process-wide, as the deferred pass finds it.
struct PendingMask {
  // True from the moment exportRenderMask meets one of the object modes until a fill lists at
  // least one plugin, or until the clear step resets it.
  bool on = false;
  // Stays set after a successful fill, so renderMaskPlugin() can still answer when nothing waits.
  // The clear step drops it, so the pointer does not carry over into the next export.
  TeskPlugin* plugin = nullptr;
};
PendingMask pendingMask;

// After "type" and "min_shade_rate", by group; a group whose block is missing is left out.
const SettingsParamRow kSamplerParams[] = {
    {"fixed_subdivs", kFixedBlock, 34, kSettingsInt},
    {"dmc_minSubdivs", kAdaptiveBlock, 5, kSettingsInt},
    {"dmc_maxSubdivs", kAdaptiveBlock, 2, kSettingsInt},
    {"dmc_threshold", kAdaptiveBlock, 262, kSettingsFloat},
    {"dmc_adaptive_method", kAdaptiveBlock, 350, kSettingsInt},
    {"subdivision_minRate", kSubdivisionBlock, 36, kSettingsInt},
    {"subdivision_maxRate", kSubdivisionBlock, 37, kSettingsInt},
    {"subdivision_jitter", kSubdivisionBlock, 39, kSettingsInt},
    {"subdivision_threshold", kSubdivisionBlock, 38, kSettingsFloat},
    {"subdivision_edges", kSubdivisionBlock, 84, kSettingsInt},
    {"subdivision_normals", kSubdivisionBlock, 86, kSettingsInt},
    {"subdivision_normals_threshold", kSubdivisionBlock, 87, kSettingsFloat},
    {"progressive_minSubdivs", kProgressiveBlock, 306, kSettingsInt},
    {"progressive_maxSubdivs", kProgressiveBlock, 307, kSettingsInt},
    {"progressive_threshold", kProgressiveBlock, 308, kSettingsFloat},
    {"progressive_maxTime", kProgressiveBlock, 309, kSettingsFloat},
    {"progressive_bundleSize", kProgressiveBlock, 310, kSettingsInt},
    {"progressive_showMask", kProgressiveBlock, 311, kSettingsInt},
    {"progressive_progNoiseThreshold", kProgressiveBlock, 351, kSettingsInt},
    {"progressive_effectsUpdate", kSystemBlock, 364, kSettingsInt},
};

void setInt(TeskPlugin* p, const char* name, int value) {
  p->setParameter(ParamRegistry::add(new TUtils::DefIntParam(name, value, 0)));
}

// The nodes the host mode names, each once, in order.
class MaskNodes {
 public:
  // Drops null and repeated nodes and keeps the place of the first: A, B, A gives A, B. The set
  // does the checking, so AppendNode is told to accept duplicates.
  void add(INode* node) {
    if (node && seen_.insert(node).second) nodes.AppendNode(node, true);
  }
  INodeTab nodes;

 private:
  std::unordered_set<INode*> seen_;
};

// An include list gives its own nodes, an exclude list the complement within the exported nodes.
// Without the interface or the list nothing is added, and the caller then finds no plugins to
// list.
void collectRenderMaskList(Renderer* renderer, MaskNodes& out) {
  auto* face = static_cast<ITkRenderer*>(renderer->GetInterface(TKRENDER_INTERFACE_ID));
  ExclList* list = face ? face->getRenderMaskList() : nullptr;
  if (!list) return;
  if (list->GetInclude()) {
    for (int i = 0; i < list->Count(); i++) out.add((*list)[i]);
    return;
  }
  // An exclude list masks every exported node outside it (and outside its groups).
  INodeTab excluded;
  for (int i = 0; i < list->Count(); i++)
    if (INode* n = (*list)[i]) excluded.AppendNode(n);
  // Has to run before the complement is taken: a group on the list stands for its members too,
  // which would otherwise count as outside and be masked.
  TUtils::expandRenderNodesTab(excluded, nullptr);
  std::unordered_set<INode*> outside;
  for (int i = 0; i < excluded.Count(); i++) outside.insert(excluded[i]);
  NodeTable exported;
  collectAllExportedNodes(exported);
  // With A, B and C exported and B excluded, A and C are added, in the table's order. An empty
  // exclude list adds every exported node.
  for (INode* n : exported)
    if (!outside.count(n)) out.add(n);
}

// The block stores layers by name, so a null name or one that matches no layer is passed over
// without a warning.
void collectLayers(IParamBlock2* block, MaskNodes& out) {
  auto* layers = static_cast<ILayerManager*>(GetCOREInterface(LAYER_MANAGER_INTERFACE_ID));
  if (!layers) return;
  for (int i = 0; i < block->Count(kMaskLayersParam); i++) {
    const MCHAR* name = block->GetStr(kMaskLayersParam, 0, i);
    ILayer* layer = name ? layers->GetLayer(MSTR(name)) : nullptr;
    if (!layer) continue;
    INodeTab nodes;
    layer->Nodes(nodes);
    for (int n = 0; n < nodes.Count(); n++) out.add(nodes[n]);
  }
}

// The mode and the list are written together, and only when the text gives at least one ID. With
// empty or unusable text the plugin gets neither.
void addObjectIds(TeskPlugin* plugin, IParamBlock2* block) {
  const MCHAR* text = block->GetStr(kMaskObjectIdsParam, 0);
  const TUtils::CharString utf8(text);
  UIntRangeSet ids;
  if (ids.parse(utf8.ptr(), 0, kMaxObjectId) <= 0 || ids.empty()) return;
  // The pointer is kept because the values are appended after the list has been set on the plugin.
  auto* list = new TUtils::DefIntListParam("render_mask_object_ids", 0);
  plugin->setParameter(ParamRegistry::add(list));
  setInt(plugin, "render_mask_mode", kMaskObjectIds);
  // The engine's list takes single IDs, so ranges are written out: 3 to 5 becomes 3, 4, 5.
  UIntRangeSet::IterationState state;
  ids.beginIteration(state);
  unsigned id = 0;
  while (ids.nextValue(state, id)) list->getValues().append(static_cast<int>(id));
}

// Without a map this returns before any mode is written, unlike the "none" mode, which writes 0
// explicitly.
void addMaskTexture(const NodeUpdateFlags& flags, TeskPlugin* plugin, IParamBlock2* block) {
  Texmap* map = block->GetTexmap(kMaskTextureParam, 0);
  if (!map) return;
  TeskPlugin* texture = combineFloatTex(nullptr, "RendMaskTex", settingsExportTime(), map, 1.0f, 1.0f, flags, 0);
  // A map that gives no texture would mask with a texture of no value: no mask then.
  const char* type = texture ? pluginTypeName(texture) : nullptr;
  // A non-null plugin is not enough here: only the combining type shows that the map really gave a
  // texture.
  if (!type || std::strcmp(type, "TexCombineFloat") != 0) {
    warnSettings("Render mask texture gives no texture; the render is not masked");
    return;
  }
  // Set after the check, so a rejected map leaves neither a mode nor a texture on the plugin.
  setInt(plugin, "render_mask_mode", kMaskTexture);
  plugin->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("render_mask_texture", texture, nullptr, 0)));
}

}  // namespace

bool renderMaskPending() { return pendingMask.on; }
TeskPlugin* renderMaskPlugin() { return pendingMask.plugin; }

// Called at once by exportRenderMask, and again by the deferred pass when that first try found no
// exported plugin. The pass hands over only the rescan table, so the renderer, its block and the
// mode are looked up again here.
int exportRenderMaskObjects(PluginTable& rescan) {
  Renderer* renderer = getProductionRenderer();
  IParamBlock2* block = renderer ? renderer->GetParamBlockByID(kImageSamplerBlock) : nullptr;
  if (!pendingMask.on || !pendingMask.plugin || !block) return 0;
  MaskNodes mask;
  switch (settingsInt(block, kMaskModeParam)) {
    case kHostMaskSelection:
      if (Interface* ip = GetCOREInterface())
        for (int i = 0; i < ip->GetSelNodeCount(); i++) mask.add(ip->GetSelNode(i));
      break;
    case kHostMaskList: collectRenderMaskList(renderer, mask); break;
    case kHostMaskLayers: collectLayers(block, mask); break;
    default: return 0;
  }
  // Applies to all three object modes, so a group that was selected, listed or on a layer is
  // masked through its members.
  TUtils::expandRenderNodesTab(mask.nodes, nullptr);
  // Nodes that were never exported have no plugin to list: they are left out, and the
  // exported-node registry is only read, never grown.
  std::vector<TeskPlugin*> plugins;
  for (int i = 0; i < mask.nodes.Count(); i++)
    if (TeskPlugin* p = getNodeListPlugin(mask.nodes[i])) plugins.push_back(p);
  // Leaving before the list is made writes nothing to the plugin and keeps the mask waiting, so a
  // later call can try again.
  if (plugins.empty()) return 0;
  auto* list = new TUtils::DefPluginListParam("render_mask_objects", 0);
  pendingMask.plugin->setParameter(ParamRegistry::add(list));
  // Indices count the plugins found, not the nodes, which leaves no gaps: with A, B, C and B not
  // exported, A gets 0, C gets 1 and the answer is 2.
  for (size_t j = 0; j < plugins.size(); j++) list->setObjectWithOutput(plugins[j], nullptr, static_cast<int>(j), 0.0);
  // The list only masks with its mode, also when it is filled after the image sampler.
  setInt(pendingMask.plugin, "render_mask_mode", kMaskObjects);
  rescan.append(pendingMask.plugin);
  pendingMask.on = false;
  return static_cast<int>(plugins.size());
}

void exportRenderMask(const NodeUpdateFlags& flags, TeskPlugin* plugin, Renderer* renderer) {
  IParamBlock2* block = renderer ? renderer->GetParamBlockByID(kImageSamplerBlock) : nullptr;
  if (!block || !plugin) return;
  // Written for every mask mode, including none: 0 with the production settings, 1 otherwise.
  setInt(plugin, "render_mask_clear", SceneExportState::useProductionSettings ? 0 : 1);
  switch (settingsInt(block, kMaskModeParam)) {
    case kHostMaskNone: setInt(plugin, "render_mask_mode", kMaskNone); break;
    case kHostMaskTexture: addMaskTexture(flags, plugin, block); break;
    case kHostMaskSelection:
    case kHostMaskList:
    case kHostMaskLayers: {
      // The fill below tests both fields, so they must be set before the call.
      pendingMask.on = true;
      pendingMask.plugin = plugin;
      // The rescan entry is discarded, as the caller is still exporting this plugin. Objects that
      // already have plugins are listed right away; a count of 0 leaves the mask to the deferred
      // pass.
      PluginTable scratch;
      if (exportRenderMaskObjects(scratch) < 1) warnSettings("%s", kRenderMaskEmptyText);
      break;
    }
    case kHostMaskObjectIds: addObjectIds(plugin, block); break;
    default: break;
  }
}

TeskPlugin* exportSettingsImageSampler(const NodeUpdateFlags& flags) {
  SettingsExport e(*findSettingsPluginRow("SettingsImageSampler"), flags);
  if (!e.findSources()) return nullptr;
  // When create() answers false the parameters are left alone, but the blocks are still recorded
  // below.
  if (e.create()) {
    IParamBlock2* b = e.mainBlock();
    e.addIntFrom("type", b, kSamplerTypeParam);
    // The block's shading rate counts only with the production settings; otherwise the rate is
    // fixed at 1.
    e.addInt("min_shade_rate", SceneExportState::useProductionSettings ? settingsInt(b, kShadingRateParam) : 1);
    addSettingsParams(e, kSamplerParams);
    exportRenderMask(flags, e.plugin(), e.renderer());
  }
  // The sampler groups' blocks lead back to this plugin too: each is read only here.
  for (BlockID id : {kFixedBlock, kAdaptiveBlock, kSubdivisionBlock, kProgressiveBlock})
    e.record(e.block(id), kSettingsCategorySettings);
  e.record(e.mainBlock(), kSettingsCategorySettings);
  return e.finish();
}

// Needed before the first export: without the fill step a mask whose objects are exported after
// the sampler would stay unfilled, and without the clear step it would still be waiting in the
// next export.
void installImageSampler() {
  setDeferredFillStep(kFillRenderMasks, [](PluginTable& rescan) { exportRenderMaskObjects(rescan); });
  setSceneExportClearStep(kClearRenderMask, [] { pendingMask = PendingMask(); });
}
