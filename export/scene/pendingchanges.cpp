// Queue of nodes changed since the last flush.
#include "export/scene/pendingchanges.h"

#include "platform/maxsdk/node.h"

namespace {

// Index keys: a node by its handle (tagged, so that it never meets an address), any other
// object by its address.
constexpr uint64_t kNodeKeyTag = uint64_t(1) << 63;
// A ULONG handle is 32 bits wide on Windows, so bit 63 is free for the tag: handle 5 becomes
// 0x8000000000000005. Node and object deletions share one index and rely on this.
uint64_t nodeKey(ULONG handle) { return kNodeKeyTag | handle; }
uint64_t objectKey(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

uint64_t keyOf(const PendingNodeChange& c) { return nodeKey(c.handle); }
uint64_t keyOf(const PendingObjectChange& c) { return objectKey(c.object); }

// Erases the entry of key from a queue and its index (the last entry takes its place);
// false when there was none.
template <class Entry>
bool eraseQueued(std::vector<Entry>& queue, std::unordered_map<uint64_t, size_t>& index, uint64_t key) {
  // Constant-time removal that does not keep the order. With a queue of A, B, C, erasing A copies
  // C into position 0, points C's index entry at 0 and pops the tail, leaving C, B. Positions held
  // from before the call may therefore name another entry afterwards.
  auto it = index.find(key);
  if (it == index.end()) return false;
  const size_t at = it->second;
  index.erase(it);
  // The last entry is only popped. Running the move for it would put the key just erased back into
  // the index.
  if (at + 1 != queue.size()) {
    queue[at] = queue.back();
    index[keyOf(queue[at])] = at;
  }
  queue.pop_back();
  return true;
}

}  // namespace

PendingSceneChanges& PendingSceneChanges::global() {
  static PendingSceneChanges collector;
  return collector;
}

void PendingSceneChanges::addNode(INode* node, int kind, const NodeUpdateFlags* flags, TUtils::TeskPlugin* plugin) {
  if (!node) return;
  recorded();
  const ULONG handle = node->GetHandle();
  // The size taken before the push is the position the new entry will get. For a known key
  // try_emplace changes nothing and yields the position stored earlier.
  auto [it, added] = nodeIndex_.try_emplace(nodeKey(handle), nodes_.size());
  if (added) {
    nodes_.push_back({handle, kind, flags ? *flags : NodeUpdateFlags(), plugin});
    return;
  }
  PendingNodeChange& c = nodes_[it->second];
  // The last request decides the kind, while flags accumulate and a null plugin leaves the stored
  // one alone.
  c.kind = kind;
  if (flags) NodeUpdateFlags::merge(c.flags, *flags);
  if (plugin) c.plugin = plugin;
}

void PendingSceneChanges::addObject(ReferenceTarget* object, int kind, const NodeUpdateFlags& flags,
                                    TUtils::TeskPlugin* plugin) {
  if (!object) return;
  recorded();
  auto [it, added] = objectIndex_.try_emplace(objectKey(object), objects_.size());
  if (added) {
    objects_.push_back({object, kind, flags, plugin});
    return;
  }
  PendingObjectChange& c = objects_[it->second];
  c.kind = kind;
  NodeUpdateFlags::merge(c.flags, flags);
  if (plugin) c.plugin = plugin;
}

// Unlike addNode this neither queues anything nor calls the record hook, and the entry's kind and
// plugin stay as they were.
bool PendingSceneChanges::mergeQueuedFlags(INode* node, const NodeUpdateFlags& flags) {
  if (!node) return false;
  auto it = nodeIndex_.find(nodeKey(node->GetHandle()));
  if (it == nodeIndex_.end()) return false;
  NodeUpdateFlags::merge(nodes_[it->second].flags, flags);
  return true;
}

bool PendingSceneChanges::queueDeletion(ReferenceTarget* object, TUtils::TeskPlugin* plugin, int isNode, int category) {
  if (!object) return false;
  recorded();
  // The handle is read now, while the node is still alive. The cast relies on the caller passing a
  // true isNode for nodes only.
  const ULONG handle = isNode ? static_cast<INode*>(object)->GetHandle() : 0;
  const uint64_t key = isNode ? nodeKey(handle) : objectKey(object);
  auto [it, added] = deletionIndex_.try_emplace(key, deletions_.size());
  if (added) deletions_.push_back({isNode ? nullptr : object, handle, nullptr, isNode ? 1 : 0, 15});
  PendingDeletion& d = deletions_[it->second];
  if (plugin) d.plugin = plugin;
  // 15 means unknown, so a later call without a category does not overwrite one already given.
  if (category != 15) d.category = category;
  // A change queued before the deletion is dropped: the object goes.
  const bool hadNode = isNode && eraseQueued(nodes_, nodeIndex_, nodeKey(handle));
  const bool hadObject = !isNode && eraseQueued(objects_, objectIndex_, objectKey(object));
  return hadNode || hadObject;
}

// The hook is called only when a change was really removed. A deletion queued for the same handle
// stays.
bool PendingSceneChanges::dropNode(ULONG handle) {
  if (!eraseQueued(nodes_, nodeIndex_, nodeKey(handle))) return false;
  recorded();
  return true;
}

void PendingSceneChanges::forgetObject(ReferenceTarget* object) {
  if (!object) return;
  eraseQueued(objects_, objectIndex_, objectKey(object));
  // Entries of deletions_ are not moved or removed one by one, so the positions in its index hold
  // until clear().
  auto it = deletionIndex_.find(objectKey(object));
  if (it == deletionIndex_.end()) return;
  // The entry stays for its plugin, out of the index: the address may soon name another
  // object.
  deletions_[it->second].object = nullptr;
  deletionIndex_.erase(it);
}

void PendingSceneChanges::markSettingsDirty(int kind, TUtils::TeskPlugin* plugin) {
  if (kind >= kSettingsEnvironment && kind <= kSettingsImageSampler) recorded();
  // This range also guards the four-element settingsPlugins. Kind 2, for example, sets 1 << 2 =
  // 0x4, which is kDirtyGI, and fills slot 2. A null plugin replaces the one stored before, unlike
  // in the queues.
  if (kind >= kSettingsEnvironment && kind <= kSettingsOptions) {
    dirty |= 1u << kind;
    settingsPlugins[kind] = plugin;
  } else if (kind == kSettingsEngine) {
    dirty |= kDirtyEngineSettings;
  } else if (kind == kSettingsDefaultLights) {
    dirty |= kDirtyDefaultLights;
  } else if (kind == kSettingsImageSampler) {
    dirty |= kDirtyImageSampler;
  }
}
