// Where the bump maps' chains meet the materials: the real normal-bump, normal and bump map
// translators answer the standard material's bump slot, and two materials that share one map
// each get a chain around their own BRDF, with the multipliers set from the map's once.
#include <gtest/gtest.h>

#include "export/materials/tests/estd_fixture.h"
#include "export/textures/bumpmaps.h"
#include "platform/maxsdk/describedmaps.h"

namespace {

using estdtest::StdMtlTest;
using TUtils::TeskPlugin;

class BumpChainTest : public StdMtlTest {
 protected:
  void SetUp() override {
    StdMtlTest::SetUp();
    overrideTexture(NORMAL_BUMP_CLASS_ID, exportNormalBumpMap);
    overrideTexture(TK_NORMAL_MAP_CLASS_ID, exportTexNormalMap);
    overrideTexture(TK_BUMP_MAP_CLASS_ID, exportTexBumpMap);
  }
  // What is referred to goes first: each deletion clears the slots of those still to come.
  void TearDown() override {
    for (Texmap* m : leaves_) m->DeleteMe();
    for (Texmap* m : described_) m->DeleteMe();
    for (Mtl* m : standards_) m->DeleteMe();
    StdMtlTest::TearDown();
  }
  Texmap* leaf(const char16_t* name) {
    auto* m = new HostTexmap(estdtest::checkerClass(), u"Checker");
    m->SetName(MSTR(name));
    leaves_.push_back(m);
    return m;
  }
  DescribedMap* described(const Class_ID& cid, const char16_t* name) {
    DescribedMap* m = NewDescribedMap(cid);
    m->SetName(MSTR(name));
    described_.push_back(m);
    return m;
  }
  StdMat* bumped(const char16_t* name, Texmap* bump, float amount) {
    auto* m = new StdMat(STD2_MTL_CLASS_ID);
    m->SetName(MSTR(name));
    m->SetSubTexmap(ID_BU, bump);
    m->EnableMap(ID_BU, TRUE);
    m->SetTexmapAmt(ID_BU, amount);
    standards_.push_back(m);
    return m;
  }
  // The wrappers from outer to inner, and what the innermost one's base is.
  std::vector<TeskPlugin*> wrappers(TeskPlugin* outer, TeskPlugin** base) {
    std::vector<TeskPlugin*> chain;
    TeskPlugin* p = outer;
    while (isBrdfBumpWrapper(p) && chain.size() < 4) {
      chain.push_back(p);
      p = ref(p, "base_brdf");
    }
    *base = p;
    return chain;
  }

 private:
  std::vector<Texmap*> leaves_, described_;
  std::vector<Mtl*> standards_;
};

TEST_F(BumpChainTest, MaterialsSharingABumpMapEachWrapTheirOwnBrdf) {
  struct Case {
    const char* what;
    Class_ID cid;
    std::vector<float> mapMults;  // the map's own chain, outer to inner
  } cases[] = {
      {"normal bump with an additional bump", NORMAL_BUMP_CLASS_ID, {0.4f, 0.8f}},
      {"renderer normal map", TK_NORMAL_MAP_CLASS_ID, {1.0f}},
      {"renderer bump map", TK_BUMP_MAP_CLASS_ID, {0.7f}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string id(1, char16_t(u'0' + n++));
    DescribedMap* shared = described(c.cid, (u"Shared" + id).c_str());
    IParamBlock2* pb = shared->GetParamBlock(0);
    if (c.cid == NORMAL_BUMP_CLASS_ID) {
      pb->SetValue(NormalBumpMap::normal_map, 0, leaf(u"Normals"));
      pb->SetValue(NormalBumpMap::bump_map, 0, leaf(u"Bumps"));
      pb->SetValue(NormalBumpMap::normal_mult, 0, 0.8f);
      pb->SetValue(NormalBumpMap::bump_mult, 0, 0.4f);
    } else if (c.cid == TK_NORMAL_MAP_CLASS_ID) {
      pb->SetValue(TkNormalMap::normal_map, 0, leaf(u"Normals"));
    } else {
      pb->SetValue(TkBumpMap::bump_map, 0, leaf(u"Dents"));
      pb->SetValue(TkBumpMap::bump_amount, 0, 0.7f);
    }
    const std::string a = "A" + std::to_string(n), b = "B" + std::to_string(n);
    StdMat* first = bumped(u"A", shared, 2.0f);
    StdMat* second = bumped(u"B", shared, 3.0f);
    for (int pass = 0; pass < 2; pass++) {
      SCOPED_TRACE(pass);
      TeskPlugin* bumpA = exportBasicMaterial(0, first, a.c_str(), &flags);
      TeskPlugin* bumpB = exportBasicMaterial(0, second, b.c_str(), &flags);
      TeskPlugin* baseA = nullptr;
      TeskPlugin* baseB = nullptr;
      const std::vector<TeskPlugin*> chainA = wrappers(bumpA, &baseA);
      const std::vector<TeskPlugin*> chainB = wrappers(bumpB, &baseB);
      // Each chain ends in its own material's BRDF: one shared chain would end in the BRDF of
      // whichever material came last.
      EXPECT_EQ(nameOf(baseA), a + "_diffuse");
      EXPECT_EQ(nameOf(baseB), b + "_diffuse");
      ASSERT_EQ(chainA.size(), c.mapMults.size());
      ASSERT_EQ(chainB.size(), c.mapMults.size());
      for (size_t i = 0; i < chainA.size(); i++) {
        EXPECT_NE(chainA[i], chainB[i]);
        EXPECT_FLOAT_EQ(floatOf(chainA[i], "bump_tex_mult"), c.mapMults[i] * 2.0f);
        EXPECT_FLOAT_EQ(floatOf(chainB[i], "bump_tex_mult"), c.mapMults[i] * 3.0f);
        // The maps' textures are shared; only the wrappers are per material.
        EXPECT_EQ(ref(chainA[i], "bump_tex_color"), ref(chainB[i], "bump_tex_color"));
      }
    }
    // The map's own chain keeps its open base and its own multipliers.
    TeskPlugin* mapBase = nullptr;
    TexExportContext ctx;
    ctx.texmap = shared;
    ctx.flags = flags;
    ctx.normalUVWGen = 1;
    const std::vector<TeskPlugin*> own = wrappers(exportTexmapDispatch(&ctx), &mapBase);
    EXPECT_EQ(mapBase, nullptr);
    ASSERT_EQ(own.size(), c.mapMults.size());
    for (size_t i = 0; i < own.size(); i++) EXPECT_FLOAT_EQ(floatOf(own[i], "bump_tex_mult"), c.mapMults[i]);
  }
  expectGolden(dump(), "bumpchain_shared_maps.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
}

}  // namespace
