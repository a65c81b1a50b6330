// Node-list visitors and the render material of a node.
#include "export/scene/node_iterators.h"

#include "export/scene/node_export.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/node.h"

// Turns a host node, or a whole group, into the plugins recorded for it, and picks the material a
// node renders with. Control runs from iterate to processNode to processPlugin, where the list
// visitor appends what it is given or exports a missing plugin first. A group head is only
// descended through, so no plugin of its own reaches the list. The material lookup stands apart:
// one of two override slots may replace the node's own material.
void GroupNodesIterator::iterate(INode* node) {
  if (!node) return;
  if (!node->IsGroupHead()) {
    processNode(node);
    return;
  }
  for (int i = 0; i < node->NumberOfChildren(); i++) iterate(node->GetChildNode(i));
}

void GroupNodesHFIterator::processNode(INode* node) {
  // Only read: a node that was never exported gets no record of its own here.
  const NodeRecord* record = findNodeRecord(node);
  processPlugin(node, record ? record->nodePlugin : nullptr);
  if (const PluginTable* table = nodePlugins.find(node))
    for (int i = 0; i < table->count(); i++) processPlugin(node, (*table)[i]);
}

void addPluginToList(TUtils::DefPluginListParam* list, TUtils::TeskPlugin* plugin) {
  if (list) list->setObjectWithOutput(static_cast<Plugin*>(plugin), nullptr, list->getPlugins().count(), 0.0);
}

void NodesToPlugListIterator::processPlugin(INode* node, TUtils::TeskPlugin* plugin) {
  if (plugin) {
    addPluginToList(list, plugin);
    return;
  }
  // Without exportMissing, or with no render view known, the missing plugin is skipped silently
  // and the list stays shorter than the node count.
  if (!exportMissing || !SceneExportState::renderView) return;
  NodeUpdateFlags flags;
  flags.nodeFlags = NodeUpdateFlags::kKeep;
  flags.setLevel(1);
  flags.partFlags = NodeUpdateFlags::kFullExportParts;
  int changed = 0;
  // The render view is known as view parameters only; the render-mesh queries get no view.
  if (TUtils::TeskPlugin* made = exportNode(node, nullptr, nullptr, &flags, &changed)) addPluginToList(list, made);
}

namespace NodeMtlOverrides {
NodeMtlOverride* production = nullptr;
NodeMtlOverride* interactive = nullptr;
}  // namespace NodeMtlOverrides

void getProductionOverrideMtl(INode* node, Mtl*& mtl) {
  NodeMtlOverride* o = NodeMtlOverrides::production;
  if (o && o->isOverrideOn() && !o->excludesNode(node)) mtl = o->overrideMtl();
}

void applyJxOverrideMtl(INode* node, Mtl*& mtl) {
  NodeMtlOverride* o = NodeMtlOverrides::interactive;
  if (o && SceneExportState::currentRenderer && o->isOverrideOn() && !o->excludesNode(node)) mtl = o->overrideMtl();
}

Mtl* getNodeRenderMtl(INode* node) {
  if (!node) return nullptr;
  Mtl* mtl = node->GetMtl();
  // Only one override slot is consulted per lookup, so an interactive override has no effect while
  // production settings are in use, and the reverse.
  if (SceneExportState::useProductionSettings)
    getProductionOverrideMtl(node, mtl);
  else
    applyJxOverrideMtl(node, mtl);
  return mtl;
}
