// Building into a scene: the resolver of names, new nodes staged from node definitions (made,
// named and configured, but not yet in the host's scene), node properties planned from
// definitions, and the commit that hands everything to the host and the scene at once. A build
// that is not committed takes back all it made, so a failed load or edit leaves the host as it was.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/maxsdk/nodeevents.h"
#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/sceneobjects.h"

namespace scenedesc {

// What a change of node properties makes the host tell: node events and the notifications that
// carry the changed nodes.
struct NodeChange {
  std::vector<NodeEventType> events;
  bool renderProps = false;  // NOTIFY_NODE_RENDER_PROPS_CHANGED
  bool userProps = false;    // NOTIFY_NODE_USER_PROPS_CHANGED
  bool lightLinks = false;   // NOTIFY_LIGHT_LINKING_CHANGED
  void Add(NodeEventType e);
};

// The keys of a node definition, and of a node edit ("set" with "node").
extern const std::vector<const char*> kNodeKeys;
extern const std::vector<const char*> kNodeEditKeys;

class SceneBuild : public Resolver {
 public:
  SceneBuild(Scene& scene, TimeValue valueTime, int ticksPerFrame);
  ~SceneBuild() override;
  SceneBuild(const SceneBuild&) = delete;
  SceneBuild& operator=(const SceneBuild&) = delete;

  // Resolver.
  ReferenceTarget* FindNamed(const std::string& name) override;
  std::string WhereNamed(SClass_ID sid) override;
  INode* FindNode(const std::string& name) override;
  void Hold(ReferenceTarget* obj) override { holder_.Add(obj); }
  TimeValue Ticks(const Cursor& c) override;
  TimeValue ValueTime() override { return valueTime_; }
  const DeclaredClasses& Classes() override { return scene_.classes_; }

  // A library entry made by this build; the name must be new to the scene and the build.
  void AddNamed(const std::string& name, Scene::Kind kind, ReferenceTarget* target, const Cursor& at);
  // Runs if the build is taken back (it undoes a change of the host made while staging).
  void OnRollback(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

  // Makes the nodes of a list of node definitions (nested "children" included): names,
  // hierarchy, objects, instances, materials and properties.
  void StageNodes(const Cursor& list);
  void StageNode(const Cursor& def);
  // The staged nodes in the order they were made.
  std::vector<INode*> StagedNodes() const;
  bool IsStagedName(const std::string& name) const { return stagedNames_.count(name) != 0; }

  // Plans the properties a node definition or node edit gives: transform and keys, object,
  // material, group, target, object offset, display, render and user properties, light exclusion.
  void PlanNodeProperties(INode* node, const Cursor& def, Actions& out, NodeChange* change);

  // Hands the build to the host and the scene: staged nodes without a parent go under root, the
  // others under theirs; names and library entries go to the scene; inline objects stay alive
  // only through their users.
  void Commit(INode* root);

 private:
  struct Staged {
    Cursor def;
    INode* node;
    std::string name;
    INode* liveParent;  // a node of the host's scene, attached at commit
  };

  void StageDefs(const std::vector<Cursor>& defs);

  Scene& scene_;
  TimeValue valueTime_;
  int ticksPerFrame_;
  ObjectHolder holder_;
  std::map<std::string, std::pair<Scene::Kind, ReferenceTarget*>> named_;
  std::vector<Staged> staged_;
  std::map<std::string, ULONG> stagedNames_;
  std::vector<std::function<void()>> undo_;
  bool committed_ = false;
};

// The deepest hierarchy a scene may have; a file or edit that would make a deeper one is refused at
// the place that makes it. Well beyond real rigs, it keeps the paths that nested definitions carry
// and every walk of a hierarchy small.
constexpr int kMaxHierarchyDepth = 1000;
// Levels from node up to the scene's root: 1 for a node right below it (or without a parent).
int LevelsBelowRoot(INode* node);
// Levels of node's subtree: 1 for a node without children.
int SubtreeLevels(INode* node);

// The most pixels a render may have (8192 x 8192): a larger size is refused with an error instead
// of failing for memory in the middle of the render.
constexpr long long kMaxRenderPixels = 8192LL * 8192LL;

// The render settings of the host by the names files use: "production", "materialEditor",
// "activeshade".
RenderSettingID ReadRenderSetting(const Cursor& c);
// The "render" section (output size, time range, hidden objects, output file, elements switch,
// current render setting, threads) as actions on the host's render settings.
void PlanRenderSettings(const Cursor& def, Resolver& r, Actions& out);
// The environment's background colour, its map switch and the global light tint and level of
// def ("background", "useMap", "lightTint", "lightLevel"), each only when given.
void PlanEnvironmentSettings(const Cursor& def, Actions& out);

// A node's local transform from "position", "rotation" and "scale" (or "transform"), each part not
// given kept from current.
Matrix3 ReadLocalTransform(const Cursor& def, const Matrix3& current);
bool HasTransform(const Cursor& def);

}  // namespace scenedesc
