// A loaded scene.
#include "platform/scenedesc/scene.h"

#include <algorithm>

#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/scenedesc/bakedesc.h"
#include "platform/scenedesc/sceneedits.h"

namespace scenedesc {

// ---- ObjectHolder ----

ObjectHolder::~ObjectHolder() { ReleaseAll(); }

RefTargetHandle ObjectHolder::GetReference(int i) {
  return i >= 0 && size_t(i) < slots_.size() ? slots_[size_t(i)] : nullptr;
}

void ObjectHolder::SetReference(int i, RefTargetHandle target) {
  if (i < 0) return;
  // Grows the table up to the index asked for, with null in the slots between.
  if (size_t(i) >= slots_.size()) slots_.resize(size_t(i) + 1, nullptr);
  slots_[size_t(i)] = target;
}

void ObjectHolder::Add(ReferenceTarget* target) {
  // The index one past the end makes SetReference append a slot. Going through ReplaceReference
  // registers the reference with the target, which a plain write to slots_ would not. Adding a
  // target twice gives it two slots.
  if (target) ReplaceReference(NumRefs(), target);
}

bool ObjectHolder::Holds(ReferenceTarget* target) const {
  return target && std::find(slots_.begin(), slots_.end(), target) != slots_.end();
}

void ObjectHolder::ReleaseAll() {
  // Must come before the clear: NumRefs reports the size of slots_, so an emptied table would
  // leave the references registered.
  DeleteAllRefsFromMe();
  slots_.clear();
}

// ---- Scene ----

Scene::Scene(std::string file) : file_(std::move(file)), edits_(std::make_unique<EditScript>(*this)) {}

// The host's settings are reset first and the references dropped last, because the holder may have
// the last reference to a target, which then deletes itself while the host could still point to
// it.
Scene::~Scene() {
  // Take back from the host's settings what only this scene keeps alive.
  Interface* ip = GetCOREInterface();
  // A renderer is taken back only if the scene made it and the host still uses it; one assigned
  // since then stays. The false asks the host not to create a renderer just for the comparison.
  for (int s = 0; s < RS_Count; ++s)
    if (ownsRenderer_[s] && ip->GetRenderer(RenderSettingID(s), false) == renderers_[s])
      ip->AssignRenderer(RenderSettingID(s), nullptr);
  for (auto& e : elements_)
    if (IRenderElementMgr* mgr = ip->GetRenderElementMgr(e.first)) mgr->RemoveRenderElement(e.second);
  if (!bakeNode_.empty()) ForgetBakeSection(bakeElements_, Node(bakeNode_));
  if (envMap_ && ip->GetEnvironmentMap() == envMap_) ip->SetEnvironmentMap(nullptr);
  // Runs from the end because deleting an entry shifts those after it.
  for (Atmospheric* a : effects_)
    for (int i = ip->NumAtmospheric() - 1; i >= 0; --i)
      if (ip->GetAtmospheric(i) == a) ip->DeleteAtmosphere(i);
  if (exposure_ && GetToneOperatorInterface()->GetToneOperator() == exposure_)
    GetToneOperatorInterface()->SetToneOperator(nullptr);
  edits_.reset();
  holder_.ReleaseAll();
}

INode* Scene::Node(const std::string& name) const {
  auto it = nodes_.find(name);
  // Looking the node up by handle yields null once it was deleted, where a stored pointer would
  // dangle.
  return it == nodes_.end() ? nullptr : INode::FindByHandle(it->second);
}

std::vector<std::string> Scene::NodeNames() const {
  std::vector<std::string> names;
  // A node deleted in the host keeps its entry here until ForgetNode, so dead handles are skipped.
  for (const auto& n : nodeOrder_)
    if (INode::FindByHandle(n.second)) names.push_back(n.first);
  return names;
}

int Scene::NodeCount() const {
  int n = 0;
  for (const auto& e : nodeOrder_) n += INode::FindByHandle(e.second) ? 1 : 0;
  return n;
}

void Scene::AddNode(const std::string& name, INode* node) {
  // The two containers serve lookup by name and creation order; RenameNode and ForgetNode have to
  // change both.
  nodes_[name] = node->GetHandle();
  nodeOrder_.push_back({name, node->GetHandle()});
}

void Scene::RenameNode(const std::string& from, const std::string& to) {
  auto it = nodes_.find(from);
  if (it == nodes_.end()) return;
  // Saved before the erase, which invalidates the iterator. The entry in nodeOrder_ is then found
  // by handle and keeps its place.
  ULONG h = it->second;
  nodes_.erase(it);
  nodes_[to] = h;
  for (auto& n : nodeOrder_)
    if (n.second == h) n.first = to;
}

void Scene::ForgetNode(const std::string& name) {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return;
  ULONG h = it->second;
  nodes_.erase(it);
  // Removes only the scene's record; the host's node is left alone.
  nodeOrder_.erase(std::remove_if(nodeOrder_.begin(), nodeOrder_.end(), [h](const auto& n) { return n.second == h; }),
                   nodeOrder_.end());
}

bool Scene::NamedKind(const std::string& name, Kind& kind) const {
  auto it = named_.find(name);
  if (it == named_.end()) return false;
  kind = it->second.kind;
  return true;
}

std::vector<std::string> Scene::Names(Kind kind) const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : named_)
    if (entry.kind == kind && entry.target) names.push_back(name);
  return names;
}

ReferenceTarget* Scene::Named(const std::string& name) const {
  auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second.target;
}

Texmap* Scene::Map(const std::string& name) const {
  ReferenceTarget* t = Named(name);
  // Names are shared by all kinds, so the class test both rejects other entries and makes the cast
  // valid.
  return t && t->SuperClassID() == TEXMAP_CLASS_ID ? static_cast<Texmap*>(t) : nullptr;
}

Mtl* Scene::Material(const std::string& name) const {
  ReferenceTarget* t = Named(name);
  return t && t->SuperClassID() == MATERIAL_CLASS_ID ? static_cast<Mtl*>(t) : nullptr;
}

ReferenceTarget* Scene::Object(const std::string& name) const {
  Kind k;
  // Tests the recorded kind rather than a superclass, since library objects can be geometry,
  // lights or others.
  return NamedKind(name, k) && (k == kObject || k == kExternal) ? Named(name) : nullptr;
}

Renderer* Scene::GetRenderer(RenderSettingID setting) const {
  return setting >= 0 && setting < RS_Count ? renderers_[setting] : nullptr;
}

IRenderElement* Scene::RenderElement(const std::string& name) const {
  // Compares with the element's present name, so one renamed in the host is found by its new name.
  for (const auto& e : elements_)
    if (MSTR(e.second->ElementName()).ToUTF8() == name) return e.second;
  return nullptr;
}

Atmospheric* Scene::Effect(const std::string& name) const {
  for (Atmospheric* a : effects_)
    if (a->name.ToUTF8() == name) return a;
  return nullptr;
}

bool Scene::LoadEdits(const std::string& path, std::string* error) {
  // Loads into a separate script, so a failed load leaves the current edits in place.
  auto script = std::make_unique<EditScript>(*this);
  if (!script->LoadFile(path, error)) return false;
  edits_ = std::move(script);
  return true;
}

}  // namespace scenedesc
