// The session and the production renderer's global settings: the set-up makes every settings
// plugin from the renderer's hidden production renderer, and a change of a production block
// while the session renders reaches the engine through one re-export of its settings group.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "export/materials/settingsframe.h"
#include "export/materials/stereosettings.h"
#include "export/scene/pendingchanges.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/renderelements.h"
#include "session/pendingcollector.h"
#include "session/scenetracking.h"
#include "session/sessionsettings.h"
#include "session/tests/sessionfixture.h"

namespace {

using TUtils::TeskPlugin;

class SessionSettingsTest : public sessiontest::SessionTest {
 protected:
  // As the host does without a production renderer of its own: the interactive renderer is
  // the production renderer too, and its hidden production renderer holds the settings.
  void SetUp() override {
    SessionTest::SetUp();
    GetCOREInterface()->AssignRenderer(RS_Production, renderer);
  }
  void TearDown() override {
    host.Stop();
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    unsetenv(kFactoryLoggingVariable);
    SessionTest::TearDown();
  }
  static TeskPlugin* plugin(const char* name) { return PluginManagerUtils::global().getPlugin(name); }
  IParamBlock2* block(BlockID id) { return renderer->productionBlock(id); }
  TUtils::JxEngine* engine() { return static_cast<TUtils::JxEngine*>(renderer->engineControl); }
  uint32_t enginePaths() {
    TUtils::JxEngineStats stats;
    engine()->getStatistics(&stats);
    return stats.pathsPerPixel;
  }
  // Lines of the log since from that name the image-sampler plugin being made or found.
  int samplerExports(int from) {
    int n = 0;
    for (int i = from; i < prog->getNumLogLines(); i++)
      n += std::string(prog->getLogText(i)).find("Plugin \"settingsIS\" of type SettingsImageSampler") !=
           std::string::npos;
    return n;
  }
  std::string paramText(TeskPlugin* p, const char* name) {
    theJxRenderer().lockScene();
    TUtils::TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
    std::string text = q ? TUtils::formatParamValue(q, PluginManagerUtils::global()) : "absent";
    theJxRenderer().unlockScene();
    return text;
  }
};

TEST_F(SessionSettingsTest, TheSetUpMakesEverySettingsPluginFromTheHiddenProductionRenderer) {
  loadLibrariesOnce();
  block(2)->SetValue(42, 0, 3);
  // A stereoscopic helper in the scene is remembered by the scan; it makes no plugin.
  auto* stereo = new INode();
  stereo->SetName(u"Stereo");
  stereo->SetObjectRef(static_cast<Object*>(CreateHostObject(HELPER_CLASS_ID, STEREO_HELPER_CLASS_ID)));
  GetCOREInterface()->GetRootNode()->AttachChild(stereo);
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(stereoscopicHelperNode(), stereo);
  const PluginRecord* helperRecord = PluginManagerUtils::global().getRecord(stereo);
  EXPECT_TRUE(!helperRecord || !helperRecord->plugin);
  EXPECT_EQ(PluginManagerUtils::global().progress, nullptr);  // without the logging switch
  for (const char* name : {"settingsCameraDOF", "settingsCamera", "settingsUnits", "gi_settings", "output_settings",
                           "settingsOptions", "settingsCaustics", "settingsIS", "settingsLightCache", "settingsIMAP",
                           "settingsDMCGI", "settingsPhotonMap", "settingsDMCSampler", "settingsMotionBlur",
                           "settingsDefaultDisplacement", "settingsRaycaster", "settingsRegionsGenerator"})
    EXPECT_NE(plugin(name), nullptr) << name;
  EXPECT_EQ(PendingSceneChanges::global().imageSamplerPlugin, plugin("settingsIS"));
  // With the production settings the frame comes with the render, not from the slider.
  EXPECT_EQ(plugin("settingsCurrentFrame"), nullptr);
  EXPECT_EQ(renderer->currentFramePlugin, nullptr);
  EXPECT_EQ(paramText(plugin("settingsIS"), "type"), "int 3");
  // The session's image: its size and the whole of it as the region.
  const std::string w = "int " + std::to_string(TeskJxMax::getImageWidth());
  EXPECT_EQ(paramText(plugin("output_settings"), "img_width"), w);
  EXPECT_EQ(paramText(plugin("output_settings"), "r_width"), w);
  // The interactive renderer is the host's production renderer here: the production sampling.
  EXPECT_EQ(paramText(plugin("settingsDMCSampler"), "adaptive_min_samples"), "int 8");
  // The engine plugin stays out of scene files.
  EXPECT_EQ(plugin("jxEngine")->newInterface(TUtils::DontExportInterface::kInterfaceID), &dontExportMarker());
  host.Stop();
  stereo->DeleteMe();
}

TEST_F(SessionSettingsTest, ANoiseThresholdChangeFlushesTheImageSamplerOnceAndEndsTheImage) {
  setenv(kFactoryLoggingVariable, "1", 1);
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::max_paths_per_pixel, 1000000);
  p.setFloat(jxparams::aa_threshold, 0.0f);
  block(2)->SetValue(42, 0, 3);       // the progressive sampler
  block(22)->SetValue(307, 0, 1000);  // up to a million paths
  block(22)->SetValue(308, 0, 0.0f);  // no noise threshold
  block(22)->SetValue(309, 0, 0.0f);  // no time limit
  loadLibrariesOnce();
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(PluginManagerUtils::global().progress, renderer->progressFace());
  ASSERT_TRUE(sceneTrackingActive());
  ASSERT_TRUE(waitFor([&] { return renderer->renderStarted && enginePaths() >= 8; }));
  EXPECT_FALSE(renderer->imageCompleted);
  TeskPlugin* sampler = plugin("settingsIS");
  const int flushes = appliedFlushes(), from = prog->getNumLogLines();

  block(22)->SetValue(308, 0, 0.9f);
  EXPECT_TRUE(PendingSettingsChanges::global().isDirty(kSettingsImageSampler));
  ASSERT_TRUE(waitFor([] { return !PendingSceneChanges::global().anyPending(); }));
  EXPECT_EQ(appliedFlushes(), flushes + 1);
  EXPECT_EQ(samplerExports(from), 1);
  // Renewed in place: the session's plugin, with the new threshold.
  EXPECT_EQ(plugin("settingsIS"), sampler);
  EXPECT_EQ(PendingSceneChanges::global().imageSamplerPlugin, sampler);
  EXPECT_EQ(paramText(sampler, "progressive_threshold"), "float 0.899999976");
  // The engine restarts and the threshold ends the image after a few paths.
  ASSERT_TRUE(waitFor([&] { return renderer->imageCompleted.load(); }));
  EXPECT_LT(enginePaths(), 1000u);
}

TEST_F(SessionSettingsTest, AChangedBlockReexportsTheGroupsThatReadIt) {
  EXPECT_EQ(settingsGroupsOfBlock(2), kGroupImageSampler | kGroupFilter | kGroupSampler);
  EXPECT_EQ(settingsGroupsOfBlock(11), kGroupImageSampler | kGroupRaycaster | kGroupRegions);
  EXPECT_EQ(settingsGroupsOfBlock(14), kGroupOptions | kGroupUnits);
  EXPECT_EQ(settingsGroupsOfBlock(18), kGroupGI | kGroupLightCache);
  EXPECT_EQ(settingsGroupsOfBlock(9), 0u);  // the colour mapping's own category

  loadLibrariesOnce();
  ASSERT_TRUE(host.Start(renderer));
  ASSERT_TRUE(waitFor([&] { return renderer->renderStarted.load(); }));
  TeskPlugin* regions = plugin("settingsRegionsGenerator");
  TeskPlugin* gi = plugin("gi_settings");
  block(11)->SetValue(47, 0, 24);
  block(4)->SetValue(216, 0, 0.25f);
  EXPECT_EQ(pendingSettingsGroups(), kGroupRaycaster | kGroupRegions);
  EXPECT_TRUE(PendingSettingsChanges::global().isDirty(kSettingsGI));
  EXPECT_TRUE(PendingSettingsChanges::global().isDirty(kSettingsImageSampler));
  ASSERT_TRUE(waitFor([] { return !PendingSceneChanges::global().anyPending(); }));
  EXPECT_EQ(pendingSettingsGroups(), 0u);
  EXPECT_EQ(plugin("settingsRegionsGenerator"), regions);
  EXPECT_EQ(paramText(regions, "xc"), "int 24");
  EXPECT_EQ(paramText(gi, "contrast"), "float 0.25");
  EXPECT_EQ(plugin("gi_settings"), gi);
}

TEST_F(SessionSettingsTest, TheVelocityElementIsFoundAmongTheActiveElements) {
  EXPECT_FALSE(hasVelocityRenderElement());
  IRenderElementMgr* mgr = GetCOREInterface()->GetRenderElementMgr(RS_Production);
  auto* velocity = static_cast<IRenderElement*>(CreateHostObject(RENDER_ELEMENT_CLASS_ID, VELOCITY_ELEMENT_CLASS_ID));
  ASSERT_TRUE(mgr->AppendMergedRenderElement(velocity));
  EXPECT_TRUE(hasVelocityRenderElement());
  mgr->SetElementsActive(FALSE);
  EXPECT_FALSE(hasVelocityRenderElement());
  mgr->SetElementsActive(TRUE);
  mgr->RemoveRenderElement(velocity);
  velocity->DeleteMe();
}

}  // namespace
