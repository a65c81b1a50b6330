// Expansion of node tables to render nodes.
#include "platform/prodrender/rendernodes.h"

#include "platform/maxsdk/node.h"

namespace TUtils {

void expandRenderNodesTab(INodeTab& nodes, TeskCore*) {
  // The table grows while it is walked: appended members are visited in turn, which reaches
  // nested groups; AppendNode keeps every node once.
  for (int i = 0; i < nodes.Count(); ++i) {
    INode* node = nodes[i];
    if (!node || !node->IsGroupHead()) continue;
    for (int c = 0; c < node->NumberOfChildren(); ++c)
      if (INode* child = node->GetChildNode(c)) nodes.AppendNode(child);
  }
}

}  // namespace TUtils
