// What the engine takes from the settings plugins: the progressive image sampler's limits
// beside its own controls, the sampler's minimum samples and seed, the output size and box,
// and what it names when a value is out of range.
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "platform/core/engine/rendersettings.h"
#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::AColor;
using testsupport::CompleteRecorder;
using testsupport::EngineScene;
using testsupport::RenderTarget;
using TUtils::EngineRenderSettings;
using TUtils::TeskPlugin;

// The height is a multiple of both 2 and 16, so the band counts expected of the out-of-range test
// divide evenly.
constexpr int kW = 64, kH = 48;

using testsupport::RecordingProgress;

// A scene of two boxes with recorders for completion reasons and messages. Each test, or each
// table row, builds its own, so counts and messages start empty.
struct Settings {
  EngineScene s;
  CompleteRecorder complete;
  RecordingProgress progress;

  explicit Settings(bool byName = false) {
    s.buildTwoBoxes();
    if (byName) s.renderer.setPluginScene(&s.scene);
    s.engine->setCallback(&complete);
    // One ray per pixel at a time lets a render stop exactly on odd limits such as 3 or 7 paths.
    // The 200 below is a backstop, well above the 4 and 9 paths that the sampler's limits should
    // give.
    s.engine->setProgressiveRaysPerPixel(1);
    s.engine->setMaxPathsPerPixel(200);
  }
  // Reuses a plugin that already has this name, so a later call edits the same settings; type
  // matters only when the plugin is first made.
  TeskPlugin* plugin(const char* name, const char* type) {
    TeskPlugin* p = s.scene.getPlugin(name);
    return p ? p : s.make(name, type);
  }
  // Tests call this again for a name already set, such as img_width 32 and then 64, and rely on
  // the later value taking over.
  void setInt(TeskPlugin* p, const char* name, int v) { p->setParameter(s.own(new TUtils::DefIntParam(name, v, 0))); }
  void setFloat(TeskPlugin* p, const char* name, float v) {
    p->setParameter(s.own(new TUtils::DefFloatParam(name, v, 0)));
  }
  // Subdivisions are squared into paths per pixel: 2 allows 4 paths and 100 allows 10,000. Zero
  // for threshold or minutes sets no limit of that kind. The plugin is returned so that a test can
  // change it further.
  TeskPlugin* progressive(int minSubdivs, int maxSubdivs, float threshold, float minutes) {
    TeskPlugin* is = plugin("settingsIS", "SettingsImageSampler");
    setInt(is, "type", TUtils::kProgressiveImageSampler);
    setInt(is, "progressive_minSubdivs", minSubdivs);
    setInt(is, "progressive_maxSubdivs", maxSubdivs);
    setFloat(is, "progressive_threshold", threshold);
    setFloat(is, "progressive_maxTime", minutes);
    return is;
  }
  // Renders to completion in production mode on a target of w x h.
  std::vector<AColor> render(int w = kW, int h = kH, int* updates = nullptr) {
    RenderTarget target(w, h);
    EXPECT_EQ(target.begin(s.renderer, 2, &progress), 1);
    s.engine->setProductionMode(1);
    EXPECT_EQ(s.renderer.renderImage(), 0);
    // The count and the image are both taken here because the target is destroyed when this
    // function returns.
    if (updates) *updates = target.tfb->imageUpdates();
    return target.tfb->copyImage();
  }
  uint32_t paths() {
    TUtils::JxEngineStats stats;
    s.engine->getStatistics(&stats);
    return stats.pathsPerPixel;
  }
};

TEST(EngineSettings, TheProgressiveSamplersLimitsEndTheRender) {
  struct Case {
    bool byName;
    int minSubdivs, maxSubdivs;
    float threshold, minutes;
    int reason;
    uint32_t paths;  // 0: not checked
  } cases[] = {
      {false, 1, 2, 0.0f, 0.0f, TUtils::kJxCompletePaths, 4},       // 2 subdivisions: 4 paths
      {true, 1, 3, 0.0f, 0.0f, TUtils::kJxCompletePaths, 9},        // found by name in the plugin scene
      {false, 3, 100, 1000.0f, 0.0f, TUtils::kJxCompleteNoise, 9},  // the noise counts from 9 paths on
      {false, 1, 100, 0.0f, 1e-6f, TUtils::kJxCompleteTime, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSubdivs);
    Settings t(c.byName);
    t.progressive(c.minSubdivs, c.maxSubdivs, c.threshold, c.minutes);
    t.render();
    // Exactly one completion per render; the assert also guards the index below.
    ASSERT_EQ(t.complete.reasons.size(), 1u);
    EXPECT_EQ(t.complete.reasons[0], c.reason);
    // How many paths fit into 1e-6 minutes, about 60 microseconds, depends on the machine, so the
    // timed row checks the reason alone.
    if (c.paths) {
      EXPECT_EQ(t.paths(), c.paths);
    }
  }
}

TEST(EngineSettings, TheEnginesOwnLimitStillHolds) {
  Settings t;
  t.progressive(1, 100, 0.0f, 0.0f);  // up to 10,000 paths
  // Replaces the fixture's 200. The smaller of 3 and 10,000 must win.
  t.s.engine->setMaxPathsPerPixel(3);
  t.render();
  EXPECT_EQ(t.paths(), 3u);
  EXPECT_EQ(t.complete.reasons, std::vector<int>{TUtils::kJxCompletePaths});
}

TEST(EngineSettings, BucketSamplersAreNamedOnceAndLeaveTheControls) {
  Settings t;
  TeskPlugin* is = t.progressive(1, 2, 0.0f, 0.0f);
  // Overrides the progressive type just set while its limits stay in the plugin. If they still
  // applied, the render would end at 4 paths instead of the 6 set below.
  t.setInt(is, "type", 1);
  t.s.engine->setMaxPathsPerPixel(6);
  t.render();
  // The second render shows that the message is not repeated.
  t.render();
  EXPECT_EQ(t.paths(), 6u);
  int named = 0;
  for (const std::string& m : t.progress.messages)
    named += m == std::to_string(TUtils::kLevelInfo) +
                      " settingsIS: the engine renders progressively; the image sampler of type 1 is not modelled";
  EXPECT_EQ(named, 1);
}

TEST(EngineSettings, TheSamplersMinimumSamplesHoldTheNoiseBack) {
  Settings t;
  // A threshold of 1000 is met as soon as noise is first judged, so the path count shows when
  // judging began: at 7, from the sampler's minimum, not at 1 from the subdivisions.
  t.progressive(1, 100, 1000.0f, 0.0f);
  TeskPlugin* sampler = t.plugin("settingsDMCSampler", "SettingsDMCSampler");
  t.setInt(sampler, "adaptive_min_samples", 7);
  t.render();
  EXPECT_EQ(t.complete.reasons, std::vector<int>{TUtils::kJxCompleteNoise});
  EXPECT_EQ(t.paths(), 7u);
}

TEST(EngineSettings, TheSeedChangesTheJitterOnly) {
  Settings a, b, c;
  // A single path per pixel keeps the jitter visible instead of averaging it out.
  for (Settings* t : {&a, &b, &c}) t->s.engine->setMaxPathsPerPixel(1);
  b.setInt(b.plugin("settingsDMCSampler", "SettingsDMCSampler"), "random_seed", 0);
  c.setInt(c.plugin("settingsDMCSampler", "SettingsDMCSampler"), "random_seed", 12345);
  const std::vector<AColor> ia = a.render(), ib = b.render(), ic = c.render();
  int same = 0, differs = 0;
  for (size_t i = 0; i < ia.size(); i++) {
    same += ia[i].r == ib[i].r;
    // Some pixels may match under any seed, so one difference is enough, whereas seed 0 must match
    // everywhere.
    differs += ia[i].r != ic[i].r;
  }
  EXPECT_EQ(same, static_cast<int>(ia.size()));  // seed 0 is the engine's own jitter
  EXPECT_GT(differs, 0);
}

TEST(EngineSettings, TheOutputSizeAndBoxAreRendered) {
  Settings t;
  TeskPlugin* out = t.plugin("output_settings", "SettingsOutput");
  t.setInt(out, "img_width", 32);
  t.setInt(out, "img_height", 24);
  t.s.engine->setMaxPathsPerPixel(1);
  std::vector<AColor> img = t.render();
  // The 32 x 24 image fills the top left of the 64 x 48 target; the rest stays clear.
  int covered = 0, outside = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const float a = img[static_cast<size_t>(y * kW + x)].a;
      if (x < 32 && y < 24)
        covered += a > 0.0f;
      else
        outside += a > 0.0f;
    }
  EXPECT_GT(covered, 0);
  EXPECT_EQ(outside, 0);

  // The box: only its pixels.
  t.setInt(out, "img_width", kW);
  // Back to the full size, with a box over the left half, columns 0 to 31. The same scene is
  // rendered again, so the changed settings must be read anew.
  t.setInt(out, "img_height", kH);
  t.setInt(out, "r_left", 0);
  t.setInt(out, "r_top", 0);
  t.setInt(out, "r_width", kW / 2);
  t.setInt(out, "r_height", kH);
  img = t.render();
  // Row 24, column 48 lies right of the box and stays clear; column 16 of the same row lies inside
  // it and is opaque.
  EXPECT_EQ(img[static_cast<size_t>(kH / 2 * kW + 3 * kW / 4)].a, 0.0f);
  EXPECT_EQ(img[static_cast<size_t>(kH / 2 * kW + kW / 4)].a, 1.0f);
}

TEST(EngineSettings, OutOfRangeValuesAreNamedAndLeftOut) {
  Settings t;
  TeskPlugin* out = t.plugin("output_settings", "SettingsOutput");
  t.setInt(out, "img_width", 0);
  // A valid height beside an invalid width: the pair is dropped together, so the image keeps the
  // target's 48 rows and no warning names the height.
  t.setInt(out, "img_height", 20);
  TeskPlugin* is = t.progressive(1, -3, -1.0f, std::nanf(""));
  (void)is;
  t.s.engine->setMaxPathsPerPixel(2);
  int updates = 0;
  const std::vector<AColor> img = t.render(kW, kH, &updates);
  t.render();
  EXPECT_EQ(t.paths(), 2u);              // the engine's own limit
  // 24 + 3 = 27 updates for 48 rows, one pass for each of the two paths. A height of 20 would give
  // fewer.
  EXPECT_EQ(updates, kH / 2 + kH / 16);  // whole rows: bands of two in the first pass, of 16 in the second
  // Row 24 lies below a 20-row image, so coverage here also shows that the height was not used.
  EXPECT_GT(img[static_cast<size_t>(kH / 2 * kW + kW / 4)].a, 0.0f);  // the target's size
  const std::string w = std::to_string(TUtils::kLevelWarning) + " ";
  const std::vector<std::string> expected = {
      w + "output_settings: \"img_width\" 0 is out of range; the engine keeps its own value",
      w + "settingsIS: \"progressive_maxSubdivs\" -3 is out of range; the engine keeps its own value",
      w + "settingsIS: \"progressive_threshold\" -1 is out of range; the engine keeps its own value",
      w + "settingsIS: \"progressive_maxTime\" nan is out of range; the engine keeps its own value",
  };
  // The whole list is compared, so order counts too: output settings first, then the sampler's
  // values.
  EXPECT_EQ(t.progress.messages, expected);  // once each, over both renders
}

TEST(EngineSettings, TerminationTakesWhicheverLimitComesFirst) {
  EngineRenderSettings s;
  struct Case {
    int controlPaths, settingsPaths;
    float controlNoise, settingsNoise;
    int minPaths, minSamples;
    int paths;
    float noise;
    int noiseFrom;
  } cases[] = {
      {0, 0, 0.0f, 0.0f, 0, 0, 0, 0.0f, 4},   {100, 16, 0.005f, 0.01f, 0, 0, 16, 0.01f, 4},
      {8, 0, 0.02f, 0.0f, 9, 0, 8, 0.02f, 9}, {0, 25, 0.0f, 0.5f, 1, 12, 25, 0.5f, 12},
      {-5, 0, -1.0f, 0.0f, 0, 0, 0, 0.0f, 4},
  };
  // The same settings object serves every row, so each row sets all four fields it depends on.
  // Zero or negative limits count as unset. With 100 and 16 paths the smaller, 16, ends first;
  // with noise 0.005 and 0.01 the larger, 0.01, is reached first. Noise counts from the larger of
  // the two minimums, 12 for 1 and 12, or from 4 when neither is set.
  for (const Case& c : cases) {
    s.maxPaths = c.settingsPaths;
    s.noiseThreshold = c.settingsNoise;
    s.minPaths = c.minPaths;
    s.minSamples = c.minSamples;
    const TUtils::EngineTermination end = TUtils::combineTermination(c.controlPaths, 0.0f, c.controlNoise, s);
    EXPECT_EQ(end.maxPaths, c.paths);
    EXPECT_FLOAT_EQ(end.noiseThreshold, c.noise);
    EXPECT_EQ(end.noiseMinPaths, c.noiseFrom);
  }
  s.maxMinutes = 2.0f;
  EXPECT_FLOAT_EQ(TUtils::combineTermination(0, 5.0f, 0.0f, s).maxMinutes, 2.0f);
  EXPECT_FLOAT_EQ(TUtils::combineTermination(0, 1.0f, 0.0f, s).maxMinutes, 1.0f);
  // A time that is not a number counts as unset, leaving the settings' 2 minutes.
  EXPECT_FLOAT_EQ(TUtils::combineTermination(0, std::nanf(""), 0.0f, s).maxMinutes, 2.0f);
}

}  // namespace
