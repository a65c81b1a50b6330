// Environment, colour mapping and light linker settings: the override slots with their
// fallbacks, the environment map as the background, the exposure control's response to
// white, and the light linker's packed sub-lists with one flag per sub-list.
#include <gtest/gtest.h>

#include <memory>

#include "export/materials/settingsenvironment.h"
#include "export/materials/tests/settingstest.h"
#include "export/textures/texexport.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/scenesetup.h"
#include "plugins/listparams.h"

namespace {

using TUtils::TeskPlugin;

// A map class without a translator of its own: the texture export gives it its stand-in texture.
const Class_ID kTestMapClass(0x51a7e0e1, 0x0e7b0001);

// Exports the environment, colour mapping and light linker settings from values placed in the
// renderer's blocks and the host's global interfaces, and compares the resulting plugin parameters
// as text. SetUp gives the host a known background, which the override slots are expected to fall
// back to. Tests set block values, call an exporter, and use replacing flags when the plugin
// already exists and must be written again. The environment map, tone operator and pending-change
// tables are global, so what a test sets there must be cleared before the objects it refers to go
// away. The light linker tests build on the same fixture and fill the global table of pending
// lights.
class EnvironmentSettings : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The three channels differ, so a swapped channel shows, and all are exact in binary, so they
    // print without rounding digits.
    GetCOREInterface()->SetBackGround(0, Point3(0.25f, 0.5f, 0.75f));
  }
  void TearDown() override {
    Interface* ip = GetCOREInterface();
    // The host interface outlives the test, so its map switch, map, background and tone operator
    // are reset for the next one.
    ip->SetUseEnvironmentMap(FALSE);
    ip->SetEnvironmentMap(nullptr);
    ip->SetBackGround(0, Point3(0.0f, 0.0f, 0.0f));
    GetToneOperatorInterface()->SetToneOperator(nullptr);
    // The map is deleted after the host has let go of it above, so the interface is not left
    // holding a deleted map.
    if (map_) map_->DeleteMe();
    SettingsTest::TearDown();
  }
  Texmap* map() {
    // Made on first use and then shared, so that a test can export the same map again to learn its
    // texture's name.
    if (!map_) map_ = new HostTexmap(kTestMapClass, u"Test Map");
    return map_;
  }
  TeskPlugin* environment() { return exportSettingsEnvironment(0, nullptr, nullptr, nullptr, fresh()); }

  Texmap* map_ = nullptr;
};

// ---- Environment ----

TEST_F(EnvironmentSettings, OverrideSlotsFallBackToTheBackgroundOrTheReflection) {
  // Reflection falls back to the background, and refraction falls back to whatever reflection came
  // to. The third row shows that the refraction override counts only together with the reflection
  // override: refraction is on, reflection is off, and the slot still shows the background. In the
  // last row GI gives 0.5 x 2 = 1 in each channel.
  struct Case {
    const char* what;
    int gi, reflect, refract;
    const char* giColor;
    const char* reflectColor;
    const char* refractColor;
  };
  // Overrides: GI (0.5, 0.5, 0.5) x 2, reflection (1, 0, 0) x 0.5, refraction (0, 1, 0) x 1.
  const Case cases[] = {
      {"all off", 0, 0, 0, "color (0.25 0.5 0.75)", "color (0.25 0.5 0.75)", "color (0.25 0.5 0.75)"},
      {"reflection on, refraction off", 0, 1, 0, "color (0.25 0.5 0.75)", "color (0.5 0 0)", "color (0.5 0 0)"},
      {"refraction on, reflection off", 0, 0, 1, "color (0.25 0.5 0.75)", "color (0.25 0.5 0.75)",
       "color (0.25 0.5 0.75)"},
      {"both on", 1, 1, 1, "color (1 1 1)", "color (0.5 0 0)", "color (0 1 0)"},
  };
  // In block 7 the switches are 60, 143 and 249, each followed by its colour and then its
  // multiplier. The refraction multiplier is not set, so its default of 1 applies.
  IParamBlock2* b = block(7);
  b->SetValue(61, 0, Color(0.5f, 0.5f, 0.5f));
  b->SetValue(62, 0, 2.0f);
  b->SetValue(144, 0, Color(1.0f, 0.0f, 0.0f));
  b->SetValue(145, 0, 0.5f);
  b->SetValue(250, 0, Color(0.0f, 1.0f, 0.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b->SetValue(60, 0, c.gi);
    b->SetValue(143, 0, c.reflect);
    b->SetValue(249, 0, c.refract);
    // The rows share one environment plugin, so the flags must allow replacing it from the second
    // row on.
    NodeUpdateFlags f = replacing();
    TeskPlugin* p = exportSettingsEnvironment(0, nullptr, nullptr, nullptr, f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(param(p, "bg_color"), "color (0.25 0.5 0.75)");
    EXPECT_EQ(param(p, "gi_color"), c.giColor);
    EXPECT_EQ(param(p, "reflect_color"), c.reflectColor);
    EXPECT_EQ(param(p, "refract_color"), c.refractColor);
    // Without maps every texture slot is its colour with alpha 1.
    const std::string colour = c.refractColor;
    // The expected text is built from the colour's: "color (0.5 0 0)" loses its bracket and
    // becomes "acolor (0.5 0 0 1)".
    EXPECT_EQ(param(p, "refract_tex"), "a" + colour.substr(0, colour.size() - 1) + " 1)");
  }
}

TEST_F(EnvironmentSettings, ParametersInOrderWithTheGlobalLightLevel) {
  TeskPlugin* p = environment();
  ASSERT_NE(p, nullptr);
  // The vectors are compared position by position, so this fixes the order too: the light level
  // first, then each colour directly before its texture.
  EXPECT_EQ(names(p), (std::vector<std::string>{"global_light_level", "bg_color", "bg_tex", "gi_color", "gi_tex",
                                                "reflect_color", "reflect_tex", "refract_color", "refract_tex",
                                                "secondary_matte_color", "secondary_matte_tex"}));
  EXPECT_EQ(param(p, "global_light_level"), "color (1 1 1)");
  // Recorded against the overrides' block.
  PluginRecord* record = factory().getRecord(block(7));
  // The record is looked up by the block, so a change to block 7 can be traced to this plugin.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->plugin, p);
  EXPECT_EQ(record->category, kSettingsCategoryEnvironment);
}

TEST_F(EnvironmentSettings, AnEnvironmentMapReplacesTheBackgroundColour) {
  Interface* ip = GetCOREInterface();
  ip->SetEnvironmentMap(map());
  ip->SetUseEnvironmentMap(TRUE);
  TeskPlugin* p = environment();
  // The map is exported again just to get the plugin's name; this relies on the texture export
  // answering the same plugin for the same map.
  const std::string tex = "plugin \"" + name(exportTexmap(0, map(), fresh())) + "\"";
  // With the map in use the colour is black, not the (0.25, 0.5, 0.75) from SetUp.
  EXPECT_EQ(param(p, "bg_color"), "color (0 0 0)");
  EXPECT_EQ(param(p, "bg_tex"), tex);
  // The other slots see the background, its texture too.
  EXPECT_EQ(param(p, "gi_tex"), tex);
}

TEST_F(EnvironmentSettings, AnOverrideWithItsMapSwitchOnButNoMapUsesItsColour) {
  IParamBlock2* b = block(7);
  b->SetValue(340, 0, 1);
  b->SetValue(341, 0, Color(0.25f, 0.5f, 1.0f));
  b->SetValue(342, 0, 2.0f);
  // The map switch is on while slot 343 is still empty, so the colour must be used: (0.25, 0.5, 1)
  // x 2 = (0.5, 1, 2), with no clamping at 1.
  b->SetValue(344, 0, 1);
  TeskPlugin* p = environment();
  EXPECT_EQ(param(p, "secondary_matte_color"), "color (0.5 1 2)");
  EXPECT_EQ(param(p, "secondary_matte_tex"), "acolor (0.5 1 2 1)");
  // With the map set, the slot refers to its texture.
  b->SetValue(343, 0, map());
  p = exportSettingsEnvironment(0, nullptr, nullptr, nullptr, replacing());
  EXPECT_EQ(param(p, "secondary_matte_tex"), "plugin \"" + name(exportTexmap(0, map(), fresh())) + "\"");
}

TEST_F(EnvironmentSettings, DeferredWhileTheSessionIsLive) {
  // The plugin is made before the session goes live, since afterwards the exporter only notes the
  // change and answers the plugin it was given.
  TeskPlugin* current = environment();
  PendingSceneChanges::global().active = 1;
  EXPECT_EQ(exportSettingsEnvironment(0, nullptr, nullptr, current, replacing()), current);
  EXPECT_TRUE(PendingSettingsChanges::global().isDirty(kSettingsEnvironment));
  // No current plugin is passed here, so the deferred export answers null, yet the change is still
  // noted.
  EXPECT_EQ(exportSettingsColorMapping(nullptr, nullptr, replacing()), nullptr);
  EXPECT_TRUE(PendingSettingsChanges::global().isDirty(kSettingsColorMapping));
  // The dirty marks are global and would otherwise reach the next test.
  PendingSettingsChanges::global().clear();
}

// ---- Colour mapping ----

TEST_F(EnvironmentSettings, ColourMappingTableAndTheSubpixelWarning) {
  // Each row names a parameter, its type, its block and its ID. The same table sets the sources
  // and checks the result, so a new parameter needs one row here and its place in the name list
  // below.
  const std::vector<settingstest::SourceRow> rows = {
      {"type", 'i', 9, 108},
      {"dark_mult", 'f', 9, 109},
      {"bright_mult", 'f', 9, 110},
      {"gamma", 'f', 9, 265},
      {"clamp_output", 'i', 9, 241},
      {"clamp_level", 'f', 9, 287},
      {"adaptation_only", 'i', 9, 273},
      {"linearWorkflow", 'i', 9, 290},
      {"affect_background", 'i', 9, 178},
  };
  setSources(rows);
  // Sub-pixel mapping stays out of the table because it must be switched on to bring the warning
  // checked at the end.
  block(9)->SetValue(258, 0, 1);
  session.running = true;
  TeskPlugin* p = exportSettingsColorMapping(nullptr, nullptr, fresh());
  expectSources(p, rows);
  EXPECT_EQ(names(p),
            (std::vector<std::string>{"type", "dark_mult", "bright_mult", "gamma", "subpixel_mapping", "clamp_output",
                                      "clamp_level", "adaptation_only", "linearWorkflow", "affect_background"}));
  EXPECT_EQ(param(p, "subpixel_mapping"), "int 1");
  EXPECT_TRUE(warned("1 Unsupported: Sub-pixel color mapping"));
}

TEST_F(EnvironmentSettings, ExposureFromTheControlUnlessAPhysicalCameraBringsItsOwn) {
  ToneOperator exposure;
  exposure.SetPhysicalUnit(750.0f);
  exposure.SetExposureStops(1.0f);
  // The control lives on this test's stack, so both the interface and the factory's record must
  // drop it before the test returns, as the last two lines do.
  GetToneOperatorInterface()->SetToneOperator(&exposure);
  struct Case {
    const char* what;
    bool active, camera;
    const char* expected;  // "<unset>": no exposure parameter
    bool recordedAgainstControl;
  };
  // The middle row shows that a camera plugin suppresses both the exposure and the record against
  // the control. An inactive control gives no exposure either, but is still recorded.
  const Case cases[] = {
      // White scaled by 1500 / 750, then by two to the power of one stop.
      {"active control", true, false, "color (4 4 4)", true},
      {"active control and a physical camera", true, true, "<unset>", false},
      {"inactive control", false, false, "<unset>", true},
  };
  TeskPlugin* camera = make("camera@phys", "CameraPhysical");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A record left by the previous row would hide that the camera row makes none.
    factory().dropRecord(&exposure);
    exposure.SetActive(c.active);
    TeskPlugin* p = exportSettingsColorMapping(c.camera ? camera : nullptr, nullptr, replacing());
    EXPECT_EQ(param(p, "exposure"), c.expected);
    PluginRecord* r = factory().getRecord(&exposure);
    EXPECT_EQ(r != nullptr && r->plugin == p, c.recordedAgainstControl);
    // The record against block 9 exists in every row, whether or not the control has one too.
    EXPECT_EQ(factory().getRecord(block(9))->plugin, p);
  }
  factory().dropRecord(&exposure);
  GetToneOperatorInterface()->SetToneOperator(nullptr);
}

TEST_F(EnvironmentSettings, NoColourMappingWithoutItsBlock) {
  GetCOREInterface()->AssignCurRenderer(nullptr);
  EXPECT_EQ(exportSettingsColorMapping(nullptr, nullptr, fresh()), nullptr);
  EXPECT_EQ(factory().getPlugin("colorMapping"), nullptr);
}

// ---- Light linker ----

class LightLinker : public EnvironmentSettings {
 protected:
  void TearDown() override {
    // The table is global and points to lists this fixture owns, so it is emptied before they are
    // destroyed.
    DeferredLists::lights.setCount(0);
    EnvironmentSettings::TearDown();
  }
  // A light plugin with its list in the pending-light table.
  ExclList& light(const char* name, ULONG flags) {
    // The table keeps the list's address, so each list has its own allocation and stays in place
    // when the vector grows.
    lists_.push_back(std::make_unique<ExclList>());
    ExclList& list = *lists_.back();
    // The three flags are cleared first so that the list has just those the caller names, whatever
    // a new list starts with.
    list.SetFlag(NT_INCLUDE | NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST, FALSE);
    list.SetFlag(flags);
    DeferredLists::lights.append({owner(), make(name, "LightOmni"), &list});
    return list;
  }
  Animatable* owner() {
    // All lights share this one node as owner; the tests tell them apart by their plugins.
    if (!owner_) owner_ = node(u"LightOwner");
    return owner_;
  }
  // An exported scene node with its Node plugin.
  INode* object(const char16_t* name, const char* plugin, INode* parent = nullptr) {
    INode* n = node(name, parent ? parent : GetCOREInterface()->GetRootNode());
    // Without a plugin name the node gets no record and counts as not exported, which is how tests
    // make group heads and unexported objects.
    if (plugin) {
      nodeRecordForWriting(n)->nodePlugin = make(plugin, "Node");
      nodeRecordForWriting(n)->node = n;
    }
    return n;
  }
  std::string lists(TeskPlugin* p, const char* name) {
    // A missing parameter and one of another type both give "<unset>". Otherwise each sub-list is
    // in brackets, as in "[b@light box@node]", and a null sub-list prints as "[]".
    auto* l = dynamic_cast<TUtils::DefListOfListPluginParam*>(p ? p->getParam(name) : nullptr);
    if (!l) return "<unset>";
    std::string out;
    for (int i = 0; i < l->getLists().count(); i++) {
      out += "[";
      TUtils::Table<PluginBase*>* sub = l->getLists()[i];
      for (int j = 0; sub && j < sub->count(); j++) out += (j ? " " : "") + name_((*sub)[j]);
      out += "]";
    }
    return out;
  }
  // The parameter called name in lists hides the fixture's name function there, so this wrapper
  // reaches it and converts the plugin pointer as well.
  std::string name_(PluginBase* b) { return name(TUtils::asTeskPlugin(b)); }

  std::vector<std::unique_ptr<ExclList>> lists_;
  INode* owner_ = nullptr;
};

TEST_F(LightLinker, NoPendingLightGivesNoPlugin) {
  EXPECT_EQ(exportSettingsLightLinker(fresh()), nullptr);
  EXPECT_EQ(factory().getPlugin("settingsLightLinker"), nullptr);
}

TEST_F(LightLinker, SubListsArePackedWithOneFlagEach) {
  INode* box = object(u"Box", "box@node");
  INode* group = object(u"Group", nullptr);
  // Neither group head has a plugin of its own, so the sub-list below can hold only the exported
  // members found beneath them, at both depths.
  group->SetGroupHead(TRUE);
  object(u"Member", "member@node", group);
  INode* inner = object(u"Inner", nullptr, group);
  inner->SetGroupHead(TRUE);
  object(u"Deep", "deep@node", inner);
  INode* unexported = object(u"Unexported", nullptr);
  // A node the test deletes itself: the list holds its handle only.
  INode* gone = new INode();
  gone->SetName(u"Gone");

  // Light 0 excludes an object never exported: no sub-list and no flag.
  light("a@light", NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST).AddNode(unexported);
  // Light 1 excludes the box and the group (nested members included) from illumination.
  ExclList& b = light("b@light", NT_AFFECT_ILLUM);
  b.AddNode(box);
  b.AddNode(group);
  // Light 2: an include list without objects, shadows only.
  light("c@light", NT_INCLUDE | NT_AFFECT_SHADOWCAST);
  // Light 3 includes the box for both; a deleted node in its list is skipped.
  ExclList& d = light("d@light", NT_INCLUDE | NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST);
  d.AddNode(gone);
  d.AddNode(box);
  // The handle is read while the node still exists; the check after the deletion confirms that it
  // no longer leads to a node.
  const ULONG goneHandle = gone->GetHandle();
  gone->DeleteMe();
  ASSERT_EQ(INode::FindByHandle(goneHandle), nullptr);

  TeskPlugin* p = exportSettingsLightLinker(fresh());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(names(p), (std::vector<std::string>{"ignored_lights", "ignored_shadow_lights",
                                                "include_exclude_light_flags", "include_exclude_shadow_flags"}));
  // A sub-list starts with its light, followed by the objects. Light b affects illumination only
  // and light c shadows only, while d appears in both lists. An include list without objects keeps
  // its sub-list, unlike the exclude list of light a, whose one object has no plugin.
  EXPECT_EQ(lists(p, "ignored_lights"), "[b@light box@node member@node deep@node][d@light box@node]");
  EXPECT_EQ(lists(p, "ignored_shadow_lights"), "[c@light][d@light box@node]");
  // Flag k describes sub-list k.
  EXPECT_EQ(param(p, "include_exclude_light_flags"), "int list [0, 1]");
  // Both shadow sub-lists, of c and d, come from include lists, hence two ones; the light flags
  // are 0 for the excluding b and 1 for d.
  EXPECT_EQ(param(p, "include_exclude_shadow_flags"), "int list [1, 1]");
  expectGolden(dump(), "lightlinker_packed.txt");
}

TEST_F(LightLinker, DeletedLightsLeaveTheLinker) {
  INode* box = object(u"Box", "box@node");
  light("a@light", NT_AFFECT_ILLUM).AddNode(box);
  light("b@light", NT_AFFECT_ILLUM).AddNode(box);
  // A deleted light plugin takes its entry with it, so that a later plugin made in its
  // memory is never taken for it.
  factory().deletePluginAndParams(factory().getPlugin("a@light"), true);
  // Two lights were pending, and deleting the first plugin through the factory removed its entry
  // at once, before any linker export.
  EXPECT_EQ(DeferredLists::lights.count(), 1);
  // An entry whose plugin is not in the plugin scene is left out with a warning.
  Plugin* stray = pm.newPlugin("LightOmni", nullptr, 0);
  ASSERT_NE(stray, nullptr);
  ExclList strayList;
  strayList.AddNode(box);
  DeferredLists::lights.append({owner(), TUtils::asTeskPlugin(stray), &strayList});
  TeskPlugin* p = exportSettingsLightLinker(fresh());
  EXPECT_EQ(lists(p, "ignored_lights"), "[b@light box@node]");
  // Flags are packed along with the sub-lists, so the skipped entry leaves no flag behind.
  EXPECT_EQ(param(p, "include_exclude_light_flags"), "int list [0]");
  EXPECT_TRUE(warned("no longer exported"));
  // The table is emptied before the stray plugin is deleted and its list leaves scope, as the
  // entry points to both.
  DeferredLists::lights.setCount(0);
  pm.deletePlugin(stray);
}

TEST_F(LightLinker, AnExistingLinkerIsAnsweredUnchanged) {
  INode* box = object(u"Box", "box@node");
  light("a@light", NT_AFFECT_ILLUM).AddNode(box);
  TeskPlugin* first = exportSettingsLightLinker(fresh());
  light("b@light", NT_AFFECT_ILLUM).AddNode(box);
  // The second light is pending, but with fresh flags the exporter answers the existing plugin and
  // does not read the table into it again.
  EXPECT_EQ(exportSettingsLightLinker(fresh()), first);
  EXPECT_EQ(lists(first, "ignored_lights"), "[a@light box@node]");
}

}  // namespace
