// The sampler-info element's network: the kinds, spaces and multipliers against the plugins and
// outputs they give, the occlusion kinds, a golden network, and textures that existed already.
#include <string>

#include <gtest/gtest.h>

#include "export/scene/renderelements.h"
#include "export/scene/samplerinfo.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendererelements.h"
#include "plugins/tests/golden.h"

namespace {

using TUtils::TeskPlugin;
namespace S = TkSamplerInfoElement;

// Sampler-info elements are exported to a channel plugin, and the network behind it is checked by
// plugin name. A test makes an element with a kind, a space, a multiplier and a UV channel, passes
// it to exportSamplerInfoChannel with a base name, and then looks up the helper plugins, whose
// names are that base plus fixed suffixes. For most kinds data runs from a sampler through an
// optional multiplier and a vector-to-colour converter to the channel; the motion occlusion kinds
// use a single texture instead. Plugins stay in the factory for the whole test, so each export
// needs a fresh base name unless reuse is what is being tested.
class SamplerInfoTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    GetCOREInterface()->SetTime(0, FALSE);
  }
  // The elements are deleted while the host set up by the base class still exists.
  void TearDown() override {
    for (RendererElement* e : owned_) e->DeleteMe();
    exporttest::ExportTest::TearDown();
  }
  // The fixture owns the element. Its name, "Info", is separate from the plugin name given to the
  // export and comes back as the channel's name parameter.
  RendererElement* element(int kind, int space, float multiplier, int uvChannel = 1) {
    RendererElement* e = NewRendererElement(TK_SAMPLER_INFO_ELEMENT_CLASS_ID);
    owned_.push_back(e);
    e->SetElementName(u"Info");
    e->Block()->SetValue(S::type, 0, kind);
    e->Block()->SetValue(S::coord_system, 0, space);
    e->Block()->SetValue(S::point_multiplier, 0, multiplier);
    e->Block()->SetValue(S::uv_channel, 0, uvChannel);
    return e;
  }
  static NodeUpdateFlags flags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  // Plugins are looked up by name, and "absent" covers both a missing plugin and a missing
  // parameter.
  std::string value(const std::string& plugin, const char* name) {
    TeskPlugin* p = factory().getPlugin(plugin.c_str());
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }

 private:
  std::vector<RendererElement*> owned_;
};

// Spaces 1 and 2 add Object and Camera to the output name for points and normals, while kind 4
// gives uvCoord in space 2 as well. Kinds 3, -1 and 9 fall back to the plain point output and
// ignore space and multiplier. Only kind 0 is multiplied: the normal with 3.0 gets no multiplier
// plugin, and neither does the point with 1.0000005, which counts as 1.
TEST_F(SamplerInfoTest, SamplerInfoKindsSpacesAndMultipliers) {
  struct Case {
    int kind, space;
    float multiplier;
    const char* input;    // what the converter reads: plugin name suffix and output
    const char* vectorA;  // the TexVectorOp's input output, when one is made
  } cases[] = {
      {0, 0, 1.0f, "_samplerInfoTex\":\"point\"", nullptr},
      {0, 1, 1.0000005f, "_samplerInfoTex\":\"pointObject\"", nullptr},
      {0, 2, 0.5f, "_samplerInfoTex__vectMult\":\"result_a\"", "pointCamera"},
      {1, 0, 3.0f, "_samplerInfoTex\":\"normal\"", nullptr},
      {1, 2, 1.0f, "_samplerInfoTex\":\"normalCamera\"", nullptr},
      {4, 2, 1.0f, "_samplerInfoTex\":\"uvCoord\"", nullptr},
      {5, 1, 1.0f, "_samplerInfoTex\":\"bumpNormalObject\"", nullptr},
      {3, 2, 5.0f, "_samplerInfoTex\":\"point\"", nullptr},
      {-1, 1, 5.0f, "_samplerInfoTex\":\"point\"", nullptr},
      {9, 0, 1.0f, "_samplerInfoTex\":\"point\"", nullptr},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " space " + std::to_string(c.space));
    // Each case needs its own base name, because a sampler that exists already would make the
    // export return no channel.
    const std::string n = "N" + std::to_string(i++);
    // UV channel 4 is set for every kind, so the later check shows that only kind 4 writes it to
    // the sampler.
    TeskPlugin* channel = exportSamplerInfoChannel(element(c.kind, c.space, c.multiplier, 4), flags(), n.c_str(), 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->getPluginName(), n.c_str());
    EXPECT_STREQ(TUtils::pluginTypeName(channel), "RenderChannelExtraTex");
    // The table text carries the inner quotes, so the first case joins up to: plugin
    // "N0_samplerInfoTex":"point".
    EXPECT_EQ(value(n + "_samplerInfoTex__vectToColor", "input"), "plugin \"" + n + c.input);
    // The multiplier plugin must exist exactly when the case names an input for it, so one made
    // without need fails as well.
    EXPECT_EQ(factory().getPlugin((n + "_samplerInfoTex__vectMult").c_str()) != nullptr, c.vectorA != nullptr);
    if (c.vectorA) {
      EXPECT_EQ(value(n + "_samplerInfoTex__vectMult", "vector_a"),
                "plugin \"" + n + "_samplerInfoTex\":\"" + c.vectorA + "\"");
      EXPECT_EQ(value(n + "_samplerInfoTex__vectMult", "mult_a"), "float 0.5");
    }
    EXPECT_EQ(value(n + "_samplerInfoTex", "uv_index"), c.kind == 4 ? "int 4" : "absent");
    EXPECT_EQ(value(n, "texmap"), "plugin \"" + n + "_samplerInfoTex__vectToColor\"");
    EXPECT_EQ(value(n, "consider_for_aa"), "int 1");
    EXPECT_EQ(value(n, "affect_matte_objects"), "int 1");
    EXPECT_EQ(value(n, "name"), "string \"Info\"");
    EXPECT_EQ(factory().getPlugin((n + "_MotionOcclusionTex").c_str()), nullptr);
  }
  EXPECT_TRUE(factory().getParamReports().empty());
}

// Both kinds use the same texture type; the UV index, 0 or 1, and the output name tell backward
// from forward. The space of 2 and the multiplier of 2 passed in have no effect.
TEST_F(SamplerInfoTest, SamplerInfoMotionOcclusion) {
  struct Case {
    int kind;
    const char* uvIndex;
    const char* output;
  } cases[] = {
      {6, "int 0", "backward_occlusion"},
      {7, "int 1", "forward_occlusion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string n = "M" + std::to_string(c.kind);
    ASSERT_NE(exportSamplerInfoChannel(element(c.kind, 2, 2.0f), flags(), n.c_str(), 0), nullptr);
    EXPECT_EQ(value(n + "_MotionOcclusionTex", "uv_index"), c.uvIndex);
    EXPECT_EQ(value(n, "texmap"), "plugin \"" + n + "_MotionOcclusionTex\":\"" + c.output + "\"");
    // The channel is connected straight to the occlusion texture, so neither a sampler nor a
    // converter may be left in the scene.
    EXPECT_EQ(factory().getPlugin((n + "_samplerInfoTex").c_str()), nullptr);
    EXPECT_EQ(factory().getPlugin((n + "_samplerInfoTex__vectToColor").c_str()), nullptr);
  }
  EXPECT_TRUE(factory().getParamReports().empty());
}

// A camera-space point with a multiplier of 2 needs the longest chain: sampler, multiplier,
// converter and channel. The dump covers all the parameters, which the table test checks only in
// part.
TEST_F(SamplerInfoTest, SamplerInfoPointNetworkMatchesItsDump) {
  RendererElement* e = element(0, 2, 2.0f);
  // The filter is switched off here, while the table test leaves it as the element was created.
  e->SetFilterEnabled(FALSE);
  ASSERT_NE(exportSamplerInfoChannel(e, flags(), "Info@RE_0", 0), nullptr);
  golden::expectText(TUtils::dumpPluginScene(factory()), "samplerinfo_point_camera.txt");
}

TEST_F(SamplerInfoTest, SamplerInfoExistingTexturesGiveNoChannel) {
  RendererElement* e = element(4, 0, 1.0f, 2);
  ASSERT_NE(exportSamplerInfoChannel(e, flags(), "N", 0), nullptr);
  // Only the channel is deleted, not the plugins it refers to, so the next export finds its
  // sampler and converter in place.
  factory().deletePluginAndParamsNonRecursive(factory().getPlugin("N"));
  // The converter and sampler existed: no channel, but their input and UV index are written again.
  e->Block()->SetValue(S::uv_channel, 0, 6);
  // With the input removed, its presence after the second export proves that it was written again
  // and not merely left over. The UV channel changes from 2 to 6 for the same reason.
  factory().getPlugin("N_samplerInfoTex__vectToColor")->removeParam("input");
  EXPECT_EQ(exportSamplerInfoChannel(e, flags(), "N", 0), nullptr);
  EXPECT_EQ(factory().getPlugin("N"), nullptr);
  EXPECT_EQ(value("N_samplerInfoTex", "uv_index"), "int 6");
  EXPECT_EQ(value("N_samplerInfoTex__vectToColor", "input"), "plugin \"N_samplerInfoTex\":\"uvCoord\"");
  // An occlusion texture that existed: nothing either.
  RendererElement* occlusion = element(6, 0, 1.0f);
  ASSERT_NE(exportSamplerInfoChannel(occlusion, flags(), "M", 0), nullptr);
  factory().deletePluginAndParamsNonRecursive(factory().getPlugin("M"));
  EXPECT_EQ(exportSamplerInfoChannel(occlusion, flags(), "M", 0), nullptr);
  EXPECT_EQ(factory().getPlugin("M"), nullptr);
}

TEST_F(SamplerInfoTest, SamplerInfoWithoutBlockGivesNothing) {
  // The false argument leaves the element without a parameter block. It is not made by element(),
  // so the fixture does not own it and the test deletes it.
  RendererElement* bare = new RendererElement(TK_SAMPLER_INFO_ELEMENT_CLASS_ID, false);
  EXPECT_EQ(exportSamplerInfoChannel(bare, flags(), "N", 0), nullptr);
  // The missing block is noticed before any plugin is made, so no stray sampler remains.
  EXPECT_EQ(factory().getPlugin("N_samplerInfoTex"), nullptr);
  bare->DeleteMe();
}

// The returned plugin and the name in out belong together: either the input with its own output
// name, or the new operator with result_a. A caller that kept one and replaced the other would
// connect to the wrong output.
TEST_F(SamplerInfoTest, VectorMultiplyPassesTheInputThroughNearOne) {
  TeskPlugin* input = make("in", "TexSampler");
  TUtils::CharString out;
  EXPECT_EQ(makeVectorMultiply(out, "b", flags(), 1.0000005f, input, "pointObject"), input);
  EXPECT_STREQ(out.ptr(), "pointObject");
  // A factor of 0.999 lies outside the tolerance around 1, so here an operator is made, named
  // after the base with _vectMult added.
  TeskPlugin* op = makeVectorMultiply(out, "b", flags(), 0.999f, input, "point");
  ASSERT_NE(op, nullptr);
  EXPECT_STREQ(op->getPluginName(), "b_vectMult");
  EXPECT_STREQ(out.ptr(), "result_a");
  // One that existed: the input again.
  EXPECT_EQ(makeVectorMultiply(out, "b", flags(), 0.999f, input, "point"), input);
  EXPECT_STREQ(out.ptr(), "point");
}

}  // namespace
