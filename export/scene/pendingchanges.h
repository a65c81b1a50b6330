// The collector of scene changes that wait for the session's next flush. While it is
// active the node and light exports only queue their node; the flush exports the queued
// nodes again with their merged update records.
#pragma once

#include <vector>

#include "export/scene/exportstate.h"

class PluginManagerUtils;

struct PendingNodeChange {
  INode* node;
  int kind;  // the change kind of the last request
  NodeUpdateFlags flags;
  TUtils::TeskPlugin* plugin;  // the node's plugin at the time of the request, may be null
};

class PendingSceneChanges {
 public:
  // The process-wide collector.
  static PendingSceneChanges& global();

  // Queues node, or merges flags (null: nothing to merge) into its entry. A later request
  // keeps the earlier plugin unless it names one. Nothing for a null node.
  void addNode(INode* node, int kind, const NodeUpdateFlags* flags, TUtils::TeskPlugin* plugin);
  // Forgets every pending change.
  void clear() { nodes_.clear(); }
  const std::vector<PendingNodeChange>& nodes() const { return nodes_; }

  // 0 during the initial translation; the session sets it once the scene is committed.
  int active = 0;
  // The session's links, cleared with the scene export's end.
  const ViewParams* view = nullptr;
  PluginManagerUtils* pluginManager = nullptr;
  JxExportRenderer* renderer = nullptr;
  void* sessionLinkA = nullptr;
  void* sessionLinkB = nullptr;

 private:
  std::vector<PendingNodeChange> nodes_;  // in the order first queued
};
