// Mesh snapshot tests: one host evaluation per node and time shared by the node's lists, the
// owner-thread rule, the no-object, render-mesh and wrapper paths, and the release of what
// the snapshot converted.
#include <gtest/gtest.h>

#include <thread>

#include "platform/maxsdk/hold.h"
#include "plugins/meshsnapshot.h"
#include "plugins/tests/meshtesthelpers.h"

using keyframetest::KeyframeHarness;
using keyframetest::ticksOf;
using meshtest::MeshLists;
using meshtest::NodeHolder;

namespace {

class TestView : public View {
 public:
  Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// Geometry that only renders: it cannot become a triangle mesh. Its render mesh is a new one
// the caller deletes, or its own.
class RenderOnlyObject : public HostObject<GeomObject> {
 public:
  explicit RenderOnlyObject(bool handOwnMesh)
      : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x77, 0x78)), own(handOwnMesh) {
    mesh = meshtest::stripMesh(3);
  }
  Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }
  Mesh* GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) override {
    ++renderMeshCalls;
    needDelete = own ? FALSE : TRUE;
    return own ? &mesh : new Mesh(mesh);
  }
  bool own;
  Mesh mesh;
};

// A triangle object that records, when deleted, whether the undo hold was suspended.
struct DeleteLog {
  int deletes = 0;
  int deletesUnderSuspend = 0;
};
class RecordingTriObject : public TriObject {
 public:
  explicit RecordingTriObject(DeleteLog& l) : log(l) {}
  void DeleteThis() override {
    ++log.deletes;
    if (MaxSuspend::suspended(MaxSuspend::kHold)) ++log.deletesUnderSuspend;
    delete this;
  }
  DeleteLog& log;
};
// Geometry whose every conversion makes a new recording triangle object.
class ConvertingObject : public HostObject<GeomObject> {
 public:
  explicit ConvertingObject(DeleteLog& l) : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x79, 0x7a)), log(l) {}
  Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }
  int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
  Object* ConvertToType(TimeValue t, Class_ID) override {
    CountConvert(t);
    auto* tri = new RecordingTriObject(log);
    tri->mesh = meshtest::stripMesh(4);
    return tri;
  }
  DeleteLog& log;
};

int keyCount(PluginBase* p) { return int(keyframetest::keyTimes(p).size()); }

}  // namespace

TEST(MeshSnapshotTest, SixListsShareOneEvaluationPerHostTime) {
  KeyframeHarness h;
  Mesh base = meshtest::stripMesh(25, 1);
  base.setNumMapVerts(1, 4);
  NodeHolder n(meshtest::movingGeometry(base, 2.0f));
  auto* geometry = static_cast<HostGeomObject*>(n.node->GetObjectRef());
  MeshLists lists(n.node, nullptr, true);
  for (PluginBase* p : lists.shared()) h.add(p);

  for (double frame : {0.0, 0.5, 1.0}) {
    h.sample(frame);
    EXPECT_EQ(n.node->EvalCount(ticksOf(frame)), 1) << frame;
    EXPECT_EQ(geometry->ConvertCount(ticksOf(frame)), 1) << frame;
  }
  EXPECT_EQ(n.node->EvalCountTotal(), 3);
  // Every list took a key frame at each time, from the mesh of that time.
  EXPECT_EQ(lists.vertices->getKeyFrames().count(), 3);
  EXPECT_EQ(lists.faces->getKeyFrames().count(), 2);  // same faces: the run collapsed
  TUtils::PtrArray<TUtils::Vector> v = lists.vertices->getVectorList(0.5);
  ASSERT_EQ(v.count(), 27);
  EXPECT_FLOAT_EQ(v[0].x, 1.0f);
  EXPECT_EQ(lists.normals->getVectorList(0.5).count(), lists.snapshot->getStaticMeshInfo().getNumNormals());
  EXPECT_EQ(lists.channels->getCount(0.5), 1);

  // The velocities evaluate the node on their own: one more evaluation per time.
  h.add(lists.velocities);
  h.sample(2.0);
  EXPECT_EQ(n.node->EvalCount(ticksOf(2.0)), 2);
}

TEST(MeshSnapshotTest, OtherThreadAtNewTimeGivesEmptyListsAndKeepsCache) {
  KeyframeHarness h;
  NodeHolder n(meshtest::movingGeometry(meshtest::stripMesh(4), 1.0f));
  MeshLists lists(n.node, nullptr, true);
  for (PluginBase* p : lists.shared()) h.add(p);
  h.sample(0.0);
  Mesh* cached = lists.snapshot->getMesh();
  ASSERT_NE(cached, nullptr);

  MaxTime::SetCurrent(ticksOf(1.0));
  Mesh* seenAtNewTime = cached;
  std::thread other([&] {
    for (PluginBase* p : lists.shared()) keyframetest::animatedOf(p)->createKeyFrame(1.0);
    seenAtNewTime = lists.snapshot->getMesh();
  });
  other.join();
  EXPECT_EQ(seenAtNewTime, nullptr);
  EXPECT_EQ(n.node->EvalCount(ticksOf(1.0)), 0);
  EXPECT_EQ(lists.snapshot->getCachedTime(), ticksOf(0.0));
  for (PluginBase* p : lists.shared()) EXPECT_EQ(keyCount(p), 2);
  const ListKeyFrame<TUtils::Vector>* key = lists.vertices->getKeyFrames()[1];
  EXPECT_EQ(key->values.count(), 0);
  EXPECT_EQ(lists.normals->getKeyFrames()[1]->values.count(), 0);
  // An empty key frame holds no time, so a later sample reads the host again.
  EXPECT_TRUE(key->validity.Empty());

  // At the cached time another thread reads the cached mesh.
  MaxTime::SetCurrent(ticksOf(0.0));
  Mesh* seenAtCachedTime = nullptr;
  std::thread same([&] { seenAtCachedTime = lists.snapshot->getMesh(); });
  same.join();
  EXPECT_EQ(seenAtCachedTime, cached);

  // The owner thread evaluates the next time as usual.
  h.sample(2.0);
  EXPECT_EQ(n.node->EvalCount(ticksOf(2.0)), 1);
  EXPECT_EQ(lists.vertices->getKeyFrames()[2]->values.count(), 6);
}

TEST(MeshSnapshotTest, NodeWithoutObjectGivesEmptyListsAndEvaluatesAgain) {
  KeyframeHarness h;
  NodeHolder n;
  MeshLists lists(n.node, nullptr, true);
  for (PluginBase* p : lists.all()) h.add(p);
  h.sample(0.0);
  for (PluginBase* p : lists.all()) {
    auto* list = static_cast<TUtils::TeskPluginParameter*>(p);
    EXPECT_EQ(list->getCount(0.0), 0) << list->getName();
  }
  EXPECT_TRUE(lists.vertices->getKeyFrames()[0]->validity.Empty());
  EXPECT_TRUE(lists.channels->getKeyFrames()[0]->validity.Empty());
  // Each of the seven lists evaluated: nothing was cached for that time.
  EXPECT_EQ(n.node->EvalCount(ticksOf(0.0)), 7);
  EXPECT_EQ(lists.snapshot->getMesh(), nullptr);
  EXPECT_EQ(n.node->EvalCount(ticksOf(0.0)), 8);
  EXPECT_TRUE(lists.snapshot->getValidity().Empty());
}

TEST(MeshSnapshotTest, ObjectThatCannotConvertGivesRenderMeshOnlyWithView) {
  struct Case {
    bool view;
    bool ownMesh;
    int vertices;
  };
  for (Case c : {Case{true, false, 5}, Case{true, true, 5}, Case{false, false, 0}}) {
    KeyframeHarness h;
    auto* obj = new RenderOnlyObject(c.ownMesh);
    NodeHolder n(obj);
    TestView view;
    MeshLists lists(n.node, c.view ? &view : nullptr, true);
    h.add(lists.vertices);
    h.add(lists.faces);
    h.sample(0.0);
    h.sample(1.0);  // a new time releases the render mesh of the first
    EXPECT_EQ(lists.vertices->getCount(1.0), c.vertices);
    EXPECT_EQ(lists.faces->getCount(1.0), c.vertices ? 9 : 0);
    EXPECT_EQ(obj->RenderMeshCalls(), c.view ? 2 : 0);
  }
}

TEST(MeshSnapshotTest, WrapperObjectConvertsItsFourthSubAnim) {
  KeyframeHarness h;
  TriObject* inner = CreateNewTriObject();
  inner->mesh = meshtest::stripMesh(2);
  for (bool withInner : {true, false}) {
    auto* wrapper = new HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, MESH_SNAPSHOT_WRAPPER_CLASS_ID);
    if (withInner) wrapper->SetReference(3, inner);
    NodeHolder n(wrapper);
    MeshSnapshot snapshot(n.node, nullptr);
    MaxTime::SetCurrent(ticksOf(withInner ? 0.0 : 1.0));
    Mesh* mesh = snapshot.getMesh();
    if (withInner) {
      EXPECT_EQ(mesh, &inner->mesh);  // converted to itself: not owned, not copied
      EXPECT_EQ(inner->ConvertCount(ticksOf(0.0)), 1);
    } else {
      EXPECT_EQ(mesh, nullptr);
    }
    wrapper->SetReference(3, nullptr);
  }
  inner->DeleteMe();
}

TEST(MeshSnapshotTest, ConvertedObjectsAreDeletedWithTheHoldSuspendedAndWithTheLastList) {
  KeyframeHarness h;
  DeleteLog log;
  NodeHolder n(new ConvertingObject(log));
  MeshSnapshotPtr ptr(new MeshSnapshot(n.node, nullptr));
  auto* vertices = new AnimatedVertexListParam("vertices", ptr);
  auto* faces = new AnimatedFacesListParam("faces", ptr);
  EXPECT_EQ(ptr.useCount(), 3);
  ptr.release();
  vertices->setAnimated(true);
  faces->setAnimated(true);
  h.add(vertices);
  h.add(faces);

  h.sample(0.0);
  EXPECT_EQ(log.deletes, 0);
  h.sample(1.0);
  EXPECT_EQ(log.deletes, 1);
  EXPECT_EQ(log.deletesUnderSuspend, 1);
  EXPECT_FALSE(MaxSuspend::suspended(MaxSuspend::kHold));
  EXPECT_EQ(vertices->getCount(1.0), 6);

  delete vertices;
  EXPECT_EQ(log.deletes, 1);  // the faces still hold the snapshot
  delete faces;
  EXPECT_EQ(log.deletes, 2);
  EXPECT_EQ(log.deletesUnderSuspend, 2);
}
