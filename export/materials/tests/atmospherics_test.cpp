// Atmospheric effects: the environment fog with its gizmos (scene objects the fog fills,
// gizmo helpers turned into meshes, per-gizmo radii, lights), the effect names, the aerial
// perspective with its sun, and the toon outline with its exclusion lists filled after the
// scene pass.
#include <gtest/gtest.h>

#include <algorithm>

#include "export/materials/atmospherics.h"
#include "export/materials/settingsenvironment.h"
#include "export/materials/tests/settingstest.h"
#include "platform/maxsdk/atmospherics.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "plugins/listparams.h"

namespace {

using TUtils::TeskPlugin;

// Exports atmospheric effects from a small host scene built in code and checks the resulting
// plugins. Tests create effects with effect() and nodes with gizmo() or exported(), then call
// exportAll(), which hands the same environment plugin to each export of a test. The results are
// read back through list(), plugin() and referenced(). The Toon fixture adds exclusion tables and
// a fill() step that must follow exportAll(). TearDown takes the effects out of the scene before
// it deletes the objects held in owned_.
class Atmospherics : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    installAtmospherics();
  }
  void TearDown() override {
    // The effects leave the scene's list before they are deleted below, so the host never holds a
    // dead one. Index 0 is removed each time because the rest move down.
    Interface* ip = GetCOREInterface();
    while (ip->NumAtmospheric() > 0) ip->DeleteAtmosphere(0);
    SettingsTest::TearDown();
    // Latest first: an effect made earlier may refer to a map made after it.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) (*it)->DeleteMe();
  }
  // With inScene false the effect stays out of the scene's list but is still deleted by TearDown.
  // A test that deletes an effect itself must first take it out of owned_.
  Atmospheric* effect(Class_ID cid, const char16_t* name, bool inScene = true) {
    auto* a = static_cast<Atmospheric*>(CreateHostObject(ATMOSPHERIC_CLASS_ID, cid));
    a->name = MSTR(name);
    if (inScene) GetCOREInterface()->AddAtmosphere(a);
    owned_.push_back(a);
    return a;
  }
  // A gizmo helper node of that class on the scene root.
  INode* gizmo(const char16_t* name, Class_ID cid) {
    // The node holds the helper and deletes it with itself.
    auto* o = new AtmosGizmoObject(cid);
    INode* n = node(name, GetCOREInterface()->GetRootNode());
    n->SetObjectRef(o);
    return n;
  }
  // A scene node exported with a Node plugin and a geometry.
  INode* exported(const char16_t* name, const char* plugin, INode* parent = nullptr) {
    INode* n = node(name, parent ? parent : GetCOREInterface()->GetRootNode());
    // The plugin and its "_mesh" geometry are made by hand, so a test can tell later whether a
    // gizmo reused exactly this geometry.
    TeskPlugin* p = make(plugin, "Node");
    TeskPlugin* g = make((std::string(plugin) + "_mesh").c_str(), "GeomStaticMesh");
    p->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("geometry", g, nullptr, 0)));
    // Writing the record directly makes the node look already exported to the code under test,
    // without running a scene pass.
    nodeRecordForWriting(n)->nodePlugin = p;
    nodeRecordForWriting(n)->node = n;
    return n;
  }
  // Made on first use and then kept, so a second export in the same test meets the same plugin and
  // its earlier contents.
  TeskPlugin* environment() {
    if (!env_) env_ = make("renderEnvironment", "SettingsEnvironment");
    return env_;
  }
  // The default flags do not replace: a test that changes a value and exports again has to pass
  // replacing() to see the change.
  void exportAll(const NodeUpdateFlags& flags = fresh()) {
    Interval valid = FOREVER;
    exportAtmospherics(valid, nullptr, environment(), flags);
  }
  // A null plugin or a missing parameter also gives an empty vector, so an empty result does not
  // prove that the plugin exists. The parameter called name hides the fixture's method, hence the
  // this-> in the loop.
  std::vector<std::string> list(TeskPlugin* p, const char* name) {
    std::vector<std::string> out;
    TUtils::TeskPluginParameter* l = p ? p->getParam(name) : nullptr;
    for (int i = 0; l && i < l->getCount(0.0); i++)
      out.push_back(this->name(TUtils::asTeskPlugin(l->getObject(i, 0.0, nullptr))));
    return out;
  }
  TeskPlugin* plugin(const char* name) { return factory().getPlugin(name); }
  // Null covers three cases alike: no plugin, no such parameter, or a parameter that refers to
  // nothing.
  TeskPlugin* referenced(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
    return q ? TUtils::asTeskPlugin(q->getObject(0, 0.0, nullptr)) : nullptr;
  }

  // Kept in order of creation, which the backward walk in TearDown relies on.
  std::vector<ReferenceTarget*> owned_;
  TeskPlugin* env_ = nullptr;
};

// ---- Environment fog ----

TEST_F(Atmospherics, AFogWithoutGizmosFillsTheEnvironment) {
  effect(ENV_FOG_CLASS_ID, u"Fog01");
  exportAll();
  TeskPlugin* fog = plugin("Fog01@envFog_0");
  ASSERT_NE(fog, nullptr) << dump();
  // With no gizmo to bound it, the fog uses its height; the tests with gizmos expect 0 here.
  EXPECT_EQ(param(fog, "use_height"), "int 1");
  EXPECT_TRUE(list(fog, "gizmos").empty());
  EXPECT_EQ(list(environment(), "environment_volume"), std::vector<std::string>{"Fog01@envFog_0"});
  expectGolden(dump(), "atmos_fog_nogizmos.txt");
}

TEST_F(Atmospherics, GizmosThatAreAllSceneObjectsAreFilledByTheFog) {
  Atmospheric* fog = effect(ENV_FOG_CLASS_ID, u"Fog");
  fog->AppendGizmo(exported(u"Box", "box@node"));
  fog->AppendGizmo(exported(u"Ball", "ball@node"));
  exportAll();
  TeskPlugin* p = plugin("Fog@envFog_0");
  // The fog hangs on each node's "volume" here, so it must be absent from both its own gizmo list
  // and the environment's list; otherwise it would be applied twice.
  EXPECT_EQ(param(plugin("box@node"), "volume"), "plugin \"Fog@envFog_0\"");
  EXPECT_EQ(param(plugin("ball@node"), "volume"), "plugin \"Fog@envFog_0\"");
  EXPECT_EQ(param(p, "use_height"), "int 0");
  EXPECT_TRUE(list(p, "gizmos").empty());
  EXPECT_TRUE(list(environment(), "environment_volume").empty());
}

TEST_F(Atmospherics, MixedGizmosAllBecomeMeshGizmosWithTheirOwnRadii) {
  Atmospheric* fog = effect(ENV_FOG_CLASS_ID, u"Fog");
  INode* box = exported(u"Box", "box@node");
  INode* helper = gizmo(u"Helper", BOX_GIZMO_CLASS_ID);
  INode* third = gizmo(u"Third", CYLINDER_GIZMO_CLASS_ID);
  fog->AppendGizmo(box);
  fog->AppendGizmo(helper);
  fog->AppendGizmo(third);
  IParamBlock2* b0 = fog->GetParamBlock(0);
  IParamBlock2* b1 = fog->GetParamBlock(1);
  // The fog's own radius, the fallback for gizmos without a usable entry in the table below.
  b0->SetValue(27, 0, 7.5f);
  // Radii for two gizmos only: the third has no entry and takes the fog's.
  b1->SetCount(32, 2);
  b1->SetValue(32, 0, 2.0f, 0);
  // A negative entry counts as no radius. Box therefore gets 2, Helper falls back to 7.5 because
  // of the -1, and Third gets 7.5 because the table ends before it.
  b1->SetValue(32, 0, -1.0f, 1);
  exportAll();
  TeskPlugin* p = plugin("Fog@envFog_0");
  // The node handle is part of a gizmo's name, so the expected names can be formed only once the
  // nodes exist.
  const std::string boxGizmo = "Box@gizmo_" + std::to_string(box->GetHandle());
  const std::string helperGizmo = "Helper@gizmo_" + std::to_string(helper->GetHandle());
  const std::string thirdGizmo = "Third@gizmo_" + std::to_string(third->GetHandle());
  EXPECT_EQ(list(p, "gizmos"), (std::vector<std::string>{boxGizmo, helperGizmo, thirdGizmo}));
  EXPECT_EQ(param(p, "per_object_fade_out_radius"), "int 1");
  EXPECT_EQ(param(plugin(boxGizmo.c_str()), "fade_out_radius"), "float 2");
  EXPECT_EQ(param(plugin(helperGizmo.c_str()), "fade_out_radius"), "float 7.5");
  EXPECT_EQ(param(plugin(thirdGizmo.c_str()), "fade_out_radius"), "float 7.5");
  // The exported node's gizmo reuses its geometry; the helpers have meshes of their own.
  EXPECT_EQ(referenced(plugin(boxGizmo.c_str()), "geometry"), plugin("box@node_mesh"));
  TeskPlugin* helperMesh = referenced(plugin(helperGizmo.c_str()), "geometry");
  TeskPlugin* thirdMesh = referenced(plugin(thirdGizmo.c_str()), "geometry");
  ASSERT_NE(helperMesh, nullptr);
  ASSERT_NE(thirdMesh, nullptr);
  EXPECT_NE(helperMesh, thirdMesh);
  // Box is an exported node, yet one helper among the gizmos is enough to move the whole fog to
  // the gizmo list, so the node gets no "volume".
  EXPECT_EQ(param(plugin("box@node"), "volume"), "<unset>");
  EXPECT_EQ(list(environment(), "environment_volume"), std::vector<std::string>{"Fog@envFog_0"});
}

// The meshes of the gizmo helpers: their vertex and face counts and extents.
TEST_F(Atmospherics, GizmoHelpersBecomeMeshesOfTheirSizes) {
  // One gizmo shape with its block values by parameter index and the mesh expected from them.
  // Unused values stay 0, and faces counts triangles.
  struct Case {
    const char* what;
    Class_ID cid;
    float values[3];
    int verts, faces;
    float zMin, zMax, rMax;  // rMax: the largest distance from the z axis
  };
  // The round shapes have rings of 32 vertices plus two poles, with 64 triangles per band between
  // rings and 64 more for the two caps. The sphere has 15 rings: 15 * 32 + 2 = 482 vertices and 14
  // * 64 + 64 = 960 triangles. The second value 1 cuts it to a half that starts at z = 0. The box
  // is centred on the axis, so its farthest corner lies at sqrt(100 + 25), about 11.18.
  const Case cases[] = {
      {"box", BOX_GIZMO_CLASS_ID, {10, 20, 30}, 8, 12, 0, 30, std::sqrt(10.0f * 10 + 5 * 5)},
      {"sphere", SPHERE_GIZMO_CLASS_ID, {5, 0, 0}, 15 * 32 + 2, 14 * 64 + 64, -5, 5, 5},
      {"hemisphere", SPHERE_GIZMO_CLASS_ID, {5, 1, 0}, 8 * 32 + 2, 7 * 64 + 64, 0, 5, 5},
      {"cylinder", CYLINDER_GIZMO_CLASS_ID, {4, 12, 0}, 6 * 32 + 2, 5 * 64 + 64, 0, 12, 4},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The letter moves on with each case, giving the nodes the names Ga, Gb, Gc and Gd.
    INode* n = gizmo((u"G" + std::u16string(1, char16_t(u'a' + k++))).c_str(), c.cid);
    IParamBlock* pb = static_cast<AtmosGizmoObject*>(n->GetObjectRef())->Block();
    // The block decides how many values are read, so a shape with more than three parameters would
    // need a longer values array.
    for (int i = 0; i < pb->NumParams(); i++) {
      // SetValue is overloaded on the value's type, so an integer parameter needs the cast to int;
      // the table holds floats only.
      if (pb->GetParameterType(i) == TYPE_INT)
        pb->SetValue(i, 0, static_cast<int>(c.values[i]));
      else
        pb->SetValue(i, 0, c.values[i]);
    }
    Interval valid = FOREVER;
    TeskPlugin* g =
        c.cid == BOX_GIZMO_CLASS_ID      ? buildBoxGizmoGeometry(n, n->GetObjectRef(), 0, nullptr, valid, fresh())
        : c.cid == SPHERE_GIZMO_CLASS_ID ? buildSphereGizmoGeometry(n, n->GetObjectRef(), 0, nullptr, valid, fresh())
                                         : buildCylinderGizmoGeometry(n, n->GetObjectRef(), 0, nullptr, valid, fresh());
    ASSERT_NE(g, nullptr);
    TUtils::TeskPluginParameter* verts = g->getParam("vertices");
    TUtils::TeskPluginParameter* faces = g->getParam("faces");
    ASSERT_NE(verts, nullptr);
    ASSERT_NE(faces, nullptr);
    const auto v = verts->getVectorList(0.0);
    EXPECT_EQ(static_cast<int>(v.count()), c.verts);
    // The list holds three vertex indices for each triangle, so the box's 12 triangles make 36
    // entries.
    EXPECT_EQ(static_cast<int>(faces->getIntList(0.0).count()), c.faces * 3);
    // The bounds start far outside the shapes, so the first vertex replaces both; a distance from
    // the axis cannot be below 0.
    float zMin = 1e30f, zMax = -1e30f, rMax = 0;
    for (int i = 0; i < v.count(); i++) {
      zMin = std::min(zMin, v.data()[i].z);
      zMax = std::max(zMax, v.data()[i].z);
      rMax = std::max(rMax, std::sqrt(v.data()[i].x * v.data()[i].x + v.data()[i].y * v.data()[i].y));
    }
    EXPECT_NEAR(zMin, c.zMin, 1e-4f);
    EXPECT_NEAR(zMax, c.zMax, 1e-4f);
    EXPECT_NEAR(rMax, c.rMax, 1e-3f);
  }
}

TEST_F(Atmospherics, LightsByListOrAll) {
  Atmospheric* fog = effect(ENV_FOG_CLASS_ID, u"Fog");
  IParamBlock2* b1 = fog->GetParamBlock(1);
  INode* lit = node(u"Lit", GetCOREInterface()->GetRootNode());
  INode* never = node(u"Never", GetCOREInterface()->GetRootNode());
  // Registering a plugin for the node in the light category is what makes this light count as
  // exported.
  factory().registerPlugin(lit, make("lit@light", "LightOmni"), kCategoryLightNode, 0, 0, 0, 0, 0);
  // Three slots for two nodes: the last stays empty, so the expected list also shows that an empty
  // slot adds nothing.
  b1->SetCount(21, 3);
  b1->SetValue(21, 0, lit, 0);
  b1->SetValue(21, 0, never, 1);  // never exported: left out
  // With parameter 20 at 1 the fog takes all lights and "lights" stays empty even though the table
  // has entries. At 0, below, the table is used. "light_mode" is 2 both times, so the list is what
  // tells the two apart.
  b1->SetValue(20, 0, 1);
  exportAll();
  TeskPlugin* p = plugin("Fog@envFog_0");
  EXPECT_EQ(param(p, "light_mode"), "int 2");
  EXPECT_TRUE(list(p, "lights").empty());
  b1->SetValue(20, 0, 0);
  exportAll(replacing());
  // p still comes from the first export: the replacing export refills the same plugin, and the
  // pointer stays valid.
  EXPECT_EQ(param(p, "light_mode"), "int 2");
  EXPECT_EQ(list(p, "lights"), std::vector<std::string>{"lit@light"});
}

TEST_F(Atmospherics, DensityMapNeedsAPositiveMultiplier) {
  Atmospheric* fog = effect(ENV_FOG_CLASS_ID, u"Fog");
  IParamBlock2* b0 = fog->GetParamBlock(0);
  auto* map = new HostTexmap(Class_ID(0x51a7e0e1, 0x0e7b0002), u"Unknown Map");
  owned_.push_back(map);
  b0->SetValue(17, 0, static_cast<Texmap*>(map));
  // The slot does hold a map, so only the multiplier of 0 can be the reason for the missing
  // texture.
  b0->SetValue(19, 0, 0.0f);
  exportAll();
  // "plugin null" means the parameter was written and refers to nothing, which is different from
  // "<unset>".
  EXPECT_EQ(param(plugin("Fog@envFog_0"), "density_tex"), "plugin null");
}

TEST_F(Atmospherics, EffectNamesAreUniquePerEffectAndStableWithinTheSession) {
  Atmospheric* a = effect(ENV_FOG_CLASS_ID, u"Haze");
  effect(ENV_FOG_CLASS_ID, u"Haze");
  effect(Class_ID(0x4d0f78a2, 0x12345678), u"NotAFog");  // first word only: skipped
  effect(Class_ID(0x1234, 0x5678), u"Other");            // another class: skipped
  exportAll();
  EXPECT_NE(plugin("Haze@envFog_0"), nullptr);
  EXPECT_NE(plugin("Haze@envFog_1"), nullptr);
  // Four effects are in the scene, but just the two fogs reach the environment.
  EXPECT_EQ(list(environment(), "environment_volume").size(), 2u);
  Interval valid = FOREVER;
  // Exporting the first fog again finds the number it already has. If numbers were handed out per
  // call, this would create "Haze@envFog_2".
  exportEnvironmentFog(a, valid, nullptr, nullptr, fresh());
  EXPECT_EQ(factory().getPlugin("Haze@envFog_2"), nullptr);
}

TEST_F(Atmospherics, DeletedGizmoNodesAreSkipped) {
  Atmospheric* fog = effect(ENV_FOG_CLASS_ID, u"Fog");
  // A gizmo node deleted after it was added: the effect holds its handle only.
  INode* g = new INode();
  g->SetName(u"Gone");
  fog->AppendGizmo(g);
  g->DeleteMe();
  exportAll();
  TeskPlugin* p = plugin("Fog@envFog_0");
  // The deleted gizmo still counts when the fog decides about its height: 0 here, against 1 for a
  // fog that never had one. The plugin is made but listed nowhere, so the fog does not spill over
  // the whole environment.
  EXPECT_EQ(param(p, "use_height"), "int 0");
  EXPECT_TRUE(list(p, "gizmos").empty());
  EXPECT_TRUE(list(environment(), "environment_volume").empty());
}

// ---- Aerial perspective ----

TEST_F(Atmospherics, AerialPerspectiveWithoutASunWarns) {
  session.running = true;
  effect(AERIAL_PERSPECTIVE_CLASS_ID, u"Air");
  exportAll();
  TeskPlugin* p = plugin("Air@aerial_0");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(param(p, "sun"), "<unset>");
  // The names are compared in order, so moving a parameter in the export breaks this check as well
  // as adding or dropping one.
  EXPECT_EQ(names(p), (std::vector<std::string>{"enabled", "distance", "atm_height", "inscat_mult", "affect_env",
                                                "affect_bg", "filter_color", "primary_visibility"}));
  EXPECT_TRUE(warned("1 Unsupported: AerialPerspective without TeskSun in the scene."));
  // The missing sun costs a warning and the "sun" parameter only; the effect is still attached to
  // the environment.
  EXPECT_EQ(list(environment(), "environment_volume"), std::vector<std::string>{"Air@aerial_0"});
}

// ---- Toon ----

class Toon : public Atmospherics {
 protected:
  Atmospheric* toon(const char16_t* name) { return effect(TOON_EFFECT_CLASS_ID, name); }
  // The table is sized before it is written, since each node goes in by index. Both toon tables
  // can be filled this way.
  void exclude(Atmospheric* t, ParamID table, const std::vector<INode*>& nodes) {
    IParamBlock2* b = t->GetParamBlock(0);
    b->SetCount(table, static_cast<int>(nodes.size()));
    for (size_t i = 0; i < nodes.size(); i++) b->SetValue(table, 0, nodes[i], static_cast<int>(i));
  }
  // Runs the deferred step by hand, as the scene export would after its node pass, and returns the
  // names of the plugins it put up for another scan.
  std::vector<std::string> fill() {
    PluginTable rescan;
    fillToonExcludeLists(rescan);
    std::vector<std::string> out;
    for (int i = 0; i < rescan.count(); i++) out.push_back(name(rescan[i]));
    return out;
  }
};

TEST_F(Toon, LineWidthByWidthType) {
  Atmospheric* t = toon(u"Ink");
  IParamBlock2* b = t->GetParamBlock(0);
  // The two widths differ so that the result shows which one was read: type 0 takes 1.5 and type 1
  // takes 4.
  b->SetValue(2, 0, 1.5f);
  b->SetValue(8, 0, 4.0f);
  for (int type : {0, 1}) {
    b->SetValue(6, 0, type);
    exportAll(replacing());
    EXPECT_EQ(param(plugin("Ink@toon_0"), "lineWidth"), type ? "float 4" : "float 1.5");
  }
}

TEST_F(Toon, ExclusionListsWithGroupsFilledAfterTheScenePass) {
  Atmospheric* t = toon(u"Ink");
  INode* box = exported(u"Box", "box@node");
  INode* group = node(u"Group", GetCOREInterface()->GetRootNode());
  // The group heads get no Node plugin of their own, so they can enter the list only through their
  // members.
  group->SetGroupHead(TRUE);
  exported(u"Member", "member@node", group);
  INode* inner = node(u"Inner", group);
  inner->SetGroupHead(TRUE);
  exported(u"Deep", "deep@node", inner);
  exclude(t, toonparams::kExcludeNodes, {box, group});
  t->GetParamBlock(0)->SetValue(10, 0, 1);
  exportAll();
  TeskPlugin* p = plugin("Ink@toon_0");
  EXPECT_EQ(param(p, "excludeType"), "int 1");
  // The list must not exist before the fill, because nodes exported later in the pass would be
  // missing from it.
  EXPECT_EQ(param(p, "excludeList"), "<unset>");
  EXPECT_EQ(fill(), std::vector<std::string>{"Ink@toon_0"});
  // Groups are opened depth first in table order: Box, then Member, then Deep from the group
  // nested inside.
  EXPECT_EQ(list(p, "excludeList"), (std::vector<std::string>{"box@node", "member@node", "deep@node"}));
  expectGolden(dump(), "atmos_toon_exclusions.txt");
}

TEST_F(Toon, TheIncludeSwitchChoosesTheTableThatDecides) {
  Atmospheric* t = toon(u"Ink");
  exclude(t, toonparams::kExcludeNodes, {exported(u"Box", "box@node")});
  // Only the exclude table has a node, but the switch makes the include table decide. That one is
  // empty, so nothing is queued and no type is written.
  t->GetParamBlock(0)->SetValue(toonparams::kUseInclude, 0, 1);
  exportAll();
  EXPECT_EQ(toonExcludeTable().count(), 0);
  EXPECT_EQ(param(plugin("Ink@toon_0"), "excludeType"), "<unset>");
}

TEST_F(Toon, AReplacingExportKeepsOneEntryPerEffect) {
  Atmospheric* t = toon(u"Ink");
  exclude(t, toonparams::kExcludeNodes, {exported(u"Box", "box@node")});
  exportAll();
  exportAll(replacing());
  // The replacing export takes over the effect's entry, so the count stays 1. The plain export
  // that follows appends a new one and the count goes to 2.
  EXPECT_EQ(toonExcludeTable().count(), 1);
  exportAll();
  EXPECT_EQ(toonExcludeTable().count(), 2);
}

TEST_F(Toon, InactiveEffectsAreNotExported) {
  // The effect stays in the scene's list, so it is the active switch and not its absence that
  // keeps it from being exported.
  toon(u"Ink")->SetActive(FALSE);
  exportAll();
  EXPECT_EQ(plugin("Ink@toon_0"), nullptr);
}

// An effect taken out of the scene and deleted is never walked again (run under ASan).
TEST_F(Toon, ADeletedEffectsEntryIsDropped) {
  Atmospheric* t = toon(u"Ink");
  exclude(t, toonparams::kExcludeNodes, {exported(u"Box", "box@node")});
  exportAll();
  ASSERT_EQ(toonExcludeTable().count(), 1);
  GetCOREInterface()->DeleteAtmosphere(0);
  // owned_ has to forget the effect before it is deleted, or TearDown would delete it a second
  // time.
  owned_.erase(std::find(owned_.begin(), owned_.end(), t));
  t->DeleteMe();
  EXPECT_TRUE(fill().empty());
  // The entry counted above is removed by the fill itself, not merely skipped.
  EXPECT_EQ(toonExcludeTable().count(), 0);
}

TEST_F(Toon, ADeletedToonPluginsEntryIsDropped) {
  Atmospheric* t = toon(u"Ink");
  exclude(t, toonparams::kExcludeNodes, {exported(u"Box", "box@node")});
  exportAll();
  // The reverse of the test before: the effect lives on and the plugin is gone. Either loss is
  // enough to drop the entry.
  factory().deletePluginAndParams(plugin("Ink@toon_0"), true);
  EXPECT_TRUE(fill().empty());
  EXPECT_EQ(toonExcludeTable().count(), 0);
}

}  // namespace
