// Every settings plugin at once, in the session's set-up order: the production renderer's
// defaults and a set in which every value of its blocks is changed, as plugin-scene dumps;
// and what out-of-range host values become.
#include <gtest/gtest.h>

#include <cmath>

#include "export/materials/imagesampler.h"
#include "export/materials/settingsgi.h"
#include "export/materials/settingsoutput.h"
#include "export/materials/settingssampling.h"
#include "export/materials/settingsscene.h"
#include "export/materials/tests/settingstest.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/viewport.h"

namespace {

using TUtils::TeskPlugin;

// Drives the settings exporters against the production renderer's parameter blocks and checks the
// plugin scene that results. A test first changes block values or global switches, then calls
// exportAll, and afterwards reads the dump, single plugin parameters or the collected warnings.
// SetUp prepares the session values and the frame buffer that exportAll hands on, and TearDown
// releases that buffer. A test that exports more than once has to pass replacing flags and put
// back what it changed, because block values and warnings carry over from one export to the next.
class SettingsAll : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    session.running = true;
    session.width = 400;
    session.height = 300;
    tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  }
  void TearDown() override {
    // The test owns the frame buffer, as exportAll merely passes the pointer on, so it is released
    // here.
    TUtils::deleteDefaultTeskTFB(tfb);
    SettingsTest::TearDown();
  }
  // The set-up's exporters in its order, with the given flags.
  void exportAll(const NodeUpdateFlags& flags) {
    ViewParams view;
    TeskPlugin* camera = nullptr;
    exportSettingsCamera(false, 0.0f, nullptr, camera, view.fov, view, flags);
    exportSettingsUnitsInfo(flags);
    exportSettingsGI(nullptr, flags);
    exportSettingsOutput(kNoFrame, kNoFrame, flags, nullptr);
    exportSettingsOptions(nullptr, flags, false);
    exportSettingsCaustics(flags);
    exportSettingsImageSampler(flags);
    exportImageFilter(flags);
    exportSettingsLightCache(flags);
    exportSettingsIrradianceMap(flags);
    exportSettingsDMCGI(flags);
    exportSettingsPhotonMap(flags);
    exportSettingsDMCSampler(flags);
    exportSettingsMotionBlur(flags);
    exportSettingsDefaultDisplacement(flags);
    exportSettingsRaycaster(flags);
    exportSettingsRegionsGenerator(flags);
    exportSettingsCurrentFrame(flags);
    exportSettingsTFB(tfb, flags);
  }
  // Every int and float of every block a value of its own inside its range, every string a
  // name of its own.
  void changeEveryValue() {
    // One counter runs through all blocks, so no two calls of distinct get the same k, even for
    // equal parameter IDs in different blocks.
    int k = 0;
    for (int i = 0; i < production->NumParamBlocks(); i++) {
      IParamBlock2* b = production->GetParamBlock(i);
      for (int p = 0; p < b->NumParams(); p++) {
        // The loop runs over positions, while the block's accessors take IDs, so each position is
        // translated first.
        const ParamID id = b->IndextoID(p);
        switch (b->GetParameterType(id)) {
          case TYPE_INT: b->SetValue(id, 0, static_cast<int>(distinct(b->ID(), id, 'i', k++))); break;
          case TYPE_FLOAT: b->SetValue(id, 0, distinct(b->ID(), id, 'f', k++)); break;
          case TYPE_STRING: {
            // The letter follows from the counter modulo 26: k = 27 gives fileB.dat.
            const std::u16string text = u"C:\\set\\file" + std::u16string(1, char16_t(u'A' + k++ % 26)) + u".dat";
            b->SetValue(id, 0, text.c_str());
            break;
          }
          // Colours, references and other types keep their values; a test that wants them changed
          // sets them itself.
          default: break;
        }
      }
    }
  }
  TUtils::TeskTFB* tfb = nullptr;
};

TEST_F(SettingsAll, TheProductionDefaults) {
  exportAll(fresh());
  expectGolden(dump(), "settings_defaults.txt");
  // The message after the macro is evaluated only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(settingstest::warningTexts().empty()) << settingstest::warningTexts().front();
}

TEST_F(SettingsAll, EveryValueChanged) {
  SceneExportState::useProductionSettings = 1;  // the sampler's production values too
  SceneExportState::motionBlur = 1;
  changeEveryValue();
  // These three settings follow changeEveryValue, whose pass over numbers and strings would
  // otherwise overwrite them.
  block(2)->SetValue(185, 0, new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x6C3A4BBC, 0x08733347)));
  block(2)->SetValue(317, 0, kHostMaskObjectIds);
  block(2)->SetValue(335, 0, u"2-4,9");
  exportAll(fresh());
  std::string text = dump();
  // The warnings are appended to the dump so that the golden file fixes their text and order as
  // well.
  for (const std::string& w : settingstest::warningTexts()) text += "-- warning: " + w + "\n";
  expectGolden(text, "settings_changed.txt");
}

// Each row puts one bad value into one parameter and names the exported text and the exact
// warning. Value is a float for integer parameters too and is cast by the block's type below, so a
// NaN row must name a float parameter: converting NaN to int is undefined.
TEST_F(SettingsAll, OutOfRangeValuesAreClampedWithAWarning) {
  struct Case {
    const char* plugin;
    const char* param;
    BlockID block;
    ParamID id;
    float value;
    const char* exported;
    const char* warning;
  } cases[] = {
      {"settingsIS", "fixed_subdivs", 19, 34, 0, "int 1",
       "3 Settings: \"fixed_subdivs\" of block 19 is 0, outside 1 to 1000; 1 is used"},
      {"settingsIS", "progressive_threshold", 22, 308, -0.5f, "float 0",
       "3 Settings: \"progressive_threshold\" of block 22 is -0.5, outside 0 to 1; 0 is used"},
      {"settingsIS", "progressive_maxSubdivs", 22, 307, 1e6f, "int 65535",
       "3 Settings: \"progressive_maxSubdivs\" of block 22 is 1000000, outside 1 to 65535; 65535 is used"},
      {"settingsRegionsGenerator", "xc", 11, 47, -4, "int 1",
       "3 Settings: \"regions_x\" of block 11 is -4, outside 1 to 1024; 1 is used"},
      {"settingsDMCSampler", "adaptive_threshold", 12, 97, std::nanf(""), "float 0.00999999978",
       "3 Settings: \"dmc_noiseThreshold\" of block 12 is not a number; its default 0.01 is used"},
      {"settingsOptions", "mtl_transpCutoff", 14, 187, 2.0f, "float 1",
       "3 Settings: \"options_transpCutoff\" of block 14 is 2, outside 0 to 1; 1 is used"},
  };
  SceneExportState::useProductionSettings = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    // The check below expects exactly one warning, so those of the previous row have to go first.
    settingstest::warningTexts().clear();
    const ParamType2 type = block(c.block)->GetParameterType(c.id);
    if (type == TYPE_INT)
      block(c.block)->SetValue(c.id, 0, static_cast<int>(c.value));
    else
      block(c.block)->SetValue(c.id, 0, c.value);
    // From the second row on the plugins already exist, and the replacing flags make the exporters
    // write the new value into them.
    exportAll(replacing());
    EXPECT_EQ(param(factory().getPlugin(c.plugin), c.param), c.exported);
    EXPECT_EQ(settingstest::warningTexts(), std::vector<std::string>{c.warning});
    // The default is put back because a bad value left in the block would warn again in the next
    // row and break its count of one.
    if (type == TYPE_INT)
      block(c.block)->SetValue(c.id, 0, block(c.block)->GetDesc()->GetParamDefByID(c.id)->def.i);
    else
      block(c.block)->SetValue(c.id, 0, block(c.block)->GetDesc()->GetParamDefByID(c.id)->def.f[0]);
  }
}

TEST_F(SettingsAll, WithoutAProductionRendererOnlyTheBlocklessGroupsAreMade) {
  GetCOREInterface()->AssignCurRenderer(nullptr);
  exportAll(fresh());
  std::vector<std::string> made;
  for (TeskPlugin* p : factory().getPluginsByName()) made.push_back(name(p));
  // The expected list is in name order, not export order: the units are exported second but stand
  // last.
  EXPECT_EQ(made,
            (std::vector<std::string>{"output_settings", "settingsCurrentFrame", "settingsTFB", "settingsUnits"}));
  EXPECT_TRUE(factory().records.empty());  // nothing recorded without its block
}

}  // namespace
