// Queue of nodes changed since the last flush.
#include "export/scene/pendingchanges.h"

#include <algorithm>

#include "platform/maxsdk/node.h"

PendingSceneChanges& PendingSceneChanges::global() {
  static PendingSceneChanges collector;
  return collector;
}

void PendingSceneChanges::addNode(INode* node, int kind, const NodeUpdateFlags* flags, TUtils::TeskPlugin* plugin) {
  if (!node) return;
  for (PendingNodeChange& c : nodes_) {
    if (c.node != node) continue;
    c.kind = kind;
    if (flags) NodeUpdateFlags::merge(c.flags, *flags);
    if (plugin) c.plugin = plugin;
    return;
  }
  nodes_.push_back({node, kind, flags ? *flags : NodeUpdateFlags(), plugin});
}

void PendingSceneChanges::addObject(ReferenceTarget* object, int kind, const NodeUpdateFlags& flags,
                                    TUtils::TeskPlugin* plugin) {
  if (!object) return;
  for (PendingObjectChange& c : objects_) {
    if (c.object != object) continue;
    c.kind = kind;
    NodeUpdateFlags::merge(c.flags, flags);
    if (plugin) c.plugin = plugin;
    return;
  }
  objects_.push_back({object, kind, flags, plugin});
}

bool PendingSceneChanges::mergeQueuedFlags(INode* node, const NodeUpdateFlags& flags) {
  for (PendingNodeChange& c : nodes_) {
    if (c.node != node) continue;
    NodeUpdateFlags::merge(c.flags, flags);
    return true;
  }
  return false;
}

bool PendingSceneChanges::queueDeletion(ReferenceTarget* object, TUtils::TeskPlugin* plugin, int isNode) {
  if (!object) return false;
  auto d = std::find_if(deletions_.begin(), deletions_.end(), [&](const PendingDeletion& e) { return e.object == object; });
  if (d == deletions_.end()) {
    deletions_.push_back({object, 0, nullptr, 0});
    d = deletions_.end() - 1;
  }
  d->isNode = isNode ? 1 : 0;
  if (isNode) d->handle = static_cast<INode*>(object)->GetHandle();
  if (plugin) d->plugin = plugin;
  // A change queued before the deletion is dropped: the object goes.
  bool had = false;
  auto n = std::find_if(nodes_.begin(), nodes_.end(), [&](const PendingNodeChange& c) { return c.node == object; });
  if (n != nodes_.end()) {
    nodes_.erase(n);
    had = true;
  }
  auto o = std::find_if(objects_.begin(), objects_.end(), [&](const PendingObjectChange& c) { return c.object == object; });
  if (o != objects_.end()) {
    objects_.erase(o);
    had = true;
  }
  return had;
}

void PendingSceneChanges::markSettingsDirty(int kind, TUtils::TeskPlugin* plugin) {
  if (kind >= 0 && kind <= 3) {
    dirty |= 1u << kind;
    settingsPlugins[kind] = plugin;
  } else if (kind == 4) {
    dirty |= kDirtyEngineSettings;
  } else if (kind == 5) {
    dirty |= kDirtyDefaultLights;
  } else if (kind == 6) {
    dirty |= kDirtyImageSampler;
  }
}
