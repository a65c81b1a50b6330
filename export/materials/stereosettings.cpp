// The stereoscopic helper's settings plugin and its deferred exclude list.
#include "export/materials/stereosettings.h"

#include <string>

#include "export/materials/settingsframe.h"
#include "export/scene/node_iterators.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/stereohelper.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// Turns an enabled stereoscopic helper node into a settings plugin. The scan step keeps a node in
// helperNode, and exportStereoscopicSettings copies the helper's parameter block into plugin
// parameters. In shade-map mode 2 it also queues the helper's node list in
// DeferredLists::stereoscopic and raises excludePending. fillStereoscopicExcludeList later turns
// the queued nodes into plugin references, so it has to run after those nodes were exported.
// installStereoscopicSettings hands the fill and the reset of helperNode to the scene export.
constexpr const char* kStereoType = "TeskStereoscopicSettings";
// Shade-map mode 2 reuses shading between the eyes outside the excluded nodes.
constexpr int kShadeMapWithExcludes = 2;

// A borrowed pointer: nothing here deletes the node. The clear step resets it so that a later
// export cannot pick up a node that may be gone by then.
INode* helperNode = nullptr;
// A 0/1 flag and not a count: one fill walks all the queued entries, however many exports raised
// it.
int excludePending = 0;

// The class ID is compared before the downcast, so a null helper, a helper without references, an
// empty first reference or one of another class all give null.
IParamBlock2* helperBlock(Object* helper) {
  ReferenceTarget* r = helper && helper->NumRefs() > 0 ? helper->GetReference(0) : nullptr;
  return r && r->ClassID() == Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0) ? static_cast<IParamBlock2*>(r) : nullptr;
}

bool isHelperClass(Object* object) { return object && object->ClassID() == STEREO_HELPER_CLASS_ID; }

// The handle keeps two helpers of the same name apart. Handle 42 with the name "Rig" gives
// "helper_UID42_Rig"; a name without converted text leaves "helper_UID42_".
std::string pluginName(INode* node) {
  std::string name = "helper_UID" + std::to_string(static_cast<unsigned>(node->GetHandle())) + "_";
  const TUtils::CharString utf8(node->GetName());
  if (utf8.ptr()) name += utf8.ptr();
  return name;
}

// The shade-map file as the plugin names it: completed by the host, or bare under the
// strip-paths switch; null when the block holds none.
TUtils::CharString shadeMapFile(IParamBlock2* block, TimeValue t) {
  const MCHAR* stored = block->GetStr(StereoHelperObject::shademap_file, t);
  if (!stored) return TUtils::CharString();
  MSTR path(stored);
  // Under the strip-paths switch the lookup is skipped, because the directory it would find is cut
  // off below anyway.
  if (!SceneExportState::stripPaths) {
    MSTR completed(stored);
    // The stored path stays in use when the host cannot resolve it or answers with an empty one.
    if (IFileResolutionManager::GetInstance()->GetFullFilePath(completed, MaxSDK::AssetManagement::kPhotometricAsset) &&
        completed.Length() > 0)
      path = completed;
  }
  TUtils::CharString utf8(path.data());
  if (SceneExportState::stripPaths && utf8.ptr()) {
    // The path is cut in place, so the string needs a buffer of its own first; otherwise the edit
    // could reach other holders of the same text.
    utf8.unshare();
    stripPathFromFileName(utf8.writableData());
  }
  return utf8;
}

}  // namespace

INode* stereoscopicHelperNode() { return helperNode; }
int stereoscopicExcludePending() { return excludePending; }

bool isStereoscopicHelperEnabled(Object* helper) {
  IParamBlock2* block = helperBlock(helper);
  return block && block->GetInt(StereoHelperObject::enabled, 0) != 0;
}

TeskPlugin* rememberStereoscopicHelper(INode* node) {
  Object* object = node ? node->GetObjectRef() : nullptr;
  // The class check comes before the block is read, since the parameter IDs mean something only in
  // this helper's block. Once a node is remembered, later helpers are ignored.
  if (!helperNode && isHelperClass(object) && isStereoscopicHelperEnabled(object)) helperNode = node;
  return nullptr;
}

TeskPlugin* exportStereoscopicSettings(INode* node, Object* helper, float* resolutionFactor,
                                       const NodeUpdateFlags& flags) {
  using H = StereoHelperObject;
  IParamBlock2* block = helperBlock(helper);
  // The switch is read at time 0, as in isStereoscopicHelperEnabled, so the scan and the export
  // agree even when it is animated.
  if (!node || !block || !block->GetInt(H::enabled, 0)) return nullptr;
  // Everything but the switch follows the time slider.
  const TimeValue now = settingsExportTime();
  const int mode = block->GetInt(H::sm_mode, now);
  bool existed = false;
  const std::string name = pluginName(node);
  TeskPlugin* plugin = PluginManagerUtils::global().newPlugin(
      name.c_str(), kStereoType, existed, {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0});
  // A plugin reported as existing is returned untouched: its parameters are not rewritten,
  // *resolutionFactor is not changed and its list is not queued again.
  if (!plugin || existed) return plugin;

  // Only view 0 can change the factor. Modes 0 and 2 double it when adjusting is on, the other
  // modes halve it when adjusting is off, and the remaining pairs leave it alone: mode 1 gives 0.5
  // with adjust 0 and no change with adjust 1.
  if (resolutionFactor && block->GetInt(H::view, now) == 0) {
    const int adjust = block->GetInt(H::adjust_resolution, now);
    if ((mode == 0 || mode == kShadeMapWithExcludes) && adjust)
      *resolutionFactor = 2.0f;
    else if (mode != 0 && mode != kShadeMapWithExcludes && !adjust)
      *resolutionFactor = 0.5f;
  }

  auto set = [plugin](TUtils::TeskPluginParameter* p) { plugin->setParameter(ParamRegistry::add(p)); };
  auto setInt = [&](const char* n, int v) { set(new TUtils::DefIntParam(n, v, 0)); };
  auto setFloat = [&](const char* n, float v) { set(new TUtils::DefFloatParam(n, v, 0)); };
  setFloat("eye_distance", block->GetFloat(H::eye_distance, now));
  setInt("specify_focus", block->GetInt(H::specify_focus, now) != 0 ? 1 : 0);
  setFloat("focus_distance", block->GetFloat(H::focus_distance, now));
  setInt("focus_method", block->GetInt(H::focus_method, now));
  setInt("interocular_method", block->GetInt(H::interocular_method, now));
  setInt("view", block->GetInt(H::view, now));
  setInt("adjust_resolution", block->GetInt(H::adjust_resolution, now));
  setFloat("top_merge_angle", block->GetFloat(H::top_merge_angle, now));
  setFloat("bottom_merge_angle", block->GetFloat(H::bottom_merge_angle, now));
  setInt("sm_mode", mode);
  setFloat("reuse_threshold", block->GetFloat(H::reuse_threshold, now));
  setInt("float_colors_mode", block->GetInt(H::float_colors_mode, now) != 0 ? 1 : 0);
  const TUtils::CharString file = shadeMapFile(block, now);
  // Without a file the parameter stays unset; no empty string is written.
  if (file.ptr()) set(new TUtils::DefStringParam("shademap_file", file.ptr(), 1));
  setInt("tkst_compression", block->GetInt(H::tkst_compression, now));

  if (mode == kShadeMapWithExcludes) {
    auto* face = static_cast<IStereoHelperExclude*>(helper->GetInterface(STEREO_HELPER_EXCLUDE_INTERFACE_ID));
    ExclList* list = face ? face->GetExcludeList() : nullptr;
    // An empty list matters only as an include list, where it selects no node at all. An empty
    // exclude list changes nothing, so it is not queued and "exclude_list_inclusive" stays unset.
    if (list && (list->Count() > 0 || list->GetInclude())) {
      // The entry refers to the helper's own list, so the fill sees the list as it stands at that
      // moment.
      DeferredLists::stereoscopic.append({helper, plugin, list});
      excludePending = 1;
      setInt("exclude_list_inclusive", list->GetInclude() ? 1 : 0);
    }
  }
  return plugin;
}

void fillStereoscopicExcludeList(PluginTable& rescan) {
  if (!excludePending) return;
  for (const DeferredListEntry& e : DeferredLists::stereoscopic) {
    if (!e.plugin) continue;
    // Each fill starts from a new list parameter, set even when no node ends up in it, so nodes
    // from an earlier fill do not linger.
    auto* list = new TUtils::DefPluginListParam("exclude_list", 0);
    e.plugin->setParameter(ParamRegistry::add(list));
    NodesToPlugListIterator nodes(list, 0);
    if (e.list)
      for (int i = 0; i < e.list->Count(); i++) nodes.iterate((*e.list)[i]);
    rescan.append(e.plugin);
  }
  // Only the flag is lowered here; this function leaves the entries in the table.
  excludePending = 0;
}

// Has to run before the scene export for the fill and the reset to take part in it.
void installStereoscopicSettings() {
  setDeferredFillStep(kFillStereoscopic, fillStereoscopicExcludeList);
  setSceneExportClearStep(kClearStereoHelperNode, [] { helperNode = nullptr; });
}
