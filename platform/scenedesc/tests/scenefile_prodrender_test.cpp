// The production renderer's settings from a scene file, on the production plug-in loaded the way
// the host loads it.
#include "platform/scenedesc/tests/scenetest.h"

#ifdef TK_PRODRENDER_PATH
#include "platform/prodrender/entry.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {

// Loads the renderer plug-in once for the whole suite, then sends scene texts through the loader
// and reads the results back from the renderer's parameter blocks by number. Settings are written
// by parameter id or by name, and reading by id shows that both routes reach the same storage.
// Refused texts are checked for the place and the reason in their message. The last test loads the
// JSON sample embedded in the readme.
#define TKRENDER_CLASS Class_ID(0x73bab286, 0x77f8fd0c)

// The plug-in is loaded before the first test and unloaded after the last, so index_ is static and
// shared by the tests.
class SceneProdRender : public HostTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    index_ = TheDllDir().LoadDll(TK_PRODRENDER_PATH, &error);
    ASSERT_GE(index_, 0) << error;
  }
  static void TearDownTestSuite() { TheDllDir().UnloadDll(index_); }
  static int index_;
};
// Starts negative, the range that SetUpTestSuite treats as a failed load.
int SceneProdRender::index_ = -1;

TEST_F(SceneProdRender, BlocksOfTheProductionRendererByIdAndName) {
  ASSERT_TRUE(Load(R"({
    "materials": {"Clay": {"class": "Standard", "params": {"diffuse": [0.7, 0.7, 0.7]}}},
    "renderers": {"production": {"class": "Tesk", "blocks": [
      {"id": 10, "params": {"98": 1, "99": 60.5, "73": 0.25}},
      {"id": 14, "params": {"options_overrideMtl_on": 1, "219": "Clay", "227": 1}},
      {"id": 16, "params": {"234": 1}}]}}})"));
  Renderer* r = GetCOREInterface()->GetProductionRenderer(false);
  ASSERT_TRUE(r);
  // The directory must hold the very descriptor that LibClassDesc(0) returns, not another one with
  // equal ids.
  EXPECT_EQ(TheDllDir().ClassDir().FindClass(RENDERER_CLASS_ID, TKRENDER_CLASS), LibClassDesc(0));
  EXPECT_EQ(r->ClassID(), TKRENDER_CLASS);
  EXPECT_EQ(r, scene->GetRenderer(RS_Production));
  IParamBlock2* camera = r->GetParamBlockByID(10);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->GetInt(98), 1);
  EXPECT_FLOAT_EQ(camera->GetFloat(99), 60.5f);
  EXPECT_FLOAT_EQ(camera->GetFloat(73), 0.25f);
  IParamBlock2* options = r->GetParamBlockByID(14);
  // The file sets this one by its name, options_overrideMtl_on, while its neighbours 219 and 227
  // are set by id.
  EXPECT_EQ(options->GetInt(218), 1);
  EXPECT_EQ(options->GetMtl(219), scene->Material("Clay"));
  EXPECT_EQ(options->GetInt(227), 1);
  EXPECT_EQ(r->GetParamBlockByID(16)->GetInt(234), 1);
  // Values the file leaves alone keep the class's defaults.
  EXPECT_EQ(r->GetParamBlockByID(4)->GetInt(15), 0);
}

TEST_F(SceneProdRender, UnknownParametersOfTheRendererAreNamed) {
  std::string message = Refusal(R"({"renderers": {"production": {"class": "Tesk", "blocks": [
      {"id": 10, "params": {"camera_fvo": 30}}]}}})");
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // The list of accepted names that follows in the message is left unchecked.
  EXPECT_EQ(
      message.rfind("test.json: $.renderers.production.blocks[0].params.camera_fvo: unknown parameter of block 10 "
                    "(expected a parameter name or id: ",
                    0),
      0u)
      << message;
  // The class itself was found, yet the refused load must not leave its renderer assigned.
  EXPECT_EQ(GetCOREInterface()->GetProductionRenderer(false), nullptr);
}

// The example scene of the settings sets the renderer's GI, sampler and output by name.
TEST_F(SceneProdRender, TheSettingsExampleSetsGISamplerAndOutputByName) {
  std::string text, error;
  ASSERT_TRUE(ReadTextFile(Example("settings.json"), text, &error)) << error;
  ASSERT_TRUE(Load(text));
  Renderer* r = GetCOREInterface()->GetProductionRenderer(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ClassID(), TKRENDER_CLASS);
  EXPECT_EQ(r->GetParamBlockByID(4)->GetInt(15), 1);  // GI on
  EXPECT_EQ(r->GetParamBlockByID(4)->GetInt(16), 2);  // brute force first
  EXPECT_EQ(r->GetParamBlockByID(2)->GetInt(42), 3);  // the progressive image sampler
  ReferenceTarget* filter = r->GetParamBlockByID(2)->GetReferenceTarget(185);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->SuperClassID(), FILTER_KERNEL_CLASS_ID);
  EXPECT_EQ(filter->ClassID(), Class_ID(0x77912331, 0));  // a Gaussian filter
  EXPECT_FLOAT_EQ(r->GetParamBlockByID(2)->GetFloat(7), 2.0f);
  EXPECT_EQ(r->GetParamBlockByID(22)->GetInt(307), 4);  // its subdivisions
  EXPECT_FLOAT_EQ(r->GetParamBlockByID(22)->GetFloat(308), 0.02f);
  EXPECT_FLOAT_EQ(r->GetParamBlockByID(12)->GetFloat(97), 0.005f);
  EXPECT_EQ(r->GetParamBlockByID(15)->GetInt(225), 1);
  // Both sides are wrapped in MSTR so that their text is compared; two bare character pointers
  // would compare addresses.
  EXPECT_EQ(MSTR(r->GetParamBlockByID(15)->GetStr(226)), MSTR(u"C:\\renders\\settings_demo.exr"));
  EXPECT_EQ(GetCOREInterface()->GetRendWidth(), 400);
}

// Values outside what the renderer's dialogs allow are refused with the range.
TEST_F(SceneProdRender, OutOfRangeSettingsAreRefused) {
  std::string message = Refusal(R"({"renderers": {"production": {"class": "Tesk", "blocks": [
      {"id": 22, "params": {"progressive_threshold": 3}}]}}})");
  EXPECT_NE(
      message.find("$.renderers.production.blocks[0].params.progressive_threshold: expected a number from 0 to 1"),
      std::string::npos)
      << message;
}

TEST_F(SceneProdRender, TheFormatExampleOfTheReadmeLoads) {
  std::string text, error;
  ASSERT_TRUE(ReadTextFile(Example("README.md"), text, &error)) << error;
  size_t begin = text.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  // The opening fence is 8 characters long with its line break, so begin now stands on the first
  // character of the JSON. A fence at 100 and a closing one found at 508 give begin 108 and a
  // length of 400.
  begin += 8;
  std::string doc = text.substr(begin, text.find("\n```", begin) - begin);
  ASSERT_TRUE(Load(doc));
  // Comparing pointers shows that the node uses the library object itself, not a copy.
  EXPECT_EQ(scene->Node("Box02")->GetObjectRef(), scene->Object("Crate"));
  EXPECT_EQ(scene->Node("Sun01")->GetObjectRef()->ClassID(), SUN_LIGHT_CLASS_ID);
  // Loading only records the edit; the test does not apply it.
  EXPECT_EQ(scene->Edits().Count(), 1u);
}

}  // namespace

#endif
