// Per-node bake properties and the texture baker.
#include "platform/maxsdk/bakeproperties.h"

#include <iterator>
#include <map>
#include <memory>

#include "platform/maxsdk/node.h"

namespace {

// Keeps one bake face per node in a process-wide map keyed by node handle, along with the handle
// of the node being baked. GetNodeBakeProperties creates a face on first use and registers it with
// the node, which doesn't own it. Handles are used so that a deleted node can be detected by a
// failed lookup; resetBakeProperties uses this to discard stale entries.
std::map<ULONG, std::unique_ptr<INodeBakeProperties>>& faces() {
  static std::map<ULONG, std::unique_ptr<INodeBakeProperties>> map;
  return map;
}

// Zero means that no node is being baked.
ULONG bakeNodeHandle = 0;

}  // namespace

IRenderElement* INodeBakeProperties::GetBakeElement(int index) {
  return index >= 0 && index < GetNBakeElements() ? elements_[static_cast<size_t>(index)] : nullptr;
}

void INodeBakeProperties::AddBakeElement(IRenderElement* element) {
  if (element) elements_.push_back(element);
}

INodeBakeProperties* GetNodeBakeProperties(INode* node) {
  if (!node) return nullptr;
  std::unique_ptr<INodeBakeProperties>& face = faces()[node->GetHandle()];
  if (!face) {
    face = std::make_unique<INodeBakeProperties>();
    node->AddInterface(NODE_BAKE_PROPERTIES_INTERFACE, face.get());
  }
  return face.get();
}

void SetTextureBakeNode(INode* node) { bakeNodeHandle = node ? node->GetHandle() : 0; }

INode* GetTextureBakeNode() { return bakeNodeHandle ? INode::FindByHandle(bakeNodeHandle) : nullptr; }

void MaxHost::resetBakeProperties() {
  auto& map = faces();
  // Erasing invalidates the current iterator, so the loop continues from the one erase returns.
  for (auto it = map.begin(); it != map.end();) it = INode::FindByHandle(it->first) ? std::next(it) : map.erase(it);
  if (!GetTextureBakeNode()) bakeNodeHandle = 0;
}
