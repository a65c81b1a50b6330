// Reference messages, node events and notifications of a running session.
#include "session/scenetracking.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "export/scene/exportertables.h"
#include "export/scene/pendingchanges.h"
#include "foundation/debugprint.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/object.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "plugins/wrapperlist.h"
#include "session/enginesettings.h"
#include "session/jxpopupmenu.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/renderdialogs.h"
#include "session/rendererparams.h"
#include "session/sceneversions.h"
#include "session/viewchanges.h"
#include "session/viewhandlers.h"
#include "session/overridemtl.h"
#include "session/sessionsettings.h"
#include "session/teskjxmax.h"
#include "vrdisplay/stereodisplay.h"

namespace {

constexpr int kNoRecord = 15;
constexpr int kNotifyEnginePause = 20, kNotifyEngineRestore = 21;
constexpr PartID kPartMaterialAll = 0xA00037FFu;
constexpr int kCommandMode9 = 9;
// The registry's category of a texture's UVW generator, and the production renderer's
// colour-mapping block.
constexpr int kCategoryUVWGenerator = 8;
constexpr BlockID kColorMappingBlock = 11;

// Edit tracking of the session.
struct TrackingState {
  bool active = false;
  int editingParams = 0;
  int lastCategory = kNoRecord;
  int lastSettingsBlock = -1;  // the production block of the last settings message
  int commandMode = 0;
  // Objects changed while a parameter edit runs, applied when it ends.
  std::map<ReferenceTarget*, PluginRecord*> editBatch;
};
TrackingState tracking;

PluginManagerUtils& factory() { return PluginManagerUtils::global(); }

// Reports a handler's failure to the host's progress object and the on-screen log.
void reportFailure(TeskJxMax* r, const char* handler, bool lineFeed) {
  std::string text = std::string("Error during Tesk Jx '") + handler + "'...";
  if (!r) return;
  r->progressFace()->error("%s%s", text.c_str(), lineFeed ? "\n" : "");
  std::u16string wide(text.begin(), text.end());
  r->logMessage(wide.c_str());
}

// The session's renderer as the wrapper list and the plugin factory reach it.
class SessionRendererLink : public JxSessionRenderer {
 public:
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& part,
                             RefMessage message) override {
    return activeRenderer ? activeRenderer->NotifyRefChanged(changeInt, target, part, message) : REF_SUCCEED;
  }
  void reexportNode(INode* node, TimeValue t, int isNew) override {
    if (activeRenderer) reexportSceneNode(activeRenderer, node, t, isNew);
  }
  int getInProcRendering() override { return activeRenderer ? activeRenderer->inProcess : 0; }
};
SessionRendererLink rendererLink;

void objectLeftWrapperList(void*, ReferenceTarget* object) {
  if (object && object->SuperClassID() == BASENODE_CLASS_ID) collectorNodeDeleted(static_cast<INode*>(object));
}

// An edit-gated change: while a parameter edit runs, the object waits in the batch.
bool gate(PluginRecord* record, ReferenceTarget* object) {
  if (!tracking.editingParams) return true;
  record->pendingFlags |= 1;
  tracking.editBatch[object] = record;
  return false;
}

// The same for objects that are not lights: the change waits in the record's bit only.
bool gateObject(PluginRecord* record) {
  if (!tracking.editingParams) return true;
  record->pendingFlags |= 1;
  return false;
}

// The end of an edit applies what the edit held back.
bool endOfEdit(RefMessage message, PluginRecord* record) {
  if (message != REFMSG_END_EDIT || !(record->pendingFlags & 1)) return false;
  record->pendingFlags &= ~1;
  return true;
}

// The host is deleting target: nothing of the session may keep its address.
void forgetEditedObject(ReferenceTarget* target) { tracking.editBatch.erase(target); }

// The deletion of a non-node object's plugin.
void objectDeleted(ReferenceTarget* target) {
  forgetEditedObject(target);
  detachDeletedObject(target);
}

int processEditBatch(TeskJxMax* r, const NodeUpdateFlags& flags) {
  int changed = 0;
  SessionChangeScope updating;
  std::map<ReferenceTarget*, PluginRecord*> batch;
  batch.swap(tracking.editBatch);
  for (auto& [object, record] : batch) {
    record->pendingFlags &= ~1;
    if (record->category == kCategoryGeometryNode) {
      if (updateNode(r, static_cast<INode*>(object), record, flags)) changed = 1;
    } else if (record->category == kCategoryLightNode) {
      updateLight(r, static_cast<INode*>(object), record);
      changed = 1;
    }
  }
  return changed;
}

int nodeMessage(TeskJxMax* r, RefMessage message, PartID part, PluginRecord* record, INode* node) {
  if (message == REFMSG_TARGET_DELETED) {
    forgetEditedObject(node);
    detachDeletedNode(node);
    return 1;
  }
  bool due = false;
  switch (message) {
    case REFMSG_NODE_RENDERING_PROP_CHANGED:
      due = part == PART_NODE_RENDER_VISIBILITY || part == PART_NODE_RENDERABLE || part == 0;
      break;
    case REFMSG_NODE_GI_PROP_CHANGED: due = true; break;
    case REFMSG_NODE_MATERIAL_CHANGED: due = node->GetMtl() != getExportedNodeMtl(node); break;
    case REFMSG_NODE_LIGHT_PROP_CHANGED: due = (part & PART_NODE_LIGHT_ON) != 0; break;
    case REFMSG_NODE_DISPLAY_PROP_CHANGED:
      // The record keeps the hidden state of the node's last export.
      due = (node->IsNodeHidden(FALSE) ? 1 : 0) != record->extraA;
      break;
    default: break;
  }
  // While the host's command mode 9 runs, selection messages stand for its changes; its end
  // applies them.
  CommandMode* mode = GetCOREInterface()->GetCommandMode();
  const bool inMode9 = mode && mode->ID() == kCommandMode9;
  if (inMode9 && message == REFMSG_TARGET_SELECTIONCHANGE) {
    due = true;
    tracking.commandMode = kCommandMode9;
  } else if (tracking.commandMode == kCommandMode9 && !inMode9) {
    tracking.commandMode = 0;
    due = true;
  }
  if (endOfEdit(message, record)) due = true;
  if (!due) return 0;
  NodeUpdateFlags flags = defaultUpdateFlags();
  if (message == REFMSG_NODE_RENDERING_PROP_CHANGED) {
    flags.setLevel(0);
    using F = NodeUpdateFlags;
    flags.partFlags =
        static_cast<uint8_t>((flags.partFlags & ~(F::kTransformPart | F::kMaterialPart)) | F::kWrapperPart);
  }
  if (tracking.editBatch.empty()) return updateNode(r, node, record, flags);
  return processEditBatch(r, flags);
}

int lightMessage(TeskJxMax* r, RefMessage message, PartID part, PluginRecord* record, INode* light) {
  if (message == REFMSG_TARGET_DELETED) {
    if (SceneExportState::sunNode == light) SceneExportState::sunNode = nullptr;
    forgetEditedObject(light);
    detachDeletedNode(light);
    return 1;
  }
  bool due = false;
  if (message == REFMSG_NODE_LIGHT_PROP_CHANGED && (part & PART_NODE_LIGHT_ON)) due = true;
  if (message == REFMSG_NODE_DISPLAY_PROP_CHANGED && !light->IsNodeHidden(FALSE) && record->extraA) due = true;
  if ((part & PART_EXTENSION) || (message == REFMSG_CHANGE && (part == PART_ALL || part == 3)))
    if (gate(record, light)) due = true;
  if (endOfEdit(message, record)) due = true;
  if (!due) return 0;
  SessionChangeScope updating;
  if (tracking.editBatch.empty()) {
    updateLight(r, light, record);
    return 1;
  }
  return processEditBatch(r, defaultUpdateFlags());
}

int materialMessage(TeskJxMax* r, RefMessage message, PartID part, PluginRecord* record, Mtl* material) {
  if (message == REFMSG_TARGET_DELETED) {
    objectDeleted(material);
    return 1;
  }
  bool due = false;
  if (message == REFMSG_CHANGE &&
      (part == PART_ALL || part == kPartMaterialAll || part == 3 || part == 4 || part == 0)) {
    // An edit's changes wait in the record's bit (materials are not part of the batch).
    due = gateObject(record);
  }
  if (endOfEdit(message, record)) due = true;
  if (!due) return 0;
  if (!changesDeferred()) return updateMaterial(r, material, record);
  NodeUpdateFlags flags;
  flags.setLevel(1);
  flags.partFlags = NodeUpdateFlags::kFullExportParts;
  PendingSceneChanges::global().addObject(material, kPendingMaterial, flags, nullptr);
  return 0;
}

const char* notificationHandlerName(int code) {
  switch (code) {
    case NOTIFY_NODE_CREATED: return "NotifyNodeCreated";
    case NOTIFY_NODE_USER_PROPS_CHANGED: return "NotifyUserPropChanged";
    case NOTIFY_NODE_RENDER_PROPS_CHANGED: return "NotifyRenderPropChanged";
    default: return nullptr;
  }
}

// The override material the session's nodes were last exported with (a change to the same
// material exports nothing again).
Mtl* rememberedOverrideMtl = nullptr;

// Another renderer runs the session: it renders with what the user set on this one.
void copyToSessionRenderer(TeskJxMax* r, ParamID id) {
  TeskJxMax* session = activeRenderer;
  if (!session || session == r || !session->pblock || !r->pblock) return;
  IParamBlock2* from = r->pblock;
  IParamBlock2* to = session->pblock;
  const TimeValue t = GetCOREInterface()->GetTime();
  switch (from->GetParameterType(id)) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC: to->SetValue(id, t, from->GetFloat(id, t)); break;
    case TYPE_INT:
    case TYPE_BOOL: to->SetValue(id, t, from->GetInt(id, t)); break;
    case TYPE_MTL: to->SetValue(id, t, from->GetMtl(id, t)); break;
    default: break;
  }
}

// The renderer's own block: engine settings and the stereo display's settings that change at
// once, the override material, the log's settings; the rest waits for the settings dialogs.
void ownBlockMessage(TeskJxMax* r) {
  using namespace jxparams;
  IParamBlock2* pb = r->pblock;
  if (!pb) return;
  RendererParams p(pb);
  const ParamID id = pb->LastNotifyParamID();
  rendererParamChanged(r, id);
  // The engine's own settings change at once; without an engine there is nothing to do.
  if (isEngineSetting(id)) {
    if (!r->engineControl) return;
    applyEngineSetting(r->engineControl, pb, id);
    if (id == traceDepth || id == gi_depth) {
      if (!activeRenderer || activeRenderer == r)
        PendingSceneChanges::global().markSettingsDirty(kSettingsEngine);
      else
        copyToSessionRenderer(r, id);
    }
    return;
  }
  const bool runsSession = activeRenderer == r && tracking.active;
  switch (id) {
    case overrideMtl_on:
    case overrideMtl_excl_type:
    case overrideMtl_excl_objectIDs:
    case overrideMtl_excl_layers:
      // The dialog's handler has copied them to the session's renderer; only that one
      // changes what its nodes wear.
      if (!runsSession) break;
      setSessionOverrideMtl(p.getInt(overrideMtl_on), p.getMtl(overrideMtl_mtl));
      reexportOverriddenMaterials(r);
      break;
    case overrideMtl_mtl: {
      copyToSessionRenderer(r, id);
      Mtl* mtl = p.getMtl(overrideMtl_mtl);
      if (mtl == rememberedOverrideMtl) break;
      rememberedOverrideMtl = mtl;
      if (!runsSession) break;
      setSessionOverrideMtl(p.getInt(overrideMtl_on), mtl);
      reexportOverriddenMaterials(r);
      break;
    }
    case showStatistics:
    case warn_unsupported:
    case warn_nonPhysical:
    case msg_delay: {
      TeskJxMax* session = activeRenderer && activeRenderer != r ? activeRenderer : nullptr;
      for (TeskJxMax* to : {r, session}) {
        if (!to) continue;
        if (id == showStatistics) to->showStatisticsOn = p.getInt(showStatistics);
        if (id == warn_unsupported) to->warnUnsupportedOn = p.getInt(warn_unsupported);
        if (id == warn_nonPhysical) to->warnNonPhysicalOn = p.getInt(warn_nonPhysical);
        if (id == msg_delay) to->messageDelay = p.getFloat(msg_delay);
      }
      break;
    }
    // The process's stereo display follows the eye order and the headset switch at once.
    case stereo_swapLR:
      if (stereoDisplay) stereoDisplay->setSwapEyes(p.getInt(stereo_swapLR) != 0);
      break;
    case stereo_followHeadset:
      if (stereoDisplay) stereoDisplay->setRenderMaskDisabled(p.getInt(stereo_followHeadset) == 0);
      break;
    case stereo_eye_distance:
    case stereo_focus:
    case top_merge_angle:
    case bottom_merge_angle:
      // The engine takes the eyes at once; the render view follows with the next flush.
      if (!r->engineControl) break;
      applyEngineStereo(r->engineControl, r);
      updateRenderView(r, r->cameraNode, 0);
      break;
    case fitToTFB:
      copyToSessionRenderer(r, id);
      if (activeRenderer) activeRenderer->fitImageToWindow();
      break;
    default: break;
  }
}

// The production renderer's override material, its switch and its exclusion settings (in
// its options block).
constexpr ParamID kProdOverrideMtlOn = 218, kProdOverrideMtl = 219;
constexpr ParamID kProdOverrideExcludeFirst = 353, kProdOverrideExcludeLast = 355;
Mtl* rememberedProdOverrideMtl = nullptr;

// The production renderer's settings that change the lights: the hidden-lights switch
// exports every light again; the default-lights mode and the GI switch decide on the
// default lights. Its override material's settings export every node's material again.
void productionSettingsMessage(TeskJxMax* r, RefTargetHandle target) {
  IParamBlock2* options = r->productionBlock(prodparams::optionsBlock);
  IParamBlock2* gi = r->productionBlock(prodparams::giBlock);
  const ParamID optionsId = options ? options->LastNotifyParamID() : -1;
  const ParamID giId = gi ? gi->LastNotifyParamID() : -1;
  if (target == options && optionsId == prodparams::hiddenLightsOn) {
    std::vector<INode*> lights;
    for (auto& [key, record] : factory().records)
      if (record->category == kCategoryLightNode && !record->deleted)
        lights.push_back(reinterpret_cast<INode*>(static_cast<uintptr_t>(key)));
    for (INode* light : lights) updateRegisteredLight(r, light);
  }
  if (target == options && optionsId == kProdOverrideMtl) {
    // The production renderer's own override material: the nodes wear it, or their own again.
    Mtl* mtl = options->GetMtl(kProdOverrideMtl, 0);
    if (mtl != rememberedProdOverrideMtl) {
      rememberedProdOverrideMtl = mtl;
      reexportOverriddenMaterials(r);
    }
  } else if (target == options && (optionsId == kProdOverrideMtlOn ||
                                   (optionsId >= kProdOverrideExcludeFirst && optionsId <= kProdOverrideExcludeLast))) {
    reexportOverriddenMaterials(r);
  }
  if ((target == options && optionsId == prodparams::defaultLightsMode) || (target == gi && giId == prodparams::giOn))
    updateDefaultLights(r);
}

}  // namespace

// ---- Session ----

void beginSceneTracking(TeskJxMax* r) {
  if (tracking.active || !r) return;
  tracking = TrackingState();
  tracking.active = true;
  forgetDefaultLights();
  currentJxRenderer = &rendererLink;
  objectChangedHook = objectLeftWrapperList;
  PendingSceneChanges::global().recordHook = [] { SceneVersions::global().noteRecorded(); };
  startFlushTimer();
}

void endSceneTracking(TeskJxMax* r) {
  if (!tracking.active) return;
  // The session's lights leave with its scene; the next translation counts them again.
  if (r) r->sceneLightCount = 0;
  tracking.active = false;
  stopFlushTimer();
  if (currentJxRenderer == &rendererLink) currentJxRenderer = nullptr;
  if (objectChangedHook == objectLeftWrapperList) objectChangedHook = nullptr;
  PendingSceneChanges::global().recordHook = nullptr;
  forgetDefaultLights();
  tracking.editBatch.clear();
}

bool sceneTrackingActive() { return tracking.active; }

// ---- Reference messages ----

RefResult handleRefMessage(TeskJxMax* r, RefTargetHandle target, PartID& part, RefMessage message) {
  if (!target) return REF_SUCCEED;
  if (target == r->productionRenderer) {
    // The production renderer's GI engine decides whether a GI depth can be set.
    IParamBlock2* gi = r->productionBlock(prodparams::giBlock);
    if (gi && gi->LastNotifyParamID() == 17 && !activeRenderer) updateDialogEnables(r, true);
    return REF_SUCCEED;
  }
  if (target == r->pblock) {
    ownBlockMessage(r);
    return REF_SUCCEED;
  }
  if (activeRenderer != r || !tracking.active || sessionChangeDepth > 0) return REF_SUCCEED;
  if (target == r->productionBlock(prodparams::optionsBlock) || target == r->productionBlock(prodparams::giBlock))
    productionSettingsMessage(r, target);
  if (message == REFMSG_BEGIN_EDIT) tracking.editingParams = 1;
  if (message == REFMSG_END_EDIT) tracking.editingParams = 0;

  PluginRecord* record = factory().getRecord(target);
  const int category = record ? record->category : kNoRecord;
  int changed = 0;
  switch (category) {
    case kCategoryGeometryNode: changed = nodeMessage(r, message, part, record, static_cast<INode*>(target)); break;
    case kCategoryLightNode: changed = lightMessage(r, message, part, record, static_cast<INode*>(target)); break;
    case kCategoryMaterial: changed = materialMessage(r, message, part, record, static_cast<Mtl*>(target)); break;
    case kCategoryBitmap:
      changed = 1;
      if (message == REFMSG_TARGET_DELETED) {
        objectDeleted(target);
        break;
      }
      if (message == REFMSG_CHANGE && (part == PART_ALL || part == 3) && gateObject(record)) {
        updateTexmap(static_cast<Texmap*>(target), record);
        break;
      }
      if (endOfEdit(message, record)) updateTexmap(static_cast<Texmap*>(target), record);
      break;
    case kCategorySettings: {
      // A production block: the settings groups reading it are exported again.
      auto* block = static_cast<IParamBlock2*>(target);
      tracking.lastSettingsBlock = block->ID();
      if (block->ID() == prodparams::cameraBlock) {
        // The camera settings (depth of field, motion blur) follow the view's camera.
        if (message == REFMSG_TARGET_DELETED)
          objectDeleted(target);
        else
          cameraSettingsBlockMessage(r, message, part, record, tracking.editingParams);
        changed = 1;
        break;
      }
      const bool due = message == REFMSG_CHANGE ? gateObject(record) : endOfEdit(message, record);
      if (block->ID() == prodparams::imageSamplerBlock) {
        // The image sampler waits for the flush in either mode.
        if (due) PendingSceneChanges::global().markSettingsDirty(kSettingsImageSampler);
        changed = 1;
      } else if (due) {
        changed = settingsBlockChanged(r, block);
      }
      if (block->ID() == prodparams::giBlock || block->ID() == prodparams::optionsBlock) changed = 1;
      break;
    }
    case kCategoryEnvironment:
    case kCategoryColorMapping:
    case kCategoryUVWGenerator: {
      changed = 1;
      if (message == REFMSG_TARGET_DELETED) {
        objectDeleted(target);
        break;
      }
      // A colour-mapping change reaches the environment too (the exposure control is one of
      // its references): the colour mapping's own handler has exported what changed.
      if (category == kCategoryEnvironment &&
          (tracking.lastCategory == kCategoryColorMapping ||
           (tracking.lastCategory == kCategorySettings && tracking.lastSettingsBlock == kColorMappingBlock)))
        break;
      // A generator follows only changes of all its parameters.
      const bool changeDue = message == REFMSG_CHANGE && (category != kCategoryUVWGenerator || part == PART_ALL);
      if (!(changeDue ? gateObject(record) : endOfEdit(message, record))) break;
      if (category == kCategoryUVWGenerator)
        updateUVWGenerator(static_cast<UVGen*>(target), record);
      else
        environmentSettingsChanged(r, category);
      break;
    }
    case kCategoryPhysicalCamera:
      // The scene camera's object: its plugin is exported again with the view updates.
      cameraObjectMessage(r, message, part, record, target, tracking.editingParams);
      if (message == REFMSG_TARGET_DELETED) objectDeleted(target);
      changed = 1;
      break;
    case kCategoryRenderView:
      // The node the view looks from.
      renderViewMessage(r, message, part, target);
      if (message == REFMSG_TARGET_DELETED) objectDeleted(target);
      changed = 1;
      break;
    default:
      if (message == REFMSG_TARGET_DELETED) {
        factory().removeFromWrapperList(target);
        // A node queued since the last flush has no record yet.
        if (target->SuperClassID() == BASENODE_CLASS_ID)
          collectorNodeKeyDeleted(static_cast<INode*>(target)->GetHandle());
      }
      break;
  }
  tracking.lastCategory = category;
  if (!changesDeferred() && changed) {
    refreshLightLinker();
    commitSceneChanges(r, 1, 0);
  }
  return REF_SUCCEED;
}

// ---- Notifications ----

void handleSessionNotification(TeskJxMax* r, NotifyInfo* info) {
  if (!r || !info || !tracking.active) return;
  try {
    switch (info->intcode) {
      case NOTIFY_NODE_CREATED: onNodeCreated(r, static_cast<INode*>(info->callParam)); break;
      case NOTIFY_NODE_USER_PROPS_CHANGED: onUserPropertiesChanged(r, static_cast<INodeTab*>(info->callParam)); break;
      case NOTIFY_NODE_RENDER_PROPS_CHANGED:
        onRenderPropertiesChanged(r, static_cast<INodeTab*>(info->callParam));
        break;
      case kNotifyEnginePause:
        if (r->engineControl) r->engineControl->setPaused(1);
        break;
      case kNotifyEngineRestore:
        // The engine goes on unless the user paused it from the session's menu.
        if (r->engineControl) r->engineControl->setPaused(r->popupMenu && r->popupMenu->paused ? 1 : 0);
        break;
      case NOTIFY_LIGHT_LINKING_CHANGED: PendingSceneChanges::global().lightLinkNotified = 1; break;
      case NOTIFY_VIEWPORT_CHANGE: {
        const int commits = sceneCommits();
        onViewportChanged(r);
        // A viewport change the view does not follow (the field of view of a viewport that
        // looks through a camera) needs nothing of the scene: the image shown is complete
        // as it is, and is reported again.
        if (!PendingSceneChanges::global().anyPending() && sceneCommits() == commits) {
          SceneVersions::global().noteRecorded();
          SceneVersions::global().noteCommit(false);
        }
        break;
      }
      default: break;
    }
  } catch (...) {
    if (const char* name = notificationHandlerName(info->intcode)) reportFailure(r, name, true);
  }
}

void onNodeCreated(TeskJxMax* r, INode* node) {
  if (node) reexportSceneNode(r, node, GetCOREInterface()->GetTime(), 0);
}

void onUserPropertiesChanged(TeskJxMax* r, INodeTab* nodes) {
  if (!nodes || nodes->Count() == 0) return;
  INode* first = (*nodes)[0];
  BOOL ignore = FALSE;
  if (!first || !first->UserPropExists(u"Ignore_In_TeskJx") || !first->GetUserPropBool(u"Ignore_In_TeskJx", ignore))
    return;
  const TimeValue t = GetCOREInterface()->GetTime();
  for (int i = 0; i < nodes->Count(); i++) {
    INode* node = (*nodes)[i];
    if (!node) continue;
    if (!ignore) {
      reexportSceneNode(r, node, t, 0);
      continue;
    }
    PluginRecord* record = factory().getRecord(node);
    if (!record) continue;
    if (changesDeferred())
      PendingSceneChanges::global().queueDeletion(node, record->plugin, 1, record->category);
    else
      deleteNodePlugin(r, node, node->GetHandle(), record->plugin, record->category);
  }
  if (!changesDeferred() && factory().commitChanges()) restartEngine(r);
}

void onRenderPropertiesChanged(TeskJxMax* r, INodeTab* nodes) {
  if (!nodes) return;
  NodeUpdateFlags flags = defaultUpdateFlags();
  flags.setLevel(0);
  flags.partFlags = NodeUpdateFlags::kWrapperPart;
  int changed = 0;
  for (int i = 0; i < nodes->Count(); i++)
    if (INode* node = (*nodes)[i]) changed |= updateRegisteredNode(r, node, flags);
  if (changed && !changesDeferred() && factory().commitChanges()) restartEngine(r);
}

namespace {

const Class_ID kTimeFlagsObjectClass(0x410454D5, 0x0A377C83);

// The time change's update records: the full one re-exports the geometry too.
NodeUpdateFlags timeUpdateFlags(int level) {
  NodeUpdateFlags f = defaultUpdateFlags();
  f.setLevel(level);
  f.partFlags = static_cast<uint8_t>((f.partFlags & ~6) | 0x20);
  return f;
}

// A node's plugin made as a static mesh (the record's registration flag 0), or an object of the
// class that changes its mesh over time, takes its geometry anew at another time.
bool remakesGeometryAtTime(INode* node, const PluginRecord& record) {
  if (record.extraB == 0) return true;
  Object* object = node->GetObjectRef();
  Object* base = object ? object->FindBaseObject() : nullptr;
  return base && base->ClassID() == kTimeFlagsObjectClass;
}

}  // namespace

void onTimeChanged(TeskJxMax* r, TimeValue t) {
  if (!r || !tracking.active || activeRenderer != r || !r->sessionStarted) return;
  // The session is told of a change: an image is complete again only once it is covered,
  // and one that was complete before is reported again when the change needs nothing.
  SceneVersions::global().noteRecorded();
  try {
    // Collected first: the updates below change the records.
    std::vector<std::pair<ReferenceTarget*, int>> due;
    for (auto& [key, record] : factory().records) {
      const int c = record->category;
      const bool followsTime = c == kCategoryGeometryNode || c == kCategoryLightNode || c == kCategoryMaterial ||
                               c == kCategoryPhysicalCamera || c == kCategoryRenderView;
      if (record->deleted || !followsTime) continue;
      if (t >= record->validStart && t <= record->validEnd) continue;
      due.push_back({reinterpret_cast<ReferenceTarget*>(static_cast<uintptr_t>(key)), c});
    }
    const int reducedLevel = r->productionMode ? 1 : 0;
    for (auto [object, category] : due) {
      PluginRecord* record = factory().getRecord(object);
      if (!record || record->deleted) continue;
      if (category == kCategoryGeometryNode) {
        INode* node = static_cast<INode*>(object);
        updateNode(r, node, record, timeUpdateFlags(remakesGeometryAtTime(node, *record) ? 2 : reducedLevel));
      } else if (category == kCategoryLightNode) {
        updateLight(r, static_cast<INode*>(object), record);
      } else if (category == kCategoryPhysicalCamera || category == kCategoryRenderView) {
        // A view that moves with the time: the view updates of the next flush.
        updateCameraSettings(r, r->cameraNode, 0);
        r->updateCameraPlugin(r->cameraNode, false);
        updateRenderView(r, r->cameraNode, 0);
      } else if (tracking.editingParams) {
        record->pendingFlags |= 1;
      } else if (!changesDeferred()) {
        updateMaterial(r, static_cast<Mtl*>(object), record);
      } else {
        NodeUpdateFlags flags;
        flags.setLevel(1);
        flags.partFlags = 3;
        PendingSceneChanges::global().addObject(object, kPendingMaterial, flags, nullptr);
      }
    }
    // Image sequences and file lists show another image at another time, whatever their
    // records' validity says.
    const int maps = updateTimeDependentTexmaps(t, timeUpdateFlags(reducedLevel));
    if (changesDeferred())
      flushPendingChanges();
    else if (maps || !due.empty())
      // What was exported again reaches the engine only through a commit.
      commitSceneChanges(r, 1, 0);
    else
      SceneVersions::global().noteCommit(false);
  } catch (...) {
    // Host callbacks let nothing out; what was queued waits for the next flush.
    TUtils::debugPrintf("[TeskJxMax::TimeChanged] The time change could not be followed.\n");
  }
}

// ---- Node events ----

namespace {

int mergeQueueFlags(int a, int b) {
  using CB = TeskJxNodeEventCallback;
  const int geometry = std::max(a & CB::kGeometryMask, b & CB::kGeometryMask);
  const int material = std::max(a & CB::kMaterialMask, b & CB::kMaterialMask);
  return geometry | material | ((a | b) & (CB::kTransform | CB::kNewNode));
}

// Materials whose changes reach the node's geometry: those that ask for it (requirement
// bit 20) after their update, and the class that displaces by its own means.
bool materialShapesNode(Mtl* mtl) {
  if (!mtl) return false;
  if (mtl->ClassID() == Class_ID(0x7CCF263E, 0x3F5B39B9)) return true;
  Interval valid = FOREVER;
  mtl->Update(GetCOREInterface()->GetTime(), valid);
  return (mtl->Requirements(-1) & 0x100000u) != 0;
}

bool tracked(TeskJxNodeEventCallback* cb) { return cb->renderer && cb->renderer->sessionStarted; }

}  // namespace

void TeskJxNodeEventCallback::queueNodes(NodeKeyTab& keys, int flags, bool otherMaterialEvent) {
  using namespace NodeEventNamespace;
  const bool materialOnly = (flags & (kGeometryMask | kTransform)) == 0;
  std::vector<INode*> todo;
  for (int i = 0; i < keys.Count(); i++)
    if (INode* node = GetNodeByKey(keys[i])) todo.push_back(node);
  while (!todo.empty()) {
    INode* node = todo.back();
    todo.pop_back();
    // A material event on a node that still wears its exported material is the material's
    // own change, which its record follows, unless the material shapes the node itself.
    if (materialOnly && node->GetMtl() == getExportedNodeMtl(node) &&
        !(otherMaterialEvent && materialShapesNode(node->GetMtl())))
      continue;
    auto [it, added] = queue.try_emplace(node->GetHandle(), node, flags);
    if (!added) it->second.second = mergeQueueFlags(it->second.second, flags);
    if (flags == kTransform)
      for (int c = node->NumberOfChildren() - 1; c >= 0; c--)
        if (INode* child = node->GetChildNode(c)) todo.push_back(child);
  }
}

void TeskJxNodeEventCallback::CallbackBegin() {
  // From here until the cycle's changes are committed, no image shows them.
  if (renderer && activeRenderer == renderer) SceneVersions::global().noteTold();
  changed = 0;
  queue.clear();
}

void TeskJxNodeEventCallback::Added(NodeKeyTab& nodes) {
  if (!tracked(this)) return;
  try {
    for (int i = 0; i < nodes.Count(); i++)
      if (INode* node = NodeEventNamespace::GetNodeByKey(nodes[i])) queue[node->GetHandle()] = {node, 0x2D};
    changed = 1;
  } catch (...) {
    reportFailure(renderer, "Added", true);
  }
}

void TeskJxNodeEventCallback::Deleted(NodeKeyTab& nodes) {
  if (!tracked(this)) return;
  try {
    // Deleted nodes are known by key only; their records went with the host's "target
    // deleted" message, and a node added since the last flush leaves its queued change.
    for (int i = 0; i < nodes.Count(); i++) {
      if (INode* node = NodeEventNamespace::GetNodeByKey(nodes[i]))
        collectorNodeDeleted(node);
      else
        collectorNodeKeyDeleted(static_cast<ULONG>(nodes[i]));
    }
    changed = 1;
  } catch (...) {
    reportFailure(renderer, "Deleted", true);
  }
}

namespace {
void queueGuarded(TeskJxNodeEventCallback* cb, NodeKeyTab& keys, int flags, bool setsChanged, bool always = false,
                  bool otherMaterial = false) {
  if (!always && !tracked(cb)) return;
  if (!cb->renderer) return;
  try {
    cb->queueNodes(keys, flags, otherMaterial);
    if (setsChanged) cb->changed = 1;
  } catch (...) {
    reportFailure(cb->renderer, "reexportNodeKeyTab", true);
  }
}
}  // namespace

void TeskJxNodeEventCallback::ModelStructured(NodeKeyTab& n) { queueGuarded(this, n, 0x0D, true); }
void TeskJxNodeEventCallback::ModelOtherEvent(NodeKeyTab& n) { queueGuarded(this, n, 0x0D, true); }
void TeskJxNodeEventCallback::ControllerStructured(NodeKeyTab& n) { queueGuarded(this, n, 0x0D, true, true); }
void TeskJxNodeEventCallback::GeometryChanged(NodeKeyTab& n) { queueGuarded(this, n, 0x02, false); }
void TeskJxNodeEventCallback::TopologyChanged(NodeKeyTab& n) { queueGuarded(this, n, 0x02, false); }
void TeskJxNodeEventCallback::MappingChanged(NodeKeyTab& n) { queueGuarded(this, n, 0x02, true); }
void TeskJxNodeEventCallback::MaterialStructured(NodeKeyTab& n) { queueGuarded(this, n, 0x08, false); }
void TeskJxNodeEventCallback::MaterialOtherEvent(NodeKeyTab& n) { queueGuarded(this, n, 0x10, false, false, true); }
void TeskJxNodeEventCallback::ControllerOtherEvent(NodeKeyTab& n) { queueGuarded(this, n, kTransform, false); }

void TeskJxNodeEventCallback::SelectionChanged(NodeKeyTab&) {
  if (!renderer) return;
  IParamBlock2* block = renderer->productionBlock(prodparams::imageSamplerBlock);
  if (block && block->GetInt(prodparams::renderMaskType, 0) == prodparams::kRenderMaskSelection)
    PendingSceneChanges::global().markSettingsDirty(kSettingsImageSampler);
}

void TeskJxNodeEventCallback::CallbackEnd() {
  try {
    if (queue.empty() || !renderer) return;
    TeskJxMax* r = renderer;
    const TimeValue t = GetCOREInterface()->GetTime();
    for (auto& [handle, entry] : queue) {
      INode* node = entry.first;
      const int f = entry.second;
      if (f & kNewNode) {
        reexportSceneNode(r, node, t, 1);
        continue;
      }
      try {
        PluginRecord* record = factory().getRecord(node);
        if (!record) continue;
        if (record->category == kCategoryGeometryNode) {
          NodeUpdateFlags flags;
          flags.nodeFlags = NodeUpdateFlags::kReplace | NodeUpdateFlags::kKeep;
          flags.setLevel(f & kGeometryMask);
          flags.partFlags = static_cast<uint8_t>(((f & kTransform) ? NodeUpdateFlags::kTransformPart : 0) |
                                                 ((f & kMaterialMask) ? NodeUpdateFlags::kMaterialPart : 0));
          updateNode(r, node, record, flags);
        } else if (record->category == kCategoryLightNode) {
          updateLight(r, node, record);
        } else if (record->category == kCategoryLightObject && record->extra) {
          // The object belongs to a light: its record names the light's node.
          updateRegisteredLight(r, reinterpret_cast<INode*>(static_cast<uintptr_t>(record->extra)));
        }
      } catch (...) {
        reportFailure(r, "reexportNode", true);
      }
    }
    queue.clear();
    flushPendingChanges();
  } catch (...) {
    // The cycle's end reports nothing; what stays queued waits for the next cycle.
  }
}
