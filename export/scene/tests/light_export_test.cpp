// Light plugins of light nodes: the standard, photometric, switched-off and default lights
// against their plugin-scene dumps, the class dispatch, hidden lights, light-select
// channels, re-export, the collector and the shared transform pieces.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "export/scene/light_default.h"
#include "export/scene/light_export.h"
#include "export/scene/light_std.h"
#include "export/scene/light_transform.h"
#include "export/scene/renderview.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/lighttest.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/prodrender/prodrenderer.h"
#include "plugins/tests/golden.h"

namespace {

using exporttest::ExportTest;
using TUtils::TeskPlugin;

void expectLightGolden(const std::string& text, const std::string& file) { golden::expectText(text, file); }

// A light class the export does not know.
class OtherLight : public LightObject {
 public:
  // Takes any class id, including one whose first part matches a host light, so the dispatch can
  // be tried with ids that have no writer.
  explicit OtherLight(Class_ID cid) : cid_(cid) {}
  Class_ID ClassID() override { return cid_; }

 private:
  Class_ID cid_;
};

// Records the texture translation a projector map asks for.
struct ProjectorRecord {
  // Has the signature of LightTranslators::texmap. The override is copied during the call because
  // the exporter puts the old value back afterwards, when it could no longer be seen.
  static TeskPlugin* translate(TimeValue, Texmap* map, const NodeUpdateFlags& flags) {
    seenOverride = SceneExportState::uvwgenOverride;
    seenFlags = flags;
    seenMap = map;
    return result;
  }
  static inline TeskPlugin* seenOverride = nullptr;
  static inline NodeUpdateFlags seenFlags;
  static inline Texmap* seenMap = nullptr;
  // What the next translation returns. It is static and starts as null, so a test must set it
  // before exporting a projector.
  static inline TeskPlugin* result = nullptr;
};

class LightExportTest : public lighttest::LightNodeTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    TheLog()->clear();
    // Parameter values are set at time 0 throughout, and the host's current time is shared by all
    // tests in the process.
    GetCOREInterface()->SetTime(0, FALSE);
  }
  void TearDown() override {
    // This state is global and outlives the fixture. Left set, motion blur or a translator would
    // change what the next test exports.
    SceneExportState::motionBlur = 0;
    SceneExportState::stripPaths = 0;
    SceneExportState::uvwgenOverride = nullptr;
    LightTranslators::texmap = nullptr;
    // Left active, the collector would make later exports queue their nodes instead of writing
    // plugins.
    PendingSceneChanges::global().active = 0;
    PendingSceneChanges::global().clear();
    // Both containers are keyed by node pointers, which must not carry over to another test's
    // nodes.
    hiddenLightSet().clear();
    lightSelectMap().clear();
    lighttest::LightNodeTest::TearDown();
  }

  // Hides the base version to note each light in order of creation, which dump() uses as its
  // stable number. Lights made through the base directly would keep their raw handles in the dump.
  INode* lightNode(const char16_t* name, Object* light, const Point3& pos) {
    INode* n = lighttest::LightNodeTest::lightNode(name, light, pos);
    places_.push_back(n);
    return n;
  }
  static NodeUpdateFlags fullFlags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  // A null existing plugin means a first export. Passing the plugin of an earlier call makes it a
  // re-export, which skips the light count and the class writer.
  TeskPlugin* exportOnce(INode* n, TeskPlugin* existing = nullptr) {
    return exportLight(n, fullFlags(), nullptr, existing);
  }
  // Gives "absent" for a null plugin as well as for a missing parameter, so a failed export shows
  // as a readable mismatch instead of a crash.
  std::string value(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  // Names come in the plugin's own parameter order, which several tests compare. A null plugin
  // gives an empty list.
  std::vector<std::string> paramNames(TeskPlugin* p) {
    std::vector<std::string> names;
    for (int i = 0; p && i < p->getNumParams(); i++) names.push_back(p->getParam(i)->getName());
    return names;
  }
  // The dump with the light nodes' handles replaced by their place among the lights made.
  std::string dump() {
    // Handles depend on what was created before, so they cannot stand in a stored dump. If the
    // second light made has handle 12, "@light_12" becomes "@light_#1".
    const std::string text = TUtils::dumpPluginScene(factory());
    std::map<ULONG, int> place;
    for (size_t i = 0; i < places_.size(); i++) place[places_[i]->GetHandle()] = int(i);
    std::regex handle("@light_([0-9]+)");
    std::string out;
    // End of the last match. The text between matches is copied unchanged, and the rest is added
    // after the loop.
    size_t last = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), handle), end; it != end; ++it) {
      out += text.substr(last, size_t(it->position()) - last);
      auto found = place.find(ULONG(std::stoul((*it)[1].str())));
      // A handle that is not among the noted lights stays as it is, so it shows up in the
      // comparison instead of being hidden.
      out += found == place.end() ? it->str() : "@light_#" + std::to_string(found->second);
      last = size_t(it->position() + it->length());
    }
    return out + text.substr(last);
  }

 private:
  std::vector<INode*> places_;
};

// ---- Plugin scenes ----

TEST_F(LightExportTest, LightExportStandardAndPhotometricLightsMatchTheirDump) {
  HostLight* omni = standardLight(OMNI_LIGHT_CLASS_ID);
  omni->OldBlock()->SetValue(HostLight::omni_color, 0, Color(1.0f, 0.5f, 0.25f));
  omni->OldBlock()->SetValue(HostLight::omni_intensity, 0, 2.0f);
  omni->OldBlock()->SetValue(HostLight::omni_shadow_color, 0, Color(0.1f, 0.2f, 0.3f));
  omni->Switches()->SetValue(HostLight::shadows, 0, 1);
  omni->Switches()->SetValue(HostLight::decay_type, 0, DECAY_INVSQ);
  INode* omniNode = lightNode(u"Omni001", omni, Point3(10.0f, 20.0f, 30.0f));

  HostLight* spot = standardLight(SPOT_LIGHT_CLASS_ID);
  spot->OldBlock()->SetValue(HostLight::spot_fallsize, 0, 45.0f);
  spot->OldBlock()->SetValue(HostLight::spot_hotsize, 0, 30.0f);
  // Shape and decay differ from the omni's, so the dump covers more than one value of each.
  spot->Switches()->SetValue(HostLight::spot_shape, 0, RECT_LIGHT);
  spot->Switches()->SetValue(HostLight::decay_type, 0, DECAY_INV);
  INode* spotNode = lightNode(u"Spot001", spot, Point3(0.0f, 0.0f, 100.0f));

  HostLight* direct = standardLight(TDIR_LIGHT_CLASS_ID);
  direct->OldBlock()->SetValue(HostLight::spot_fallsize, 0, 45.0f);
  direct->OldBlock()->SetValue(HostLight::spot_shadow_color, 0, Color(0.5f, 0.5f, 0.5f));
  direct->Switches()->SetValue(HostLight::shadows, 0, 1);
  // A ray bias of 0 lets the map bias through, so this light's shadow bias is 0.5. The bias test
  // below goes through the other combinations.
  direct->Switches()->SetValue(HostLight::ray_bias, 0, 0.0f);
  direct->Switches()->SetValue(HostLight::map_bias, 0, 0.5f);
  INode* directNode = lightNode(u"Direct001", direct, Point3(0.0f, 0.0f, 0.0f));
  // Turned to shine along -y.
  directNode->SetNodeTM(0, Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 50, 0)));

  auto* photometric = own(new HostPhotometricLight(PHOTOMETRIC_FREE_LIGHT_CLASS_ID));
  photometric->GetParamBlock(0)->SetValue(HostPhotometricLight::web_file, 0, u"C:\\webs\\lamp.ies");
  photometric->GetParamBlock(0)->SetValue(HostPhotometricLight::web_rot_x, 0, 90.0f);
  photometric->GetParamBlock(0)->SetValue(HostPhotometricLight::rgb_filter, 0, Color(1.0f, 0.9f, 0.8f));
  INode* photometricNode = lightNode(u"Photometric001", photometric, Point3(1.0f, 2.0f, 3.0f));

  HostLight* off = standardLight(OMNI_LIGHT_CLASS_ID);
  off->SetUseLight(0);
  INode* offNode = lightNode(u"Off001", off, Point3(0.0f, 0.0f, 0.0f));

  // The cast is needed for the braced list to have one element type: a bare nullptr beside an
  // INode* does not deduce. A null node must be refused like the switched-off one.
  for (INode* n : {static_cast<INode*>(nullptr), offNode}) EXPECT_EQ(exportOnce(n), nullptr);
  int made = 0;
  for (INode* n : {omniNode, spotNode, directNode, photometricNode}) made += exportOnce(n) != nullptr;
  EXPECT_EQ(made, 4);
  // The switched-off light has place 4 but no plugin yet, so the dump is taken before the export
  // further down that does create one.
  expectLightGolden(dump(), "light_standard.txt");
  EXPECT_TRUE(factory().getParamReports().empty());

  // The switched-off light is recorded without a plugin; so later changes still reach it.
  PluginRecord* record = factory().getRecord(offNode);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->plugin, nullptr);
  EXPECT_EQ(record->category, kCategoryLightNode);
  // Exported anyway when the caller asks for switched-off lights too, with its own switch.
  NodeUpdateFlags withOff = fullFlags();
  withOff.partFlags |= 16;
  TeskPlugin* offPlugin = exportLight(offNode, withOff, nullptr, nullptr);
  ASSERT_NE(offPlugin, nullptr);
  EXPECT_EQ(value(offPlugin, "enabled"), "int 0");
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(LightExportTest, LightExportDefaultLightsOnlyOmniAndDirectional) {
  // The factory's records are keyed by the address of each DefaultLight, so the same array element
  // must be passed again to meet the same plugin.
  DefaultLight lights[4];
  lights[0].ls.type = OMNI_LGT;
  lights[0].tm.SetTrans(Point3(-100.0f, 50.0f, 80.0f));
  lights[1].ls.type = OMNI_LGT;
  lights[1].tm.SetTrans(Point3(100.0f, -50.0f, -80.0f));
  lights[2].ls.type = DIRECT_LGT;
  lights[2].tm = Matrix3(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(1, 2, 3));
  // This element is tried first as a spot and then as an ambient light. Both must be refused, and
  // neither attempt may leave a record.
  lights[3].ls.type = SPOT_LGT;
  NodeUpdateFlags flags;
  flags.setLevel(1);
  flags.partFlags = 3;
  for (int i = 0; i < 3; i++) EXPECT_NE(exportDefaultLight(&lights[i], i, flags), nullptr) << i;
  EXPECT_EQ(exportDefaultLight(&lights[3], 3, flags), nullptr);
  lights[3].ls.type = AMBIENT_LGT;
  EXPECT_EQ(exportDefaultLight(&lights[3], 3, flags), nullptr);
  EXPECT_EQ(factory().getRecord(&lights[3]), nullptr);
  expectLightGolden(dump(), "light_default.txt");
  ASSERT_NE(factory().getRecord(&lights[0]), nullptr);
  EXPECT_EQ(factory().getRecord(&lights[0])->category, kCategoryDefaultLight);

  // Again: the same plugin, its parameters written once more.
  TeskPlugin* first = factory().getRecord(&lights[0])->plugin;
  // Writing the parameters again may replace or add to them, so the check only demands that none
  // were lost.
  const int before = first->getNumParams();
  lights[0].tm.SetTrans(Point3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(exportDefaultLight(&lights[0], 0, flags), first);
  EXPECT_GE(first->getNumParams(), before);
  // Only the offset was changed, so the axes are still the identity, and the new offset proves
  // that the second export reached the plugin.
  EXPECT_EQ(value(first, "transform"), "transform ((1 0 0) (0 1 0) (0 0 1)) (1 1 1)");
  EXPECT_TRUE(factory().getParamReports().empty());
}

// ---- Dispatch and the common steps ----

TEST_F(LightExportTest, LightExportNamesAndClassTable) {
  INode* unnamed = lightNode(u"", standardLight(OMNI_LIGHT_CLASS_ID), Point3());
  INode* umlaut = lightNode(u"Lampe_\u00e4", standardLight(OMNI_LIGHT_CLASS_ID), Point3());
  EXPECT_EQ(std::string(lightPluginName(unnamed).ptr()), "@light_" + std::to_string(unnamed->GetHandle()));
  // The name is UTF-8: U+00E4 becomes the bytes C3 A4. The hex escape in the literal ends at the
  // "@", which is not a hex digit.
  EXPECT_EQ(std::string(lightPluginName(umlaut).ptr()), "Lampe_\xc3\xa4@light_" + std::to_string(umlaut->GetHandle()));

  struct Case {
    Class_ID cid;
    // The expected plugin type, compared by EXPECT_STREQ, which treats two null pointers as equal
    // and so also covers the refused classes.
    const char* type;  // null: not exported
  } cases[] = {
      {Class_ID(OMNI_LIGHT_CLASS_ID, 0), "LightOmniMax"},
      {Class_ID(SPOT_LIGHT_CLASS_ID, 0), "LightSpotMax"},
      {Class_ID(FSPOT_LIGHT_CLASS_ID, 0), "LightSpotMax"},
      {Class_ID(DIR_LIGHT_CLASS_ID, 0), "LightDirectMax"},
      {Class_ID(TDIR_LIGHT_CLASS_ID, 0), "LightDirectMax"},
      {Class_ID(OMNI_LIGHT_CLASS_ID, 1), nullptr},  // not the host's omni
      {Class_ID(0x732c0383, 0x7d993776), nullptr},  // the renderer's sun: no writer here
      {Class_ID(0x12345678, 0x9abcdef0), nullptr},
  };
  for (const Case& c : cases) {
    // Ids in the host's range with a second part of 0 get a real host light, whose parameters the
    // writer can read. The omni id with second part 1 falls to OtherLight, which proves that both
    // parts are compared.
    LightObject* light =
        c.cid.PartB() == 0 && c.cid.PartA() >= OMNI_LIGHT_CLASS_ID && c.cid.PartA() <= TDIR_LIGHT_CLASS_ID
            ? static_cast<LightObject*>(standardLight(c.cid.PartA()))
            : own(new OtherLight(c.cid));
    INode* n = lightNode(u"L", light, Point3());
    TeskPlugin* p = exportOnce(n);
    const char* type = p ? TUtils::pluginTypeName(p) : nullptr;
    EXPECT_STREQ(type, c.type) << std::hex << c.cid.PartA() << " " << c.cid.PartB();
    // A light of an unknown class still gets a record, with a null plugin. That differs from a
    // node that holds no light at all, which gets none.
    ASSERT_NE(factory().getRecord(n), nullptr);
    EXPECT_EQ(factory().getRecord(n)->plugin, p);
  }
  // A node whose object is not a light gives nothing and no record.
  INode* box = node(u"Box");
  box->SetObjectRef(object());
  EXPECT_EQ(exportOnce(box), nullptr);
  EXPECT_EQ(factory().getRecord(box), nullptr);
}

TEST_F(LightExportTest, LightExportCountsHiddenAndCollector) {
  // The light count is kept on the current renderer, so the fixture's own renderer has to be
  // current before the first export.
  SceneExportState::currentRenderer = &renderer;
  INode* n = lightNode(u"Omni", standardLight(OMNI_LIGHT_CLASS_ID), Point3());
  INode* off = lightNode(u"Off", standardLight(OMNI_LIGHT_CLASS_ID), Point3());
  static_cast<HostLight*>(off->GetObjectRef())->SetUseLight(0);
  // Counted before any test: a switched-off light counts too; a re-export does not.
  EXPECT_EQ(exportOnce(off), nullptr);
  EXPECT_EQ(renderer.sceneLightCount, 1);
  TeskPlugin* p = exportOnce(n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(renderer.sceneLightCount, 2);
  // Passing the existing plugin marks this as a re-export, so the count stays at 2.
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(renderer.sceneLightCount, 2);

  // Hidden, with hidden lights on (no production renderer): exported, and remembered.
  n->Hide(TRUE);
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(hiddenLightSet().count(n), 1u);
  n->Hide(FALSE);
  // The set is brought up to date on each export: showing the node again and exporting it takes it
  // out.
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(hiddenLightSet().count(n), 0u);
  // The export session's end forgets the hidden lights.
  n->Hide(TRUE);
  exportOnce(n, p);
  endSceneExport();
  EXPECT_TRUE(hiddenLightSet().empty());

  // With the production renderer's hidden lights off, a hidden light is recorded hidden-off
  // and not exported.
  auto* production = new TkProductionRenderer();
  GetCOREInterface()->AssignCurRenderer(production);
  production->GetParamBlockByID(14)->SetValue(227, 0, 0);
  // The result is null although an existing plugin is passed, so a caller must not assume that a
  // re-export hands its plugin back.
  EXPECT_EQ(exportOnce(n, p), nullptr);
  ASSERT_NE(factory().getRecord(n), nullptr);
  EXPECT_EQ(factory().getRecord(n)->plugin, nullptr);
  EXPECT_EQ(factory().getRecord(n)->extraA, 1);
  // The set was emptied at the end of the session above, so this entry comes from the refused
  // export: hidden lights are remembered even when they are not written.
  EXPECT_EQ(hiddenLightSet().count(n), 1u);
  // Unassigned before it is deleted, so the core is not left with a pointer to a dead renderer.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  production->DeleteMe();

  // While the collector is active the node is only queued.
  PendingSceneChanges::global().active = 1;
  const int plugins = factory().getPluginCount();
  // The passed plugin comes straight back, null included, even though the node is still hidden.
  // Nothing is created, as the unchanged plugin count shows.
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(exportOnce(off, nullptr), nullptr);
  EXPECT_EQ(factory().getPluginCount(), plugins);
  ASSERT_EQ(PendingSceneChanges::global().nodes().size(), 2u);
  EXPECT_EQ(PendingSceneChanges::global().nodes()[0].kind, 1);
  EXPECT_EQ(PendingSceneChanges::global().nodes()[0].plugin, p);
  // The second queued node came with no existing plugin, which raised the count earlier. Here it
  // does not, so queueing happens before counting.
  EXPECT_EQ(renderer.sceneLightCount, 2);
}

TEST_F(LightExportTest, LightExportChannelsObjectIDAndReexport) {
  INode* n = lightNode(u"Omni", standardLight(OMNI_LIGHT_CLASS_ID), Point3());
  n->SetGBufID(7);
  TeskPlugin* rawA = make("rawA", "TexAColor");
  TeskPlugin* rawB = make("rawB", "TexAColor");
  TeskPlugin* full = make("full", "TexAColor");
  TeskPlugin* any = make("any", "TexAColor");
  // The number picks the list: 4 goes to channels_full, 1 to channels_raw and 7 to channels.
  // Several entries for one node are kept, and the two raw ones must come out in the order they
  // were inserted.
  lightSelectMap().insert({n, {4, full}});
  lightSelectMap().insert({n, {1, rawA}});
  lightSelectMap().insert({n, {7, any}});
  lightSelectMap().insert({n, {1, rawB}});
  TeskPlugin* p = exportOnce(n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(value(p, "channels"), "plugin list [\"any\"]");
  EXPECT_EQ(value(p, "channels_raw"), "plugin list [\"rawA\", \"rawB\"]");
  EXPECT_EQ(value(p, "channels_full"), "plugin list [\"full\"]");
  std::vector<std::string> names = paramNames(p);
  const size_t n0 = names.size();
  // Stops the test before end() - 4 could reach back past the beginning of a short list.
  ASSERT_GE(n0, 4u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"channels", "channels_raw", "channels_full", "objectID"}));
  EXPECT_EQ(value(p, "objectID"), "int 7");

  // Met again: the writer does not run, the common steps do.
  lightSelectMap().clear();
  // A changed object id is picked up on a re-export because it belongs to the common steps,
  // whereas the color stays as the writer left it the first time.
  n->SetGBufID(9);
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(value(p, "objectID"), "int 9");
  EXPECT_EQ(value(p, "color"), "color (1 1 1)");
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(LightExportTest, LightExportExclusionListGoesToTheLinker) {
  HostLight* light = standardLight(OMNI_LIGHT_CLASS_ID);
  INode* box = node(u"Box");
  // The box has no plugin in this test, so the exclusion cannot be written with the light. The
  // light's plugin is put in DeferredLists::lights instead.
  light->GetExclusionList().AddNode(box);
  INode* n = lightNode(u"Omni", light, Point3());
  TeskPlugin* p = exportOnce(n);
  ASSERT_EQ(DeferredLists::lights.count(), 1);
  EXPECT_EQ(DeferredLists::lights[0].plugin, p);
  // A re-export that keeps the plugin leaves one entry, not two.
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(DeferredLists::lights.count(), 0);
}

// ---- Standard light values ----

TEST_F(LightExportTest, LightExportShadowBiasCodesAndOwnShadowGenerator) {
  // A ray bias other than 0 wins, and 0 falls back to the map bias: (0, 0.5) gives 0.5, while
  // (0.3, 0.5) gives 0.3, printed as 0.300000012 because that is the nearest float.
  struct Case {
    float ray, map;
    const char* bias;
  } cases[] = {{0.0f, 0.5f, "float 0.5"}, {0.0f, 0.0f, "float 0"}, {0.3f, 0.5f, "float 0.300000012"}};
  for (const Case& c : cases) {
    HostLight* light = standardLight(OMNI_LIGHT_CLASS_ID);
    light->Switches()->SetValue(HostLight::ray_bias, 0, c.ray);
    light->Switches()->SetValue(HostLight::map_bias, 0, c.map);
    EXPECT_EQ(value(exportOnce(lightNode(u"L", light, Point3())), "shadowBias"), c.bias) << c.ray << " " << c.map;
  }

  // The renderer's own shadow generator: area values only with its area switch, the radii
  // only for shape 0.
  static ParamBlockDesc2* desc = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"teskShadow");
    d->AddParam(1, u"area", TYPE_INT);
    d->AddParam(2, u"shape", TYPE_INT);
    d->AddParam(3, u"radius", TYPE_FLOAT);
    d->AddParam(4, u"u", TYPE_FLOAT);
    d->AddParam(5, u"v", TYPE_FLOAT);
    d->AddParam(7, u"subdivs", TYPE_INT);
    d->AddParam(9, u"bias", TYPE_FLOAT);
    return d;
  }();
  // The expected names are listed in the order they are written. The bias comes last and is there
  // even when the area switch is off.
  struct Own {
    int area, shape;
    std::vector<std::string> names;
  } owns[] = {
      {0, 0, {"shadowBias"}},
      {1, 1, {"shadowRadius", "shadowSubdivs", "shadowShape", "shadowBias"}},
      {1, 0, {"shadowRadius", "shadowSubdivs", "shadowShape", "shadowRadius1", "shadowRadius2", "shadowBias"}},
  };
  for (const Own& o : owns) {
    HostLight* light = standardLight(OMNI_LIGHT_CLASS_ID);
    // The light holds the generator, and the generator goes with it.
    ShadowType* shadow = new ShadowType(Class_ID(0x1daee05f, 0x74b2d60f), u"Tesk Shadow");
    IParamBlock2* block = shadow->AddParamBlock(desc);
    // Radius, sizes and subdivisions are left unset, since only the names of the area parameters
    // are compared. The bias is the one value checked.
    block->SetValue(1, 0, o.area);
    block->SetValue(2, 0, o.shape);
    block->SetValue(9, 0, 0.25f);
    light->SetShadowGenerator(shadow);
    TeskPlugin* p = exportOnce(lightNode(u"L", light, Point3()));
    std::vector<std::string> names;
    // Keeps the names that begin with "shadow" but leaves out the general switch and color, which
    // do not belong to the generator's values.
    for (const std::string& s : paramNames(p))
      if (s.rfind("shadow", 0) == 0 && s != "shadows" && s != "shadowColor") names.push_back(s);
    EXPECT_EQ(names, o.names) << o.area << " " << o.shape;
    EXPECT_EQ(value(p, "shadowBias"), "float 0.25");
  }
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(LightExportTest, LightExportProjectorMapProjectsFromTheLight) {
  HostLight* light = standardLight(SPOT_LIGHT_CLASS_ID);
  // Held by the lights, it goes with the last of them.
  Texmap* map = new HostTexmap(Class_ID(0x64035fb9, 0x69664cdc), u"Bitmap");
  light->SetProjMap(map);
  light->Switches()->SetValue(HostLight::projector, 0, 1);
  TeskPlugin* translated = make("projected", "TexAColor");
  ProjectorRecord::result = translated;
  LightTranslators::texmap = ProjectorRecord::translate;
  TeskPlugin* before = make("before", "TexAColor");
  // An override that is already in place, so the test can tell restoring the old value from merely
  // resetting it to null.
  SceneExportState::uvwgenOverride = before;
  NodeUpdateFlags flags = fullFlags();
  // Sets four bits, 15 in total, of which only bit 1 may reach the map's translation. The level
  // and part flags arrive unchanged.
  flags.nodeFlags = 1 | 2 | 4 | 8;
  TeskPlugin* p = exportLight(lightNode(u"Spot", light, Point3()), flags, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  // While the map is translated the override is the light's own plugin, so the light supplies the
  // mapping.
  EXPECT_EQ(ProjectorRecord::seenOverride, p);
  EXPECT_EQ(ProjectorRecord::seenMap, map);
  EXPECT_EQ(ProjectorRecord::seenFlags.nodeFlags, 1);
  EXPECT_EQ(ProjectorRecord::seenFlags.level(), 1);
  EXPECT_EQ(ProjectorRecord::seenFlags.partFlags, 3);
  EXPECT_EQ(SceneExportState::uvwgenOverride, before);
  EXPECT_EQ(value(p, "projector_map"), "plugin \"projected\"");
  // A map that does not translate leaves a null plugin.
  ProjectorRecord::result = nullptr;
  HostLight* other = standardLight(SPOT_LIGHT_CLASS_ID);
  other->SetProjMap(map);
  other->Switches()->SetValue(HostLight::projector, 0, 1);
  // The parameter is still written, with a null plugin. That is different from "absent", which
  // value() gives when there is no such parameter.
  EXPECT_EQ(value(exportOnce(lightNode(u"Spot2", other, Point3())), "projector_map"), "plugin null");
}

TEST_F(LightExportTest, LightExportTransformSamplesUnderMotionBlur) {
  INode* still = lightNode(u"Still", standardLight(OMNI_LIGHT_CLASS_ID), Point3(1, 2, 3));
  INode* moving = lightNode(u"Moving", standardLight(OMNI_LIGHT_CLASS_ID), Point3());
  Matrix3 a(1), b(1);
  b.SetTrans(Point3(10, 0, 0));
  // Keys at frames 0 and 10 move the light 10 units along x, so its transform differs between
  // times within the blur interval.
  moving->SetNodeTMKey(0, a);
  moving->SetNodeTMKey(10 * GetTicksPerFrame(), b);
  SceneExportState::motionBlur = 1;
  // Returns the parameter just before "transform" together with it, which shows whether "nsamples"
  // was written directly ahead of it.
  auto transformPlace = [&](TeskPlugin* p) {
    std::vector<std::string> names = paramNames(p);
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == "transform") return std::string(i > 0 ? names[i - 1] : "") + ">transform";
    return std::string("none");
  };
  TeskPlugin* s = exportOnce(still);
  TeskPlugin* m = exportOnce(moving);
  // The still light has "nsamples" right before its transform, while the moving light's transform
  // follows "shadows" directly and is animated instead.
  EXPECT_EQ(transformPlace(s), "nsamples>transform");
  EXPECT_EQ(transformPlace(m), "shadows>transform");
  // The cast gives null if the transform is a plain parameter, so the assert has to come before
  // the pointer is used.
  auto* animated = dynamic_cast<AnimatedParameterInterface*>(m->getParam("transform"));
  ASSERT_NE(animated, nullptr);
  EXPECT_TRUE(animated->isAnimated());
  EXPECT_GE(still->InvalidateTMCalls(), 1);
  // The validity recorded with the moving light is not all time.
  PluginRecord* r = factory().getRecord(moving);
  ASSERT_NE(r, nullptr);
  // With all-time validity, a later frame could take the recorded transform as still current
  // although the light has moved.
  EXPECT_FALSE(r->validStart == FOREVER.Start() && r->validEnd == FOREVER.End());
  // addNodeTransformParam never adds "nsamples".
  TeskPlugin* named = make("named", "LightOmni");
  // Motion blur is still on and the node is the still light, the very case in which the full light
  // export does write "nsamples".
  addNodeTransformParam(named, still, "transform");
  EXPECT_EQ(paramNames(named), std::vector<std::string>{"transform"});
}

}  // namespace
