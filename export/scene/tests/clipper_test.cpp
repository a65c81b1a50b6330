// The clipper: its plugin from the node export, its switches in order, the clip mesh of its
// own mesh object or of another node, the exclusion list filled after the scene pass, and
// the scene's dump.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/clipper.h"
#include "export/scene/node_export.h"
#include "export/scene/objectproperties.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/clipperobject.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/tests/golden.h"

namespace {

using exporttest::ExportTest;
using TUtils::TeskPlugin;

// The pending count, the deferred clipper table, the log and the translator registry are all
// reached without an instance, so a value left by one test would be seen by the next. SetUp
// therefore clears and installs what the clipper needs, and TearDown takes the translators out
// again.
class ClipperTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // The mesh mode test compares the whole list of warnings, so the log has to start empty.
    TheLog()->clear();
    GetCOREInterface()->SetTime(0, FALSE);
    clipperPending = 0;
    installClipperExport();
    installObjectPropertyFills();
  }
  void TearDown() override {
    NodeTranslators::clearObjectTranslators();
    clipperPending = 0;
    ExportTest::TearDown();
  }
  // A node holding a new clipper object.
  INode* clipperNode(const char16_t* name, ClipperObject** out = nullptr) {
    auto* clipper = keep(new ClipperObject());
    INode* n = node(name);
    n->SetObjectRef(clipper);
    if (out) *out = clipper;
    return n;
  }
  // Passing a plugin as existing offers it to the translator for reuse; without one the export has
  // to make its own.
  TeskPlugin* exportFull(INode* n, TeskPlugin* existing = nullptr) {
    NodeUpdateFlags f;
    f.setFullExport();
    return exportNode(n, nullptr, existing, &f, nullptr);
  }
  // A null plugin and a missing parameter both read as "absent", so a test can expect a parameter
  // not to be written with the same comparison it uses for values.
  std::string paramText(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  // A null plugin ends the loop at once and gives an empty string. The blank goes before each name
  // but the first, so the result has none at either end.
  std::string names(TeskPlugin* p) {
    std::string s;
    for (int i = 0; p && i < p->getNumParams(); i++) s += std::string(i ? " " : "") + p->getParam(i)->getName();
    return s;
  }
};

TEST_F(ClipperTest, ClipperSwitchesNodeParametersAndRecord) {
  ClipperObject* clipper = nullptr;
  INode* n = clipperNode(u"Clip", &clipper);
  // The fourth row is the translation. The record keeps the matrix as twelve floats, three to a
  // row, so the z value 5 comes back at index 3 * 3 + 2 = 11.
  n->SetNodeTM(0, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}));
  n->SetGBufID(4);
  IParamBlock2* pb = clipper->Block();
  using C = ClipperObject;
  // Distinct values show each parameter read from its own id.
  const struct {
    ParamID id;
    int value;
  } values[] = {{C::enabled, 1},         {C::affect_light, 0},  {C::only_camera_rays, 1},
                {C::clip_lights, 0},     {C::fill_cavities, 1}, {C::use_obj_mtl, 1},
                {C::set_material_id, 1}, {C::material_id, 17},  {C::invert_inside, 1}};
  for (const auto& v : values) pb->SetValue(v.id, 0, v.value);
  TeskPlugin* p = exportFull(n);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(TUtils::pluginTypeName(p), "TeskClipper");
  // The names are compared as one string, so a changed order fails as well as a missing name.
  // Neither exclusion_mode nor clip_mesh appears, because the exclusion list is empty and mesh
  // mode was not switched on.
  EXPECT_EQ(names(p),
            "enabled affect_light only_camera_rays clip_lights fill_cavities use_obj_mtl set_material_id material_id "
            "invert_inside transform nsamples material objectID visible primary_visibility");
  std::string ints;
  for (const char* name : {"enabled", "affect_light", "only_camera_rays", "clip_lights", "fill_cavities", "use_obj_mtl",
                           "set_material_id", "material_id", "invert_inside"})
    ints += std::to_string(p->getParam(name)->getInt(0, 0.0)) + " ";
  // The loop puts a blank after each number, hence the one at the end. The 17 is material_id, the
  // only value here that is not a plain 0 or 1.
  EXPECT_EQ(ints, "1 0 1 0 1 1 1 17 1 ");
  EXPECT_EQ(paramText(p, "objectID"), "int 4");
  EXPECT_EQ(getNodeListPlugin(n), p);
  EXPECT_EQ(getNodeRecordTM(n).m[11], 5.0f);
  // With an empty exclude list and no mesh mode, nothing has to wait for other nodes, so neither
  // the table nor the pending count moves.
  EXPECT_EQ(DeferredLists::clippers.count(), 0);
  EXPECT_EQ(clipperPending, 0);

  // An existing clipper comes back as it is, nothing rewritten.
  pb->SetValue(C::material_id, 0, 3);
  NodeUpdateFlags second;
  second.setLevel(1);
  second.partFlags = NodeUpdateFlags::kFullExportParts;
  EXPECT_EQ(exportNode(n, nullptr, p, &second, nullptr), p);
  // The block now says 3, but the plugin still holds the 17 of the first export: at level 1 the
  // existing clipper is returned before its parameters are read again.
  EXPECT_EQ(paramText(p, "material_id"), "int 17");
  // Without a block there is no clipper.
  Object* bare = keep(static_cast<Object*>(CreateHostObject(GEOMOBJECT_CLASS_ID, CLIPPER_CLASS_ID)));
  ASSERT_NE(bare, nullptr);
  EXPECT_NE(bare->GetParamBlock(0), nullptr);
}

TEST_F(ClipperTest, ClipperExclusionListIsRecordedWhenItNamesNodesOrIncludes) {
  INode* ball = triangleNode(u"Ball");
  struct Case {
    bool include;
    bool withNode;
    bool recorded;
    const char* mode;
  };
  // The mode is 0 for an include list and 1 for an exclude list that names a node. An empty
  // exclude list writes no mode and needs no entry, while an empty include list still gets both.
  const Case cases[] = {{false, false, false, "absent"},
                        {true, false, true, "int 0"},
                        {false, true, true, "int 1"},
                        {true, true, true, "int 0"}};
  for (const Case& c : cases) {
    // The checks below expect a count of 0 or 1 for this case alone, so the entries of the round
    // before must go first.
    DeferredLists::clippers.setCount(0);
    clipperPending = 0;
    ClipperObject* clipper = nullptr;
    INode* n = clipperNode(u"Clip", &clipper);
    if (c.withNode) clipper->exclusionList().AddNode(ball);
    // The second argument switches the flag on or off, so both kinds of list go through the same
    // call.
    clipper->exclusionList().SetFlag(NT_INCLUDE, c.include);
    TeskPlugin* p = exportFull(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DeferredLists::clippers.count(), c.recorded ? 1 : 0) << c.include << c.withNode;
    EXPECT_EQ(clipperPending, c.recorded ? 1 : 0);
    EXPECT_EQ(paramText(p, "exclusion_mode"), c.mode);
  }
  // The fill turns the last list into the plugins of its nodes.
  TeskPlugin* ballPlugin = exportFull(ball);
  // Ball had no plugin while the clippers were exported and got one only just now. The fill still
  // finds it, so a clipper may be exported before the nodes it names.
  fillDeferredNodeLists();
  // The table was emptied at the start of each round, so entry 0 belongs to the last case, the
  // include list with Ball in it. It is read after the fill, which leaves the entries in place.
  TeskPlugin* last = DeferredLists::clippers[0].plugin;
  EXPECT_EQ(paramText(last, "exclusion_nodes"),
            "plugin list [\"" + std::string(factory().getSceneName(ballPlugin)) + "\"]");
  EXPECT_EQ(clipperPending, 0);
}

TEST_F(ClipperTest, ClipperMeshModeTakesItsOwnMeshOrAnotherNode) {
  // Its own mesh object: a Node beside the clipper with the clipper node's transform.
  ClipperObject* own = nullptr;
  INode* ownNode = clipperNode(u"Own", &own);
  own->Block()->SetValue(ClipperObject::mesh_mode, 0, 1);
  own->ReplaceReference(ClipperObject::kMeshObjectRef, newTriangle());  // the clipper takes it along
  // A shift by 3 in x tells the clipper's transform from the identity when it is compared with
  // that of the clip mesh.
  ownNode->SetNodeTM(0, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 0, 0}));
  TeskPlugin* ownPlugin = exportFull(ownNode);
  const std::string name = factory().getSceneName(ownPlugin);
  // The clip mesh takes its name from the clipper plugin, with "_clipMesh" added, and is therefore
  // found by name below.
  EXPECT_EQ(paramText(ownPlugin, "clip_mesh"), "plugin \"" + name + "_clipMesh\"");
  TeskPlugin* clipMesh = factory().getPlugin((name + "_clipMesh").c_str());
  ASSERT_NE(clipMesh, nullptr);
  // A mesh is named by its content; the geometry is the clipper's own mesh object.
  TeskPlugin* geometry = TUtils::asTeskPlugin(clipMesh->getParam("geometry")->getObject(0, 0.0, nullptr));
  ASSERT_NE(geometry, nullptr);
  EXPECT_STREQ(TUtils::pluginTypeName(geometry), "GeomStaticMesh");
  EXPECT_EQ(paramText(clipMesh, "material"), paramText(ownPlugin, "material"));
  EXPECT_EQ(paramText(clipMesh, "transform"), paramText(ownPlugin, "transform"));
  // The clipper's own mesh is resolved during its export, so it leaves no entry for the fill.
  EXPECT_EQ(DeferredLists::clippers.count(), 0);

  // Other nodes: every clipper gets its clip mesh from the fill, also the second one; a mesh
  // node never exported gives none and gets no record.
  INode* target = triangleNode(u"Target");
  INode* unexported = triangleNode(u"Unexported");
  TeskPlugin* targetPlugin = exportFull(target);
  ClipperObject* first = nullptr;
  ClipperObject* second = nullptr;
  ClipperObject* missing = nullptr;
  INode* firstNode = clipperNode(u"First", &first);
  INode* secondNode = clipperNode(u"Second", &second);
  INode* missingNode = clipperNode(u"Missing", &missing);
  for (ClipperObject* c : {first, second, missing}) c->Block()->SetValue(ClipperObject::mesh_mode, 0, 1);
  first->Block()->SetValue(ClipperObject::mesh_node, 0, target);
  second->Block()->SetValue(ClipperObject::mesh_node, 0, target);
  missing->Block()->SetValue(ClipperObject::mesh_node, 0, unexported);
  TeskPlugin* firstPlugin = exportFull(firstNode);
  TeskPlugin* secondPlugin = exportFull(secondNode);
  TeskPlugin* missingPlugin = exportFull(missingNode);
  // The clipper with the unexported mesh node is entered too: whether that node has a plugin is
  // settled only in the fill.
  EXPECT_EQ(DeferredLists::clippers.count(), 3);
  EXPECT_EQ(paramText(firstPlugin, "clip_mesh"), "absent");
  // Taken before the fill, to show that looking up the unexported node does not insert an empty
  // record for it.
  const int records = nodeRecordCount();
  fillDeferredNodeLists();
  const std::string targetName = factory().getSceneName(targetPlugin);
  EXPECT_EQ(paramText(firstPlugin, "clip_mesh"), "plugin \"" + targetName + "\"");
  EXPECT_EQ(paramText(secondPlugin, "clip_mesh"), "plugin \"" + targetName + "\"");
  EXPECT_EQ(paramText(missingPlugin, "clip_mesh"), "absent");
  EXPECT_EQ(nodeRecordCount(), records);
  EXPECT_EQ(findNodeRecord(unexported), nullptr);

  // Re-exported with the replace bit, a clipper's entry is made once again, not twice.
  NodeUpdateFlags replace;
  replace.setFullExport();
  // The bit is added to the flags that setFullExport made, so the export stays a full one.
  replace.nodeFlags |= NodeUpdateFlags::kReplace;
  TeskPlugin* again = exportNode(firstNode, nullptr, firstPlugin, &replace, nullptr);
  int entries = 0;
  for (const DeferredListEntry& e : DeferredLists::clippers) entries += e.plugin == again ? 1 : 0;
  EXPECT_EQ(entries, 1);
  // Still three for First, Second and Missing. An old entry left beside the new one would make
  // four, even if the export had returned a different plugin.
  EXPECT_EQ(DeferredLists::clippers.count(), 3);
}

TEST_F(ClipperTest, ClipperInMeshModeWithoutAMeshIsWarnedAndExported) {
  ClipperObject* clipper = nullptr;
  INode* n = clipperNode(u"Lonely", &clipper);
  clipper->Block()->SetValue(ClipperObject::mesh_mode, 0, 1);
  TeskPlugin* p = exportFull(n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(paramText(p, "enabled"), "int 1");
  EXPECT_EQ(paramText(p, "clip_mesh"), "absent");
  // The whole list is compared, so a second warning would fail the test too.
  EXPECT_EQ(TheLog()->texts(SYSLOG_WARN),
            std::vector<std::string>{
                "Tesk Jx: clipper \"Lonely\" is in mesh mode but has no clip mesh; it is exported without one"});
  // The fill must also cope with a clipper that never got a mesh, and leave the parameter out.
  fillDeferredNodeLists();
  EXPECT_EQ(paramText(p, "clip_mesh"), "absent");
}

TEST_F(ClipperTest, ClipperSceneMatchesItsDump) {
  INode* ball = triangleNode(u"Ball");
  ball->SetUserPropBuffer(u"Tesk_Matte_Enable=true\r\nlabel = ball");
  INode* target = triangleNode(u"Target");
  ClipperObject* plane = nullptr;
  ClipperObject* mesh = nullptr;
  INode* planeNode = clipperNode(u"PlaneClip", &plane);
  INode* meshClipNode = clipperNode(u"MeshClip", &mesh);
  // The rows turn y into z and z into minus y, a quarter turn about x, and the last row lifts the
  // plane by 2.
  planeNode->SetNodeTM(0, Matrix3({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 2}));
  plane->exclusionList().AddNode(ball);
  mesh->Block()->SetValue(ClipperObject::mesh_mode, 0, 1);
  mesh->Block()->SetValue(ClipperObject::mesh_node, 0, target);
  mesh->Block()->SetValue(ClipperObject::invert_inside, 0, 1);
  std::vector<INode*> nodes = {ball, target, planeNode, meshClipNode};
  for (INode* n : nodes) ASSERT_NE(exportFull(n), nullptr);
  // The fill has to come before the dump, since it adds the plugins of the excluded ball and the
  // target mesh to the clippers.
  fillDeferredNodeLists();
  factory().commitChanges();
  golden::expectText(exporttest::withNodePlaces(TUtils::dumpPluginScene(factory()), nodes), "clipper_scene.txt");
}

}  // namespace
