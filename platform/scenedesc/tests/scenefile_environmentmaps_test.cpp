// Scene files with the sky, HDRI and soft box maps: their blocks' parameters by name, the soft
// box's gradient tables, the sky's sun node, the HDRI map's timing block and generator, and an
// HDRI map as the scene's environment.
#include <gtest/gtest.h>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/environmentmaps.h"
#include "platform/scenedesc/tests/scenetest.h"

namespace {

// Needs nothing beyond the host fixture.
class SceneEnvironmentMaps : public scenetest::HostTest {};

// Sky names a node that comes later in the file, and Box names another map, so references are
// resolved whatever the order of the sections.
TEST_F(SceneEnvironmentMaps, TheMapsByNameWithTheirParameters) {
  ASSERT_TRUE(Load(R"({
    "maps": {
      "Sky": {"class": "Sky Texture", "params": {"sun": "Aim", "sun_node": true, "turbidity": 6,
              "filter_color": [1, 0.5, 0.25]}},
      "Studio": {"class": "HDRI Map", "params": {"fileName": "maps/studio.exr", "mapType": 3, "horizontalRotation": 0.5,
                 "color_space": 1}},
      "Box": {"class": "Soft Box", "params": {"base_tex": "Studio", "grad_vert_pos": [0, 0.5, 1],
              "grad_vert_col": [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "noise_levels": 6}}
    },
    "environment": {"map": "Studio", "useMap": true},
    "nodes": [{"name": "Aim", "position": [0, 0, 10]}]
  })"));
  IParamBlock2* sky = scene->Map("Sky")->GetParamBlockByID(0);
  EXPECT_EQ(scene->Map("Sky")->ClassID(), TK_SKY_TEXTURE_CLASS_ID);
  // The names in the file differ from the identifiers here: "sun" fills the parameter called
  // sun_node, and the file's "sun_node" is the switch read as manual_sun_node.
  EXPECT_EQ(sky->GetINode(TkSky::sun_node), scene->Node("Aim"));
  EXPECT_EQ(sky->GetInt(TkSky::manual_sun_node), 1);
  EXPECT_FLOAT_EQ(sky->GetFloat(TkSky::turbidity), 6.0f);
  EXPECT_EQ(sky->GetColor(TkSky::filter_color), Color(1, 0.5f, 0.25f));

  Texmap* studio = scene->Map("Studio");
  IParamBlock2* hdri = studio->GetParamBlockByID(0);
  EXPECT_EQ(MSTR(hdri->GetStr(TkHDRI::file)).ToUTF8(), "maps/studio.exr");
  EXPECT_EQ(hdri->GetInt(TkHDRI::map_type), 3);
  EXPECT_FLOAT_EQ(hdri->GetFloat(TkHDRI::horiz_rotation), 0.5f);
  EXPECT_EQ(hdri->GetInt(TkHDRI::color_space), 1);
  ASSERT_NE(studio->GetParamBlock(2), nullptr);
  // The file sets nothing in this block, so 1.0 is its default and the block exists without being
  // mentioned.
  EXPECT_FLOAT_EQ(studio->GetParamBlock(2)->GetFloat(TkHDRI::playback_rate), 1.0f);
  ASSERT_NE(studio->GetReference(TkHDRI::kUVGenRef), nullptr);
  // The generator and the output are made with the map; the file names neither.
  EXPECT_EQ(studio->GetReference(TkHDRI::kUVGenRef)->SuperClassID(), UVGEN_CLASS_ID);
  ASSERT_NE(studio->GetReference(TkHDRI::kOutputRef), nullptr);
  EXPECT_EQ(studio->GetReference(TkHDRI::kOutputRef)->SuperClassID(), TEXOUTPUT_CLASS_ID);
  // The environment holds the same map object as the library, not a copy.
  EXPECT_EQ(GetCOREInterface()->GetEnvironmentMap(), studio);

  Texmap* box = scene->Map("Box");
  IParamBlock2* b = box->GetParamBlockByID(0);
  EXPECT_EQ(b->GetTexmap(TkSoftbox::base_tex), studio);
  // Of its possible inputs only base_tex counts as a sub-map here.
  EXPECT_EQ(box->NumSubTexmaps(), 1);
  ASSERT_EQ(b->Count(TkSoftbox::grad_vert_pos), 3);
  // The last argument is the index, so this is the middle of the three positions, 0.5.
  EXPECT_FLOAT_EQ(b->GetFloat(TkSoftbox::grad_vert_pos, 0, 1), 0.5f);
  // A nested array becomes one point for each row; row 2 is blue.
  EXPECT_EQ(b->GetPoint3(TkSoftbox::grad_vert_col, 0, 2), Point3(0, 0, 1));
  EXPECT_EQ(b->GetInt(TkSoftbox::noise_levels), 6);
}

}  // namespace
