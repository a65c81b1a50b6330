// The bake view: the node's bake channel and dilations against the dump, the defaults of a node
// without the bake face, a node never exported, and a second export in one session.
#include <string>

#include <gtest/gtest.h>

#include "export/scene/bakeview.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/tests/golden.h"

namespace {

using TUtils::TeskPlugin;

class BakeViewTest : public exporttest::ExportTest {
 protected:
  static NodeUpdateFlags flags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  std::string value(const char* plugin, const char* name) {
    TeskPlugin* p = factory().getPlugin(plugin);
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  static ViewParams view() {
    ViewParams v;
    v.affineTM = Matrix3(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(5, -2, 30));
    v.fov = 1.25f;
    return v;
  }
};

TEST_F(BakeViewTest, BakeViewMatchesItsDump) {
  INode* baked = node(u"teapot");
  INodeBakeProperties* bake = GetNodeBakeProperties(baked);
  bake->SetBakeMapChannel(5);
  bake->SetNDilations(4);
  nodeRecordForWriting(baked)->nodePlugin = make("teapot@node_1", "Node");
  int channel = -1;
  TeskPlugin* p = exportBakeView(baked, flags(), channel, view());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getPluginName(), "bakeView");
  EXPECT_EQ(channel, 5);
  EXPECT_EQ(value("bakeUVWGenChannel", "uvw_channel"), "int 5");
  EXPECT_EQ(value("bakeView", "dilation"), "float 4");
  EXPECT_EQ(value("bakeView", "bake_node"), "plugin \"teapot@node_1\"");
  // The view's own angle, not a field of view the renderer would override.
  EXPECT_EQ(value("bakeView", "fov"), "float 1.25");
  golden::expectText(TUtils::dumpPluginScene(factory()), "bakeview.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(BakeViewTest, BakeViewDefaultsAndNodesNeverExported) {
  // A node without the bake face (or no node at all) bakes channel 3 with 2 dilations; a
  // node never exported gives no node plugin.
  for (INode* n : {node(u"plain"), static_cast<INode*>(nullptr)}) {
    SCOPED_TRACE(n ? "node" : "no node");
    int channel = -1;
    ASSERT_NE(exportBakeView(n, flags(), channel, view()), nullptr);
    EXPECT_EQ(channel, kDefaultBakeMapChannel);
    EXPECT_EQ(value("bakeUVWGenChannel", "uvw_channel"), "int 3");
    EXPECT_EQ(value("bakeView", "dilation"), "float 2");
    EXPECT_EQ(value("bakeView", "bake_node"), "plugin null");
    for (const char* range : {"u_min", "v_min"}) EXPECT_EQ(value("bakeView", range), "float 0");
    for (const char* range : {"u_max", "v_max"}) EXPECT_EQ(value("bakeView", range), "float 1");
    factory().deletePluginAndParams(factory().getPlugin("bakeView"), true);
    EXPECT_EQ(factory().getPlugin("bakeUVWGenChannel"), nullptr);
  }
}

TEST_F(BakeViewTest, BakeViewSecondExportKeepsBothPlugins) {
  INode* baked = node(u"box");
  INodeBakeProperties* bake = GetNodeBakeProperties(baked);
  bake->SetBakeMapChannel(2);
  int channel = -1;
  TeskPlugin* first = exportBakeView(baked, flags(), channel, view());
  ASSERT_NE(first, nullptr);
  const int params = first->getNumParams();
  bake->SetBakeMapChannel(7);
  bake->SetNDilations(9);
  EXPECT_EQ(exportBakeView(baked, flags(), channel, view()), first);
  EXPECT_EQ(channel, 7);  // handed back all the same
  EXPECT_EQ(first->getNumParams(), params);
  EXPECT_EQ(value("bakeView", "dilation"), "float 2");
  EXPECT_EQ(value("bakeUVWGenChannel", "uvw_channel"), "int 2");
}

}  // namespace
