// The collector of scene changes that wait for the session's next flush. While it is
// active the node and light exports only queue their node; the flush exports the queued
// nodes again with their merged update records. Nodes are queued by handle, never by
// address: the host may delete a node (and reuse its memory) before the flush, which then
// finds no live node under the handle and drops the change, so a node added and deleted
// between two flushes leaves nothing behind.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "export/scene/exportstate.h"
#include "platform/win32/win32types.h"

class PluginManagerUtils;
class ReferenceTarget;

// Change kinds of a queued object.
enum PendingChangeKind { kPendingNode = 0, kPendingLight = 1, kPendingMaterial = 2, kPendingTexmap = 3 };

// Settings groups that wait for the flush while the session is live (markSettingsDirty);
// the first four keep their current plugin with the request.
enum SettingsKind {
  kSettingsEnvironment = 0,
  kSettingsColorMapping = 1,
  kSettingsGI = 2,
  kSettingsOptions = 3,
  kSettingsEngine = 4,
  kSettingsDefaultLights = 5,
  kSettingsImageSampler = 6,
};

struct PendingNodeChange {
  ULONG handle;
  int kind;  // the change kind of the last request
  NodeUpdateFlags flags;
  TUtils::TeskPlugin* plugin;  // the node's plugin at the time of the request, may be null
};

// A queued material or texture map (a host object that is not a node).
struct PendingObjectChange {
  ReferenceTarget* object;
  int kind;
  NodeUpdateFlags flags;
  TUtils::TeskPlugin* plugin;
};

// An object whose plugin is to be deleted at the flush. A node is known by its handle only
// (it may be gone by then); another object by its address while the host keeps it, null once
// the host deleted it.
struct PendingDeletion {
  ReferenceTarget* object;
  ULONG handle;                // a node's handle, else 0
  TUtils::TeskPlugin* plugin;  // may be null
  int isNode;
  int category;  // the node's record category when known, else 15
};

class PendingSceneChanges {
 public:
  // Bits of dirty.
  static constexpr uint32_t kDirtyEnvironment = 0x1, kDirtyColorMapping = 0x2, kDirtyGI = 0x4, kDirtyOptions = 0x8,
                            kDirtyEngineSettings = 0x10, kDirtyDefaultLights = 0x20, kDirtyViewMask = 0x1C0,
                            kDirtyImageSampler = 0x200,
                            // Settings groups whose production block changed; the session keeps which.
      kDirtySettingsGroups = 0x400;
  // The three view updates of kDirtyViewMask: camera settings, render view, camera plugin.
  static constexpr uint32_t kDirtyCameraSettings = 0x40, kDirtyRenderView = 0x80, kDirtyCameraObject = 0x100;

  // The process-wide collector.
  static PendingSceneChanges& global();

  // Queues node by its handle, or merges flags (null: nothing to merge) into its entry. A
  // later request keeps the earlier plugin unless it names one. Nothing for a null node.
  void addNode(INode* node, int kind, const NodeUpdateFlags* flags, TUtils::TeskPlugin* plugin);
  // The same for a material or texture map.
  void addObject(ReferenceTarget* object, int kind, const NodeUpdateFlags& flags, TUtils::TeskPlugin* plugin);
  // Merges flags into the change queued for the node's handle; false when it has none.
  bool mergeQueuedFlags(INode* node, const NodeUpdateFlags& flags);
  // Queues the deletion of object's plugin (once per object; a later call overwrites the
  // plugin when it names one) and drops its queued change. True when there was one. A node
  // is queued by its handle, with its record category (15 when unknown).
  bool queueDeletion(ReferenceTarget* object, TUtils::TeskPlugin* plugin, int isNode, int category = 15);
  // The host deleted the node of handle before the flush: its queued change goes (the node
  // was added and deleted, or changed and deleted, since the last flush). True when there
  // was one.
  bool dropNode(ULONG handle);
  // The host is deleting object (not a node): a deletion queued for it no longer names it,
  // and its queued change goes.
  void forgetObject(ReferenceTarget* object);
  // A SettingsKind: kinds 0 to 3 set bit 1 << kind and keep plugin; 4, 5 and 6 set
  // 0x10, 0x20 and 0x200; others nothing.
  void markSettingsDirty(int kind, TUtils::TeskPlugin* plugin = nullptr);
  // Settings groups outside the kinds above wait for the flush (the session keeps which).
  void markSettingsGroupsDirty() {
    recorded();
    dirty |= kDirtySettingsGroups;
  }
  // Whether anything waits for the flush.
  bool anyPending() const {
    return !nodes_.empty() || !objects_.empty() || !deletions_.empty() || dirty != 0 || !droppedCameras.empty();
  }

  // Forgets every pending change.
  void clear() {
    nodes_.clear();
    objects_.clear();
    deletions_.clear();
    nodeIndex_.clear();
    objectIndex_.clear();
    deletionIndex_.clear();
    dirty = 0;
    for (TUtils::TeskPlugin*& p : settingsPlugins) p = nullptr;
    droppedCameras.clear();
  }
  const std::vector<PendingNodeChange>& nodes() const { return nodes_; }
  const std::vector<PendingObjectChange>& objects() const { return objects_; }
  const std::vector<PendingDeletion>& deletions() const { return deletions_; }

  // 0 during the initial translation; the session sets it once the scene is committed.
  int active = 0;
  // The session's links, cleared with the scene export's end.
  const ViewParams* view = nullptr;
  PluginManagerUtils* pluginManager = nullptr;
  JxExportRenderer* renderer = nullptr;
  void* sessionLinkA = nullptr;
  void* sessionLinkB = nullptr;

  uint32_t dirty = 0;
  TUtils::TeskPlugin* settingsPlugins[4] = {};
  // Called after every change recorded (the session counts them, to know which of them an
  // image shows); null: nobody counts.
  void (*recordHook)() = nullptr;
  // The session's image-sampler settings plugin, replaced when the flush re-makes it; kept
  // across flushes, cleared with the scene export's end.
  TUtils::TeskPlugin* imageSamplerPlugin = nullptr;
  // 1 while a flush applies the changes.
  int inFlush = 0;
  // A queued scene node was exported during the current flush.
  int nodeExported = 0;
  // The host told that light links changed.
  int lightLinkNotified = 0;
  // Scene cameras the view left since the last flush: their plugins are deleted (and their
  // objects leave the wrapper list) when the camera plugin update is applied. A pair's object
  // is null once the host deleted it.
  struct DroppedCamera {
    TUtils::TeskPlugin* plugin;
    ReferenceTarget* object;
  };
  std::vector<DroppedCamera> droppedCameras;

 private:
  void recorded() {
    if (recordHook) recordHook();
  }
  // In the order first queued, except that a deletion moves the last change into the place of
  // the one it drops.
  std::vector<PendingNodeChange> nodes_;
  std::vector<PendingObjectChange> objects_;
  std::vector<PendingDeletion> deletions_;  // in the order first queued
  // Position of each entry in its queue (nodes by handle, other objects by address, node
  // deletions by handle and object deletions by address, told apart by the high bit), so
  // that queueing stays constant-time per object.
  std::unordered_map<uint64_t, size_t> nodeIndex_, objectIndex_, deletionIndex_;
};
