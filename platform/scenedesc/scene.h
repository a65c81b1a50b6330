// A scene loaded from a scene description: what it put into the host, by the names the file gave,
// and the objects it owns. Nodes belong to the host's scene (the root node holds them); materials,
// maps and objects of the file's library, the renderers it made, its render elements and its
// environment map belong to the scene, held by reference as the host's own tables hold them, and
// go when the scene goes (what the host still uses stays alive: a material on a node).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/scenedesc/sceneclasses.h"

class ToneOperator;

namespace scenedesc {

class EditScript;

// Keeps targets alive with real references (a ReferenceMaker with any number of slots).
class ObjectHolder : public ReferenceMaker {
 public:
  ObjectHolder() = default;
  ~ObjectHolder() override;
  SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }
  void GetClassName(MSTR& s) override { s = u"Scene Objects"; }
  int NumRefs() override { return int(slots_.size()); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  void Add(ReferenceTarget* target);
  bool Holds(ReferenceTarget* target) const;
  // Drops every reference; targets nothing else refers to delete themselves.
  void ReleaseAll();

 private:
  std::vector<RefTargetHandle> slots_;
};

class Scene {
 public:
  // Where a named object of the scene came from.
  enum Kind { kMap, kMaterial, kObject, kExternal };

  explicit Scene(std::string file);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The file (or the name a text or builder was loaded under) that messages name.
  const std::string& File() const { return file_; }

  // Nodes by the names of the file (and of edits that added or renamed nodes); null once the node
  // was deleted.
  INode* Node(const std::string& name) const;
  // The live nodes' names in the order they were made.
  std::vector<std::string> NodeNames() const;
  int NodeCount() const;

  // The library by name; null when there is no such entry of that kind.
  Texmap* Map(const std::string& name) const;
  Mtl* Material(const std::string& name) const;
  ReferenceTarget* Object(const std::string& name) const;
  ReferenceTarget* Named(const std::string& name) const;
  bool NamedKind(const std::string& name, Kind& kind) const;
  // The names of the library entries of a kind, in name order.
  std::vector<std::string> Names(Kind kind) const;

  // What the scene gave the host's render settings.
  Renderer* GetRenderer(RenderSettingID setting) const;
  IRenderElement* RenderElement(const std::string& name) const;
  // The scene's atmospheric effect of that name, or null.
  Atmospheric* Effect(const std::string& name) const;
  const DeclaredClasses& Classes() const { return classes_; }

  // The timed edits of the file (or of LoadEdits), in time order.
  EditScript& Edits() { return *edits_; }
  // Replaces the edit script with the edits of a file ({"edits": [...]} or a bare array).
  bool LoadEdits(const std::string& path, std::string* error);

 private:
  friend class SceneBuild;
  friend class SceneLoader;
  friend class EditScript;

  struct Named_ {
    Kind kind;
    ReferenceTarget* target;
  };
  void AddNode(const std::string& name, INode* node);
  void RenameNode(const std::string& from, const std::string& to);
  void ForgetNode(const std::string& name);

  std::string file_;
  ObjectHolder holder_;
  std::map<std::string, Named_> named_;
  std::vector<std::pair<std::string, ULONG>> nodeOrder_;
  std::map<std::string, ULONG> nodes_;
  DeclaredClasses classes_;
  Renderer* renderers_[RS_Count] = {};
  bool ownsRenderer_[RS_Count] = {};
  std::vector<std::pair<RenderSettingID, IRenderElement*>> elements_;
  Texmap* envMap_ = nullptr;
  std::vector<Atmospheric*> effects_;
  ToneOperator* exposure_ = nullptr;
  int ticksPerFrame_ = 160;
  // The bake section's elements and the node that bakes them.
  std::vector<IRenderElement*> bakeElements_;
  std::string bakeNode_;
  std::unique_ptr<EditScript> edits_;
};

}  // namespace scenedesc
