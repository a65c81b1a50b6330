// Flush of the pending scene changes.
#include "session/pendingcollector.h"

#include <vector>

#include "export/scene/exportertables.h"
#include "export/scene/node_export.h"
#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/win32/timers.h"
#include "plugins/paramregistry.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sampledparams.h"
#include "plugins/sessionhooks.h"
#include "session/corerenderer.h"
#include "session/pluginupdate.h"
#include "session/sceneversions.h"
#include "session/sessionsettings.h"
#include "session/teskjxmax.h"
#include "session/viewchanges.h"

namespace {

int applied = 0;
UINT_PTR flushTimer = 0;

// Puts the collector back to recording, takes the first key frames of the parameters the
// flush made (so that the engine reads sampled values, never the host objects) and releases
// the scene lock, also when an exporter throws: the changes that were being applied are
// dropped rather than retried every tick.
class FlushScope {
 public:
  explicit FlushScope(MyJxRenderer& jx) : jx_(jx) {
    PendingSceneChanges& p = PendingSceneChanges::global();
    p.inFlush = 1;
    sessionChangeDepth++;
    p.active = 0;
    p.nodeExported = 0;
  }
  ~FlushScope() {
    PendingSceneChanges& p = PendingSceneChanges::global();
    ParamRegistry::global().sampleNewParams();
    p.clear();
    p.active = 1;
    p.inFlush = 0;
    sessionChangeDepth--;
    jx_.unlockScene();
  }
  FlushScope(const FlushScope&) = delete;
  FlushScope& operator=(const FlushScope&) = delete;

 private:
  MyJxRenderer& jx_;
};

// Whether an object that is not a node still takes part in the session: recorded and not
// dropped from the wrapper list.
bool stillReferenced(ReferenceTarget* object) {
  PluginRecord* record = PluginManagerUtils::global().getRecord(object);
  return record && !record->deleted;
}

// Every time-sampled parameter of plugin, and of the plugins its parameters hold (its
// geometry, its material), stops reading the host.
void detachParams(TUtils::TeskPlugin* plugin, int depth) {
  if (!plugin) return;
  for (int i = 0; i < plugin->getNumParams(); i++) {
    TUtils::TeskPluginParameter* p = plugin->getParam(i);
    if (!p) continue;
    if (AnimatedParameterInterface* a = TUtils::queryInterface<AnimatedParameterInterface>(p))
      a->detachFromHost();
    else if (depth == 0 && p->getType(0, 0.0) == TUtils::kParamPlugin)
      detachParams(TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr)), depth + 1);
  }
}

void CALLBACK flushTick(HWND, UINT, UINT_PTR, DWORD) {
  try {
    flushPendingChanges();
  } catch (...) {
    // The flush put the collector back to recording; the change it failed on is dropped.
    if (TeskJxMax* r = activeRenderer) {
      r->progressFace()->error("%s", "Error during Tesk Jx 'flush'...\n");
      r->logMessage(u"Error during Tesk Jx 'flush'...");
    }
  }
}

}  // namespace

int appliedFlushes() { return applied; }

void flushPendingChanges() {
  PendingSceneChanges& pending = PendingSceneChanges::global();
  TeskJxMax* r = static_cast<TeskJxMax*>(pending.renderer);
  if (!r || pending.inFlush) return;
  if (!pending.anyPending()) {
    // What the session was told of since the last commit needed nothing of the scene.
    SceneVersions::global().noteCommit(false);
    return;
  }
  if (!r->renderStarted || r->renderThreadFinished) return;
  MyJxRenderer& jx = theJxRenderer();
  if (!jx.tryLockScene()) return;

  PluginManagerUtils& factory = PluginManagerUtils::global();
  FlushScope scope(jx);
  r->flushNodeEvents();

  // Deletions first, so that a node changed and then deleted is only deleted.
  const std::vector<PendingDeletion> deletions = pending.deletions();
  for (const PendingDeletion& d : deletions) {
    if (d.isNode) {
      // A node the host has deleted meanwhile is known by its handle only; one that stays (its
      // plugin removed by its user properties) is still found by it.
      INode* live = INode::FindByHandle(d.handle);
      if (live && !factory.isInWrapperList(live)) live = nullptr;
      PluginRecord* record = live ? factory.getRecord(live) : nullptr;
      deleteNodePlugin(r, live, d.handle, d.plugin, record ? record->category : d.category);
    } else {
      deleteObjectPlugin(d.plugin, d.object && factory.isInWrapperList(d.object) ? d.object : nullptr);
    }
    sessionLightsChanged = 1;
  }

  // Materials before nodes: a material's users merge into the nodes queued already.
  const std::vector<PendingObjectChange> objects = pending.objects();
  for (const PendingObjectChange& c : objects)
    if (c.kind == kPendingMaterial && stillReferenced(c.object))
      updateMaterial(r, static_cast<Mtl*>(c.object), nullptr);

  for (const PendingObjectChange& c : objects)
    if (c.kind == kPendingTexmap && stillReferenced(c.object))
      updateTexmap(static_cast<Texmap*>(c.object), factory.getRecord(c.object));

  const std::vector<PendingNodeChange> nodes = pending.nodes();
  for (const PendingNodeChange& c : nodes) {
    // A node deleted since it was queued (added and deleted between two flushes) is gone.
    INode* node = INode::FindByHandle(c.handle);
    if (!node) continue;
    NodeUpdateFlags flags = c.flags;
    PluginRecord* record = factory.getRecord(node);
    if (c.kind == kPendingNode) {
      // The node's plugin as it is now: the node may have been exported again since it was
      // queued (by the node events this flush delivered), and the plugin it had then is gone.
      TUtils::TeskPlugin* current = record ? record->plugin : c.plugin;
      replaceUpdatedPlugin(current, exportNode(node, &r->view, current, &flags, nullptr));
      pending.nodeExported = 1;
    } else if (c.kind == kPendingLight) {
      updateLight(r, node, record);
    }
  }

  flushSessionSettings(r);
  applyPendingViewUpdates(r);

  if (pending.nodeExported && pending.lightLinkNotified) {
    sessionLightsChanged = 1;
    pending.lightLinkNotified = 0;
  }
  refreshLightLinker();
  ParamRegistry::global().sampleNewParams();
  if (!commitSceneChanges(r, 1, 1)) SceneVersions::global().noteCommit(false);
  applied++;
}

void collectorNodeDeleted(INode* node) {
  if (!node) return;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  PluginRecord* record = PluginManagerUtils::global().getRecord(node);
  if (record && !record->pendingFlags) {
    if (pending.active)
      pending.queueDeletion(node, record->plugin, 1, record->category);
    else
      deleteNodePlugin(static_cast<TeskJxMax*>(pending.renderer), node, node->GetHandle(), record->plugin,
                       record->category);
  } else if (pending.active) {
    pending.queueDeletion(node, nullptr, 1);
  }
}

void detachDeletedNode(INode* node) {
  if (!node) return;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  PluginManagerUtils& factory = PluginManagerUtils::global();
  const ULONG handle = node->GetHandle();
  PluginRecord* record = factory.getRecord(node);
  TUtils::TeskPlugin* plugin = record ? record->plugin : nullptr;
  const int category = record ? record->category : 15;
  // Nothing of the session reaches the node once the host has freed it.
  detachParams(plugin, 0);
  detachNodeRecord(handle);
  if (category == kCategoryLightNode) {
    // The objects recorded for the light name its node.
    std::vector<uint64_t> owned;
    for (auto& [key, rec] : factory.records)
      if (rec->category == kCategoryLightObject && rec->extra == hostKey(node)) owned.push_back(key);
    for (uint64_t key : owned) factory.dropRecord(reinterpret_cast<const void*>(static_cast<uintptr_t>(key)));
  }
  if (!pending.active) {
    // Immediate mode (inside a flush, or before the session defers): deleted now.
    if (record) deleteNodePlugin(static_cast<TeskJxMax*>(pending.renderer), node, handle, plugin, category);
    factory.dropRecord(node);
    pending.dropNode(handle);
    return;
  }
  factory.dropRecord(node);
  // Queued whatever change the record waits for: the plugin of a deleted node must not stay.
  // Without a record the node was at most queued (added since the last flush).
  if (record)
    pending.queueDeletion(node, plugin, 1, category);
  else
    pending.dropNode(handle);
}

void detachDeletedObject(ReferenceTarget* object) {
  if (!object) return;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  PluginManagerUtils& factory = PluginManagerUtils::global();
  PluginRecord* record = factory.getRecord(object);
  TUtils::TeskPlugin* plugin = record ? record->plugin : nullptr;
  if (!pending.active) {
    deleteObjectPlugin(plugin, object);
  } else {
    pending.queueDeletion(object, plugin, 0);
    pending.forgetObject(object);
  }
  factory.dropRecord(object);
}

void collectorNodeKeyDeleted(ULONG handle) { PendingSceneChanges::global().dropNode(handle); }

void startFlushTimer() {
  if (!flushTimer) flushTimer = SetTimer(nullptr, 0, 16, flushTick);
}

void stopFlushTimer() {
  if (flushTimer) KillTimer(nullptr, flushTimer);
  flushTimer = 0;
}
