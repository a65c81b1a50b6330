// The settings exporters' frame: settings plugins made from the production renderer's blocks
// (the host's own or the one the interactive renderer hides), made once and recorded against
// their source, deferred while the session is live and re-exported by the flush in its order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "export/materials/settingsframe.h"
#include "export/materials/tests/mtltest.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/rendersettings.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/prodrenderer.h"
#include "testsupport/host/nullrenderer.h"

namespace {

using TUtils::TeskPlugin;

// The interactive renderer as far as the settings read it: its reference 1 is the hidden
// production renderer.
class InteractiveRenderer : public testsupport::NullRenderer {
 public:
  explicit InteractiveRenderer(Renderer* hidden) : hidden_(hidden) {}
  Class_ID ClassID() override { return Class_ID(kInteractiveRendererClassA, kInteractiveRendererClassB); }
  void GetClassName(MSTR& s) override { s = u"Tesk Jx"; }
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override { return i == 1 ? hidden_ : nullptr; }
  void SetReference(int, RefTargetHandle) override {}

 private:
  Renderer* hidden_;
};

const SettingsPluginRow& row(const char* type) {
  const SettingsPluginRow* r = findSettingsPluginRow(type);
  EXPECT_NE(r, nullptr) << type;
  return *r;
}

// Small exporters on the frame, with a few values of their blocks, written as the settings
// exporters write theirs.
TeskPlugin* exportGI(TeskPlugin* current, const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsGI"), flags, current);
  if (e.deferred()) return e.result();
  if (!e.findSources()) return nullptr;
  if (e.create()) {
    const TimeValue t = settingsExportTime();
    e.addIntFrom("on", e.mainBlock(), 15, t);
    e.addFloatFrom("saturation", e.mainBlock(), 215, t);
    const float primary = e.mainBlock()->GetFloat(57, t);
    if (primary < 0.999999f || primary > 1.000001f) warnNonPhysical("Primary GI multiplier is not 1.0");
    e.addFloat("primary_multiplier", primary);
  }
  return e.finish();
}

TeskPlugin* exportOptions(TeskPlugin* current, const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsOptions"), flags, current);
  if (e.deferred()) return e.result();
  if (!e.findSources()) return nullptr;
  if (e.create()) e.addIntFrom("mtl_override_on", e.mainBlock(), tkrender_options_mtlOverrideOn);
  return e.finish();
}

TeskPlugin* exportColorMapping(TeskPlugin* current, const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsColorMapping"), flags, current);
  if (e.deferred()) return e.result();
  if (!e.findSources()) return nullptr;
  if (e.create()) e.addFloat("gamma", 2.2f);
  return e.finish();
}

// Needs no block: made without a production renderer too, recorded only with one.
TeskPlugin* exportUnits(const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsUnitsInfo"), flags);
  if (!e.findSources()) return nullptr;
  if (e.create()) e.addFloat("meters_scale", 0.0254f);
  return e.finish();
}

TeskPlugin* exportCaustics(const NodeUpdateFlags& flags) {
  SettingsExport e(row("SettingsCaustics"), flags);
  if (!e.findSources()) return nullptr;
  if (e.create()) e.addIntFrom("on", e.mainBlock(), 27);
  return e.finish();
}

std::vector<std::string>& settingsWarnings() {
  static std::vector<std::string> w;
  return w;
}
void recordWarning(int kind, const char* text) { settingsWarnings().push_back(std::to_string(kind) + " " + text); }

NodeUpdateFlags reexportFlags() {
  NodeUpdateFlags f;
  f.nodeFlags = 1;
  f.setLevel(3);
  return f;
}

class SettingsFrameTest : public mtltest::MtlTest {
 protected:
  void SetUp() override {
    MtlTest::SetUp();
    production_ = static_cast<TkProductionRenderer*>(GetTkRenderClassDesc()->Create(FALSE));
    ASSERT_NE(production_, nullptr);
    GetCOREInterface()->AssignCurRenderer(production_);
    settingsWarnings().clear();
    setSettingsWarningHandler(recordWarning);
  }
  void TearDown() override {
    setSettingsWarningHandler(nullptr);
    PendingSettingsChanges::global().clear();
    PendingSceneChanges::global().active = 0;
    GetCOREInterface()->AssignCurRenderer(nullptr);
    production_->DeleteThis();
    MtlTest::TearDown();
  }
  IParamBlock2* block(BlockID id) { return production_->GetParamBlockByID(id); }
  int recordCategory(const void* source, TeskPlugin* plugin) {
    PluginRecord* r = factory().getRecord(source);
    if (!r) return -1;
    EXPECT_EQ(r->plugin, plugin);
    return r->category;
  }
  std::string commands() {
    std::string text;
    for (const std::string& line : queued()) text += line + "\n";
    return text;
  }

  TkProductionRenderer* production_ = nullptr;
};

TEST_F(SettingsFrameTest, RowsNameTypesOfTheCoreWithFixedNames) {
  const std::vector<SettingsPluginRow>& rows = settingsPluginRows();
  ASSERT_EQ(rows.size(), 23u);
  EXPECT_STREQ(rows.front().exporter, "exportSettingsLightLinker");
  EXPECT_STREQ(rows[rows.size() - 2].exporter, "exportSettingsTFB");
  std::set<std::string> names;
  for (const SettingsPluginRow& r : rows) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    EXPECT_NE(pm.getPluginDesc(r.type), nullptr) << r.type;
    // The deferring groups are exactly the four of the flush.
    const std::set<std::string> deferring = {"SettingsEnvironment", "SettingsColorMapping", "SettingsGI",
                                             "SettingsOptions"};
    EXPECT_EQ(r.deferKind >= 0, deferring.count(r.type) == 1) << r.type;
    EXPECT_EQ(r.recordBlock == kNoBlock, r.category == 0) << r.type;
  }
  EXPECT_STREQ(row("SettingsImageSampler").name, "settingsIS");
  EXPECT_EQ(row("SettingsEnvironment").category, kSettingsCategoryEnvironment);
  EXPECT_EQ(row("SettingsColorMapping").category, kSettingsCategoryColorMapping);
  EXPECT_EQ(findSettingsPluginRow("TexChecker"), nullptr);
  EXPECT_EQ(findSettingsPluginRow(nullptr), nullptr);
}

TEST_F(SettingsFrameTest, BlocksOfTheHostsOrTheHiddenProductionRenderer) {
  block(4)->SetValue(15, 0, 1);
  NodeUpdateFlags flags;
  TeskPlugin* gi = exportGI(nullptr, flags);
  ASSERT_NE(gi, nullptr);
  EXPECT_EQ(name(gi), "gi_settings");
  EXPECT_EQ(param(gi, "on"), "int 1");
  EXPECT_EQ(recordCategory(block(4), gi), kSettingsCategorySettings);

  // Behind the interactive renderer: the same blocks.
  InteractiveRenderer interactive(production_);
  GetCOREInterface()->AssignCurRenderer(&interactive);
  TeskPlugin* caustics = exportCaustics(flags);
  ASSERT_NE(caustics, nullptr);
  EXPECT_EQ(factory().getPlugin("settingsCaustics"), caustics);
  EXPECT_EQ(recordCategory(block(6), caustics), kSettingsCategorySettings);

  // Neither: every exporter that needs a block makes nothing; the units plugin is made
  // without registration.
  InteractiveRenderer empty(nullptr);
  GetCOREInterface()->AssignCurRenderer(&empty);
  EXPECT_EQ(exportOptions(nullptr, flags), nullptr);
  EXPECT_EQ(factory().getPlugin("settingsOptions"), nullptr);
  TeskPlugin* units = exportUnits(flags);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(name(units), "settingsUnits");
  EXPECT_EQ(recordCategory(block(14), units), -1);
  GetCOREInterface()->AssignCurRenderer(nullptr);
  EXPECT_EQ(exportGI(nullptr, reexportFlags()), nullptr);
  EXPECT_EQ(factory().getPlugin("gi_settings"), gi);  // a missing renderer leaves it alone
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(SettingsFrameTest, ASecondCallKeepsTheOldValuesAndRegistersAgain) {
  block(4)->SetValue(215, 0, 0.5f);
  NodeUpdateFlags keep;
  TeskPlugin* first = exportGI(nullptr, keep);
  ASSERT_NE(first, nullptr);
  factory().getRecord(block(4))->category = 0;  // forget the first registration's category
  block(4)->SetValue(215, 0, 0.75f);
  TeskPlugin* second = exportGI(nullptr, keep);
  EXPECT_EQ(second, first);
  EXPECT_EQ(param(second, "saturation"), "float 0.5");
  EXPECT_EQ(recordCategory(block(4), second), kSettingsCategorySettings);

  // The replace bit makes the plugin anew from the block's values.
  TeskPlugin* replaced = exportGI(first, reexportFlags());
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(factory().getPlugin("gi_settings"), replaced);
  EXPECT_EQ(param(replaced, "saturation"), "float 0.75");
  EXPECT_EQ(recordCategory(block(4), replaced), kSettingsCategorySettings);
}

TEST_F(SettingsFrameTest, WhileLiveTheDeferringGroupsOnlyMarkThemselves) {
  NodeUpdateFlags flags;
  TeskPlugin* gi = exportGI(nullptr, flags);
  TeskPlugin* options = exportOptions(nullptr, flags);
  ASSERT_TRUE(gi && options);
  PendingSceneChanges::global().active = 1;
  const size_t plugins = static_cast<size_t>(factory().getPluginCount());
  EXPECT_EQ(exportGI(gi, reexportFlags()), gi);
  EXPECT_EQ(exportOptions(options, reexportFlags()), options);
  EXPECT_EQ(exportColorMapping(nullptr, reexportFlags()), nullptr);  // passed none, answers none
  EXPECT_EQ(static_cast<size_t>(factory().getPluginCount()), plugins);
  PendingSettingsChanges& pending = PendingSettingsChanges::global();
  EXPECT_TRUE(pending.isDirty(kSettingsGI) && pending.isDirty(kSettingsOptions) &&
              pending.isDirty(kSettingsColorMapping));
  EXPECT_FALSE(pending.isDirty(kSettingsEnvironment) || pending.isDirty(kSettingsImageSampler));
  EXPECT_EQ(pending.value(kSettingsGI), gi);
  EXPECT_EQ(pending.value(kSettingsOptions), options);
  // The other groups export as ever.
  EXPECT_NE(exportCaustics(flags), nullptr);
  // Marks of the image sampler keep no plugin; kinds outside the slots are ignored.
  markSettingsDirty(kSettingsImageSampler, gi);
  EXPECT_TRUE(pending.isDirty(kSettingsImageSampler));
  EXPECT_EQ(pending.value(kSettingsImageSampler), nullptr);
  markSettingsDirty(7, gi);
  markSettingsDirty(-1, gi);
  EXPECT_FALSE(pending.isDirty(7) || pending.isDirty(-1));
}

TEST_F(SettingsFrameTest, TheFlushRunsTheMarkedGroupsInItsOrder) {
  PendingSettingsChanges& pending = PendingSettingsChanges::global();
  std::vector<std::string> order;
  auto step = [&](const char* what) {
    return [&order, what](TeskPlugin* current, const NodeUpdateFlags& flags) -> TeskPlugin* {
      EXPECT_EQ(PendingSceneChanges::global().active, 0) << what;  // off while the flush runs
      EXPECT_EQ(flags.nodeFlags & 1, 1);
      EXPECT_EQ(flags.level(), 3);
      order.push_back(std::string(what) + (current ? " with current" : ""));
      return current;
    };
  };
  SettingsFlushSteps steps;
  steps.environment = step("environment");
  steps.colorMapping = step("colour mapping");
  steps.gi = step("gi");
  steps.options = step("options");
  steps.imageSampler = step("image sampler");
  steps.viewChange = [&] { order.push_back("view"); };
  TeskPlugin* holder = make("holder", "SettingsOptions");
  PendingSceneChanges::global().active = 1;
  markSettingsDirty(kSettingsImageSampler, nullptr);
  markSettingsDirty(kSettingsOptions, holder);
  markSettingsDirty(kSettingsEnvironment, nullptr);
  markSettingsDirty(kSettingsGI, nullptr);
  EXPECT_EQ(flushSettingsChanges(steps), 4);
  const std::vector<std::string> expected = {"environment", "gi", "options with current", "view", "image sampler"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(PendingSceneChanges::global().active, 1);
  EXPECT_FALSE(pending.anyDirty());

  // A group without a step stays marked; nothing marked runs only the view change.
  order.clear();
  steps.gi = nullptr;
  markSettingsDirty(kSettingsGI, holder);
  EXPECT_EQ(flushSettingsChanges(steps), 0);
  EXPECT_EQ(order, std::vector<std::string>{"view"});
  EXPECT_TRUE(pending.isDirty(kSettingsGI));
  EXPECT_EQ(pending.value(kSettingsGI), holder);
}

// A re-exported group takes its old plugin's place: references follow, the old one goes.
TEST_F(SettingsFrameTest, TheFlushPutsTheNewPluginInTheOldPluginsPlace) {
  // As while an engine may still read them: replaced plugins leave the scene but live on.
  factory().setDeleteFromPluginManagerAndFactory(false);
  NodeUpdateFlags flags;
  TeskPlugin* gi = exportGI(nullptr, flags);
  TeskPlugin* user = make("engine", "SettingsJxEngine");
  user->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("gi", gi, nullptr, 0)));
  block(4)->SetValue(15, 0, 1);
  PendingSceneChanges::global().active = 1;
  EXPECT_EQ(exportGI(gi, reexportFlags()), gi);
  SettingsFlushSteps steps;
  steps.gi = exportGI;
  EXPECT_EQ(flushSettingsChanges(steps), 1);
  TeskPlugin* now = factory().getPlugin("gi_settings");
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, gi);
  EXPECT_EQ(param(now, "on"), "int 1");
  EXPECT_EQ(param(user, "gi"), "plugin \"gi_settings\"");
  EXPECT_EQ(steps.made[kSettingsGI], now);
  EXPECT_EQ(steps.made[kSettingsOptions], nullptr);
  EXPECT_EQ(factory().getPluginInfo(gi), nullptr);
  EXPECT_EQ(recordCategory(block(4), now), kSettingsCategorySettings);

  // The session's image-sampler plugin is handed in and replaced by the new one.
  TeskPlugin* sampler = make("settingsIS", "SettingsImageSampler");
  steps.imageSamplerPlugin = sampler;
  steps.imageSampler = [](TeskPlugin*, const NodeUpdateFlags& f) {
    bool existed = false;
    return PluginManagerUtils::global().newPlugin("settingsIS", "SettingsImageSampler", existed, f.nodeFlags & 1, false,
                                                  false);
  };
  markSettingsDirty(kSettingsImageSampler, nullptr);
  EXPECT_EQ(flushSettingsChanges(steps), 1);
  EXPECT_NE(steps.imageSamplerPlugin, sampler);
  EXPECT_EQ(steps.imageSamplerPlugin, factory().getPlugin("settingsIS"));
  EXPECT_EQ(steps.made[kSettingsImageSampler], steps.imageSamplerPlugin);
  EXPECT_EQ(steps.made[kSettingsGI], nullptr);  // this flush did not run it

  // A group whose re-export makes nothing (the renderer went away) keeps its old plugin.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  markSettingsDirty(kSettingsGI, now);
  steps.imageSampler = nullptr;
  EXPECT_EQ(flushSettingsChanges(steps), 1);
  EXPECT_EQ(steps.made[kSettingsGI], nullptr);
  EXPECT_EQ(factory().getPlugin("gi_settings"), now);
  EXPECT_EQ(param(user, "gi"), "plugin \"gi_settings\"");
}

// The adders' kinds, the block readers' missing values, and the markers.
TEST_F(SettingsFrameTest, AddersAndMarkers) {
  block(15)->SetValue(177, 0, u"C:\\out\\r\u00e9sultat.raw");
  block(15)->SetValue(226, 0, static_cast<const MCHAR*>(nullptr));
  NodeUpdateFlags flags;
  SettingsExport e(row("SettingsCurrentFrame"), flags);
  ASSERT_TRUE(e.findSources());
  EXPECT_EQ(e.mainBlock(), nullptr);  // needs none
  EXPECT_EQ(e.renderer(), production_);
  // A type that declares no parameters takes the adders' made-up names.
  ASSERT_TRUE(e.create("SettingsJxEngine"));
  e.addInt("i", 3);
  e.addFloat("f", 0.5f);
  e.addDouble("d", 0.25);
  e.addColor("c", TUtils::Color(1, 0.5f, 0));
  e.addAColor("a", TUtils::AColor(1, 0.5f, 0, 0.25f));
  e.addVector("v", TUtils::Vector(1, 2, 3));
  e.addString("s", "text");
  e.addPlugin("p", nullptr);
  e.addIntFrom("frame_rate_on", block(4), 15);
  e.addFloatFrom("missing_block", nullptr, 1);
  e.addColorFrom("black", nullptr, 1);
  e.addStringFrom("raw_file", block(15), 177);
  e.addStringFrom("no_text", block(15), 226);
  e.addStringFrom("no_text_left_out", block(15), 226, 0, false);
  e.addMarker(&dontExportMarker());
  EXPECT_EQ(e.finish(), e.plugin());
  TeskPlugin* p = e.plugin();
  EXPECT_EQ(p->newInterface(TUtils::DontExportInterface::kInterfaceID), &dontExportMarker());
  EXPECT_EQ(p->newInterface(TUtils::UniquePluginInterface::kInterfaceID), nullptr);
  EXPECT_EQ(factory().getRecord(block(15)), nullptr);  // not recorded
  EXPECT_EQ(param(p, "no_text_left_out"), "<unset>");
  expectGolden(dump(), "settings_adders.txt");

  // The frame buffer's settings carry the unique marker; an existing plugin is found and
  // gets nothing.
  SettingsExport tfb(row("SettingsTFB"), flags);
  ASSERT_TRUE(tfb.findSources() && tfb.create());
  tfb.addMarker(&uniquePluginMarker());
  EXPECT_EQ(tfb.plugin()->newInterface(TUtils::UniquePluginInterface::kInterfaceID), &uniquePluginMarker());
  SettingsExport again(row("SettingsTFB"), flags);
  ASSERT_TRUE(again.findSources());
  EXPECT_FALSE(again.create());
  EXPECT_TRUE(again.existed());
  EXPECT_EQ(again.plugin(), tfb.plugin());
}

TEST_F(SettingsFrameTest, WarningsCarryTheirPrefixAndNeedASession) {
  warnUnsupported("Primary GI multiplier is not 1.0");
  warnNonPhysical("Secondary GI multiplier is not %.1f", 1.0);
  const std::vector<std::string> expected = {"1 Unsupported: Primary GI multiplier is not 1.0",
                                             "2 Non-physical: Secondary GI multiplier is not 1.0"};
  EXPECT_EQ(settingsWarnings(), expected);
  std::string longText(2000, 'x');
  warnUnsupported("%s", longText.c_str());
  EXPECT_EQ(settingsWarnings().back().size(), 2u + 1023u);  // cut to the buffer, terminated
  // A cut never leaves half a character: "é" is two bytes; after the 14 bytes of prefix and
  // "x" the 1023-byte cut falls inside one of them.
  std::string accents;
  for (int i = 0; i < 600; i++) accents += "\xc3\xa9";
  warnUnsupported("x%s", accents.c_str());
  const std::string& cut = settingsWarnings().back();
  EXPECT_EQ(cut.size(), 2u + 1022u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "\xc3\xa9");
  setSettingsWarningHandler(nullptr);
  settingsWarnings().clear();
  warnUnsupported("dropped");
  EXPECT_TRUE(settingsWarnings().empty());
}

// A session: set-up, live edits that wait, and the flush, as the plugin scene and the
// commands the engine receives.
TEST_F(SettingsFrameTest, LiveSessionDeferralAndRegistrationGolden) {
  NodeUpdateFlags setup;
  exportUnits(setup);
  TeskPlugin* colorMapping = exportColorMapping(nullptr, setup);
  TeskPlugin* gi = exportGI(nullptr, setup);
  TeskPlugin* options = exportOptions(nullptr, setup);
  exportCaustics(setup);
  factory().commitChanges();
  std::string trace = "-- set-up\n" + commands();
  queue().clearBuffer();

  // Live: the user edits the GI and options blocks; both exporters only mark their groups.
  PendingSceneChanges::global().active = 1;
  factory().liveSession = 1;
  block(4)->SetValue(15, 0, 1);
  block(4)->SetValue(57, 0, 2.0f);
  block(14)->SetValue(tkrender_options_mtlOverrideOn, 0, 1);
  EXPECT_EQ(exportGI(gi, reexportFlags()), gi);
  EXPECT_EQ(exportOptions(options, reexportFlags()), options);
  trace += "-- edits while live\n" + commands();
  EXPECT_TRUE(settingsWarnings().empty());

  SettingsFlushSteps steps;
  steps.colorMapping = exportColorMapping;
  steps.gi = exportGI;
  steps.options = exportOptions;
  EXPECT_EQ(flushSettingsChanges(steps), 2);
  factory().commitChanges();
  trace += "-- flush\n" + commands();
  for (const std::string& w : settingsWarnings()) trace += "-- warning: " + w + "\n";
  EXPECT_EQ(recordCategory(block(9), colorMapping), kSettingsCategoryColorMapping);
  EXPECT_EQ(recordCategory(block(4), factory().getPlugin("gi_settings")), kSettingsCategorySettings);
  EXPECT_EQ(recordCategory(block(14), factory().getPlugin("settingsOptions")), kSettingsCategorySettings);
  EXPECT_TRUE(factory().getParamReports().empty());
  trace += "-- records\n";
  for (BlockID id = 2; id <= 22; id++)
    if (PluginRecord* r = factory().getRecord(block(id)))
      trace += "block " + std::to_string(id) + ": " + name(r->plugin) + " category " + std::to_string(r->category) +
               " valid " + std::to_string(r->validStart) + " " + std::to_string(r->validEnd) + "\n";
  expectGolden(trace + "-- scene\n" + dump(), "settings_live.txt");
}

}  // namespace
