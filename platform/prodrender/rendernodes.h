// The nodes a render visits for a table of nodes: a group head stands for its members.
#pragma once

#include "platform/prodrender/tkrenderapi.h"

class INodeTab;

namespace TUtils {
// Appends, in place, the members of every group head in nodes (through nested groups),
// each node once. core may be null.
TK_PRODRENDER_API void expandRenderNodesTab(INodeTab& nodes, TeskCore* core);
}  // namespace TUtils
