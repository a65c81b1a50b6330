// The exporters' plugin factory: the session's switches over plugin creation, the records of
// host objects and their replacement and deletion, node lookup for picking, and the camera
// plugin of the core renderer.
#include <gtest/gtest.h>

#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/node.h"
#include "plugins/plainparams.h"
#include "plugins/tests/registrytest.h"

namespace {

using registrytest::FakeSession;
using registrytest::RegistryTest;
using TUtils::TeskPlugin;

class FactoryTest : public RegistryTest {
 protected:
  bool bufferHas(const std::string& line) {
    for (const TUtils::SceneCommand& c : queue().buffer())
      if (TUtils::CommandQueue::format(c) == line) return true;
    return false;
  }
};

struct SwitchCase {
  int live, distributed, inProcess;
  bool replace, logNow;
  // What comes out for a plugin of that name that exists already: a new one made, existed;
  // and for a new name: the creation logged at once.
  bool made, existed, logged;
};

class FactorySwitchTest : public FactoryTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(FactorySwitchTest, SessionSwitchesShapeTheCreation) {
  const SwitchCase& c = GetParam();
  TeskPlugin* old = make("p", "Node");
  uint64_t oldID = old->id;
  factory().commitChanges();
  queue().clearBuffer();
  factory().liveSession = c.live;
  factory().distributedRendering = c.distributed;
  factory().inProcessRendering = c.inProcess;

  bool existed = !c.existed;
  TeskPlugin* p = factory().newPlugin("p", "Node", existed, c.replace, c.logNow, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->id != oldID, c.made);
  EXPECT_EQ(existed, c.existed);

  TeskPlugin* q = factory().newPlugin("q", "Node", existed, c.replace, c.logNow, false);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(bufferHas("create q Node"), c.logged);
  // The flag form goes through the same switches.
  factory().newPlugin("p", "Node", existed, c.replace ? 1 : 0);
  EXPECT_EQ(existed, c.existed);
}

INSTANTIATE_TEST_SUITE_P(
    Factory, FactorySwitchTest,
    ::testing::Values(
        // Outside a live session replace passes unchanged.
        SwitchCase{0, 0, 0, true, false, true, false, false}, SwitchCase{0, 0, 0, false, false, false, true, false},
        // Live and not distributed: the plugin stays, and the caller is told it is new.
        SwitchCase{1, 0, 0, true, false, false, false, false}, SwitchCase{1, 0, 0, false, false, false, true, false},
        // Live and distributed: replace passes.
        SwitchCase{1, 1, 0, true, false, true, false, false}, SwitchCase{1, 1, 0, false, false, false, true, false},
        // logNow passes unless the session renders in process.
        SwitchCase{0, 0, 0, true, true, true, false, true}, SwitchCase{0, 0, 1, true, true, true, false, false},
        SwitchCase{1, 0, 1, true, true, false, false, false}, SwitchCase{1, 1, 1, true, true, true, false, false}));

TEST_F(FactoryTest, ASecondRegistrationOfAnObjectNamesTheLaterPlugin) {
  INode& node = *newNode();
  TeskPlugin* first = make("first", "Node");
  TeskPlugin* second = make("second", "Node");
  factory().registerPlugin(&node, first, kCategoryGeometryNode, 0, 10, 0x1234, 1, 2);
  PluginRecord* rec = factory().getRecord(&node);
  ASSERT_NE(rec, nullptr);
  rec->pendingFlags = 1;
  rec->deleted = 1;
  factory().registerPlugin(&node, second, kCategoryLightNode, 5, 20, 0, 3, 4);
  EXPECT_EQ(factory().getRecord(&node), rec);  // overwritten in place
  EXPECT_EQ(rec->plugin, second);
  EXPECT_EQ(rec->category, kCategoryLightNode);
  EXPECT_EQ(rec->validStart, 5);
  EXPECT_EQ(rec->validEnd, 20);
  EXPECT_EQ(rec->pendingFlags, 0);
  EXPECT_EQ(rec->extra, 0u);
  EXPECT_EQ(rec->deleted, 0);
  EXPECT_EQ(rec->extraA, 3);
  EXPECT_EQ(rec->extraB, 4);
  EXPECT_EQ(factory().hostsByPlugin.count(first->id), 1u);
  EXPECT_EQ(factory().hostsByPlugin.count(second->id), 1u);

  // Registered again with the plugin it names (as a shared material is, once per node): the
  // record takes the new values, the plugin keeps one pair.
  factory().registerPlugin(&node, second, kCategoryLightNode, 7, 30, 0, 5, 6);
  EXPECT_EQ(factory().getRecord(&node), rec);
  EXPECT_EQ(rec->validStart, 7);
  EXPECT_EQ(rec->extraA, 5);
  EXPECT_EQ(factory().hostsByPlugin.count(second->id), 1u);
  EXPECT_EQ(factory().hostsByPlugin.size(), 2u);

  // Deleting the first plugin leaves the record that names the second.
  factory().deletePlugin(first);
  EXPECT_EQ(factory().getRecord(&node), rec);
  EXPECT_EQ(factory().getPlugin("first"), nullptr);
  uint64_t secondID = second->id;
  factory().deletePlugin(second);
  EXPECT_EQ(factory().getRecord(&node), nullptr);
  EXPECT_EQ(factory().hostsByPlugin.count(secondID), 0u);
  EXPECT_TRUE(factory().hostsByPlugin.empty());
}

TEST_F(FactoryTest, ANullPluginIsRecordedUnderIdZero) {
  INode& node = *newNode();
  factory().registerPlugin(&node, nullptr, kCategoryGeometryNode, 0, 0, 0, 0, 1);
  PluginRecord* rec = factory().getRecord(&node);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->plugin, nullptr);
  ASSERT_EQ(factory().hostsByPlugin.count(0), 1u);
  EXPECT_EQ(factory().hostsByPlugin.find(0)->second, hostKey(&node));
  EXPECT_EQ(factory().getRecord(reinterpret_cast<void*>(0x10)), nullptr);
  factory().deleteObjectPlugin(&node);  // no plugin: nothing
  factory().deleteObjectPlugin(reinterpret_cast<void*>(0x10));
  EXPECT_EQ(factory().getRecord(&node), rec);
}

TEST_F(FactoryTest, PickingFindsOnlyNodes) {
  INode& node = *newNode();
  HostMtl mtl(Class_ID(2, 0));
  int defaultLight = 0;
  TeskPlugin* nodePlugin = make("node", "Node");
  TeskPlugin* mtlPlugin = make("mtl", "MtlSingleBRDF");
  TeskPlugin* lightPlugin = make("light", "LightDirect");
  factory().registerPlugin(&node, nodePlugin, kCategoryGeometryNode, 0, 0, 0, 0, 1);
  factory().registerPlugin(&mtl, mtlPlugin, kCategoryMaterial, 0, 0, 0, 0, 0);
  factory().registerDefaultLightPlugin(&defaultLight, lightPlugin);
  EXPECT_EQ(factory().getNodeForPlugin(nodePlugin->id), &node);
  EXPECT_EQ(factory().getNodeForPlugin(mtlPlugin->id), nullptr);
  EXPECT_EQ(factory().getNodeForPlugin(lightPlugin->id), nullptr);
  EXPECT_EQ(factory().getNodeForPlugin(9999), nullptr);
  factory().registerPlugin(nullptr, nullptr, kCategoryGeometryNode, 0, 0, 0, 0, 0);
  EXPECT_EQ(factory().getNodeForPlugin(0), nullptr);  // a null key

  // A plugin whose object was recorded again with a later plugin still leads to it; once
  // that later plugin is deleted (and the record with it) the object may be gone.
  TeskPlugin* later = make("later", "Node");
  factory().registerPlugin(&node, later, kCategoryGeometryNode, 0, 0, 0, 0, 1);
  EXPECT_EQ(factory().getNodeForPlugin(nodePlugin->id), &node);
  factory().deletePlugin(later);
  EXPECT_EQ(factory().getNodeForPlugin(nodePlugin->id), nullptr);
}

TEST_F(FactoryTest, DefaultLightsAreRecordedBesideTheWrapperList) {
  makeWrapperList();
  int defaultLight = 0;
  TeskPlugin* a = make("a", "LightDirect");
  TeskPlugin* b = make("b", "LightDirect");
  factory().registerDefaultLightPlugin(&defaultLight, a);
  factory().registerDefaultLightPlugin(&defaultLight, b);
  PluginRecord* rec = factory().getRecord(&defaultLight);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->plugin, b);
  EXPECT_EQ(rec->category, kCategoryDefaultLight);
  EXPECT_EQ(rec->validStart, 0);
  EXPECT_EQ(rec->extraB, 0);
  EXPECT_EQ(wrapperList->NumRefs(), 0);
  EXPECT_EQ(factory().hostsByPlugin.size(), 2u);
}

TEST_F(FactoryTest, DeletingNullDoesNothingAtAll) {
  INode& node = *newNode();
  INode& hidden = *newNode();
  TeskPlugin* p = make("p", "Node");
  factory().registerPlugin(&node, p, kCategoryGeometryNode, 0, 0, 0, 0, 0);
  factory().registerPlugin(&hidden, nullptr, kCategoryGeometryNode, 0, 0, 0, 0, 0);
  int changes = factory().commitChanges();
  EXPECT_EQ(changes, 1);
  factory().deletePlugin(nullptr);
  EXPECT_EQ(factory().records.size(), 2u);
  EXPECT_EQ(factory().hostsByPlugin.size(), 2u);
  EXPECT_EQ(factory().commitChanges(), 0);
}

TEST_F(FactoryTest, TheRenderersCameraIsClearedUnlessTheSessionRendersInProcess) {
  TUtils::TeskJxPluginRenderer renderer;
  jxPluginRenderer = &renderer;
  struct Case {
    bool session;
    int inProc;
    bool cleared;
  };
  for (Case c : {Case{false, 0, true}, Case{true, 0, true}, Case{true, 1, false}}) {
    if (c.session)
      startSession();
    else
      endSession();
    session.inProc = c.inProc;
    TeskPlugin* camera = make("camera", "CameraPhysical");
    TeskPlugin* other = make("other", "Node");
    renderer.setCameraPlugin(camera);
    factory().deletePlugin(other);
    EXPECT_EQ(renderer.getCameraPlugin(), camera);
    factory().deletePlugin(camera);
    EXPECT_EQ(renderer.getCameraPlugin() == nullptr, c.cleared) << c.session << " " << c.inProc;
    EXPECT_EQ(factory().getPlugin("camera"), nullptr);
  }
  // Without the core renderer nothing is asked.
  jxPluginRenderer = nullptr;
  factory().deletePlugin(make("camera", "CameraPhysical"));
}

TEST_F(FactoryTest, DeletingAnObjectsPluginTakesWhatOnlyItReferred) {
  INode& node = *newNode();
  TeskPlugin* nodePlugin = make("node", "Node");
  TeskPlugin* mesh = make("mesh", "GeomStaticMesh");
  TeskPlugin* shared = make("shared", "MtlSingleBRDF");
  TeskPlugin* other = make("other", "Node");
  nodePlugin->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("geometry", mesh, nullptr, 0)));
  nodePlugin->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("material", shared, nullptr, 0)));
  other->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("material", shared, nullptr, 0)));
  factory().registerPlugin(&node, nodePlugin, kCategoryGeometryNode, 0, 0, 0, 0, 1);
  factory().deleteObjectPlugin(&node);
  EXPECT_EQ(factory().getRecord(&node), nullptr);
  EXPECT_EQ(factory().getPlugin("node"), nullptr);
  EXPECT_EQ(factory().getPlugin("mesh"), nullptr);
  EXPECT_EQ(factory().getPlugin("shared"), shared);
  EXPECT_EQ(factory().getPlugin("other"), other);
}

TEST_F(FactoryTest, BitmapBuffersGoThroughTheCoresBuilder) {
  bool existed = true;
  TeskPlugin* p = factory().newBitmapPlugin("C:/maps/wood.png", 0, 0, 0, 1.0f, existed, false, 1, 1.0f, nullptr,
                                            nullptr, 0, 0, 1.0f);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_STREQ(p->getParam("file")->getString(0, 0.0), "C:/maps/wood.png");
  // The core's own entry with the unused arguments 0 and no name finds the same buffer.
  TeskPlugin* same = factory().PluginManagerUtilsBase::newBitmapPlugin(
      "C:/maps/wood.png", 0, 0, 0, 0, 1.0f, 0, existed, false, 1, 1.0f, nullptr, nullptr, 0, 0, 1.0f, nullptr);
  EXPECT_EQ(same, p);
  EXPECT_TRUE(existed);
  // Its parameters belong to the registry.
  EXPECT_TRUE(ParamRegistry::global().contains(p->getParam("gamma")));
  // The live-session rule holds for buffers too: a reload keeps the buffer and says new.
  factory().liveSession = 1;
  TeskPlugin* reloaded = factory().newBitmapPlugin("C:/maps/wood.png", 0, 0, 0, 1.0f, existed, true, 1, 1.0f, nullptr,
                                                   nullptr, 0, 0, 1.0f);
  EXPECT_EQ(reloaded, p);
  EXPECT_FALSE(existed);
}

}  // namespace
