// The sampler, filter, raycaster, region, motion-blur and displacement settings: every value
// from its own source, the sampler's two shapes, motion blur beside a velocity element, and
// the filter chosen by the host filter's class.
#include <gtest/gtest.h>

#include "export/materials/settingssampling.h"
#include "export/materials/tests/settingstest.h"
#include "platform/maxsdk/hostobject.h"

namespace {

using settingstest::SourceRow;
using TUtils::TeskPlugin;

class SettingsSampling : public settingstest::SettingsTest {
 protected:
  // A host filter object; the block that refers to it deletes it when it lets it go.
  static ReferenceTarget* filter(ULONG a, ULONG b) {
    // REF_TARGET_CLASS_ID is the superclass; the exporter picks the filter type by the two halves
    // of the Class_ID.
    return new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(a, b), u"filter");
  }
};

// Each row gives a plugin parameter, its type (i for int, f for float), the block and the
// parameter id it is read from.
const std::vector<SourceRow> kRegions = {
    {"xc", 'i', 11, 47},      {"yc", 'i', 11, 48},      {"xymeans", 'i', 11, 49},
    {"seqtype", 'i', 11, 50}, {"reverse", 'i', 11, 54},
};
const std::vector<SourceRow> kRaycaster = {
    {"maxLevels", 'i', 11, 44},    {"minLeafSize", 'f', 11, 45}, {"faceLevelCoef", 'f', 11, 46},
    {"dynMemLimit", 'i', 11, 191}, {"optLevel", 'i', 11, 288},   {"embreeUse", 'i', 11, 328},
    {"embreeUseMB", 'i', 11, 329}, {"embreeHair", 'i', 11, 339}, {"embreeLowMemory", 'i', 11, 331},
};
const std::vector<SourceRow> kDisplacement = {
    {"override_on", 'i', 16, 192}, {"edgeLength", 'f', 16, 193},  {"viewDependent", 'i', 16, 194},
    {"maxSubdivs", 'i', 16, 195},  {"tightBounds", 'i', 16, 196}, {"amount", 'f', 16, 233},
    {"relative", 'i', 16, 234},
};
// One row is read from block 2, the others from block 12. The record is still expected on block
// 12, so the test names that block itself instead of taking it from a row.
const std::vector<SourceRow> kSamplerFull = {
    {"adaptive_amount", 'f', 12, 96},    {"adaptive_threshold", 'f', 12, 97}, {"adaptive_min_samples", 'i', 12, 148},
    {"subdivs_mult", 'f', 12, 211},      {"path_sampler_type", 'i', 12, 257}, {"div_shade_subdivs", 'i', 2, 334},
    {"use_local_subdivs", 'i', 12, 348}, {"random_seed", 'i', 12, 345},
};
// The order matters here: the first two rows are the values that stay when the shape is left out,
// and the test takes them as a prefix of this list.
const std::vector<SourceRow> kMotionBlur = {
    {"geom_samples", 'i', 10, 76}, {"low_samples", 'i', 10, 74}, {"duration", 'f', 10, 73},
    {"subdivs", 'i', 10, 66},      {"bias", 'f', 10, 197},       {"interval_center", 'f', 10, 162},
};

TEST_F(SettingsSampling, EveryValueComesFromItsOwnSource) {
  struct Case {
    const char* name;
    TeskPlugin* (*exporter)(const NodeUpdateFlags&);
    const std::vector<SourceRow>* rows;
  } cases[] = {
      {"settingsRegionsGenerator", exportSettingsRegionsGenerator, &kRegions},
      {"settingsRaycaster", exportSettingsRaycaster, &kRaycaster},
      {"settingsDefaultDisplacement", exportSettingsDefaultDisplacement, &kDisplacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSources(*c.rows, 3);
    TeskPlugin* p = c.exporter(fresh());
    EXPECT_EQ(name(p), c.name);
    expectSources(p, *c.rows, 3);
    // expectSources looks at the listed parameters; the equal count is what catches an extra one
    // that no row names.
    EXPECT_EQ(names(p).size(), c.rows->size());
    // The first row's block can stand for the whole list because each of these three lists reads a
    // single block.
    EXPECT_EQ(factory().getRecord(block(c.rows->front().block))->plugin, p);
  }
}

// Without production settings the sampler has three parameters, with subdivs_mult and
// use_local_subdivs at zero. With them it has nine, and those two are read from block 12 like the
// rest.
TEST_F(SettingsSampling, TheSamplerTakesTheProductionValuesOnlyUnderFullSettings) {
  block(12)->SetValue(94, 0, 0);  // time dependent
  setSources(kSamplerFull);
  SceneExportState::useProductionSettings = 0;
  TeskPlugin* plain = exportSettingsDMCSampler(fresh());
  EXPECT_EQ(names(plain), (std::vector<std::string>{"time_dependent", "subdivs_mult", "use_local_subdivs"}));
  EXPECT_EQ(param(plain, "time_dependent"), "int 1");
  EXPECT_EQ(param(plain, "subdivs_mult"), "float 0");
  EXPECT_EQ(param(plain, "use_local_subdivs"), "int 0");

  SceneExportState::useProductionSettings = 1;
  // Parameter 94 is exported inverted: 0 gave time_dependent 1 above, and 1 has to give 0 here.
  block(12)->SetValue(94, 0, 1);
  TeskPlugin* full = exportSettingsDMCSampler(replacing());
  EXPECT_EQ(param(full, "time_dependent"), "int 0");
  expectSources(full, kSamplerFull);
  // Eight rows of kSamplerFull plus time_dependent, which is checked by itself because of its
  // inversion.
  EXPECT_EQ(names(full).size(), 9u);
  EXPECT_EQ(factory().getRecord(block(12))->plugin, full);
}

TEST_F(SettingsSampling, MotionBlurLeavesItsShapeOutBesideAVelocityElement) {
  setSources(kMotionBlur);
  struct Case {
    // The exported switch is on when the export and the host both want blur. The shape is dropped
    // just when the result is off and a velocity element is present; either condition alone keeps
    // all seven values.
    int exportBlur, hostBlur;
    bool velocity;
    int on;
    size_t count;
  } cases[] = {
      {1, 1, true, 1, 7},   // blurred: every value, velocity element or not
      {1, 0, true, 0, 3},   // host blur off with a velocity element: the samples only
      {1, 0, false, 0, 7},  // without one the shape is kept
      {0, 1, true, 0, 3},   // the export wants no blur
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exportBlur << c.hostBlur << c.velocity);
    SceneExportState::motionBlur = c.exportBlur;
    block(10)->SetValue(65, 0, c.hostBlur);
    session.velocity = c.velocity;
    TeskPlugin* p = exportSettingsMotionBlur(replacing());
    EXPECT_EQ(param(p, "on"), "int " + std::to_string(c.on));
    EXPECT_EQ(names(p).size(), c.count);
    // The count includes the on parameter, which is not in kMotionBlur, hence the minus one: 7
    // checks all six rows, 3 checks geom_samples and low_samples.
    expectSources(p, std::vector<SourceRow>(kMotionBlur.begin(), kMotionBlur.begin() + int(c.count) - 1));
  }
}

// Parameters 7, 8 and 9 hold size, blur and ringing. The size goes to every type in the table, the
// other two to FilterMitNet alone.
TEST_F(SettingsSampling, TheFilterTypeFollowsTheHostFiltersClass) {
  block(2)->SetValue(7, 0, 2.5f);
  block(2)->SetValue(8, 0, 0.25f);
  block(2)->SetValue(9, 0, 0.75f);
  struct Case {
    ULONG a, b;
    const char* type;
  } cases[] = {
      {0x77912301, 0, "FilterArea"},          {0x71605479, 0x6ADF0691, "FilterLanczos"},
      {0x604549A5, 0x092D680B, "FilterBox"},  {0x7D9B5FA5, 0x6AFC4DC9, "FilterTriangle"},
      {0x78EB498E, 0x406E1FA0, "FilterSinc"}, {0x6C3A4BBC, 0x08733347, "FilterMitNet"},
      {0x77912306, 0, "FilterCatmullRom"},    {0x77912330, 0, "FilterCookVariable"},
      {0x77912331, 0, "FilterGaussian"},      {0x77912331, 1, nullptr},  // one half matching is another class
      {0x12345678, 0x9abcdef0, nullptr},
  };
  for (const Case& c : cases) {
    block(2)->SetValue(185, 0, filter(c.a, c.b));
    // Every type is exported under the one name aaFilter, so without the replace switch the first
    // row's FilterArea would stay for the rows after it.
    exportImageFilter(replacing());
    TeskPlugin* p = factory().getPlugin("aaFilter");
    if (!c.type) {
      // For an unknown class the lookup is asked directly, and p is not used.
      EXPECT_EQ(imageFilterType(Class_ID(c.a, c.b)), nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr) << c.type;
    // The plugin's name is the same for each row, so its type name is what tells the filters
    // apart.
    EXPECT_STREQ(TUtils::pluginTypeName(p), c.type);
    EXPECT_EQ(param(p, "size"), "float 2.5");
    const bool mitNet = std::string(c.type) == "FilterMitNet";
    EXPECT_EQ(param(p, "blur"), mitNet ? "float 0.25" : "<unset>");
    EXPECT_EQ(param(p, "ringing"), mitNet ? "float 0.75" : "<unset>");
    EXPECT_EQ(factory().getRecord(block(2)), nullptr);  // not recorded
  }
}

// The steps build on one another in a single factory: the first two must leave it without an
// aaFilter, or the third could not show that its own call made one.
TEST_F(SettingsSampling, TheFilterIsMadeOnceAndNotWithoutItsSwitchOrObject) {
  exportImageFilter(fresh());
  EXPECT_EQ(factory().getPlugin("aaFilter"), nullptr);  // no filter object
  block(2)->SetValue(185, 0, filter(0x77912301, 0));
  block(2)->SetValue(6, 0, 0);
  exportImageFilter(fresh());
  EXPECT_EQ(factory().getPlugin("aaFilter"), nullptr);  // switched off
  block(2)->SetValue(6, 0, 1);
  exportImageFilter(fresh());
  TeskPlugin* first = factory().getPlugin("aaFilter");
  ASSERT_NE(first, nullptr);
  // The host's filter changes class: without the replace switch the first one stays.
  block(2)->SetValue(185, 0, filter(0x6C3A4BBC, 0x08733347));
  exportImageFilter(fresh());
  EXPECT_EQ(factory().getPlugin("aaFilter"), first);
  EXPECT_STREQ(TUtils::pluginTypeName(first), "FilterArea");
  // After this the name may belong to another plugin, so the result is looked up again and first
  // is no longer read.
  exportImageFilter(replacing());
  EXPECT_STREQ(TUtils::pluginTypeName(factory().getPlugin("aaFilter")), "FilterMitNet");
}

TEST_F(SettingsSampling, MissingBlocksMakeNoPlugin) {
  // A renderer without blocks: the production renderer of another class.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  EXPECT_EQ(exportSettingsDMCSampler(fresh()), nullptr);
  EXPECT_EQ(exportSettingsRegionsGenerator(fresh()), nullptr);
  EXPECT_EQ(exportSettingsRaycaster(fresh()), nullptr);
  EXPECT_EQ(exportSettingsMotionBlur(fresh()), nullptr);
  EXPECT_EQ(exportSettingsDefaultDisplacement(fresh()), nullptr);
  exportImageFilter(fresh());
  // exportImageFilter returns nothing, so the count is its check. For the others it also shows
  // that no plugin was created before the exporter gave up.
  EXPECT_EQ(factory().getPluginCount(), 0);
}

}  // namespace
