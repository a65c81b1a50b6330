// Timed edits: applied in time order to the host's objects, with the reference messages, node
// events and notifications the host gives for a user's change.
#include <algorithm>

#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/environmentholder.h"
#include "platform/maxsdk/viewport.h"
#include "platform/scenedesc/primitives.h"
#include "platform/scenedesc/tests/scenetest.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {

// Box01 stands at (10, 5, 0) in the world, since Parent adds 10 in x, and Kid at (10, 5, 1). Red
// is shared by Box01 and Ball while Lamp has no material, which lets tests tell a material's users
// from other nodes. The last closing brace must stay that of the whole object, because the tests
// insert their edits just before it.
const char* kScene = R"({
  "materials": {"Red": {"class": "Standard", "params": {"diffuse": [0.8, 0.1, 0.1]}}},
  "nodes": [
    {"name": "Parent", "position": [10, 0, 0], "children": [
      {"name": "Box01", "object": {"class": "Box", "params": {"height": 10}}, "material": "Red", "position": [0, 5, 0],
       "children": [{"name": "Kid", "position": [0, 0, 1]}]}
    ]},
    {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 5}}, "material": "Red"},
    {"name": "Lamp", "object": {"class": "Omni"}, "position": [0, 0, 50]}
  ]
})";

// Records every notification broadcast of the codes it is registered for, with its argument.
struct Broadcasts {
  // One notification as it arrived. The nodes stay empty for created notifications and for a null
  // argument.
  struct Call {
    int code;
    void* param;
    std::vector<INode*> nodes;  // for INodeTab arguments
  };
  std::vector<Call> calls;
  // Static because the host takes a plain function pointer; the object comes back through the
  // first argument. A created notification carries the node itself, so it is kept only as the raw
  // pointer. Any other code listened for must pass either null or an INodeTab, since the argument
  // is cast without a check.
  static void proc(void* self, NotifyInfo* info) {
    Call c{info->intcode, info->callParam, {}};
    if (info->intcode != NOTIFY_NODE_CREATED && info->callParam) {
      auto* tab = static_cast<INodeTab*>(info->callParam);
      // The node pointers are copied out during the call, so the record doesn't depend on the
      // table once the callback has returned.
      for (int i = 0; i < tab->Count(); ++i) c.nodes.push_back((*tab)[i]);
    }
    static_cast<Broadcasts*>(self)->calls.push_back(c);
  }
  // Registers the same procedure and object once for each code. The address of this object is what
  // the host holds, so it must not be copied or moved while listening.
  void listen(std::initializer_list<int> codes) {
    for (int code : codes) RegisterNotification(&Broadcasts::proc, this, code);
  }
  // Leaving out the code drops the registrations for all codes at once, before the host could call
  // into a destroyed object.
  ~Broadcasts() { UnRegisterNotification(&Broadcasts::proc, this); }
};

// Keeps the times in the order of the calls, so a test can check both the values and how often the
// slider moved.
struct TimeProbe : TimeChangeCallback {
  std::vector<TimeValue> times;
  void TimeChanged(TimeValue t) override { times.push_back(t); }
};

class SceneEdits : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Registered after the base class has set up the host, and before a test loads its scene. The
    // key is needed to unregister.
    eventsKey = GetISceneEventManager()->RegisterCallback(&events);
  }
  void TearDown() override {
    // The reverse of SetUp: the callback goes while the host is still up and before the fixture
    // that owns it is destroyed.
    GetISceneEventManager()->UnRegisterCallback(eventsKey);
    HostTest::TearDown();
  }
  // Loads kScene with the given edits.
  void LoadWith(const std::string& edits) {
    std::string text = kScene;
    // The last brace closes the top-level object, so the text becomes another member of it, after
    // "nodes". The assertion ends only this helper on failure, not the test that called it.
    text.insert(text.rfind('}'), ", \"edits\": " + edits);
    ASSERT_TRUE(Load(text));
  }
  void Apply() {
    std::string error;
    // The number of edits applied equals the number in the script only if none failed. The error
    // is streamed on a mismatch alone, by which time ApplyAll has filled it.
    EXPECT_EQ(size_t(scene->Edits().ApplyAll(&error)), scene->Edits().Count()) << error;
  }
  // Node events delivered (kind, node handles) since the last call.
  std::vector<std::pair<NodeEventType, std::vector<ULONG>>> Delivered() {
    // Node events are queued by the host, so they are flushed first; otherwise the log would lack
    // those of the latest edit.
    MaxNodeEvents::deliverAll();
    std::vector<std::pair<NodeEventType, std::vector<ULONG>>> out;
    // The delivery log only grows as far as this fixture is concerned, and seen marks where the
    // last call stopped. Tests call this once before an edit and ignore the result, which drops
    // the events caused by loading.
    for (size_t i = seen; i < MaxNodeEvents::deliveries().size(); ++i) {
      const auto& d = MaxNodeEvents::deliveries()[i];
      out.push_back({d.type, std::vector<ULONG>(d.keys.begin(), d.keys.end())});
    }
    seen = MaxNodeEvents::deliveries().size();
    return out;
  }
  // True if some event of the type lists the node, alone or among others. The node must still be
  // alive because its handle is read here; for a deleted node a test compares a handle saved
  // earlier.
  static bool Has(const std::vector<std::pair<NodeEventType, std::vector<ULONG>>>& d, NodeEventType type, INode* n) {
    for (const auto& e : d)
      if (e.first == type && std::find(e.second.begin(), e.second.end(), n->GetHandle()) != e.second.end()) return true;
    return false;
  }

  INodeEventCallback events;
  CallbackKey eventsKey = 0;
  size_t seen = 0;
};

TEST_F(SceneEdits, RunInTimeOrderAsTheyBecomeDue) {
  LoadWith(R"([{"at": 2.0, "op": "move", "node": "Ball", "position": [0, 0, 20]},
               {"at": 1.0, "op": "move", "node": "Ball", "position": [0, 0, 10]},
               {"at": 1.0, "op": "move", "node": "Ball", "position": [0, 0, 11]}])");
  EditScript& edits = scene->Edits();
  EXPECT_EQ(edits.Count(), 3u);
  // The edit at 2.0 is written first, yet the next time is 1.0, so the script is sorted on loading
  // and not run in file order.
  EXPECT_EQ(edits.NextTime(), 1.0);
  std::string error;
  EXPECT_EQ(edits.ApplyDue(0.5, &error), 0);
  EXPECT_EQ(edits.ApplyDue(1.5, &error), 2);  // both at 1.0, in file order
  // Edits at the same time keep their file order, so the height goes to 10 and then 11, and the
  // later one wins.
  EXPECT_EQ(scene->Node("Ball")->GetNodeTM(0).GetTrans(), Point3(0, 0, 11));
  EXPECT_EQ(edits.NextTime(), 2.0);
  // A time well past the edit still runs it: 5.0 picks up the one at 2.0.
  EXPECT_EQ(edits.ApplyDue(5.0, &error), 1);
  EXPECT_EQ(scene->Node("Ball")->GetNodeTM(0).GetTrans(), Point3(0, 0, 20));
  EXPECT_TRUE(edits.Done());
  // With nothing left the next time is infinity, so a comparison with any finite clock value finds
  // no edit due.
  EXPECT_EQ(edits.NextTime(), std::numeric_limits<double>::infinity());
}

TEST_F(SceneEdits, MoveChangesTheTransformAndTellsDependentsAndChildren) {
  LoadWith(R"([{"at": 0, "op": "move", "node": "Box01", "position": [0, 5, 30]}])");
  INode* box = scene->Node("Box01");
  INode* kid = scene->Node("Kid");
  RefMessageRecorder onBox, onKid;
  // The recorders are attached after loading, so they count only the messages of the move.
  onBox.Watch(box);
  onKid.Watch(kid);
  Delivered();
  Apply();
  // Relative to the parent at x = 10; the rotation and scale it had stay.
  EXPECT_EQ(box->GetNodeTM(0).GetTrans(), Point3(10, 5, 30));
  // Kid's own offset of 1 is untouched; its world height follows from the parent chain, 0 + 30 + 1
  // = 31.
  EXPECT_EQ(kid->GetNodeTM(0).GetTrans(), Point3(10, 5, 31));
  ASSERT_EQ(onBox.Count(REFMSG_CHANGE), 1);
  // The message names the transform part alone, which lets a listener keep its geometry and
  // material data.
  EXPECT_EQ(onBox.log[0].part, PartID(PART_TM));
  // The child is told as well, although the edit names only its parent, because its world
  // transform has changed with it.
  EXPECT_EQ(onKid.Count(REFMSG_CHANGE), 1);
  EXPECT_TRUE(Has(Delivered(), NODE_EVENT_CONTROLLER_OTHER, box));
}

TEST_F(SceneEdits, MaterialValueChangeIsFramedAsAnEditAndReachesItsNodes) {
  LoadWith(R"([{"at": 0, "op": "set", "material": "Red", "params": {"diffuse": [0, 1, 0], "opacity": 0.5}}])");
  Mtl* red = scene->Material("Red");
  RefMessageRecorder onMtl, onBall;
  onMtl.Watch(red);
  onBall.Watch(scene->Node("Ball"));
  Delivered();
  Apply();
  EXPECT_EQ(red->GetDiffuse(), Color(0.0f, 1.0f, 0.0f));
  EXPECT_FLOAT_EQ(static_cast<StdMat*>(red)->GetOpacity(0), 0.5f);
  // Two parameters give a begin, two changes and an end, so at least four messages. The check is
  // fatal because front and back need a log that isn't empty.
  ASSERT_GE(onMtl.log.size(), 4u);
  EXPECT_EQ(onMtl.log.front().message, RefMessage(REFMSG_BEGIN_EDIT));
  EXPECT_EQ(onMtl.log.back().message, RefMessage(REFMSG_END_EDIT));
  EXPECT_EQ(onMtl.Count(REFMSG_CHANGE), 2);
  for (const auto& e : onMtl.log)
    if (e.message == REFMSG_CHANGE) {
      // A value change is reported for all parts, so a listener can't learn from the message which
      // parameter changed.
      EXPECT_EQ(e.part, PartID(PART_ALL));
    }
  EXPECT_EQ(onBall.Count(REFMSG_CHANGE), 2);  // through the node that uses it
  auto d = Delivered();
  // Ball and Box01 both use Red and both get the event. Lamp has no material, and its absence
  // shows that the event isn't sent to the whole scene.
  EXPECT_TRUE(Has(d, NODE_EVENT_MATERIAL_OTHER, scene->Node("Ball")));
  EXPECT_TRUE(Has(d, NODE_EVENT_MATERIAL_OTHER, scene->Node("Box01")));
  EXPECT_FALSE(Has(d, NODE_EVENT_MATERIAL_OTHER, scene->Node("Lamp")));
}

TEST_F(SceneEdits, NodePropertyChangesTellTheirListeners) {
  LoadWith(R"([{"at": 0, "op": "set", "node": "Ball", "renderable": false, "hidden": true,
                "userProps": {"Ignore_In_TeskJx": true}, "wireColor": "#FF0000"},
               {"at": 1, "op": "set", "node": "Ball", "object": {"params": {"radius": 9}}},
               {"at": 2, "op": "set", "node": "Ball", "rename": "Sphere", "parent": "Parent"}])");
  INode* ball = scene->Node("Ball");
  Broadcasts b;
  // Only these two codes are recorded, so the hidden flag and the wire colour must not add to the
  // calls counted below.
  b.listen({NOTIFY_NODE_RENDER_PROPS_CHANGED, NOTIFY_NODE_USER_PROPS_CHANGED});
  RefMessageRecorder onBall;
  onBall.Watch(ball);
  Delivered();

  std::string error;
  // ApplyNext runs one edit regardless of its time, which allows checks between the three steps.
  ASSERT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  EXPECT_FALSE(ball->Renderable());
  EXPECT_TRUE(ball->IsNodeHidden(TRUE));
  BOOL ignore = FALSE;
  // The call returns whether the property exists and the value comes back in ignore, so both have
  // to be true.
  EXPECT_TRUE(ball->GetUserPropBool(u"Ignore_In_TeskJx", ignore) && ignore);
  // The file writes red first as #FF0000, while the host's colour value holds red in its lowest
  // byte, giving 0x0000FF.
  EXPECT_EQ(ball->GetWireColor(), 0x0000FFu);
  EXPECT_EQ(onBall.Count(REFMSG_NODE_RENDERING_PROP_CHANGED), 1);
  EXPECT_EQ(onBall.Count(REFMSG_NODE_DISPLAY_PROP_CHANGED), 2);  // hidden, wire colour
  // Three render, user and display changes in one edit still give one broadcast for each kind
  // listened to. The count is fatal because the entries are indexed next.
  ASSERT_EQ(b.calls.size(), 2u);
  EXPECT_EQ(b.calls[0].code, NOTIFY_NODE_RENDER_PROPS_CHANGED);
  EXPECT_EQ(b.calls[0].nodes, std::vector<INode*>{ball});
  EXPECT_EQ(b.calls[1].code, NOTIFY_NODE_USER_PROPS_CHANGED);
  auto d = Delivered();
  for (NodeEventType t : {NODE_EVENT_RENDER_PROPERTIES_CHANGED, NODE_EVENT_HIDE_CHANGED,
                          NODE_EVENT_USER_PROPERTIES_CHANGED, NODE_EVENT_WIRE_COLOR_CHANGED})
    EXPECT_TRUE(Has(d, t, ball)) << t;

  // The object changed in place: the same object, a new mesh, a geometry event.
  Object* sphere = ball->GetObjectRef();
  ASSERT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  EXPECT_EQ(ball->GetObjectRef(), sphere);
  // A radius of 9 makes the sphere 18 wide, up from 10, so the mesh was rebuilt and not merely
  // marked as changed.
  EXPECT_NEAR(WorldBox(ball).Width().x, 18.0f, 1e-3f);
  EXPECT_TRUE(Has(Delivered(), NODE_EVENT_GEOMETRY_CHANGED, ball));

  // Renamed and linked under another node, keeping where it is in the world.
  Matrix3 world = ball->GetNodeTM(0);
  ASSERT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  EXPECT_EQ(scene->Node("Sphere"), ball);
  // The lookup by name follows the rename at once, so the old name finds nothing and later edits
  // must use the new one.
  EXPECT_EQ(scene->Node("Ball"), nullptr);
  EXPECT_EQ(MSTR(ball->GetName()), MSTR(u"Sphere"));
  EXPECT_EQ(ball->GetParentNode(), scene->Node("Parent"));
  // Ball stands at the world origin and Parent at x = 10, so its offset from the new parent has to
  // become -10 in x. The tolerance allows for rounding in that conversion.
  EXPECT_TRUE(ball->GetNodeTM(0).Equals(world, 1e-5f));
  d = Delivered();
  EXPECT_TRUE(Has(d, NODE_EVENT_NAME_CHANGED, ball));
  EXPECT_TRUE(Has(d, NODE_EVENT_LINK_CHANGED, ball));
}

TEST_F(SceneEdits, AddedNodesAreCreatedAsTheHostCreatesThem) {
  LoadWith(R"([{"at": 0, "op": "add", "node": {"name": "Box02", "object": {"class": "Box"}, "material": "Red",
                "position": [1, 2, 3], "children": [{"name": "Box02.Child", "instance": "Box01"}]}},
               {"at": 1, "op": "add", "node": {"name": "Box03", "parent": "Parent"}}])");
  Broadcasts b;
  // Listening starts after loading, so the nodes of the base scene aren't counted.
  b.listen({NOTIFY_NODE_CREATED});
  int before = Root()->NumberOfChildren();
  Delivered();
  Apply();
  INode* box = scene->Node("Box02");
  INode* child = scene->Node("Box02.Child");
  ASSERT_TRUE(box && child);
  EXPECT_EQ(box->GetParentNode(), Root());
  // Three nodes are added but the root gains only one child: Box02.Child goes under Box02 and
  // Box03 under Parent.
  EXPECT_EQ(Root()->NumberOfChildren(), before + 1);
  EXPECT_EQ(child->GetParentNode(), box);
  // An instance shares the object itself, so both nodes hold the same pointer and a change to one
  // shape shows in both.
  EXPECT_EQ(child->GetObjectRef(), scene->Node("Box01")->GetObjectRef());
  EXPECT_EQ(box->GetMtl(), scene->Material("Red"));
  EXPECT_EQ(box->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
  EXPECT_EQ(scene->Node("Box03")->GetParentNode(), scene->Node("Parent"));
  // One created notification per node, with the node, and the added events.
  ASSERT_EQ(b.calls.size(), 3u);
  // A parent is announced before its child, so a listener that looks up the parent of a new node
  // finds one it already knows.
  EXPECT_EQ(b.calls[0].param, box);
  EXPECT_EQ(b.calls[1].param, child);
  auto d = Delivered();
  EXPECT_TRUE(Has(d, NODE_EVENT_ADDED, box));
  EXPECT_TRUE(Has(d, NODE_EVENT_ADDED, child));
}

TEST_F(SceneEdits, DeletedNodesTellTheirDependentsAndLeaveTheirChildren) {
  LoadWith(R"([{"at": 0, "op": "delete", "node": "Box01"}])");
  INode* box = scene->Node("Box01");
  INode* kid = scene->Node("Kid");
  // Taken before the edit, since box must not be dereferenced once the node is deleted.
  ULONG handle = box->GetHandle();
  Matrix3 kidWorld = kid->GetNodeTM(0);
  RefMessageRecorder onBox;
  onBox.Watch(box);
  // Selected on purpose, to check below that deletion also takes the node out of the selection.
  GetCOREInterface()->SelectNode(box);
  Delivered();
  Apply();
  // The handle no longer finds a node, and neither does the scene's own name lookup, so no stale
  // pointer is handed out by either.
  EXPECT_EQ(INode::FindByHandle(handle), nullptr);
  EXPECT_EQ(scene->Node("Box01"), nullptr);
  EXPECT_EQ(onBox.Count(REFMSG_TARGET_DELETED), 1);
  EXPECT_EQ(GetCOREInterface()->GetSelNodeCount(), 0);
  // The child goes to the deleted node's parent and stays where it was.
  EXPECT_EQ(kid->GetParentNode(), scene->Node("Parent"));
  // Kid was at (10, 5, 1) through Box01. Under Parent its own offset must become (0, 5, 1) to keep
  // that place.
  EXPECT_TRUE(kid->GetNodeTM(0).Equals(kidWorld, 1e-5f));
  bool deleted = false;
  // The event must list the deleted handle and nothing else; an entry for the child as well would
  // fail the comparison.
  for (const auto& e : Delivered())
    if (e.first == NODE_EVENT_DELETED) deleted = e.second == std::vector<ULONG>{handle};
  EXPECT_TRUE(deleted);
  // The shared material lives on through its other user.
  EXPECT_EQ(scene->Node("Ball")->GetMtl(), scene->Material("Red"));
}

TEST_F(SceneEdits, TimeMovesTheTimeSlider) {
  LoadWith(R"([{"at": 0, "op": "time", "frame": 12}, {"at": 1, "op": "time", "ticks": 100}])");
  TimeProbe probe;
  GetCOREInterface()->RegisterTimeChangeCallback(&probe);
  Apply();
  GetCOREInterface()->UnRegisterTimeChangeCallback(&probe);
  // A frame is 160 ticks here, so frame 12 becomes 1920, while a time given in ticks passes
  // through as 100. One call is expected for each edit.
  EXPECT_EQ(probe.times, (std::vector<TimeValue>{12 * 160, 100}));
  EXPECT_EQ(GetCOREInterface()->GetTime(), 100);
}

// A command of a plug-in's action table, enabled only while not paused.
class PauseAction : public ActionItem {
 public:
  // The id selects the behaviour: 0 toggles the paused flag, 1 reports that it did nothing and 2
  // is disabled.
  explicit PauseAction(int id) : id_(id) {}
  int GetId() override { return id_; }
  // The return value tells the caller whether anything happened; FALSE is what the script reports
  // as an action that did nothing.
  BOOL ExecuteAction() override {
    if (id_ == 1) return FALSE;  // a command with nothing to do
    paused = !paused;
    return TRUE;
  }
  // Items 1 and 2 share the button text "Idle", although only item 1 is enabled.
  void GetButtonText(MSTR& s) override { s = id_ == 0 ? u"Pause" : u"Idle"; }
  // Only item 0 changes its menu text with the state. The other items show "Pause" throughout, so
  // that text alone doesn't single out item 0.
  void GetMenuText(MSTR& s) override { s = id_ == 0 && paused ? u"Resume" : u"Pause"; }
  void GetDescriptionText(MSTR& s) override { s = u""; }
  void GetCategoryText(MSTR& s) override { s = u""; }
  BOOL IsEnabled() override { return id_ != 2; }
  // Shared by all the items and kept after the table is gone, so a test has to reset it before it
  // runs an action.
  static inline bool paused = false;

 private:
  int id_;
};

TEST_F(SceneEdits, ActionsRunByTheirButtonOrMenuText) {
  ActionTable table(0x515, 0x515, MSTR(u"edit test actions"));
  for (int id : {0, 1, 2}) table.AppendOperation(new PauseAction(id));
  IActionManager* am = GetCOREInterface()->GetActionManager();
  am->RegisterActionTable(&table);
  PauseAction::paused = false;
  // "pause" in lower case has to find "Pause", so the match ignores case. "Resume" is no item's
  // text until the first edit has run, hence names are looked up when an edit runs and not on
  // loading.
  LoadWith(R"([{"at": 0, "op": "action", "name": "pause"}, {"at": 1, "op": "action", "name": "Resume"},
               {"at": 2, "op": "action", "name": "no such action"}, {"at": 3, "op": "action", "name": "Idle"}])");
  std::string error;
  EXPECT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  EXPECT_TRUE(PauseAction::paused);
  EXPECT_TRUE(scene->Edits().ApplyNext(&error)) << error;  // "Resume" is the menu text while paused
  EXPECT_FALSE(PauseAction::paused);
  // The failed lookup uses up its edit, so the next call goes on to "Idle". The index in the
  // message is the edit's place in the file.
  EXPECT_FALSE(scene->Edits().ApplyNext(&error));
  EXPECT_EQ(error,
            "test.json: $.edits[2].name: expected the button or menu text of an action of a loaded plug-in, found \"no "
            "such action\"");
  EXPECT_FALSE(scene->Edits().ApplyNext(&error));
  EXPECT_EQ(error, "test.json: $.edits[3].name: the action \"Idle\" did nothing");
  // The table is a local of this test, so the manager must let go of it before it is destroyed.
  am->UnregisterActionTable(&table);
  // A name is text that is not empty.
  std::string text = kScene;
  // Unlike an unknown action, an empty name can be judged without the plug-ins, so the whole file
  // is refused on loading.
  text.insert(text.rfind('}'), R"(, "edits": [{"at": 0, "op": "action", "name": ""}])");
  EXPECT_EQ(Refusal(text), "test.json: $.edits[0].name: expected a non-empty string, found \"\"");
}

TEST_F(SceneEdits, ValuesSetWhileAnimatedBecomeKeysAtTheCurrentTime) {
  std::string text = R"({"nodes": [{"name": "Ball", "object": {"class": "Sphere",
      "params": {"radius": {"keys": [{"frame": 0, "value": 5}, {"frame": 10, "value": 15}]}}}}],
    "edits": [{"at": 0, "op": "time", "frame": 5}, {"at": 1, "op": "set", "node": "Ball",
      "object": {"params": {"radius": 50}}}]})";
  ASSERT_TRUE(Load(text));
  IParamBlock2* pb = scene->Node("Ball")->GetObjectRef()->GetParamBlockByID(0);
  // Halfway between the keys 5 at frame 0 and 15 at frame 10, the radius is 10.
  EXPECT_FLOAT_EQ(pb->GetFloat(PrimitiveObject::sphere_radius, 5 * 160), 10.0f);
  Apply();
  // The time edit ran first and put the slider on frame 5, so the new value lands there.
  EXPECT_FLOAT_EQ(pb->GetFloat(PrimitiveObject::sphere_radius, 5 * 160), 50.0f);
  // The key at frame 10 keeps its 15. A set that replaced or shifted the whole animation would
  // show up here.
  EXPECT_FLOAT_EQ(pb->GetFloat(PrimitiveObject::sphere_radius, 10 * 160), 15.0f);
}

TEST_F(SceneEdits, AFailingEditChangesNothingAndTheScriptGoesOn) {
  // The diffuse value is valid and comes before the bad opacity, so applying the values one by one
  // would leave the colour changed.
  LoadWith(R"([{"at": 0, "op": "set", "material": "Red", "params": {"diffuse": [0, 0, 1], "opacity": "half"}},
               {"at": 1, "op": "move", "node": "Ball", "position": [0, 0, 7]}])");
  std::string error;
  // The file itself loads; the type of a parameter value is checked when its edit runs.
  EXPECT_FALSE(scene->Edits().ApplyNext(&error));
  EXPECT_EQ(error, "test.json: $.edits[0].params.opacity: expected a number, found \"half\"");
  // Still the colour from the file, so every value of the edit is checked before the first is
  // written.
  EXPECT_EQ(scene->Material("Red")->GetDiffuse(), Color(0.8f, 0.1f, 0.1f));
  EXPECT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  EXPECT_EQ(scene->Node("Ball")->GetNodeTM(0).GetTrans(), Point3(0, 0, 7));
}

TEST_F(SceneEdits, ExampleEditsRunOnTheSimpleExample) {
  std::string error;
  scene = LoadSceneFile(Example("simple.json"), &error);
  ASSERT_TRUE(scene) << error;
  // Edits may come from a file of their own. It is loaded after the scene, whose nodes and
  // materials it names.
  ASSERT_TRUE(scene->LoadEdits(Example("simple_edits.json"), &error)) << error;
  EXPECT_EQ(scene->Edits().Count(), 6u);
  EXPECT_EQ(scene->Edits().ApplyAll(&error), 6) << error;
  EXPECT_NEAR(scene->Node("Sphere01")->GetNodeTM(0).GetTrans().z, 60.0f, 1e-4f);
  EXPECT_EQ(scene->Material("Red Paint")->GetDiffuse(), Color(0.1f, 0.3f, 0.9f));
  EXPECT_TRUE(scene->Node("Box02"));
  EXPECT_EQ(scene->Node("Box01"), nullptr);
  Interval valid = FOREVER;
  // The getter takes the validity interval by reference and may narrow it, so it needs a variable;
  // its result isn't checked.
  EXPECT_FLOAT_EQ(static_cast<GenLight*>(scene->Node("Key Light")->GetObjectRef())->GetIntensity(0, valid), 0.8f);
  // The script leaves the slider at frame 10, which is 1600 ticks.
  EXPECT_EQ(GetCOREInterface()->GetTime(), 10 * 160);
}

TEST_F(SceneEdits, EditsNameWhatTheyTouchAtLoadTime) {
  // Pairs an edits value with the exact message that refuses it, without the file name that starts
  // every message.
  struct Case {
    const char* edits;
    const char* message;
  } cases[] = {
      {R"([{"at": 0, "op": "move", "node": "Ghost", "position": [0, 0, 0]}])",
       "$.edits[0].node: expected the name of a node of the scene when the edit runs, found \"Ghost\""},
      {R"([{"at": 0, "op": "move", "node": "Ball"}])",
       "$.edits[0]: expected one of the keys \"position\", \"rotation\", \"scale\" and \"transform\""},
      {R"([{"at": 0, "op": "set", "material": "Blue", "params": {}}])",
       "$.edits[0].material: expected the name of an entry of $.materials, found \"Blue\""},
      {R"([{"at": 0, "op": "set", "node": "Ball", "material": "Red", "map": "x"}])",
       "$.edits[0].map: unexpected key (\"node\" is the target of this edit)"},
      {R"([{"at": 1, "op": "add", "node": {"name": "Ball"}}])",
       "$.edits[0].node: expected nodes whose names are not used before, found \"Ball\" again"},
      {R"([{"at": 1, "op": "set", "node": "Ball", "rename": "Lamp"}])",
       "$.edits[0].rename: expected a node name not used before, found \"Lamp\""},
      {R"({"at": 1})", "$.edits: expected an array of edits, found an object"},
      {R"([{"at": 0, "op": "set", "environment": {"map": "Sky"}}])",
       "$.edits[0].environment.map: expected the name of a map in $.maps, or null, found \"Sky\""},
      {R"([{"at": 0, "op": "set", "environment": {"fog": 1}}])",
       "$.edits[0].environment.fog: unexpected key (expected one of: background, map, useMap, lightTint, "
       "lightLevel)"},
      {R"([{"at": 0, "op": "set", "viewport": {"camera": "Ghost"}}])",
       "$.edits[0].viewport.camera: expected the name of a node of the scene when the edit runs, found \"Ghost\""},
      {R"([{"at": 0, "op": "set", "viewport": {"fov": 180}}])",
       "$.edits[0].viewport.fov: expected a field of view above 0 and below 180 degrees, found 180"},
  };
  for (const Case& c : cases) {
    std::string text = kScene;
    // Each case starts again from the plain scene, so one refused script can't affect the next.
    text.insert(text.rfind('}'), std::string(", \"edits\": ") + c.edits);
    EXPECT_EQ(Refusal(text), std::string("test.json: ") + c.message);
  }
}

// The environment and the viewport change as the user changes them: the environment holder
// tells its dependents, the viewport's change is broadcast and the views redrawn.
TEST_F(SceneEdits, EnvironmentAndViewportEditsTellTheirListeners) {
  LoadWith(R"([{"at": 0, "op": "set", "environment": {"background": [0.5, 0.25, 0], "lightLevel": 2}},
               {"at": 1, "op": "set", "viewport": {"camera": "Lamp", "fov": 30}},
               {"at": 2, "op": "set", "viewport": {"camera": null}}])");
  Interface* ip = GetCOREInterface();
  SceneEnvironmentHolder* holder = MaxHost::environmentHolder();
  // The holder stands among the root's dependents, where a renderer looks for it.
  const auto& roots = ip->GetRootNode()->Dependents();
  // Compared by address among the references to the root node, so it must be the very holder the
  // host returns.
  EXPECT_NE(std::find(roots.begin(), roots.end(), holder), roots.end());
  // A minimal dependent with one reference slot. The host sets the slot through SetReference, and
  // only change messages are counted.
  struct Listener : ReferenceMaker {
    RefTargetHandle held = nullptr;
    int changes = 0;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return held; }
    void SetReference(int, RefTargetHandle t) override { held = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m) override {
      if (m == REFMSG_CHANGE) changes++;
      return REF_SUCCEED;
    }
  } listener;
  // Making the reference is what enters the listener among the holder's dependents; setting held
  // directly would bring no messages.
  listener.ReplaceReference(0, holder);
  Broadcasts broadcasts;
  broadcasts.listen({NOTIFY_VIEWPORT_CHANGE});
  // The count runs on over the life of the host, so only the difference from here is meaningful.
  const int redraws = MaxHost::redrawCount();
  std::string error;
  ASSERT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  Interval valid = FOREVER;
  EXPECT_EQ(ip->GetBackGround(0, valid), Point3(0.5f, 0.25f, 0.0f));
  EXPECT_FLOAT_EQ(ip->GetLightLevel(0, valid), 2.0f);
  EXPECT_EQ(listener.changes, 2);  // the background, then the light level
  ASSERT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  ViewExp& view = ip->GetActiveViewExp();
  EXPECT_EQ(view.GetViewCamera(), scene->Node("Lamp"));
  // The file gives degrees and the view holds radians: 30 degrees is about 0.5236.
  EXPECT_NEAR(view.GetFOV(), 30.0f * 3.14159265f / 180.0f, 1e-6f);
  ASSERT_TRUE(scene->Edits().ApplyNext(&error)) << error;
  // A null camera detaches the view and leaves it a user perspective, not some other view type.
  EXPECT_EQ(view.GetViewCamera(), nullptr);
  EXPECT_EQ(view.GetViewType(), VIEW_PERSP_USER);
  EXPECT_EQ(broadcasts.calls.size(), 2u);
  // Three edits ran but only the two on the viewport redraw the views and are broadcast; the
  // environment edit does neither.
  EXPECT_EQ(MaxHost::redrawCount(), redraws + 2);
  // The holder outlives this local object, so the reference is dropped before the listener is
  // destroyed and could still be notified.
  listener.DeleteAllRefsFromMe();
}

}  // namespace
