// The sky map: following the scene's sun (one parameter), its own sun node, no sun at all, skies
// without the model parameters or whose reads of them fail, and a second translation.
#include <string>
#include <vector>

#include "export/scene/light_own.h"
#include "export/textures/patternmaps.h"
#include "export/textures/skytex.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/environmentmaps.h"
#include "platform/scenedesc/scenefile.h"

namespace {

using TUtils::TeskPlugin;

// The tests load a small scene with one map called "Sky", translate it and check which sun node
// getSunNode() reports and what the plugin carries. A sun in the scene reduces the sky to a
// reference to that light; with no sun, or with the sky's own node switched on, its settings are
// written instead. Warnings are collected here through a callback that SetUp installs and TearDown
// removes. Load has to run before translateSky, which looks the map up in the loaded scene.
std::vector<std::string> unsupported;

class SkyTexTest : public maptest::MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    installOwnLightWriters();
    registerSkyTranslator();
    unsupported.clear();
    setTexUnsupportedWarning([](const char* text) { unsupported.push_back(text); });
  }
  void TearDown() override {
    setTexUnsupportedWarning(nullptr);
    MapTest::TearDown();
  }
  // Both arguments are JSON fragments pasted into the scene text: nodes is a comma-separated list
  // of objects, skyParams a list of members without braces. Either may be empty.
  void Load(const std::string& nodes, const std::string& skyParams) {
    std::string error;
    scene = scenedesc::LoadSceneText("{\"maps\": {\"Sky\": {\"class\": \"Sky Texture\", \"params\": {" + skyParams +
                                         "}}}, \"nodes\": [" + nodes + "]}",
                                     "sky.json", &error);
    ASSERT_TRUE(scene) << error;
  }
  TeskPlugin* translateSky() { return exportTexmap(0, scene->Map("Sky"), flags); }
  std::unique_ptr<scenedesc::Scene> scene;
};

const char* const kSun =
    "{\"name\": \"Sun\", \"object\": {\"class\": \"Sun Light\"}, \"position\": [0, 0, 100], \"rotation\": [-30, 0, 0]}";
const char* const kOwnNode = "{\"name\": \"Aim\", \"position\": [1, 2, 3]}";

TEST_F(SkyTexTest, AScenesSunIsTheOnlyParameter) {
  Load(kSun, "\"turbidity\": 5");
  TeskPlugin* sky = translateSky();
  ASSERT_TRUE(sky);
  // The names come joined by spaces, so this exact match also proves that the turbidity of 5 was
  // not written.
  EXPECT_EQ(paramNames(sky), "sun");
  TeskPlugin* sun = ref(sky, "sun");
  ASSERT_TRUE(sun);
  EXPECT_EQ(typeOfPlugin(sun), "SunLight");
  EXPECT_EQ(getSunNode(), scene->Node("Sun"));
  EXPECT_TRUE(unsupported.empty());
}

// Without a sun the sky warns and carries its own settings, in the plugin's order.
TEST_F(SkyTexTest, WithoutASunTheSkysOwnSettingsAndAWarning) {
  // Only four settings are given; the remaining names in the expected list show that the others
  // are written at their defaults as well.
  Load("", "\"turbidity\": 4, \"ozone\": 0.5, \"sky_model\": 2, \"horiz_illum\": 12000");
  TeskPlugin* sky = translateSky();
  ASSERT_TRUE(sky);
  EXPECT_EQ(unsupported, std::vector<std::string>{kSkyWithoutSunWarning});
  EXPECT_EQ(getSunNode(), nullptr);
  EXPECT_EQ(paramNames(sky),
            "turbidity ozone water_vapour intensity_multiplier size_multiplier filter_color invisible sky_model "
            "horiz_illum ground_albedo blend_angle horizon_offset transform up_vector");
  EXPECT_EQ(value(sky, "turbidity"), "float 4");
  EXPECT_EQ(value(sky, "sky_model"), "int 2");
  EXPECT_EQ(value(sky, "horiz_illum"), "float 12000");
  EXPECT_EQ(value(sky, "transform"), "transform ((1 0 0) (0 1 0) (0 0 1)) (0 0 0)");
  EXPECT_EQ(value(sky, "up_vector"), "vector (0 0 1)");
}

TEST_F(SkyTexTest, ASkyOnItsOwnNodeTakesThatNodesTransformAndClearsTheScenesSun) {
  struct Case {
    const char* what;
    std::string params;
    std::string transform;
  } cases[] = {
      {"its own node", "\"sun_node\": true, \"sun\": \"Aim\"", "transform ((1 0 0) (0 1 0) (0 0 1)) (1 2 3)"},
      {"its own node left empty", "\"sun_node\": true", "transform ((1 0 0) (0 1 0) (0 0 1)) (0 0 0)"},
  };
  flags.nodeFlags |= kTexFlagReplace;  // each case makes its plugin anew
  for (const Case& c : cases) {
    Load(std::string(kSun) + "," + kOwnNode, c.params);
    // The sun is set by hand beforehand, so finding null after the translation proves that the sky
    // cleared it, although the scene still contains a sun.
    setSunNode(scene->Node("Sun"));
    TeskPlugin* sky = translateSky();
    ASSERT_TRUE(sky) << c.what;
    EXPECT_EQ(getSunNode(), nullptr) << c.what;
    // The switch for the sky's own node is enough to avoid the warning, even when no node is
    // chosen.
    EXPECT_TRUE(unsupported.empty()) << c.what;
    EXPECT_EQ(ref(sky, "sun"), nullptr) << c.what;
    EXPECT_EQ(value(sky, "transform"), c.transform) << c.what;
    // The export state and the texture names are cleared while the scene still exists; the next
    // case loads another map under the same name.
    endSceneExport();
    clearTextureNames();
    scene.reset();
  }
}

// A sky of a host version without the model and horizon illumination, or whose reads of them
// fail, gets neither; the rest as usual.
TEST_F(SkyTexTest, TheModelParametersOnlyWhenTheBlockHasAndReadsThem) {
  Load("", "\"sky_model\": 1");
  IParamBlock2* block = scene->Map("Sky")->GetParamBlockByID(0);
  // Only the read of "sky_model" fails, yet "horiz_illum" is expected to be missing too: the two
  // are written together or not at all. "ground_albedo" shows that the failure does not stop the
  // rest.
  block->SetThrowOnRead(TkSky::sky_model);
  TeskPlugin* thrown = translateSky();
  ASSERT_TRUE(thrown);
  EXPECT_EQ(value(thrown, "sky_model"), "");
  EXPECT_EQ(value(thrown, "horiz_illum"), "");
  EXPECT_NE(value(thrown, "ground_albedo"), "");
  block->SetThrowOnRead(TkSky::sky_model, false);

  // A block that lacks them: the host sky of an older version, as a generic map.
  HostTexmap* old = map(TK_SKY_MAP_CLASS_ID, u"Old sky");
  static const std::vector<DescribedParam> params = {DescribedValue(TkSky::turbidity, u"turbidity", TYPE_FLOAT, 3),
                                                     DescribedValue(TkSky::ozone, u"ozone", TYPE_FLOAT, 0.35f)};
  old->AddParamBlock(DescribedBlockDesc(params));
  TeskPlugin* older = exportTexmap(0, old, flags);
  ASSERT_TRUE(older);
  EXPECT_EQ(value(older, "sky_model"), "");
  EXPECT_EQ(value(older, "turbidity"), "float 3");
}

TEST_F(SkyTexTest, ASecondTranslationSearchesTheSunAgainButKeepsThePlugin) {
  Load(kSun, "");
  TeskPlugin* first = translateSky();
  // Clearing the node by hand makes the next check meaningful: only a new search can bring it
  // back.
  setSunNode(nullptr);
  EXPECT_EQ(translateSky(), first);
  EXPECT_EQ(getSunNode(), scene->Node("Sun"));
  EXPECT_EQ(paramNames(first), "sun");
}

}  // namespace

namespace {

TEST_F(SkyTexTest, GoldenDumpOfTheSkysOwnSettings) {
  // With its own node the sky needs no sun in the scene, so the dump holds its full settings.
  Load(kOwnNode,
       "\"sun_node\": true, \"sun\": \"Aim\", \"turbidity\": 2.5, \"filter_color\": [1, 0.9, 0.8], "
       "\"sky_model\": 3, \"invisible\": true");
  ASSERT_TRUE(translateSky());
  textest::expectGolden(dump(), "sky_own_settings.txt");
}

}  // namespace
