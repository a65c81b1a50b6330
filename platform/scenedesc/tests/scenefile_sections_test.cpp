// The sections of a scene file: transforms and hierarchy, groups and instances, meshes, keys,
// node properties, the library (maps, materials by class with block values, references,
// modifiers), declared classes, renderers of the class directory, render elements, render and
// environment settings, and objects handed over by the caller.
#include <cmath>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/scenedesc/primitives.h"
#include "platform/scenedesc/tests/scenetest.h"
#include "testsupport/host/nullrenderer.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {
// Loads scene texts that each exercise a few sections and reads the results back through the
// host's own interfaces, so a value is checked where a renderer would find it. A renderer class
// defined here is registered around every test and gives the renderer sections known blocks and
// parameters. Several tests also drop the scene and check that the host lets go of what the load
// had made, while things that the test supplied stay. Times are compared in ticks, 160 to a frame
// unless the text sets another rate.
const float kPi = 3.14159265358979f;

// A renderer class of a plug-in, registered in the class directory for a test: block 0 with a
// float, an int, a string and a material parameter, and block 3 with a colour.
#define TEST_RENDERER_CLASS_ID Class_ID(0x51a7e000, 0x0000beef)
// The two classes need each other: the renderer's constructor asks the descriptor for its blocks,
// and the descriptor's Create makes renderers. Declaring the accessor first lets that constructor
// be defined once both are complete.
class TestRendererDesc;
TestRendererDesc& testRendererDesc();

class TestRenderer : public testsupport::NullRenderer {
 public:
  TestRenderer();
  Class_ID ClassID() override { return TEST_RENDERER_CLASS_ID; }
  void GetClassName(MSTR& s) override { s = u"Test Renderer"; }
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override { return i >= 0 && i < 2 ? blocks[i] : nullptr; }
  void SetReference(int i, RefTargetHandle t) override {
    // The cast is unchecked, so these two slots may be given parameter blocks only.
    if (i >= 0 && i < 2) blocks[i] = static_cast<IParamBlock2*>(t);
  }
  int NumParamBlocks() override { return 2; }
  IParamBlock2* GetParamBlock(int i) override { return i >= 0 && i < 2 ? blocks[i] : nullptr; }
  // Searches by block id, which is not the slot number: id 3 finds blocks[1], while id 1 finds
  // nothing and returns null. Empty slots are skipped, so the call also works before the blocks
  // are made.
  IParamBlock2* GetParamBlockByID(BlockID id) override {
    for (IParamBlock2* b : blocks)
      if (b && b->ID() == id) return b;
    return nullptr;
  }
  IParamBlock2* blocks[2] = {nullptr, nullptr};
};

class TestRendererDesc : public ClassDesc2 {
 public:
  // The last constructor argument is the reference slot that receives the block, so main lands in
  // blocks[0] and colour in blocks[1]. Block id 3 sits in slot 1, which lets a test tell selection
  // by id from selection by index.
  TestRendererDesc()
      : main(0, u"main", 0, this, P_AUTO_CONSTRUCT, 0), colour(3, u"colour", 0, this, P_AUTO_CONSTRUCT, 1) {
    main.AddParam(10, u"quality", TYPE_FLOAT).Default(0.5f).Range(0.0f, 1.0f);
    main.AddParam(11, u"passes", TYPE_INT).Default(4);
    main.AddParam(12, u"log_file", TYPE_FILENAME);
    main.AddParam(13, u"override_mtl", TYPE_MTL);
    colour.AddParam(0, u"tint", TYPE_RGBA).Default(Color(1.0f, 1.0f, 1.0f));
  }
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new TestRenderer(); }
  const MCHAR* ClassName() override { return u"Test Renderer 1.0"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return TEST_RENDERER_CLASS_ID; }
  const MCHAR* Category() override { return u"Test"; }
  // Differs from ClassName, and a scene file may use either: one test asks for "Test Renderer 1.0"
  // and for "TestRenderer" in the same text.
  const MCHAR* InternalName() override { return u"TestRenderer"; }
  ParamBlockDesc2 main, colour;
};

// The descriptor is built on first use and keeps one address until the program ends. AddClass and
// RemoveClass therefore get the same pointer, and the block descriptions outlive the renderers
// made from them.
TestRendererDesc& testRendererDesc() {
  static TestRendererDesc d;
  return d;
}

// Creates a block for each description marked P_AUTO_CONSTRUCT and hands it over through
// SetReference, so both slots are filled when construction ends.
TestRenderer::TestRenderer() { testRendererDesc().MakeAutoParamBlocks(this); }

class SceneSections : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(TheDllDir().ClassDir().AddClass(&testRendererDesc()));
  }
  void TearDown() override {
    // Undoes SetUp in reverse, so the host is torn down while the renderer class is still
    // registered.
    HostTest::TearDown();
    TheDllDir().ClassDir().RemoveClass(&testRendererDesc());
  }
};

TEST_F(SceneSections, TransformsInEveryFormAreRelativeToTheParent) {
  // The rows are the images of the axes, then the offset: x goes to (0, 1, 0) and y to (-1, 0, 0),
  // a quarter turn about Z followed by a move to (1, 2, 3).
  Matrix3 m(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(1, 2, 3));
  std::string text = R"({"nodes": [
    {"name": "Euler", "rotation": [90, 0, 0], "position": [1, 2, 3], "scale": 2},
    {"name": "Quat", "rotation": [0, 0, 0.70710678, 0.70710678]},
    {"name": "AxisAngle", "rotation": {"axis": [0, 0, 2], "angle": 90}},
    {"name": "Matrix", "transform": )" +
                     ToJson(m).dump() + R"(},
    {"name": "Child", "parent": "Matrix", "position": [1, 0, 0]}
  ]})";
  ASSERT_TRUE(Load(text));
  Matrix3 euler = scene->Node("Euler")->GetNodeTM(0);
  // The leftmost factor acts first, so the node is scaled, then turned, then moved; another order
  // would scale the position too. The file gives angles in degrees, so 90 becomes kPi / 2.
  EXPECT_TRUE(
      euler.Equals(ScaleMatrix(Point3(2, 2, 2)) * RotateXMatrix(kPi / 2) * TransMatrix(Point3(1, 2, 3)), 1e-5f));
  // A quarter turn about Z, given as a quaternion and as an axis and angle.
  Matrix3 rz = RotateZMatrix(kPi / 2);
  // The quaternion is listed as x, y, z, w and holds half the angle: sin 45 and cos 45 are both
  // 0.7071.
  EXPECT_TRUE(scene->Node("Quat")->GetNodeTM(0).Equals(rz, 1e-5f));
  // The file gives the axis with length 2, and the result must equal that of the unit axis.
  EXPECT_TRUE(scene->Node("AxisAngle")->GetNodeTM(0).Equals(RotAngleAxisMatrix(Point3(0, 0, 1), kPi / 2), 1e-5f));
  EXPECT_TRUE(scene->Node("Matrix")->GetNodeTM(0).Equals(m, 1e-6f));
  // The child's x axis is the parent's y: one unit along x lands at (1, 3, 3).
  INode* child = scene->Node("Child");
  // Child is the one node of the five with a parent, which leaves four directly under the root.
  EXPECT_EQ(child->GetParentNode(), scene->Node("Matrix"));
  EXPECT_TRUE(child->GetNodeTM(0).GetTrans() == Point3(1, 3, 3)) << child->GetNodeTM(0).GetTrans().y;
  // Top-level nodes go under the scene root, in file order.
  EXPECT_EQ(Root()->NumberOfChildren(), 4);
  EXPECT_EQ(Root()->GetChildNode(0), scene->Node("Euler"));
}

TEST_F(SceneSections, KeysAnimateTransformsAndVisibility) {
  ASSERT_TRUE(Load(R"({"time": {"ticksPerFrame": 100}, "nodes": [
    {"name": "Mover", "position": [0, 0, 0], "keys": [{"frame": 0, "position": [0, 0, 0]},
                                                      {"frame": 10, "position": [10, 0, 0]}],
     "visibility": {"keys": [{"ticks": 0, "value": 1}, {"ticks": 1000, "value": 0}]}},
    {"name": "Still", "position": [5, 5, 5], "visibility": 0.5}
  ]})"));
  EXPECT_EQ(GetTicksPerFrame(), 100);
  INode* mover = scene->Node("Mover");
  Interval valid = FOREVER;
  // With 100 ticks per frame the keys lie at ticks 0 and 1000, so tick 500 is halfway: x is 5 and
  // the visibility 0.5.
  EXPECT_NEAR(mover->GetNodeTM(500, &valid).GetTrans().x, 5.0f, 1e-4f);
  // A value between two differing keys holds for that instant only, so the interval shrinks from
  // FOREVER to one tick.
  EXPECT_EQ(valid, Interval(500, 500));
  EXPECT_NEAR(mover->GetVisibility(500), 0.5f, 1e-5f);
  // Evaluation narrows the interval it is given, so it must be widened again before the next node
  // is asked.
  valid = FOREVER;
  scene->Node("Still")->GetNodeTM(500, &valid);
  EXPECT_TRUE(valid.IsInfinite());
  EXPECT_FLOAT_EQ(scene->Node("Still")->GetVisibility(0), 0.5f);
}

TEST_F(SceneSections, GroupsInstancesAndMeshes) {
  ASSERT_TRUE(Load(R"({
    "objects": {"Tri": {"class": "Editable Mesh", "mesh": {
      "verts": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], "faces": [[0, 1, 2], [2, 1, 3]],
      "materialIds": [0, 3], "smoothingGroups": [1, 2],
      "maps": [{"channel": 1, "verts": [[0, 0], [1, 0], [0, 1], [1, 1]], "faces": [[0, 1, 2], [2, 1, 3]]}]}}},
    "nodes": [
      {"name": "Group01", "group": true, "open": true, "children": [
        {"name": "A", "object": "Tri"},
        {"name": "B", "instance": "C"},
        {"name": "Sub", "children": [{"name": "Deep"}]}
      ]},
      {"name": "C", "instance": "A"}
    ]})"));
  INode* group = scene->Node("Group01");
  EXPECT_TRUE(group->IsGroupHead());
  EXPECT_TRUE(group->IsOpenGroupHead());
  ASSERT_TRUE(group->GetObjectRef());
  EXPECT_EQ(group->GetObjectRef()->SuperClassID(), HELPER_CLASS_ID);  // a dummy holds the group
  // Membership reaches through Sub to Deep, two levels below the head.
  for (const char* n : {"A", "B", "Sub", "Deep"}) EXPECT_TRUE(scene->Node(n)->IsGroupMember()) << n;
  // C shares its object with members of the group but stands outside the hierarchy, and membership
  // follows the hierarchy.
  EXPECT_FALSE(scene->Node("C")->IsGroupMember());
  // Instances share one object, through chains of instances too.
  Object* tri = scene->Node("A")->GetObjectRef();
  EXPECT_EQ(tri, scene->Object("Tri"));
  // B names C, which appears later in the file, and C in turn names A, so instances must resolve
  // whatever the order of the nodes.
  EXPECT_EQ(scene->Node("B")->GetObjectRef(), tri);
  EXPECT_EQ(scene->Node("C")->GetObjectRef(), tri);
  Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
  ASSERT_EQ(mesh.getNumFaces(), 2);
  // The second face is [2, 1, 3], so its corner 2 is vertex 3.
  EXPECT_EQ(mesh.faces[1].getVert(2), 3u);
  EXPECT_EQ(mesh.faces[1].getMatID(), 3);
  // Smoothing groups are a bit mask, and the number in the file is stored as that mask: 2 sets the
  // second bit.
  EXPECT_EQ(mesh.faces[1].getSmGroup(), 2u);
  ASSERT_TRUE(mesh.mapSupport(1));
  EXPECT_EQ(mesh.getNumMapVerts(1), 4);
  // The file gives two numbers for each map vertex, and the third coordinate is filled with 0.
  EXPECT_EQ(mesh.mapVerts(1)[3], Point3(1, 1, 0));
  EXPECT_EQ(mesh.mapFaces(1)[1].getTVert(2), 3u);
}

TEST_F(SceneSections, NodePropertiesAndLightExclusion) {
  ASSERT_TRUE(Load(R"({"nodes": [
    {"name": "Box01", "object": {"class": "Box"}, "renderable": false, "castShadows": false, "receiveShadows": false,
     "primaryVisibility": false, "secondaryVisibility": false, "inheritVisibility": false, "motionBlur": true,
     "gbufferId": 7, "wireColor": [255, 128, 0], "layer": "Props", "hidden": {"render": true},
     "userProps": "Ignore_In_TeskJx = true\r\nweight = 2.5", "offset": {"position": [0, 0, 1], "scale": 2}},
    {"name": "Spot", "object": {"class": "Target Spot", "params": {"hotspot": 20, "falloff": 30, "decayType": 2}},
     "target": "Box01", "exclude": {"nodes": ["Box01"], "include": true, "shadows": false}}
  ]})"));
  INode* box = scene->Node("Box01");
  EXPECT_FALSE(box->Renderable());
  EXPECT_FALSE(box->CastShadows());
  EXPECT_FALSE(box->RcvShadows());
  EXPECT_FALSE(box->GetPrimaryVisibility());
  EXPECT_FALSE(box->GetSecondaryVisibility());
  EXPECT_FALSE(box->GetInheritVisibility());
  EXPECT_TRUE(box->GetMotBlurOnOff(0));
  EXPECT_EQ(box->GetGBufID(), 7u);
  // The colour is packed with red in the lowest byte: 255 gives FF, 128 gives 80 in the next byte
  // and blue stays 0.
  EXPECT_EQ(box->GetWireColor(), 0x000080FFu);
  EXPECT_EQ(MSTR(box->GetLayerName()), MSTR(u"Props"));
  // TRUE asks about rendering and FALSE about the viewports; the file hides the node from the
  // first only.
  EXPECT_TRUE(box->IsNodeHidden(TRUE));
  EXPECT_FALSE(box->IsNodeHidden(FALSE));
  float weight = 0;
  // The \r\n inside the raw string is a JSON escape, so the loaded properties hold a real line
  // break and weight starts its own line.
  EXPECT_TRUE(box->GetUserPropFloat(u"weight", weight));
  EXPECT_FLOAT_EQ(weight, 2.5f);
  EXPECT_EQ(box->GetObjOffsetPos(), Point3(0, 0, 1));
  // A single number for the scale is spread over all three axes.
  EXPECT_EQ(box->GetObjOffsetScale().s, Point3(2, 2, 2));

  INode* spot = scene->Node("Spot");
  EXPECT_EQ(spot->GetTarget(), box);
  auto* light = static_cast<GenLight*>(spot->GetObjectRef());
  Interval valid = FOREVER;
  EXPECT_FLOAT_EQ(light->GetHotspot(0, valid), 20.0f);
  EXPECT_FLOAT_EQ(light->GetFallsize(0, valid), 30.0f);
  EXPECT_EQ(light->GetDecayType(), DECAY_INVSQ);
  ExclList& list = light->GetExclusionList();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], box);
  // "include" turns the meaning of the list round: the light then affects only the nodes listed.
  EXPECT_TRUE(list.GetInclude());
  EXPECT_FALSE(list.TestFlag(NT_AFFECT_SHADOWCAST));
  // The file says nothing about illumination, so that flag keeps its set state while the one for
  // shadows is cleared.
  EXPECT_TRUE(list.TestFlag(NT_AFFECT_ILLUM));
}

TEST_F(SceneSections, MaterialsAndMapsByClassWithBlockValuesAndReferences) {
  ASSERT_TRUE(Load(R"({
    "maps": {
      "Checks": {"class": "Checker", "uvGen": {"params": {"U_Tiling": 4}}},
      "Photo": {"class": "Bitmap", "params": {"fileName": "maps/photo.png", "filtering": 1, "U_Tiling": 2,
                "rgb_level": {"keys": [{"frame": 0, "value": 1}, {"frame": 10, "value": 2}]}}}
    },
    "materials": {
      "Painted": {"class": "Standard", "name": "Painted Wood", "params": {
        "diffuse": "#FF8000", "opacity": 0.25, "twoSided": true,
        "maps": {"1": "Photo", "8": {"class": "Noise"}}, "mapEnables": [false, true, false, false, false, false,
        false, false, true, false, false, false], "mapAmounts": {"8": 0.3}}},
      "Light": {"class": "Light Material", "refs": {"0": "Checks"}},
      "Mixed": {"class": "Blend", "refs": {"0": "Painted", "1": {"class": "Standard", "params": {"diffuse": [0, 0, 1]}}}}
    }})"));
  // The casts in this test are unchecked and rely on the class names in the text, such as
  // "Checker" giving a HostTexmap.
  auto* checks = static_cast<HostTexmap*>(scene->Map("Checks"));
  ASSERT_TRUE(checks && checks->GetTheUVGen());
  EXPECT_FLOAT_EQ(static_cast<StdUVGen*>(checks->GetTheUVGen())->GetUScl(0), 4.0f);

  auto* photo = static_cast<HostBitmapTex*>(scene->Map("Photo"));
  EXPECT_EQ(MSTR(photo->GetMapName()).ToUTF8(), "maps/photo.png");
  EXPECT_EQ(photo->GetFilterType(), FILTER_SAT);
  // One flat "params" object serves the map and its parts: U_Tiling ends up in the UV generator,
  // rgb_level in the output generator and filtering in the bitmap itself.
  EXPECT_FLOAT_EQ(static_cast<StdUVGen*>(photo->GetTheUVGen())->GetUScl(0), 2.0f);
  auto* out = static_cast<StdTexoutGen*>(photo->GetTexout());
  // The keys put 1 at frame 0 and 2 at frame 10, so frame 5, tick 800, gives 1.5.
  EXPECT_FLOAT_EQ(out->GetRGBAmt(5 * 160), 1.5f);
  EXPECT_FALSE(out->Validity(5 * 160).IsInfinite());

  auto* painted = static_cast<StdMat*>(scene->Material("Painted"));
  // The library key finds the material, while "name" sets the name that the host shows.
  EXPECT_EQ(MSTR(painted->GetName()).ToUTF8(), "Painted Wood");
  // The hex colour is read byte by byte: 80 is 128, so green becomes 128 / 255.
  EXPECT_EQ(painted->GetDiffuse(), Color(1.0f, 128.0f / 255.0f, 0.0f));
  EXPECT_FLOAT_EQ(painted->GetOpacity(0), 0.25f);
  // twoSided is kept in the shader block, as parameter 2.
  EXPECT_EQ(painted->GetParamBlockByID(StdMat::shader_block_id)->GetInt(2), 1);
  // The keys of "maps" are slot numbers: 1 is the diffuse slot and 8 the bump slot.
  EXPECT_EQ(painted->GetSubTexmap(ID_DI), photo);
  ASSERT_TRUE(painted->GetSubTexmap(ID_BU));
  EXPECT_EQ(painted->GetSubTexmap(ID_BU)->ClassID(), NOISE_CLASS_ID);
  EXPECT_TRUE(painted->MapEnabled(ID_DI));
  EXPECT_TRUE(painted->MapEnabled(ID_BU));
  // mapEnables lists one flag per slot from 0, with true at 1 and 8 only, so the ambient slot
  // stays off.
  EXPECT_FALSE(painted->MapEnabled(ID_AM));
  EXPECT_FLOAT_EQ(painted->GetTexmapAmt(ID_BU, 0), 0.3f);
  // mapAmounts mentions slot 8 alone; slots left out keep the full amount of 1.
  EXPECT_FLOAT_EQ(painted->GetTexmapAmt(ID_DI, 0), 1.0f);

  // The keys of "refs" are reference numbers, and a value may be a library name, as here, or a
  // whole definition in place, as in reference 1 of Mixed.
  EXPECT_EQ(scene->Material("Light")->GetReference(0), checks);
  Mtl* mixed = scene->Material("Mixed");
  EXPECT_EQ(mixed->ClassID(), BLEND_MTL_CLASS_ID);
  EXPECT_EQ(mixed->GetReference(0), painted);
  ASSERT_TRUE(mixed->GetReference(1));
  EXPECT_EQ(static_cast<Mtl*>(mixed->GetReference(1))->GetDiffuse(), Color(0.0f, 0.0f, 1.0f));
}

TEST_F(SceneSections, DeclaredClassesGiveTheirObjectsBlocks) {
  ASSERT_TRUE(Load(R"({
    "classes": {
      "Sun": {"superClass": "light", "classId": ["0x732c0383", "0x7d993776"], "blocks": [
        {"id": 0, "name": "sun", "params": [
          {"id": 0, "name": "enabled", "type": "bool", "default": true},
          {"id": 1, "name": "intensity_multiplier", "type": "float", "default": 1, "animatable": true},
          {"id": 2, "name": "target", "type": "node"},
          {"id": 3, "name": "filter_color", "type": "rgba", "default": [1, 1, 1]},
          {"id": 4, "name": "excluded", "type": "node", "tab": 0}]}]},
      "Physical": {"superClass": "camera", "classId": ["0x405e3fee", "0x4f6513be"], "blocks": [
        {"id": 0, "params": [{"id": 12, "name": "shutter_speed", "type": "float", "default": 200},
                             {"id": 14, "name": "shutter_angle", "type": "angle", "default": 180}]}]}
    },
    "nodes": [
      {"name": "Ground"},
      {"name": "Sun01", "object": {"class": "Sun", "params": {"intensity_multiplier": 0.05, "target": "Ground",
                                                             "excluded": ["Ground", "Cam"]}}},
      {"name": "Cam", "object": {"class": "Physical", "params": {"fov": 60, "targetDistance": 300},
                                 "blocks": [{"id": 0, "params": {"12": 125, "shutter_angle": 90}}]}}
    ]})"));
  Object* sun = scene->Node("Sun01")->GetObjectRef();
  // The ids declared as hex strings in the file must match the host's constant for this class.
  EXPECT_EQ(sun->ClassID(), SUN_LIGHT_CLASS_ID);
  IParamBlock2* pb = sun->GetParamBlockByID(0);
  ASSERT_TRUE(pb);
  // The node does not set this parameter, so the declared default of true shows through as 1.
  EXPECT_EQ(pb->GetInt(0), 1);
  EXPECT_FLOAT_EQ(pb->GetFloat(1), 0.05f);
  EXPECT_EQ(pb->GetINode(2), scene->Node("Ground"));
  EXPECT_EQ(pb->GetColor(3), Color(1.0f, 1.0f, 1.0f));
  // "tab": 0 declares an array that starts empty; the two names given by the node make it grow to
  // two entries.
  ASSERT_EQ(pb->Count(4), 2);
  // The last argument is the index in the array. Cam comes after Sun01 in the file, so node
  // parameters must be resolved once every node exists.
  EXPECT_EQ(pb->GetINode(4, 0, 1), scene->Node("Cam"));

  auto* cam = static_cast<HostCamera*>(scene->Node("Cam")->GetObjectRef());
  // The field of view is given in degrees and kept in radians.
  EXPECT_NEAR(cam->GetFOV(0), 60 * kPi / 180, 1e-6f);
  EXPECT_FLOAT_EQ(cam->GetTDist(0), 300.0f);
  EXPECT_FLOAT_EQ(cam->GetParamBlockByID(0)->GetFloat(12), 125.0f);
  // The declared type "angle" makes the loader convert degrees, so 90 becomes kPi / 2, while the
  // plain float in parameter 12 is stored unchanged.
  EXPECT_NEAR(cam->GetParamBlockByID(0)->GetFloat(14), kPi / 2, 1e-6f);
  // The same declaration on a second load shares the description.
  ParamBlockDesc2* desc = pb->GetDesc();
  // Keeps the first scene alive through the second load, so its block and the description behind
  // desc are still in use when the pointers are compared.
  std::unique_ptr<Scene> first = std::move(scene);
  std::string text = R"({"classes": {"Sun": {"superClass": "light", "classId": ["0x732c0383", "0x7d993776"], "blocks": [
        {"id": 0, "name": "sun", "params": [
          {"id": 0, "name": "enabled", "type": "bool", "default": true},
          {"id": 1, "name": "intensity_multiplier", "type": "float", "default": 1, "animatable": true},
          {"id": 2, "name": "target", "type": "node"},
          {"id": 3, "name": "filter_color", "type": "rgba", "default": [1, 1, 1]},
          {"id": 4, "name": "excluded", "type": "node", "tab": 0}]}]}},
    "nodes": [{"name": "Sun02", "object": {"class": "Sun"}}]})";
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(scene->Node("Sun02")->GetObjectRef()->GetParamBlockByID(0)->GetDesc(), desc);
}

TEST_F(SceneSections, RenderersOfTheClassDirectoryByBlockAndParameter) {
  ASSERT_TRUE(Load(R"({
    "materials": {"Clay": {"class": "Standard"}},
    "renderers": {
      "production": {"class": "Test Renderer 1.0", "blocks": [{"id": 0, "params": {"10": 0.75, "passes": 8,
                     "log_file": "C:\\logs\\render.log", "override_mtl": "Clay"}}, {"index": 1, "params": {"tint": [1, 0, 0]}}]},
      "activeshade": {"class": "TestRenderer", "params": {"quality": 0.25}}
    }})"));
  Interface* ip = GetCOREInterface();
  Renderer* r = ip->GetRenderer(RS_Production, false);
  ASSERT_TRUE(r);
  // The scene and the host must hold the same renderer, not two with equal settings.
  EXPECT_EQ(r, scene->GetRenderer(RS_Production));
  EXPECT_EQ(r->ClassID(), TEST_RENDERER_CLASS_ID);
  IParamBlock2* main = r->GetParamBlockByID(0);
  EXPECT_FLOAT_EQ(main->GetFloat(10), 0.75f);
  EXPECT_EQ(main->GetInt(11), 8);
  EXPECT_EQ(MSTR(main->GetStr(12)).ToUTF8(), "C:\\logs\\render.log");
  EXPECT_EQ(main->GetMtl(13), scene->Material("Clay"));
  // The file picks this block with "index": 1, its position, and it is read back here by its id,
  // 3.
  EXPECT_EQ(r->GetParamBlockByID(3)->GetColor(0), Color(1.0f, 0.0f, 0.0f));
  Renderer* as = ip->GetRenderer(RS_IReshade, false);
  ASSERT_TRUE(as);
  // Both entries use one class, but each setting gets its own instance, so quality can be 0.75 in
  // one and 0.25 in the other.
  EXPECT_NE(as, r);
  EXPECT_FLOAT_EQ(as->GetParamBlockByID(0)->GetFloat(10), 0.25f);
  // The scene owns what it made: when it goes, the host's settings let go of them.
  RefMessageRecorder watch;
  // Watching has to start before the scene goes. Afterwards r points to a deleted object, and the
  // recorder is the way left to see that it was deleted once.
  watch.Watch(r);
  scene.reset();
  EXPECT_EQ(ip->GetRenderer(RS_Production, false), nullptr);
  EXPECT_EQ(watch.Count(REFMSG_TARGET_DELETED), 1);
}

TEST_F(SceneSections, AnAssignedRendererIsChangedInPlace) {
  auto* r = static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, TEST_RENDERER_CLASS_ID));
  // The renderer is assigned before the load and the text names no class, so the loader has to
  // change the one it finds.
  GetCOREInterface()->AssignRenderer(RS_Production, r);
  ASSERT_TRUE(Load(R"({"renderers": {"production": {"blocks": [{"id": 0, "params": {"passes": 2}}]}}})"));
  EXPECT_EQ(r->GetParamBlockByID(0)->GetInt(11), 2);
  // The change must go through the block's notification, which tells dependents that passes, id
  // 11, has a new value.
  EXPECT_EQ(r->GetParamBlockByID(0)->LastNotifyParamID(), 11);
  scene.reset();
  EXPECT_EQ(GetCOREInterface()->GetRenderer(RS_Production, false), r);  // the host's, not the scene's
  // The test owns this renderer, so it takes it out of the host's settings before deleting it;
  // otherwise the host would keep a pointer to freed memory.
  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  r->DeleteMe();
}

TEST_F(SceneSections, RenderElementsRenderSettingsAndEnvironment) {
  ASSERT_TRUE(Load(R"({
    "maps": {"Sky": {"class": "Sky Texture"}},
    "render": {"width": 800, "height": 600, "renderHidden": true, "saveFile": true, "outputFile": "out/frame.exr",
               "elementsActive": false, "timeType": "range", "start": 5, "end": 20, "setting": "activeshade",
               "threads": 4},
    "environment": {"background": [0.1, 0.2, 0.3], "map": "Sky", "useMap": false, "lightTint": [1, 0.5, 0.5],
                    "lightLevel": 2},
    "renderElements": [{"class": "Alpha", "name": "alpha", "filter": false},
                       {"class": "Material Select", "name": "mtlsel", "enabled": false}],
    "time": {"range": [0, 50], "frame": 7}
  })"));
  Interface* ip = GetCOREInterface();
  Interval valid = FOREVER;
  EXPECT_EQ(ip->GetRendWidth(), 800);
  EXPECT_EQ(ip->GetRendHeight(), 600);
  EXPECT_TRUE(ip->GetRendHidden());
  EXPECT_TRUE(ip->GetRendSaveFile());
  EXPECT_EQ(MSTR(ip->GetRendFileBI().Name()).ToUTF8(), "out/frame.exr");
  EXPECT_EQ(ip->GetRendTimeType(), REND_TIMERANGE);
  // The file counts in frames: 5 becomes tick 800 and 20 becomes tick 3200.
  EXPECT_EQ(ip->GetRendStart(), 5 * 160);
  EXPECT_EQ(ip->GetRendEnd(), 20 * 160);
  EXPECT_EQ(ip->GetCurrentRenderSetting(), RS_IReshade);
  EXPECT_EQ(ip->GetRendNThreads(), 4);
  EXPECT_EQ(ip->GetBackGround(0, valid), Point3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(ip->GetEnvironmentMap(), scene->Map("Sky"));
  // The map is assigned even though "useMap" is false; the switch is kept apart from the map
  // itself.
  EXPECT_FALSE(ip->GetUseEnvironmentMap());
  EXPECT_EQ(ip->GetLightTint(0, valid), Point3(1.0f, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(ip->GetLightLevel(0, valid), 2.0f);
  EXPECT_EQ(ip->GetAnimRange(), Interval(0, 50 * 160));
  EXPECT_EQ(ip->GetTime(), 7 * 160);
  // The elements are looked up under production although the file makes activeshade the current
  // setting.
  IRenderElementMgr* mgr = ip->GetRenderElementMgr(RS_Production);
  EXPECT_FALSE(mgr->GetElementsActive());
  ASSERT_EQ(mgr->NumRenderElements(), 2);
  IRenderElement* alpha = mgr->GetRenderElement(0);
  EXPECT_EQ(alpha->ClassID(), ALPHA_ELEMENT_CLASS_ID);
  EXPECT_EQ(alpha, scene->RenderElement("alpha"));
  EXPECT_FALSE(alpha->IsFilterEnabled());
  // Only "filter" was switched off for this element, and "enabled", left out of the file, stays
  // on.
  EXPECT_TRUE(alpha->IsEnabled());
  EXPECT_FALSE(scene->RenderElement("mtlsel")->IsEnabled());
  scene.reset();
  // The manager belongs to the host, so mgr is still valid once the scene and its elements are
  // gone.
  EXPECT_EQ(mgr->NumRenderElements(), 0);
  EXPECT_EQ(ip->GetEnvironmentMap(), nullptr);
}

TEST_F(SceneSections, ModifiersExternalsAndOptions) {
  // An object of the test's own, handed over by name.
  auto* fake = new HostGeomObject(Class_ID(0x7777, 0x1), u"Forest");
  // A second root, separate from the host's scene, receives the loaded nodes, which is why the
  // host's own root stays empty below.
  INode* holder = new INode();
  holder->SetRootNode(true);
  LoadOptions options;
  options.parent = holder;
  // With announcements off the load must send no broadcasts at all, as checked below.
  options.announce = false;
  options.externals["Forest"] = fake;
  std::string error;
  scene = LoadSceneText(R"({"nodes": [
      {"name": "Trees", "object": "Forest"},
      {"name": "Rock", "object": {"class": "Sphere", "modifiers": [
        {"class": "Displacement", "blocks": []}, {"classId": [1, 2], "className": "Turbo", "enabled": false}]}}]})",
                        "opts.json", &error, options);
  ASSERT_TRUE(scene) << error;
  EXPECT_EQ(holder->NumberOfChildren(), 2);
  EXPECT_EQ(Root()->NumberOfChildren(), 0);
  EXPECT_TRUE(MaxNotifications::broadcasts().empty());
  EXPECT_EQ(scene->Node("Trees")->GetObjectRef(), fake);
  Object* rock = scene->Node("Rock")->GetObjectRef();
  // Modifiers wrap the sphere in a derived object, so the node refers to the wrapper and the
  // sphere has to be reached through FindBaseObject.
  ASSERT_EQ(rock->SuperClassID(), GEN_DERIVOB_CLASS_ID);
  auto* derived = static_cast<IDerivedObject*>(rock);
  ASSERT_EQ(derived->NumModifiers(), 2);
  EXPECT_EQ(derived->GetModifier(0)->ClassID(), DISPLACEMENT_MOD_CLASS_ID);  // the first listed is the top
  EXPECT_TRUE(derived->GetModifier(0)->IsEnabled());
  // This modifier is described only by a class id and a name within the file, and it is still kept
  // in the stack in its disabled state.
  EXPECT_FALSE(derived->GetModifier(1)->IsEnabled());
  EXPECT_EQ(derived->FindBaseObject()->ClassID(), SPHERE_CLASS_ID);
  // The scene goes first and takes its nodes from under holder; deleting the tree before that
  // would destroy nodes the scene still refers to.
  scene.reset();
  holder->DeleteTree();
}

}  // namespace

TEST_F(SceneSections, AtmosphericsWithGizmosAndTheExposureControl) {
  ASSERT_TRUE(Load(R"({
    "nodes": [{"name": "Box01", "object": {"class": "Box"}}],
    "environment": {"exposure": {"active": false, "stops": 1.5, "physicalUnit": 750}},
    "atmospherics": [
      {"class": "Environment Fog", "name": "Haze", "params": {"fog_distance": 250, "fog_color": [0.5, 0.6, 0.7]},
       "gizmos": ["Box01"]},
      {"class": "Toon", "name": "Ink", "active": false, "params": {"lineWidth": 3}}
    ]
  })"));
  Interface* ip = GetCOREInterface();
  ASSERT_EQ(ip->NumAtmospheric(), 2);
  Atmospheric* fog = ip->GetAtmospheric(0);
  // Effects keep the file's order in the host and can also be found by name in the scene.
  EXPECT_EQ(fog, scene->Effect("Haze"));
  EXPECT_EQ(fog->ClassID(), ENV_FOG_CLASS_ID);
  // fog_distance is written by name and read back by its parameter id, 9.
  EXPECT_FLOAT_EQ(fog->GetParamBlock(0)->GetFloat(9, 0), 250.0f);
  EXPECT_EQ(fog->GetParamBlock(0)->GetColor(0, 0), Color(0.5f, 0.6f, 0.7f));
  ASSERT_EQ(fog->NumGizmos(), 1);
  // The gizmo is the scene's own node, found by name, not a copy.
  EXPECT_EQ(fog->GetGizmo(0), scene->Node("Box01"));
  Atmospheric* toon = scene->Effect("Ink");
  ASSERT_NE(toon, nullptr);
  EXPECT_FALSE(toon->Active(0));
  EXPECT_FLOAT_EQ(toon->GetParamBlock(0)->GetFloat(2, 0), 3.0f);
  ToneOperator* exposure = GetToneOperatorInterface()->GetToneOperator();
  ASSERT_NE(exposure, nullptr);
  // "active": false switches the exposure control off but still installs it, with its other values
  // set.
  EXPECT_FALSE(exposure->Active(0));
  EXPECT_FLOAT_EQ(exposure->ExposureStops(), 1.5f);
  Interval valid = FOREVER;
  EXPECT_FLOAT_EQ(exposure->GetPhysicalUnit(0, valid), 750.0f);
  scene.reset();
  // Dropping the scene must clear both lists that the host keeps: the effects and the exposure
  // control.
  EXPECT_EQ(ip->NumAtmospheric(), 0);
  EXPECT_EQ(GetToneOperatorInterface()->GetToneOperator(), nullptr);
}

TEST_F(SceneSections, BadAtmosphericsAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"atmospherics": [{"class": "Environment Fog", "name": "A", "gizmos": ["Nowhere"]}]})",
       "$.atmospherics[0].gizmos[0]: expected the name of a node in $.nodes"},
      {R"({"atmospherics": [{"class": "Environment Fog", "name": "A"}, {"class": "Toon", "name": "A"}]})",
       "$.atmospherics[1].name: expected an effect name not used before"},
      {R"({"atmospherics": [{"class": "Environment Fog"}]})", "$.atmospherics[0]"},
      {R"({"atmospherics": [{"class": "Box", "name": "A"}]})", "$.atmospherics[0]"},
      {R"({"environment": {"exposure": {"physicalUnit": 0}}})",
       "$.environment.exposure.physicalUnit: expected a positive"},
  };
  // The expected text may stand anywhere in the refusal, so a case can pin down the place alone,
  // as the entries with a missing name and a wrong class do.
  for (const auto& c : cases) {
    const std::string refusal = Refusal(c.text);
    EXPECT_NE(refusal.find(c.message), std::string::npos) << c.text << "\n" << refusal;
    // In the case of the repeated name the first effect is valid by itself, yet it must not
    // remain: a refused text adds no effect.
    EXPECT_EQ(GetCOREInterface()->NumAtmospheric(), 0) << c.text;
  }
}
