// Re-export of single host objects into the live plugin scene, and the commit.
#include "session/pluginupdate.h"

#include <string>

#include "export/materials/mtlexport.h"
#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/light_default.h"
#include "export/scene/light_export.h"
#include "export/materials/stereosettings.h"
#include "export/scene/node_export.h"
#include "export/scene/pendingchanges.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/core/jxengine.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/object.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "session/corerenderer.h"
#include "session/pendingcollector.h"
#include "session/sceneversions.h"
#include "session/sessionsettings.h"
#include "session/teskjxmax.h"

namespace {

NodeUpdateFlags makeFlags(uint8_t nodeFlags, int level, uint8_t parts) {
  NodeUpdateFlags f;
  f.nodeFlags = nodeFlags;
  f.setLevel(level);
  f.partFlags = parts;
  return f;
}

// Rises by one only when the registry's commit reports a change; nothing here sets it back, so
// compare it before and after a step rather than with a fixed number.
int commits = 0;
std::vector<TUtils::TeskPlugin*> defaultLights;  // non-empty while they exist

// Default lights are wanted unless the production renderer's mode (options block parameter
// 156) is neither 1 nor, without GI (GI block parameter 15), 2.
bool defaultLightsWanted(TeskJxMax* r) {
  // A missing options block counts as wanted, whereas a block whose mode reads 0 does not. Mode 1
  // wants them whatever the GI block says; mode 2 wants them while parameter 15 is 0 or the GI
  // block is missing.
  IParamBlock2* options = r->productionBlock(14);
  if (!options) return true;
  const int mode = options->GetInt(156, 0);
  IParamBlock2* gi = r->productionBlock(4);
  const int giOn = gi ? gi->GetInt(15, 0) : 0;
  return mode == 1 || (mode == 2 && !giOn);
}

PluginManagerUtils& factory() { return PluginManagerUtils::global(); }

// The record's plugin, unless the record waits for a change of its own.
TUtils::TeskPlugin* livePlugin(PluginRecord* record) { return record ? record->plugin : nullptr; }

// The property has to exist, be readable as a boolean and be true. A value that cannot be read
// leaves the node exported.
bool ignoredNode(INode* node) {
  BOOL ignore = FALSE;
  return node->UserPropExists(u"Ignore_In_TeskJx") && node->GetUserPropBool(u"Ignore_In_TeskJx", ignore) && ignore;
}

TUtils::TeskPlugin* exportLightNode(TeskJxMax* r, INode* node, const NodeUpdateFlags& flags,
                                    TUtils::TeskPlugin* existing) {
  return exportLight(node, flags, &r->view, existing);
}

}  // namespace

int sessionLightsChanged = 0;

NodeUpdateFlags settingsUpdateFlags() { return makeFlags(0x1, 1, 3); }
NodeUpdateFlags materialUpdateFlags() { return makeFlags(0x5, 1, 3); }
NodeUpdateFlags materialUserUpdateFlags() { return makeFlags(0x3, 0, 3); }
// Bit 1 is set either way and bit 0 only for a new node: isNew 1 gives 0x3, isNew 0 gives 0x2.
NodeUpdateFlags reexportUpdateFlags(int isNew) { return makeFlags(isNew ? 0x3 : 0x2, 1, 3); }
NodeUpdateFlags overrideUpdateFlags() { return makeFlags(0x3, 0, 2); }

bool changesDeferred() { return PendingSceneChanges::global().active != 0; }

int sceneCommits() { return commits; }

// A null newPlugin deletes the old plugin only outside deferral, since a deferred export may
// merely have queued its object. The registry is asked for the old plugin first, so one that has
// already left it is not deleted twice.
void replaceUpdatedPlugin(TUtils::TeskPlugin* oldPlugin, TUtils::TeskPlugin* newPlugin) {
  if (!newPlugin) {
    // The object is no longer exported (hidden, switched off): its plugin must not stay in
    // the scene the engine renders.
    if (oldPlugin && !changesDeferred() && factory().getPluginInfo(oldPlugin))
      factory().deletePluginAndParams(oldPlugin, true);
    return;
  }
  if (changesDeferred() && oldPlugin == newPlugin) return;
  factory().rescanPlugin(newPlugin, false);
  // After the rescan there are three outcomes: without an old plugin the new one gets its first
  // reference, a different old one is replaced, and a plugin exported over itself needs nothing
  // more.
  if (!oldPlugin)
    factory().setReferenceCount(newPlugin, 1);
  else if (oldPlugin != newPlugin)
    factory().replacePlugin(oldPlugin, newPlugin, true, true);
}

// A null record, or one without a plugin, makes this a first export. The flags are a copy, so
// whatever the exporter writes into them does not reach the caller. The light flag is raised for
// every node, whether or not the exporter reports a change.
int updateNode(TeskJxMax* r, INode* node, PluginRecord* record, NodeUpdateFlags flags) {
  SessionChangeScope updating;
  TUtils::TeskPlugin* old = livePlugin(record);
  int changed = 0;
  TUtils::TeskPlugin* fresh = exportNode(node, &r->view, old, &flags, &changed);
  replaceUpdatedPlugin(old, fresh);
  sessionLightsChanged = 1;
  return changed;
}

// A node without a record is not exported, and the 0 it answers looks the same as that of an
// exported node that did not change.
int updateRegisteredNode(TeskJxMax* r, INode* node, NodeUpdateFlags flags) {
  PluginRecord* record = factory().getRecord(node);
  return record ? updateNode(r, node, record, flags) : 0;
}

// While changes are deferred only the queue entry is made, with the current plugin beside it;
// sessionLightsChanged stays as it was, because no light plugin has changed yet.
void updateLight(TeskJxMax* r, INode* node, PluginRecord* record) {
  SessionChangeScope updating;
  TUtils::TeskPlugin* old = livePlugin(record);
  if (changesDeferred()) {
    // Queued for the flush, which exports it with the light export.
    NodeUpdateFlags flags = defaultUpdateFlags();
    PendingSceneChanges::global().addNode(node, kPendingLight, &flags, old);
    return;
  }
  replaceUpdatedPlugin(old, exportLightNode(r, node, defaultUpdateFlags(), old));
  sessionLightsChanged = 1;
}

void updateRegisteredLight(TeskJxMax* r, INode* node) {
  if (PluginRecord* record = factory().getRecord(node)) updateLight(r, node, record);
}

// The material itself is exported at once even while changes are deferred; there is no queue
// branch here as there is for texture maps. The answer is 1 even when no node uses the material.
int updateMaterial(TeskJxMax* r, Mtl* material, PluginRecord* record) {
  SessionChangeScope updating;
  if (!record) record = factory().getRecord(material);
  PendingSceneChanges& pending = PendingSceneChanges::global();
  NodeTable users;
  TUtils::TeskPlugin* old = livePlugin(record);
  // The users are found through the old plugin, so they are collected before the export below can
  // replace it.
  collectNodesUsingMtlPlugin(old, users);
  NodeUpdateFlags flags = materialUpdateFlags();
  replaceUpdatedPlugin(old, exportMaterial(GetCOREInterface()->GetTime(), material, nullptr, &flags));
  for (int i = 0; i < users.count(); i++) {
    INode* node = users.data()[i];
    // During a flush a node may still have its own queued change. When the flags can be merged
    // into that entry, the node is left to it and is not exported a second time here.
    if (pending.inFlush && pending.mergeQueuedFlags(node, materialUserUpdateFlags())) continue;
    updateRegisteredNode(r, node, materialUserUpdateFlags());
  }
  return 1;
}

void reexportOverriddenMaterials(TeskJxMax* r) {
  NodeTable nodes;
  collectAllExportedNodes(nodes);
  // While changes are deferred these exports may only queue their nodes; the flush that follows
  // applies them without waiting for the timer, unless it finds the scene lock busy.
  for (int i = 0; i < nodes.count(); i++) updateRegisteredNode(r, nodes.data()[i], overrideUpdateFlags());
  flushPendingChanges();
}

void updateTexmap(Texmap* map, PluginRecord* record) {
  SessionChangeScope updating;
  TUtils::TeskPlugin* old = livePlugin(record ? record : factory().getRecord(map));
  if (changesDeferred()) {
    PendingSceneChanges::global().addObject(map, kPendingTexmap, settingsUpdateFlags(), old);
    return;
  }
  replaceUpdatedPlugin(old, exportTexmap(GetCOREInterface()->GetTime(), map, settingsUpdateFlags()));
}

void updateUVWGenerator(UVGen* generator, PluginRecord* record) {
  SessionChangeScope updating;
  TUtils::TeskPlugin* old = livePlugin(record ? record : factory().getRecord(generator));
  // A generator that has no plugin yet is left alone: the name for the new export can only be
  // taken from the old plugin.
  if (!generator || !old) return;
  // The export names a generator after its texture: the old name without its suffix.
  std::string texture = old->getPluginName() ? old->getPluginName() : "";
  const std::string suffix = "_uvwgen";
  // For example "brick_uvwgen" has 12 characters and the suffix 7, which leaves "brick". A name
  // without the suffix, or one that is nothing but the suffix, is passed on whole.
  if (texture.size() > suffix.size() && texture.compare(texture.size() - suffix.size(), suffix.size(), suffix) == 0)
    texture.resize(texture.size() - suffix.size());
  MyJxRenderer& jx = theJxRenderer();
  jx.lockSceneForEdit();
  try {
    replaceUpdatedPlugin(old, exportUVWGen(generator, texture.c_str(), settingsUpdateFlags(), nullptr, 0));
  } catch (...) {
    // The lock is released on this path too before the exception goes on; otherwise the scene
    // would stay locked after a failed export.
    jx.unlockScene();
    throw;
  }
  jx.unlockScene();
  // The new generator is in the registry now; while changes are deferred the next flush
  // commits it with whatever else waits.
  if (changesDeferred()) PendingSceneChanges::global().markSettingsGroupsDirty();
}

void reexportSceneNode(TeskJxMax* r, INode* node, TimeValue t, int isNew) {
  if (!node) return;
  Object* object = nullptr;
  {
    SessionChangeScope updating;
    object = node->EvalWorldState(t, TRUE).obj;
  }
  if (!object || ignoredNode(node)) return;
  PluginRecord* record = factory().getRecord(node);
  // Stricter than livePlugin, which looks only at the pointer: a record with pending flags counts
  // as having no plugin, so the export starts without an old one.
  TUtils::TeskPlugin* old = record && !record->pendingFlags ? record->plugin : nullptr;
  SessionChangeScope updating;
  NodeUpdateFlags flags = reexportUpdateFlags(isNew);
  TUtils::TeskPlugin* fresh = nullptr;
  switch (object->SuperClassID()) {
    case GEOMOBJECT_CLASS_ID:
    case SHAPE_CLASS_ID:
      if (!node->Renderable()) return;
      fresh = exportNode(node, &r->view, old, &flags, nullptr);
      break;
    case LIGHT_CLASS_ID:
      // The light export has no queue of its own in this path, so deferral is tested before it.
      // Geometry goes straight to exportNode, and deferral is tested after it.
      if (changesDeferred()) {
        PendingSceneChanges::global().addNode(node, kPendingLight, &flags, old);
        return;
      }
      fresh = exportLightNode(r, node, flags, old);
      sessionLightsChanged = 1;
      replaceUpdatedPlugin(old, fresh);
      // Comes after the replacement, so that the default lights are judged by the scene-light
      // count as it stands once this light is exported.
      updateDefaultLights(r);
      return;
    case HELPER_CLASS_ID:
      // A stereoscopic helper is remembered for the output settings and makes no plugin.
      rememberStereoscopicHelper(node);
      return;
    default: return;
  }
  // A deferred export only queued the node.
  if (changesDeferred()) return;
  replaceUpdatedPlugin(old, fresh);
}

// The two halves are independent and either argument may be null: a plugin can be deleted when its
// host object is gone, and an object can leave the wrapper list without having a plugin.
void deleteObjectPlugin(TUtils::TeskPlugin* plugin, ReferenceTarget* object) {
  SessionChangeScope updating;
  if (plugin) factory().deletePluginAndParams(plugin, true);
  if (object) factory().removeFromWrapperList(object);
}

void deleteNodePlugin(TeskJxMax* r, INode* node, ULONG handle, TUtils::TeskPlugin* plugin, int category) {
  SessionChangeScope updating;
  if (category == kCategoryLightNode) {
    deleteObjectPlugin(plugin, node);
    // Lowered before updateDefaultLights, which compares the count with 0: deleting the last light
    // takes it from 1 to 0, and the default lights can return in the same call. The test keeps the
    // count from going negative.
    if (r && r->sceneLightCount > 0) r->sceneLightCount--;
    sessionLightsChanged = 1;
    updateDefaultLights(r);
    return;
  }
  // Runs before the deletion because the tables are given the plugin pointer as well, which must
  // still be valid. The handle passed in is used only when node is null.
  removeExportedNode(node, node ? node->GetHandle() : handle, plugin);
  if (plugin) factory().deletePluginAndParams(plugin, true);
}

void updateDefaultLights(TeskJxMax* r) {
  if (!r) return;
  if (changesDeferred()) {
    PendingSceneChanges::global().markSettingsDirty(5);
    return;
  }
  SessionChangeScope updating;
  if (defaultLightsWanted(r) && r->sceneLightCount == 0 && r->defaultLights && r->numDefaultLights > 0) {
    // The set is made once: while it exists, a further call neither exports the lights again nor
    // raises sessionLightsChanged. The other branch has to empty the list before a new set can be
    // made.
    if (!defaultLights.empty()) return;
    for (int i = 0; i < r->numDefaultLights; i++)
      if (TUtils::TeskPlugin* p = exportDefaultLight(&r->defaultLights[i], i, makeFlags(0, 1, 3))) {
        factory().rescanPlugin(p, false);
        defaultLights.push_back(p);
      }
  } else {
    for (TUtils::TeskPlugin* p : defaultLights)
      if (factory().getPluginInfo(p)) factory().deletePluginAndParams(p, true);
    defaultLights.clear();
  }
  sessionLightsChanged = 1;
}

// Drops the pointers without deleting anything. If they were kept after their scene had gone,
// updateDefaultLights would take the non-empty list for existing lights and make none for the next
// scene.
void forgetDefaultLights() { defaultLights.clear(); }

const std::vector<TUtils::TeskPlugin*>& defaultLightPlugins() { return defaultLights; }

void refreshLightLinker() {
  // The lights' lists may have changed with them: the linker is built again.
  if (sessionLightsChanged) refreshSessionLightLinker(activeRenderer);
  // Cleared only after the refresh, so an exception from it leaves the flag set and the next call
  // tries again. The deferred node lists are filled on every call, whether lights changed or not.
  sessionLightsChanged = 0;
  fillDeferredNodeLists();
}

void restartEngine(TeskJxMax* r) {
  if (r && r->engineControl) r->engineControl->restart();
}

// force overrides deferral only; a production render or a zero changed still answers 0. With
// changed 1, force 0 and changes deferred, nothing is committed and the registry keeps its changes
// for a later call.
int commitSceneChanges(TeskJxMax* r, int changed, int force) {
  if (!r || r->productionMode || sessionProductionMode) return 0;
  if (changesDeferred() && !force) return 0;
  if (!changed) return 0;
  if (!factory().commitChanges()) return 0;
  commits++;
  // Noted before the restart, so that an image the engine completes from the scene it read
  // before is not reported as showing this commit.
  SceneVersions::global().noteCommit(true);
  // Without an engine control the commit still counts and answers 1; there is just no image to
  // restart.
  if (!r->engineControl) return 1;
  restartEngine(r);
  r->engineControl->resumeProgress();
  // The completed image belonged to the scene before this commit, so the restarted one has to be
  // completed anew.
  r->imageCompleted = false;
  return 1;
}

// The flags apply only to queued maps; an immediate export uses settingsUpdateFlags() instead.
int updateTimeDependentTexmaps(TimeValue t, const NodeUpdateFlags& flags) {
  TexmapSet& maps = sequenceTexmaps();
  int done = 0;
  // Taken from a copy: the exports below may add maps met again to the set.
  std::vector<Texmap*> due;
  for (int i = 0; i < maps.count(); i++) due.push_back(maps.get(i));
  for (Texmap* map : due) {
    PluginRecord* record = factory().getRecord(map);
    // Maps without a record, or whose record is marked deleted, are passed over and not counted.
    if (!record || record->deleted) continue;
    SessionChangeScope updating;
    TUtils::TeskPlugin* old = livePlugin(record);
    if (changesDeferred()) {
      PendingSceneChanges::global().addObject(map, kPendingTexmap, flags, old);
    } else {
      // The engine reads the texture's parameters while it renders.
      MyJxRenderer& jx = theJxRenderer();
      // Taken and released for each map, so the lock is not held across the whole list. An
      // exception releases it and ends the loop, leaving the remaining maps at their earlier time.
      jx.lockSceneForEdit();
      try {
        // A plugin remade in place is rescanned, a new one replaces the old.
        replaceUpdatedPlugin(old, exportTexmap(t, map, settingsUpdateFlags()));
      } catch (...) {
        jx.unlockScene();
        throw;
      }
      jx.unlockScene();
    }
    // Counts maps handled, not maps changed: an export that gives back the same plugin adds one as
    // well.
    done++;
  }
  return done;
}
