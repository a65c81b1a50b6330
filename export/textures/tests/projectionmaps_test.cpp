// The output, vertex-colour and camera-projection maps: the output map never changing its
// sub-map's plugin, vertex colours with their channel checks, and camera projections standing
// in for the generators of the textures they project, nested, with one shared view.
#include <string>

#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/mesh.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

class ProjectionMapTest : public MapTest {
 protected:
  static StdTexoutGen* outputOf(Texmap* m) {
    return static_cast<StdTexoutGen*>(m->GetParamBlock(0)->GetReferenceTarget(OutputMap::output));
  }
  DescribedMap* outputMap(const char16_t* name, Texmap* sub) {
    DescribedMap* m = described(OUTPUT_MAP_CLASS_ID, name);
    block(m)->SetValue(OutputMap::map, 0, sub);
    return m;
  }
  DescribedMap* vertexColor(const char16_t* name, int channel) {
    DescribedMap* m = described(VERTEX_COLOR_CLASS_ID, name);
    block(m)->SetValue(VertexColorMap::map_channel, 0, channel);
    return m;
  }
  DescribedMap* cameraMap(const char16_t* name, INode* camera, Texmap* texture) {
    DescribedMap* m = described(CAMERA_MAP_CLASS_ID, name);
    block(m)->SetValue(CameraMap::camera, 0, camera);
    block(m)->SetValue(CameraMap::texture, 0, texture);
    return m;
  }
  DescribedMap* composite(const char16_t* name, Texmap* a, Texmap* b) {
    DescribedMap* m = described(TK_COMP_TEX_CLASS_ID, name);
    block(m)->SetValue(TkCompTex::source_a, 0, a);
    block(m)->SetValue(TkCompTex::source_b, 0, b);
    return m;
  }
  // A camera node at position with the field of view fov.
  INode* camera(const char16_t* name, const Point3& position, float fov) {
    INode* n = node(name);
    auto* cam = new HostCamera();
    cam->SetFOV(0, fov);
    n->SetObjectRef(cam);
    Matrix3 tm(1);
    tm.SetTrans(position);
    n->SetNodeTM(0, tm);
    return n;
  }
  // A node wearing a standard material whose diffuse map is map, over a triangle whose mesh
  // has the map channels listed.
  INode* wearer(const char16_t* name, Texmap* map, std::initializer_list<int> channels) {
    auto* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(3);
    tri->mesh.setNumFaces(1);
    tri->mesh.faces[0].setVerts(0, 1, 2);
    for (int ch : channels) {
      if (ch >= tri->mesh.getNumMaps()) tri->mesh.setNumMaps(ch + 1, TRUE);
      tri->mesh.setMapSupport(ch, TRUE);
    }
    INode* n = node(name);
    n->SetObjectRef(tri);
    StdMat* mtl = NewDefaultStdMat();
    mtl->SetSubTexmap(ID_DI, map);
    n->SetMtl(mtl);
    return n;
  }
};

TEST_F(ProjectionMapTest, OutputMapWrapsItsSubMapWithoutChangingIt) {
  // The sub-map applies its own output in place (a level of 0.5); the output map's level of 2
  // goes into a "TexOutput" of its own and leaves the sub-map's plugin as its own output left it.
  HostTexmap* sub = leaf(u"Leaf");
  addOutput(sub)->Block()->SetValue(StdTexoutGen::rgb_level, 0, 0.5f);
  DescribedMap* m = outputMap(u"Levels", sub);
  outputOf(m)->Block()->SetValue(StdTexoutGen::rgb_level, 0, 2.0f);
  TeskPlugin* result = exportTexmap(0, m, flags);
  EXPECT_EQ(nameOf(result), "Levels@tex_0_output");
  TeskPlugin* leafPlugin = plugin("Leaf@tex_1");
  EXPECT_EQ(ref(result, "texmap"), leafPlugin);
  EXPECT_EQ(value(result, "color_mult"), "acolor (2 2 2 1)");
  EXPECT_EQ(value(leafPlugin, "color_mult"), "acolor (0.5 0.5 0.5 1)");
  // Met again, nothing moves.
  EXPECT_EQ(exportTexmap(0, m, flags), result);
  EXPECT_EQ(value(leafPlugin, "color_mult"), "acolor (0.5 0.5 0.5 1)");
  textest::expectGolden(dump(), "projection_output.txt");

  // Neutral settings hand the sub-map's plugin through; a switched-off or missing sub-map
  // gives nothing.
  DescribedMap* neutral = outputMap(u"Neutral", leaf(u"Plain"));
  EXPECT_EQ(nameOf(exportTexmap(0, neutral, flags)), "Plain@tex_3");
  DescribedMap* off = outputMap(u"Off", leaf(u"Hidden"));
  block(off)->SetValue(OutputMap::map_on, 0, 0);
  EXPECT_EQ(exportTexmap(0, off, flags), nullptr);
  EXPECT_EQ(exportTexmap(0, outputMap(u"Empty", nullptr), flags), nullptr);
  EXPECT_EQ(plugin("Off@tex_4_output"), nullptr);
}

TEST_F(ProjectionMapTest, VertexColorReadsItsChannel) {
  DescribedMap* m = vertexColor(u"Paint", 0);
  block(m)->SetValue(VertexColorMap::component, 0, 2);
  TeskPlugin* texture = exportTexmap(0, m, flags);
  EXPECT_EQ(typeOfPlugin(texture), "TexUVW");
  TeskPlugin* generator = ref(texture, "uvwgen");
  EXPECT_EQ(nameOf(generator), "Paint@tex_0_uvwgen");
  EXPECT_EQ(value(generator, "uvw_channel"), "int 0");
  EXPECT_EQ(generator->getParam("uvwgen"), nullptr);
  EXPECT_EQ(value(texture, "component"), "int 2");
  textest::expectGolden(dump(), "projection_vertexcolor.txt");
  EXPECT_TRUE(warnings().empty());
}

// Channels the meshes cannot give: the map is exported as asked and the first node whose mesh
// lacks the channel is named once.
TEST_F(ProjectionMapTest, MissingVertexColorChannelsAreWarnedOnce) {
  struct Case {
    const char16_t* name;
    int channel;
    std::string warning;
  } cases[] = {
      {u"Colours", 0,
       "Vertex color map Colours reads map channel 0, which the mesh of node bare does not have (2 node(s))"},
      {u"Second", 2,
       "Vertex color map Second reads map channel 2, which the mesh of node painted does not have (3 node(s))"},
      {u"Beyond", 150, "Vertex color map Beyond reads map channel 150, which no mesh has (channels are 0 to 99)"},
      {u"Alpha", -2, "Vertex color map Alpha reads map channel -2, which no mesh has (channels are 0 to 99)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    log.messages.clear();
    DescribedMap* m = vertexColor(c.name, c.channel);
    wearer(u"painted", m, {0, 1});
    wearer(u"bare", m, {1});
    wearer(u"other bare", m, {});
    TeskPlugin* texture = exportTexmap(0, m, flags);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(value(ref(texture, "uvwgen"), "uvw_channel"), "int " + std::to_string(c.channel));
    EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
    // Met again: no second warning.
    exportTexmap(0, m, flags);
    EXPECT_EQ(warnings().size(), 1u);
  }
}

TEST_F(ProjectionMapTest, NestedProjectionsStandInForTheGeneratorsTheyProject) {
  INode* front = camera(u"Front", Point3(0, -100, 20), 0.5f);
  INode* side = camera(u"Side", Point3(100, 0, 20), 1.2f);
  // Outer projection from the front camera: a composite of (a leaf and vertex colours) and an
  // inner projection of another leaf from the side camera.
  DescribedMap* paint = vertexColor(u"Paint", 1);
  DescribedMap* frontAndPaint = composite(u"Front and paint", leaf(u"Front leaf"), paint);
  DescribedMap* inner = cameraMap(u"Inner", side, leaf(u"Side leaf"));
  DescribedMap* outer = cameraMap(u"Outer", front, composite(u"Both", frontAndPaint, inner));
  block(outer)->SetValue(CameraMap::hide_backface, 0, 0);

  TeskPlugin* result = exportTexmap(0, outer, flags);
  EXPECT_EQ(SceneExportState::uvwgenOverride, nullptr);
  EXPECT_EQ(nameOf(result), "Both@tex_1_colop");
  TeskPlugin* outerProjection = plugin("Outer@tex_0_uvwgenproj");
  TeskPlugin* innerProjection = plugin("Inner@tex_5_uvwgenproj");
  ASSERT_NE(outerProjection, nullptr);
  ASSERT_NE(innerProjection, nullptr);
  EXPECT_EQ(value(outerProjection, "type"), "int 8");
  EXPECT_EQ(value(outerProjection, "hide_backface"), "int 0");
  EXPECT_EQ(value(innerProjection, "hide_backface"), "int 1");
  // The generators made inside each projection take it; the inner one unwinds to the outer.
  EXPECT_EQ(ref(plugin("Front leaf@tex_3_uvwgen"), "uvwgen"), outerProjection);
  EXPECT_EQ(ref(plugin("Paint@tex_4_uvwgen"), "uvwgen"), outerProjection);
  EXPECT_EQ(ref(plugin("Side leaf@tex_6_uvwgen"), "uvwgen"), innerProjection);
  // One view for both, made from the first camera met.
  TeskPlugin* view = plugin(kCameraMapViewName);
  EXPECT_EQ(ref(outerProjection, "camera_view"), view);
  EXPECT_EQ(ref(innerProjection, "camera_view"), view);
  EXPECT_EQ(value(view, "fov"), "float 0.5");
  EXPECT_NE(value(view, "transform").find("(0 -100 20)"), std::string::npos) << value(view, "transform");
  EXPECT_EQ(value(view, "dont_affect_settings"), "int 1");
  textest::expectGolden(dump(), "projection_nested.txt");

  // A map met outside any projection has no projector, and the projection met again gives its
  // texture's plugin without changing anything.
  TeskPlugin* outside = exportTexmap(0, leaf(u"Outside"), flags);
  ASSERT_NE(ref(outside, "uvwgen"), nullptr);
  EXPECT_EQ(ref(ref(outside, "uvwgen"), "uvwgen"), nullptr);
  const std::string before = dump();
  EXPECT_EQ(exportTexmap(0, outer, flags), result);
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ProjectionMapTest, ProjectionsWithoutAUsableCameraWarnAndStayDefined) {
  INode* box = node(u"Box");
  box->SetObjectRef(CreateNewTriObject());
  DescribedMap* notCamera = cameraMap(u"From box", box, leaf(u"Leaf"));
  DescribedMap* noCamera = cameraMap(u"Nowhere", nullptr, nullptr);
  EXPECT_EQ(nameOf(exportTexmap(0, notCamera, flags)), "Leaf@tex_1");
  EXPECT_EQ(exportTexmap(0, noCamera, flags), nullptr);
  TeskPlugin* view = plugin("cameraMapView");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getParam("fov"), nullptr);
  EXPECT_EQ(ref(plugin("From box@tex_0_uvwgenproj"), "camera_view"), view);
  TeskPlugin* lonely = plugin("Nowhere@tex_2_uvwgenproj");
  ASSERT_NE(lonely, nullptr);
  EXPECT_EQ(lonely->getParam("camera_view"), nullptr);
  EXPECT_EQ(value(lonely, "type"), "int 8");
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "Camera map From box projects from node Box, which is not a camera; its view has no field "
                            "of view",
                            "Camera map Nowhere has no camera; its projection has no view"}));
}

}  // namespace
