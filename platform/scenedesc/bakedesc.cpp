// The bake section of scene files.
#include "platform/scenedesc/bakedesc.h"

#include <algorithm>

#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/node.h"

namespace scenedesc {

namespace {
// Map channels the host offers.
constexpr int kMaxMapChannel = 99;
// More passes would only spread the edge further than a texture is wide.
constexpr int kMaxDilations = 64;
}  // namespace

// Only reads and builds; the node itself is untouched until ApplyBakeSection. Keys that are absent
// keep the defaults of BakeSection.
BakeSection ReadBakeSection(const Cursor& def, Resolver& r, const std::vector<std::string>& nodeNames) {
  def.AllowKeys({"node", "mapChannel", "dilations", "active", "elements"});
  BakeSection s;
  // The cursor is kept beside the string so that an unknown name is reported against this value.
  Cursor node = def.Member("node");
  s.node = node.NonEmptyString();
  if (std::find(nodeNames.begin(), nodeNames.end(), s.node) == nodeNames.end())
    node.Expected("the name of a node in $.nodes");
  if (auto c = def.Find("mapChannel")) s.mapChannel = int(c->Integer(0, kMaxMapChannel));
  if (auto c = def.Find("dilations")) s.dilations = int(c->Integer(0, kMaxDilations));
  if (auto c = def.Find("active")) s.active = c->Bool();
  if (auto els = def.Find("elements")) {
    els->RequireArray("an array of render element definitions");
    els->ForEachElement([&](size_t, const Cursor& e) {
      // The "filter" key is named to BuildObject because it is handled here, not there.
      auto* element = static_cast<IRenderElement*>(BuildObject(e, {RENDER_ELEMENT_CLASS_ID}, r, {"filter"}));
      // Without the key the new element keeps its own filter setting.
      if (auto f = e.Find("filter")) element->SetFilterEnabled(f->Bool());
      s.elements.push_back(element);
    });
  }
  return s;
}

void ApplyBakeSection(const BakeSection& bake, INode* node) {
  INodeBakeProperties* face = GetNodeBakeProperties(node);
  // A node without bake properties is skipped altogether, so it does not become the baker's node
  // either.
  if (!face) return;
  face->SetBakeMapChannel(bake.mapChannel);
  face->SetNDilations(bake.dilations);
  // Elements are added to those the node already has.
  for (IRenderElement* e : bake.elements) face->AddBakeElement(e);
  // An inactive section leaves the baker's current node as it is.
  if (bake.active) SetTextureBakeNode(node);
}

void ForgetBakeSection(const std::vector<IRenderElement*>& elements, INode* node) {
  if (!node) return;
  // Cleared only when the baker points at this node, so another node's bake stays active.
  if (GetTextureBakeNode() == node) SetTextureBakeNode(nullptr);
  INodeBakeProperties* face = GetNodeBakeProperties(node);
  // Removal is all or nothing, so the elements to keep are gathered first and added back in their
  // old order. With A, B and C on the node and A and C to forget, B alone returns.
  std::vector<IRenderElement*> kept;
  for (int i = 0; i < face->GetNBakeElements(); i++)
    if (std::find(elements.begin(), elements.end(), face->GetBakeElement(i)) == elements.end())
      kept.push_back(face->GetBakeElement(i));
  face->RemoveAllBakeElements();
  for (IRenderElement* e : kept) face->AddBakeElement(e);
}

}  // namespace scenedesc
