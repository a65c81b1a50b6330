// A map edited while an ActiveShade session renders: changing a checker's colour or tiling
// translates the checker once in one commit, and the material that holds it, which hears the
// change through its reference to the map, once as well under the record it had; a map that
// depends on the time is translated again when the time changes.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "export/materials/basicmtl.h"
#include "export/materials/brdfdispatch.h"
#include "export/scene/pendingchanges.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/texexport.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/patternmaps.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/scenetracking.h"
#include "session/tests/sessionedits.h"

namespace {

using TUtils::TeskPlugin;

int checkerExports = 0, materialExports = 0;
TexmapTranslatorFn checkerTranslator = nullptr;
BrdfTranslatorFn standardTranslator = nullptr;

TeskPlugin* countingChecker(TexExportContext* ctx) {
  checkerExports++;
  return checkerTranslator(ctx);
}
TeskPlugin* countingStandard(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags) {
  materialExports++;
  return standardTranslator(t, mtl, name, flags);
}

class SessionTexmapEditTest : public sessiontest::SessionEditTest {
 protected:
  void SetUp() override {
    sessiontest::SessionEditTest::SetUp();
    checkerTranslator = findTexmapTranslator(PATTERN_CHECKER_CLASS_ID);
    standardTranslator = findBrdfTranslator(STD2_MTL_CLASS_ID);
  }
  void TearDown() override {
    if (checkerTranslator) registerTexmapTranslator(PATTERN_CHECKER_CLASS_ID, checkerTranslator);
    if (standardTranslator) registerBrdfTranslator(STD2_MTL_CLASS_ID, standardTranslator);
    host.Stop();
    if (node) node->SetMtl(nullptr);
    PendingSceneChanges::global().active = 1;
    GetCOREInterface()->SetTime(0, FALSE);
    sessiontest::SessionEditTest::TearDown();
  }
  // A checker named name as the diffuse map of a standard material on the quad.
  StdMat* checkerOnQuad(const char16_t* name, PatternMap*& checker) {
    checker = NewPatternMap(PATTERN_CHECKER_CLASS_ID);
    if (!checker) return nullptr;
    checker->SetName(name);
    StdMat* mtl = NewDefaultStdMat();
    mtl->SetSubTexmap(ID_DI, checker);
    mtl->EnableMap(ID_DI, TRUE);
    mtl->SetTexmapAmt(ID_DI, 1.0f);
    node->SetMtl(mtl);
    return mtl;
  }
};

TEST_F(SessionTexmapEditTest, EditingACheckerTranslatesItOnceInOneCommit) {
  ASSERT_NE(checkerTranslator, nullptr);
  ASSERT_NE(standardTranslator, nullptr);
  PatternMap* checker = nullptr;
  StdMat* mtl = checkerOnQuad(u"Checks", checker);
  ASSERT_NE(mtl, nullptr);
  startRendering();
  TeskPlugin* material = pluginOf(mtl);
  ASSERT_NE(material, nullptr);
  const std::string checkerName = findTextureName(checker, false);
  ASSERT_EQ(paramText(checkerName.c_str(), "black_color"), "color (0 0 0)");
  registerTexmapTranslator(PATTERN_CHECKER_CLASS_ID, countingChecker);
  registerBrdfTranslator(STD2_MTL_CLASS_ID, countingStandard);

  struct Edit {
    const char* what;
    std::function<void()> apply;
    const char* plugin;  // the plugin and parameter the edit shows in
    const char* param;
    const char* expected;
  };
  const std::string generator = checkerName + "_uvwgen";
  const Edit edits[] = {
      {"a colour", [&] { checker->Block()->SetValue(1, 0, AColor(0.75f, 0.25f, 0.5f)); }, checkerName.c_str(),
       "black_color", "color (0.75 0.25 0.5)"},
      {"the tiling",
       [&] { static_cast<StdUVGen*>(checker->GetTheUVGen())->Block()->SetValue(StdUVGen::u_tiling, 0, 4.0f); },
       generator.c_str(), "uvw_transform", "transform ((4 0 0) (0 1 0) (0 0 1)) (-1.5 0 0)"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    checkerExports = materialExports = 0;
    const int commits = sceneCommits();
    e.apply();
    ASSERT_TRUE(flushed());
    EXPECT_EQ(sceneCommits(), commits + 1);
    EXPECT_EQ(checkerExports, 1);
    EXPECT_EQ(materialExports, 1);
    EXPECT_EQ(pluginOf(mtl), material);
    EXPECT_EQ(paramText(e.plugin, e.param), e.expected);
  }
  host.Stop();
  expectCleanEnd();
}

// A checker standing for an image sequence: translated as the checker, then recorded and put
// among the time-dependent maps as the bitmap export does with a sequence.
TeskPlugin* sequenceChecker(TexExportContext* ctx) {
  TeskPlugin* tex = countingChecker(ctx);
  if (tex) {
    sequenceTexmaps().add(ctx->texmap);
    PluginManagerUtils::global().registerPlugin(ctx->texmap, tex, kImageFileMapCategory, ctx->time, ctx->time, 0, 0, 0);
  }
  return tex;
}

// The time slider moved: maps whose plugin depends on the time are translated again and
// committed, queued for the flush while changes are deferred or at once otherwise; a map no
// longer among them is left alone.
TEST_F(SessionTexmapEditTest, TimeDependentMapsAreTranslatedAgainAtEveryTimeChange) {
  ASSERT_NE(checkerTranslator, nullptr);
  registerTexmapTranslator(PATTERN_CHECKER_CLASS_ID, sequenceChecker);
  PatternMap* checker = nullptr;
  ASSERT_NE(checkerOnQuad(u"Frames", checker), nullptr);
  startRendering();
  ASSERT_TRUE(sequenceTexmaps().contains(checker));
  ASSERT_NE(pluginOf(checker), nullptr);
  const int tpf = GetTicksPerFrame();

  struct Case {
    const char* mode;
    bool deferred, inSet;
    TimeValue t;
  } cases[] = {{"deferred", true, true, 2 * tpf},
               {"immediate", false, true, 3 * tpf},
               {"deferred, back", true, true, 1 * tpf},
               {"no longer time-dependent", true, false, 4 * tpf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    if (!c.inSet) sequenceTexmaps().remove(checker);
    checkerExports = 0;
    const int commits = sceneCommits();
    const auto setTime = [&] { GetCOREInterface()->SetTime(c.t, FALSE); };
    if (c.deferred)
      setTime();
    else
      applyImmediately(setTime);
    ASSERT_TRUE(flushed());
    EXPECT_EQ(checkerExports, c.inSet ? 1 : 0);
    EXPECT_EQ(sceneCommits(), commits + (c.inSet ? 1 : 0));
    EXPECT_NE(pluginOf(checker), nullptr);
  }
  host.Stop();
  expectCleanEnd();
}

}  // namespace
