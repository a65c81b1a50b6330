// The process-wide tables the translators share during one scene export: the exported nodes
// by handle, the further plugins of a node, the node lists resolved after the scene pass,
// the names of plugins shared by a set of source objects, and the guard that announces an
// in-place plugin update to the interactive engine. beginSceneExport starts a translation,
// endSceneExport empties every table.
#pragma once

#include <cstdint>
#include <map>

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"
#include "foundation/hashmap.h"
#include "foundation/table.h"
#include "platform/maxsdk/interval.h"
#include "platform/win32/win32types.h"

class Animatable;
class ExclList;
class LightObject;
class Mtl;
class PluginManagerUtils;

namespace TUtils {
class CommandQueue;
}

using PluginTable = TUtils::Table<TUtils::TeskPlugin*>;
using NodeTable = TUtils::Table<INode*>;

// ---- Session ----

// Starts a scene translation with its options; the tables are expected empty.
void beginSceneExport(int exportProxies, int exportParticles, int motionBlur, int stripPaths, int forProduction,
                      INode* sceneRoot, int useProductionSettings);
// Ends it: every table of the scene export is emptied, so that no plugin pointer outlives the
// plugin scene the session frees next.
void endSceneExport();

// Tables of other translators that endSceneExport empties, each at its place among the
// steps of the end. Their owners install the clearing function; an empty slot is skipped.
enum SceneExportClearStep {
  kClearMaterialNames,
  kClearBrdfNames,
  kClearColorTextureNames,
  kClearMaterialSelect,
  kClearLightSelect,
  kClearMonoTextureNames,
  kClearTimeDependentTexmaps,
  kClearHiddenLights,
  kClearGeometryUseCounts,
  kClearNodeSizes,
  kClearStereoHelperNode,
  kClearGeometryCache,
  kClearMeshHashes,
  kClearRenderMask,
  kClearGizmoMeshes,
  kSceneExportClearStepCount
};
using SceneExportClearFn = void (*)();
// Installs (or with null removes) the clearing function of a step.
void setSceneExportClearStep(SceneExportClearStep step, SceneExportClearFn fn);

// ---- Exported nodes ----

// What the export remembers of a scene node.
struct NodeRecord {
  Mtl* mtl = nullptr;                                   // the node's own material at the last export
  float visibility = 1.0f;                              // clamped to 0..1
  float tm[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // axes, then position
  INode* node = nullptr;
  TUtils::TeskPlugin* baseMtlPlugin = nullptr;  // the material before its wrappers, when wrapped
  TUtils::TeskPlugin* nodePlugin = nullptr;     // stands for the node in node lists
  Interval validity = FOREVER;                  // of the exported transform
  int primaryVisibility = 1;
};

// The record of node's handle, made with the defaults when there is none; null for a null
// node.
NodeRecord* nodeRecordForWriting(INode* node);
// The record of node's handle, or null; never inserts.
const NodeRecord* findNodeRecord(INode* node);
// Forgets the record of a node removed from the scene.
void eraseNodeRecord(INode* node);
void eraseNodeRecord(ULONG handle);
// The host is deleting the node of handle: its record no longer names it, so that nothing
// reaches the node through it (the record itself goes with the node's plugin).
void detachNodeRecord(ULONG handle);
int nodeRecordCount();

// Readers: the field of the node's record, the default for a null or unknown node.
Mtl* getExportedNodeMtl(INode* node);
float getNodeRecordVisibility(INode* node);
int getNodeRecordPrimaryVisibility(INode* node);
struct NodeRecordTM {
  float m[12];
};
NodeRecordTM getNodeRecordTM(INode* node);
Interval getNodeRecordValidity(INode* node);
TUtils::TeskPlugin* getNodeListPlugin(INode* node);
// Appends, in handle order, the node of every record whose base material plugin is plugin
// (records of deleted nodes are left out); nothing for null.
void collectNodesUsingMtlPlugin(TUtils::TeskPlugin* plugin, NodeTable& nodes);
// Fills nodes with the node of every record, in handle order. Records without a node (a
// node pointer never set) are left out, so the table holds scene nodes only.
void collectAllExportedNodes(NodeTable& nodes);

// ---- Further plugins of a node ----

// The plugins exported for a node besides its Node plugin (one per hair set of a HairFarm
// node), in the order added.
class NodePluginsMap {
 public:
  NodePluginsMap() = default;
  NodePluginsMap(const NodePluginsMap&) = delete;
  NodePluginsMap& operator=(const NodePluginsMap&) = delete;
  ~NodePluginsMap() { clear(); }

  static NodePluginsMap& global();

  // Appends plugin to node's table (made when missing); nothing for a null node or plugin.
  void add(INode* node, TUtils::TeskPlugin* plugin);
  // node's table, or null.
  const PluginTable* find(INode* node) const;
  // Frees node's table.
  void erase(INode* node);
  // Frees every table and the map's storage.
  void clear();
  int count() const { return map_.count(); }

 private:
  TUtils::HashMap<INode*, PluginTable*> map_;
};

// ---- Deferred node lists ----

// A node list resolved after the scene pass: its owning host object, the plugin holding
// the list parameter, and the host list (may be null).
struct DeferredListEntry {
  Animatable* owner;
  TUtils::TeskPlugin* plugin;
  ExclList* list;
};
struct DeferredListPair {
  Animatable* owner;
  TUtils::TeskPlugin* plugin;
};
using DeferredTriples = TUtils::Table<DeferredListEntry>;
using DeferredPairs = TUtils::Table<DeferredListPair>;

namespace DeferredLists {
extern DeferredTriples lights;
extern DeferredTriples dirtFirst;
extern DeferredTriples dirtSecond;
extern DeferredTriples clippers;
extern DeferredTriples distanceTextures;
extern DeferredTriples stereoscopic;
extern DeferredPairs reflectionExcludes;
extern DeferredPairs refractionExcludes;
extern DeferredPairs toon;
}  // namespace DeferredLists

// Records the light's exclusion list for the light linker when it names a node or is an
// include list; nothing for a null light.
void addDeferredLightList(LightObject* light, TUtils::TeskPlugin* plugin);
// A deleted plugin leaves every table: each entry naming it goes, and so does every entry
// without an owner. Nothing for null.
void removePluginFromDeferredLists(TUtils::TeskPlugin* plugin);
// Removes the first entry naming plugin or owned by owner (a null argument matches
// nothing), moving the last entry into its place.
void removeFromDeferredTriples(DeferredTriples& table, Animatable* owner, TUtils::TeskPlugin* plugin);
void removeFromDeferredPairs(DeferredPairs& table, Animatable* owner, TUtils::TeskPlugin* plugin);

// The fills of the deferred lists, run in this order by fillDeferredNodeLists; each appends
// the plugins whose lists it filled. Their owners install them; an empty slot is skipped.
enum DeferredFillStep {
  kFillDirtTextures,
  kFillClippers,
  kFillRenderMasks,
  kFillDistanceTextures,
  kFillStereoscopic,
  kFillReflectionExcludes,
  kFillRefractionExcludes,
  kFillToonExcludes,
  kDeferredFillStepCount
};
using DeferredFillFn = void (*)(PluginTable& changed);
void setDeferredFillStep(DeferredFillStep step, DeferredFillFn fn);
// Runs every fill, then clears the pending flag of each changed plugin and has the engine
// take each up again. The tables stay as they are.
void fillDeferredNodeLists();

// ---- Shared plugin names ----

// A request for the name of a plugin made from a set of host objects.
struct UniqueNameKey {
  TUtils::CharString baseName;
  TUtils::Table<const void*> objects{100};
};

// One plugin name per base name and ordered set of source objects: the base name, "_" and a
// counter shared by every base name, so names never repeat within a session.
class UniqueNameRegistry {
 public:
  UniqueNameRegistry() = default;
  UniqueNameRegistry(const UniqueNameRegistry&) = delete;
  UniqueNameRegistry& operator=(const UniqueNameRegistry&) = delete;
  ~UniqueNameRegistry() { clear(); }

  static UniqueNameRegistry& global();

  // The name for key; valid until clear.
  static const char* getName(UniqueNameRegistry& registry, const UniqueNameKey& key) { return registry.getName(key); }
  const char* getName(const UniqueNameKey& key);
  int count() const { return count_; }
  // Frees every key and name; the counter starts again at 0.
  void clear();

  // The text a key is registered under: the base name and the objects.
  static TUtils::CharString keyText(const UniqueNameKey& key);

 private:
  TUtils::HashMap<const char*, TUtils::CharString> names_;
  int count_ = 0;
};

// ---- In-place updates ----

// Kept on the stack while an existing plugin is updated in place: creation fills existed,
// the caller sets plugin, and the end of the update (finish, also run by the destructor)
// tells the engine to read the plugin again through the session's command queue.
class PluginChangeGuard {
 public:
  // The current renderer, the process-wide factory and its command queue.
  PluginChangeGuard();
  PluginChangeGuard(JxExportRenderer* renderer, TUtils::CommandQueue* queue, PluginManagerUtils* pluginManager);
  PluginChangeGuard(const PluginChangeGuard&) = delete;
  PluginChangeGuard& operator=(const PluginChangeGuard&) = delete;
  ~PluginChangeGuard();

  // Nothing for a plugin that was just made, nor while rendering distributed. Otherwise
  // clears the plugin's pending flag and logs a change of its first parameter; a guard
  // without a plugin stays unfinished.
  void finish();

  bool existed = false;
  JxExportRenderer* renderer;
  TUtils::CommandQueue* commandQueue;
  PluginManagerUtils* pluginManager;
  TUtils::TeskPlugin* plugin = nullptr;
  int done = 0;
};

// ---- Small helpers ----

// Removes everything up to and including the last '/' or '\\'.
void stripPathFromFileName(char* fileName);
// An existing plugin stays when the geometry is unchanged.
bool canKeepPlugin(TUtils::TeskPlugin* plugin, const void* unused, const NodeUpdateFlags& flags);
// An existing file-based plugin stays at level 0, never at level 2, and at the other levels
// when its "file" text equals fileName in UTF-8 byte for byte (both absent counts as equal).
bool canKeepFilePlugin(TUtils::TeskPlugin* plugin, const WCHAR* fileName, const NodeUpdateFlags& flags);
