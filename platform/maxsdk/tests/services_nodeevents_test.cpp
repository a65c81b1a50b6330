// Node events: queued per callback, delivered in begin/handlers/end cycles, with delays,
// polling, existence checks and unregistration.
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodeevents.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records the cycle as text: "[" at begin, "A:n" per handler call with the key count, "]".
class Recorder : public INodeEventCallback {
 public:
  void Added(NodeKeyTab& t) override { note("Added", t); }
  void Deleted(NodeKeyTab& t) override { note("Deleted", t); }
  void GeometryChanged(NodeKeyTab& t) override { note("Geometry", t); }
  void ControllerOtherEvent(NodeKeyTab& t) override { note("Controller", t); }
  void SelectionChanged(NodeKeyTab& t) override { note("Selection", t); }
  void CallbackBegin() override { log += "["; }
  void CallbackEnd() override { log += "]"; }
  void note(const char* what, NodeKeyTab& t) {
    log += std::string(what) + ":" + std::to_string(t.Count()) + " ";
    for (int i = 0; i < t.Count(); ++i) nodes.push_back(NodeEventNamespace::GetNodeByKey(t[i]));
  }
  std::string log;
  std::vector<INode*> nodes;
};

class ServicesNodeEvents : public ::testing::Test {
 protected:
  void SetUp() override { MaxNodeEvents::reset(); }
  void TearDown() override { MaxNodeEvents::reset(); }
};

TEST_F(ServicesNodeEvents, CycleDeliversQueuedEventsInHandlerOrderOnce) {
  // Nodes are made and deleted the host's way (DeleteMe releases their controllers).
  INode& a = *new INode;
  INode& b = *new INode;
  Recorder r;
  ISceneEventManager* m = GetISceneEventManager();
  CallbackKey key = m->RegisterCallback(&r, FALSE, 10, TRUE);
  ASSERT_NE(key, 0u);
  MaxNodeEvents::setClockMs(1000);
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, &a);
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, &a);  // the same node once per kind
  MaxNodeEvents::post(NODE_EVENT_ADDED, &b);
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, &b);
  EXPECT_EQ(MaxNodeEvents::pendingCount(key), 3);

  MaxNodeEvents::setClockMs(1005);
  MaxNodeEvents::deliverDue();  // the 10 ms delay has not passed
  EXPECT_EQ(r.log, "");
  MaxNodeEvents::setClockMs(1010);
  MaxNodeEvents::deliverDue();
  EXPECT_EQ(r.log, "[Added:1 Geometry:2 ]");
  EXPECT_EQ(r.nodes, (std::vector<INode*>{&b, &a, &b}));
  MaxNodeEvents::deliverAll();  // nothing left: no empty cycle
  EXPECT_EQ(MaxNodeEvents::cycles(), 1);
  m->UnRegisterCallback(key);
  EXPECT_EQ(MaxNodeEvents::registeredCount(), 0);
  a.DeleteMe();
  b.DeleteMe();
}

TEST_F(ServicesNodeEvents, PollingCallbackWaitsForTriggerAndExistenceIsChecked) {
  Recorder r;
  CallbackKey key = GetISceneEventManager()->RegisterCallback(&r, TRUE, 0, TRUE);
  INode* gone = new INode;
  INode& kept = *new INode;
  MaxNodeEvents::post(NODE_EVENT_CONTROLLER_OTHER, gone);
  MaxNodeEvents::post(NODE_EVENT_CONTROLLER_OTHER, &kept);
  MaxNodeEvents::post(NODE_EVENT_DELETED, gone);
  gone->DeleteMe();
  MaxNodeEvents::deliverAll();  // polling: only TriggerMessages delivers
  EXPECT_EQ(r.log, "");
  GetISceneEventManager()->TriggerMessages(key);
  // The deleted node is left out of the controller event but still reported as deleted.
  EXPECT_EQ(r.log, "[Deleted:1 Controller:1 ]");
  GetISceneEventManager()->UnRegisterCallback(key);
  kept.DeleteMe();
}

// A callback that unregisters itself in a handler: the cycle stops there.
class SelfRemoving : public Recorder {
 public:
  void Added(NodeKeyTab& t) override {
    Recorder::Added(t);
    GetISceneEventManager()->UnRegisterCallback(key);
  }
  CallbackKey key = 0;
};

TEST_F(ServicesNodeEvents, EventsPostedDuringACycleWaitForTheNextAndUnregisteringStopsIt) {
  INode& n = *new INode;
  SelfRemoving s;
  s.key = GetISceneEventManager()->RegisterCallback(&s);
  MaxNodeEvents::post(NODE_EVENT_ADDED, &n);
  MaxNodeEvents::post(NODE_EVENT_SELECTION_CHANGED, &n);
  MaxNodeEvents::deliverAll();
  EXPECT_EQ(s.log, "[Added:1 ");
  EXPECT_FALSE(MaxNodeEvents::isRegistered(s.key));
  EXPECT_EQ(MaxNodeEvents::deliveries().size(), 1u);
  n.DeleteMe();
}

TEST_F(ServicesNodeEvents, KeysAreNodeHandles) {
  INode* n = new INode;
  NodeEventNamespace::NodeKey k = NodeEventNamespace::GetKeyByNode(n);
  EXPECT_EQ(k, n->GetHandle());
  EXPECT_EQ(NodeEventNamespace::GetNodeByKey(k), n);
  n->DeleteMe();
  EXPECT_EQ(NodeEventNamespace::GetNodeByKey(k), nullptr);
  EXPECT_EQ(NodeEventNamespace::GetNodeByKey(0), nullptr);
  EXPECT_EQ(GetISceneEventManager()->RegisterCallback(nullptr), 0u);
}

}  // namespace

namespace {

// The host's own cycle listener runs right after the callback's begin, before its handlers;
// what is waiting shows in anyPending (a polling callback's queue does not count).
TEST_F(ServicesNodeEvents, TheHostHearsOfEachCycleRightAfterItsBegin) {
  INode& a = *new INode;
  Recorder r, polled;
  ISceneEventManager* m = GetISceneEventManager();
  CallbackKey key = m->RegisterCallback(&r, FALSE, 0, TRUE);
  CallbackKey pollKey = m->RegisterCallback(&polled, TRUE, 0, TRUE);
  struct Probe {
    Recorder* r;
    std::string seen;
    bool pendingThen = true;
  } probe{&r, "", true};
  MaxNodeEvents::setCycleListener(
      [](void* p) {
        auto* probe = static_cast<Probe*>(p);
        probe->seen += probe->r->log + "|";
        probe->pendingThen = MaxNodeEvents::anyPending();
      },
      &probe);
  EXPECT_FALSE(MaxNodeEvents::anyPending());
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, &a);
  EXPECT_TRUE(MaxNodeEvents::anyPending());
  MaxNodeEvents::deliverAll();
  EXPECT_EQ(probe.seen, "[|");
  EXPECT_FALSE(probe.pendingThen) << "the polled callback's queue waits for its trigger";
  EXPECT_EQ(r.log, "[Geometry:1 ]");
  EXPECT_FALSE(MaxNodeEvents::anyPending());
  MaxNodeEvents::setCycleListener(nullptr, nullptr);
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, &a);
  MaxNodeEvents::deliverAll();
  EXPECT_EQ(probe.seen, "[|");
  m->UnRegisterCallback(key);
  m->UnRegisterCallback(pollKey);
  a.DeleteMe();
}

}  // namespace
