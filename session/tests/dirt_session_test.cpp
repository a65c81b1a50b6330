// A dirt map edited while an ActiveShade session renders: a node added to its exclusion list
// re-translates the map, the deferred pass after the flush fills its "render_nodes" list with
// the node's plugin, and the engine is given the change in the flush's commit.
#include <string>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "export/scene/node_export.h"
#include "export/textures/texexport.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/scenetracking.h"
#include "session/tests/sessionfixture.h"

namespace {

using TUtils::TeskPlugin;

class SessionDirtTest : public sessiontest::SessionTest {
 protected:
  void TearDown() override {
    host.Stop();
    if (node) node->SetMtl(nullptr);
    if (other) other->DeleteMe();
    sessiontest::SessionTest::TearDown();
  }
  // Read under the scene lock, as the engine reads.
  std::string paramText(const char* plugin, const char* name) {
    theJxRenderer().lockScene();
    TeskPlugin* p = plugin ? PluginManagerUtils::global().getPlugin(plugin) : nullptr;
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    std::string text = param ? TUtils::formatParamValue(param, PluginManagerUtils::global()) : "absent";
    theJxRenderer().unlockScene();
    return text;
  }
  // A second exported node beside the quad, wearing no material.
  INode* addOther() {
    auto* tri = new TriObject();
    tri->mesh.setNumVerts(3);
    tri->mesh.setVert(0, 0, -20, -10);
    tri->mesh.setVert(1, 20, -20, -10);
    tri->mesh.setVert(2, 20, 20, -10);
    tri->mesh.setNumFaces(1);
    tri->mesh.faces[0].setVerts(0, 1, 2);
    other = new INode();
    other->SetName(u"other");
    other->SetObjectRef(tri);
    GetCOREInterface()->GetRootNode()->AttachChild(other);
    return other;
  }

  INode* other = nullptr;
};

TEST_F(SessionDirtTest, ANodeAddedToTheExclusionListReachesTheEngine) {
  NodeListMap* dirt = NewNodeListMap(TK_DIRT_CLASS_ID);
  dirt->SetName(u"Grime");
  StdMat* mtl = NewDefaultStdMat();
  mtl->SetSubTexmap(ID_DI, dirt);
  mtl->EnableMap(ID_DI, TRUE);
  node->SetMtl(mtl);
  addOther();
  loadLibrariesOnce();
  ASSERT_TRUE(host.Start(renderer));
  ASSERT_TRUE(sceneTrackingActive());
  ASSERT_TRUE(waitFor([&] { return renderer->renderStarted && renderer->imageCompleted; }));
  const char* name = findTextureName(dirt, false);
  ASSERT_NE(name, nullptr);
  const std::string dirtName = name;
  // An empty exclude list records nothing: no list.
  EXPECT_EQ(paramText(dirtName.c_str(), "render_nodes"), "absent");
  const int commits = sceneCommits();

  IParamBlock2* pb = dirt->Block();
  pb->SetCount(DirtMap::exclude_nodes, 1);
  pb->SetValue(DirtMap::exclude_nodes, 0, other, 0);
  flushPendingChanges();
  ASSERT_TRUE(waitFor([] { return !PendingSceneChanges::global().anyPending(); }));
  EXPECT_GT(sceneCommits(), commits);
  const char* after = findTextureName(dirt, false);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(paramText(after, "render_nodes"), "plugin list [\"" + std::string(nodePluginName(other).ptr()) + "\"]");
  EXPECT_EQ(paramText(after, "render_nodes_inclusive"), "int 0");
  host.Stop();
  expectCleanEnd();
}

}  // namespace
