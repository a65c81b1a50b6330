// Geometry dispatch and static mesh export over fixture scenes: golden plugin-scene dumps,
// sharing of one plugin among instances and equal meshes, and meshes that are not sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/tests/golden.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/tests/exporttest.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/mesh.h"
#include "platform/prodrender/staticmeshinfo.h"
#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/scenebuilder.h"
#include "plugins/meshlistparams.h"

using namespace scenedesc;

namespace {

// Exports small meshes through exportGeometry and checks the plugins by golden dump or by single
// parameters. A test describes its nodes with a SceneBuilder, build makes the scene, and geometry
// looks a node up by name and runs the export on its object. Two ways of sharing run through the
// tests: the geometry cache, keyed by object, and the plugin name made from the mesh content,
// which brings equal meshes of different objects to one plugin. The switches for motion blur,
// displacement and particles are global and go back to 0 after each test.
std::vector<std::string> warnings;
// Entries stay in the order they were raised; BadInputWarnsAndTheRestStillExports relies on this
// when it reads them by position.
void collectWarning(const char* message) { warnings.push_back(message); }

// A triangulated quad strip of n faces over n + 2 vertices, with every edge visible.
Mesh stripMesh(int n) {
  Mesh m;
  m.setNumVerts(n + 2);
  // Integer division and remainder make the vertices zigzag: 0 is (0, 0), 1 is (0, 1), 2 is (1,
  // 0), 3 is (1, 1).
  for (int i = 0; i < n + 2; i++) m.setVert(i, float(i / 2), float(i % 2), 0.0f);
  m.setNumFaces(n);
  for (int i = 0; i < n; i++) {
    // Neighbouring faces share two vertices, and their winding alternates from one face to the
    // next. The highest index is n + 1, the last of the n + 2 vertices, so a strip is sound until
    // a test changes it.
    m.faces[i].setVerts(i, i + 1, i + 2);
    m.faces[i].setEdgeVisFlags(1, 1, 1);
  }
  return m;
}

// An editable mesh holding m as it is (the scene loader refuses unsound meshes).
TriObject* editableMesh(const Mesh& m) {
  TriObject* o = new TriObject();
  // The mesh is copied, so a test can go on using or changing its own without reaching the object.
  o->mesh = m;
  return o;
}

// The infinite plane's class.
class InfinitePlane : public GeomObject {
 public:
  // There is no mesh behind this object, so the class id is what the export has to recognise it
  // by.
  Class_ID ClassID() override { return Class_ID(kInfinitePlaneClassA, kInfinitePlaneClassB); }
};

// An editable mesh whose geometry changes over time.
class ChangingMesh : public TriObject {
 public:
  // Valid only at the instant asked for, so the export has to take the mesh as animated although
  // its data stays the same.
  Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }
};

// An editable mesh that says it is a particle system.
class ParticleMesh : public TriObject {
 public:
  // Together with exportParticles this answer sends the mesh past the geometry cache; with that
  // switch off it is exported like any other mesh.
  BOOL IsParticleSystem() override { return TRUE; }
};

class GeomExportTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    warnings.clear();
    setGeometryWarningSink(collectWarning);
  }
  void TearDown() override {
    setGeometryWarningSink(nullptr);
    SceneExportState::motionBlur = SceneExportState::displacementOn = SceneExportState::exportParticles = 0;
    exporttest::ExportTest::TearDown();
    // The scene goes last because the geometry cache is keyed by its objects; they must exist
    // until the base class has torn down.
    scene.reset();
  }

  void build(SceneBuilder& b) {
    std::string error;
    scene = b.Build(&error);
    // ASSERT_TRUE returns from build only, not from the test that called it, so the error text is
    // reported here.
    ASSERT_TRUE(scene) << error;
  }

  // The node's geometry as the node exporter asks for it.
  TUtils::TeskPlugin* geometry(const char* nodeName, uint32_t* faces = nullptr, NodeUpdateFlags flags = {},
                               TUtils::TeskPlugin* existing = nullptr, int dynamic = 0) {
    INode* n = scene->Node(nodeName);
    // EXPECT and an explicit return, because ASSERT_TRUE cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(n) << nodeName;
    if (!n) return nullptr;
    // flags is this call's own copy, so anything the export writes into it does not reach the
    // caller.
    return exportGeometry(n, n->GetObjectRef(), "mesh_0", nullptr, 0, existing, &flags, faces, dynamic, 0, nullptr);
  }

  std::string value(TUtils::TeskPlugin* p, const char* param) {
    TUtils::TeskPluginParameter* v = p ? p->getParam(param) : nullptr;
    return v ? TUtils::formatParamValue(v, factory()) : "<none>";
  }

  // Compares the plugin scene with a golden file.
  void expectGolden(const std::string& name) { golden::expectText(TUtils::dumpPluginScene(factory()), name); }

  std::unique_ptr<Scene> scene;
};

TEST_F(GeomExportTest, PlaneAndBoxMatchTheirGoldenDumps) {
  SceneBuilder b;
  b.Node(NodeDef("Plane01").Object(ObjectDef::Plane(10, 20))).Node(NodeDef("Box01").Object(ObjectDef::Box(1, 2, 3)));
  build(b);
  uint32_t faces = 99;
  TUtils::TeskPlugin* plane = geometry("Plane01", &faces);
  ASSERT_TRUE(plane);
  EXPECT_EQ(std::string(plane->getPluginTypeName()), "GeomStaticMesh");
  // rfind from position 0 can only match at the start, so this tests for the prefix.
  EXPECT_EQ(std::string(plane->getPluginName()).rfind("Mesh_", 0), 0u);
  EXPECT_GT(faces, 0u);
  expectGolden("geom_plane.txt");
  TUtils::TeskPlugin* box = geometry("Box01", &faces);
  ASSERT_TRUE(box);
  // Six sides of two triangles each.
  EXPECT_EQ(faces, 12u);
  EXPECT_EQ(value(box, "smooth_derivs"), "int 0");
  EXPECT_EQ(value(box, "face_mtlIDs") == "<none>", false) << "a box has material ids 1 to 6";
  // The dump covers the whole plugin scene, so this file holds the plane exported before as well
  // as the box.
  expectGolden("geom_plane_box.txt");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(GeomExportTest, InstancedBoxesShareOneGeometryPlugin) {
  SceneBuilder b;
  // Both nodes refer to the one Crate object, BoxB by instancing BoxA, so the second export finds
  // the first one's cache entry under that object.
  b.Object("Crate", ObjectDef::Box(2, 2, 2))
      .Node(NodeDef("BoxA").Object("Crate"))
      .Node(NodeDef("BoxB").Instance("BoxA").Position({5, 0, 0}));
  build(b);
  uint32_t facesA = 0, facesB = 0;
  TUtils::TeskPlugin* a = geometry("BoxA", &facesA);
  // Taken before the second export: the same count afterwards shows that a cache hit adds no
  // parameters to the shared plugin.
  const int params = a ? a->getNumParams() : -1;
  TUtils::TeskPlugin* second = geometry("BoxB", &facesB);
  EXPECT_EQ(a, second);
  EXPECT_EQ(facesA, facesB);
  EXPECT_EQ(a->getNumParams(), params);
  expectGolden("geom_instances.txt");

  // Bit 0 of the node flags bypasses the cache and replaces its entry.
  NodeUpdateFlags replace;
  replace.nodeFlags = 1;
  EXPECT_EQ(geometry("BoxB", nullptr, replace), a);  // equal content, the same plugin by name
  GeometryCacheEntry* entry = geometryCache().findValue(scene->Node("BoxA")->GetObjectRef());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->faceCount, 0u);  // no face-count output this time

  // A plugin deleted while cached is made again, never handed out dangling.
  factory().deletePlugin(a);
  TUtils::TeskPlugin* again = geometry("BoxB", &facesB);
  ASSERT_TRUE(again);
  // The count is taken from the mesh again, since the entry that was in the cache held 0.
  EXPECT_EQ(facesB, 12u);
  EXPECT_EQ(value(again, "faces").substr(0, 8), "int list");
}

TEST_F(GeomExportTest, MapChannelsHiddenFacesAndMaterialIds) {
  Mesh m = stripMesh(4);
  m.faces[1].Hide();
  m.faces[2].setMatID(3);
  // Edge 2 is hidden on the last face only, so the packed word below shows both the face order and
  // the edge order.
  m.faces[3].setEdgeVisFlags(1, 0, 1);
  m.setMapSupport(1);
  m.setNumMapVerts(1, 3);
  m.mapVerts(1)[1] = UVVert(0.5f, 0.25f, 0.0f);
  m.mapVerts(1)[2] = UVVert(1.0f, 1.0f, 0.0f);
  for (int i = 0; i < 4; i++) m.mapFaces(1)[i].setTVerts(0, 1, 2);
  m.setMapSupport(2);  // supported without map vertices: left out of the list
  // Copied after the last change, so the two objects hold equal content although they are
  // different cache keys.
  Mesh same = m;
  SceneBuilder b;
  b.External("MappedMesh", editableMesh(m))
      .External("CopyMesh", editableMesh(same))
      .Node(NodeDef("Mapped").Object("MappedMesh"))
      .Node(NodeDef("Copy").Object("CopyMesh"));
  build(b);
  TUtils::TeskPlugin* p = geometry("Mapped");
  ASSERT_TRUE(p);
  // A hidden face is written as -1 in place of its material id. Face 1 is hidden, face 2 has the 3
  // set above, and the others keep 0.
  EXPECT_EQ(value(p, "face_mtlIDs"), "int list [0, -1, 3, 0]");
  EXPECT_TRUE(hasMapChannel(p, 1));
  EXPECT_FALSE(hasMapChannel(p, 2));
  EXPECT_FALSE(hasMapChannel(p, 0));
  // Face 3 has edges 1 and 3 visible: 0b101 at bit 9.
  EXPECT_EQ(value(p, "edge_visibility"), "int list [" + std::to_string(0x1ff | (5 << 9)) + "]");
  // Another object with an equal mesh shares the plugin by its content name.
  EXPECT_EQ(geometry("Copy"), p);
  expectGolden("geom_mapped.txt");
}

TEST_F(GeomExportTest, EdgeVisibilityPacksTenFacesToAWord) {
  // Twenty-five faces make two full words of ten and a third with the remaining five.
  Mesh m = stripMesh(25);
  m.faces[24].setEdgeVisFlags(0, 1, 0);
  SceneBuilder b;
  b.External("StripMesh", editableMesh(m)).Node(NodeDef("Strip").Object("StripMesh"));
  build(b);
  TUtils::TeskPlugin* p = geometry("Strip");
  ASSERT_TRUE(p);
  // Ten faces of three bits use 30 bits, so the top two bits of a word stay 0.
  const int full = (1 << 30) - 1;
  // Face 24 is the fifth of its word and starts at bit 12: 4095 + 2 * 4096 = 12287.
  const int last = ((1 << 12) - 1) | (2 << 12);  // faces 20-23 all visible, face 24 only edge 2
  EXPECT_EQ(value(p, "edge_visibility"),
            "int list [" + std::to_string(full) + ", " + std::to_string(full) + ", " + std::to_string(last) + "]");
  // No face has a material id or is hidden, so the list is left out rather than written full of
  // zeros.
  EXPECT_EQ(value(p, "face_mtlIDs"), "<none>");
}

TEST_F(GeomExportTest, DynamicGeometryNamesAndUserProperty) {
  SceneBuilder b;
  b.Node(NodeDef("Plain").Object(ObjectDef::MeshObject(stripMesh(2))))
      .Node(NodeDef("Dynamic").Object(ObjectDef::MeshObject(stripMesh(2))).UserProp("Tesk_Mesh_Geometry", 1))
      .Node(NodeDef("Static").Object(ObjectDef::MeshObject(stripMesh(2))).UserProp("Tesk_Mesh_Geometry", 0));
  build(b);
  TUtils::TeskPlugin* plain = geometry("Plain");
  TUtils::TeskPlugin* dynamic = geometry("Dynamic");
  ASSERT_TRUE(plain && dynamic);
  // The three meshes are equal, so only the dynamic setting can separate them. It has to be part
  // of what names the plugin, or the two nodes would share one with the wrong flag.
  EXPECT_NE(plain, dynamic);
  EXPECT_EQ(value(plain, "dynamic_geometry"), "int 0");
  EXPECT_EQ(value(dynamic, "dynamic_geometry"), "int 1");
  // The caller asks for dynamic geometry with the last argument, but the node's property of 0
  // wins, and the result is the plugin that Plain already has.
  TUtils::TeskPlugin* forcedStatic = geometry("Static", nullptr, {}, nullptr, 1);
  EXPECT_EQ(forcedStatic, plain);
}

TEST_F(GeomExportTest, ExistingPluginsStayAtLevelZero) {
  SceneBuilder b;
  b.Node(NodeDef("Box").Object(ObjectDef::Box(1, 1, 1)));
  build(b);
  TUtils::TeskPlugin* held = make("held", "GeomStaticMesh");
  INode* n = scene->Node("Box");
  uint32_t faces = 0;
  NodeUpdateFlags keep;
  OwnedTriObject tri;
  // The box is turned into triangles here and tri holds the result, so it must stay in scope while
  // exportStaticMesh reads the mesh.
  tri.convertFrom(n->GetObjectRef(), 0);
  ASSERT_TRUE(tri.mesh());
  // Without the replace bit an existing plugin comes straight back; the face count is still filled
  // in, so the caller gets it even when nothing is written.
  EXPECT_EQ(exportStaticMesh(n, n->GetObjectRef(), tri.mesh(), 0, FOREVER, held, &keep, &faces, 0, nullptr, nullptr),
            held);
  EXPECT_EQ(faces, 12u);
  EXPECT_EQ(meshHashCache().count(), 0);  // no hash was computed

  InfinitePlane* plane = new InfinitePlane();
  n->SetObjectRef(plane);
  TUtils::TeskPlugin* p = exportGeometry(n, plane, "mesh_3", nullptr, 0, nullptr, &keep, &faces, 0, 0, nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::string(p->getPluginTypeName()), "GeomPlane");
  EXPECT_EQ(p->getNumParams(), 0);
  EXPECT_EQ(faces, 0u);
  // An existing plugin is returned whatever its type: held is a GeomStaticMesh and still comes
  // back for the infinite plane.
  EXPECT_EQ(exportGeometry(n, plane, "mesh_3", nullptr, 0, held, &keep, &faces, 0, 0, nullptr), held);
}

TEST_F(GeomExportTest, AnimatedMeshUnderMotionBlurIsTimeSampled) {
  ChangingMesh* obj = new ChangingMesh();
  obj->mesh = stripMesh(3);
  obj->mesh.faces[0].setSmGroup(1);
  obj->mesh.faces[1].setSmGroup(1);
  obj->mesh.faces[2].setSmGroup(1);
  // One id other than 0 makes the export write face_mtlIDs, which lets the test show that this
  // list stays a plain one while the others are sampled over time.
  obj->mesh.faces[2].setMatID(2);
  SceneBuilder b;
  b.External("Wave", obj).Node(NodeDef("Waves").Object("Wave"));
  build(b);
  SceneExportState::motionBlur = 1;
  TUtils::TeskPlugin* p = geometry("Waves");
  ASSERT_TRUE(p);
  const std::string name = p->getPluginName();
  // The search starts at position 5, just past "Mesh_", so a hit is a second underscore. An
  // animated mesh carries this extra part and is not shared by content alone.
  EXPECT_NE(name.find('_', 5), std::string::npos) << name;  // Mesh_<hash>_<n>, one per object
  for (const char* list : {"vertices", "faces", "edge_visibility", "normals", "faceNormals"}) {
    auto* a = TUtils::queryInterface<AnimatedParameterInterface>(p->getParam(list));
    ASSERT_TRUE(a) << list;
    EXPECT_TRUE(a->isAnimated()) << list;
  }
  EXPECT_TRUE(dynamic_cast<AnimatedMapChannelsListParam*>(p->getParam("map_channels")));
  EXPECT_FALSE(TUtils::queryInterface<AnimatedParameterInterface>(p->getParam("face_mtlIDs")));
  EXPECT_FALSE(p->getParam("velocities"));
  EXPECT_EQ(value(p, "face_mtlIDs"), "int list [0, 0, 2]");
}

TEST_F(GeomExportTest, VelocityOverrideWritesVelocitiesWhenTheMeshInformationHasThem) {
  ChangingMesh* obj = new ChangingMesh();
  obj->mesh = stripMesh(2);
  SceneBuilder b;
  b.External("Wave", obj).Node(NodeDef("Fast").Object("Wave").UserProp("Tesk_MoBlur_Velocity_Override", true));
  build(b);
  SceneExportState::motionBlur = 1;
  INode* n = scene->Node("Fast");
  // The mesh information is run here on its own to learn whether it yields velocities, and the
  // export is then held to the same answer.
  StaticMeshInfo info;
  info.init();
  info.updateEx2(n, obj, 0, nullptr, 0, 1, 0);
  const bool hasVelocities = info.getVelocities() != nullptr;
  EXPECT_TRUE(hasVelocities) << "a mesh that changes over time has velocities";
  TUtils::TeskPlugin* p = geometry("Fast");
  ASSERT_TRUE(p);
  auto* a = TUtils::queryInterface<AnimatedParameterInterface>(p->getParam("velocities"));
  EXPECT_EQ(a != nullptr, hasVelocities);
  if (a) {
    EXPECT_TRUE(a->isAnimated());
  }
}

TEST_F(GeomExportTest, ParticleMeshesAreExportedPerNodeAndNeverCached) {
  ParticleMesh* obj = new ParticleMesh();
  obj->mesh = stripMesh(2);
  SceneBuilder b;
  b.External("Spray", obj).Node(NodeDef("Particles").Object("Spray"));
  build(b);
  SceneExportState::exportParticles = 1;
  SceneExportState::useProductionSettings = 1;
  uint32_t faces = 0;
  TUtils::TeskPlugin* p = geometry("Particles", &faces);
  ASSERT_TRUE(p);
  EXPECT_EQ(faces, 2u);
  // The strip's two faces in order, three vertex indices each: 0, 1, 2 and then 1, 2, 3.
  EXPECT_EQ(value(p, "faces"), "int list [0, 1, 2, 1, 2, 3]");
  EXPECT_EQ(geometryCache().count(), 0);
  SceneExportState::exportParticles = 0;
  // With the switch off the same object takes the cached path. Its equal content leads to the same
  // plugin, and this time one cache entry is recorded.
  EXPECT_EQ(geometry("Particles"), p);
  EXPECT_EQ(geometryCache().count(), 1);
}

TEST_F(GeomExportTest, NodeSizeOnlyWithDisplacement) {
  SceneBuilder b;
  b.Node(NodeDef("Box").Object(ObjectDef::Box(10, 20, 30)).Scale({2, 2, 2}));
  build(b);
  geometry("Box");
  EXPECT_EQ(nodeSizeMap().count(), 0);
  SceneExportState::displacementOn = 1;
  // The first call has already cached the box, so the replace bit is needed to have the geometry
  // exported again and its size measured.
  NodeUpdateFlags replace;
  replace.nodeFlags = 1;
  geometry("Box", nullptr, replace);
  // Expected is a tenth of the diagonal, halved by the inverse scale: 0.1 * 0.5 * sqrt(1400),
  // about 1.87. The order of the sides makes no difference to the length.
  float* size = nodeSizeMap().findValue(scene->Node("Box")->GetHandle());
  ASSERT_TRUE(size);
  // The box extent taken through the inverse of a uniform scale of 2.
  EXPECT_NEAR(*size, 0.1f * 0.5f * Point3(20, 10, 30).Length(), 1e-3f);
}

TEST_F(GeomExportTest, BadInputWarnsAndTheRestStillExports) {
  Mesh broken = stripMesh(2);
  // Two faces have 2 + 2 = 4 vertices, so index 7 lies past the end. A bad vertex index costs the
  // whole mesh.
  broken.faces[1].setVerts(0, 1, 7);
  Mesh badMap = stripMesh(2);
  badMap.setMapSupport(1);
  badMap.setNumMapVerts(1, 2);
  // Index 5 lies past the channel's two map vertices, but the faces themselves are sound, so only
  // the channel is dropped and the mesh is exported.
  badMap.mapFaces(1)[1].setTVerts(0, 1, 5);
  SceneBuilder b;
  b.External("BrokenMesh", editableMesh(broken))
      .External("EmptyMesh", editableMesh(Mesh()))
      .External("BadMapMesh", editableMesh(badMap))
      .Node(NodeDef("Broken").Object("BrokenMesh"))
      .Node(NodeDef("Empty").Object("EmptyMesh"))
      .Node(NodeDef("BadMap").Object("BadMapMesh"))
      .Node(NodeDef("Good").Object(ObjectDef::Box(1, 1, 1)));
  build(b);
  INode* bare = node(u"Bare");

  // Starts at 7 so that the 0 below shows the count is written even when no plugin is made.
  uint32_t faces = 7;
  EXPECT_EQ(geometry("Broken", &faces), nullptr);
  EXPECT_EQ(faces, 0u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Face 1 of the mesh of node \"Broken\" indexes past its 4 vertices; the mesh is not exported");

  TUtils::TeskPlugin* empty = geometry("Empty", &faces);
  // A mesh without faces still gives a plugin, with empty lists and a warning, unlike the broken
  // one, which gives null.
  ASSERT_TRUE(empty);
  EXPECT_EQ(faces, 0u);
  EXPECT_EQ(value(empty, "faces"), "int list []");
  EXPECT_EQ(value(empty, "face_mtlIDs"), "<none>");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1], "The mesh of node \"Empty\" has no faces");

  TUtils::TeskPlugin* badMapPlugin = geometry("BadMap");
  ASSERT_TRUE(badMapPlugin);
  EXPECT_FALSE(hasMapChannel(badMapPlugin, 1));
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[2], "Map channel 1 of the mesh of node \"BadMap\" indexes past its map vertices; it is left out");

  // The flags are null as well, so the missing object has to be noticed before they are read.
  EXPECT_EQ(exportGeometry(bare, nullptr, "mesh_9", nullptr, 0, nullptr, nullptr, &faces, 0, 0, nullptr), nullptr);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[3], "Node \"Bare\" has no object; it is exported without geometry");

  EXPECT_TRUE(geometry("Good", &faces));
  EXPECT_EQ(faces, 12u);
  // Still four: the box adds no warning, and the failures before it have not disturbed its export.
  EXPECT_EQ(warnings.size(), 4u);
}

TEST_F(GeomExportTest, RemovedNodeTakesOneUseAndItsRecord) {
  SceneBuilder b;
  b.Node(NodeDef("Box").Object(ObjectDef::Box(1, 1, 1)));
  build(b);
  INode* n = scene->Node("Box");
  TUtils::TeskPlugin* g = geometry("Box");
  ASSERT_TRUE(g);
  // Set by hand as if two nodes used the geometry, so that each removal below can be seen to take
  // exactly one use.
  geometryUseCounts()[g] = 2;
  TUtils::TeskPlugin* nodePlugin = make("Box@node_1", "Node");
  // The removal is given the node plugin and not the geometry, so this parameter is its link to
  // the plugin whose count goes down.
  nodePlugin->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("geometry", g, nullptr, 0)));
  nodeRecordForWriting(n);
  TUtils::TeskPlugin* extra = make("Box_hair", "GeomStaticMesh");
  NodePluginsMap::global().add(n, extra);
  // Kept because the removal deletes extra and its pointer must not be used after that; the
  // manager can still be asked by id.
  const uint64_t extraId = extra->id;

  // Called with the handle but no node, as for a node that is already gone. The record is found by
  // handle and the count drops from 2 to 1, while the extra plugins are filed under the node and
  // stay.
  removeExportedNode(nullptr, n->GetHandle(), nodePlugin);
  EXPECT_EQ(findNodeRecord(n), nullptr);
  EXPECT_EQ(geometryUseCounts()[g], 1);
  EXPECT_TRUE(NodePluginsMap::global().find(n));  // a null node keeps its extra plugins

  // Now with the node itself, so its extra plugins are deleted, and the last use of the geometry
  // is taken.
  removeExportedNode(n, 0, nodePlugin);
  EXPECT_EQ(geometryUseCounts()[g], 0);
  EXPECT_FALSE(NodePluginsMap::global().find(n));
  EXPECT_EQ(factory().getPluginManager()->getPlugin(extraId), nullptr);

  endSceneExport();
  EXPECT_EQ(geometryCache().count(), 0);
  EXPECT_TRUE(geometryUseCounts().empty());
  EXPECT_EQ(meshHashCache().count(), 0);
}

}  // namespace
