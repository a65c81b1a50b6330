// Render to texture: the per-node bake properties (the bake elements, the map channel the bake
// writes into and the number of dilations) and the host's texture baker, which names the node
// being baked while a render-to-texture is active.
#pragma once

#include <vector>

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/renderelement.h"

class INode;

#define NODE_BAKE_PROPERTIES_INTERFACE Interface_ID(0x3e5d0f38, 0x37e500ac)

// The bake face of a node (GetInterface(NODE_BAKE_PROPERTIES_INTERFACE)). Elements are
// referred to, not owned.
class INodeBakeProperties : public BaseInterface {
 public:
  Interface_ID GetID() override { return NODE_BAKE_PROPERTIES_INTERFACE; }
  virtual int GetNBakeElements() { return static_cast<int>(elements_.size()); }
  // Null for an index out of range.
  virtual IRenderElement* GetBakeElement(int index);
  virtual void AddBakeElement(IRenderElement* element);
  virtual void RemoveAllBakeElements() { elements_.clear(); }
  virtual int GetBakeMapChannel() { return mapChannel_; }
  virtual void SetBakeMapChannel(int channel) { mapChannel_ = channel; }
  virtual int GetNDilations() { return dilations_; }
  virtual void SetNDilations(int n) { dilations_ = n; }

 private:
  std::vector<IRenderElement*> elements_;
  int mapChannel_ = 1;
  int dilations_ = 2;
};

// The bake face of node, made (and answered by the node from then on) on first use; null for a
// null node. It lives as long as the node, to the next host reset after the node is deleted.
INodeBakeProperties* GetNodeBakeProperties(INode* node);

// The host's texture baker: the node it bakes while a render to texture is active (held by
// handle, so a deleted node reads as null), or null.
void SetTextureBakeNode(INode* node);
INode* GetTextureBakeNode();

namespace MaxHost {
// Drops the bake faces of deleted nodes and a deleted baker's node (the scene is reset), so a
// node numbered again does not find them.
void resetBakeProperties();
}  // namespace MaxHost
