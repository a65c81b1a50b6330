// Scene files with the described map classes: maps by their class names with their block's
// parameters by name, tables, node and map references, and meshes with vertex colours.
#include <gtest/gtest.h>

#include "platform/maxsdk/describedmaps.h"
#include "platform/scenedesc/tests/scenetest.h"

namespace {

// Loads one scene that uses many map classes together, then checks that each value written under a
// file name arrives under the matching parameter constant of the class. References are compared by
// pointer with the scene's own maps and nodes, so a copy or a wrong target would show. The same
// scene carries a mesh with a colour channel, and a second test covers the refusal of an unknown
// parameter name.
class SceneShadingMaps : public scenetest::HostTest {};

TEST_F(SceneShadingMaps, DescribedMapsByNameWithTheirParameters) {
  ASSERT_TRUE(Load(R"({
    "maps": {
      "Paint": {"class": "Vertex Color", "params": {"map": 0, "subid": 1}},
      "Bricks": {"class": "Checker"},
      "Relief": {"class": "Normal Bump", "params": {"normal_map": "Bricks", "mult_spin": 0.5, "flipgreen": true}},
      "Tiles": {"class": "Renderer Normal Map", "params": {"normal_map": "Bricks", "bump_map": {"class": "Renderer Bump Map"}}},
      "Slides": {"class": "Camera Map Per Pixel", "params": {"camera": "Projector", "texture": "Paint"}},
      "Levels": {"class": "Output", "params": {"map1": "Bricks", "rgb_level": 2}},
      "Ids": {"class": "Multi Texture", "params": {"texmap_used": [1, 0], "texmap_id": [3, 4], "texmap": ["Bricks", null],
              "mix_with_color": 1}},
      "Three": {"class": "Tri-Planar", "params": {"texture_y": "Bricks", "reference_node": "Projector", "size": 4}},
      "Wear": {"class": "User Color", "params": {"user_attribute": "wear"}},
      "Strands": {"class": "Hair Info"}, "Bends": {"class": "Curvature"}, "Wire": {"class": "Edges"},
      "Both": {"class": "Composite Texture", "params": {"sourceA": "Paint"}},
      "Flat": {"class": "Color Texture", "params": {"red": 0.25}}, "Value": {"class": "User Scalar"}
    },
    "objects": {"Tri": {"class": "Editable Mesh", "mesh": {"verts": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                "maps": [{"channel": 0, "verts": [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "faces": [[0, 1, 2]]}]}}},
    "nodes": [{"name": "Painted", "object": "Tri"}, {"name": "Projector", "object": {"class": "Free Camera"}}]
  })"));
  // Fetches block 0 of a library map by its name in the file.
  auto block = [&](const char* name) { return scene->Map(name)->GetParamBlock(0); };
  EXPECT_EQ(scene->Map("Paint")->ClassID(), VERTEX_COLOR_CLASS_ID);
  EXPECT_EQ(block("Paint")->GetInt(VertexColorMap::component), 1);
  EXPECT_EQ(block("Relief")->GetTexmap(NormalBumpMap::normal_map), scene->Map("Bricks"));
  // The file names and the constants differ for some parameters: mult_spin is read back as
  // normal_mult, and flipgreen as flip_green.
  EXPECT_FLOAT_EQ(block("Relief")->GetFloat(NormalBumpMap::normal_mult), 0.5f);
  EXPECT_EQ(block("Relief")->GetInt(NormalBumpMap::flip_green), 1);
  // This map is written inline as an object with its own class, so it has no name in the library
  // and can be reached only through the parameter that holds it.
  Texmap* bump = block("Tiles")->GetTexmap(TkNormalMap::bump_map);
  ASSERT_NE(bump, nullptr);
  EXPECT_EQ(bump->ClassID(), TK_BUMP_MAP_CLASS_ID);
  // Projector is a node from the nodes section, which stands after the maps in the text, so a map
  // may refer to a node that is described later.
  EXPECT_EQ(block("Slides")->GetINode(CameraMap::camera), scene->Node("Projector"));
  EXPECT_EQ(block("Slides")->GetTexmap(CameraMap::texture), scene->Map("Paint"));
  // rgb_level is checked on the output object the block refers to, not as a number in the block
  // itself.
  auto* output = static_cast<StdTexoutGen*>(block("Levels")->GetReferenceTarget(OutputMap::output));
  ASSERT_NE(output, nullptr);
  EXPECT_FLOAT_EQ(output->GetRGBAmt(0), 2.0f);
  IParamBlock2* ids = block("Ids");
  // The count is asserted before index 1 is read. The tables hold two slots each, and null in the
  // texmap list is accepted as a slot without a map.
  ASSERT_EQ(ids->Count(TkMultiTex::slot_id), 2);
  EXPECT_EQ(ids->GetInt(TkMultiTex::slot_id, 0, 1), 4);
  EXPECT_EQ(ids->GetTexmap(TkMultiTex::slot_map, 0, 0), scene->Map("Bricks"));
  EXPECT_EQ(ids->GetInt(TkMultiTex::combine), 1);
  EXPECT_EQ(block("Three")->GetINode(TkTriPlanar::ref_node), scene->Node("Projector"));
  EXPECT_FLOAT_EQ(block("Three")->GetFloat(TkTriPlanar::size), 4.0f);
  EXPECT_EQ(MSTR(block("Wear")->GetStr(TkUserColor::attribute)).ToUTF8(), "wear");
  // Value sets no parameters, and its unset string reads as a null pointer, not as empty text.
  EXPECT_EQ(block("Value")->GetStr(TkUserScalar::attribute), nullptr);
  // These classes are only checked for having a block; most of them are written with no parameters
  // or a single one.
  for (const char* name : {"Strands", "Bends", "Wire", "Both", "Flat"}) EXPECT_NE(block(name), nullptr) << name;
  EXPECT_FLOAT_EQ(block("Flat")->GetFloat(TkColorTex::red), 0.25f);

  // Vertex colours are map channel 0 of the mesh.
  auto* tri = static_cast<TriObject*>(scene->Node("Painted")->GetObjectRef()->FindBaseObject());
  EXPECT_TRUE(tri->GetMesh().mapSupport(0));
  // The mesh lists channel 0 alone, so channel 1 must not appear by itself.
  EXPECT_FALSE(tri->GetMesh().mapSupport(1));
  EXPECT_EQ(tri->GetMesh().mapVerts(0)[2], Point3(0.0f, 0.0f, 1.0f));
}

TEST_F(SceneShadingMaps, AParameterTheClassDoesNotHaveIsRefusedByName) {
  // Refusal returns empty text when the document loads, so an accepted parameter would fail both
  // searches below.
  const std::string error = Refusal(R"({"maps": {"Relief": {"class": "Normal Bump", "params": {"strength": 2}}}})");
  // The message has to give the JSON path down to the parameter, not just the map's name.
  EXPECT_NE(error.find("$.maps.Relief.params.strength"), std::string::npos) << error;
  // mult_spin is a parameter the class does have and the document does not mention, so it can only
  // come from the message listing accepted names.
  EXPECT_NE(error.find("mult_spin"), std::string::npos) << error;
}

}  // namespace
