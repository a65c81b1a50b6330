// The creation pattern end to end: plugins made through the factory from the core's standard
// library, parameters constructed with their names, registered and attached, read back by
// name through the core, committed to the command queue, updated in a live session, and
// freed in the session's order. The scene and the commands are compared with expected files.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/node.h"
#include "plugins/listparams.h"
#include "plugins/plainparams.h"
#include "plugins/tests/golden.h"
#include "plugins/tests/registrytest.h"

namespace {

using registrytest::RegistryTest;
using namespace TUtils;

// Attaches a parameter the way every exporter does.
template <class P>
P* attach(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
  return param;
}

std::string commandText(const std::vector<SceneCommand>& commands) {
  std::string s;
  for (const SceneCommand& c : commands) s += CommandQueue::format(c) + "\n";
  return s;
}

void expectGolden(const std::string& text, const char* file) { golden::expectText(text, file); }

class CreationTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    makeWrapperList();
    node = newNode();
    GetCOREInterface()->GetRootNode()->AttachChild(node);
  }

  // The node's plugins as a node exporter makes them; existed tells whether it may skip.
  TeskPlugin* exportNode(bool replace) {
    bool existed = false;
    TeskPlugin* mesh = factory().newPlugin("mesh_1", "GeomStaticMesh", existed, replace, false, false);
    if (!existed) {
      auto* verts = attach(mesh, new DefVectorListParam("vertices", 0));
      for (Vector v : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}) verts->setVector(v, -1, 0.0);
      auto* faces = attach(mesh, new DefIntListParam("faces", 0));
      for (int i : {0, 1, 2}) faces->setInt(i, -1, 0.0);
      attach(mesh, new DefIntParam("dynamic_geometry", 0, 0));
    }
    TeskPlugin* n = factory().newPlugin("node_1", "Node", existed, replace, false, false);
    if (!existed) {
      attach(n, new DefTransformParam("transform", PreciseTransform(Matrix::identity(), PreciseVector(0, 0, 10.5)), 0));
      attach(n, new DefPluginParam("geometry", mesh, nullptr, 0));
      attach(n, new DefPluginParam("material", mtl, nullptr, 0));
      attach(n, new DefIntParam("objectID", 7, 0));
      attach(n, new DefIntParam("visible", 1, 0));
      attach(n, new DefStringParam("user_attributes", "wood=\"oak\";", 0));
    }
    factory().registerPlugin(node, n, kCategoryGeometryNode, 0, 0x7fffffff, 0, 0, 0);
    return n;
  }

  void exportMaterial() {
    bool existed = false;
    TeskPlugin* uvw = factory().newPlugin("map_1_uvwgen", "UVWGenChannel", existed, false, false, false);
    attach(uvw, new DefIntParam("uvw_channel", 1, 0));
    TeskPlugin* buffer = factory().newBitmapPlugin("C:\\maps\\wood.png", 0, 0, 0, 1.0f, existed, false, 1, 1.0f,
                                                   nullptr, nullptr, 0, 0, 1.0f);
    TeskPlugin* tex = factory().newPlugin("map_1", "TexBitmap", existed, false, false, false);
    attach(tex, new DefPluginParam("bitmap", buffer, nullptr, 0));
    attach(tex, new DefPluginParam("uvwgen", uvw, nullptr, 0));
    TeskPlugin* brdf = factory().newPlugin("mtl_1_brdf", "BRDFDiffuse", existed, false, false, false);
    attach(brdf, new DefColorParam("color", TUtils::Color(0.8f, 0.4f, 0.2f), 0));
    attach(brdf, new DefPluginParam("color_tex", tex, "out_color", 0));
    attach(brdf, new DefAColorParam("transparency", TUtils::AColor(0, 0, 0, 1), 0));
    mtl = factory().newPlugin("mtl_1", "MtlSingleBRDF", existed, false, false, false);
    attach(mtl, new DefPluginParam("brdf", brdf, nullptr, 0));
    attach(mtl, new DefIntParam("double_sided", 1, 0));
    factory().registerPlugin(&material, mtl, kCategoryMaterial, 0, 0x7fffffff, 0, 0, 0);
  }

  void exportSettings() {
    bool existed = false;
    TeskPlugin* out = factory().newPlugin("output_settings", "SettingsOutput", existed, true, false, false);
    attach(out, new DefIntParam("img_width", 640, 0));
    attach(out, new DefIntParam("img_height", 480, 0));
    attach(out, new DefFloatParam("rgn_width", 640.0f, 0));
    TeskPlugin* view = factory().newPlugin("physicalCamera", "CameraPhysical", existed, false, true, true);
    attach(view, new DefFloatParam("fov", 0.785398163f, 0));
    attach(view, new DefDoubleParam("focalDistance", 200.0, 0));
    attach(view, new DefMatrixParam("orientation", Matrix::identity(), 0));
    auto* frames = attach(view, new DefListOfListIntParam("frames"));
    frames->addList()->append(0);
    frames->getLists()[0]->append(10);
  }

  INode* node = nullptr;
  HostMtl material{Class_ID(2, 0)};
  TeskPlugin* mtl = nullptr;
};

TEST_F(CreationTest, ExportedSceneReadsBackByNameAndMatchesTheExpectedText) {
  exportMaterial();
  exportNode(false);
  exportSettings();

  // Read back by name through the core, as the engine does.
  TeskPlugin* out = factory().getPlugin("output_settings");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->getParam("img_width")->getInt(0, 0.0), 640);
  EXPECT_EQ(out->getParam("img_height")->getType(0, 0.0), kParamInt);
  TeskPlugin* n = factory().getPlugin("node_1");
  const char* output = nullptr;
  EXPECT_EQ(n->getParam("geometry")->getObject(0, 0.0, &output), factory().getPlugin("mesh_1"));
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(asTeskPlugin(factory().getPlugin("mtl_1_brdf")->getParam("color_tex")->getObject(0, 0.0, &output))
                ->getPluginName(),
            std::string("map_1"));
  EXPECT_STREQ(output, "out_color");
  EXPECT_EQ(n->getParam("transform")->getTransform(0, 0.0).offs.z, 10.5);
  // Every parameter is the registry's, and the exported objects are watched.
  EXPECT_EQ(ParamRegistry::global().count(), 32);
  EXPECT_TRUE(factory().isInWrapperList(node));
  EXPECT_TRUE(factory().isInWrapperList(&material));
  EXPECT_EQ(factory().getNodeForPlugin(n->id), node);
  EXPECT_EQ(factory().getNodeForPlugin(mtl->id), nullptr);

  expectGolden(dumpPluginScene(factory()), "creation_scene.txt");
}

TEST_F(CreationTest, CommitsAndALiveUpdateBecomeTheExpectedCommands) {
  exportMaterial();
  exportNode(false);
  exportSettings();
  std::string text = "# first commit\n";
  EXPECT_EQ(factory().commitChanges(), 1);
  int flushed = queue().flushCommit();
  EXPECT_EQ(flushed, static_cast<int>(queue().delivered().size()));
  text += commandText(queue().delivered());
  queue().clearDelivered();
  EXPECT_EQ(factory().commitChanges(), 0);

  // A live session re-exports the node with replace: the plugins stay, the exporter is
  // told they are new and writes every parameter again.
  factory().liveSession = 1;
  TeskPlugin* before = factory().getPlugin("node_1");
  TeskPlugin* again = exportNode(true);
  EXPECT_EQ(again, before);
  // An edited colour, logged by the translator itself.
  TeskPlugin* brdf = factory().getPlugin("mtl_1_brdf");
  auto* settable = queryInterface<TeskSettableParamInterface>(brdf->getParam("color"));
  settable->setColor(TUtils::Color(0.1f, 0.2f, 0.3f), 0, 0.0);
  queue().logParamChange(brdf, brdf->getParam("color"));
  // The texture goes away with what only it referred to.
  TeskPlugin* mtlBrdf = factory().getPlugin("mtl_1_brdf");
  mtlBrdf->removeParam("color_tex");
  factory().deletePluginAndParams(factory().getPlugin("map_1"), true);
  EXPECT_EQ(factory().commitChanges(), 1);
  queue().flushCommit();
  text += "# live update\n" + commandText(queue().delivered());
  expectGolden(text, "creation_commands.txt");
  expectGolden(dumpPluginScene(factory()), "creation_scene_updated.txt");
}

TEST_F(CreationTest, TheSessionsTeardownFreesPluginsBeforeParameters) {
  exportMaterial();
  exportNode(false);
  exportSettings();
  TeskJxPluginRenderer renderer;
  renderer.setCameraPlugin(factory().getPlugin("physicalCamera"));
  ASSERT_NE(renderer.getCameraPlugin(), nullptr);
  jxPluginRenderer = &renderer;
  bool exportEnded = false;
  PluginSceneTeardown t;
  t.wrapperList = wrapperList;
  t.endSceneExport = [&] { exportEnded = true; };
  t.renderer = &renderer;
  t.factory = &factory();
  t.pluginManager = &pm;
  t.registry = &ParamRegistry::global();
  EXPECT_EQ(freeSessionPluginScene(t), 0);
  EXPECT_TRUE(exportEnded);
  EXPECT_EQ(renderer.getCameraPlugin(), nullptr);
  EXPECT_EQ(factory().getPluginCount(), 0);
  EXPECT_TRUE(factory().records.empty());
  EXPECT_EQ(wrapperList->NumRefs(), 0);
  EXPECT_EQ(pm.enumPlugins(nullptr), 0);
  EXPECT_EQ(ParamRegistry::global().count(), 0);
  // The host objects were only watched: they live on.
  EXPECT_EQ(INode::FindByHandle(node->GetHandle()), node);
  // A new session starts from plugin id 1.
  EXPECT_EQ(make("next", "Node")->id, 1u);
}

}  // namespace
