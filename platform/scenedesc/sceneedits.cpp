// Timed edits of a loaded scene.
#include "platform/scenedesc/sceneedits.h"

#include <algorithm>

#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/viewport.h"
#include "platform/maxsdk/notify.h"
#include "platform/scenedesc/scenebuild.h"
#include "platform/scenedesc/scenefile.h"

namespace scenedesc {

namespace {
// Takes a list of timed edits, checks it as a whole, then applies the edits to the live scene one
// by one. Read orders the edits by time and replays their effect on a set of node names, so a bad
// reference is reported at load; its members change after the checks have passed. ApplyDue calls
// ApplyNext, which moves the shared position next_ forward and hands one edit to Apply. Apply
// mostly gathers changes as actions, runs them, commits the build and then tells listeners. Failed
// checks travel as SceneError until LoadJson or ApplyNext turns them into false and a message.
const char* const kTargets[] = {"node",          "material",    "map",    "object",      "renderer",
                                "renderElement", "atmospheric", "render", "environment", "viewport"};

// The one target key of a "set" edit.
std::string targetOf(const Cursor& e) {
  std::string found;
  // A node edit may change the node's "material" and "object": those are its values then.
  bool node = e.Has("node");
  // "node" comes first in the table, but the flag is read beforehand so that the skip does not
  // rest on that order. {"node", "material"} gives "node"; {"material", "map"} finds "material"
  // and then fails at "map".
  for (const char* k : kTargets) {
    std::string key = k;
    if (!e.Has(k) || (node && (key == "material" || key == "object"))) continue;
    if (!found.empty()) e.Member(k).Fail("unexpected key (\"" + found + "\" is the target of this edit)");
    found = key;
  }
  if (found.empty())
    e.Fail(
        "expected one of the keys \"node\", \"material\", \"map\", \"object\", \"renderer\", \"renderElement\", "
        "\"atmospheric\", \"render\", \"environment\" and \"viewport\"");
  return found;
}

// Walks the definition and its children depth first. The set holds the names met so far in this
// definition, so a repeat inside it fails at the second use; clashes with the scene's own names
// are for the caller to check.
void collectNames(const Cursor& def, std::set<std::string>& names) {
  def.RequireObject("a node definition");
  Cursor n = def.Member("name");
  std::string name = n.NonEmptyString();
  if (!names.insert(name).second) n.Expected("a node name not used before");
  if (auto kids = def.Find("children")) kids->ForEachElement([&](size_t, const Cursor& k) { collectNames(k, names); });
}

// Checks against the simulated names that Read keeps, not the live scene: a node that an earlier
// edit will add has no INode yet when this runs.
std::string nodeName(const Cursor& c, const std::set<std::string>& names) {
  std::string name = c.NonEmptyString();
  if (!names.count(name)) c.Expected("the name of a node of the scene when the edit runs");
  return name;
}

// Nodes whose objects or materials refer (perhaps through others) to t.
std::vector<INode*> nodesUsing(ReferenceTarget* t) {
  struct Proc : DependentEnumProc {
    std::vector<INode*> nodes;
    int proc(ReferenceMaker* m) override {
      if (m->SuperClassID() != BASENODE_CLASS_ID) return DEP_ENUM_CONTINUE;
      nodes.push_back(static_cast<INode*>(m));
      // Skipping stops the walk at the node, so things that depend on the node itself are not
      // followed and do not count as users of t.
      return DEP_ENUM_SKIP;
    }
  } p;
  t->DoEnumDependents(&p);
  return p.nodes;
}

// What the user picks in a menu: the action of that button or menu text, when enabled.
void RunAction(const Cursor& name) {
  IActionManager* am = GetCOREInterface()->GetActionManager();
  ActionTableId table = 0;
  const std::string text = name.String();
  // A missing action manager ends in the same message as an unknown name. findAction also fills in
  // table, which invoke needs together with the item's id.
  ActionItem* item = am ? am->findAction(MSTR::FromUTF8(text).data(), &table) : nullptr;
  if (!item) name.Expected("the button or menu text of an action of a loaded plug-in");
  if (!item->IsEnabled()) name.Fail("the action \"" + text + "\" is disabled");
  if (!am->invoke(table, item->GetId())) name.Fail("the action \"" + text + "\" did nothing");
}

// Events are posted per node and per event, while each broadcast goes out once with all the nodes
// in one tab. The tab is a local, so its address holds good just for the duration of the
// broadcast.
void tellNodes(const std::vector<INode*>& nodes, const NodeChange& ch) {
  for (INode* n : nodes)
    for (NodeEventType e : ch.events) MaxNodeEvents::post(e, n);
  INodeTab tab;
  for (INode* n : nodes) tab.AppendNode(n);
  if (ch.renderProps) BroadcastNotification(NOTIFY_NODE_RENDER_PROPS_CHANGED, &tab);
  if (ch.userProps) BroadcastNotification(NOTIFY_NODE_USER_PROPS_CHANGED, &tab);
  if (ch.lightLinks) BroadcastNotification(NOTIFY_LIGHT_LINKING_CHANGED, &tab);
}
}  // namespace

// Throws SceneError on the first bad edit. Until the assignments at the end it works on locals, so
// a failed call leaves the script loaded before, and its position, as they were.
void EditScript::Read(const Cursor& edits, const std::string& file, const std::set<std::string>& nodeNames,
                      const std::function<bool(const std::string&)>& isNamed) {
  edits.RequireArray("an array of edits");
  // The script needs its own document because the caller's may be gone when edits run (LoadFile
  // parses into a local). The cursor over it starts from the original path, so messages still
  // point into the file as written.
  Json doc = edits.json();
  Cursor list(doc, edits.path());
  std::vector<double> times;
  list.ForEachElement([&](size_t, const Cursor& e) {
    e.RequireObject("an edit (an object with \"at\" and \"op\")");
    Cursor at = e.Member("at");
    double s = at.Number();
    if (s < 0) at.Expected("a time in seconds, not below 0");
    times.push_back(s);
  });
  // Sorts indices rather than the edits, which keeps each edit's path at its place in the file.
  // The stable sort lets edits of equal time run in file order: times 2, 0, 2 give the order 1, 0,
  // 2.
  std::vector<size_t> order(times.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });

  // Check each edit against the scene as the edits before it leave it.
  std::set<std::string> names = nodeNames;
  // Going in time order makes the names right for each moment: with "B" added at 1, a move of "B"
  // at 2 passes wherever it stands in the file, and one at 0.5 fails.
  for (size_t i : order) {
    Cursor e = list.At(i);
    Cursor opAt = e.Member("op");
    std::string op = opAt.String();
    if (op == "move") {
      e.AllowKeys({"at", "op", "node", "position", "rotation", "scale", "transform"});
      nodeName(e.Member("node"), names);
      if (!HasTransform(e)) e.Fail("expected one of the keys \"position\", \"rotation\", \"scale\" and \"transform\"");
      // The matrix is thrown away; the call is made so that malformed values fail at load instead
      // of when the edit is due.
      ReadLocalTransform(e, Matrix3());
    } else if (op == "set") {
      std::string target = targetOf(e);
      Cursor t = e.Member(target.c_str());
      if (target == "node") {
        e.AllowKeys(kNodeEditKeys);
        std::string name = nodeName(t, names);
        // The parent is looked up before the rename takes effect, so it is given by the names that
        // hold before this edit. A null parent means the scene root.
        if (auto p = e.Find("parent"); p && !p->IsNull()) nodeName(*p, names);
        if (auto r = e.Find("rename")) {
          std::string to = r->NonEmptyString();
          // The node's present name is still in the set here, so renaming a node to its own name
          // is refused too.
          if (names.count(to)) r->Expected("a node name not used before");
          names.erase(name);
          names.insert(to);
        }
      } else if (target == "material" || target == "map" || target == "object") {
        e.AllowKeys({"at", "op", target.c_str(), "name", "params", "blocks", "refs", "mesh", "uvGen", "xyzGen"});
        // isNamed gets the name without its kind, so a map's name can pass for a material here.
        // Apply looks the entry up by kind and fails then if there is none.
        if (!isNamed(t.NonEmptyString())) t.Expected("the name of an entry of $." + target + "s");
      } else if (target == "renderer") {
        e.AllowKeys({"at", "op", "renderer", "params", "blocks", "refs"});
        ReadRenderSetting(t);
      } else if (target == "renderElement") {
        e.AllowKeys({"at", "op", "renderElement", "name", "params", "blocks", "enabled", "filter"});
        // Just the form of the name is checked, as for atmospheric effects below; Apply finds out
        // whether the element exists.
        t.NonEmptyString();
      } else if (target == "atmospheric") {
        e.AllowKeys({"at", "op", "atmospheric", "params", "blocks", "active"});
        t.NonEmptyString();
      } else if (target == "environment") {
        e.AllowKeys({"at", "op", "environment"});
        t.RequireObject("environment settings (an object)");
        t.AllowKeys({"background", "map", "useMap", "lightTint", "lightLevel"});
        // Planning reads and checks the settings; the actions it gathers are dropped without being
        // run, so loading changes nothing in the host.
        Actions ignored;
        PlanEnvironmentSettings(t, ignored);
        if (auto m = t.Find("map"); m && !m->IsNull() && !isNamed(m->NonEmptyString()))
          m->Expected("the name of a map in $.maps, or null");
      } else if (target == "viewport") {
        e.AllowKeys({"at", "op", "viewport"});
        t.RequireObject("viewport settings (an object)");
        t.AllowKeys({"camera", "fov"});
        if (auto c = t.Find("camera"); c && !c->IsNull()) nodeName(*c, names);
        // Both bounds are excluded. Negating the whole range test also turns away NaN, for which
        // each comparison is false.
        if (auto f = t.Find("fov"); f && !(f->Float() > 0.0f && f->Float() < 180.0f))
          f->Expected("a field of view above 0 and below 180 degrees");
      } else {
        e.AllowKeys({"at", "op", "render"});
        t.RequireObject("render settings (an object)");
      }
    } else if (op == "add") {
      e.AllowKeys({"at", "op", "node"});
      Cursor def = e.Member("node");
      // Collected apart from the scene's names, so that repeats inside the definition and clashes
      // with the scene are told apart. After this, later edits may name the new children as well
      // as the top node.
      std::set<std::string> added;
      collectNames(def, added);
      for (const std::string& n : added) {
        if (names.count(n)) def.Fail("expected nodes whose names are not used before, found \"" + n + "\" again");
        names.insert(n);
      }
    } else if (op == "delete") {
      e.AllowKeys({"at", "op", "node"});
      // Just the deleted node's own name goes; the names of its children stay usable in later
      // edits.
      names.erase(nodeName(e.Member("node"), names));
    } else if (op == "time") {
      e.AllowKeys({"at", "op", "frame", "ticks"});
      if (!e.Has("frame") && !e.Has("ticks")) e.Fail("expected key \"frame\" or \"ticks\"");
      if (auto f = e.Find("frame")) f->Number();
      if (auto t = e.Find("ticks")) t->Integer();
    } else if (op == "action") {
      // The plug-ins' actions exist only once they are loaded: the name is looked up when the edit runs.
      e.AllowKeys({"at", "op", "name"});
      e.Member("name").NonEmptyString();
    } else {
      opAt.Expected("an operation (\"move\", \"set\", \"add\", \"delete\", \"time\" or \"action\")");
    }
  }
  // From here on nothing is checked any more. The new script replaces the old one and starts at
  // its first edit.
  file_ = file;
  base_ = edits.path();
  doc_ = std::move(doc);
  times_ = std::move(times);
  order_ = std::move(order);
  next_ = 0;
}

// Takes a bare array or an object with the single key "edits". The starting names are those the
// scene has at this moment, so a script should be loaded after the scene it edits. The lookup
// passed to Read is used during the call and not kept.
bool EditScript::LoadJson(const Json& doc, const std::string& name, std::string* error) {
  try {
    Cursor root(doc, "$");
    Cursor list = root;
    if (root.IsObject()) {
      root.AllowKeys({"edits"});
      list = root.Member("edits");
    } else if (!root.IsArray()) {
      root.Expected("edits ({\"edits\": [...]} or an array)");
    }
    std::set<std::string> names;
    for (const std::string& n : scene_.NodeNames()) names.insert(n);
    Read(list, name, names, [this](const std::string& n) { return scene_.Named(n) != nullptr; });
    return true;
  } catch (const SceneError& e) {
    if (error) *error = name + ": " + e.what();
    return false;
  }
}

bool EditScript::LoadFile(const std::string& path, std::string* error) {
  std::string text;
  Json doc;
  // Each step runs only if the one before it succeeded, so error holds the message of the first
  // step that failed.
  return ReadTextFile(path, text, error) && ParseJsonText(text, path, doc, error) && LoadJson(doc, path, error);
}

// False means either that no edit is left, with error untouched, or that the edit failed; Done()
// before the call tells the two apart.
bool EditScript::ApplyNext(std::string* error) {
  if (Done()) return false;
  Cursor list(doc_, base_);
  // The position moves on before the edit runs, so a failed edit is not tried again and the next
  // call goes on with the one after it.
  Cursor e = list.At(order_[next_++]);
  try {
    Apply(e);
    return true;
  } catch (const SceneError& x) {
    if (error) *error = file_ + ": " + x.what();
  } catch (const std::exception& x) {
    // An exception from the host knows nothing of the script, so the path of the edit is added
    // here.
    if (error) *error = file_ + ": " + e.path() + ": the host failed: " + x.what();
  }
  return false;
}

// Returns how many edits succeeded, and stops at the first failure. With times 0, 1 and 2, a call
// for second 1 applies two, since an edit due exactly then is included. After a failure, a further
// call resumes behind the failed edit.
int EditScript::ApplyDue(double seconds, std::string* error) {
  int n = 0;
  while (!Done() && NextTime() <= seconds) {
    if (!ApplyNext(error)) return n;
    ++n;
  }
  return n;
}

void EditScript::Apply(const Cursor& e) {
  Interface* ip = GetCOREInterface();
  TimeValue now = ip->GetTime();
  SceneBuild build(scene_, now, GetTicksPerFrame());
  std::string op = e.Member("op").String();
  // Names were checked at load, but the scene can differ by now, for example when an earlier "add"
  // failed, so each one is looked up again.
  auto liveNode = [&](const Cursor& c) {
    INode* n = scene_.Node(c.String());
    if (!n) c.Expected("the name of a node of the scene");
    return n;
  };

  if (op == "move") {
    INode* node = liveNode(e.Member("node"));
    Actions a;
    NodeChange ch;
    build.PlanNodeProperties(node, e, a, &ch);
    RunActions(a);
    build.Commit(nullptr);
    tellNodes({node}, ch);
    return;
  }

  if (op == "add") {
    build.StageNode(e.Member("node"));
    // The events go out after Commit, when the nodes hang in the scene under the root.
    std::vector<INode*> added = build.StagedNodes();
    build.Commit(ip->GetRootNode());
    for (INode* n : added) {
      BroadcastNotification(NOTIFY_NODE_CREATED, n);
      MaxNodeEvents::post(NODE_EVENT_ADDED, n);
    }
    return;
  }

  if (op == "delete") {
    Cursor at = e.Member("node");
    INode* node = liveNode(at);
    // Posted before the deletion, so that listeners are still handed a living node.
    MaxNodeEvents::post(NODE_EVENT_DELETED, node);
    // The host's selection does not keep deleted nodes.
    std::vector<INode*> keep;
    for (int i = 0; i < ip->GetSelNodeCount(); ++i)
      if (ip->GetSelNode(i) != node) keep.push_back(ip->GetSelNode(i));
    // The selection is rebuilt only if the node was in it: with three nodes selected, one of them
    // this node, keep has two, and those are selected again.
    if (int(keep.size()) != ip->GetSelNodeCount()) {
      ip->ClearNodeSelection(FALSE);
      for (INode* n : keep) ip->SelectNode(n, 0);
    }
    // The name is dropped before the node goes, so a later lookup cannot return a deleted node.
    scene_.ForgetNode(at.String());
    node->Delete(now, TRUE);
    return;
  }

  if (op == "time") {
    ip->SetTime(ReadTime(e, build), TRUE);
    return;
  }

  if (op == "action") {
    RunAction(e.Member("name"));
    return;
  }

  // "set"
  std::string target = targetOf(e);
  Cursor t = e.Member(target.c_str());
  Actions a;
  if (target == "node") {
    INode* node = liveNode(t);
    NodeChange ch;
    build.PlanNodeProperties(node, e, a, &ch);
    if (auto p = e.Find("parent")) {
      INode* parent = p->IsNull() ? nullptr : liveNode(*p);
      // Walks from the new parent up to the root. With A above B above C, putting A under C meets
      // C, B and then A, and fails; a node named as its own parent is met at the first step.
      for (INode* x = parent; x; x = x->GetParentNode())
        if (x == node) p->Expected("a parent that is not the node itself or one of its children");
      // A parent at level 3 and a node whose subtree is 2 levels deep would reach level 5, and
      // that sum is held against the limit.
      if (const int levels = LevelsBelowRoot(parent) + SubtreeLevels(node); levels > kMaxHierarchyDepth)
        p->Fail("expected a hierarchy of at most " + std::to_string(kMaxHierarchyDepth) +
                " levels (the node and its children would reach level " + std::to_string(levels) + ")");
      // The 1 asks the host to keep the node's place in the world as its parent changes. Without a
      // parent it goes under the root, unless it is there already.
      a.push_back([=] {
        if (parent)
          parent->AttachChild(node, 1);
        else if (INode* root = ip->GetRootNode(); node->GetParentNode() != root)
          root->AttachChild(node, 1);
      });
      ch.Add(NODE_EVENT_LINK_CHANGED);
    }
    if (auto r = e.Find("rename")) {
      std::string from = t.String(), to = r->NonEmptyString();
      if (scene_.Node(to)) r->Expected("a node name not used before");
      // The action runs after this block has ended, so it shares ownership of the string and has
      // its own copies of from and to. Node and scene table are renamed in one action to keep
      // lookups in step with the host.
      auto name = std::make_shared<MSTR>(MSTR::FromUTF8(to));
      a.push_back([=, this] {
        node->SetName(name->data());
        scene_.RenameNode(from, to);
      });
      ch.Add(NODE_EVENT_NAME_CHANGED);
    }
    // The parent and name checks above come before this call, so a failure there leaves the queued
    // changes unrun.
    RunActions(a);
    build.Commit(nullptr);
    tellNodes({node}, ch);
    return;
  }
  if (target == "material" || target == "map" || target == "object") {
    std::string name = t.String();
    ReferenceTarget* obj = target == "material" ? static_cast<ReferenceTarget*>(scene_.Material(name))
                           : target == "map"    ? static_cast<ReferenceTarget*>(scene_.Map(name))
                                                : scene_.Object(name);
    if (!obj) t.Expected("the name of an entry of $." + target + "s");
    PlanObject(obj, e, build, a);
    NodeChange ch;
    if (target == "object") {
      RunActions(a);
      // The event follows the object underneath any modifiers, so a modified mesh still counts as
      // changed geometry. A missing base object gives the general model event.
      Object* base = static_cast<Object*>(obj)->FindBaseObject();
      ch.Add(base && base->SuperClassID() == GEOMOBJECT_CLASS_ID ? NODE_EVENT_GEOMETRY_CHANGED
                                                                 : NODE_EVENT_MODEL_OTHER);
    } else {
      // As the material editor does: the change is framed by begin and end of an edit.
      obj->NotifyDependents(FOREVER, PART_ALL, REFMSG_BEGIN_EDIT);
      RunActions(a);
      obj->NotifyDependents(FOREVER, PART_ALL, REFMSG_END_EDIT);
      ch.Add(NODE_EVENT_MATERIAL_OTHER);
    }
    build.Commit(nullptr);
    tellNodes(nodesUsing(obj), ch);
    return;
  }
  if (target == "renderer") {
    RenderSettingID s = ReadRenderSetting(t);
    // The false asks the host not to create a renderer, so an unassigned setting gives null and
    // the edit fails.
    Renderer* r = ip->GetRenderer(s, false);
    if (!r) t.Fail("expected a render setting with a renderer (none is assigned)");
    PlanObject(r, e, build, a);
    RunActions(a);
    build.Commit(nullptr);
    return;
  }
  if (target == "renderElement") {
    IRenderElement* el = scene_.RenderElement(t.String());
    if (!el) t.Expected("the name of a render element of the scene");
    PlanObject(el, e, build, a);
    if (auto en = e.Find("enabled")) {
      // The value is read while planning, so a wrong type fails before any parameter of the
      // element has been set.
      BOOL on = en->Bool();
      a.push_back([=] { el->SetEnabled(on); });
    }
    if (auto f = e.Find("filter")) {
      BOOL on = f->Bool();
      a.push_back([=] { el->SetFilterEnabled(on); });
    }
    RunActions(a);
    build.Commit(nullptr);
    return;
  }
  if (target == "atmospheric") {
    Atmospheric* fx = scene_.Effect(t.String());
    if (!fx) t.Expected("the name of an atmospheric effect of the scene");
    PlanObject(fx, e, build, a);
    if (auto on = e.Find("active")) {
      BOOL active = on->Bool();
      a.push_back([=] {
        fx->SetActive(active);
        fx->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
      });
    }
    RunActions(a);
    build.Commit(nullptr);
    return;
  }
  if (target == "environment") {
    // The host tells the environment's listeners of each change (its environment holder).
    PlanEnvironmentSettings(t, a);
    if (auto m = t.Find("map")) {
      // This lookup is by kind, so the name of a material, which may have passed at load, fails
      // here. Null clears the environment map.
      Texmap* map = m->IsNull() ? nullptr : scene_.Map(m->String());
      if (!m->IsNull() && !map) m->Expected("the name of a map in $.maps, or null");
      a.push_back([=] { ip->SetEnvironmentMap(map); });
    }
    RunActions(a);
    build.Commit(nullptr);
    return;
  }
  if (target == "viewport") {
    // The active viewport looks through a camera, or is a user view again; the host tells the
    // viewport's listeners and redraws.
    ViewExp& view = ip->GetActiveViewExp();
    if (auto c = t.Find("camera")) {
      INode* camera = c->IsNull() ? nullptr : liveNode(*c);
      // The view is captured by reference so that the host's own viewport is changed and not a
      // copy. Clearing the camera also needs the switch to a user perspective view.
      a.push_back([=, &view] {
        view.SetViewCamera(camera);
        if (!camera) view.SetViewType(VIEW_PERSP_USER);
      });
    }
    if (auto f = t.Find("fov")) {
      // Files give degrees and the host takes radians: 90 becomes about 1.571.
      const float fov = f->Float() * (3.14159265358979f / 180.0f);
      a.push_back([=, &view] { view.SetFOV(fov); });
    }
    RunActions(a);
    BroadcastNotification(NOTIFY_VIEWPORT_CHANGE, nullptr);
    ip->RedrawViews(ip->GetTime());
    return;
  }
  // "render" is the one target left, as targetOf returns nothing outside its table and the others
  // have returned above.
  PlanRenderSettings(t, build, a);
  RunActions(a);
  build.Commit(nullptr);
  BroadcastNotification(NOTIFY_RENDER_SETTINGS_CHANGED, nullptr);
}

}  // namespace scenedesc
