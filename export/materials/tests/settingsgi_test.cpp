// Global illumination and its caches: every value from its own source, the engines the
// interactive session adapts, the multipliers it warns about, the guarded ray distance and
// the cache file names.
#include <gtest/gtest.h>

#include "export/materials/settingsgi.h"
#include "export/materials/tests/settingstest.h"
#include "platform/maxsdk/folders.h"

namespace {

using settingstest::SourceRow;
using TUtils::TeskPlugin;

// Each test writes values into the production renderer's parameter blocks, runs one of the real
// exporters and reads the plugin it made back as text. Values that are copied straight through are
// listed in the tables below; values the exporters adapt, such as engines, multipliers, ray
// distance and file names, get tests of their own. An export that may meet a plugin left by an
// earlier one passes replacing(), because a plain second export keeps the old values.
class SettingsGI : public settingstest::SettingsTest {};

// A row holds the plugin parameter, its kind ('i' integer, 'f' float), the block id and the
// parameter id within that block: "saturation" is the float 215 of block 4. The engines,
// multipliers and ray distance also live in block 4 but are left out, since the exporter may
// change them on the way.
const std::vector<SourceRow> kGI = {
    {"on", 'i', 4, 15},          {"refract_caustics", 'i', 4, 179}, {"reflect_caustics", 'i', 4, 180},
    {"saturation", 'f', 4, 215}, {"contrast", 'f', 4, 216},         {"contrast_base", 'f', 4, 217},
};
// Kept apart from kGI so that the test can fill and check these rows with a different second
// argument.
const std::vector<SourceRow> kGIOcclusion = {
    {"ao_on", 'i', 4, 291}, {"ao_subdivs", 'i', 4, 293}, {"ao_amount", 'f', 4, 294}, {"ao_radius", 'f', 4, 292}};
const std::vector<SourceRow> kDMCGI = {{"subdivs", 'i', 17, 204}, {"depth", 'i', 17, 205}};
// The ids do not follow the order of the rows (min_rate is 26, max_rate 18), so a new row needs
// its own id and cannot count on from its neighbour.
const std::vector<SourceRow> kIrradianceMap = {
    {"min_rate", 'i', 5, 26},
    {"max_rate", 'i', 5, 18},
    {"subdivs", 'i', 5, 21},
    {"interp_samples", 'i', 5, 22},
    {"calc_interp_samples", 'i', 5, 125},
    {"interp_frames", 'i', 5, 282},
    {"color_threshold", 'f', 5, 52},
    {"normal_threshold", 'f', 5, 53},
    {"distance_threshold", 'f', 5, 111},
    {"detail_enhancement", 'i', 5, 267},
    {"detail_radius", 'f', 5, 268},
    {"detail_subdivs_mult", 'f', 5, 269},
    {"detail_scale", 'i', 5, 270},
    {"randomize_samples", 'i', 5, 139},
    {"interpolation_mode", 'i', 5, 75},
    {"lookup_mode", 'i', 5, 140},
    {"mode", 'i', 5, 77},
    {"dont_delete", 'i', 5, 78},
    {"show_samples", 'i', 5, 55},
    {"show_calc_phase", 'i', 5, 124},
    {"show_direct_light", 'i', 5, 141},
    {"multiple_views", 'i', 5, 295},
    {"multipass", 'i', 5, 126},
    {"check_sample_visibility", 'i', 5, 167},
    {"auto_save", 'i', 5, 128},
};
// The file names, ids 209 and 237, are missing here because they pass through path handling and
// are tested separately. Id 208, "mode", also decides which engine the GI exporter writes in an
// interactive session.
const std::vector<SourceRow> kLightCache = {
    {"subdivs", 'i', 18, 198},
    {"sample_size", 'f', 18, 199},
    {"filter_type", 'i', 18, 200},
    {"filter_samples", 'i', 18, 212},
    {"filter_size", 'f', 18, 201},
    {"prefilter", 'i', 18, 213},
    {"prefilter_samples", 'i', 18, 214},
    {"depth", 'i', 18, 202},
    {"show_calc_phase", 'i', 18, 203},
    {"store_direct_light", 'i', 18, 206},
    {"world_scale", 'i', 18, 207},
    {"mode", 'i', 18, 208},
    {"dont_delete", 'i', 18, 235},
    {"auto_save", 'i', 18, 236},
    {"num_passes", 'i', 18, 243},
    {"use_for_glossy_rays", 'i', 18, 242},
    {"adaptive_sampling", 'i', 18, 255},
    {"multiple_views", 'i', 18, 296},
    {"retrace_enabled", 'i', 18, 303},
    {"retrace_threshold", 'f', 18, 302},
    {"retrace_leak_prevention", 'f', 18, 347},
    {"premultiplied", 'i', 18, 359},
};
const std::vector<SourceRow> kPhotonMap = {
    {"bounces", 'i', 13, 113},
    {"max_photons", 'i', 13, 115},
    {"prefilter", 'i', 13, 116},
    {"prefilter_samples", 'i', 13, 117},
    {"mode", 'i', 13, 118},
    {"auto_search_distance", 'i', 13, 122},
    {"search_distance", 'f', 13, 114},
    {"convex_hull_estimate", 'i', 13, 123},
    {"dont_delete", 'i', 13, 134},
    {"auto_save", 'i', 13, 135},
    {"store_direct_light", 'i', 13, 149},
    {"multiplier", 'f', 13, 121},
    {"max_density", 'f', 13, 181},
    {"retrace_corners", 'f', 13, 150},
    {"retrace_bounces", 'i', 13, 151},
    {"show_calc_phase", 'i', 13, 271},
};
const std::vector<SourceRow> kCaustics = {
    {"on", 'i', 6, 27},           {"max_photons", 'i', 6, 31}, {"search_distance", 'f', 6, 30},
    {"max_density", 'f', 6, 244}, {"multiplier", 'f', 6, 59},  {"mode", 'i', 6, 90},
    {"dont_delete", 'i', 6, 91},  {"auto_save", 'i', 6, 131},  {"show_calc_phase", 'i', 6, 272},
};

TEST_F(SettingsGI, EveryCacheValueComesFromItsOwnSourceInTheTablesOrder) {
  struct Case {
    const char* name;
    TeskPlugin* (*exporter)(const NodeUpdateFlags&);
    const std::vector<SourceRow>* rows;
    std::vector<std::string> order;  // the file parameters among the rows
  } cases[] = {
      {"settingsDMCGI", exportSettingsDMCGI, &kDMCGI, {"subdivs", "depth"}},
      {"settingsIMAP", exportSettingsIrradianceMap, &kIrradianceMap, {}},
      {"settingsLightCache", exportSettingsLightCache, &kLightCache, {}},
      {"settingsPhotonMap", exportSettingsPhotonMap, &kPhotonMap, {}},
      {"settingsCaustics", exportSettingsCaustics, &kCaustics, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument must match the one given to expectSources below, and the blocks must be
    // filled before the exporter runs, as it reads them during the call.
    setSources(*c.rows, 5);
    TeskPlugin* p = c.exporter(fresh());
    EXPECT_EQ(name(p), c.name);
    expectSources(p, *c.rows, 5);
    // Records are found by source block. The first row's block stands for the whole table, so the
    // rows of one table must share a block.
    EXPECT_EQ(factory().getRecord(block(c.rows->front().block))->plugin, p);
  }
  // The file names sit where the tables put them.
  const std::vector<std::string> caustics = names(factory().getPlugin("settingsCaustics"));
  // Nine names come from the rows and two are file names. Both file names appear although this
  // test sets neither; a null cache name would drop "file" from the list.
  EXPECT_EQ(caustics,
            (std::vector<std::string>{"on", "max_photons", "search_distance", "max_density", "multiplier", "mode",
                                      "file", "dont_delete", "auto_save", "auto_save_file", "show_calc_phase"}));
}

TEST_F(SettingsGI, GIValuesAndTheirOrder) {
  setSources(kGI);
  setSources(kGIOcclusion, 20);
  // The two engines get different numbers, 1 and 4, so that reading one in place of the other
  // would show.
  block(4)->SetValue(16, 0, 1);
  block(4)->SetValue(17, 0, 4);
  block(4)->SetValue(297, 0, 1);
  block(4)->SetValue(298, 0, 350.0f);
  TeskPlugin* gi = exportSettingsGI(nullptr, fresh());
  expectSources(gi, kGI);
  expectSources(gi, kGIOcclusion, 20);
  EXPECT_EQ(param(gi, "primary_engine"), "int 1");
  EXPECT_EQ(param(gi, "secondary_engine"), "int 4");
  EXPECT_EQ(param(gi, "ray_distance_on"), "int 1");
  EXPECT_EQ(param(gi, "ray_distance"), "float 350");
  // The multipliers are exported even though this test leaves them at the block's values.
  // Inserting a parameter anywhere in the exporter changes this list.
  EXPECT_EQ(names(gi), (std::vector<std::string>{"on", "refract_caustics", "reflect_caustics", "saturation", "contrast",
                                                 "contrast_base", "primary_engine", "secondary_engine",
                                                 "primary_multiplier", "secondary_multiplier", "ray_distance_on",
                                                 "ray_distance", "ao_on", "ao_subdivs", "ao_amount", "ao_radius"}));
  EXPECT_EQ(factory().getRecord(block(4))->plugin, gi);
}

TEST_F(SettingsGI, TheInteractiveSessionReplacesTheLightCacheEngine) {
  // In an interactive session the light cache engine survives only with cache mode 2; modes 0 and
  // 1 turn it into brute force. Outside a session it stays, even with mode 0. The expected engine
  // applies to primary and secondary alike.
  struct Case {
    int interactive, lightCacheMode;
    int primary;
  } cases[] = {{1, 0, kGIEngineBruteForce},
               {1, 1, kGIEngineBruteForce},
               {1, 2, kGIEngineLightCache},
               {0, 0, kGIEngineLightCache}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interactive << " " << c.lightCacheMode);
    SceneExportState::interactiveSession = c.interactive;
    block(4)->SetValue(16, 0, kGIEngineLightCache);
    block(4)->SetValue(17, 0, kGIEngineLightCache);
    block(18)->SetValue(208, 0, c.lightCacheMode);
    TeskPlugin* gi = exportSettingsGI(nullptr, replacing());
    EXPECT_EQ(param(gi, "primary_engine"), "int " + std::to_string(c.primary));
    EXPECT_EQ(param(gi, "secondary_engine"), "int " + std::to_string(c.primary));
  }
  // Other engines pass unchanged.
  SceneExportState::interactiveSession = 1;
  // Mode 0 would replace a light cache engine, so engine 0 coming through shows that the
  // replacement depends on the engine and not on the mode alone.
  block(18)->SetValue(208, 0, 0);
  block(4)->SetValue(16, 0, 0);
  EXPECT_EQ(param(exportSettingsGI(nullptr, replacing()), "primary_engine"), "int 0");
}

TEST_F(SettingsGI, MultipliersOtherThanOneWarnAndGPUEnginesRefuseThem) {
  // The multiplier is forced to 1, with an "Unsupported" warning, only when a session runs and the
  // engine is a GPU one. With either missing, 1.1 is exported as it is and merely warned about. A
  // value within rounding of 1, such as 1.0000005, brings no warning and is not rounded, even with
  // both set.
  struct Case {
    float value;
    bool session, gpu;
    const char* exported;
    const char* warning;  // null: none
  } cases[] = {
      {1.0000005f, true, true, "float 1.00000048", nullptr},
      {1.1f, true, false, "float 1.10000002", "2 Non-physical: Primary GI multiplier is not 1.0"},
      {1.1f, true, true, "float 1", "1 Unsupported: Primary GI multiplier is not 1.0"},
      {1.1f, false, true, "float 1.10000002", "2 Non-physical: Primary GI multiplier is not 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exported);
    // Warnings pile up across exports, so each case starts from an empty list.
    settingstest::warningTexts().clear();
    session.running = c.session;
    SceneExportState::gpuEngine = c.gpu;
    block(4)->SetValue(57, 0, c.value);
    TeskPlugin* gi = exportSettingsGI(nullptr, replacing());
    EXPECT_EQ(param(gi, "primary_multiplier"), c.exported);
    if (c.warning)
      EXPECT_EQ(settingstest::warningTexts(), std::vector<std::string>{c.warning});
    else
      EXPECT_TRUE(settingstest::warningTexts().empty());
  }
  session.running = false;
  // The loop left the primary multiplier at 1.1; without this reset it would add a second warning
  // to the one expected.
  block(4)->SetValue(57, 0, 1.0f);
  block(4)->SetValue(58, 0, 0.5f);
  settingstest::warningTexts().clear();
  exportSettingsGI(nullptr, replacing());
  EXPECT_EQ(settingstest::warningTexts(),
            std::vector<std::string>{"2 Non-physical: Secondary GI multiplier is not 1.0"});
}

TEST_F(SettingsGI, AnUnreadableRayDistanceTakesTheDefaults) {
  block(4)->SetValue(297, 0, 1);
  block(4)->SetValue(298, 0, 50.0f);
  // Only the distance throws, while its switch reads normally as 1. Both still fall back together:
  // the switch is exported as 0 and the distance as 1e18, which prints as 9.99999984e+17 in single
  // precision.
  block(4)->SetThrowOnRead(298);
  TeskPlugin* gi = exportSettingsGI(nullptr, fresh());
  EXPECT_EQ(param(gi, "ray_distance_on"), "int 0");
  EXPECT_EQ(param(gi, "ray_distance"), "float 9.99999984e+17");
  EXPECT_EQ(param(gi, "ao_radius"), "float 10");  // the export went on
}

TEST_F(SettingsGI, CacheFilesAreResolvedOrStripped) {
  IFileResolutionManager::GetInstance()->addResolution(u"lc.vrlmap", 7, u"D:\\caches\\lc.vrlmap");
  block(18)->SetValue(209, 0, u"lc.vrlmap");
  // No resolution is registered for this path, and it is expected back unchanged.
  block(18)->SetValue(237, 0, u"C:\\out\\saved.vrlmap");
  block(13)->SetValue(119, 0, u"");  // an empty name gives an empty "file"
  TeskPlugin* lc = exportSettingsLightCache(fresh());
  // The text form of a parameter doubles its backslashes, so the raw literal holds two for each
  // one in the path.
  EXPECT_EQ(param(lc, "file"), R"(string "D:\\caches\\lc.vrlmap")");
  EXPECT_EQ(param(lc, "auto_save_file"), R"(string "C:\\out\\saved.vrlmap")");
  EXPECT_EQ(param(exportSettingsPhotonMap(fresh()), "file"), "string \"\"");
  // No cache name: no "file"; no auto-save name: an empty one.
  block(6)->SetValue(92, 0, static_cast<const MCHAR*>(nullptr));
  // A null name is treated differently by the two parameters: "file" is left out altogether, while
  // "auto_save_file" is still written, as an empty string.
  block(6)->SetValue(132, 0, static_cast<const MCHAR*>(nullptr));
  TeskPlugin* caustics = exportSettingsCaustics(fresh());
  EXPECT_EQ(param(caustics, "file"), "<unset>");
  EXPECT_EQ(param(caustics, "auto_save_file"), "string \"\"");

  SceneExportState::stripPaths = 1;
  // The path mixes both kinds of slash, and stripping must cut after the last one of either kind.
  // The auto-save name set earlier is stripped by the same export.
  block(18)->SetValue(209, 0, u"C:\\caches/nested\\lc.vrlmap");
  lc = exportSettingsLightCache(replacing());
  EXPECT_EQ(param(lc, "file"), "string \"lc.vrlmap\"");
  EXPECT_EQ(param(lc, "auto_save_file"), "string \"saved.vrlmap\"");
}

TEST_F(SettingsGI, WhileLiveTheGIGroupOnlyMarksItself) {
  TeskPlugin* gi = exportSettingsGI(nullptr, fresh());
  // The first export has to come before this switch, since a deferred call makes no plugin and
  // only hands back the one it was given.
  PendingSceneChanges::global().active = 1;
  // Deferral wins over the replace request: the same plugin comes back, stays registered under its
  // name and is kept with the mark for the later flush.
  EXPECT_EQ(exportSettingsGI(gi, replacing()), gi);
  EXPECT_TRUE(PendingSettingsChanges::global().isDirty(kSettingsGI));
  EXPECT_EQ(PendingSettingsChanges::global().value(kSettingsGI), gi);
  EXPECT_EQ(factory().getPlugin("gi_settings"), gi);
}

}  // namespace
