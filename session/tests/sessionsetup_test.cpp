// The set-up step on its own (as the scene export runs it): the engine plugin and its control
// settings by engine type, the translated scene, the linked pending-change collector and the
// replaceable log lines.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/core/jxengine.h"
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/rendererelements.h"
#include "session/tests/sessionfixture.h"

namespace {

// Runs the renderer's set-up directly, with no host session around it, and checks what it leaves
// in the global plugin manager, the pending-change collector and the logs. The fixture gives the
// renderer a scene root, a view and a progress log, then each test calls setup() and looks plugins
// up by name or type. Those plugins live in process-wide state, so a test that sets up more than
// once calls releaseSessionPlugins() in between, and TearDown releases the last set.
class SessionSetupTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Interface* ip = GetCOREInterface();
    renderer->SetSceneINode(ip->GetRootNode());
    renderer->SetViewExp(ip->GetActiveViewport());
    renderer->rendProg = prog;
    // The settings are read once until this flag is cleared, so without the reset the call below
    // could keep values read earlier.
    renderer->drSettingsRead = 0;
    renderer->readDRSettings();
  }
  void TearDown() override {
    // Must come before the base TearDown, which deletes the renderer. It also runs after tests
    // that have already released their plugins, so a release with nothing left has to succeed too.
    EXPECT_TRUE(renderer->releaseSessionPlugins());
    SessionTest::TearDown();
  }

  bool setup() { return renderer->setupSession(0, 0, INT_MIN, INT_MIN, false, 1); }

  TUtils::TeskPlugin* plugin(const char* name) { return PluginManagerUtils::global().getPlugin(name); }

  // Gives -1 when the plugin or the parameter is missing, so a test that expects -1 is checking
  // for absence.
  static int intParam(TUtils::TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* q = p ? p->getParam(name) : nullptr;
    return q ? q->getInt(0, 0.0) : -1;
  }

  bool onScreen(const std::string& prefix) {
    // Searches the renderer's own on-screen entries, not the render-progress log that logged()
    // reads. Only the start of the text is compared, because the elapsed time that ends a line
    // varies.
    for (const TeskJxLogEntry& e : renderer->log)
      if (std::string(MSTR(e.text.c_str()).ToUTF8()).rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(SessionSetupTest, TranslatesTheSceneAndLinksTheCollector) {
  ASSERT_TRUE(setup());
  TUtils::TeskPlugin* engine = plugin("jxEngine");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(intParam(engine, "enabled"), 1);
  EXPECT_EQ(intParam(engine, "separate_window"), 0);
  EXPECT_EQ(intParam(engine, "full_recalc_aa_mask"), 0);
  EXPECT_EQ(intParam(engine, "use_opencl"), -1);  // CPU engine
  EXPECT_EQ(engineKind, 1);
  EXPECT_NE(renderer->engineControl, nullptr);
  EXPECT_NE(plugin("jxEngine_settings"), nullptr);
  EXPECT_NE(plugin("renderView"), nullptr);
  // The quad became a Node plugin.
  int nodes = 0;
  for (TUtils::TeskPlugin* p : PluginManagerUtils::global().getPluginsByName())
    nodes += p->getPluginDesc() && std::string(p->getPluginDesc()->getPluginTypeName()) == "Node";
  EXPECT_EQ(nodes, 1);

  const PendingSceneChanges& pending = PendingSceneChanges::global();
  // With active at 1 scene changes are collected for a later flush; at 0 they are applied at once.
  EXPECT_EQ(pending.active, 1);
  EXPECT_EQ(pending.pluginManager, &PluginManagerUtils::global());
  EXPECT_EQ(pending.sessionLinkA, &theJxRenderer());
  EXPECT_EQ(activeView, &renderer->view);
  // Only the set-up has run, so the session does not count as started.
  EXPECT_EQ(renderer->sessionStarted, 0);
  EXPECT_EQ(commandQueueDirect, 0);

  // The replaceable lines end with their times on screen.
  EXPECT_TRUE(onScreen("Loading Tesk plugins... (done in "));
  EXPECT_TRUE(onScreen("Translating scene for Tesk... (done in "));
}

TEST_F(SessionSetupTest, EngineTypeAndPathLimitReachTheEngine) {
  struct Case {
    int engineType, useOpencl, kind, gpu, maxPaths, enginePaths;
  };
  // A limit of 0 means unlimited and reaches the engine as INT_MAX, while 7 and 12 pass through
  // unchanged. The CPU case comes last, so it also shows that gpuEngine returns to 0 after two GPU
  // set-ups.
  for (const Case& c : {Case{jxparams::engineOpenCL, 1, 3, 1, 0, INT_MAX}, Case{jxparams::engineCUDA, 4, 5, 1, 7, 7},
                        Case{jxparams::engineCPU, -1, 1, 0, 12, 12}}) {
    SCOPED_TRACE(c.engineType);
    RendererParams p(renderer->pblock);
    p.setInt(jxparams::engine_type, c.engineType);
    p.setInt(jxparams::max_paths_per_pixel, c.maxPaths);
    ASSERT_TRUE(setup());
    EXPECT_EQ(intParam(plugin("jxEngine"), "use_opencl"), c.useOpencl);
    EXPECT_EQ(engineKind, c.kind);
    EXPECT_EQ(gpuEngine, c.gpu);
    auto* engine = dynamic_cast<TUtils::JxEngine*>(plugin("jxEngine"));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->maxPathsPerPixel(), c.enginePaths);
    // Empties the manager so that the next pass finds its own engine plugin, not the one made for
    // the previous type.
    EXPECT_TRUE(renderer->releaseSessionPlugins());
  }
}

TEST_F(SessionSetupTest, WithoutThePluginsVariableNothingIsLoadedFromTheCurrentFolder) {
  // Has to follow SetUp, which sets the variable again for each test; the removal therefore does
  // not carry over.
  unsetenv("TESK30_JX_FOR_3DSMAX2013_PLUGINS_x64");
  // The count runs for the whole process, so only its change across the set-up is meaningful.
  const int loads = pluginLibraryLoads();
  setup();
  EXPECT_EQ(pluginLibraryLoads(), loads);
  EXPECT_TRUE(
      logged("Could not read Tesk environment variable \"TESK30_JX_FOR_3DSMAX2013_PLUGINS_x64\". "
             "Please re-install.\n"));
}

// The names of the plugins of a type.
std::vector<std::string> pluginsOfType(const char* type) {
  std::vector<std::string> names;
  for (TUtils::TeskPlugin* p : PluginManagerUtils::global().getPluginsByName())
    if (p->getPluginDesc() && std::string(p->getPluginDesc()->getPluginTypeName()) == type)
      names.push_back(p->getPluginName());
  return names;
}

TEST_F(SessionSetupTest, RenderElementsAndTheBakeViewWhileBaking) {
  IRenderElementMgr* mgr = GetCOREInterface()->GetRenderElementMgr(RS_Production);
  // The two elements differ in class, so the type of the exported channel plugin tells which
  // source supplied it: normals from the manager, depth from the bake properties.
  RendererElement* listed = NewRendererElement(TK_NORMALS_ELEMENT_CLASS_ID);
  listed->SetElementName(u"Listed");
  mgr->AppendMergedRenderElement(listed);
  RendererElement* baked = NewRendererElement(TK_ZDEPTH_ELEMENT_CLASS_ID);
  baked->SetElementName(u"Baked depth");
  INodeBakeProperties* bake = GetNodeBakeProperties(node);
  bake->SetBakeMapChannel(4);
  bake->AddBakeElement(baked);
  // Set before the first set-up on purpose: a bake node alone must not switch to baking, only
  // bakeRender does.
  SetTextureBakeNode(node);

  // Not baking: the manager's elements and the render view.
  ASSERT_TRUE(setup());
  EXPECT_EQ(renderer->bakeObject, nullptr);
  EXPECT_NE(plugin("renderView"), nullptr);
  EXPECT_EQ(plugin("bakeView"), nullptr);
  // Asserted, not just expected, because the next line indexes the first name.
  ASSERT_EQ(pluginsOfType("RenderChannelNormals").size(), 1u);
  EXPECT_EQ(pluginsOfType("RenderChannelNormals")[0].rfind("Listed@RE_", 0), 0u);
  EXPECT_TRUE(pluginsOfType("RenderChannelZDepth").empty());
  // Clears the render view and the normals channel, which the baking pass expects to be absent.
  EXPECT_TRUE(renderer->releaseSessionPlugins());

  // Baking: the texture baker's node gives the elements and the view.
  renderer->bakeRender = 1;
  ASSERT_TRUE(setup());
  EXPECT_EQ(renderer->bakeObject, node);
  EXPECT_EQ(renderer->bakeMapChannel, 4);
  TUtils::TeskPlugin* view = plugin("bakeView");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(plugin("renderView"), nullptr);
  const char* output = nullptr;
  TUtils::TeskPluginParameter* bakeNode = view->getParam("bake_node");
  ASSERT_NE(bakeNode, nullptr);
  EXPECT_NE(bakeNode->getObject(0, 0.0, &output), nullptr) << "the quad's Node plugin";
  // The 4 is the map channel given to the node's bake properties above.
  EXPECT_EQ(intParam(plugin("bakeUVWGenChannel"), "uvw_channel"), 4);
  ASSERT_EQ(pluginsOfType("RenderChannelZDepth").size(), 1u);
  EXPECT_EQ(pluginsOfType("RenderChannelZDepth")[0].rfind("Baked depth@RE_", 0), 0u);
  EXPECT_TRUE(pluginsOfType("RenderChannelNormals").empty());

  // The bake node is global and the base TearDown deletes the quad, so the pointer is cleared
  // first. The elements are likewise taken off both lists before they are deleted, so that neither
  // list keeps a dangling pointer.
  renderer->bakeRender = 0;
  SetTextureBakeNode(nullptr);
  bake->RemoveAllBakeElements();
  mgr->RemoveAllRenderElements();
  listed->DeleteMe();
  baked->DeleteMe();
}

}  // namespace
