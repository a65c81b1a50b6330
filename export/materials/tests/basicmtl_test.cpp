// The host's standard material as a diffuse BRDF, and the bump wrapper rule.
#include <gtest/gtest.h>

#include "export/materials/tests/estd_fixture.h"
#include "platform/maxsdk/hostmtl.h"

namespace {

using estdtest::StdMtlTest;
using TUtils::TeskPlugin;

// Checks how a standard material becomes a diffuse BRDF, with bump wrappers chained around it when
// there is a bump texture. standard() and setSlot() prepare materials, while wrapper() builds bump
// chains by hand for testing wrapBrdfWithBump directly. Results are found by plugin name, and
// several tests export under the same name twice: without the replace bit the plugins must stay as
// they are, with it they must be refilled.
class BasicMtlTest : public StdMtlTest {
 protected:
  StdMat* standard(const char16_t* name, float opacity = 1.0f) {
    StdMat* m = own<StdMat>(name, STD2_MTL_CLASS_ID);
    m->SetDiffuse(Color(0.8f, 0.4f, 0.2f));
    m->SetOpacity(opacity);
    return m;
  }
  // Also switches the slot on, so a test that wants it off must do that afterwards. The amount is
  // a fraction: 0.5 is half.
  static void setSlot(StdMat* m, int slot, Texmap* map, float amount) {
    m->SetSubTexmap(slot, map);
    m->EnableMap(slot, TRUE);
    m->SetTexmapAmt(slot, amount);
  }
  // A "BRDFBump" plugin with the given base (or none) and multiplier (or none).
  TeskPlugin* wrapper(const char* name, TeskPlugin* base, const float* mult) {
    TeskPlugin* w = make(name, "BRDFBump");
    if (base) mtltest::addParam(w, new TUtils::DefPluginParam("base_brdf", base, nullptr, 0));
    // A missing multiplier is a case of its own, distinct from 0, which is why it comes in as a
    // pointer.
    if (mult) mtltest::addParam(w, new TUtils::DefFloatParam("bump_tex_mult", *mult, 0));
    // Differs from the 5 that a plain texture's wrapper gets, so a copied value can be told from a
    // newly chosen one.
    mtltest::addParam(w, new TUtils::DefIntParam("map_type", 1, 0));
    return w;
  }
};

TEST_F(BasicMtlTest, OpacityAndBumpGolden) {
  StdMat* m = standard(u"Brick", 0.6f);
  setSlot(m, ID_DI, map(u"Bricks"), 0.9f);
  setSlot(m, ID_OP, map(u"Mask"), 0.5f);
  setSlot(m, ID_BU, map(u"Bumps"), 0.3f);
  TeskPlugin* mtl = exportMaterial(0, m, nullptr, &flags);
  ASSERT_NE(mtl, nullptr);
  // The material refers to the outermost plugin; the diffuse BRDF sits below the bump wrapper.
  EXPECT_EQ(nameOf(ref(mtl, "brdf")), "Brick@mtl_brdf_0_bump");
  EXPECT_EQ(intOf(mtl, "double_sided"), 0);
  expectGolden(dump(), "std_basic_opacity_bump.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(BasicMtlTest, ConstantOpacityAndAmountsAsRead) {
  StdMat* m = standard(u"Plain", 0.25f);
  setSlot(m, ID_DI, map(u"Bricks"), 0.5f);
  TeskPlugin* brdf = exportBasicMaterial(0, m, "B", &flags);
  ASSERT_EQ(nameOf(brdf), "B_diffuse");
  TUtils::TeskPluginParameter* tr = brdf->getParam("transparency");
  ASSERT_NE(tr, nullptr);
  // Opacity is stored inverted: 1 - 0.25 = 0.75, the same in each channel checked.
  EXPECT_FLOAT_EQ(tr->getColor(0, 0.0).r, 0.75f);
  EXPECT_FLOAT_EQ(tr->getColor(0, 0.0).b, 0.75f);
  EXPECT_EQ(brdf->getParam("transparency_tex"), nullptr);
  EXPECT_FLOAT_EQ(floatOf(brdf, "color_tex_mult"), 0.5f);  // no percent conversion
  EXPECT_EQ(plugin("B_combine"), nullptr);
}

TEST_F(BasicMtlTest, SwitchedOffAndEmptySlotsGiveNoTextures) {
  StdMat* m = standard(u"Off");
  setSlot(m, ID_DI, map(u"Bricks"), 1.0f);
  // The map stays in its slot, so this shows that the switch alone is enough to drop it.
  m->EnableMap(ID_DI, FALSE);
  setSlot(m, ID_BU, nullptr, 1.0f);
  setSlot(m, ID_OP, map(u"Broken mask"), 1.0f);  // translates to nothing
  TeskPlugin* brdf = exportBasicMaterial(0, m, "B", &flags);
  EXPECT_EQ(nameOf(brdf), "B_diffuse");
  EXPECT_EQ(brdf->getParam("color_tex"), nullptr);
  // When the opacity map gives no texture, the constant transparency is still written.
  EXPECT_NE(brdf->getParam("transparency"), nullptr);
  // The full plugin list proves that the empty bump slot left no wrapper behind either.
  EXPECT_EQ((std::vector<std::string>{"BRDFDiffuse B_diffuse"}), pluginList());
}

// The bump rule over the kinds of bump texture. The texture's own chain never changes.
TEST_F(BasicMtlTest, BumpRuleCases) {
  const float half = 0.5f, quarter = 0.25f;
  // A kind of bump texture and the multipliers expected on the copied wrappers after scaling by
  // the bump amount of 2.
  struct Case {
    const char* what;
    int kind;  // 0 plain texture, 1 open wrapper, 2 two-wrapper chain, 3 wrapper without multiplier
    float outerMult, innerMult;
  } cases[] = {
      {"plain texture", 0, 2.0f, 0.0f},
      {"open wrapper", 1, 0.5f * 2.0f, 0.0f},
      {"two-wrapper chain", 2, 0.5f * 2.0f, 0.25f * 2.0f},
      {"wrapper without multiplier", 3, 0.0f, 0.0f},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number gives each case its own plugin names; with shared names a case would find the
    // plugins of the one before.
    const std::string id = std::to_string(n++);
    TeskPlugin* brdf = make(("brdf" + id).c_str(), "BRDFDiffuse");
    TeskPlugin* tex = nullptr;
    TeskPlugin* inner = nullptr;
    if (c.kind == 0) tex = make(("tex" + id).c_str(), "TexChecker");
    if (c.kind == 2) inner = wrapper(("inner" + id).c_str(), nullptr, &quarter);
    // For kinds 1 and 3 inner is null, which leaves the wrapper open: it has no "base_brdf" yet.
    if (c.kind >= 1) tex = wrapper(("tex" + id).c_str(), inner, c.kind == 3 ? nullptr : &half);
    const std::string before = dump();

    TeskPlugin* got = wrapBrdfWithBump(brdf, tex, 2.0f, &flags, ("B" + id).c_str(), "_bump");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(nameOf(got), "B" + id + "_bump");
    EXPECT_EQ(typeOf(got), "BRDFBump");
    EXPECT_FLOAT_EQ(floatOf(got, "bump_tex_mult"), c.outerMult);
    // A plain texture has no wrapper to copy, so a new one is made that holds both the BRDF and
    // the texture.
    if (c.kind == 0) {
      EXPECT_EQ(ref(got, "base_brdf"), brdf);
      EXPECT_EQ(ref(got, "bump_tex"), tex);
      EXPECT_EQ(intOf(got, "map_type"), 5);
    } else {
      EXPECT_EQ(intOf(got, "map_type"), 1);  // copied from the texture's wrapper
      TeskPlugin* base = ref(got, "base_brdf");
      // In a chain the BRDF goes under the innermost copy, and the outer copy points to the inner
      // one. Putting it under the outer copy would lose the inner bump.
      if (c.kind == 2) {
        EXPECT_EQ(nameOf(base), "B" + id + "_bump_inner");
        EXPECT_EQ(ref(base, "base_brdf"), brdf);
        EXPECT_FLOAT_EQ(floatOf(base, "bump_tex_mult"), c.innerMult);
      } else {
        EXPECT_EQ(base, brdf);
      }
    }
    // The texture's plugins kept every value; only the copies were added.
    TeskPlugin* again = wrapBrdfWithBump(brdf, tex, 2.0f, &flags, ("B" + id).c_str(), "_bump");
    // The second call finds the wrapper by its name and returns it. Scaling again would turn the
    // outer 1.0 into 2.0.
    EXPECT_EQ(again, got);
    EXPECT_FLOAT_EQ(floatOf(got, "bump_tex_mult"), c.outerMult);  // not compounded
    if (c.kind >= 1) {
      // The texture's own wrapper must stay open, since another material may use the same texture
      // with a different BRDF.
      EXPECT_EQ(ref(tex, "base_brdf"), inner);
      if (c.kind == 3)
        EXPECT_EQ(tex->getParam("bump_tex_mult"), nullptr);
      else
        EXPECT_FLOAT_EQ(floatOf(tex, "bump_tex_mult"), 0.5f);
    }
  }
}

TEST_F(BasicMtlTest, WithoutBumpTextureTheBrdfStands) {
  TeskPlugin* brdf = make("brdf", "BRDFDiffuse");
  // The very same BRDF comes back, so callers can use the result without asking whether there was
  // a bump texture.
  EXPECT_EQ(wrapBrdfWithBump(brdf, nullptr, 1.0f, &flags, "B", "_bump"), brdf);
  EXPECT_EQ(plugin("B_bump"), nullptr);
}

// Two materials share a normal-bump map: each keeps its own BRDF under its own chain, and
// exporting them again without the replace bit multiplies nothing again.
TEST_F(BasicMtlTest, SharedNormalBumpChainStaysPerMaterial) {
  Texmap* normals = map(u"Additional normals", estdtest::normalBumpClass());
  StdMat* a = standard(u"A");
  StdMat* b = standard(u"B");
  setSlot(a, ID_BU, normals, 2.0f);
  setSlot(b, ID_BU, normals, 3.0f);
  // The second pass repeats the export with the same flags and must find the same values.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    TeskPlugin* ba = exportBasicMaterial(0, a, "A", &flags);
    TeskPlugin* bb = exportBasicMaterial(0, b, "B", &flags);
    ASSERT_NE(ba, bb);
    // This map brings two wrappers, so the material's BRDF lies two "base_brdf" steps down.
    EXPECT_EQ(nameOf(ref(ref(ba, "base_brdf"), "base_brdf")), "A_diffuse");
    EXPECT_EQ(nameOf(ref(ref(bb, "base_brdf"), "base_brdf")), "B_diffuse");
    // The map's multipliers are 0.5 and 0.8. Material A scales them by 2 to 1.0 and 1.6, material
    // B by 3 to 1.5 and 2.4. Scaling the shared chain itself would mix the two amounts.
    EXPECT_FLOAT_EQ(floatOf(ba, "bump_tex_mult"), 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(floatOf(ref(ba, "base_brdf"), "bump_tex_mult"), 0.8f * 2.0f);
    EXPECT_FLOAT_EQ(floatOf(bb, "bump_tex_mult"), 0.5f * 3.0f);
    EXPECT_FLOAT_EQ(floatOf(ref(bb, "base_brdf"), "bump_tex_mult"), 0.8f * 3.0f);
  }
  // The map's own chain is untouched: its inner wrapper stays open.
  TeskPlugin* own = plugin("Additional normals@tex_0_brdfbump_additional");
  ASSERT_NE(own, nullptr);
  EXPECT_FLOAT_EQ(floatOf(own, "bump_tex_mult"), 0.5f);
  EXPECT_EQ(ref(ref(own, "base_brdf"), "base_brdf"), nullptr);
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(BasicMtlTest, ReplaceRefillsTheBrdfAndItsChain) {
  StdMat* m = standard(u"M", 0.5f);
  setSlot(m, ID_BU, map(u"Bumps"), 0.3f);
  TeskPlugin* first = exportBasicMaterial(0, m, "M", &flags);
  ASSERT_NE(first, nullptr);
  // The transparency should become 1 - 0 = 1, but it stays at 0.5 until an export with the replace
  // bit.
  m->SetOpacity(0.0f);
  // Without replace the existing plugins are kept as they are.
  exportBasicMaterial(0, m, "M", &flags);
  EXPECT_FLOAT_EQ(plugin("M_diffuse")->getParam("transparency")->getColor(0, 0.0).r, 0.5f);
  NodeUpdateFlags replace = flagsWith(MtlExportFlags::kReplace);
  TeskPlugin* second = exportBasicMaterial(0, m, "M", &replace);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(nameOf(second), "M_bump");
  EXPECT_FLOAT_EQ(plugin("M_diffuse")->getParam("transparency")->getColor(0, 0.0).r, 1.0f);
  // After the refill the wrapper must still lead to the diffuse plugin, or the new transparency
  // would not reach the material.
  EXPECT_EQ(ref(second, "base_brdf"), plugin("M_diffuse"));
}

TEST_F(BasicMtlTest, MaterialsOfNoStandardBlocksGiveConstants) {
  // A material of the class without the standard blocks: diffuse from the material, opaque.
  HostMtl* m = material(STD_MTL_CLASS_ID, u"Bare");
  m->SetDiffuse(Color(0.1f, 0.2f, 0.3f));
  TeskPlugin* brdf = exportBasicMaterial(0, m, "Bare", &flags);
  ASSERT_NE(brdf, nullptr);
  EXPECT_FLOAT_EQ(brdf->getParam("color")->getColor(0, 0.0).g, 0.2f);
  // Without the standard blocks there is no opacity to read, so the material counts as opaque:
  // transparency 0.
  EXPECT_FLOAT_EQ(brdf->getParam("transparency")->getColor(0, 0.0).r, 0.0f);
  // A null material gives null and no default BRDF.
  EXPECT_EQ(exportBasicMaterial(0, nullptr, "X", &flags), nullptr);
}

}  // namespace
