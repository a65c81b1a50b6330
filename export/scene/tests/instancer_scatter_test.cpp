// MultiScatter and CarbonScatter objects exported as instancers with the fake plug-ins: the
// shared MultiScatter list, its plug-in file found or missing, the CarbonScatter data object
// found anywhere in the scene, one proxy geometry per scatter object, and its animation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "export/scene/geom_dispatch.h"
#include "export/scene/instancer.h"
#include "export/scene/instancer_scatter.h"
#include "export/scene/node_export.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/instancewalk.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/multiscatter.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/scenefile.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;

namespace {

const char* const kTwoMultiScatters = R"({
  "version": 1,
  "materials": {"Bark": {"class": "Standard", "params": {"diffuse": [0.4, 0.25, 0.1]}}},
  "nodes": [
    {"name": "Tree", "object": {"class": "Box", "params": {"length": 2, "width": 2, "height": 6}}, "material": "Bark"},
    {"name": "Rock", "object": {"class": "Sphere", "params": {"radius": 1, "segs": 8}}},
    {"name": "Scatter A", "scatter": {"plugin": "multiscatter", "items": [
      {"source": "Tree", "position": [1, 0, 0]}, {"position": [2, 0, 0]}, {"source": "Rock", "position": [3, 0, 0]}]}},
    {"name": "Scatter B", "scatter": {"plugin": "multiscatter", "items": [{"source": "Tree", "position": [0, 5, 0]}]}}
  ]
})";

class ScatterExportTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    TheLog()->clear();
    ScatterPluginTrace().clear();
    GetCOREInterface()->SetTime(0, FALSE);
    forgetMultiScatterFunctions();
    registerScatterTranslators();
  }
  void TearDown() override {
    NodeTranslators::clearObjectTranslators();
    geometryUseCounts().clear();
    geometryCache().clear();
    SceneExportState::stripPaths = 0;
    for (Object* o : owned_) o->DeleteMe();
    exporttest::ExportTest::TearDown();
    scene.reset();
    forgetMultiScatterFunctions();
  }
  void load(const std::string& text) {
    std::string error;
    scene = scenedesc::LoadSceneText(text, "scatter.json", &error);
    ASSERT_TRUE(scene) << error;
  }
  TeskPlugin* exportOf(INode* n, TeskPlugin* existing = nullptr) {
    NodeUpdateFlags f;
    f.setFullExport();
    int changed = 0;
    return exportNode(n, nullptr, existing, &f, &changed);
  }
  template <class O>
  O* own(O* o) {
    owned_.push_back(o);
    return o;
  }
  // The plugin scene and the lists as the core reads them.
  std::string dump() {
    std::string out = TUtils::dumpPluginScene(factory());
    for (TeskPlugin* p : factory().getPluginsByName())
      if (auto* l = previousInstances(p))
        out += std::string("instances of \"") + p->getPluginName() + "\":\n" +
               instancewalk::describe(instancewalk::walk(l), factory());
    return out;
  }

  std::unique_ptr<scenedesc::Scene> scene;

 private:
  std::vector<Object*> owned_;
};

}  // namespace

// The plug-in file stays installed once a test installed it, so the missing file is tried
// in a new process of this program (before anything installs it there).
TEST_F(ScatterExportTest, WithoutItsPlugInFileMultiScatterExportsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        INode* n = node(u"Scatter", GetCOREInterface()->GetRootNode());
        auto* o = own(new MultiScatterObject());
        o->items.resize(2);
        n->SetObjectRef(o);
        const bool none = exportOf(n) == nullptr && ScatterPluginTrace().empty();
        // Looked up once per process: installing the file later is not seen until forgotten.
        InstallMultiScatter();
        const bool stillNone = exportOf(n) == nullptr;
        forgetMultiScatterFunctions();
        std::exit(none && stillNone && exportOf(n) != nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ScatterExportTest, EveryMultiScatterNodeSharesOneInstancer) {
  load(kTwoMultiScatters);
  TeskPlugin* a = exportOf(scene->Node("Scatter A"));
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->getPluginName(), "node_UID0MultiScatter_0");
  const instancewalk::WalkedList w = instancewalk::walk(previousInstances(a));
  ASSERT_TRUE(w.sound);
  ASSERT_EQ(w.instances.size(), 3u);  // items 0 and 2 of A, then B's item at position 3
  EXPECT_EQ(w.instances[1].id, 2);
  EXPECT_EQ(w.instances[2].id, 3);
  EXPECT_NEAR(w.instances[2].transform.offs.y, 5.0, 1e-6);
  EXPECT_EQ(w.instances[0].node, w.instances[2].node);
  const std::vector<std::string> expected = {"multiscatter.calculate 0", "multiscatter.count", "multiscatter.items",
                                             "multiscatter.free"};
  EXPECT_EQ(ScatterPluginTrace(), expected);
  golden::expectText(dump(), "instancer_multiscatter.txt");

  // The second node, with the data unchanged, gets the same plugin and sources.
  TeskPlugin* b = exportOf(scene->Node("Scatter B"), a);
  EXPECT_EQ(b, a);
  EXPECT_EQ(previousInstances(b)->getInstanceNode(0), w.instances[0].node);
  EXPECT_EQ(MultiScatterOpenCalculations(), 0);
}

TEST_F(ScatterExportTest, AnEmptyMultiScatterResultMakesNoInstancer) {
  load(R"({"version": 1, "nodes": [{"name": "Empty", "scatter": {"plugin": "multiscatter", "items": []}}]})");
  EXPECT_EQ(exportOf(scene->Node("Empty")), nullptr);
  EXPECT_EQ(ScatterPluginTrace().back(), "multiscatter.free");
  EXPECT_EQ(MultiScatterOpenCalculations(), 0);
}

TEST_F(ScatterExportTest, CarbonScatterInstancesShareOneProxy) {
  INode* root = GetCOREInterface()->GetRootNode();
  INode* group = node(u"Group", root);
  INode* dataNode = node(u"CarbonScatter Data", group);
  node(u"Last", root);  // the data node is not on the last-child path
  auto* data = own(new CarbonScatterData());
  dataNode->SetObjectRef(data);
  INode* s1 = node(u"Carbon 1", root);
  INode* s2 = node(u"Carbon 2", root);
  INode* stranger = node(u"Stranger", root);
  s1->SetObjectRef(own(new CarbonScatterObject()));
  s2->SetObjectRef(own(new CarbonScatterObject()));
  stranger->SetObjectRef(own(new CarbonScatterObject()));
  s2->SetGBufID(9);
  GetCOREInterface()->SetTime(5 * GetTicksPerFrame(), FALSE);

  CarbonScatterRecord r1;
  r1.node = s1;
  r1.path = u"C:\\proxies\\tree.tkmesh";
  r1.animOffset = 2;
  r1.animType = 0;
  r1.proxyKey = 77;
  for (int i = 0; i < 4; i++) r1.instances.push_back(TransMatrix(Point3(float(i), 0.0f, 0.0f)));
  CarbonScatterRecord r2 = r1;
  r2.node = s2;
  r2.path = u"bush.tkmesh";
  r2.animType = 3;
  r2.instances.resize(1);
  data->records = {r1, r2};

  struct Case {
    INode* node;
    int strip;
    const char* file;
    float offset;
    int instances;
  };
  const Case cases[] = {
      {s1, 0, "C:\\proxies\\tree.tkmesh", 7.0f, 4},  // offset 2 plus the current frame 5
      {s2, 0, "bush.tkmesh", 2.0f, 1},               // animation type 3: the offset alone
  };
  for (const Case& c : cases) {
    SceneExportState::stripPaths = c.strip;
    TeskPlugin* p = exportOf(c.node);
    ASSERT_TRUE(p);
    const instancewalk::WalkedList w = instancewalk::walk(previousInstances(p));
    ASSERT_EQ(int(w.instances.size()), c.instances);
    for (const auto& i : w.instances) EXPECT_EQ(i.node, w.instances[0].node);
    EXPECT_NEAR(w.instances.back().transform.offs.x, c.instances - 1, 1e-6);
    TeskPlugin* source = TUtils::asTeskPlugin(w.instances[0].node);
    ASSERT_TRUE(source);
    TeskPlugin* geometry = TUtils::asTeskPlugin(source->getParam("geometry")->getObject(0, 0.0, nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_STREQ(geometry->getPluginTypeName(), "GeomMeshFile");
    EXPECT_STREQ(geometry->getParam("file")->getString(0, 0.0), c.file);
    EXPECT_EQ(geometry->getParam("anim_offset")->getFloat(0, 0.0), c.offset);
    EXPECT_EQ(source->getParam("objectID") != nullptr, c.node == s2);
  }
  // The names hash the path in its 2-byte units.
  const std::u16string path = r1.path;
  const std::string hash = std::to_string(TUtils::hashlittle(path.data(), path.size() * 2, 0));
  EXPECT_TRUE(factory().getPlugin(("node_UID0CarbonScatter_" + hash).c_str()));
  EXPECT_TRUE(factory().getPlugin(("proxy_UIDCarbonScatter_" + hash).c_str()));
  golden::expectText(dump(), "instancer_carbonscatter.txt");

  // A node the data object does not describe exports nothing; the data object is released.
  EXPECT_EQ(exportOf(stranger), nullptr);
  EXPECT_EQ(data->open, 0);

  // Stripped paths keep the file name only (on a new export session).
  endSceneExport();
  SceneExportState::stripPaths = 1;
  data->records[0].path = u"D:/other/pine.tkmesh";
  TeskPlugin* p = exportOf(s1);
  ASSERT_TRUE(p);
  TeskPlugin* g = TUtils::asTeskPlugin(
      TUtils::asTeskPlugin(previousInstances(p)->getInstanceNode(0))->getParam("geometry")->getObject(0, 0.0, nullptr));
  ASSERT_TRUE(g);
  EXPECT_STREQ(g->getParam("file")->getString(0, 0.0), "pine.tkmesh");
  GetCOREInterface()->SetTime(0, FALSE);
}

TEST_F(ScatterExportTest, ASceneWithoutTheCarbonScatterDataObjectExportsNothing) {
  INode* s = node(u"Carbon", GetCOREInterface()->GetRootNode());
  s->SetObjectRef(own(new CarbonScatterObject()));
  EXPECT_EQ(exportOf(s), nullptr);
}
