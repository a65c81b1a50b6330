// The renderer's own standard material as "BRDFTeskMtl".
#include <gtest/gtest.h>

#include "export/materials/tests/estd_fixture.h"

namespace {

using estdtest::StdMtlTest;
using TUtils::TeskPlugin;
using M = TeskMtl;

// Adds typed access to TeskMtl and its blocks to the standard-material fixture, which supplies the
// maps, the flags and the plugin lookups.
class StdMtlTranslatorTest : public StdMtlTest {
 protected:
  // Passing false makes a material whose class lacks the dark-edge option, so a test must not set
  // brdf_fixDarkEdges on it.
  TeskMtl* teskMtl(const char16_t* name, bool withFixDarkEdges = true) { return own<TeskMtl>(name, withFixDarkEdges); }
  static IParamBlock2* block(TeskMtl* m, int id) { return m->Block(id); }
};

// With no slot filled the export makes exactly one plugin: no textures, no bump wrapper and no UVW
// generator for the anisotropy.
TEST_F(StdMtlTranslatorTest, NoMapsGolden) {
  TeskMtl* m = teskMtl(u"Plain");
  TeskPlugin* brdf = exportBRDFTeskMtl(0, m, "Plain@mtl_brdf_0", &flags);
  ASSERT_NE(brdf, nullptr);
  EXPECT_EQ((std::vector<std::string>{"BRDFTeskMtl Plain@mtl_brdf_0"}), pluginList());
  EXPECT_FLOAT_EQ(floatOf(brdf, "opacity"), 1.0f);
  EXPECT_EQ(brdf->getParam("anisotropy_uvwgen"), nullptr);
  expectGolden(dump(), "std_teskmtl_nomaps.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
}

// Every slot mapped, with values away from the defaults, through the material entry: the
// texture numbers follow the order in which the slots are translated.
TEST_F(StdMtlTranslatorTest, EverySlotMappedGolden) {
  TeskMtl* m = teskMtl(u"Full");
  IParamBlock2* b1 = block(m, M::main_block_id);
  IParamBlock2* b2 = block(m, M::brdf_block_id);
  IParamBlock2* b3 = block(m, M::options_block_id);
  b1->SetValue(M::diffuse, 0, Color(0.7f, 0.6f, 0.5f));
  b1->SetValue(M::reflection, 0, Color(0.9f, 0.9f, 0.9f));
  b1->SetValue(M::reflection_glossiness, 0, 0.8f);
  b1->SetValue(M::refraction, 0, Color(0.2f, 0.3f, 0.4f));
  b1->SetValue(M::refraction_ior, 0, 1.33f);
  b1->SetValue(M::selfIllumination, 0, Color(0.5f, 0.25f, 1.0f));
  b1->SetValue(M::selfIllumination_multiplier, 0, 2.0f);
  b1->SetValue(M::translucency_on, 0, 3);
  b2->SetValue(M::anisotropy, 0, 0.4f);
  b2->SetValue(M::anisotropy_rotation, 0, 45.0f);
  b2->SetValue(M::anisotropy_derivation, 0, 1);
  b2->SetValue(M::anisotropy_channel, 0, 2);
  b3->SetValue(M::option_energyLevel, 0, 2);
  // Each slot gets its own map name and amount, so a mix-up of two slots shows in the golden dump:
  // slot 0 has "Map A" at 10, slot 1 "Map B" at 15. The bump slot instead takes the
  // additional-normals map at -30, and displacement is left empty.
  for (int k = 0; k < M::slot_count; k++) {
    if (k == M::slot_displacement) continue;
    const std::u16string name = u"Map " + std::u16string(1, char16_t(u'A' + k));
    m->SetSlot(k, k == M::slot_bump ? map(u"Additional normals", estdtest::normalBumpClass()) : map(name.c_str()),
               k == M::slot_bump ? -30.0f : float(10 + 5 * k));
  }
  TeskPlugin* mtl = exportMaterial(0, m, nullptr, &flags);
  ASSERT_NE(mtl, nullptr);
  TeskPlugin* brdf = ref(mtl, "brdf");
  // The additional-normals map yields two bump plugins. The export returns the outer one, and the
  // BRDF itself is reached by following base_brdf twice.
  EXPECT_EQ(nameOf(brdf), "Full@mtl_brdf_0_bump");
  EXPECT_EQ(nameOf(ref(ref(brdf, "base_brdf"), "base_brdf")), "Full@mtl_brdf_0");
  // The slot amount is a percentage that scales the map's own strength and keeps its sign: -30
  // gives -0.3, and 0.5 * -0.3 = -0.15.
  EXPECT_FLOAT_EQ(floatOf(brdf, "bump_tex_mult"), 0.5f * -0.3f);
  EXPECT_EQ(intOf(mtl, "double_sided"), 1);
  expectGolden(dump(), "std_teskmtl_allslots.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
}

// The slot rules: a colour slot switched off or at amount 0 keeps its constant, and so does a
// float slot whose map gives no texture.
TEST_F(StdMtlTranslatorTest, SlotsNotTakenKeepTheirConstants) {
  // One slot setting per row, with the parameter that must keep its constant. A null mapName means
  // an empty slot; the "Broken" rows have a map that yields no texture.
  struct Case {
    const char* what;
    int slot;
    const char16_t* mapName;
    float amount;
    int on;
    const char* param;
  } cases[] = {
      {"diffuse switched off", M::slot_diffuse, u"Map", 100.0f, 0, "diffuse"},
      {"diffuse at amount 0", M::slot_diffuse, u"Map", 0.0f, 1, "diffuse"},
      {"diffuse at a negative amount", M::slot_diffuse, u"Map", -10.0f, 1, "diffuse"},
      {"diffuse without a map", M::slot_diffuse, nullptr, 100.0f, 1, "diffuse"},
      {"roughness map without texture", M::slot_roughness, u"Broken", 100.0f, 1, "roughness"},
      {"opacity map without texture", M::slot_opacity, u"Broken", 100.0f, 1, "opacity"},
      {"fog map without texture", M::slot_refractionFog, u"Broken", 100.0f, 1, "fog_color_tex"},
      {"environment without texture", M::slot_environment, u"Broken", 0.0f, 1, "use_environment_override"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TeskMtl* m = teskMtl(u"Slots");
    block(m, M::main_block_id)->SetValue(M::diffuse, 0, Color(0.3f, 0.2f, 0.1f));
    block(m, M::main_block_id)->SetValue(M::diffuse_roughness, 0, 0.35f);
    m->SetSlot(c.slot, c.mapName ? map(c.mapName) : nullptr, c.amount, c.on);
    // Each case exports under a new name (S0, S1 and so on), because an export without the replace
    // bit would return the plugin of an earlier case unchanged.
    const std::string name = "S" + std::to_string(n++);
    TeskPlugin* brdf = exportBRDFTeskMtl(0, m, name.c_str(), &flags);
    ASSERT_EQ(nameOf(brdf), name);
    // A diffuse slot that is not taken must not leave texture plugins behind either. List entries
    // read "type name", so the leading space ties the match to the start of the name, and the
    // underscore finds names derived from this BRDF.
    if (c.slot == M::slot_diffuse) {
      for (const std::string& p : pluginList()) EXPECT_EQ(p.find(" " + name + "_"), std::string::npos) << p;
    }
    TUtils::TeskPluginParameter* p = brdf->getParam(c.param);
    // The fog texture has no constant to fall back on, so its parameter is missing altogether.
    if (c.slot == M::slot_refractionFog) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->getType(0, 0.0), TUtils::kParamPlugin);
    if (c.slot == M::slot_diffuse) {
      EXPECT_FLOAT_EQ(p->getColor(0, 0.0).r, 0.3f);
    } else if (c.slot == M::slot_roughness) {
      EXPECT_FLOAT_EQ(p->getFloat(0, 0.0), 0.35f);
    } else if (c.slot == M::slot_opacity) {
      EXPECT_FLOAT_EQ(p->getFloat(0, 0.0), 1.0f);
    } else {
      // The environment override is a switch plus a reference: without a texture the switch stays
      // 0 and no plugin is attached.
      EXPECT_EQ(p->getInt(0, 0.0), 0);
      EXPECT_EQ(ref(brdf, "environment_override"), nullptr);
    }
  }
}

TEST_F(StdMtlTranslatorTest, ConversionsAndConditionalParameters) {
  // The dark-edge option is 0 in all rows, so the value 1 expected of the class without the option
  // can only come from the exporter's fallback.
  struct Case {
    const char* what;
    int brdfType;
    bool withFixDarkEdges;
    int fixDarkEdges;
    float rotation;
  } cases[] = {
      {"GTR model", 4, true, 0, 90.0f},
      {"other model", 1, true, 0, 90.0f},
      {"older class without the dark-edge option", 4, false, 0, -180.0f},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TeskMtl* m = teskMtl(u"Conv", c.withFixDarkEdges);
    IParamBlock2* b2 = block(m, M::brdf_block_id);
    b2->SetValue(M::brdf_type, 0, c.brdfType);
    b2->SetValue(M::anisotropy_rotation, 0, c.rotation);
    if (c.withFixDarkEdges) b2->SetValue(M::brdf_fixDarkEdges, 0, c.fixDarkEdges);
    const std::string name = "C" + std::to_string(n++);
    TeskPlugin* brdf = exportBRDFTeskMtl(0, m, name.c_str(), &flags);
    ASSERT_NE(brdf, nullptr);
    // Degrees become fractions of a full turn, sign kept: 90 gives 0.25 and -180 gives -0.5.
    EXPECT_FLOAT_EQ(floatOf(brdf, "anisotropy_rotation"), c.rotation / 360.0f);
    // The two GTR parameters are attached for BRDF type 4 alone; for another model they are
    // absent, not written with a default.
    EXPECT_EQ(brdf->getParam("gtr_gamma") != nullptr, c.brdfType == 4);
    EXPECT_EQ(brdf->getParam("gtr_oldGamma") != nullptr, c.brdfType == 4);
    EXPECT_EQ(intOf(brdf, "option_fix_dark_edges"), c.withFixDarkEdges ? c.fixDarkEdges : 1);
    EXPECT_EQ(intOf(brdf, "roughness_model"), 0);
  }
}

// A plain map gives a single wrapper directly around the BRDF. Its multiplier is the amount as a
// fraction, -30 to -0.3, without the extra factor of the additional-normals map.
TEST_F(StdMtlTranslatorTest, PlainBumpMapWithNegativeAmount) {
  TeskMtl* m = teskMtl(u"Bumpy");
  m->SetSlot(M::slot_bump, map(u"Bumps"), -30.0f);
  TeskPlugin* got = exportBRDFTeskMtl(0, m, "N", &flags);
  ASSERT_EQ(nameOf(got), "N_bump");
  EXPECT_EQ(ref(got, "base_brdf"), plugin("N"));
  EXPECT_EQ(nameOf(ref(got, "bump_tex")), "Bumps@tex_0");
  EXPECT_FLOAT_EQ(floatOf(got, "bump_tex_mult"), -0.3f);
  // A bump amount of exactly 0 takes no bump.
  TeskMtl* flat = teskMtl(u"Flat");
  flat->SetSlot(M::slot_bump, map(u"Bumps 2"), 0.0f);
  EXPECT_EQ(nameOf(exportBRDFTeskMtl(0, flat, "F", &flags)), "F");
  EXPECT_EQ(plugin("F_bump"), nullptr);
}

// The bump slot asks for a bump chain and names the renderer's normal map after the BRDF.
TEST_F(StdMtlTranslatorTest, BumpRequestOfTheRendererNormalMap) {
  const Class_ID normalMap(TexClass::kNormalMapA, TexClass::kNormalMapB);
  overrideTexture(normalMap, estdtest::normalBumpTexture);
  TeskMtl* m = teskMtl(u"Nm");
  m->SetSlot(M::slot_bump, map(u"Normals", normalMap), 100.0f);
  TeskPlugin* got = exportBRDFTeskMtl(0, m, "N", &flags);
  EXPECT_EQ(typeOf(plugin("Normals@tex_0_N")), "BRDFBump");
  ASSERT_EQ(nameOf(got), "N_bump");
  EXPECT_EQ(ref(got, "base_brdf"), plugin("N"));
  // At amount 100 the multiplier is 0.8, where the percentage alone would give 1; the rest comes
  // from the normal map.
  EXPECT_FLOAT_EQ(floatOf(got, "bump_tex_mult"), 0.8f);
}

TEST_F(StdMtlTranslatorTest, DoubleSidedFlagReadsTimeZero) {
  TeskMtl* m = teskMtl(u"Sided");
  IParamBlock2* b3 = block(m, M::options_block_id);
  // The keys make the option 0 at time 0 and 1 at time 1600. Exporting at 1600 then tells the two
  // readers apart: the global flag takes the value at time 0, the plugin parameter the one at the
  // export time.
  ASSERT_TRUE(b3->SetKey(M::option_doubleSided, 0, 0.0f));
  ASSERT_TRUE(b3->SetKey(M::option_doubleSided, 1600, 1.0f));
  // Neither 0 nor 1, so the check below proves that the export wrote the flag.
  BrdfDoubleSidedFlag = 7;
  TeskPlugin* brdf = exportBRDFTeskMtl(1600, m, "D", &flags);
  ASSERT_NE(brdf, nullptr);
  EXPECT_EQ(BrdfDoubleSidedFlag, 0);
  EXPECT_EQ(intOf(brdf, "option_double_sided"), 1);
}

TEST_F(StdMtlTranslatorTest, SecondExportWithoutReplaceSetsNothing) {
  TeskMtl* m = teskMtl(u"Again");
  m->SetSlot(M::slot_diffuse, map(u"Map"), 50.0f);
  m->SetSlot(M::slot_bump, map(u"Additional normals", estdtest::normalBumpClass()), 100.0f);
  TeskPlugin* first = exportBRDFTeskMtl(0, m, "A", &flags);
  ASSERT_NE(first, nullptr);
  const std::string before = dump();
  // A change after the first export shows whether the second one reads the material again;
  // comparing the whole dump also catches changes to the texture and bump plugins.
  block(m, M::main_block_id)->SetValue(M::diffuse, 0, Color(1.0f, 0.0f, 0.0f));
  TeskPlugin* second = exportBRDFTeskMtl(0, m, "A", &flags);
  EXPECT_EQ(second, first);
  EXPECT_EQ(dump(), before);  // the new diffuse colour is not set on the existing plugin
  // With the replace bit the material is translated again.
  NodeUpdateFlags replace = flagsWith(MtlExportFlags::kReplace);
  TeskPlugin* third = exportBRDFTeskMtl(0, m, "A", &replace);
  ASSERT_NE(third, nullptr);
  // The chain is rebuilt in the same order: the inner bump has 0.8 and the outer one 0.5, both at
  // amount 100.
  EXPECT_FLOAT_EQ(floatOf(ref(third, "base_brdf"), "bump_tex_mult"), 0.8f);
  EXPECT_FLOAT_EQ(floatOf(third, "bump_tex_mult"), 0.5f);
}

TEST_F(StdMtlTranslatorTest, AnisotropyGeneratorNameNeverEqualsTheBrdf) {
  TeskMtl* m = teskMtl(u"Long");
  block(m, M::brdf_block_id)->SetValue(M::anisotropy_derivation, 0, 1);
  // If the generator's name were cut at 511 characters, its suffix would be lost and it would
  // equal the BRDF's name. The request would then meet the BRDF plugin itself, so the test checks
  // both types as well as the full name.
  const std::string longName(511, 'n');
  TeskPlugin* brdf = exportBRDFTeskMtl(0, m, longName.c_str(), &flags);
  ASSERT_NE(brdf, nullptr);
  EXPECT_EQ(typeOf(brdf), "BRDFTeskMtl");
  TeskPlugin* gen = ref(brdf, "anisotropy_uvwgen");
  EXPECT_EQ(typeOf(gen), "UVWGenChannel");
  EXPECT_EQ(nameOf(gen), longName + "_anisotropy_uvwgen");
  EXPECT_EQ(intOf(gen, "uvw_channel"), 1);
}

TEST_F(StdMtlTranslatorTest, MissingBlocksGiveConstants) {
  // This material has the class id of the standard material but not its parameter blocks, so the
  // export has to do without them. It falls back to constants, resets the double-sided flag to 0
  // and treats dark edges as it does for the class without that option.
  HostMtl* bare = material(TESK_MTL_CLASS_ID, u"Bare");
  BrdfDoubleSidedFlag = 5;
  TeskPlugin* brdf = exportBRDFTeskMtl(0, bare, "Bare", &flags);
  ASSERT_NE(brdf, nullptr);
  EXPECT_EQ(BrdfDoubleSidedFlag, 0);
  EXPECT_EQ(intOf(brdf, "option_fix_dark_edges"), 1);
  EXPECT_FLOAT_EQ(floatOf(brdf, "opacity"), 1.0f);
  EXPECT_EQ(exportBRDFTeskMtl(0, nullptr, "X", &flags), nullptr);
}

}  // namespace
