// Building into a scene.
#include "platform/scenedesc/scenebuild.h"

#include <algorithm>
#include <cmath>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/control.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/scenedesc/objectpropsdesc.h"
#include "platform/scenedesc/particlesdesc.h"
#include "platform/scenedesc/scatterdesc.h"

namespace scenedesc {

// Keys a node definition may hold, checked by StageDefs. A key that PlanNodeProperties learns to
// read has to be added here too, or a definition using it is refused before it gets there.
const std::vector<const char*> kNodeKeys = {"name",
                                            "parent",
                                            "children",
                                            "position",
                                            "rotation",
                                            "scale",
                                            "transform",
                                            "keys",
                                            "object",
                                            "instance",
                                            "material",
                                            "group",
                                            "open",
                                            "target",
                                            "offset",
                                            "hidden",
                                            "renderable",
                                            "castShadows",
                                            "receiveShadows",
                                            "primaryVisibility",
                                            "secondaryVisibility",
                                            "visibility",
                                            "inheritVisibility",
                                            "wireColor",
                                            "gbufferId",
                                            "motionBlur",
                                            "layer",
                                            "userProps",
                                            "exclude",
                                            "scatter",
                                            "particles",
                                            "objectProperties"};
// Keys for an edit of an existing node. Against kNodeKeys it adds "at", "op", "node" and "rename",
// and leaves out "name", "children", "keys", "instance", "scatter" and "particles".
const std::vector<const char*> kNodeEditKeys = {"at",
                                                "op",
                                                "node",
                                                "rename",
                                                "parent",
                                                "position",
                                                "rotation",
                                                "scale",
                                                "transform",
                                                "object",
                                                "material",
                                                "group",
                                                "open",
                                                "target",
                                                "offset",
                                                "hidden",
                                                "renderable",
                                                "castShadows",
                                                "receiveShadows",
                                                "primaryVisibility",
                                                "secondaryVisibility",
                                                "visibility",
                                                "inheritVisibility",
                                                "wireColor",
                                                "gbufferId",
                                                "motionBlur",
                                                "layer",
                                                "userProps",
                                                "exclude",
                                                "objectProperties"};

#define DUMMY_HELPER_CLASS_ID Class_ID(0x876234, 0)

// Keeps the events distinct, in the order they were first added. A definition with both "position"
// and "offset" adds NODE_EVENT_CONTROLLER_OTHER twice and ends up with it once.
void NodeChange::Add(NodeEventType e) {
  for (NodeEventType x : events)
    if (x == e) return;
  events.push_back(e);
}

namespace {
// The error of a hierarchy past the limit, naming the node that would be too deep.
std::string tooDeep(const std::string& node) {
  return "expected a hierarchy of at most " + std::to_string(kMaxHierarchyDepth) + " levels (node \"" + node +
         "\" would be below level " + std::to_string(kMaxHierarchyDepth) + ")";
}

const float kDegToRad = 3.14159265358979f / 180.0f;

// [x, y, z] degrees about X, then Y, then Z; [x, y, z, w] a quaternion; {"axis", "angle"} degrees.
Matrix3 readRotation(const Cursor& c) {
  Matrix3 m;
  if (c.IsArray() && c.Size() == 3) {
    Point3 e = c.ReadPoint3();
    // Matrices here act on row vectors, so the leftmost factor applies first: X, then Y, then Z.
    // Swapping the factors changes the meaning of a three-angle rotation.
    return RotateXMatrix(e.x * kDegToRad) * RotateYMatrix(e.y * kDegToRad) * RotateZMatrix(e.z * kDegToRad);
  }
  if (c.IsArray() && c.Size() == 4) {
    Point4 q = c.ReadPoint4();
    Quat quat(q.x, q.y, q.z, q.w);
    // The squared length may differ from 1 by 0.001, which leaves room for rounded input: [0.7071,
    // 0, 0, 0.7071] gives 0.99998 and passes, [0.7, 0, 0, 0.7] gives 0.98 and is refused.
    if (std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) > 1e-3f)
      c.Expected("a unit quaternion [x, y, z, w]");
    QuatToMatrix(quat, m);
    return m;
  }
  if (c.IsObject()) {
    c.AllowKeys({"axis", "angle"});
    Point3 axis = c.Member("axis").ReadPoint3();
    // Checked before Normalize, because a zero vector has no direction and would be divided by its
    // zero length.
    if (axis.Length() == 0.0f) c.Member("axis").Expected("a non-zero axis");
    return RotAngleAxisMatrix(axis.Normalize(), c.Member("angle").Float() * kDegToRad);
  }
  // Reached when c has none of the three forms. The function has no value to return here, so it
  // counts on Expected leaving by an exception.
  c.Expected("a rotation ([x, y, z] degrees, a quaternion [x, y, z, w], or {\"axis\", \"angle\"})");
}

Point3 readScale(const Cursor& c) {
  // One number scales the three axes alike: 2 becomes [2, 2, 2].
  if (c.IsNumber()) {
    float s = c.Float();
    return Point3(s, s, s);
  }
  if (!c.IsArray()) c.Expected("a scale (a number or [x, y, z])");
  return c.ReadPoint3();
}

// Rows of m without their lengths, and the lengths.
void splitAxes(const Matrix3& m, Matrix3& rot, Point3& scale) {
  rot = Matrix3();
  for (int i = 0; i < 3; ++i) {
    Point3 r = m.GetRow(i);
    float l = r.Length();
    scale[i] = l;
    // A row of length zero, from a scale of 0 on that axis, can't be divided by its length, so the
    // matching unit axis stands in. Lengths are never negative, so a mirrored m keeps its
    // mirroring in rot and not in scale.
    rot.SetRow(i, l > 0 ? r / l : Point3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f));
  }
}

// Looks beneath any modifiers to the base object, so a light with a modifier on it still counts.
// Null gives false.
bool isLight(Object* obj) {
  return obj && obj->FindBaseObject() && obj->FindBaseObject()->SuperClassID() == LIGHT_CLASS_ID;
}
}  // namespace

// True if at least one of the keys read by ReadLocalTransform is there. PlanNodeProperties uses it
// to leave the transform controller alone otherwise.
bool HasTransform(const Cursor& def) {
  return def.Has("position") || def.Has("rotation") || def.Has("scale") || def.Has("transform");
}

// Parts that def doesn't give are taken from current. With a current scale of 2 and position [5,
// 0, 0], a def holding just "rotation" turns the node and keeps both. A "transform" replaces the
// whole matrix, so it can't be combined with the other three keys.
Matrix3 ReadLocalTransform(const Cursor& def, const Matrix3& current) {
  if (auto t = def.Find("transform")) {
    for (const char* k : {"position", "rotation", "scale"})
      if (def.Has(k)) def.Member(k).Fail("unexpected key (\"transform\" is given)");
    return t->ReadMatrix();
  }
  Matrix3 rot;
  Point3 scale;
  splitAxes(current, rot, scale);
  Point3 pos = current.GetTrans();
  if (auto p = def.Find("position")) pos = p->ReadPoint3();
  if (auto r = def.Find("rotation")) rot = readRotation(*r);
  if (auto s = def.Find("scale")) scale = readScale(*s);
  // With row vectors this scales along the node's own axes first and then rotates, the reverse of
  // what splitAxes takes apart. The position is set afterwards so that neither factor changes it.
  Matrix3 m = ScaleMatrix(scale) * rot;
  m.SetTrans(pos);
  return m;
}

// Names are compared exactly, so "Production" with a capital is refused.
RenderSettingID ReadRenderSetting(const Cursor& c) {
  std::string s = c.String();
  if (s == "production") return RS_Production;
  if (s == "materialEditor") return RS_MEdit;
  if (s == "activeshade") return RS_IReshade;
  c.Expected("a render setting (\"production\", \"materialEditor\" or \"activeshade\")");
}

// Reads and checks the values while planning and puts the host calls in out. A bad value in a late
// key therefore fails before an earlier setting has been changed, provided the caller runs out
// only after planning is done.
void PlanRenderSettings(const Cursor& def, Resolver& r, Actions& out) {
  def.AllowKeys({"width", "height", "renderHidden", "saveFile", "outputFile", "elementsActive", "timeType", "start",
                 "end", "setting", "threads", "network"});
  Interface* ip = GetCOREInterface();
  auto w = def.Find("width"), h = def.Find("height");
  // A side that isn't given comes from the host, so the pixel limit below is tested on the size
  // that will be in effect. Giving just "height" can fail because of the width already set.
  const int width = w ? int(w->Integer(1, 32768)) : ip->GetRendWidth();
  const int height = h ? int(h->Integer(1, 32768)) : ip->GetRendHeight();
  // The product is taken in long long so it can't overflow int. The error is placed at "width" if
  // that was given, otherwise at "height".
  if ((w || h) && (long long)width * height > kMaxRenderPixels)
    (w ? *w : *h)
        .Expected("a render size of at most " + std::to_string(kMaxRenderPixels) + " pixels (" + std::to_string(width) +
                  "x" + std::to_string(height) + " has " + std::to_string((long long)width * height) + ")");
  if (w) out.push_back([=] { ip->SetRendWidth(width); });
  if (h) out.push_back([=] { ip->SetRendHeight(height); });
  if (auto c = def.Find("renderHidden")) {
    BOOL on = c->Bool();
    out.push_back([=] { ip->SetRendHidden(on); });
  }
  if (auto c = def.Find("saveFile")) {
    BOOL on = c->Bool();
    out.push_back([=] { ip->SetRendSaveFile(on); });
  }
  if (auto c = def.Find("outputFile")) {
    // The action runs after this block has ended, so it shares ownership of the string; a pointer
    // into a local MSTR would dangle by then.
    auto name = std::make_shared<MSTR>(MSTR::FromUTF8(c->String()));
    out.push_back([=] { ip->GetRendFileBI().SetName(name->data()); });
  }
  if (auto c = def.Find("elementsActive")) {
    BOOL on = c->Bool();
    // Goes to the production element manager whatever "setting" says.
    out.push_back([=] { ip->GetRenderElementMgr(RS_Production)->SetElementsActive(on); });
  }
  if (auto c = def.Find("timeType")) {
    // The position in this table is the number handed to SetRendTimeType, so the order of the
    // names matters: "range" gives 2.
    static const char* kTypes[] = {"single", "segment", "range", "pickup"};
    int type = -1;
    for (int i = 0; i < 4; ++i)
      if (c->IsString() && c->String() == kTypes[i]) type = i;
    if (type < 0) c->Expected("a time type (\"single\", \"segment\", \"range\" or \"pickup\")");
    out.push_back([=] { ip->SetRendTimeType(type); });
  }
  if (auto c = def.Find("start")) {
    TimeValue t = r.Ticks(*c);
    out.push_back([=] { ip->SetRendStart(t); });
  }
  if (auto c = def.Find("end")) {
    TimeValue t = r.Ticks(*c);
    out.push_back([=] { ip->SetRendEnd(t); });
  }
  if (auto c = def.Find("setting")) {
    RenderSettingID s = ReadRenderSetting(*c);
    out.push_back([=] { ip->ChangeRenderSetting(s); });
  }
  if (auto c = def.Find("threads")) {
    int n = int(c->Integer(0, 1024));
    // One thread turns multithreading off; other counts turn it on and are passed along. So 1
    // gives (false, 1), 8 gives (true, 8) and 0 gives (true, 0).
    out.push_back([=] { MaxHost::setRendMultiThread(n != 1, n); });
  }
  if (auto c = def.Find("network")) {
    bool on = c->Bool();
    out.push_back([=] { MaxHost::setRendUseNet(on); });
  }
}

// Plans like PlanRenderSettings: values are read now and the host is changed when out runs. It
// reads just the keys below and doesn't look at others env may hold.
void PlanEnvironmentSettings(const Cursor& env, Actions& out) {
  Interface* ip = GetCOREInterface();
  if (auto bg = env.Find("background")) {
    Point3 c = Point3(bg->ReadColor());
    out.push_back([=] { ip->SetBackGround(0, c); });
  }
  if (auto u = env.Find("useMap")) {
    BOOL on = u->Bool();
    out.push_back([=] { ip->SetUseEnvironmentMap(on); });
  }
  // Tint and level are set by one call, so the one not given is read from the host at time 0
  // during planning and written back unchanged.
  if (env.Has("lightTint") || env.Has("lightLevel")) {
    Interval v = FOREVER;
    Point3 tint = env.Has("lightTint") ? Point3(env.Member("lightTint").ReadColor()) : ip->GetLightTint(0, v);
    float level = env.Has("lightLevel") ? env.Member("lightLevel").Float() : ip->GetLightLevel(0, v);
    out.push_back([=] { MaxHost::setLightTint(tint, level); });
  }
}

// ---- SceneBuild ----

SceneBuild::SceneBuild(Scene& scene, TimeValue valueTime, int ticksPerFrame)
    : scene_(scene), valueTime_(valueTime), ticksPerFrame_(ticksPerFrame) {}

// Rolls back a build that never reached Commit, for instance because a definition threw halfway
// through StageDefs. After Commit the nodes and objects belong to the scene and nothing is undone.
SceneBuild::~SceneBuild() {
  if (committed_) return;
  // Nodes first (by handle: deleting one may take another with it, as a look-at target), then
  // the host's settings, then the objects only this build held.
  for (auto it = staged_.rbegin(); it != staged_.rend(); ++it)
    if (INode* n = INode::FindByHandle(stagedNames_[it->name])) n->DeleteMe();
  // The newest change is undone first, so each undo step meets the state its own change left
  // behind.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  holder_.ReleaseAll();
}

// Looks in this build before the scene. AddNamed refuses a name that either already has, so the
// order can't hide one object behind another. Gives null if neither knows the name.
ReferenceTarget* SceneBuild::FindNamed(const std::string& name) {
  auto it = named_.find(name);
  if (it != named_.end()) return it->second.second;
  return scene_.Named(name);
}

// Where in the document an object of this superclass is named, for error texts. A sid of 0 stands
// for any of the three lists.
std::string SceneBuild::WhereNamed(SClass_ID sid) {
  switch (sid) {
    case TEXMAP_CLASS_ID: return "$.maps";
    case MATERIAL_CLASS_ID: return "$.materials";
    case 0: return "$.maps, $.materials or $.objects";
    default: return "$.objects";
  }
}

// Staged nodes are looked up by handle rather than by a stored pointer, so a node that has been
// deleted meanwhile gives null and not a dangling pointer.
INode* SceneBuild::FindNode(const std::string& name) {
  auto it = stagedNames_.find(name);
  if (it != stagedNames_.end()) return INode::FindByHandle(it->second);
  return scene_.Node(name);
}

// Turns frames into ticks, rounded to the nearest: at 160 ticks a frame, 1.5 frames give 240.
TimeValue SceneBuild::Ticks(const Cursor& c) {
  double t = std::round(c.Number() * double(ticksPerFrame_));
  // Tested while still a double, since converting a value out of range to an integer is undefined.
  // The two extreme integers are left out because the host uses them for minus and plus infinity.
  if (t < double(INT32_MIN + 1) || t > double(INT32_MAX - 1)) c.Expected("a time within the host's range");
  return TimeValue(t);
}

// Maps, materials and objects share one set of names, together with those already in the scene.
// holder_ keeps the target until Commit hands it to the scene or the destructor lets it go.
void SceneBuild::AddNamed(const std::string& name, Scene::Kind kind, ReferenceTarget* target, const Cursor& at) {
  if (name.empty()) at.Fail("expected a non-empty name");
  if (named_.count(name) || scene_.Named(name))
    at.Fail("expected a name not used before in $.maps, $.materials and $.objects");
  named_[name] = {kind, target};
  holder_.Add(target);
}

// Nodes in the order they were staged, over all calls so far. A node from a "children" list comes
// after the node that holds the list.
std::vector<INode*> SceneBuild::StagedNodes() const {
  std::vector<INode*> nodes;
  for (const Staged& s : staged_) nodes.push_back(s.node);
  return nodes;
}

void SceneBuild::StageNodes(const Cursor& list) {
  list.RequireArray("an array of node definitions");
  std::vector<Cursor> defs;
  list.ForEachElement([&](size_t, const Cursor& def) { defs.push_back(def); });
  StageDefs(defs);
}

// A list of one, so the definition's "children" are staged along with it.
void SceneBuild::StageNode(const Cursor& def) { StageDefs({def}); }

// Works in passes: make the nodes, link parents, check depth, give objects and properties, resolve
// instances, mark group members. Making all nodes first lets a definition name one that comes
// later in the file. The new nodes stay out of the live hierarchy until Commit, and an exception
// at any point leaves the cleanup to the destructor.
void SceneBuild::StageDefs(const std::vector<Cursor>& top) {
  // staged_ may hold nodes of earlier calls. The passes below start at first, and parentOf[i -
  // first] belongs to staged_[i].
  size_t first = staged_.size();
  std::vector<int> parentOf;  // index into staged_, -1 none, -2 by name
  // Flatten the nested lists and make the nodes, in file order (a node, then its "children", then
  // its next sibling), with a stack of lists rather than recursion.
  struct Level {
    std::vector<Cursor> defs;
    size_t next;
    // Index into staged_ of the node whose "children" this list is, or -1 for the top list.
    int parent;
  };
  std::vector<Level> levels;
  levels.push_back({top, 0, -1});
  // For A with children B and C, followed by D, this stages A, B, C, D with parents -1, 0, 0, -1
  // when staged_ was empty before.
  while (!levels.empty()) {
    if (levels.back().next == levels.back().defs.size()) {
      levels.pop_back();
      continue;
    }
    // next moves on before any children are pushed, so once their list is used up this one resumes
    // at the following sibling.
    const Cursor def = levels.back().defs[levels.back().next++];
    const int parent = levels.back().parent;
    def.RequireObject("a node definition");
    def.AllowKeys(kNodeKeys);
    Cursor nameAt = def.Member("name");
    std::string name = nameAt.NonEmptyString();
    // Names are the keys of stagedNames_ and of the scene's lookup, so a duplicate would make one
    // of the two nodes unreachable by name.
    if (stagedNames_.count(name) || scene_.Node(name)) nameAt.Expected("a node name not used before");
    // The number of open lists is this node's depth within the nesting, 1 for a top node. It stops
    // deep nesting early; levels added by named parents are counted in the later pass.
    if (levels.size() > size_t(kMaxHierarchyDepth)) nameAt.Fail(tooDeep(name));
    if (parent >= 0 && def.Has("parent"))
      def.Member("parent").Fail("unexpected key (a node in \"children\" has that list's node as its parent)");
    auto* node = new INode();
    node->SetName(MSTR::FromUTF8(name).data());
    // Recorded right after creation, before the checks on "children" below can throw, so that the
    // destructor finds the node and deletes it.
    staged_.push_back({def, node, name, nullptr});
    stagedNames_[name] = node->GetHandle();
    // A named parent is marked -2 and looked up later, since it may not have been made yet.
    parentOf.push_back(parent >= 0 ? parent : (def.Has("parent") ? -2 : -1));
    if (auto kids = def.Find("children")) {
      kids->RequireArray("an array of node definitions");
      std::vector<Cursor> list;
      kids->ForEachElement([&](size_t, const Cursor& k) { list.push_back(k); });
      levels.push_back({std::move(list), 0, int(staged_.size() - 1)});
    }
  }

  // Parents by name: a node of this build or of the scene, never a descendant.
  for (size_t i = first; i < staged_.size(); ++i) {
    Staged& s = staged_[i];
    int p = parentOf[i - first];
    if (p >= 0) {
      // The 0 means the world position is not preserved: the node's transform is taken as relative
      // to its new parent, which is how the definition gives it.
      staged_[size_t(p)].node->AttachChild(s.node, 0);
      continue;
    }
    if (p == -1) continue;
    Cursor at = s.def.Member("parent");
    std::string pname = at.NonEmptyString();
    auto st = stagedNames_.find(pname);
    if (st != stagedNames_.end()) {
      INode* parent = INode::FindByHandle(st->second);
      // Climbs from the parent to catch a loop. If A names B and B names A, A is attached below B
      // first; then, for B, the climb goes from A to B itself and fails. With kMaxHierarchyDepth
      // nodes above it, the node would sit one level too deep, so the climb also stops there.
      int above = 0;
      for (INode* a = parent; a; a = a->GetParentNode()) {
        if (a == s.node) at.Fail("expected a parent that is not the node itself or one of its children");
        if (++above >= kMaxHierarchyDepth) at.Fail(tooDeep(s.name));
      }
      parent->AttachChild(s.node, 0);
      // A node whose parent is attached later still gets the right chain: AttachChild links the
      // pointers only.
    } else if (INode* live = scene_.Node(pname)) {
      // Only noted here. Attaching now would change the live scene before the build is known to
      // succeed; Commit does it.
      s.liveParent = live;
    } else {
      at.Expected("the name of a node");
    }
  }

  // Every staged node's level in the hierarchy it joins, each chain walked once.
  std::map<INode*, int> levelOf;
  // Parents in the live scene aren't linked yet, so a climb by GetParentNode ends at such a node.
  // This map lets it go on from there.
  std::map<INode*, INode*> liveParentOf;
  for (size_t i = first; i < staged_.size(); ++i)
    if (staged_[i].liveParent) liveParentOf[staged_[i].node] = staged_[i].liveParent;
  for (size_t i = first; i < staged_.size(); ++i) {
    std::vector<INode*> chain;
    int level = 0;
    for (INode* a = staged_[i].node; a && !a->IsRootNode();) {
      // An ancestor measured for an earlier node ends the climb, and its level is the start for
      // the nodes collected below it.
      if (auto known = levelOf.find(a); known != levelOf.end()) {
        level = known->second;
        break;
      }
      chain.push_back(a);
      INode* up = a->GetParentNode();
      if (!up)
        if (auto live = liveParentOf.find(a); live != liveParentOf.end()) {
          level = LevelsBelowRoot(live->second);
          break;
        }
      a = up;
    }
    // chain runs from the node upwards, so it is numbered from its back. For [C, B, A] with A
    // under a live parent at level 2, A gets 3, B 4 and C 5.
    for (size_t k = chain.size(); k-- > 0;) levelOf[chain[k]] = ++level;
    if (level > kMaxHierarchyDepth) {
      // The error points at "parent" where one is given, as that is what put the node so deep, and
      // otherwise at the name.
      const Staged& s = staged_[i];
      (s.def.Has("parent") ? s.def.Member("parent") : s.def.Member("name")).Fail(tooDeep(s.name));
    }
  }

  // Objects and properties, instances last (they share the object of another node).
  std::vector<size_t> instances;
  for (size_t i = first; i < staged_.size(); ++i) {
    Staged& s = staged_[i];
    if (s.def.Has("instance")) {
      if (s.def.Has("object")) s.def.Member("object").Fail("unexpected key (\"instance\" gives the object)");
      instances.push_back(i);
      continue;
    }
    // A group head without an object of its own gets a dummy helper to stand for the group.
    if (s.def.Has("group") && s.def.Member("group").Bool() && !s.def.Has("object")) {
      ReferenceTarget* dummy = CreateHostObject(HELPER_CLASS_ID, DUMMY_HELPER_CLASS_ID, u"Dummy");
      s.node->SetObjectRef(static_cast<Object*>(dummy));
    }
    Actions a;
    // The actions run at once, since the node isn't in the live scene yet. No NodeChange is
    // passed, as nobody needs to hear of changes to a node being made.
    PlanNodeProperties(s.node, s.def, a, nullptr);
    RunActions(a);
  }
  for (size_t i : instances) {
    Staged& s = staged_[i];
    // Follow instances of instances to a node with an object of its own.
    Cursor at = s.def.Member("instance");
    std::string source = at.NonEmptyString();
    INode* from = nullptr;
    // With C an instance of B and B of A, source goes from B to A, which has its own object. The
    // definitions are followed, not the nodes' object references, because B may not have been
    // given its object yet. A chain without a loop visits each staged node at most once, so more
    // steps than nodes means a loop.
    for (size_t steps = 0; steps <= staged_.size(); ++steps) {
      auto st = stagedNames_.find(source);
      if (st == stagedNames_.end()) {
        // A name that isn't staged must be a scene node, and its object is used directly.
        from = scene_.Node(source);
        if (!from) at.Expected("the name of a node");
        break;
      }
      const Staged& other = staged_[size_t(
          std::find_if(staged_.begin(), staged_.end(), [&](const Staged& x) { return x.name == source; }) -
          staged_.begin())];
      if (!other.def.Has("instance")) {
        from = other.node;
        break;
      }
      source = other.def.Member("instance").String();
      if (steps == staged_.size()) at.Fail("expected a node to share the object of (the instances form a loop)");
    }
    if (!from->GetObjectRef()) at.Fail("expected a node with an object to share");
    // Both nodes now refer to the same object, so a later change to it shows on both. This comes
    // before the properties are planned because "exclude" checks whether the node already has a
    // light or a clipper.
    s.node->SetObjectRef(from->GetObjectRef());
    Actions a;
    PlanNodeProperties(s.node, s.def, a, nullptr);
    RunActions(a);
  }

  // Group members: every node below a group head.
  for (size_t i = first; i < staged_.size(); ++i) {
    // Runs after the properties, since their actions are what set the group head flag. The walk
    // covers all levels below the head, so a group inside another has a head that is also a
    // member.
    if (!staged_[i].node->IsGroupHead()) continue;
    std::vector<INode*> below{staged_[i].node};
    while (!below.empty()) {
      INode* head = below.back();
      below.pop_back();
      for (int c = 0; c < head->NumberOfChildren(); ++c) {
        INode* child = head->GetChildNode(c);
        child->SetGroupMember(TRUE);
        below.push_back(child);
      }
    }
  }
}

// Reads and checks def against the node as it is now and queues the changes in out. They have to
// run in that order, as the exclusion list relies on the object set before it. change, if given,
// collects what the caller should report about the node.
void SceneBuild::PlanNodeProperties(INode* node, const Cursor& def, Actions& out, NodeChange* change) {
  NodeChange ignored;
  // Without a change from the caller the events go to a throwaway, which spares the code below a
  // null test at each key.
  NodeChange& ch = change ? *change : ignored;
  TimeValue t = valueTime_;

  if (HasTransform(def)) {
    Control* tm = node->GetTMController();
    Interval v = FOREVER;
    Matrix3 current;
    // The value at valueTime_ supplies the parts def leaves out. It is read while planning, so the
    // action writes a fixed matrix whatever the controller holds by then.
    tm->GetValue(t, &current, v);
    Matrix3 local = ReadLocalTransform(def, current);
    out.push_back([=] {
      // What a lambda captures by copy is const, while SetValue takes a pointer it could write
      // through, hence the local copy.
      Matrix3 m = local;
      tm->SetValue(t, &m);
    });
    ch.Add(NODE_EVENT_CONTROLLER_OTHER);
  }
  if (auto keys = def.Find("keys")) {
    Control* tm = node->GetTMController();
    // Each key fills its missing parts from the definition's own transform, or from the identity
    // if there is none, and not from the previous key. With a node "position" of [0, 0, 10], a key
    // giving just "rotation" stays at [0, 0, 10].
    Matrix3 base = def.Find("transform") || HasTransform(def) ? ReadLocalTransform(def, Matrix3()) : Matrix3();
    keys->ForEachElement([&](size_t, const Cursor& k) {
      k.AllowKeys({"frame", "ticks", "position", "rotation", "scale", "transform"});
      TimeValue kt = ReadTime(k, *this);
      Matrix3 local = ReadLocalTransform(k, base);
      out.push_back([=] { tm->SetKey(kt, &local); });
    });
    ch.Add(NODE_EVENT_CONTROLLER_STRUCTURED);
  }

  // Takes four forms: a definition that makes no object changes the current one in place, a string
  // names an existing object, null removes the object, and any other definition builds a new one.
  if (auto obj = def.Find("object")) {
    if (obj->IsObject() && !MakesObject(*obj)) {
      // Changes of the node's object in place.
      Object* current = node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
      if (!current) obj->Fail("expected a definition with \"class\" (the node has no object to change)");
      obj->AllowKeys(kObjectKeys);
      // Works on the base object itself, so the change shows on other nodes that share it, not
      // just on this one.
      PlanObject(current, *obj, *this, out);
      ch.Add(current->SuperClassID() == GEOMOBJECT_CLASS_ID ? NODE_EVENT_GEOMETRY_CHANGED : NODE_EVENT_MODEL_OTHER);
    } else {
      Object* o = nullptr;
      if (obj->IsString()) {
        ReferenceTarget* t = FindNamed(obj->String());
        bool isObject = false;
        for (SClass_ID s : kNodeObjectSupers) isObject = isObject || (t && t->SuperClassID() == s);
        // An object with modifiers on it is a derived object with its own superclass, and it can
        // be set on a node like a plain one.
        if (t && t->SuperClassID() == GEN_DERIVOB_CLASS_ID) isObject = true;
        if (!isObject) obj->Expected("the name of an object in $.objects");
        o = static_cast<Object*>(t);
      } else if (!obj->IsNull()) {
        o = static_cast<Object*>(BuildObject(*obj, kNodeObjectSupers, *this));
      }
      // The new object was built during planning but reaches the node only here. o is still null
      // if the definition gave null, which leaves the node without an object.
      out.push_back([=] { node->SetObjectRef(o); });
      ch.Add(NODE_EVENT_MODEL_STRUCTURED);
    }
  }

  // "object", "scatter" and "particles" each provide the node's object, so a definition may have
  // just one. This check and the one for "particles" refuse the combinations.
  if (auto sc = def.Find("scatter")) {
    if (def.Has("object")) sc->Fail("unexpected key (\"object\" is given; \"scatter\" makes the object)");
    PlanScatter(node, *sc, *this, out);
    ch.Add(NODE_EVENT_MODEL_STRUCTURED);
  }

  if (auto ps = def.Find("particles")) {
    if (def.Has("object") || def.Has("scatter"))
      ps->Fail("unexpected key (\"particles\" makes the object; \"object\" or \"scatter\" is given)");
    PlanParticles(node, *ps, *this, out);
    ch.Add(NODE_EVENT_MODEL_STRUCTURED);
  }

  // Has the same four forms as "object". Changing a material in place affects the other nodes that
  // use it as well.
  if (auto mtl = def.Find("material")) {
    if (mtl->IsObject() && !MakesObject(*mtl)) {
      Mtl* current = node->GetMtl();
      if (!current) mtl->Fail("expected a definition with \"class\" (the node has no material to change)");
      mtl->AllowKeys(kObjectKeys);
      PlanObject(current, *mtl, *this, out);
      ch.Add(NODE_EVENT_MATERIAL_OTHER);
    } else {
      Mtl* m = nullptr;
      if (mtl->IsString()) {
        ReferenceTarget* t = FindNamed(mtl->String());
        if (!t || t->SuperClassID() != MATERIAL_CLASS_ID) mtl->Expected("the name of a material in $.materials");
        m = static_cast<Mtl*>(t);
      } else if (!mtl->IsNull()) {
        m = static_cast<Mtl*>(BuildObject(*mtl, {MATERIAL_CLASS_ID}, *this));
      }
      out.push_back([=] { node->SetMtl(m); });
      ch.Add(NODE_EVENT_MATERIAL_STRUCTURED);
    }
  }

  if (auto g = def.Find("group")) {
    BOOL on = g->Bool();
    out.push_back([=] { node->SetGroupHead(on); });
    ch.Add(NODE_EVENT_GROUP_CHANGED);
  }
  if (auto o = def.Find("open")) {
    BOOL on = o->Bool();
    out.push_back([=] { node->SetGroupHeadOpen(on); });
    ch.Add(NODE_EVENT_GROUP_CHANGED);
  }
  if (auto tg = def.Find("target")) {
    INode* target = nullptr;
    if (!tg->IsNull()) {
      // FindNode sees staged nodes as well as those of the scene, so a target may be defined later
      // in the same file. Null clears the target.
      target = FindNode(tg->NonEmptyString());
      if (!target) tg->Expected("the name of a node");
      if (target == node) tg->Expected("another node than the node itself");
    }
    out.push_back([=] { node->SetTarget(target); });
    ch.Add(NODE_EVENT_CONTROLLER_STRUCTURED);
  }
  // Moves the object relative to the node, not the node or its children. The parts are set
  // separately, so those not given stay as they are and needn't be read first.
  if (auto off = def.Find("offset")) {
    off->AllowKeys({"position", "rotation", "scale"});
    if (auto p = off->Find("position")) {
      Point3 pos = p->ReadPoint3();
      out.push_back([=] { node->SetObjOffsetPos(pos); });
    }
    if (auto r = off->Find("rotation")) {
      // Goes through the matrix so that the three rotation forms of readRotation work here too.
      Quat q(readRotation(*r));
      out.push_back([=] { node->SetObjOffsetRot(q); });
    }
    if (auto s = off->Find("scale")) {
      Point3 sc = readScale(*s);
      out.push_back([=] { node->SetObjOffsetScale(ScaleValue(sc)); });
    }
    ch.Add(NODE_EVENT_CONTROLLER_OTHER);
  }

  if (auto h = def.Find("hidden")) {
    // The object form sets viewport and render hiding apart, with the first argument of
    // SetNodeHidden choosing between them: FALSE for the viewport, TRUE for the render. A plain
    // boolean goes to Hide.
    if (h->IsObject()) {
      h->AllowKeys({"viewport", "render"});
      if (auto vp = h->Find("viewport")) {
        BOOL on = vp->Bool();
        out.push_back([=] { node->SetNodeHidden(FALSE, on); });
      }
      if (auto rd = h->Find("render")) {
        BOOL on = rd->Bool();
        out.push_back([=] { node->SetNodeHidden(TRUE, on); });
      }
    } else {
      BOOL on = h->Bool();
      out.push_back([=] { node->Hide(on); });
    }
    ch.Add(NODE_EVENT_HIDE_CHANGED);
  }
  struct Flag {
    const char* key;
    // The INode setter for the key. Another on/off property needs a row in this table and its key
    // in kNodeKeys and kNodeEditKeys.
    void (INode::*set)(BOOL);
  };
  static const Flag kRenderFlags[] = {
      {"renderable", &INode::SetRenderable},
      {"castShadows", &INode::SetCastShadows},
      {"receiveShadows", &INode::SetRcvShadows},
      {"primaryVisibility", &INode::SetPrimaryVisibility},
      {"secondaryVisibility", &INode::SetSecondaryVisibility},
      {"inheritVisibility", &INode::SetInheritVisibility},
      {"motionBlur", &INode::SetMotBlurOnOff},
  };
  for (const Flag& f : kRenderFlags)
    if (auto c = def.Find(f.key)) {
      BOOL on = c->Bool();
      auto set = f.set;
      out.push_back([=] { (node->*set)(on); });
      ch.Add(NODE_EVENT_RENDER_PROPERTIES_CHANGED);
      ch.renderProps = true;
    }
  if (auto g = def.Find("gbufferId")) {
    ULONG id = ULONG(g->Integer(0, 0xFFFF));
    out.push_back([=] { node->SetGBufID(id); });
    ch.Add(NODE_EVENT_RENDER_PROPERTIES_CHANGED);
    ch.renderProps = true;
  }
  // A number sets the visibility at valueTime_, while {"keys"} sets one key at each time listed.
  if (auto vis = def.Find("visibility")) {
    if (vis->IsObject()) {
      vis->AllowKeys({"keys"});
      vis->Member("keys").ForEachElement([&](size_t, const Cursor& k) {
        k.AllowKeys({"frame", "ticks", "value"});
        TimeValue kt = ReadTime(k, *this);
        float v = k.Member("value").Float();
        out.push_back([=] { node->SetVisibilityKey(kt, v); });
      });
    } else {
      float v = vis->Float();
      if (v < 0.0f || v > 1.0f) vis->Expected("a visibility from 0 to 1");
      out.push_back([=] { node->SetVisibility(t, v); });
    }
    ch.Add(NODE_EVENT_RENDER_PROPERTIES_CHANGED);
    ch.renderProps = true;
  }
  if (auto w = def.Find("wireColor")) {
    DWORD c = w->ReadColorRef();
    out.push_back([=] { node->SetWireColor(c); });
    ch.Add(NODE_EVENT_WIRE_COLOR_CHANGED);
  }
  if (auto l = def.Find("layer")) {
    auto name = std::make_shared<MSTR>(MSTR::FromUTF8(l->NonEmptyString()));
    out.push_back([=] { node->SetLayerName(name->data()); });
    ch.Add(NODE_EVENT_LAYER_CHANGED);
  }
  // A string replaces the whole property buffer. An object sets the properties it names and leaves
  // the others in place.
  if (auto up = def.Find("userProps")) {
    if (up->IsString()) {
      auto buf = std::make_shared<MSTR>(MSTR::FromUTF8(up->String()));
      out.push_back([=] { node->SetUserPropBuffer(*buf); });
    } else {
      up->ForEachMember([&](const std::string& key, const Cursor& v) {
        auto k = std::make_shared<MSTR>(MSTR::FromUTF8(key));
        // The type of the JSON value picks the setter. Integers are tested before numbers in
        // general because they are numbers too: 3 is stored as an int, 3.0 as a float and "3" as a
        // string.
        if (v.IsBool()) {
          BOOL b = v.Bool();
          out.push_back([=] { node->SetUserPropBool(*k, b); });
        } else if (v.json().is_number_integer()) {
          int i = v.Int();
          out.push_back([=] { node->SetUserPropInt(*k, i); });
        } else if (v.IsNumber()) {
          float f = v.Float();
          out.push_back([=] { node->SetUserPropFloat(*k, f); });
        } else {
          auto s = std::make_shared<MSTR>(MSTR::FromUTF8(v.String()));
          out.push_back([=] { node->SetUserPropString(*k, *s); });
        }
      });
    }
    ch.Add(NODE_EVENT_USER_PROPERTIES_CHANGED);
    ch.userProps = true;
  }
  if (auto ex = def.Find("exclude")) {
    ex->AllowKeys({"nodes", "include", "illumination", "shadows"});
    // The node's light: the one it has, or the object this definition gives (checked when set).
    if (!def.Has("object") && !isLight(node->GetObjectRef()) && !OtherExclusionList(node->GetObjectRef()))
      ex->Fail("expected a node with a light or a clipper (only they have exclusion lists)");
    // The action keeps handles and looks the nodes up again when it runs, so it holds no node
    // pointers from planning time.
    std::vector<ULONG> handles;
    ex->Member("nodes").ForEachElement([&](size_t, const Cursor& n) {
      INode* x = FindNode(n.NonEmptyString());
      if (!x) n.Expected("the name of a node");
      handles.push_back(x->GetHandle());
    });
    // By default the list excludes the named nodes, from both illumination and shadows.
    bool include = ex->Find("include") ? ex->Member("include").Bool() : false;
    bool illum = ex->Find("illumination") ? ex->Member("illumination").Bool() : true;
    bool shadows = ex->Find("shadows") ? ex->Member("shadows").Bool() : true;
    // Copied for the action, which can still fail when it runs and then needs the place in the
    // document for its error.
    std::string path = ex->path();
    out.push_back([=] {
      // Looked up when the action runs, because an "object" in the same definition is set by an
      // action queued before this one. The check during planning can't see that object yet.
      Object* o = node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
      ExclList* other = OtherExclusionList(o);
      if (!isLight(o) && !other)
        throw SceneError(path, "expected a node with a light or a clipper (only they have exclusion lists)");
      ExclList& list = other ? *other : static_cast<LightObject*>(o)->GetExclusionList();
      // Emptied first, so the given nodes replace the old list instead of being added to it.
      list.SetSize(0);
      for (ULONG h : handles) list.AddNode(INode::FindByHandle(h));
      list.SetFlag(NT_INCLUDE, include);
      list.SetFlag(NT_AFFECT_ILLUM, illum);
      list.SetFlag(NT_AFFECT_SHADOWCAST, shadows);
      // The list was changed in place, so whatever depends on the node is told of the new light
      // properties here.
      node->NotifyDependents(FOREVER, PART_NODE_LIGHT_ON, REFMSG_NODE_LIGHT_PROP_CHANGED);
    });
    ch.Add(NODE_EVENT_PROPERTIES_OTHER);
    ch.lightLinks = true;
  }
  if (auto op = def.Find("objectProperties")) {
    PlanObjectProperties(node, *op, *this, out);
    ch.Add(NODE_EVENT_USER_PROPERTIES_CHANGED);
    ch.userProps = true;
  }
}

// A child of the root is at level 1, and the root itself or null gives 0. For a node not attached
// to the root it counts the node and its ancestors.
int LevelsBelowRoot(INode* node) {
  int levels = 0;
  for (INode* a = node; a && !a->IsRootNode(); a = a->GetParentNode()) ++levels;
  return levels;
}

// Counts the node itself, so a node without children gives 1 and one with a grandchild at least 3.
// Added to LevelsBelowRoot of a parent, it gives the deepest level the subtree would reach there:
// 4 + 3 = 7. node must not be null.
int SubtreeLevels(INode* node) {
  int deepest = 0;
  std::vector<std::pair<INode*, int>> todo{{node, 1}};
  while (!todo.empty()) {
    // Copied out of the stack, as pop_back destroys the entry.
    auto [n, level] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, level);
    for (int c = 0; c < n->NumberOfChildren(); ++c) todo.push_back({n->GetChildNode(c), level + 1});
  }
  return deepest;
}

// Attaches the tops of the staged trees to their live parent or to root; the nodes below come
// along with them. With a null root, tops without a live parent stay unattached. It is the last
// step, after the planning that can still fail.
void SceneBuild::Commit(INode* root) {
  for (Staged& s : staged_) {
    if (s.liveParent)
      s.liveParent->AttachChild(s.node, 0);
    else if (!s.node->GetParentNode() && root)
      root->AttachChild(s.node, 0);
    // Registered for each node, including those inside a tree, so later lookups by name find them
    // all.
    scene_.AddNode(s.name, s.node);
  }
  for (auto& n : named_) {
    scene_.named_[n.first] = {n.second.first, n.second.second};
    // The scene takes hold of the object before this build's holder lets go below, so there is no
    // moment when nothing holds it.
    scene_.holder_.Add(n.second.second);
  }
  // From here the destructor returns at once: the nodes stay and the steps in undo_ are never run.
  committed_ = true;
  holder_.ReleaseAll();
}

}  // namespace scenedesc
