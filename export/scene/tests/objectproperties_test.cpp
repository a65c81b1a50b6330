// Object properties: the user-property filter and readers, when each wrapper material is made
// and what it holds, and the wrappers' exclude lists filled after the scene pass.
#include <string>

#include <gtest/gtest.h>

#include "export/scene/node_export.h"
#include "export/scene/objectproperties.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/objectpropertiesca.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "testsupport/commalocale.h"
#include "testsupport/filefaults.h"

namespace {

using exporttest::ExportTest;
using TUtils::TeskPlugin;

// Adds the object property fills to the base fixture and puts back the two static values that its
// tests change.
class ObjectPropertiesTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    TheLog()->clear();
    GetCOREInterface()->SetTime(0, FALSE);
    installObjectPropertyFills();
  }
  void TearDown() override {
    SceneExportState::motionBlur = 0;
    NodeTranslators::material = exportWireColorMtl;
    ExportTest::TearDown();
  }
  // A first export with no previous plugin and with flags of its own, so calls do not influence
  // each other.
  TeskPlugin* exportFull(INode* n) {
    NodeUpdateFlags f;
    f.setFullExport();
    return exportNode(n, nullptr, nullptr, &f, nullptr);
  }
  std::string paramText(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  // Gives "none" for a missing plugin or type, so a failed check prints a readable text instead of
  // building a string from null.
  static std::string typeOf(TeskPlugin* p) {
    const char* t = p ? TUtils::pluginTypeName(p) : nullptr;
    return t ? t : "none";
  }
};

TEST_F(ObjectPropertiesTest, ObjectPropertiesFilterDropsOnlyTheRenderersKeys) {
  struct Case {
    const char16_t* buffer;
    const char* text;
  };
  // Blanks are treated by position. In "  key  =  value  " those beside '=' go, while those before
  // the key and after the value stay, which gives "  key=value  ;". Each kept entry ends in ';',
  // also the last one without a line end.
  const Case cases[] = {
      {u"", ""},
      {u"a = 1\r\nTesk_GI_Generate = false\r\nflag\r\n", "a=1;flag;"},
      {u"  key  =  value  \r\n", "  key=value  ;"},
      {u"x=1\ny=2\r\n", "x=1\ny=2;"},  // a line feed alone does not end a line
      {u"a=b=c", "a=b=c;"},            // the key ends at the last '='
      {u"\r\n\r\nonly", "only;"},
      // Keys are recognised with white space around them, in their own spelling only.
      {u"  Tesk_Matte_Enable   = true\r\n Ignore_In_TeskJx \r\nkeep", "keep;"},
      {u"Tesk_GI_Multipier=2\r\nTesk_GI_Multiplier=2", "Tesk_GI_Multiplier=2;"},
      {u"Tesk_Anything = 1\r\nTesk_Has_Toon_Outlines=1\r\nTesk_Diffuse_Subdivs=8", "Tesk_Anything=1;"},
      {u"tesk_gi_generate=0", "tesk_gi_generate=0;"},  // the key set is case-sensitive
  };
  for (const Case& c : cases) {
    TUtils::CharString text("");
    filterUserProperties(c.buffer, text);
    EXPECT_STREQ(text.ptr(), c.text) << TUtils::CharString(c.buffer).ptr();
  }
  TUtils::CharString kept("pre;");
  // Null and empty buffers must leave the text already in the output as it is, so neither call may
  // clear it.
  filterUserProperties(nullptr, kept);
  filterUserProperties(u"", kept);
  EXPECT_STREQ(kept.ptr(), "pre;");
  // Every key of the renderer is filtered, one line each.
  std::u16string all;
  // Built from the key table itself, so a key added there is tested without a change here.
  for (const char16_t* key : PropertyKeys::kAll) all += std::u16string(key) + u"=1\r\n";
  TUtils::CharString none("");
  filterUserProperties(all.c_str(), none);
  EXPECT_STREQ(none.ptr(), "");
}

TEST_F(ObjectPropertiesTest, ObjectPropertiesFloatReadsEitherDecimalPointAndBoundsLongTexts) {
  INode* n = node(u"n");
  struct Case {
    const char16_t* value;
    float expected;
  };
  // A decimal comma reads like a point. Text that is no number still counts as found and gives 0,
  // as opposed to a missing key, which returns false.
  const Case cases[] = {{u"0.5", 0.5f}, {u"0,5", 0.5f}, {u"-2.25", -2.25f}, {u"abc", 0.0f}, {u"1e3", 1000.0f}};
  for (const Case& c : cases) {
    n->SetUserPropBuffer(MSTR(u"k = ") + MSTR(c.value));
    // A value that no case expects, so a reader that returns true without writing would be
    // noticed.
    float v = -99.0f;
    EXPECT_TRUE(readUserPropFloat(n, u"k", &v));
    EXPECT_FLOAT_EQ(v, c.expected) << TUtils::CharString(c.value).ptr();
  }
  float untouched = 7.0f;
  EXPECT_FALSE(readUserPropFloat(n, u"missing", &untouched));
  // On a missing key the caller's value stays, so callers can set their default before the call.
  EXPECT_FLOAT_EQ(untouched, 7.0f);
  EXPECT_FALSE(readUserPropFloat(nullptr, u"k", &untouched));
  // A value far longer than the number buffer reads its leading number.
  std::u16string longValue = u"0.25" + std::u16string(400, u'7');
  n->SetUserPropBuffer(MSTR(u"k=") + MSTR(longValue.c_str()));
  float v = 0.0f;
  EXPECT_TRUE(readUserPropFloat(n, u"k", &v));
  // The digits beyond the first few lie below the tolerance, so the result holds wherever the long
  // text is cut, as long as the cut keeps the leading digits.
  EXPECT_NEAR(v, 0.2577777f, 1e-6f);
}

// In a child process: the locale stays the child's.
TEST_F(ObjectPropertiesTest, ObjectPropertiesFloatReadsBothPointsUnderADecimalComma) {
  testsupport::TempFolder dir;
  INode* n = node(u"n");
  // The function's text is the outcome: empty for success, otherwise a message for the parent. A
  // text that begins with "unavailable" leads to the skip below.
  const testsupport::ChildResult child = testsupport::runInChild([&]() -> std::string {
    if (testsupport::makeCommaLocale(dir).empty()) return "unavailable: no de_DE locale could be built with localedef";
    for (const char16_t* text : {u"k=0.5", u"k=0,5"}) {
      n->SetUserPropBuffer(text);
      float v = 0.0f;
      // An exact comparison is right here because 0.5 has an exact float value. A parser that
      // stops at the wrong decimal sign would give 0.
      if (!readUserPropFloat(n, u"k", &v) || v != 0.5f) return "read " + std::to_string(v);
    }
    return "";
  });
  // Tested before the exit state, so a machine without the locale skips the test and does not fail
  // it.
  if (child.unavailable) GTEST_SKIP() << child.message;
  EXPECT_TRUE(child.exited) << child.message;
  EXPECT_EQ(child.code, 0) << child.message;
}

TEST_F(ObjectPropertiesTest, ObjectPropertiesSamplesDurationAndFluidReads) {
  INode* n = node(u"n");
  struct SampleCase {
    const char16_t* props;
    int samples;
  };
  // The count is used only when the default is switched off explicitly. A negative or missing
  // count gives 0, which is also the answer while the default applies.
  const SampleCase samples[] = {{u"", 0},
                                {u"Tesk_MoBlur_GeomSamples=5", 0},
                                {u"Tesk_MoBlur_DefaultGeomSamples=false\r\nTesk_MoBlur_GeomSamples=5", 5},
                                {u"Tesk_MoBlur_DefaultGeomSamples=false\r\nTesk_MoBlur_GeomSamples=-3", 0},
                                {u"Tesk_MoBlur_DefaultGeomSamples=false", 0}};
  for (const SampleCase& c : samples) {
    n->SetUserPropBuffer(c.props);
    EXPECT_EQ(getNodeGeomSamples(n), c.samples) << TUtils::CharString(c.props).ptr();
  }
  // Without a production renderer the override off takes the node's own duration.
  struct DurationCase {
    const char16_t* props;
    float duration;
  };
  // A missing override key behaves as if the override were on, so the node's duration of 3 counts
  // only after "false". A negative or missing duration falls back to 1.
  const DurationCase durations[] = {{u"", 1.0f},
                                    {u"Tesk_MoBlur_Override_Duration=3", 1.0f},
                                    {u"Tesk_MoBlur_Override=false\r\nTesk_MoBlur_Override_Duration=3", 3.0f},
                                    {u"Tesk_MoBlur_Override=false\r\nTesk_MoBlur_Override_Duration=-2", 1.0f},
                                    {u"Tesk_MoBlur_Override=false", 1.0f}};
  for (const DurationCase& c : durations) {
    n->SetUserPropBuffer(c.props);
    EXPECT_FLOAT_EQ(getNodeMotionBlurDuration(n), c.duration) << TUtils::CharString(c.props).ptr();
  }

  n->SetUserPropBuffer(
      u"Tesk_GI_VisibleToRefractions=false\r\nTesk_GI_GenerateMultipier=0\r\nTesk_GI_Multipier=2.5\r\n"
      u"Tesk_Caustics_Multipier=0.5\r\nTesk_Caustics_Receive=false");
  n->SetPrimaryVisibility(FALSE);
  // Left without values on purpose: the reader gets them by reference and has to write each one on
  // both calls.
  bool refl, refr, gi, camera, shadows, genGI, recGI, genC, recC;
  float genMult, recMult, caustMult;
  readObjectRenderProperties(n, refl, refr, gi, camera, shadows, genGI, recGI, genMult, recMult, genC, recC, caustMult);
  EXPECT_TRUE(refl);
  EXPECT_FALSE(refr);
  EXPECT_TRUE(gi);
  EXPECT_FALSE(camera);
  EXPECT_TRUE(shadows);
  EXPECT_FALSE(genGI);  // a multiplier of 0 switches generation off
  EXPECT_TRUE(recGI);
  // The multiplier is reported as read, and the generate flag is what changes to false. The
  // receive multiplier of 2.5 leaves its flag on.
  EXPECT_FLOAT_EQ(genMult, 0.0f);
  EXPECT_FLOAT_EQ(recMult, 2.5f);
  EXPECT_TRUE(genC);
  EXPECT_FALSE(recC);
  EXPECT_FLOAT_EQ(caustMult, 0.5f);
  // Secondary visibility off clears both reflections and refractions.
  n->SetSecondaryVisibility(FALSE);
  // With the buffer emptied the remaining settings return to their defaults, so the two false
  // results come from secondary visibility alone.
  n->SetUserPropBuffer(u"");
  readObjectRenderProperties(n, refl, refr, gi, camera, shadows, genGI, recGI, genMult, recMult, genC, recC, caustMult);
  EXPECT_FALSE(refl);
  EXPECT_FALSE(refr);
  EXPECT_TRUE(genGI && recGI && genC && recC);
}

TEST_F(ObjectPropertiesTest, ObjectPropertiesWrapperOnlyWhenASettingIsNotNeutral) {
  TeskPlugin* base = make("base", "MtlSingleBRDF");
  INode* n = node(u"n");
  struct Case {
    const char16_t* props;
    bool wrapped;
    const char* param;  // checked when wrapped
    const char* value;
  };
  // Settings are compared with their neutral value within a tolerance: a multiplier of 1.0005
  // makes no wrapper, 1.002 does. The long decimals, such as 1.00199997, are the nearest float
  // written out with nine digits. A generate switch of false is exported as a factor of 0.
  const Case cases[] = {
      {u"", false, nullptr, nullptr},
      {u"Tesk_GI_Multipier = 1.0005", false, nullptr, nullptr},
      {u"Tesk_GI_Multipier = 1.002", true, "receive_gi", "float 1.00199997"},
      {u"Tesk_GI_Generate = false", true, "generate_gi", "float 0"},
      {u"Tesk_GI_Generate=true\r\nTesk_GI_GenerateMultipier=0.5", true, "generate_gi", "float 0.5"},
      {u"Tesk_Matte_ShadowColor = [ 0 , 0 , 0 ] ", false, nullptr, nullptr},
      {u"Tesk_Matte_ShadowColor = [ 0.5 , 0.25 , 1 ] ", true, "shadow_tint_color", "color (0.5 0.25 1)"},
      {u"Tesk_Matte_ShadowColor = red", false, nullptr, nullptr},  // unreadable: black
      {u"Tesk_Matte_Enable = true", true, "matte_surface", "int 1"},
      {u"Tesk_Secondary_Matte_Enable = true", true, "matte_for_secondary_rays", "int 2"},
      {u"Tesk_Matte_Alpha = -1", true, "alpha_contribution", "float -1"},
      {u"Tesk_Matte_Shadows = 1", true, "shadows", "int 1"},
      {u"Tesk_Matte_ShadowAlpha = 1", true, "affect_alpha", "int 1"},
      {u"Tesk_Matte_ShadowBrightness = 0.5", true, "shadow_brightness", "float 0.5"},
      {u"Tesk_Matte_ReflectionAmount = 0", true, "reflection_amount", "float 0"},
      {u"Tesk_Matte_RefractionAmount = 0.2", true, "refraction_amount", "float 0.200000003"},
      {u"Tesk_Matte_GIAmount = 0.9", true, "gi_amount", "float 0.899999976"},
      {u"Tesk_Matte_GI_OtherMattes = false", true, "no_gi_on_other_mattes", "int 0"},
      {u"Tesk_Generate_Render_Elements = false", true, "generate_render_elements", "int 0"},
  };
  for (const Case& c : cases) {
    n->SetUserPropBuffer(c.props);
    TeskPlugin* top = applyMtlWrapperProperties(n, "Box", base);
    const std::string label = TUtils::CharString(c.props).ptr();
    if (!c.wrapped) {
      // With neutral settings the material itself comes back, not a wrapper with default values
      // around it.
      EXPECT_EQ(top, base) << label;
      continue;
    }
    ASSERT_NE(top, base) << label;
    EXPECT_EQ(typeOf(top), "MtlWrapper") << label;
    EXPECT_STREQ(factory().getSceneName(top), "Box_mtlwrapper_teskprops");
    EXPECT_EQ(paramText(top, "base_material"), "plugin \"base\"") << label;
    EXPECT_EQ(paramText(top, c.param), c.value) << label;
    // A wrapper gets its full set of parameters, whichever single setting was the reason for it.
    EXPECT_EQ(top->getNumParams(), 15) << label;
  }
  n->SetUserPropBuffer(u"Tesk_Matte_Enable = true");
  // A null name is taken as empty, so only the suffix remains.
  EXPECT_STREQ(factory().getSceneName(applyMtlWrapperProperties(n, nullptr, base)), "_mtlwrapper_teskprops");

  // One node in either exclude list makes a wrapper, whatever else is neutral.
  n->SetUserPropBuffer(u"");
  INode* other = node(u"other");
  for (ParamID list : {ObjectPropertiesAttrib::reflection_list, ObjectPropertiesAttrib::refraction_list}) {
    IParamBlock2* block = ObjectPropertiesOf(n)->Block();
    // Both lists are emptied in each round, otherwise the entry of the first round would be the
    // reason for the wrapper in the second.
    block->SetCount(ObjectPropertiesAttrib::reflection_list, 0);
    block->SetCount(ObjectPropertiesAttrib::refraction_list, 0);
    // Confirms that the node is neutral again, so the wrapper below can only come from the one
    // list entry.
    EXPECT_EQ(applyMtlWrapperProperties(n, "Box", base), base);
    // The table needs its size before an entry can be written at index 0.
    block->SetCount(list, 1);
    block->SetValue(list, 0, other, 0);
    EXPECT_EQ(typeOf(applyMtlWrapperProperties(n, "Box", base)), "MtlWrapper") << list;
  }
}

TEST_F(ObjectPropertiesTest, ObjectPropertiesRenderStatsForEveryHiddenRayKind) {
  TeskPlugin* base = make("base", "MtlSingleBRDF");
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*prepare)(INode*);
    const char* param;
    const char* value;
  };
  const Case cases[] = {
      {"neutral", [](INode*) {}, nullptr, nullptr},
      {"camera", [](INode* n) { n->SetPrimaryVisibility(FALSE); }, "camera_visibility", "int 0"},
      {"secondary", [](INode* n) { n->SetSecondaryVisibility(FALSE); }, "refractions_visibility", "int 0"},
      {"reflections", [](INode* n) { n->SetUserPropBuffer(u"Tesk_GI_VisibleToReflections=false"); },
       "reflections_visibility", "int 0"},
      {"refractions", [](INode* n) { n->SetUserPropBuffer(u"Tesk_GI_VisibleToRefractions=false"); },
       "refractions_visibility", "int 0"},
      {"gi", [](INode* n) { n->SetUserPropBuffer(u"Tesk_GI_VisibleToGI=false"); }, "gi_visibility", "int 0"},
      {"casts", [](INode* n) { n->SetCastShadows(FALSE); }, "shadows_visibility", "int 0"},
      {"receives", [](INode* n) { n->SetRcvShadows(FALSE); }, "shadows_receive", "int 0"},
      {"half visible", [](INode* n) { n->SetVisibility(0, 0.5f); }, "visibility", "float 0.5"},
  };
  for (const Case& c : cases) {
    // Each case gets a new node, so the settings of one case cannot add to those of the next.
    INode* n = node(u"n");
    c.prepare(n);
    TeskPlugin* top = applyRenderStatsProperties(n, "Box", base, 0);
    if (!c.param) {
      EXPECT_EQ(top, base) << c.label;
      continue;
    }
    ASSERT_NE(top, base) << c.label;
    EXPECT_EQ(typeOf(top), "MtlRenderStats") << c.label;
    EXPECT_STREQ(factory().getSceneName(top), "Box_stats");
    EXPECT_EQ(paramText(top, "base_mtl"), "plugin \"base\"") << c.label;
    EXPECT_EQ(paramText(top, c.param), c.value) << c.label;
    // As with MtlWrapper, the full set is written even though a single setting differs.
    EXPECT_EQ(top->getNumParams(), 8) << c.label;
  }
  // Animated visibility asks for a wrapper only under motion blur.
  INode* fading = node(u"fading");
  // At time 0 the node is fully visible, so the value alone is neutral and only the animation can
  // ask for a wrapper.
  fading->SetVisibilityKey(0, 1.0f);
  fading->SetVisibilityKey(10 * GetTicksPerFrame(), 0.0f);
  EXPECT_EQ(applyRenderStatsProperties(fading, "F", base, 0), base);
  SceneExportState::motionBlur = 1;
  EXPECT_EQ(typeOf(applyRenderStatsProperties(fading, "F", base, 0)), "MtlRenderStats");
  EXPECT_STREQ(factory().getSceneName(applyRenderStatsProperties(fading, nullptr, base, 0)), "_stats");
}

TEST_F(ObjectPropertiesTest, ObjectPropertiesExcludeListsReachTheNodesWrapper) {
  INode* mirror = triangleNode(u"Mirror");
  INode* ball = triangleNode(u"Ball");
  INode* cube = triangleNode(u"Cube");
  INode* hiddenFromCamera = triangleNode(u"Ghost");
  // Both nodes get the same lists. They differ only in camera visibility, so a difference in the
  // result comes from the extra material layer.
  for (INode* n : {mirror, hiddenFromCamera}) {
    IParamBlock2* block = ObjectPropertiesOf(n)->Block();
    block->SetCount(ObjectPropertiesAttrib::reflection_list, 1);
    block->SetValue(ObjectPropertiesAttrib::reflection_list, 0, ball, 0);
    block->SetCount(ObjectPropertiesAttrib::refraction_list, 2);
    block->SetValue(ObjectPropertiesAttrib::refraction_list, 0, ball, 0);
    block->SetValue(ObjectPropertiesAttrib::refraction_list, 0, cube, 1);
    // Set for the refraction list only, so that the two inclusive flags checked below have to
    // differ.
    block->SetValue(ObjectPropertiesAttrib::refraction_inclusive, 0, 1);
  }
  hiddenFromCamera->SetPrimaryVisibility(FALSE);
  TeskPlugin* mirrorPlugin = exportFull(mirror);
  TeskPlugin* ballPlugin = exportFull(ball);
  TeskPlugin* cubePlugin = exportFull(cube);
  TeskPlugin* ghostPlugin = exportFull(hiddenFromCamera);
  ASSERT_TRUE(mirrorPlugin && ballPlugin && cubePlugin && ghostPlugin);
  // Mirror and Ghost are collected during their export. Ball and Cube have empty lists and add
  // nothing.
  EXPECT_EQ(DeferredLists::reflectionExcludes.count(), 2);
  EXPECT_EQ(DeferredLists::refractionExcludes.count(), 2);
  // Returns 0 when the node has no lists, and the counts do not grow.
  EXPECT_EQ(addDeferredMtlWrapperLists(cube, cubePlugin), 0);

  // Has to run after the exports: Mirror comes first, when the plugins of Ball and Cube that its
  // lists name do not exist yet.
  fillDeferredNodeLists();
  TeskPlugin* wrapper = TUtils::asTeskPlugin(mirrorPlugin->getParam("material")->getObject(0, 0.0, nullptr));
  ASSERT_EQ(typeOf(wrapper), "MtlWrapper");
  const std::string ballName = factory().getSceneName(ballPlugin);
  const std::string cubeName = factory().getSceneName(cubePlugin);
  EXPECT_EQ(paramText(wrapper, "reflection_exclude"), "plugin list [\"" + ballName + "\"]");
  EXPECT_EQ(paramText(wrapper, "reflection_list_is_inclusive"), "int 0");
  // The entries keep the order of the node's own list, Ball before Cube.
  EXPECT_EQ(paramText(wrapper, "refraction_exclude"), "plugin list [\"" + ballName + "\", \"" + cubeName + "\"]");
  EXPECT_EQ(paramText(wrapper, "refraction_list_is_inclusive"), "int 1");
  // The node hidden from the camera holds its MtlRenderStats: its lists are not filled.
  TeskPlugin* stats = TUtils::asTeskPlugin(ghostPlugin->getParam("material")->getObject(0, 0.0, nullptr));
  ASSERT_EQ(typeOf(stats), "MtlRenderStats");
  // Ghost's chain has one level more: the node holds MtlRenderStats, which holds the MtlWrapper in
  // base_mtl.
  TeskPlugin* ghostWrapper = TUtils::asTeskPlugin(stats->getParam("base_mtl")->getObject(0, 0.0, nullptr));
  ASSERT_EQ(typeOf(ghostWrapper), "MtlWrapper");
  EXPECT_EQ(paramText(ghostWrapper, "reflection_exclude"), "absent");
}

TEST_F(ObjectPropertiesTest, ObjectPropertiesNodeMaterialWrapsTheTranslatedMaterial) {
  INode* n = node(u"n");
  n->SetUserPropBuffer(u"Tesk_Matte_Enable=true");
  n->SetPrimaryVisibility(FALSE);
  NodeUpdateFlags f;
  TeskPlugin* top = exportNodeMaterial(0, nullptr, n, &f, "N");
  // The order of the layers is fixed: MtlRenderStats outside, MtlWrapper inside it, and the
  // translated material innermost.
  ASSERT_EQ(typeOf(top), "MtlRenderStats");
  EXPECT_EQ(paramText(top, "base_mtl"), "plugin \"N_mtlwrapper_teskprops\"");
  TeskPlugin* wrapper = TUtils::asTeskPlugin(top->getParam("base_mtl")->getObject(0, 0.0, nullptr));
  EXPECT_EQ(paramText(wrapper, "base_material"), "plugin \"WireColor_808080\"");
  // Without a material translator the wrappers hold no material.
  NodeTranslators::material = nullptr;
  // Visible to the camera again, so no MtlRenderStats is made and the returned plugin is the
  // MtlWrapper itself.
  n->SetPrimaryVisibility(TRUE);
  // Null flags are accepted here too. The matte setting still asks for a wrapper, although there
  // is no material to put into it.
  TeskPlugin* bare = exportNodeMaterial(0, nullptr, n, nullptr, "M");
  EXPECT_EQ(paramText(bare, "base_material"), "plugin null");
}

}  // namespace
