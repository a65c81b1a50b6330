// Mesh list tests: what each reader writes (order, edge packing, map-channel selection,
// normals, velocities), the getters' blending and nearest rules, the map-channel cursor, and
// the sharing of one buffer by the key frames of a mesh that does not change.
#include <gtest/gtest.h>

#include "plugins/meshlistparams.h"
#include "plugins/tests/meshtesthelpers.h"

using keyframetest::KeyframeHarness;
using keyframetest::ticksOf;
using meshtest::MeshLists;
using meshtest::NodeHolder;
using TUtils::PtrArray;
using TUtils::Vector;

namespace {

// Geometry with the mesh of `early` before frame 1 and of `late` from frame 1 on.
HostGeomObject* switchingGeometry(const Mesh& early, const Mesh& late) {
  auto* obj = new HostGeomObject(Class_ID(0x4321, 0x8765), u"Switching");
  // The lambda captures both meshes by value, because the host calls it at sampling time, after
  // the temporaries passed by the tests are gone.
  obj->SetBuilder([early, late](TimeValue t, Mesh& mesh, Interval& valid) {
    // The switch is strict: a sample at exactly frame 1 already reads `late`, so keys at 0.0 and
    // 1.0 hold one mesh each.
    mesh = t < ticksOf(1.0) ? early : late;
    // Without the instant validity, the mesh built for frame 0 would claim to hold at frame 1 as
    // well, where the builder gives a different one.
    valid.SetInstant(t);
  });
  return obj;
}

// A mesh with channel 1 of n map vertices at (u, u, 0).
Mesh withChannel1(int faces, int n, float u) {
  // Map vertices are counted apart from mesh vertices: withChannel1(2, 3, u) has 4 mesh vertices
  // but 3 map vertices, so a test can vary one count and keep the other.
  Mesh m = meshtest::stripMesh(faces);
  m.setNumMapVerts(1, n);
  for (int i = 0; i < n; i++) m.mapVerts(1)[i] = Point3(u, u, 0.0f);
  return m;
}

}  // namespace

// Each face takes 3 bits, so ten faces fill 30 bits of a word and the eleventh opens a new one; 25
// faces need three words.
TEST(MeshListTest, EdgeVisibilityPacksTenFacesToAWord) {
  for (auto [faces, words] : {std::pair{0, 0}, {1, 1}, {10, 1}, {11, 2}, {25, 3}}) {
    EXPECT_EQ(wordsFor3BitTriples(faces), words) << faces;
  }
  Mesh m = meshtest::stripMesh(25);
  // Bit 3 of these flags is set on purpose: packed unmasked, it would land on bit 12, the lowest
  // bit of face 4, and turn that face's 4 into 5.
  m.faces[3].flags = 0xFFFF000Fu;  // material id and hidden bit stay out of the words
  // Starting from all ones shows that the packer writes whole words; one that merely ORs bits in
  // would leave the unused bits set.
  std::vector<int> words(3, -1);
  packEdgeVisibility(m, words.data());
  for (int i = 0; i < 25; i++) {
    // stripMesh gives face i the flags i mod 8, so face 3 would read 3 had its flags not been
    // replaced above; the low three bits of 0xF give 7.
    const int expected = i == 3 ? 7 : i % 8;
    // For face 13 this reads word 1 shifted right by 9 and expects 13 mod 8 = 5. The unsigned cast
    // keeps a set top bit from being smeared by the shift.
    EXPECT_EQ((uint32_t(words[size_t(i / 10)]) >> (3 * (i % 10))) & 7u, uint32_t(expected)) << i;
  }
  EXPECT_EQ(uint32_t(words[1]) & 7u, 2u);                // face 10 at bits 0-2 of word 1
  EXPECT_EQ((uint32_t(words[0]) >> 27) & 7u, 1u);        // face 9 at bits 27-29 of word 0
  for (int w : words) EXPECT_EQ(uint32_t(w) >> 30, 0u);  // bits 30 and 31 stay 0
  EXPECT_EQ(uint32_t(words[2]) >> 15, 0u);               // past face 24 nothing is set

  KeyframeHarness h;
  NodeHolder n(meshtest::movingGeometry(m, 0.0f));
  MeshLists lists(n.node, nullptr, false);
  PtrArray<int> list = lists.edges->getIntList(0.0);
  ASSERT_EQ(list.count(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(list[i], words[size_t(i)]);
}

TEST(MeshListTest, VerticesAndFacesInMeshOrder) {
  KeyframeHarness h;
  Mesh m = meshtest::stripMesh(3);
  NodeHolder n(meshtest::movingGeometry(m, 0.0f));
  MeshLists lists(n.node, nullptr, false);
  PtrArray<Vector> v = lists.vertices->getVectorList(0.0);
  EXPECT_EQ(v.count(), 0);                         // vector lists do not sample on their own
  PtrArray<int> f = lists.faces->getIntList(0.0);  // int lists do
  ASSERT_EQ(f.count(), 9);
  for (int i = 0; i < 3; i++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(f[3 * i + c], int(m.faces[i].v[c]));
  // Sampling the faces does not fill the vertices, although both read one snapshot: each list
  // takes its own key frame.
  v = lists.vertices->getVectorList(0.0);
  EXPECT_EQ(v.count(), 0);
  // The count request is what samples this list, 3 faces giving 5 vertices; the getVectorList call
  // that returned nothing before succeeds after it.
  EXPECT_EQ(lists.vertices->getCount(0.0), 5);
  v = lists.vertices->getVectorList(0.0);
  ASSERT_EQ(v.count(), 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(v[i].x, m.verts[i].x);
    EXPECT_EQ(v[i].y, m.verts[i].y);
  }
  // The getters share the key frame's list.
  EXPECT_EQ(v.data(), lists.vertices->getKeyFrames()[0]->values.data());
  // One reference is the key frame's and the other is `f`, so the getter handed out the buffer
  // without copying it.
  EXPECT_EQ(f.shareCount(), 2);
  EXPECT_EQ(lists.vertices->getType(0, 0.0), TUtils::kParamVector);
  EXPECT_EQ(lists.faces->getType(0, 0.0), TUtils::kParamInt);
}

TEST(MeshListTest, MapChannelsListSupportedChannelsWithVertices) {
  KeyframeHarness h;
  Mesh m = meshtest::stripMesh(2);
  m.setNumMapVerts(0, 3);
  m.setNumMapVerts(1, 4);
  for (int i = 0; i < 4; i++) m.mapVerts(1)[i] = Point3(float(i), 0.5f, 0.0f);
  // Face 1 gets three different indices, so entries 3 to 5 of the flattened face list show both
  // the face order and the corner order.
  m.mapFaces(1)[1] = TVFace(3, 2, 1);
  m.setMapSupport(3, TRUE);  // supported, no map vertices
  m.setNumMapVerts(99, 1);
  NodeHolder n(meshtest::movingGeometry(m, 0.0f));
  MeshLists lists(n.node, nullptr, false);
  // This call must come before the key frame is read directly below, since it is what takes the
  // sample. Channel 3 is dropped for having no map vertices, which leaves 0, 1 and 99.
  ASSERT_EQ(lists.channels->getCount(0.0), 3);
  const PtrArray<MapChannel>& channels = lists.channels->getKeyFrames()[0]->values;
  EXPECT_EQ(channels[0].index, 0);
  EXPECT_EQ(channels[1].index, 1);
  // A position in the list is not a channel number: position 2 holds channel 99.
  EXPECT_EQ(channels[2].index, 99);
  EXPECT_EQ(channels[1].vertices.count(), 4);
  EXPECT_EQ(channels[1].vertices[3].x, 3.0f);
  ASSERT_EQ(channels[1].faces.count(), 6);
  EXPECT_EQ(channels[1].faces[3], 3);
  EXPECT_EQ(channels[1].faces[5], 1);
}

// The cursor has three depths: the list of channels, the three items of one channel (number,
// vertices, faces), and the content of one item. Pushes and pops return the new depth, and what a
// getter answers depends on it.
TEST(MeshListTest, MapChannelCursorWalk) {
  KeyframeHarness h;
  Mesh m = meshtest::stripMesh(2);
  m.setNumMapVerts(0, 3);
  m.setNumMapVerts(2, 7);
  NodeHolder n(meshtest::movingGeometry(m, 0.0f));
  MeshLists lists(n.node, nullptr, false);
  AnimatedMapChannelsListParam& p = *lists.channels;
  EXPECT_EQ(p.getCount(0.0), 2);
  // Index -1 asks for the type of the level the cursor stands on, not of one of its elements.
  EXPECT_EQ(p.getType(-1, 0.0), TUtils::kParamList);
  EXPECT_EQ(p.pushListIndex(1), 1);
  EXPECT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getType(-1, 0.0), TUtils::kParamList);
  EXPECT_EQ(p.getInt(0, 0.0), 2);  // the channel number
  struct Item {
    int item, count, type;
    int ints, vectors;
  };
  // In channel 2, item 1 holds the 7 map vertices and item 2 holds 2 faces of 3 indices, hence 6.
  // Item 0 is a single number and counts as -1, and item 5 does not exist, so its type is none and
  // both lists are empty.
  for (Item c : {Item{0, -1, TUtils::kParamInt, 0, 0}, Item{1, 7, TUtils::kParamVector, 0, 7},
                 Item{2, 6, TUtils::kParamInt, 6, 0}, Item{5, 2, TUtils::kParamNone, 0, 0}}) {
    EXPECT_EQ(p.pushListIndex(c.item), 2);
    EXPECT_EQ(p.getCount(0.0), c.count) << c.item;
    EXPECT_EQ(p.getType(-1, 0.0), c.type) << c.item;
    // Inside an item the integer getter still answers the channel number, whichever item was
    // entered.
    EXPECT_EQ(p.getInt(0, 0.0), 2);
    PtrArray<int> ints = p.getIntList(0.0);
    PtrArray<Vector> vectors = p.getVectorList(0.0);
    EXPECT_EQ(ints.count(), c.ints) << c.item;
    EXPECT_EQ(vectors.count(), c.vectors) << c.item;
    EXPECT_EQ(ints.counter(), nullptr);  // views into the key frame
    EXPECT_EQ(vectors.counter(), nullptr);
    EXPECT_EQ(p.popListIndex(), 1);
  }
  // Back at channel depth, a non-negative index asks for one item's type without entering it;
  // index 3 lies just past the last item.
  for (int index : {0, 1, 2, 3}) EXPECT_EQ(p.getType(index, 0.0), index == 1 ? 4 : index == 3 ? 10000 : 0);
  EXPECT_EQ(p.popListIndex(), 0);
  EXPECT_EQ(p.popListIndex(), 0);  // never below the top level
  EXPECT_EQ(p.getInt(0, 0.0), 0);
  EXPECT_EQ(p.getType(1, 0.0), TUtils::kParamList);
  // A channel outside the list reads as empty rather than out of bounds.
  p.pushListIndex(9);
  p.pushListIndex(1);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(p.getVectorList(0.0).count(), 0);
  EXPECT_EQ(p.getInt(0, 0.0), 0);
}

TEST(MeshListTest, MapChannelInterfaces) {
  NodeHolder n(meshtest::movingGeometry(withChannel1(2, 3, 0.0f), 0.0f));
  // The node is shared by both rounds, while the harness and the lists are made anew so that no
  // key frame carries over.
  for (bool animated : {false, true}) {
    KeyframeHarness h;
    MeshLists lists(n.node, nullptr, animated);
    PluginBase* p = lists.channels;
    h.add(p);
    EXPECT_NE(TUtils::queryInterface<TUtils::CannotContainObjectsParamInterface>(p), nullptr);
    EXPECT_NE(keyframetest::animatedOf(p), nullptr);
    // Interpolation is offered after a sample and just for an animated list, so the same query is
    // repeated below once the list has a key.
    EXPECT_EQ(keyframetest::interpolatingOf(p), nullptr);
    h.sample(0.0);
    EXPECT_EQ(keyframetest::interpolatingOf(p) != nullptr, animated);
    EXPECT_EQ(TUtils::queryInterface<TUtils::TeskSettableParamInterface>(p), nullptr);
  }
}

TEST(MeshListTest, VectorListsBlendEqualLengthsAndTakeNearestOtherwise) {
  {
    KeyframeHarness h;
    NodeHolder n(meshtest::movingGeometry(meshtest::stripMesh(2), 4.0f));
    MeshLists lists(n.node, nullptr, true);
    h.add(lists.vertices);
    h.sample(0.0);
    h.sample(1.0);
    // A quarter of the way between the keys, vertex 1 goes from x = 0 to 4 and reads 1, and vertex
    // 3 goes from 1 to 5 and reads 2.
    PtrArray<Vector> v = lists.vertices->getVectorList(0.25);
    ASSERT_EQ(v.count(), 4);
    EXPECT_FLOAT_EQ(v[1].x, 0.75f * 0.0f + 0.25f * 4.0f);
    EXPECT_FLOAT_EQ(v[3].x, 0.75f * 1.0f + 0.25f * 5.0f);
    EXPECT_NE(v.counter(), nullptr);  // a new list
  }
  KeyframeHarness h;
  // The faces grow from 2 to 3, so the vertices go from 4 to 5 and cannot be blended, while
  // channel 1 keeps 3 map vertices and can.
  NodeHolder n(switchingGeometry(withChannel1(2, 3, 0.0f), withChannel1(3, 3, 1.0f)));
  MeshLists lists(n.node, nullptr, true);
  h.add(lists.vertices);
  h.add(lists.channels);
  h.sample(0.0);
  h.sample(1.0);
  EXPECT_EQ(lists.vertices->getVectorList(0.4).count(), 4);
  // Halfway is a tie, and it goes to the later key.
  EXPECT_EQ(lists.vertices->getVectorList(0.5).count(), 5);
  // The count follows the same nearest-key rule as the list, so a caller that sizes by one and
  // reads the other stays in range.
  EXPECT_EQ(lists.vertices->getCount(0.4), 4);
  EXPECT_EQ(lists.vertices->getCount(0.6), 5);
  // Map vertices of one count blend, though the mesh changed its faces.
  lists.channels->pushListIndex(0);
  lists.channels->pushListIndex(1);
  PtrArray<Vector> uv = lists.channels->getVectorList(0.25);
  ASSERT_EQ(uv.count(), 3);
  EXPECT_FLOAT_EQ(uv[0].x, 0.25f);
  EXPECT_NE(uv.counter(), nullptr);
}

TEST(MeshListTest, MapChannelVerticesOfDifferentCountsTakeTheNearerKey) {
  KeyframeHarness h;
  NodeHolder n(switchingGeometry(withChannel1(2, 3, 0.0f), withChannel1(2, 5, 1.0f)));
  MeshLists lists(n.node, nullptr, true);
  h.add(lists.channels);
  h.sample(0.0);
  h.sample(1.0);
  lists.channels->pushListIndex(0);
  lists.channels->pushListIndex(1);
  EXPECT_EQ(lists.channels->getVectorList(0.25).count(), 3);
  // The tie at 0.5 goes to the later key here too. With unequal counts the result is a view of
  // that key's vertices, which is why it has no counter, unlike a blended list.
  EXPECT_EQ(lists.channels->getVectorList(0.5).count(), 5);
  EXPECT_EQ(lists.channels->getVectorList(0.5).counter(), nullptr);
}

TEST(MeshListTest, NormalsAndFaceNormalsFollowTheMeshInfo) {
  for (DWORD group : {0u, 1u}) {
    KeyframeHarness h;
    Mesh m = meshtest::stripMesh(6, group);
    NodeHolder n(meshtest::movingGeometry(m, 0.0f));
    MeshLists lists(n.node, nullptr, false);
    // A mesh info computed separately from the same mesh gives the expected values, so this test
    // checks that the lists carry them over unchanged.
    StaticMeshInfo info;
    info.update(m);
    PtrArray<int> faceNormals = lists.faceNormals->getIntList(0.0);
    // This count also samples the normals, which the vector getter below relies on.
    EXPECT_EQ(lists.normals->getCount(0.0), info.getNumNormals());
    PtrArray<Vector> normals = lists.normals->getVectorList(0.0);
    ASSERT_EQ(normals.count(), info.getNumNormals());
    for (int i = 0; i < normals.count(); i++) EXPECT_EQ(normals[i].z, info.getNormals()[i].z);
    if (!group) {
      EXPECT_EQ(faceNormals.count(), 0);  // faceted: no normal faces
      continue;
    }
    ASSERT_EQ(faceNormals.count(), 18);
    for (int i = 0; i < 18; i++) EXPECT_EQ(faceNormals[i], info.getNormalFaces()[i]);
  }
}

TEST(MeshListTest, VelocitiesOfMovingStaticAndMissingGeometry) {
  struct Case {
    float speed;
    bool forever;
    bool object;
    int count;
  };
  // The 3-face strip has 5 vertices, each moving 2 units per frame in x. Geometry valid forever
  // and a node without an object both give an empty list rather than zero vectors.
  for (Case c : {Case{2.0f, false, true, 5}, Case{0.0f, true, true, 0}, Case{0.0f, false, false, 0}}) {
    KeyframeHarness h;
    NodeHolder n(c.object ? meshtest::movingGeometry(meshtest::stripMesh(3), c.speed, c.forever) : nullptr);
    MeshLists lists(n.node, nullptr, true);
    h.add(lists.velocities);
    h.sample(1.0);
    // The velocities are worked out with one evaluation of the node, and a missing object costs
    // that evaluation as well.
    EXPECT_EQ(n.node->EvalCount(ticksOf(1.0)), 1);
    PtrArray<Vector> v = lists.velocities->getVectorList(1.0);
    ASSERT_EQ(v.count(), c.count);
    for (int i = 0; i < v.count(); i++) {
      EXPECT_FLOAT_EQ(v[i].x, c.speed);
      EXPECT_FLOAT_EQ(v[i].y, 0.0f);
    }
    if (!c.object) {
      // The empty validity marks a key that stands for no time, so a missing object is not
      // remembered as a result.
      EXPECT_TRUE(lists.velocities->getKeyFrames()[0]->validity.Empty());
    }
  }
}

TEST(MeshListTest, UnchangingMeshKeepsOneBufferPerListAcrossItsKeys) {
  KeyframeHarness h;
  Mesh m = meshtest::stripMesh(8, 1);
  m.setNumMapVerts(1, 10);
  NodeHolder n(meshtest::movingGeometry(m, 0.0f));  // valid for an instant, never changing
  MeshLists lists(n.node, nullptr, true);
  for (PluginBase* p : lists.all()) h.add(p);
  h.frame(0.0, 1.0, 5);
  EXPECT_EQ(n.node->EvalCountTotal(), 10);  // the snapshot and the velocities, five times each
  // The lambda is generic because the lists differ in value type. A failed ASSERT leaves just the
  // lambda, so the remaining lists are still checked.
  auto check = [](const auto* list, const char* name) {
    const auto& keys = list->getKeyFrames();
    ASSERT_EQ(keys.count(), 2) << name;  // the first and the last of the run
    EXPECT_EQ(keys[0]->values.data(), keys[1]->values.data()) << name;
    // The two keys are the sole holders of the buffer; a count of 1 would mean that each key kept
    // its own copy.
    EXPECT_EQ(keys[0]->values.shareCount(), 2) << name;
  };
  check(lists.vertices, "vertices");
  check(lists.faces, "faces");
  check(lists.edges, "edges");
  check(lists.normals, "normals");
  check(lists.faceNormals, "faceNormals");
  check(lists.channels, "map_channels");
  check(lists.velocities, "velocities");
}
