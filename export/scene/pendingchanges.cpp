// Queue of nodes changed since the last flush.
#include "export/scene/pendingchanges.h"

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
