// The renderer's own lights: every class and area type against its plugin-scene dump, the
// block reads that fall back to their defaults, the engine warnings with their texts, the
// IES light's shape and units, and the light colour texture.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/light_export.h"
#include "export/scene/light_own.h"
#include "export/scene/light_transform.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/lighttest.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/rendererlights.h"
#include "platform/maxsdk/scenesetup.h"
#include "plugins/tests/golden.h"

namespace {

using TUtils::TeskPlugin;
namespace A = TkAreaLight;

// Captures what the light writers warn of.
struct Warnings {
  // Static functions, because the hooks take plain function pointers and cannot carry an object.
  // The prefix records which of the two hooks was called, so one list is enough to check both the
  // kind of warning and its text.
  static void unsupported(const char* text) { texts.push_back(std::string("Unsupported: ") + text); }
  static void nonPhysical(const char* text) { texts.push_back(std::string("Non-physical: ") + text); }
  static inline std::vector<std::string> texts;
};

// Fixture for the renderer's own lights. It redirects the warning hooks into Warnings, makes
// lights and nodes, and turns plugin parameters into text for comparison.
class OwnLightTest : public lighttest::LightNodeTest {
 protected:
  void SetUp() override {
    lighttest::LightNodeTest::SetUp();
    TheLog()->clear();
    GetCOREInterface()->SetTime(0, FALSE);
    // The list is static and would otherwise carry the warnings of an earlier test into this one.
    Warnings::texts.clear();
    LightTranslators::warnUnsupported = Warnings::unsupported;
    LightTranslators::warnNonPhysical = Warnings::nonPhysical;
  }
  void TearDown() override {
    // The hooks, settings, units and hidden-light set below are process-wide. They go back to
    // neutral values here so that a test which changes them, even one that stops early at an
    // ASSERT, does not affect the next.
    LightTranslators::warnUnsupported = nullptr;
    LightTranslators::warnNonPhysical = nullptr;
    LightTranslators::texmap = nullptr;
    SceneExportState::gpuEngine = 0;
    SceneExportState::motionBlur = 0;
    SetSystemUnits(UNITS_INCHES, 1.0f);
    hiddenLightSet().clear();
    // Comes last because the base deletes the lights created through own().
    lighttest::LightNodeTest::TearDown();
  }
  RendererLight* light(Class_ID cid) { return own(new RendererLight(cid)); }
  // The type decides which plugin the light exports to, so it is set before the light is placed
  // and exported.
  RendererLight* areaLight(int type) {
    RendererLight* l = light(TK_AREA_LIGHT_CLASS_ID);
    l->Block()->SetValue(A::type, 0, type);
    return l;
  }
  // Remembers the node as well as making it. Its position in places_ is the number that dump()
  // prints for it, so the order of the calls is part of the expected text.
  INode* place(const char16_t* name, Object* object, const Point3& pos) {
    INode* n = lightNode(name, object, pos);
    places_.push_back(n);
    return n;
  }
  TeskPlugin* exportOnce(INode* n) {
    NodeUpdateFlags f;
    f.setFullExport();
    return exportLight(n, f, nullptr, nullptr);
  }
  // Formats a parameter with its type in front, such as "int 1" or "float 0.5". A null plugin and
  // a parameter that was not written both give "absent", so callers can compare without checking
  // the plugin first.
  std::string value(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  // Lists the parameter names in the order the plugin holds them, which lets a test check the
  // order of writing too. A null plugin gives an empty list.
  std::vector<std::string> names(TeskPlugin* p) {
    std::vector<std::string> out;
    for (int i = 0; p && i < p->getNumParams(); i++) out.push_back(p->getParam(i)->getName());
    return out;
  }
  // The dump with the light nodes' handles replaced by their place among the lights made.
  std::string dump() {
    // The text is kept in a local because the regex iterators below point into it while the result
    // is built.
    const std::string text = TUtils::dumpPluginScene(factory());
    std::map<ULONG, int> at;
    // Maps a node's handle to its index. If the third node placed has handle 57, "@light_57" comes
    // out as "@light_#2", so different lights stay distinguishable while the varying number
    // disappears.
    for (size_t i = 0; i < places_.size(); i++) at[places_[i]->GetHandle()] = int(i);
    std::regex handle("@light_([0-9]+)");
    std::string out;
    size_t last = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), handle), end; it != end; ++it) {
      // Copies the stretch between the previous match and this one unchanged.
      out += text.substr(last, size_t(it->position()) - last);
      auto found = at.find(ULONG(std::stoul((*it)[1].str())));
      // A handle that does not belong to a node made by place() keeps its number.
      out += found == at.end() ? it->str() : "@light_#" + std::to_string(found->second);
      last = size_t(it->position() + it->length());
    }
    // Adds what follows the last match, or the whole text when there was none.
    return out + text.substr(last);
  }

  // Its constructor saves the writer table and installs the own-light writers; its destructor puts
  // the saved table back. As a member of the fixture it covers SetUp, the test body and TearDown.
  lighttest::OwnLightWriters writers_;

 private:
  std::vector<INode*> places_;
};

// ---- Plugin scenes ----

TEST_F(OwnLightTest, OwnLightsEveryClassAndAreaTypeMatchesItsDump) {
  // The two sizes and the three colour channels all differ, so a swapped size or channel would
  // change the dump.
  RendererLight* plane = areaLight(A::kPlane);
  plane->Block()->SetValue(A::size0, 0, 30.0f);
  plane->Block()->SetValue(A::size1, 0, 15.0f);
  plane->Block()->SetValue(A::color, 0, Color(1.0f, 0.5f, 0.25f));
  RendererLight* disc = areaLight(A::kDisc);
  RendererLight* sphere = areaLight(A::kSphere);
  sphere->Block()->SetValue(A::size0, 0, 12.0f);
  RendererLight* dome = areaLight(A::kDome);
  dome->Block()->SetValue(A::light_portal, 0, 1);
  dome->Block()->SetValue(A::simple_portal, 0, 1);
  RendererLight* mesh = areaLight(A::kMesh);  // no mesh object: the geometry export's answer for none
  RendererLight* sun = light(TK_SUN_LIGHT_CLASS_ID);
  RendererLight* ambient = light(TK_AMBIENT_LIGHT_CLASS_ID);
  ambient->Block()->SetValue(TkAmbientLight::color, 0, Color(0.5f, 0.5f, 0.5f));
  ambient->Block()->SetValue(TkAmbientLight::intensity, 0, 2.0f);
  RendererLight* ies = light(TK_IES_LIGHT_CLASS_ID);
  ies->Block()->SetValue(TkIESLight::ies_file, 0, u"C:\\webs\\street.ies");
  ies->Block()->SetValue(TkIESLight::power, 0, 1500.0f);

  // The nodes are kept in the order of the list below, which gives "Plane" the number 0 and "IES"
  // the number 7 in the dump.
  std::vector<INode*> nodes;
  for (auto [name, object] : std::vector<std::pair<const char16_t*, Object*>>{{u"Plane", plane},
                                                                              {u"Disc", disc},
                                                                              {u"Sphere", sphere},
                                                                              {u"Dome", dome},
                                                                              {u"Mesh", mesh},
                                                                              {u"Sun", sun},
                                                                              {u"Ambient", ambient},
                                                                              {u"IES", ies}})
    nodes.push_back(place(name, object, Point3(1.0f, 2.0f, 3.0f)));
  // The sun aims at its target.
  INode* target = node(u"Sun.Target");
  // An identity matrix moved to (0, 0, -10). The sun stands at (1, 2, 3), so its direction to the
  // target is not along an axis.
  Matrix3 tm(1);
  tm.SetTrans(Point3(0.0f, 0.0f, -10.0f));
  target->SetNodeTM(0, tm);
  // Index 5 is "Sun" in the list above; inserting a light before it would give the target to
  // another node. It has to be set before the export loop, which reads the scene as it stands.
  nodes[5]->SetTarget(target);

  for (INode* n : nodes) EXPECT_NE(exportOnce(n), nullptr);
  golden::expectText(dump(), "light_own.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
  // None of the settings used here may raise a warning from the light writers.
  EXPECT_TRUE(Warnings::texts.empty());
}

TEST_F(OwnLightTest, OwnLightsClassTableAndAreaTypes) {
  // One row pairs a light class, and for area lights a type, with the plugin type expected. Type 5
  // has no plugin, so its row expects null.
  struct Case {
    Class_ID cid;
    int areaType;      // -1: not an area light
    const char* type;  // null: not exported
  } cases[] = {
      {TK_AREA_LIGHT_CLASS_ID, A::kPlane, "LightRectangle"},
      {TK_AREA_LIGHT_CLASS_ID, A::kDome, "LightDome"},
      {TK_AREA_LIGHT_CLASS_ID, A::kSphere, "LightSphere"},
      {TK_AREA_LIGHT_CLASS_ID, A::kMesh, "LightMesh"},
      {TK_AREA_LIGHT_CLASS_ID, A::kDisc, "LightRectangle"},
      {TK_AREA_LIGHT_CLASS_ID, 5, nullptr},
      {TK_SUN_LIGHT_CLASS_ID, -1, "SunLight"},
      {TK_AMBIENT_LIGHT_CLASS_ID, -1, "LightAmbientMax"},
      {TK_IES_LIGHT_CLASS_ID, -1, "LightIESMax"},
  };
  for (const Case& c : cases) {
    RendererLight* l = light(c.cid);
    // The type is an id in the area light's block only. For the other classes it is skipped, as
    // the same id could mean another parameter there.
    if (c.areaType >= 0) l->Block()->SetValue(A::type, 0, c.areaType);
    TeskPlugin* p = exportOnce(place(u"L", l, Point3()));
    // EXPECT_STREQ accepts null on both sides and treats two nulls as equal, so the row without a
    // plugin needs no separate branch.
    EXPECT_STREQ(p ? TUtils::pluginTypeName(p) : nullptr, c.type) << c.areaType;
    // Plane and disc share the plugin type LightRectangle, so only is_disc tells them apart.
    if (c.areaType == A::kDisc || c.areaType == A::kPlane) {
      EXPECT_EQ(value(p, "is_disc"), c.areaType == A::kDisc ? "int 1" : "int 0");
    }
  }
  // A switched-off light is recorded without a plugin.
  RendererLight* off = areaLight(A::kPlane);
  // The light itself is switched off; its class and type would otherwise export.
  off->SetUseLight(0);
  INode* offNode = place(u"Off", off, Point3());
  EXPECT_EQ(exportOnce(offNode), nullptr);
  // Must stop the test when there is no record, because the next line reads through the pointer.
  ASSERT_NE(factory().getRecord(offNode), nullptr);
  EXPECT_EQ(factory().getRecord(offNode)->plugin, nullptr);
  EXPECT_TRUE(factory().getParamReports().empty());
}

// ---- Warnings of settings the engine cannot honour ----

TEST_F(OwnLightTest, OwnLightsAreaWarningsAndTheValuesWritten) {
  // A row switches on one setting under a given engine and render mode, then states the value
  // written and the warning raised. No decay on the GPU is written as 0 and called unsupported; on
  // the CPU it is written as 1 and called non-physical. Storing with the irradiance map is written
  // as 1 without a warning for production, and as 0 with one otherwise.
  struct Case {
    const char* label;
    int gpu, production;
    ParamID setting;
    const char* param;
    const char* written;
    const char* warning;
  } cases[] = {
      {"no decay, GPU", 1, 0, A::no_decay, "noDecay", "int 0", "Unsupported: \"No decay\" enabled for light \"Area\""},
      {"no decay, CPU", 0, 0, A::no_decay, "noDecay", "int 1", "Non-physical: \"No decay\" enabled for light \"Area\""},
      {"invisible", 0, 0, A::invisible, "invisible", "int 1", "Non-physical: \"Invisible\" enabled for light \"Area\""},
      {"irradiance map, interactive", 0, 0, A::store_with_irradiance_map, "storeWithIrradianceMap", "int 0",
       "Unsupported: \"Store with irradiance map\" for light \"Area\""},
      {"irradiance map, production", 0, 1, A::store_with_irradiance_map, "storeWithIrradianceMap", "int 1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts a fresh list for the row, since all rows run inside one test.
    Warnings::texts.clear();
    SceneExportState::gpuEngine = c.gpu;
    SceneExportState::forProduction = c.production;
    RendererLight* l = areaLight(A::kSphere);
    l->Block()->SetValue(c.setting, 0, 1);
    // The node is named "Area" because the expected warnings quote the node's name.
    TeskPlugin* p = exportOnce(place(u"Area", l, Point3()));
    EXPECT_EQ(value(p, c.param), c.written);
    // Compares the whole list, so a second or unrelated warning fails the row as well. A null
    // warning means the list must be empty.
    EXPECT_EQ(Warnings::texts, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

// ---- Reads that fall back ----

TEST_F(OwnLightTest, OwnLightsFailingAndMissingReadsGiveTheirDefaults) {
  // The sun: a failing sky model leaves out both sky parameters; a failing horizontal
  // illumination read too; the atmospheric shadows are left out when unreadable.
  RendererLight* sun = light(TK_SUN_LIGHT_CLASS_ID);
  // SetThrowOnRead makes reading that id throw, so the export has to survive the exception and
  // carry on with the other parameters.
  sun->Block()->SetThrowOnRead(TkSunLight::sky_model);
  sun->Block()->SetThrowOnRead(TkSunLight::atmos_shadows);
  TeskPlugin* p = exportOnce(place(u"Sun", sun, Point3()));
  EXPECT_EQ(value(p, "sky_model"), "absent");
  EXPECT_EQ(value(p, "horiz_illum"), "absent");
  EXPECT_EQ(value(p, "atmos_shadows"), "absent");
  // Shows that the failed reads did not end the writing of the sun's remaining parameters.
  EXPECT_NE(value(p, "ground_albedo"), "absent");

  // The dome: either ray-distance read failing gives both defaults.
  RendererLight* dome = areaLight(A::kDome);
  // The mode is readable and set to 1, yet 0 is expected below: mode and distance are taken as a
  // pair, and the failing distance discards both.
  dome->Block()->SetValue(A::dome_ray_distance_mode, 0, 1);
  dome->Block()->SetThrowOnRead(A::dome_ray_distance);
  p = exportOnce(place(u"Dome", dome, Point3()));
  EXPECT_EQ(value(p, "dome_rayDistanceMode"), "int 0");
  EXPECT_EQ(value(p, "dome_rayDistance"), "float 9.99999984e+17");  // 1e18 in single precision

  // A block without some of the ids the writer reads: each is named once in the log, its
  // default exported, and the rest of the light written.
  auto* bare = own(new HostObject<GenLight>(LIGHT_CLASS_ID, TK_AREA_LIGHT_CLASS_ID));
  ParamBlockDesc2* desc = NewHostBlockDesc(0, u"parameters");
  // The block declares just these three ids. The type makes it a sphere, and the multiplier of 7
  // shows up as the intensity, which proves that the ids present are still read.
  desc->AddParam(A::on, u"on", TYPE_BOOL, 0).Default(1);
  desc->AddParam(A::type, u"type", TYPE_INT, 0).Default(A::kSphere);
  desc->AddParam(A::multiplier, u"multiplier", TYPE_FLOAT, 0).Default(7.0f);
  bare->AddParamBlock(desc);
  // Drops what the sun and the dome may have logged, so the lines checked below come from "Bare".
  TheLog()->clear();
  p = exportOnce(place(u"Bare", bare, Point3()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(value(p, "intensity"), "float 7");
  // The size and the colour are not in the block: the radius falls back to 0 and the colour to
  // white.
  EXPECT_EQ(value(p, "radius"), "float 0");
  EXPECT_EQ(value(p, "color"), "color (1 1 1)");
  const std::vector<std::string> logged = TheLog()->texts(SYSLOG_WARN);
  EXPECT_FALSE(logged.empty());
  // Two of the logged lines are checked by their full text; the log may hold more for other absent
  // ids.
  for (const char* expected : {"Light \"Bare\" has no parameter 2 in its block; its default is exported",
                               "Light \"Bare\" has no parameter 7 in its block; its default is exported"})
    EXPECT_NE(std::find(logged.begin(), logged.end(), expected), logged.end()) << expected;
  EXPECT_TRUE(factory().getParamReports().empty());
}

// ---- The IES light ----

TEST_F(OwnLightTest, OwnLightsIESShapeInMetresAndStrippedPath) {
  // One unit is one centimetre here, so the height of 50 set below must arrive as 0.5 metres.
  SetSystemUnits(UNITS_CENTIMETERS, 1.0f);
  // With this on, the exported file name loses its folders: "C:\webs\street.ies" becomes
  // "street.ies".
  SceneExportState::stripPaths = 1;
  RendererLight* shaped = light(TK_IES_LIGHT_CLASS_ID);
  // The shape and its size count only while this override is on. The second light leaves it at its
  // default and gets shape -1 and sizes of 0.
  shaped->Block()->SetValue(TkIESLight::override_shape, 0, 1);
  shaped->Block()->SetValue(TkIESLight::shape, 0, 2);
  shaped->Block()->SetValue(TkIESLight::height, 0, 50.0f);
  shaped->Block()->SetValue(TkIESLight::ies_file, 0, u"C:\\webs\\street.ies");
  TeskPlugin* p = exportOnce(place(u"Shaped", shaped, Point3()));
  EXPECT_EQ(value(p, "ies_light_shape"), "int 2");
  EXPECT_EQ(value(p, "ies_light_height"), "float 0.5");
  EXPECT_EQ(value(p, "ies_file"), "string \"street.ies\"");
  // Back to full paths before the second light, which has no file set and therefore writes no
  // ies_file.
  SceneExportState::stripPaths = 0;

  RendererLight* plain = light(TK_IES_LIGHT_CLASS_ID);
  p = exportOnce(place(u"Plain", plain, Point3()));
  EXPECT_EQ(value(p, "ies_light_shape"), "int -1");
  for (const char* size : {"ies_light_height", "ies_light_width", "ies_light_length", "ies_light_diameter"})
    EXPECT_EQ(value(p, size), "float 0") << size;
  EXPECT_EQ(value(p, "ies_file"), "absent");
  // Without a production renderer whose version starts with 1.50 there is no global level.
  EXPECT_EQ(value(p, "use_global_light_level"), "absent");
  // A static light: "nsamples" 1 before its transform.
  const std::vector<std::string> n = names(p);
  // The position is checked before it is read, since a missing "nsamples" would leave it at the
  // end of the list.
  const auto samples = std::find(n.begin(), n.end(), "nsamples");
  ASSERT_NE(samples, n.end());
  EXPECT_EQ(*(samples + 1), "transform");
}

// ---- The light colour texture ----

TeskPlugin* translatedMap = nullptr;
// Ignores its map and returns whatever translatedMap holds, so the test can switch between a map
// that translates and one that does not by changing the variable.
TeskPlugin* translateTo(TimeValue, Texmap*, const NodeUpdateFlags&) { return translatedMap; }

TEST_F(OwnLightTest, OwnLightsColorTextureCombinesOrFallsBackToAColour) {
  LightTranslators::texmap = translateTo;
  translatedMap = make("Map", "TexChecker");
  // Lives on the stack and is not given to own(), so the fixture does not try to delete it.
  HostTexmap map(Class_ID(0x200, 0));
  NodeUpdateFlags flags;
  flags.setFullExport();
  // Three different channels, so that scaling or mixing them up would be visible in the result.
  const Color c(0.5f, 0.25f, 1.0f);
  // The name and the parameter list show which way was taken. A map with a nonzero texture
  // multiplier gives a combine plugin, which gets result_multiplier only when that is not 1. A
  // texture multiplier of 0 or no map gives a plain colour plugin with one parameter.
  struct Case {
    const char* label;
    Texmap* map;
    float textureMultiplier, resultMultiplier;
    const char* name;
    std::vector<std::string> params;
  } cases[] = {
      {"a map", &map, 0.5f, 1.0f, "A_ambient_combine", {"color", "texture", "texture_multiplier"}},
      {"a map and a result multiplier",
       &map,
       0.5f,
       2.0f,
       "B_ambient_combine",
       {"color", "texture", "texture_multiplier", "result_multiplier"}},
      {"a multiplier of 0", &map, 0.0f, 1.0f, "C_ambient_color", {"texture"}},
      {"no map", nullptr, 1.0f, 2.0f, "D_ambient_color", {"texture"}},
  };
  char base = 'A';
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // A one-letter base name that advances from "A" to "D", so no case meets the plugin of an
    // earlier one. The plugin's name is this base, the suffix passed in and the ending for the way
    // taken, as in "A_ambient_combine".
    const std::string baseName(1, base++);
    TeskPlugin* p = exportLightColorTexture(baseName.c_str(), "_ambient", 0, k.map, c, k.textureMultiplier, flags,
                                            k.resultMultiplier);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getPluginName(), k.name);
    EXPECT_EQ(names(p), k.params);
  }
  // Without a map the result multiplier goes into the colour itself: (0.5, 0.25, 1) times 2 is (1,
  // 0.5, 2). The blue channel is not clamped to 1.
  EXPECT_EQ(value(factory().getPlugin("D_ambient_color"), "texture"), "color (1 0.5 2)");
  // A map that does not translate gives the plain colour.
  translatedMap = nullptr;
  // A map is passed with a multiplier of 1, so the only reason for the plain colour here is the
  // translator's null.
  TeskPlugin* p = exportLightColorTexture("E", "_ambient", 0, &map, c, 1.0f, flags, 1.0f);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getPluginName(), "E_ambient_color");
  EXPECT_TRUE(factory().getParamReports().empty());
}

}  // namespace
