// Fluid simulators, simulator nodes and particle shaders over scenes of the fluid plug-in's
// stand-in: golden dumps of each form and generation, the shader fallback, the shared volume
// shader under repeated exports, particle sources, and objects that report bad data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "export/scene/exportertables.h"
#include "export/scene/fluid_export.h"
#include "export/scene/node_export.h"
#include "export/scene/tests/exporttest.h"
#include "platform/core/scenedump.h"
#include "platform/hostplugins/zovari/zovarifake.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/scenefile.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;

namespace {

// A scene of one simulator node "Smoke" over the simulator parameters given (a JSON object's
// members), and the helpers the particle tests use.
std::string simScene(const std::string& params, const std::string& extraNodes = "") {
  // The cache path comes first and ends in a comma, so params must hold at least one member and no
  // leading comma. extraNodes is pasted right after the closing brace of Smoke and so has to bring
  // its own leading comma.
  return R"({"version": 1, "nodes": [
    {"name": "Smoke", "object": {"class": "ZovariFD Simulator", "params": {"cachepath": "/caches/smoke.zgrid", )" +
         params + R"(}}, "position": [1, 2, 3]})" + extraNodes + "]}";
}

// Ramps of five points on channel s in the layout before version 24, and on channel t in
// the paths of 24 and later.
const char* const kNameRamps =
    R"("darg": 2, "dcolorx_s": [0, 0.25, 0.5, 0.75, 1], "dcolory_s": [[1,0,0],[0,1,0],[0,0,1],[1,1,0],[0,1,1]],
       "targ": 2, "transp_s": [[0, 0.1, 0], [1, 0.9, 0]])";
const char* const kPathRamps =
    R"("earg": 1, "ecolor_t.ecolor_tp": [0, 1], "ecolor_t.ecolor_tc": [[0,0,0],[1,0.5,0]], "ecolor_t.ecolor_ti": [1, 2],
       "epower_t.epower_t_p": [0, 0.5, 1], "epower_t.epower_t_v": [0, 2, 4], "epower_t.epower_t_i": [3, 3, 1])";

// A core that knows no "ZovariFD" type (its shader variants it has).
class CoreWithoutFluidTypes : public DefaultPluginManager {
 public:
  // Compares the first eight characters only, so every type that starts with "ZovariFD" is unknown
  // here, while "ZovShaderSim" differs at the fourth character and goes on to the base class. A
  // null type goes there too and never reaches strncmp.
  PluginDesc* getPluginDesc(const char* type) override {
    if (type && std::strncmp(type, "ZovariFD", 8) == 0) return nullptr;
    return DefaultPluginManager::getPluginDesc(type);
  }
  using DefaultPluginManager::getPluginDesc;
};

// Nodes here belong to the loaded scene, not to the base fixture's own lists. Tests load a scene
// from text, export a node by name and then look the resulting plugins up in the factory by the
// names built from node name and handle.
class FluidExportTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    RegisterZovariFakeClasses();
    registerFluidTranslators();
    // Opacity warnings are given once per mode and that memory outlasts a simulator, so it is
    // reset here; otherwise a test's count would depend on the tests run before it.
    resetZovariWarnings();
    // The lambda captures nothing and can reach the list only because unsupported is static. Being
    // static, the list also keeps its entries from test to test, hence the clear on the next line.
    FluidTranslators::warnUnsupported = [](const char* text) { unsupported.push_back(text); };
    unsupported.clear();
    TheLog()->clear();
  }
  // The base TearDown ends the export and clears its tables while the scene's nodes still exist;
  // the scene goes after it. The environment variable is process-wide and is removed here as well,
  // so a test that stops early does not pass it on.
  void TearDown() override {
    FluidTranslators::warnUnsupported = nullptr;
    NodeTranslators::clearObjectTranslators();
    exporttest::ExportTest::TearDown();
    scene.reset();
    unsetenv("TESK_ZOVARI_AS_MESH");
  }

  // Assigning the new scene destroys the one held before, so node pointers taken from an earlier
  // load are dead after this call.
  void load(const std::string& text) {
    std::string error;
    scene = scenedesc::LoadSceneText(text, "fluid.json", &error);
    ASSERT_TRUE(scene) << error;
  }
  // Hides the base fixture's node(), which creates a node; this one only finds a node of the
  // loaded scene.
  INode* node(const char* name) {
    INode* n = scene->Node(name);
    EXPECT_TRUE(n) << name;
    return n;
  }
  // Exports one node as a full export: geometry level 1 and both low part bits. The node byte is
  // assigned after setFullExport(), since that call clears the byte's low four bits and would wipe
  // a replace bit set earlier. With the default 0 no node bit is set.
  TeskPlugin* exportNamed(const char* name, TeskPlugin* existing = nullptr, uint8_t nodeFlags = 0) {
    NodeUpdateFlags flags;
    flags.setFullExport();
    flags.nodeFlags = nodeFlags;
    return exportNode(node(name), nullptr, existing, &flags, nullptr);
  }
  std::string value(TeskPlugin* p, const char* param) {
    TUtils::TeskPluginParameter* v = p ? p->getParam(param) : nullptr;
    return v ? TUtils::formatParamValue(v, factory()) : "<none>";
  }
  TeskPlugin* plugin(const std::string& name) { return factory().getPlugin(name.c_str()); }
  // The plugin of a node's own name with a suffix ("_sim", "_cache", ...).
  std::string named(const char* nodeName, const char* suffix) {
    // For a node Smoke with handle 17 and the suffix "_sim" this gives "Smoke@node_17_sim". The
    // handle is looked up each time because it differs from scene to scene.
    return std::string(nodeName) + "@node_" + std::to_string(node(nodeName)->GetHandle()) + suffix;
  }
  std::vector<std::string> warnings() const { return TheLog()->texts(SYSLOG_WARN); }
  // Matches any part of any warning logged since the last clear, so callers can leave out the
  // parts of the text that vary.
  bool warned(const std::string& part) const {
    for (const std::string& w : warnings())
      if (w.find(part) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<scenedesc::Scene> scene;
  static inline std::vector<std::string> unsupported;
};

// ---- Forms and generations ----

struct FormCase {
  const char* what;
  const char* params;
  const char* golden;
};

TEST_F(FluidExportTest, EachFormAndVersionMatchesItsGoldenDump) {
  const std::string v23 = std::string(R"("version": 23, "geommode": 1, )") + kNameRamps;
  const std::string v24 =
      std::string(R"("version": 24, "mesher": 1, "geommode": 1, "gizmo": "Gizmo", "usegizmo": 7, )") + kPathRamps;
  // The cases keep bare pointers into v23 and v24, so both strings have to live as long as the
  // table.
  const FormCase cases[] = {
      {"volume, version 19", R"("version": 19, "rendMode": 1, "simple_color": [1, 0.5, 0.2])", "fluid_volume_v19.txt"},
      {"volume, version 22", R"("version": 22, "prob_rend": 1, "enablesmoothvel": 1, "smoothvel": [0.1, 0.2, 0.3])",
       "fluid_volume_v22.txt"},
      {"geometry, version 23", v23.c_str(), "fluid_geometry_v23.txt"},
      {"mesh, version 24", v24.c_str(), "fluid_mesh_v24.txt"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets the Gizmo box, though only the version 24 parameters refer to it, by name.
    load(simScene(c.params, R"(, {"name": "Gizmo", "object": {"class": "Box"}, "position": [0, 0, 5]})"));
    TeskPlugin* n = exportNamed("Smoke");
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(n->getPluginTypeName()), "Node");
    golden::expectText(TUtils::dumpPluginScene(factory()), c.golden);
    // Plugins, parameters and unique names are process-wide. All are emptied before the next case
    // so that its dump holds only its own plugins.
    factory().clear();
    factory().freeMem();
    ParamRegistry::deleteAll();
    UniqueNameRegistry::global().clear();
    scene.reset();
  }
}

TEST_F(FluidExportTest, VersionsDecideTheReadsAndTheShaderType) {
  // 19 has no "rendMode" parameter but its value still gates the opacity warning; 22 with
  // "exportasvolgrid" asks for the shader type at once; 21 does not ask at all.
  load(simScene(R"("version": 19, "rendMode": 1, "earg": 1, "fire_opacity_mode": 1, "exportasvolgrid": 1)"));
  ASSERT_TRUE(exportNamed("Smoke"));
  TeskPlugin* sim = plugin(named("Smoke", "_sim"));
  ASSERT_TRUE(sim);
  EXPECT_EQ(std::string(sim->getPluginTypeName()), "ZovariFDSim");
  // The parameter is left out for version 19, yet the warning checked next depends on its value:
  // the value is read even where it is not written.
  EXPECT_EQ(value(sim, "rendMode"), "<none>");
  ASSERT_EQ(unsupported.size(), 1u);
  EXPECT_EQ(unsupported[0], "'Full Opacity' in ZovariFD. Will use 'Smoke Opacity' instead.");
  scene.reset();
  factory().clear();

  load(simScene(R"("version": 22, "exportasvolgrid": 1)"));
  ASSERT_TRUE(exportNamed("Smoke"));
  const std::string base = "Smoke@node_" + std::to_string(node("Smoke")->GetHandle());
  ASSERT_TRUE(plugin(base + "_sim"));
  EXPECT_EQ(std::string(plugin(base + "_sim")->getPluginTypeName()), "ZovShaderSim");
  EXPECT_EQ(std::string(plugin(base + "_cache")->getPluginTypeName()), "ZovShaderCache");
  EXPECT_EQ(std::string(plugin(kZovariVolumeShaderName)->getPluginTypeName()), "ZovShaderSimVol");
}

TEST_F(FluidExportTest, OpacityModesAreWarnedAboutOnceEach) {
  struct Case {
    const char* params;
    // A running total, not a count per case: neither the warning memory nor the list is reset in
    // the loop, so the order of the cases matters. The third case raises it to 1, the fourth
    // repeats mode 1 and leaves it there, and the fifth brings mode 2 and raises it to 2.
    size_t warnings;  // in all, after the case
  };
  const Case cases[] = {
      {R"("rendMode": 2, "earg": 1, "fire_opacity_mode": 1)", 0},  // not a mode the warning is about
      {R"("rendMode": 0, "earg": 0, "fire_opacity_mode": 2)", 0},  // no emission channel
      {R"("rendMode": 1, "earg": 1, "fire_opacity_mode": 1)", 1},
      {R"("rendMode": 0, "earg": 2, "fire_opacity_mode": 1)", 1},  // a second simulator: warned already
      {R"("rendMode": 0, "earg": 2, "fire_opacity_mode": 2)", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    load(simScene(c.params));
    ASSERT_TRUE(exportNamed("Smoke"));
    EXPECT_EQ(unsupported.size(), c.warnings);
    factory().clear();
    scene.reset();
  }
  EXPECT_EQ(unsupported.back(), "'Own Opacity' in ZovariFD. Will use 'Smoke Opacity' instead.");
}

TEST_F(FluidExportTest, AnEmptyBaseNameGivesTheBareSuffixes) {
  load(simScene(R"("version": 24)"));
  auto* sim = static_cast<ZovariSimObject*>(node("Smoke")->GetObjectRef());
  // Calls the simulator export directly, because the node export builds the base name from the
  // node and could not pass an empty one.
  ASSERT_TRUE(exportZovariSim(sim, node("Smoke"), "", nullptr, 0, NodeUpdateFlags(), nullptr));
  EXPECT_TRUE(plugin("_sim"));
  EXPECT_TRUE(plugin("_cache"));
  EXPECT_EQ(value(plugin("_sim"), "cache"), "plugin \"_cache\"");
}

TEST_F(FluidExportTest, ACoreWithoutTheFluidTypesGetsTheShaderTypes) {
  CoreWithoutFluidTypes core;
  ASSERT_TRUE(TUtils::loadPlugins(&core, registrytest::kCorePluginDir, "/tesk_*.dll", 0, nullptr));
  // The factory is shared by the whole process and from here on makes its plugins through the
  // local core, so it must be pointed back before core goes out of scope.
  factory().configure(&core, &ParamRegistry::global(), &queue());
  load(simScene(R"("version": 24, "geommode": 1)"));
  EXPECT_TRUE(exportNamed("Smoke"));
  golden::expectText(TUtils::dumpPluginScene(factory()), "fluid_fallback.txt");
  // The order matters: first the plugins made from this core go, then the core's own plugin types,
  // and last the factory returns to the fixture's manager.
  factory().clear();
  factory().freeMem();
  core.deleteAllPlugins();
  factory().configure(&pm, &ParamRegistry::global(), &queue());
}

TEST_F(FluidExportTest, TheFactoryFallsBackOnlyWhereTheWordStands) {
  load(simScene(R"("version": 24)"));
  ZovariParamReader* r = static_cast<ZovariSimObject*>(node("Smoke")->GetObjectRef())->getParamReader();
  // Starts as true so that the check for false further down can pass only if a call has written
  // it.
  bool existed = true;
  // "xxZovariFD..." at character 2, any case; elsewhere, or an unknown type, nothing.
  TeskPlugin* a = newZovariPlugin(r, "a", "zovariFDNoSuchType", &existed, false);
  EXPECT_EQ(a, nullptr);
  // Here the word does stand at character 2, in capitals, so the fallback is tried; in the call
  // before, it stands at character 0.
  TeskPlugin* b = newZovariPlugin(r, "b", "MyZOVARIFDSimVol", &existed, false);
  EXPECT_EQ(b, nullptr);  // the variant "MyZovShaderSimVol" does not exist either
  TeskPlugin* c = newZovariPlugin(r, "c", "ZovariFDSimGeom", &existed, false);
  ASSERT_TRUE(c);
  EXPECT_FALSE(existed);
  EXPECT_EQ(newZovariPlugin(r, "d", "NoFluidWord", &existed, false), nullptr);
}

// ---- Curves ----

TEST_F(FluidExportTest, SelectorsPickTheChannelOrTheDefaultCurves) {
  struct Case {
    int selector;
    char letter;
  };
  // Only 1, 2, 3 and 10 name a channel. The other rows are the neighbours of those values and a
  // negative one, and all give 0.
  const Case cases[] = {{1, 't'}, {2, 's'}, {3, 'v'}, {10, 'f'}, {0, 0}, {4, 0}, {9, 0}, {11, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(zovariChannelLetter(c.selector), c.letter) << c.selector;
  // All three selectors are ones that give no channel letter, so the emission, smoke colour and
  // opacity curves below are the built-in defaults and owe nothing to the scene.
  load(simScene(R"("version": 24, "earg": 4, "darg": 11, "targ": -1)"));
  ASSERT_TRUE(exportNamed("Smoke"));
  TeskPlugin* sim = plugin(named("Smoke", "_sim"));
  EXPECT_EQ(value(sim, "ecolor_positions"), "float list [0, 1]");
  EXPECT_EQ(value(sim, "ecolor_interpolations"), "int list [1, 1]");
  EXPECT_EQ(value(sim, "elum_positions"), "float list [1, 2, 3]");
  EXPECT_EQ(value(sim, "elum_values"), "float list [2, 2, 2]");
  EXPECT_EQ(value(sim, "dcolor_colors"), "color list [(0 0 0), (1 1 1)]");
  EXPECT_EQ(value(sim, "transp_interpolations"), "int list [3, 3, 3]");
}

// ---- Sessions ----

TEST_F(FluidExportTest, ReExportsInASessionListEachSimulatorOnce) {
  load(simScene(R"("version": 24, "prob_samples": 6)",
                R"(, {"name": "Fire", "object": {"class": "ZovariFD Simulator", "params": {"version": 24}}})"));
  SceneExportState::currentRenderer = &renderer;
  factory().liveSession = 1;
  TeskPlugin* smoke = exportNamed("Smoke");
  TeskPlugin* fire = exportNamed("Fire");
  ASSERT_TRUE(smoke && fire);
  // Hands the plugin from the last export back in with the replace bit, so Smoke is exported four
  // times in all and Fire once. The shared shader must still list each of them once, in the order
  // first exported.
  for (int i = 0; i < 3; i++) smoke = exportNamed("Smoke", smoke, NodeUpdateFlags::kReplace);
  TeskPlugin* shader = plugin(kZovariVolumeShaderName);
  ASSERT_TRUE(shader);
  const std::string s = "Smoke@node_" + std::to_string(node("Smoke")->GetHandle()) + "_sim";
  const std::string f = "Fire@node_" + std::to_string(node("Fire")->GetHandle()) + "_sim";
  EXPECT_EQ(value(shader, "zovari_sim"), "plugin list [\"" + s + "\", \"" + f + "\"]");
  int pairs = 0;
  // Counts by index, because a lookup by name returns a single parameter and would not show a
  // second one of the same name.
  for (int i = 0; i < shader->getNumParams(); i++)
    pairs += std::string(shader->getParam(i)->getName()) == "force_prob_samples";
  EXPECT_EQ(pairs, 1);
  // In a session the sample counts are forced. The core keeps the last pair attached: the
  // second simulator's, which a re-export of the first adding its pair again would replace.
  EXPECT_EQ(value(shader, "force_prob_samples"), "int 4");
  // The content time is given in a session only.
  EXPECT_EQ(value(plugin(s.c_str()), "contentTime"), "int 0");
}

TEST_F(FluidExportTest, AnExistingNodePluginIsKeptAndTheObjectIdWrittenWhenSet) {
  load(simScene(R"("version": 24)"));
  node("Smoke")->SetGBufID(5);
  TeskPlugin* first = exportNamed("Smoke");
  ASSERT_TRUE(first);
  EXPECT_EQ(value(first, "objectID"), "int 5");
  // Taken before the second export, so that a parameter added to the kept plugin shows up as well
  // as a changed one.
  const int params = first->getNumParams();
  node("Smoke")->SetGBufID(9);
  // Without the replace bit the node's plugin comes back as it was.
  EXPECT_EQ(exportNamed("Smoke", first), first);
  EXPECT_EQ(first->getNumParams(), params);
  EXPECT_EQ(value(first, "objectID"), "int 5");
}

// ---- Particle shaders ----

class FluidFoamTest : public FluidExportTest {
 protected:
  // A simulator, its particle group, a particle loader, a box (neither kind) and a shader over
  // all three sources.
  void loadFoam(int geommode) {
    load(R"({"version": 1, "time": {"range": [0, 3]}, "nodes": [
      {"name": "Sim", "object": {"class": "ZovariFD Simulator", "params": {"version": 23}}},
      {"name": "Group", "object": {"class": "Dummy"}, "userProps": {"zovgroupname": "splash"}},
      {"name": "Loader", "object": {"class": "ZovariFD Particle Loader", "params": {"filesrc": "/p/drops.prt",
         "usetm": 5, "velmult": 4800}}, "position": [0, 0, 7]},
      {"name": "Crate", "object": {"class": "Box"}},
      {"name": "Foam", "object": {"class": "ZovariFD Particle Shader", "params": {"version": 24, "geommode": )" +
         std::to_string(geommode) + R"(, "part_systems": ["Group", "Crate", "Loader"], "liquid": "Sim",
         "useliquid": 3, "szmul": {"keys": [{"frame": 0, "value": 1}, {"frame": 16, "value": 3}]}}}}
    ]})");
    // The group is tied to its simulator by node handle, which is known only once the scene is
    // loaded and so cannot stand in the scene text.
    node("Group")->SetUserPropInt(u"zov_system_id", int(node("Sim")->GetHandle()));
  }
};

TEST_F(FluidFoamTest, OutsideASessionMatchesItsGoldenDump) {
  loadFoam(0);
  // The volume form answers null to the node export though its plugins were made.
  EXPECT_EQ(exportNamed("Foam"), nullptr);
  golden::expectText(TUtils::dumpPluginScene(factory()), "fluid_foam_volume.txt");
}

TEST_F(FluidFoamTest, TheGeometryFormReturnsItsShader) {
  loadFoam(2);
  TeskPlugin* shader = exportNamed("Foam");
  ASSERT_TRUE(shader);
  EXPECT_EQ(std::string(shader->getPluginTypeName()), "ZovariFDSimGeom");
  EXPECT_EQ(value(shader, "geommode"), "int 2");
  const std::string foam = "Foam@node_" + std::to_string(node("Foam")->GetHandle());
  // The geometry form refers to its one particle plugin directly, while the shared volume shader
  // holds a list. The particle plugin carries the bare base name with no suffix.
  EXPECT_EQ(value(shader, "zovari_sim"), "plugin \"" + foam + "\"");
  EXPECT_EQ(std::string(plugin(foam.c_str())->getPluginTypeName()), "ZovariFDFoam");
  // A range ending at tick 480 samples the size four times.
  EXPECT_EQ(value(plugin(foam.c_str()), "szmul_anim"), "float list [1, 1.125, 1.25, 1.375]");
}

TEST_F(FluidFoamTest, InASessionNothingIsExported) {
  loadFoam(0);
  SceneExportState::currentRenderer = &renderer;
  // The volume form answers null outside a session too, so this line alone proves little; the
  // missing shared shader and the empty dump show that nothing was made.
  EXPECT_EQ(exportNamed("Foam"), nullptr);
  EXPECT_EQ(factory().getPlugin(kZovariVolumeShaderName), nullptr);
  EXPECT_EQ(TUtils::dumpPluginScene(factory()), "");
}

TEST_F(FluidFoamTest, TwoShadersShareOneLoaderEachWithItsTransform) {
  loadFoam(0);
  // This is the same Foam node again, not another one: the second shader comes from exporting its
  // object once more under the base name "Foam2".
  INode* second = scene->Node("Foam");
  ASSERT_TRUE(exportNamed("Foam") == nullptr);
  // A second shader over the same loader, and a group whose simulator is gone.
  node("Group")->SetUserPropInt(u"zov_system_id", 999999);
  NodeUpdateFlags flags;
  flags.setFullExport();
  auto* foam = static_cast<ZovariFoamInterface*>(
      second->GetObjectRef()->FindBaseObject()->GetInterface(ULONG(kZovariFoamInterfaceID)));
  EXPECT_EQ(exportZovariFoam(foam, second, "Foam2", nullptr, 0, flags), nullptr);
  // The loader's plugin is named after the loader node alone, without the shader's base name,
  // which is how both shaders arrive at the same plugin.
  const std::string loader = "node_UID" + std::to_string(node("Loader")->GetHandle()) + "Loader";
  // Of the three sources only the loader is left: no node has the handle the group now names, and
  // the crate is no particle source.
  EXPECT_EQ(value(plugin("Foam2"), "particle_source"), "plugin list [\"" + loader + "\"]");
  EXPECT_EQ(value(plugin(kZovariVolumeShaderName), "zovari_sim"),
            "plugin list [\"Foam@node_" + std::to_string(second->GetHandle()) + "\", \"Foam2\"]");
}

// ---- Bad data ----

TEST_F(FluidExportTest, BadDataIsWarnedAboutAndTheRestExported) {
  struct Case {
    const char* what;
    const char* params;
    const char* warning;
    const char* param;  // of the simulator plugin
    const char* expected;
  };
  // Each row pairs the warning with what is exported in spite of it. A count of 9 over two values
  // is cut to 2, and colours missing from the table become black. Version 99 still reads
  // "rendMode", as the newer layouts do, while version -3 leaves it out, as version 19 does.
  const Case cases[] = {
      {"a count past the data",
       R"("version": 24, "earg": 1, "ecolor_t.ecolor_tp": [0, 1], "ecolor_t.ecolor_tp#count": 9)",
       "claims 9 values and holds 2", "ecolor_positions", "float list [0, 1]"},
      {"a colour table shorter than its positions",
       R"("version": 23, "darg": 3, "dcolorx_v": [0, 0.5, 1], "dcolory_v": [[1, 0, 0]])", "past its 1 values",
       "dcolor_colors", "color list [(1 0 0), (0 0 0), (0 0 0)]"},
      {"a version from the future", R"("version": 99, "rendMode": 2)", "unknown version 99", "rendMode", "int 2"},
      {"a negative version", R"("version": -3, "rendMode": 2)", "unknown version -3", "rendMode", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the warning found below must come from this one.
    TheLog()->clear();
    load(simScene(c.params));
    ASSERT_TRUE(exportNamed("Smoke"));
    EXPECT_TRUE(warned(c.warning)) << ::testing::PrintToString(warnings());
    TeskPlugin* sim = plugin(named("Smoke", "_sim"));
    EXPECT_EQ(value(sim, c.param), c.expected);
    EXPECT_EQ(value(sim, "render"), "int 1");  // the rest is there
    EXPECT_NE(value(sim, "caust_mult"), "<none>");
    factory().clear();
    scene.reset();
  }
}

TEST_F(FluidExportTest, MeshedSimulatorsGoToTheGeometryRoadWhenAsked) {
  struct Case {
    const char* env;
    const char* type;
  };
  // Only the exact text "1" selects the static mesh; "0", "yes" and an unset variable all keep the
  // simulator's own mesh type.
  const Case cases[] = {
      {nullptr, "Node"}, {"1", "GeomStaticMesh"}, {"0", "ZovariFDSimMesh"}, {"yes", "ZovariFDSimMesh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    if (c.env)
      setenv("TESK_ZOVARI_AS_MESH", c.env, 1);
    else
      unsetenv("TESK_ZOVARI_AS_MESH");
    load(simScene(R"("version": 24, "mesher": 1, "grid_size": [-4, 2, 1e9])"));
    TeskPlugin* n = exportNamed("Smoke");
    ASSERT_TRUE(n);
    // The exported plugin is the node; the mesh hangs on its "geometry" parameter and is read from
    // there, so the check does not depend on the mesh plugin's name.
    TeskPlugin* geometry = TUtils::asTeskPlugin(n->getParam("geometry")->getObject(0, 0.0, nullptr));
    ASSERT_TRUE(geometry);
    const std::string expected = c.env && std::string(c.env) == "1" ? "GeomStaticMesh" : "ZovariFDSimMesh";
    EXPECT_EQ(std::string(geometry->getPluginTypeName()), expected);
    factory().clear();
    scene.reset();
  }
  // The grid's bad sizes were mended where the mesh was built.
  EXPECT_TRUE(warned("grid size -4")) << ::testing::PrintToString(warnings());
}

}  // namespace
