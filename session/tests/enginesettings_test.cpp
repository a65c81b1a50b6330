// The engine's settings plugin made from the renderer's block, the render-element switch, and
// the engine control calls with the block's values.
#include "session/enginesettings.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/renderelements.h"
#include "plugins/pluginmanagerutils.h"
#include "session/tests/renderthreadtest.h"

using namespace jxparams;

namespace {

// One parameter read back from the plugin. A double holds both integers and floats exactly, so
// values can be compared without a tolerance.
struct Entry {
  std::string name;
  TUtils::TeskParameterType type;
  double value;
};

// Lists the parameters in the plugin's own order, which the golden list checks. It is a snapshot,
// so it has to be taken again after each export, and it is empty if the plugin does not exist.
std::vector<Entry> settingsEntries() {
  std::vector<Entry> out;
  TUtils::TeskPlugin* p = PluginManagerUtils::global().getPlugin(kJxEngineSettingsName);
  if (!p) return out;
  for (int i = 0; i < p->getNumParams(); i++) {
    TUtils::TeskPluginParameter* param = p->getParam(i);
    if (!param) continue;
    const TUtils::TeskParameterType t = param->getType(0, 0.0);
    // The type decides the getter; anything that is not a float is read as an integer.
    out.push_back({param->getName(), t, t == TUtils::kParamFloat ? param->getFloat(0, 0.0) : param->getInt(0, 0.0)});
  }
  return out;
}

double entryValue(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return e.value;
  // Records the failure but lets the test go on, so the -1 may cause a second failure at the
  // caller.
  ADD_FAILURE() << "no entry " << name;
  return -1;
}

class EngineSettingsTest : public renderthreadtest::RendererTest {
 protected:
  // The for-production switch and the elements' active state outlive a test, so both are put back
  // here for whichever test runs next.
  void TearDown() override {
    SceneExportState::forProduction = 0;
    if (IRenderElementMgr* m = GetCOREInterface()->GetRenderElementMgr(RS_Production)) m->SetElementsActive(TRUE);
    renderthreadtest::RendererTest::TearDown();
  }
};

}  // namespace

TEST_F(EngineSettingsTest, DefaultBlockGivesTheGoldenList) {
  // A first argument of 1 marks a production render and makes interactive 0; the second marks
  // render to texture. With both 0 this is the ActiveShade form, hence interactive 1 in the list.
  renderer->exportJxEngineSettings(0, 0);
  const TUtils::TeskParameterType I = TUtils::kParamInt, F = TUtils::kParamFloat;
  // Order, type and value all count. The noise threshold is written as 0.005f because the widened
  // float differs from the double 0.005.
  const std::vector<Entry> golden = {
      {"trace_depth", I, 5},           {"gi_depth", I, 3},
      {"cpu_bundle_size", I, 128},     {"cpu_samples_per_pixel", I, 4},
      {"gpu_bundle_size", I, 128},     {"gpu_samples_per_pixel", I, 4},
      {"coherent_tracing", I, 0},      {"stereo_mode", I, 0},
      {"stereo_eye_distance", F, 6.5}, {"stereo_focus", I, 2},
      {"opencl_texsize", I, 512},      {"opencl_resizeTextures", I, 0},
      {"opencl_textureFormat", I, 2},  {"progressive_samples_per_pixel", I, 1},
      {"max_render_time", F, 0},       {"max_sample_level", I, 10000},
      {"undersampling", I, 0},         {"disable_render_elements", I, 1},
      {"noise_threshold", F, 0.005f},  {"enable_mask", I, 0},
      {"max_draw_interval", I, 150},   {"min_draw_interval", I, 50},
      {"interactive", I, 1},           {"low_gpu_thread_priority", I, 0},
      {"enable_cpu_interop", I, 0},
  };
  ASSERT_EQ(golden.size(), size_t(kJxEngineSettingsCount));
  TUtils::TeskPlugin* plugin = PluginManagerUtils::global().getPlugin(kJxEngineSettingsName);
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(TUtils::pluginTypeName(plugin), kJxEngineSettingsType);
  const std::vector<Entry> got = settingsEntries();
  // Has to stop the test on a mismatch, since the loop indexes both lists by the same number.
  ASSERT_EQ(got.size(), golden.size());
  for (size_t i = 0; i < golden.size(); i++) {
    EXPECT_EQ(got[i].name, golden[i].name) << i;
    EXPECT_EQ(got[i].type, golden[i].type) << golden[i].name;
    EXPECT_EQ(got[i].value, golden[i].value) << golden[i].name;
  }
}

TEST_F(EngineSettingsTest, BlockValuesReachTheirEntries) {
  ASSERT_TRUE(params.setInt(traceDepth, 9));
  // Selecting the GPU engine makes the cpu_ entries below carry the GPU parameters as well.
  ASSERT_TRUE(params.setInt(engine_type, engineOpenCL));
  // The 0 is written to the plugin as it is; only the engine control call turns it into INT_MAX.
  ASSERT_TRUE(params.setInt(max_paths_per_pixel, 0));
  // The switch is not copied: 1 in the block comes out as 4 in the entry.
  ASSERT_TRUE(params.setInt(Undersampling, 1));
  ASSERT_TRUE(params.setInt(lowGPUThreadPriority, 1));
  ASSERT_TRUE(params.setFloat(max_render_time, 2.5f));
  ASSERT_TRUE(params.setInt(enable_cpu_interop, 1));
  renderer->exportJxEngineSettings(0, 0);
  std::vector<Entry> e = settingsEntries();
  EXPECT_EQ(entryValue(e, "trace_depth"), 9);
  // Both bundle and samples entries carry the view for the current engine (GPU, ActiveShade).
  EXPECT_EQ(entryValue(e, "cpu_bundle_size"), gpuBundleSizeActiveShade);
  EXPECT_EQ(entryValue(e, "gpu_bundle_size"), gpuBundleSizeActiveShade);
  EXPECT_EQ(entryValue(e, "cpu_samples_per_pixel"), gpuRaysPerPixelActiveShade);
  EXPECT_EQ(entryValue(e, "gpu_samples_per_pixel"), gpuRaysPerPixelActiveShade);
  EXPECT_EQ(entryValue(e, "max_sample_level"), 0);
  EXPECT_EQ(entryValue(e, "undersampling"), 4);
  EXPECT_EQ(entryValue(e, "max_render_time"), 2.5);
  EXPECT_EQ(entryValue(e, "low_gpu_thread_priority"), 1);
  EXPECT_EQ(entryValue(e, "enable_cpu_interop"), 1);

  // The export state's for-production switch keeps the GPU at its normal priority.
  SceneExportState::forProduction = 1;
  // The block still asks for low GPU priority, so the 0 found below comes from the switch and not
  // from a changed parameter.
  renderer->exportJxEngineSettings(1, 0);
  e = settingsEntries();
  EXPECT_EQ(entryValue(e, "low_gpu_thread_priority"), 0);
  EXPECT_EQ(entryValue(e, "interactive"), 0);
  // A flush re-export passes (0, 0): interactive again; the plugin is replaced, not doubled.
  renderer->exportJxEngineSettings(0, 0);
  e = settingsEntries();
  EXPECT_EQ(entryValue(e, "interactive"), 1);
  EXPECT_EQ(e.size(), size_t(kJxEngineSettingsCount));
}

TEST(EngineSettingsSwitch, DisableRenderElementsTable) {
  struct Case {
    // A forced export gives 0 whatever else is set. Otherwise inactive elements give 1, and active
    // ones give 0 only with production or a frame buffer. So 0, true, 0, false gives 1, and either
    // of the last two being set turns it to 0.
    int forced;
    bool active;
    int production;
    bool frameBuffer;
    int expected;
  } cases[] = {
      {1, false, 0, false, 0}, {1, true, 1, true, 0},  {0, true, 1, false, 0},  {0, true, 0, true, 0},
      {0, true, 0, false, 1},  {0, false, 1, true, 1}, {0, false, 0, false, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(disableRenderElements(c.forced, c.active, c.production, c.frameBuffer), c.expected)
        << c.forced << c.active << c.production << c.frameBuffer;
}

TEST_F(EngineSettingsTest, RenderElementsFollowTheSession) {
  IRenderElementMgr* mgr = GetCOREInterface()->GetRenderElementMgr(RS_Production);
  ASSERT_NE(mgr, nullptr);
  mgr->SetElementsActive(TRUE);
  // ActiveShade without a frame-buffer window: off even with elements active.
  renderer->exportJxEngineSettings(0, 0);
  EXPECT_EQ(entryValue(settingsEntries(), "disable_render_elements"), 1);
  // Production alone is enough to keep the elements, with no frame-buffer window open.
  renderer->exportJxEngineSettings(1, 0);
  EXPECT_EQ(entryValue(settingsEntries(), "disable_render_elements"), 0);
  mgr->SetElementsActive(FALSE);
  renderer->exportJxEngineSettings(1, 0);
  EXPECT_EQ(entryValue(settingsEntries(), "disable_render_elements"), 1);
  // Render to texture always keeps them.
  renderer->exportJxEngineSettings(0, 1);
  EXPECT_EQ(entryValue(settingsEntries(), "disable_render_elements"), 0);
}

TEST_F(EngineSettingsTest, WithoutTheSettingsTypeNothingIsMade) {
  // With no plugin manager the factory cannot find the settings type, and the export must return
  // without making anything. The factory is configured back before the lookup, so that the rest of
  // the fixture works as usual.
  factory().configure(nullptr, &ParamRegistry::global(), &queue());
  renderer->exportJxEngineSettings(0, 0);
  factory().configure(&pm, &ParamRegistry::global(), &queue());
  EXPECT_EQ(PluginManagerUtils::global().getPlugin(kJxEngineSettingsName), nullptr);
}

namespace {

// Records the values the control calls set.
class ControlRecorder : public TUtils::JxEngineControl {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
  void restart() override {}
  void setOutOfProcess(int) override {}
  // The comma runs the log first and then the store, so each call leaves both its place in the
  // order and its value.
  void setTraceDepth(int v) override { log("traceDepth"), traceDepth = v; }
  void setBundleSize(int v) override { log("bundle"), bundle = v; }
  void setRaysPerPixel(int v) override { log("rays"), rays = v; }
  void setCoherentTracing(int v) override { log("coherent"), coherent = v; }
  void setMaxRenderTime(float v) override { log("maxTime"), maxTime = v; }
  void setNoiseThreshold(float v) override { log("noise"), noise = v; }
  void setShowMask(int v) override { log("mask"), mask = v; }
  void setCallback(TUtils::JxEngineCallback*) override {}
  void setGIDepth(int v) override { log("giDepth"), giDepth = v; }
  void setRegion(int, int, int, int, int, int) override {}
  void getStatistics(TUtils::JxEngineStats*) override {}
  void setPaused(bool) override {}
  void resumeProgress() override {}
  // Stores its values without logging, so stereo calls do not appear in the lists that the order
  // tests compare.
  void setStereo(int mode, float eye, int focus) override {
    stereoMode = mode;
    eyeDistance = eye;
    stereoFocus = focus;
  }
  void setProductionMode(int) override {}
  void setMaxPathsPerPixel(int v) override { log("maxPaths"), maxPaths = v; }
  void setProgressiveRaysPerPixel(int v) override { log("progressive"), progressive = v; }
  void setMainFolder(const char*) override {}
  void log(const char* call) { calls.push_back(call); }
  // -1 means that the setter has not been called; the values expected by the tests are all
  // different from it.
  int traceDepth = -1, bundle = -1, rays = -1, coherent = -1, mask = -1, giDepth = -1, maxPaths = -1, progressive = -1,
      stereoMode = -1, stereoFocus = -1;
  float maxTime = -1, noise = -1, eyeDistance = -1;
  std::vector<std::string> calls;  // the setters of the trace and termination settings, in order
};

}  // namespace

TEST_F(EngineSettingsTest, ControlCallsCarryTheBlockValues) {
  ControlRecorder c;
  // The three calls must accept a null control, as there may be no engine to talk to.
  applyEngineTermination(nullptr, renderer->pblock);  // no control: nothing
  applyEngineTraceSettings(nullptr, renderer->pblock);
  applyEngineStereo(nullptr, renderer);
  ASSERT_TRUE(params.setInt(max_paths_per_pixel, 0));
  ASSERT_TRUE(params.setFloat(max_render_time, 1.5f));
  ASSERT_TRUE(params.setInt(aa_showMask, 1));
  applyEngineTermination(&c, renderer->pblock);
  // 0 paths per pixel means no limit, which the engine is given as the largest integer; 250 below
  // is passed as it is.
  EXPECT_EQ(c.maxPaths, INT_MAX);
  EXPECT_EQ(c.maxTime, 1.5f);
  EXPECT_EQ(c.noise, 0.005f);
  EXPECT_EQ(c.mask, 1);
  ASSERT_TRUE(params.setInt(max_paths_per_pixel, 250));
  applyEngineTermination(&c, renderer->pblock);
  EXPECT_EQ(c.maxPaths, 250);

  ASSERT_TRUE(params.setInt(traceDepth, 7));
  ASSERT_TRUE(params.setInt(gi_depth, 2));
  ASSERT_TRUE(params.setInt(coherentTracing, 1));
  applyEngineTraceSettings(&c, renderer->pblock);
  EXPECT_EQ(c.traceDepth, 7);
  EXPECT_EQ(c.giDepth, 2);
  // The bundle size and the rays were not changed, so these are the block's defaults, the same as
  // in the golden list.
  EXPECT_EQ(c.bundle, 128);
  EXPECT_EQ(c.rays, 4);
  EXPECT_EQ(c.coherent, 1);
  EXPECT_EQ(c.progressive, 1);

  ASSERT_TRUE(params.setInt(stereo_focus, 1));
  applyEngineStereo(&c, renderer);
  // The layout comes from the renderer, while the eye distance and the focus are the block's
  // values; this is why the call takes the renderer and not just its block.
  EXPECT_EQ(c.stereoMode, renderer->getStereoLayout());
  EXPECT_EQ(c.eyeDistance, 6.5f);
  EXPECT_EQ(c.stereoFocus, 1);
}

// The whole groups go to the engine in the set-up's order, one call per setting.
TEST_F(EngineSettingsTest, TheSettingGroupsCallEachSetterOnceInOrder) {
  ControlRecorder c;
  applyEngineTraceSettings(&c, renderer->pblock);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"traceDepth", "bundle", "rays", "coherent", "giDepth", "progressive"}));
  // Emptied so that the second comparison sees the termination calls alone.
  c.calls.clear();
  applyEngineTermination(&c, renderer->pblock);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"maxTime", "noise", "mask", "maxPaths"}));
}

// One changed parameter reaches the engine through its own call: the CPU and the GPU
// parameter of a setting give the same call, progressive sampling gives coherent tracing
// again, and a parameter that is no engine setting gives nothing.
TEST_F(EngineSettingsTest, AChangedSettingGivesItsOwnCall) {
  ASSERT_TRUE(params.setInt(traceDepth, 7));
  ASSERT_TRUE(params.setInt(coherentTracing, 1));
  ASSERT_TRUE(params.setInt(max_paths_per_pixel, 0));
  struct Case {
    ParamID id;
    // An empty list means that the parameter is no engine setting, and the loop derives the
    // expected results from that.
    std::vector<std::string> calls;
  } cases[] = {
      {traceDepth, {"traceDepth"}},
      {gi_depth, {"giDepth"}},
      {cpu_bundleSize, {"bundle"}},
      {opencl_bundleSize, {"bundle"}},
      {cpu_raysPerPixel, {"rays"}},
      {opencl_raysPerPixel, {"rays"}},
      {coherentTracing, {"coherent"}},
      {progressive_raysPerPixel, {"progressive", "coherent"}},
      {max_render_time, {"maxTime"}},
      {aa_showMask, {"mask"}},
      {aa_threshold, {"noise"}},
      {max_paths_per_pixel, {"maxPaths"}},
      {showStatistics, {}},
      {stereo_focus, {}},
      {overrideMtl_on, {}},
  };
  for (const Case& k : cases) {
    ControlRecorder c;
    // The result says whether the parameter was recognised, not whether a call was made, which is
    // why it is the same for a null control.
    EXPECT_EQ(applyEngineSetting(&c, renderer->pblock, k.id), !k.calls.empty()) << k.id;
    // The two functions must agree on what counts as a setting, so a new one has to be added to
    // both.
    EXPECT_EQ(isEngineSetting(k.id), !k.calls.empty()) << k.id;
    EXPECT_EQ(c.calls, k.calls) << k.id;
    // Without an engine the setting is still recognised, and nothing is called.
    EXPECT_EQ(applyEngineSetting(nullptr, renderer->pblock, k.id), !k.calls.empty()) << k.id;
  }
  ControlRecorder c;
  applyEngineSetting(&c, renderer->pblock, traceDepth);
  // Coherent tracing is not applied by itself here, so the 1 read below must have come along with
  // progressive sampling.
  applyEngineSetting(&c, renderer->pblock, progressive_raysPerPixel);
  applyEngineSetting(&c, renderer->pblock, max_paths_per_pixel);
  EXPECT_EQ(c.traceDepth, 7);
  EXPECT_EQ(c.coherent, 1);
  EXPECT_EQ(c.progressive, 1);
  // The single-setting path turns 0 into no limit just as applyEngineTermination does.
  EXPECT_EQ(c.maxPaths, INT_MAX);
}
