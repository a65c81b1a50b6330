// Expansion of node tables to render nodes.
#include "platform/prodrender/rendernodes.h"

#include <unordered_set>

#include "platform/maxsdk/node.h"

namespace TUtils {

void expandRenderNodesTab(INodeTab& nodes, TeskCore*) {
  // The table grows while it is walked: appended members are visited in turn, which reaches
  // nested groups. A member joins unless the table holds it already; the set answers that
  // without a scan of the table, which would make long lists quadratic.
  std::unordered_set<INode*> present;
  for (int i = 0; i < nodes.Count(); ++i) present.insert(nodes[i]);
  for (int i = 0; i < nodes.Count(); ++i) {
    INode* node = nodes[i];
    if (!node || !node->IsGroupHead()) continue;
    for (int c = 0; c < node->NumberOfChildren(); ++c)
      if (INode* child = node->GetChildNode(c); child && present.insert(child).second) nodes.Append(1, &child);
  }
}

}  // namespace TUtils
