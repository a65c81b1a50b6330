// Forest Pack and generic instancing objects exported as instancers, from scene files with
// the fake plug-ins: golden dumps, the list read back against the items, the calls into the
// plug-ins in order, reuse of unchanged sources, and items and plug-ins that are not sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "export/scene/geom_dispatch.h"
#include "export/scene/instancer.h"
#include "export/scene/instancer_forestpack.h"
#include "export/scene/node_export.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/instancewalk.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hold.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/scatterplugins.h"
#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/scenefile.h"
#include "plugins/mapchannelparams.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;

namespace {

// Two source objects, two materials and a scatter node; %ITEMS% and %PLUGIN% are replaced.
const char* const kSceneTemplate = R"({
  "version": 1,
  "materials": {
    "Bark": {"class": "Standard", "params": {"diffuse": [0.4, 0.25, 0.1]}},
    "Leaves": {"class": "Standard", "params": {"diffuse": [0.1, 0.6, 0.1]}}
  },
  "nodes": [
    {"name": "Tree", "object": {"class": "Box", "params": {"length": 2, "width": 2, "height": 6}},
     "material": "Bark", "gbufferId": 5},
    {"name": "Rock", "object": {"class": "Sphere", "params": {"radius": 1, "segs": 8}}, "material": "Leaves"},
    {"name": "Forest", "position": [100, 0, 0], "scatter": {%PLUGIN% "items": %ITEMS%}}
  ]
})";

// The numbers 7 and 8 are the lengths of the two placeholders, each of which occurs once in the
// template. Text for plugin must end with a comma, because "items" follows it directly in the same
// JSON object; left empty, it leaves valid JSON as well.
std::string sceneText(const std::string& items, const std::string& plugin = "") {
  std::string s = kSceneTemplate;
  s.replace(s.find("%ITEMS%"), 7, items);
  s.replace(s.find("%PLUGIN%"), 8, plugin);
  return s;
}

// The middle item names no source and is there to be left out. The others keep their positions in
// this list as ids, 0 and 2, so a test can tell skipping from renumbering. The node stands at x =
// 100, which is added to each position.
const char* const kThreeItems = R"([
  {"source": "Tree", "material": "Bark", "position": [1, 2, 0], "color": [0.25, 0.5, 0.75], "key": 11},
  {"position": [3, 0, 0]},
  {"source": "Tree", "material": "Bark", "position": [5, 0, 0], "rotation": [0, 0, 90], "scale": 2, "key": 12}
])";

class ForestPackExportTest : public exporttest::ExportTest {
 protected:
  // The log and the call trace are shared by the whole process, and tests compare them with exact
  // counts and sequences, so both start empty.
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    TheLog()->clear();
    ScatterPluginTrace().clear();
    GetCOREInterface()->SetTime(0, FALSE);
    registerForestPackTranslators();
  }
  // The order matters: the translators, use counts and cached geometry of the export go while the
  // scene still exists, then the scene, and the plug-in last, since the scatter object in the
  // scene is one of its objects.
  void TearDown() override {
    NodeTranslators::clearObjectTranslators();
    geometryUseCounts().clear();
    geometryCache().clear();
    exporttest::ExportTest::TearDown();
    scene.reset();
    UninstallForestPack();
  }

  void load(const std::string& text) {
    std::string error;
    scene = scenedesc::LoadSceneText(text, "forest.json", &error);
    ASSERT_TRUE(scene) << error;
  }
  // Passing existing makes this a re-export onto that plugin; without it the export starts with
  // none. The flags are taken by value, so changes the exporter makes to them do not reach the
  // next call.
  TeskPlugin* exportForest(TeskPlugin* existing = nullptr, NodeUpdateFlags flags = fullFlags()) {
    int changed = 0;
    return exportNode(scene->Node("Forest"), nullptr, existing, &flags, &changed);
  }
  static NodeUpdateFlags fullFlags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  // The cast is unchecked and holds only for scenes whose scatter node has a Forest Pack object,
  // so not for those loaded with the "instancing" plug-in.
  ForestPackObject* forest() { return static_cast<ForestPackObject*>(scene->Node("Forest")->GetObjectRef()); }
  // Null for a plugin without an instance list; dump() uses this to pick the instancers out of all
  // plugins.
  static TUtils::InstancesParam* list(TeskPlugin* p) { return previousInstances(p); }
  // The plugin scene, then every instancer's list as the core reads it.
  std::string dump() {
    std::string out = TUtils::dumpPluginScene(factory());
    for (TeskPlugin* p : factory().getPluginsByName())
      if (auto* l = list(p))
        out += std::string("instances of \"") + p->getPluginName() + "\":\n" +
               instancewalk::describe(instancewalk::walk(l), factory());
    // Node handles count across the tests of the process, and the Forest Pack name hashes the
    // sources' handles: the dump calls an instancer "<instancer>".
    for (TeskPlugin* p : factory().getPluginsByName())
      if (list(p)) {
        // Names are replaced only after every list has been appended, because an instancer's name
        // can appear anywhere in the text. The search goes on from the start of the replacement,
        // and it ends because "<instancer>" does not contain the name.
        const std::string name = p->getPluginName();
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at))
          out.replace(at, name.size(), "<instancer>");
      }
    return out;
  }

  std::unique_ptr<scenedesc::Scene> scene;
};

}  // namespace

TEST_F(ForestPackExportTest, ExtendedItemsMatchTheirGoldenDumpAndReadBack) {
  load(sceneText(kThreeItems));
  TeskPlugin* p = exportForest();
  ASSERT_TRUE(p);
  EXPECT_STREQ(p->getPluginTypeName(), "Instancer");
  golden::expectText(dump(), "instancer_forestpack.txt");

  // The list read as the core reads it holds items 0 and 2, at their places in the node.
  const instancewalk::WalkedList w = instancewalk::walk(list(p));
  ASSERT_TRUE(w.sound);
  // Item 1 has no source and gets no instance. The ids checked below are places in the plug-in's
  // item list, not in this shorter one.
  ASSERT_EQ(w.instances.size(), 2u);
  EXPECT_EQ(w.instances[0].id, 0);
  EXPECT_EQ(w.instances[1].id, 2);
  // The item's colour is 0.25, 0.5, 0.75; the text holds its second, third and first component, in
  // that order.
  EXPECT_EQ(w.instances[0].text, "FCOL=0.500000000,0.750000000,0.250000000");
  EXPECT_EQ(w.instances[0].flags, 8);
  // The node's x of 100 plus the item's 1. The tolerance allows for float rounding when the
  // transforms are multiplied.
  EXPECT_NEAR(w.instances[0].transform.offs.x, 101.0, 1e-5);
  EXPECT_NEAR(w.instances[0].transform.offs.y, 2.0, 1e-5);
  // Item 2: scaled 2, turned 90 degrees about z, so its x axis points along y.
  EXPECT_NEAR(w.instances[1].transform.m.f[0].y, 2.0, 1e-5);
  // Scale and rotation of the item act on the source and not on the item's own position: 100 + 5,
  // not 100 + 10.
  EXPECT_NEAR(w.instances[1].transform.offs.x, 105.0, 1e-5);
  for (const auto& i : w.instances) EXPECT_EQ(i.velocity.m.f[0].x, 0.0f);
  // One source for both items, invisible, with the source node's G-buffer id.
  ASSERT_EQ(w.instances[0].node, w.instances[1].node);
  TeskPlugin* source = TUtils::asTeskPlugin(w.instances[0].node);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->getParam("visible")->getInt(0, 0.0), 0);
  EXPECT_EQ(source->getParam("objectID")->getInt(0, 0.0), 5);
  EXPECT_TRUE(source->getParam("geometry")->getObject(0, 0.0, nullptr));

  // The plug-in was asked in this order, and every bracket is closed.
  const std::vector<std::string> expected = {"forest.beginRender 0",   "forest.getRenderMesh", "fp.beginExchange",
                                             "fp.exchangeVersion 512", "forest.getItems",      "fp.getMapData",
                                             "forest.releaseItems",    "forest.endRender 0"};
  EXPECT_EQ(ScatterPluginTrace(), expected);
  EXPECT_EQ(forest()->renderDepth, 0);
  EXPECT_EQ(forest()->itemsOut, 0);
  // Depth 0 means that each suspension of the undo hold made during the export was also ended. One
  // left over would keep undo off for the user after the export.
  EXPECT_EQ(MaxSuspend::depth(MaxSuspend::kHold), 0);
}

TEST_F(ForestPackExportTest, BeforeVersion512ItemsAreShortAndCarryNoColour) {
  // The version takes the plug-in's place in the template and ends with the comma that sceneText()
  // needs.
  load(sceneText(kThreeItems, R"("version": 300,)"));
  TeskPlugin* p = exportForest();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->getParam("use_additional_params"), nullptr);
  EXPECT_EQ(list(p)->contentFlagsValue(), 0);
  const instancewalk::WalkedList w = instancewalk::walk(list(p));
  ASSERT_EQ(w.instances.size(), 2u);
  EXPECT_EQ(w.instances[1].id, 2);
  EXPECT_FALSE(w.instances[0].hasText);
  // In the short form an entry has four elements and no additional parameters; the walk then gives
  // the flags as -1, where the extended form above has 8.
  EXPECT_EQ(w.instances[0].flags, -1);
  EXPECT_EQ(w.instances[0].elements, 4);
  EXPECT_NEAR(w.instances[1].transform.offs.x, 105.0, 1e-5);
  golden::expectText(dump(), "instancer_forestpack_v300.txt");
}

TEST_F(ForestPackExportTest, SourcesAreSharedByNodeAndMaterialAndAnOverrideKeepsThemApart) {
  // Four items and three sources: Tree with Bark is used twice, then Tree with another material,
  // then another node with that same material. Comparing neighbours thus changes one half of the
  // key at a time.
  load(sceneText(R"([
    {"source": "Tree", "material": "Bark"}, {"source": "Tree", "material": "Bark"},
    {"source": "Tree", "material": "Leaves"}, {"source": "Rock", "material": "Leaves"}])"));
  TeskPlugin* p = exportForest();
  ASSERT_TRUE(p);
  const instancewalk::WalkedList w = instancewalk::walk(list(p));
  ASSERT_EQ(w.instances.size(), 4u);
  EXPECT_EQ(w.instances[0].node, w.instances[1].node);
  EXPECT_NE(w.instances[1].node, w.instances[2].node);
  EXPECT_NE(w.instances[2].node, w.instances[3].node);
  // The scatter node has no material of its own in the template, so nothing overrides the items'
  // materials and they can keep the sources apart.
  EXPECT_EQ(instancerOverrideMtl(scene->Node("Forest")), nullptr);
}

TEST_F(ForestPackExportTest, AnUnchangedReExportReusesItsSourcesAndAMovedItemMakesANewList) {
  load(sceneText(kThreeItems));
  TeskPlugin* first = exportForest();
  ASSERT_TRUE(first);
  // Copied as text before the re-export, because the plugin that owns the characters may be
  // replaced by it.
  const std::string name = first->getPluginName();
  PluginBase* source = list(first)->getInstanceNode(0);
  TeskPlugin* again = exportForest(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->getPluginName(), name);
  EXPECT_EQ(list(again)->getInstanceNode(0), source);
  EXPECT_EQ(list(again)->getInstanceNode(1), source);

  // Only the item's transform changes; source, material and number of items stay. A different name
  // afterwards shows that the name also depends on where the items are.
  forest()->items[0].tm.SetTrans(Point3(9, 9, 9));
  TeskPlugin* moved = exportForest(again);
  ASSERT_TRUE(moved);
  EXPECT_NE(std::string(moved->getPluginName()), name);
  EXPECT_EQ(list(moved)->numInstances(), 2);
}

TEST_F(ForestPackExportTest, ADistributedSessionKeepsAnExistingInstancerAsItIs) {
  load(sceneText(kThreeItems));
  TeskPlugin* first = exportForest();
  ASSERT_TRUE(first);
  const int params = first->getNumParams();
  renderer.distributed = 1;
  SceneExportState::currentRenderer = &renderer;
  // The flags ask for a full export, and still the same plugin comes back with as many parameters
  // as before.
  TeskPlugin* again = exportForest(first);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->getNumParams(), params);
}

TEST_F(ForestPackExportTest, ItemMappingBecomesChannel400AndDamagedMappingIsLeftOut) {
  load(sceneText(R"([{"source": "Tree", "material": "Bark", "key": 11}])"));
  HostMapChannelData record;
  // The key ties the record to the item, which has 11 as well.
  record.key = 11;
  // Twelve indices that alternate between the two coordinates. The channel is expected to hold one
  // vertex for each index and no face list, so vertex 1 takes coordinate 1, which is (0.75, 1.0).
  for (int i = 0; i < 12; i++) record.faceIndices.append(i % 2);
  HostMapCoord a, b;
  a.u = 0.25f, a.v = 0.5f, b.u = 0.75f, b.v = 1.0f;
  record.coords.append(a).append(b);
  ForestPackSettings().mapData = {record};
  TeskPlugin* p = exportForest();
  ASSERT_TRUE(p);
  // The way from an instance to its mesh: the list gives the source node's plugin, and that
  // plugin's "geometry" parameter gives the mesh that carries the channels.
  TeskPlugin* geometry = TUtils::asTeskPlugin(
      TUtils::asTeskPlugin(list(p)->getInstanceNode(0))->getParam("geometry")->getObject(0, 0.0, nullptr));
  ASSERT_TRUE(geometry);
  auto* channels = dynamic_cast<TUtils::DefMapChannelsParam*>(geometry->getParam("map_channels"));
  ASSERT_TRUE(channels);
  const TUtils::DefMapChannelsParam::MapChannel* forestChannel = nullptr;
  for (const auto& c : channels->getChannels())
    if (c.index == 400) forestChannel = &c;
  ASSERT_TRUE(forestChannel);
  ASSERT_EQ(forestChannel->vertices.count(), 12);
  EXPECT_EQ(forestChannel->vertices.data()[1].x, 0.75f);
  EXPECT_EQ(forestChannel->vertices.data()[1].y, 1.0f);
  EXPECT_EQ(forestChannel->faces.count(), 0);

  // A face index past the coordinates (on another source, whose mesh is new): no channel, a
  // warning, the rest exported.
  TheLog()->clear();
  record.faceIndices[5] = 7;
  // The settings hold a copy of the record, so the changed index takes effect only when the record
  // is assigned again. Index 7 is out of range because there are just two coordinates, 0 and 1.
  ForestPackSettings().mapData = {record};
  forest()->items[0].source = scene->Node("Rock");
  TeskPlugin* damaged = exportForest();
  ASSERT_TRUE(damaged);
  TeskPlugin* g2 = TUtils::asTeskPlugin(
      TUtils::asTeskPlugin(list(damaged)->getInstanceNode(0))->getParam("geometry")->getObject(0, 0.0, nullptr));
  ASSERT_TRUE(g2);
  EXPECT_NE(g2, geometry);
  EXPECT_FALSE(hasMapChannel(g2, 400));
  EXPECT_TRUE(g2->getParam("vertices"));
  EXPECT_EQ(TheLog()->count(SYSLOG_WARN), 1);
}

// Bad input from the plug-in: the node exports what it can (or nothing), every bracket is
// closed, undo runs again, and a warning says why.
TEST_F(ForestPackExportTest, BadItemsAndFailingPlugInsLeaveTheHostAsItWas) {
  struct Case {
    const char* what;
    int count;  // the count getItems answers; -1: the items' own
    bool throws;
    bool freeSource;  // the source of item 0 leaves the scene before the export
    int instances;    // -1: no instancer
  };
  // A negative count and one of 1073741824 are refused before any item is used. Zero is a valid
  // answer: there is no instancer, but no warning either. With the freed node, item 0 drops out
  // and the Tree item remains, still with id 1.
  const Case cases[] = {
      {"negative count", -5, false, false, -1},  {"huge count", 1 << 30, false, false, -1},
      {"zero count", 0, false, false, -1},       {"throwing plug-in", -1, true, false, -1},
      {"freed source node", -1, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(sceneText(R"([{"source": "Rock"}, {"source": "Tree", "position": [1, 1, 1]}])"));
    ForestPackObject* fp = forest();
    // Here -1 means that the fake answers with the real number of its items, so the negative case
    // uses -5.
    if (c.count != -1) {
      fp->overrideCount = true;
      fp->countAnswer = c.count;
    }
    fp->throwInGetItems = c.throws;
    if (c.freeSource) scene->Node("Rock")->Delete(0, FALSE);
    // Cleared after loading and deleting, so that the count below covers the export alone.
    TheLog()->clear();
    TeskPlugin* p = exportForest();
    if (c.instances < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_TRUE(p);
      const instancewalk::WalkedList w = instancewalk::walk(list(p));
      ASSERT_EQ(int(w.instances.size()), c.instances);
      EXPECT_EQ(w.instances[0].id, 1);
    }
    // The object belongs to the scene, so its counters are read before the scene is reset at the
    // end of the case.
    EXPECT_EQ(fp->renderDepth, 0);
    EXPECT_EQ(fp->itemsOut, 0);
    EXPECT_EQ(MaxSuspend::depth(MaxSuspend::kHold), 0);
    EXPECT_EQ(TheLog()->count(SYSLOG_WARN), c.count == 0 ? 0 : 1);
    // The export is ended while the nodes it worked on still exist; only then does the scene go,
    // and the next case loads its own.
    endSceneExport();
    scene.reset();
  }
}

TEST_F(ForestPackExportTest, GenericInstancingItemsGetAMeshSourceEachAndCallInOrder) {
  // The second item has no mesh and is skipped, leaving ids 0 and 2. The two meshes differ in
  // size, and each item gets a source of its own.
  load(sceneText(R"([
    {"mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}, "position": [1, 0, 0]},
    {"position": [2, 0, 0]},
    {"mesh": {"verts": [[0,0,0],[2,0,0],[0,2,0]], "faces": [[0,1,2]]}, "position": [3, 0, 0]}])",
                 R"("plugin": "instancing",)"));
  TeskPlugin* p = exportForest();
  ASSERT_TRUE(p);
  const instancewalk::WalkedList w = instancewalk::walk(list(p));
  ASSERT_EQ(w.instances.size(), 2u);
  EXPECT_EQ(w.instances[0].id, 0);
  EXPECT_EQ(w.instances[1].id, 2);
  EXPECT_NE(w.instances[0].node, w.instances[1].node);
  EXPECT_NEAR(w.instances[1].transform.offs.x, 103.0, 1e-5);
  // This interface has its own sequence: prepare comes before the items are asked for, and
  // finishUse after they are released but still inside the render bracket.
  const std::vector<std::string> expected = {"instancing.beginRender 0", "instancing.prepare",
                                             "instancing.getItems",      "instancing.releaseItems",
                                             "instancing.finishUse",     "instancing.endRender 0"};
  EXPECT_EQ(ScatterPluginTrace(), expected);
  golden::expectText(dump(), "instancer_instancing.txt");
}
