// The BRDF dispatcher: BRDF names for the session (also across growth of the name table),
// the pass-through material, complete materials where a BRDF is expected, the light
// material's node argument and classes without a translator.
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "export/materials/tests/mtltest.h"

namespace {

using mtltest::diffuseClass;
using mtltest::MtlTest;
using mtltest::translatorCalls;
using mtltest::unknownClass;
using TUtils::TeskPlugin;

using MtlBrdfTest = MtlTest;

TEST_F(MtlBrdfTest, NamesLastTheSession) {
  HostMtl* glass = material(diffuseClass(), u"Glass");
  HostMtl* unnamed = material(diffuseClass(), u"");
  EXPECT_EQ(std::string(brdfPluginName(glass).ptr()), "Glass@mtl_brdf_0");
  EXPECT_EQ(std::string(brdfPluginName(unnamed).ptr()), "@mtl_brdf_1");
  // The same material met again (through two blends, say) keeps its BRDF and its name.
  NodeUpdateFlags f = flagsWith(0);
  TeskPlugin* first = exportBrdf(0, glass, nullptr, &f, nullptr);
  EXPECT_EQ(name(first), "Glass@mtl_brdf_0");
  EXPECT_EQ(exportBrdf(0, glass, nullptr, &f, nullptr), first);

  // Many materials grow the table through its primes; no name changes on the way.
  std::unordered_map<const void*, std::string> shadow;
  shadow[glass] = "Glass@mtl_brdf_0";
  shadow[unnamed] = "@mtl_brdf_1";
  for (int i = 0; i < 1000; i++) {
    HostMtl* m = material(diffuseClass(), u"M");
    shadow[m] = brdfPluginName(m).ptr();
    EXPECT_EQ(shadow[m], "M@mtl_brdf_" + std::to_string(i + 2));
  }
  EXPECT_EQ(brdfNameMap().count(), 1002);
  EXPECT_GT(brdfNameMap().bucketCount(), 1002 * 100 / 76);
  for (const auto& [mtl, expected] : shadow)
    EXPECT_EQ(std::string(brdfPluginName(static_cast<Mtl*>(const_cast<void*>(mtl))).ptr()), expected);
  EXPECT_EQ(brdfNameMap().count(), 1002);
}

TEST_F(MtlBrdfTest, PassThroughStandsForItsSubMaterial) {
  HostMtl* base = material(diffuseClass(), u"Base");
  HostMtl* pass = material(MtlClassIDs::passThrough(), u"Pass");
  pass->SetSubMtlSlots({SubSlot::Ref(0), SubSlot::Ref(1)});
  pass->SetSubMtl(1, base);
  EXPECT_EQ(getWrappedBaseMtl(pass), base);
  EXPECT_EQ(getWrappedBaseMtl(nullptr), nullptr);

  NodeUpdateFlags f = flagsWith(0);
  TeskPlugin* shell = exportMaterial(0, pass, nullptr, &f);
  EXPECT_EQ(name(shell), "Pass@mtl_0");
  // The sub-material's material plugin, named as a material.
  EXPECT_EQ(param(shell, "brdf"), "plugin \"Base@mtl_1\"");
  EXPECT_EQ(name(exportBrdf(0, pass, nullptr, &f, nullptr)), "Base@mtl_1");
}

TEST_F(MtlBrdfTest, CompleteMaterialsStandForBrdfsExceptTheIndexedMulti) {
  overrideMaterial(MtlClassIDs::multiMaterial(), mtltest::multiMaterial);
  overrideMaterial(MtlClassIDs::indexedMultiMaterial(), mtltest::multiMaterial);
  HostMtl* multi = material(MtlClassIDs::multiMaterial(), u"Multi");
  HostMtl* indexed = material(MtlClassIDs::indexedMultiMaterial(), u"Indexed");
  EXPECT_TRUE(hasBrdfTranslator(MtlClassIDs::multiMaterial()));
  EXPECT_FALSE(hasBrdfTranslator(MtlClassIDs::indexedMultiMaterial()));

  NodeUpdateFlags f = flagsWith(0);
  EXPECT_EQ(name(exportBrdf(0, multi, nullptr, &f, nullptr)), "Multi@mtl_brdf_0");
  EXPECT_EQ(exportBrdf(0, indexed, nullptr, &f, nullptr), nullptr);
  EXPECT_EQ(translatorCalls(), std::vector<std::string>{"multi Multi@mtl_brdf_0"});
  // The entry translates it.
  EXPECT_EQ(name(exportMaterial(0, indexed, nullptr, &f)), "Indexed@mtl_0");
}

std::vector<bool> lightCalls;

// Made only without a node, as the light material's direct-light test does.
TeskPlugin* lightBrdf(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags, bool withoutNode) {
  lightCalls.push_back(withoutNode);
  return withoutNode ? mtltest::diffuseBrdf(t, mtl, name, flags) : nullptr;
}

TEST_F(MtlBrdfTest, LightMaterialLearnsWhetherANodeAsks) {
  lightCalls.clear();
  overrideBrdf(MtlClassIDs::lightMaterial(), lightBrdf);
  EXPECT_EQ(findBrdfTranslator(MtlClassIDs::lightMaterial()), nullptr);
  EXPECT_EQ(findBrdfNodeTranslator(MtlClassIDs::lightMaterial()), lightBrdf);
  HostMtl* light = material(MtlClassIDs::lightMaterial(), u"Lamp");
  INode* box = node(u"Box");
  NodeUpdateFlags f = flagsWith(0);
  EXPECT_EQ(name(exportBrdf(0, light, nullptr, &f, nullptr)), "Lamp@mtl_brdf_0");
  EXPECT_EQ(exportBrdf(0, light, box, &f, nullptr), nullptr);
  EXPECT_EQ(lightCalls, (std::vector<bool>{true, false}));
}

TEST_F(MtlBrdfTest, ClassWithoutTranslatorGivesNothingButUpdatesTheMaterial) {
  auto* odd = material<mtltest::TimedMtl>(unknownClass(), u"Odd");
  odd->valid = Interval(5, 8);
  NodeUpdateFlags f = flagsWith(0);
  Interval validity = FOREVER;
  EXPECT_EQ(exportBrdf(0, odd, nullptr, &f, &validity), nullptr);
  EXPECT_EQ(validity, Interval(5, 8));
  EXPECT_EQ(odd->UpdateCalls(), 1);
  EXPECT_EQ(exportBrdf(0, nullptr, nullptr, &f, &validity), nullptr);
  EXPECT_TRUE(progress.messages.empty());
  EXPECT_TRUE(isBrdfShellClass(diffuseClass()));
  EXPECT_FALSE(isBrdfShellClass(Class_ID(0x38312c74, 0)));  // both halves count
}

}  // namespace
