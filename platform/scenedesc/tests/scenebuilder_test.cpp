// The fixture builder: C++ calls that write the scene description and load it like a file.
#include "platform/scenedesc/primitives.h"
#include "platform/scenedesc/tests/scenetest.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {

using SceneBuilderTest = HostTest;

// Builds one scene with most kinds of call, checks it on the host, runs its edits, then sends the
// written document through the loader again.
TEST_F(SceneBuilderTest, BuildsTheSceneItDescribes) {
  SceneBuilder b;
  b.FrameRate(25)
      .RenderSize(200, 100)
      .Material("Red", ObjectDef::Standard(Color(0.8f, 0.1f, 0.1f)).Param("opacity", 0.5f))
      .Object("Crate", ObjectDef::Box(2, 3, 4))
      .Node(NodeDef("Box01").Object("Crate").Material("Red").Position({0, 0, 5}).Rotation(Point3(0, 0, 90)))
      .Node(NodeDef("Box02").Instance("Box01").Parent("Box01").Set("renderable", false))
      .Node(NodeDef("Ball").Object(ObjectDef::Sphere(5, 16)).Material(ObjectDef::Standard(Color(0.0f, 0.0f, 1.0f))))
      .Node(NodeDef("Cam").Object(ObjectDef::FreeCamera(60)).Position({0, -100, 0}).UserProp("shot", 3))
      .Node(NodeDef("Lamp").Object(ObjectDef::Omni(Color(1.0f, 1.0f, 0.5f), 2)).Key(0, {0, 0, 0}).Key(10, {0, 0, 10}))
      .Move(1.0, "Ball", {1, 2, 3})
      .SetValues(2.0, "material", "Red", ObjectDef::Edit().Param("diffuse", Color(0.0f, 1.0f, 0.0f)));
  std::string error;
  // A failed build gives a null scene and its reason in error, so the assertion stops before any
  // node is used.
  scene = b.Build(&error);
  ASSERT_TRUE(scene) << error;
  // At 4800 ticks a second, 25 frames a second make 192 ticks a frame.
  EXPECT_EQ(GetTicksPerFrame(), 4800 / 25);
  EXPECT_EQ(GetCOREInterface()->GetRendWidth(), 200);
  INode* box = scene->Node("Box01");
  // Pointers are compared, not values: a named object and an instance must share one object, since
  // equal copies would not follow each other's changes.
  EXPECT_EQ(box->GetObjectRef(), scene->Object("Crate"));
  EXPECT_EQ(scene->Node("Box02")->GetObjectRef(), box->GetObjectRef());
  EXPECT_EQ(scene->Node("Box02")->GetParentNode(), box);
  EXPECT_FALSE(scene->Node("Box02")->Renderable());
  // The third argument of Box is its height, so 4 is expected from Box(2, 3, 4).
  EXPECT_FLOAT_EQ(box->GetObjectRef()->GetParamBlockByID(0)->GetFloat(PrimitiveObject::box_height), 4.0f);
  EXPECT_FLOAT_EQ(static_cast<StdMat*>(box->GetMtl())->GetOpacity(0), 0.5f);
  EXPECT_EQ(scene->Node("Ball")->GetMtl()->GetDiffuse(), Color(0.0f, 0.0f, 1.0f));
  int shot = 0;
  EXPECT_TRUE(scene->Node("Cam")->GetUserPropInt(u"shot", shot) && shot == 3);
  EXPECT_TRUE(scene->Node("Lamp")->GetTMController()->IsAnimated());
  // The edits run as a file's do.
  EXPECT_EQ(scene->Edits().ApplyAll(&error), 2) << error;
  // Ball has no parent, so its world position is the moved position itself.
  EXPECT_EQ(scene->Node("Ball")->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
  EXPECT_EQ(scene->Material("Red")->GetDiffuse(), Color(0.0f, 1.0f, 0.0f));

  // The document it wrote is a scene file: written out and loaded again, it gives the same scene.
  scene.reset();
  // The scene is let go before the host is reset, and the second load then starts without the
  // first one's nodes.
  ResetHost();
  scene = LoadSceneText(b.ToJson().dump(2), "written.json", &error);
  ASSERT_TRUE(scene) << error;
  // Box01, Box02, Ball, Cam and Lamp; the free camera brings no target node.
  EXPECT_EQ(scene->NodeCount(), 5);
  EXPECT_EQ(scene->Node("Box02")->GetObjectRef(), scene->Node("Box01")->GetObjectRef());
}

// A mesh written as numbers and read back must match in positions, faces, material ids, smoothing
// groups and map channel 1.
TEST_F(SceneBuilderTest, MeshesGoThroughTheDescriptionUnchanged) {
  Mesh box;
  BuildBoxMesh(box, 2, 3, 4);
  SceneBuilder b;
  b.Node(NodeDef("Mesh").Object(ObjectDef::MeshObject(box)));
  std::string error;
  scene = b.Build(&error);
  ASSERT_TRUE(scene) << error;
  Mesh& m = static_cast<TriObject*>(scene->Node("Mesh")->GetObjectRef())->GetMesh();
  // The counts are asserted, not just expected, because the loops index both meshes by the loaded
  // one's counts.
  ASSERT_EQ(m.getNumVerts(), box.getNumVerts());
  ASSERT_EQ(m.getNumFaces(), box.getNumFaces());
  // Compared exactly, without a tolerance: a coordinate rounded on its way through the description
  // fails here.
  for (int i = 0; i < m.getNumVerts(); ++i) EXPECT_EQ(m.verts[i], box.verts[i]);
  for (int f = 0; f < m.getNumFaces(); ++f) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.faces[f].v[k], box.faces[f].v[k]);
    EXPECT_EQ(m.faces[f].getMatID(), box.faces[f].getMatID());
    EXPECT_EQ(m.faces[f].getSmGroup(), box.faces[f].getSmGroup());
    // Map faces have their own indices into the map vertices, apart from the face's vertex
    // indices, so they are checked separately.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.mapFaces(1)[f].t[k], box.mapFaces(1)[f].t[k]);
  }
  ASSERT_EQ(m.getNumMapVerts(1), box.getNumMapVerts(1));
  for (int i = 0; i < m.getNumMapVerts(1); ++i) EXPECT_EQ(m.mapVerts(1)[i], box.mapVerts(1)[i]);
}

// Covers a class declared with its blocks, an object the test made itself, and a class named only
// by its ids.
TEST_F(SceneBuilderTest, DeclaredClassesAndObjectsOfTheTest) {
  // The "tab" of 0 makes tags a table that starts empty, so the two entries found later come from
  // the node's array.
  Json blocks = Json::parse(R"([{"id": 2, "params": [{"id": 7, "name": "radius", "type": "world", "default": 1},
                                                     {"id": 8, "name": "tags", "type": "string", "tab": 0}]}])");
  auto* mine = new HostGeomObject(Class_ID(0x42, 0x42), u"Mine");
  SceneBuilder b;
  b.Declare("Fluid", GEOMOBJECT_CLASS_ID, Class_ID(0x10101, 0x20202), blocks)
      .External("Mine", mine)
      .Node(NodeDef("Sim").Object(
          ObjectDef("Fluid").BlockParam(2, 7, 3.5).BlockParam(2, "tags", Json::array({"a", "b"}))))
      .Node(NodeDef("Own").Object("Mine"))
      .Node(NodeDef("ById").Object(ObjectDef(GEOMOBJECT_CLASS_ID, Class_ID(0x10101, 0x20202))));
  std::string error;
  scene = b.Build(&error);
  ASSERT_TRUE(scene) << error;
  IParamBlock2* pb = scene->Node("Sim")->GetObjectRef()->GetParamBlockByID(2);
  ASSERT_TRUE(pb);
  EXPECT_FLOAT_EQ(pb->GetFloat(7), 3.5f);
  ASSERT_EQ(pb->Count(8), 2);
  // The last argument is the table index, counted from 0, so 1 reads the second entry.
  EXPECT_EQ(MSTR(pb->GetStr(8, 0, 1)).ToUTF8(), "b");
  EXPECT_EQ(scene->Node("Own")->GetObjectRef(), mine);
  EXPECT_EQ(scene->Node("ById")->GetObjectRef()->ClassID(), Class_ID(0x10101, 0x20202));
  EXPECT_EQ(scene->Node("ById")->GetObjectRef()->GetParamBlockByID(2), nullptr);  // no declaration by id alone
}

// The whole message is compared: the source's name, the path down to the key, the class, and the
// accepted names in block order.
TEST_F(SceneBuilderTest, ErrorsNameTheFixtureAndThePath) {
  SceneBuilder b;
  b.Node(NodeDef("Box").Object(ObjectDef::Box(1, 1, 1).Param("depth", 2)));
  std::string error;
  EXPECT_FALSE(b.Build(&error));
  EXPECT_EQ(error,
            "<fixture>: $.nodes[0].object.params.depth: unknown parameter of \"Box\" (expected one of: length, "
            "width, height)");
  // The refused scene must leave no node behind under the host's root.
  EXPECT_EQ(Root()->NumberOfChildren(), 0);
}

}  // namespace
