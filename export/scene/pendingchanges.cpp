// Queue of nodes changed since the last flush.
#include "export/scene/pendingchanges.h"

#include "platform/maxsdk/node.h"

namespace {

// Erases the entry of key from a queue and its index (the last entry takes its place);
// false when there was none.
template <class Entry, class KeyOf>
bool eraseQueued(std::vector<Entry>& queue, std::unordered_map<const void*, size_t>& index, const void* key,
                 KeyOf keyOf) {
  auto it = index.find(key);
  if (it == index.end()) return false;
  const size_t at = it->second;
  index.erase(it);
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
  auto [it, added] = nodeIndex_.try_emplace(node, nodes_.size());
  if (added) {
    nodes_.push_back({node, kind, flags ? *flags : NodeUpdateFlags(), plugin});
    return;
  }
  PendingNodeChange& c = nodes_[it->second];
  c.kind = kind;
  if (flags) NodeUpdateFlags::merge(c.flags, *flags);
  if (plugin) c.plugin = plugin;
}

void PendingSceneChanges::addObject(ReferenceTarget* object, int kind, const NodeUpdateFlags& flags,
                                    TUtils::TeskPlugin* plugin) {
  if (!object) return;
  auto [it, added] = objectIndex_.try_emplace(object, objects_.size());
  if (added) {
    objects_.push_back({object, kind, flags, plugin});
    return;
  }
  PendingObjectChange& c = objects_[it->second];
  c.kind = kind;
  NodeUpdateFlags::merge(c.flags, flags);
  if (plugin) c.plugin = plugin;
}

bool PendingSceneChanges::mergeQueuedFlags(INode* node, const NodeUpdateFlags& flags) {
  auto it = nodeIndex_.find(node);
  if (it == nodeIndex_.end()) return false;
  NodeUpdateFlags::merge(nodes_[it->second].flags, flags);
  return true;
}

bool PendingSceneChanges::queueDeletion(ReferenceTarget* object, TUtils::TeskPlugin* plugin, int isNode) {
  if (!object) return false;
  auto [it, added] = deletionIndex_.try_emplace(object, deletions_.size());
  if (added) deletions_.push_back({object, 0, nullptr, 0});
  PendingDeletion& d = deletions_[it->second];
  d.isNode = isNode ? 1 : 0;
  if (isNode) d.handle = static_cast<INode*>(object)->GetHandle();
  if (plugin) d.plugin = plugin;
  // A change queued before the deletion is dropped: the object goes.
  const bool hadNode = eraseQueued(nodes_, nodeIndex_, object, [](const PendingNodeChange& c) { return c.node; });
  const bool hadObject =
      eraseQueued(objects_, objectIndex_, object, [](const PendingObjectChange& c) { return c.object; });
  return hadNode || hadObject;
}

void PendingSceneChanges::markSettingsDirty(int kind, TUtils::TeskPlugin* plugin) {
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
