// Visitors that turn host node lists (with groups) into the plugins exported for the nodes,
// and the render material of a node with the production and interactive override materials.
#pragma once

#include "export/scene/exportertables.h"
#include "plugins/listparams.h"

class INode;
class Mtl;

// Walks a node and, through group heads, every member of its groups.
class GroupNodesIterator {
 public:
  virtual ~GroupNodesIterator() = default;
  // Nothing for null; a group head hands each child to iterate (the child count is read
  // again before each step, so a visit may change the group); other nodes go to processNode.
  void iterate(INode* node);
  virtual void processNode(INode* node) = 0;
};

// Hands every plugin exported for a node to processPlugin: first its Node plugin (null for
// a node never exported), then its further plugins in table order.
class GroupNodesHFIterator : public GroupNodesIterator {
 public:
  explicit GroupNodesHFIterator(NodePluginsMap& further = NodePluginsMap::global()) : nodePlugins(further) {}
  void processNode(INode* node) override;
  virtual void processPlugin(INode* node, TUtils::TeskPlugin* plugin) = 0;

 protected:
  NodePluginsMap& nodePlugins;
};

// Appends the plugins of the visited nodes to a plugin list. With exportMissing, a node
// without a plugin is exported on the spot (when the render view is known) and its result
// appended.
class NodesToPlugListIterator : public GroupNodesHFIterator {
 public:
  NodesToPlugListIterator(TUtils::DefPluginListParam* list, int exportMissing)
      : list(list), exportMissing(exportMissing) {}
  void processPlugin(INode* node, TUtils::TeskPlugin* plugin) override;

  TUtils::DefPluginListParam* list;
  int exportMissing;
};

// Appends plugin with the default output (null output name).
void addPluginToList(TUtils::DefPluginListParam* list, TUtils::TeskPlugin* plugin);

// The override material of a renderer as the material lookup reads it; installed by the
// production renderer's and the interactive renderer's settings, absent until then.
class NodeMtlOverride {
 public:
  virtual int isOverrideOn() = 0;
  virtual Mtl* overrideMtl() = 0;
  // 1 when the override's exclude helper keeps node out of the override.
  virtual int excludesNode(INode* node) = 0;

 protected:
  ~NodeMtlOverride() = default;
};
namespace NodeMtlOverrides {
extern NodeMtlOverride* production;
extern NodeMtlOverride* interactive;
}  // namespace NodeMtlOverrides

// The production override: with production settings, the override material unless the
// exclude helper keeps the node out.
void getProductionOverrideMtl(INode* node, Mtl*& mtl);
// The interactive override: with a current renderer, the override material unless excluded.
void applyJxOverrideMtl(INode* node, Mtl*& mtl);
// The material every translator exports for node: its own, or an override; may be null.
Mtl* getNodeRenderMtl(INode* node);
