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
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "session/corerenderer.h"
#include "session/pluginupdate.h"
#include "session/teskjxmax.h"

namespace {

int applied = 0;
UINT_PTR flushTimer = 0;

// Puts the collector back to recording and releases the scene lock, also when an exporter
// throws: the changes that were being applied are dropped rather than retried every tick.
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

// Whether object still takes part in the session: not dropped from the wrapper list.
bool stillReferenced(ReferenceTarget* object) {
  PluginRecord* record = PluginManagerUtils::global().getRecord(object);
  return !record || !record->deleted;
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
  if (!r || pending.inFlush || !pending.anyPending()) return;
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
      // A node the host has deleted meanwhile is known by its handle only.
      PluginRecord* record = factory.getRecord(d.object);
      INode* live = factory.isInWrapperList(d.object) ? static_cast<INode*>(d.object) : nullptr;
      deleteNodePlugin(r, live, d.handle, d.plugin, record ? record->category : 15);
    } else {
      deleteObjectPlugin(d.plugin, factory.isInWrapperList(d.object) ? d.object : nullptr);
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
    if (!stillReferenced(c.node)) continue;
    NodeUpdateFlags flags = c.flags;
    if (c.kind == kPendingNode) {
      replaceUpdatedPlugin(c.plugin, exportNode(c.node, &r->view, c.plugin, &flags, nullptr));
      pending.nodeExported = 1;
    } else if (c.kind == kPendingLight) {
      PluginRecord* record = factory.getRecord(c.node);
      updateLight(r, c.node, record);
    }
  }

  if (pending.dirty & PendingSceneChanges::kDirtyEngineSettings) r->exportJxEngineSettings(0, 0);
  if (pending.dirty & PendingSceneChanges::kDirtyDefaultLights) updateDefaultLights(r);

  if (pending.nodeExported && pending.lightLinkNotified) {
    sessionLightsChanged = 1;
    pending.lightLinkNotified = 0;
  }
  refreshLightLinker();
  commitSceneChanges(r, 1, 1);
  applied++;
}

void collectorNodeDeleted(INode* node) {
  if (!node) return;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  PluginRecord* record = PluginManagerUtils::global().getRecord(node);
  if (record && !record->pendingFlags) {
    if (pending.active)
      pending.queueDeletion(node, record->plugin, 1);
    else
      deleteNodePlugin(static_cast<TeskJxMax*>(pending.renderer), node, node->GetHandle(), record->plugin,
                       record->category);
  } else if (pending.active) {
    pending.queueDeletion(node, nullptr, 1);
  }
}

void startFlushTimer() {
  if (!flushTimer) flushTimer = SetTimer(nullptr, 0, 16, flushTick);
}

void stopFlushTimer() {
  if (flushTimer) KillTimer(nullptr, flushTimer);
  flushTimer = 0;
}
