// Mesh proxies and scene references: the plugins they become, the proxy's file name through
// tags, asset paths and stripping, its animation offset, and the scene reference's mappings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_meshproxy.h"
#include "export/scene/node_export.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/geomtest.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;

namespace {

// The sink is a plain function, so its messages land in a variable at file scope. SetUp empties
// it, which lets a test count exactly the warnings it caused itself.
std::vector<std::string> warnings;
void collectWarning(const char* message) { warnings.push_back(message); }

// A proxy whose validity the test chooses (animated proxies are valid for one tick).
class ProxyObject : public HostObject<GeomObject> {
 public:
  ProxyObject() : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(kMeshProxyClassA, kMeshProxyClassB), u"Proxy") {}
  Interval ObjectValidity(TimeValue t) override { return animated ? Interval(t, t) : FOREVER; }
  bool animated = false;
};

// Built on the first call and then shared by all proxies of the process, so a test may change a
// proxy's values but not this description. The fixture addresses parameters by id alone, which is
// why many of them can carry the same one-letter name.
ParamBlockDesc2* proxyDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"proxy");
    desc->AddParam(0, u"file", TYPE_STRING);
    desc->AddParam(30, u"object_path", TYPE_STRING);
    for (int id : {2, 4, 5, 16, 29, 32, 49, 51}) desc->AddParam(ParamID(id), u"f", TYPE_FLOAT);
    for (int id : {3, 10, 15, 17, 18, 19, 20, 23, 28, 33, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48})
      desc->AddParam(ParamID(id), u"i", TYPE_INT);
    // The table parameters start without entries; proxy() gives 11 and 12 their length before it
    // writes into them.
    desc->AddParam(11, u"names", TYPE_STRING_TAB);
    for (int id : {12, 13, 14}) desc->AddParam(ParamID(id), u"t", TYPE_INT_TAB);
    return desc;
  }();
  return d;
}

ParamBlockDesc2* sceneRefDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"sceneref");
    for (int id : {1, 11, 12}) desc->AddParam(ParamID(id), u"s", TYPE_STRING);
    for (int id : {0, 2, 3, 4, 5, 8, 9, 10}) desc->AddParam(ParamID(id), u"i", TYPE_INT);
    for (int id : {6, 7}) desc->AddParam(ParamID(id), u"f", TYPE_FLOAT);
    return desc;
  }();
  return d;
}

class MeshProxyTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    warnings.clear();
    setGeometryWarningSink(collectWarning);
    SceneExportState::exportProxies = 1;
    installFileGeometryExport();
  }
  // The sink, the switches, the file resolutions, the translators and the current time belong to
  // the process, not to the fixture. Whatever stays set here would change the result of the next
  // test.
  void TearDown() override {
    setGeometryWarningSink(nullptr);
    SceneExportState::exportProxies = SceneExportState::stripPaths = 0;
    SceneExportState::useProductionSettings = 0;
    IFileResolutionManager::GetInstance()->reset();
    setMeshProxyExporter(nullptr);
    NodeTranslators::clearObjectTranslators();
    GetCOREInterface()->SetTime(0, FALSE);
    exporttest::ExportTest::TearDown();
    // The holder lets go last, after the base fixture has torn down, so objects made by proxy()
    // and sceneRef() outlive everything the base class still does with them. An object that
    // nothing else refers to is deleted at this point.
    keep.release();
  }
  // A null file leaves parameter 0 unset instead of storing an empty string, which is the case of
  // a proxy that names no file. The holder keeps the object alive even when no node refers to it.
  ProxyObject* proxy(const MCHAR* file) {
    auto* p = new ProxyObject();
    keep(p);
    IParamBlock2* b = p->AddParamBlock(proxyDesc());
    if (file) b->SetValue(0, 0, file);
    b->SetValue(2, 0, 1.5f);
    b->SetValue(5, 0, 1.0f);
    b->SetValue(18, 0, 100);
    b->SetValue(43, 0, 2);
    // The count has to come before the indexed writes below. In those the last argument is the
    // index in the table and the one before it the value, so table 12 becomes 0, 1 beside the
    // names Body, Hat.
    b->SetCount(11, 2);
    b->SetCount(12, 2);
    b->SetValue(11, 0, u"Body", 0);
    b->SetValue(11, 0, u"Hat", 1);
    b->SetValue(12, 0, 0, 0);
    b->SetValue(12, 0, 1, 1);
    return p;
  }
  // As with proxy(), a null path leaves the path parameter unset. The defaults are enabled
  // (parameter 0 is 1) and flip 2; the double quotes in parameter 12 are there to show how the
  // exporter rewrites them.
  HostObject<Object>* sceneRef(const MCHAR* path) {
    auto* o = new HostObject<Object>(GEOMOBJECT_CLASS_ID, Class_ID(kSceneReferenceClassA, kSceneReferenceClassB));
    keep(o);
    IParamBlock2* b = o->AddParamBlock(sceneRefDesc());
    if (path) b->SetValue(1, 0, path);
    b->SetValue(0, 0, 1);
    b->SetValue(2, 0, 2);
    b->SetValue(6, 0, 1.0f);
    b->SetValue(9, 0, 100);
    b->SetValue(12, 0, u"mtl \"red\"");
    return o;
  }
  // Calls the proxy exporter directly, without the geometry dispatch, at the host's current time.
  // Tests that depend on the frame therefore set the time first.
  TeskPlugin* exportProxy(INode* n, Object* p, const char* name = "proxy") {
    NodeUpdateFlags flags;
    return exportMeshProxy(n, p, name, nullptr, GetCOREInterface()->GetTime(), nullptr, &flags);
  }
  // The text starts with the parameter's type, so a comparison with "float 5" also fails when the
  // value is right but was written as an int.
  std::string value(TeskPlugin* p, const char* name) { return TUtils::formatParamValue(p->getParam(name), factory()); }
  exporttest::KeepAlive keep;
};

TEST_F(MeshProxyTest, AProxyAndASceneReferenceBecomeTheirPlugins) {
  INode* n = node(u"Statue");
  // Both spellings can be resolved, the stored one with its tag and the one with the node's name
  // put in, and they lead to different paths. The golden text thus shows which of them was used.
  IFileResolutionManager::GetInstance()->addResolution(u"statue_<nodename>.obj", kProxyAssetType,
                                                       u"/assets/statue_<nodename>.obj");
  IFileResolutionManager::GetInstance()->addResolution(u"statue_Statue.obj", kProxyAssetType,
                                                       u"/assets/statue_Statue.obj");
  n->SetObjectRef(proxy(u"statue_<nodename>.obj"));
  // The geometry dispatch hands the proxy over.
  TeskPlugin* p =
      exportGeometry(n, n->GetObjectRef(), "mesh_proxy", nullptr, 0, nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(p, nullptr);
  INode* r = node(u"Room");
  r->SetObjectRef(sceneRef(u"C:\\scenes\\room.tkscene"));
  int changed = 0;
  NodeUpdateFlags flags;
  flags.setFullExport();
  TeskPlugin* scene = exportNode(r, nullptr, nullptr, &flags, &changed);
  ASSERT_NE(scene, nullptr);
  EXPECT_STREQ(TUtils::pluginTypeName(scene), "TeskScene");
  golden::expectText(
      exporttest::withoutHandles(TUtils::dumpPlugin(factory(), p) + TUtils::dumpPlugin(factory(), scene)),
      "proxy_sceneref.txt");
}

TEST_F(MeshProxyTest, TheFileNameIsResolvedOrKeptAsTagged) {
  INode* n = node(u"Rock");
  // On node Rock the tag gives parts/rock_Rock.obj. If that cannot be resolved, the name stays
  // relative with the tag replaced; if it can, the full path is written; with stripping on, only
  // rock_Rock.obj is left of it.
  struct Case {
    bool resolvable, strip;
    const char* file;
  } cases[] = {
      {false, false, "string \"parts/rock_Rock.obj\""},
      {true, false, "string \"/lib/parts/rock_Rock.obj\""},
      {true, true, "string \"rock_Rock.obj\""},
  };
  for (const Case& c : cases) {
    IFileResolutionManager::GetInstance()->reset();
    if (c.resolvable)
      IFileResolutionManager::GetInstance()->addResolution(u"parts/rock_Rock.obj", kProxyAssetType,
                                                           u"/lib/parts/rock_Rock.obj");
    SceneExportState::stripPaths = c.strip;
    TeskPlugin* p = exportProxy(n, proxy(u"parts/rock_<nodename>.obj"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(value(p, "file"), c.file);
    // All cases export under the name "proxy", so the plugin has to go before the next case, which
    // would otherwise meet the one made here.
    factory().deletePluginAndParams(p, true);
  }
}

TEST_F(MeshProxyTest, TheAnimationOffsetFollowsTheFrameInAnInteractiveSession) {
  GetCOREInterface()->SetTime(10 * GetTicksPerFrame(), FALSE);
  // Each case has a base offset of 5 in parameter 4 and a factor of 2 in parameter 5, at frame 10.
  // The first gives 5 + 2 x 10 = 25. Type 3, production settings or an object that is not animated
  // each suffice to leave the plain 5.
  struct Case {
    int type, production;
    bool animated;
    const char* offset;
  } cases[] = {{0, 0, true, "float 25"}, {3, 0, true, "float 5"}, {0, 1, true, "float 5"}, {0, 0, false, "float 5"}};
  for (const Case& c : cases) {
    ProxyObject* o = proxy(u"a.obj");
    o->animated = c.animated;
    o->GetParamBlock(0)->SetValue(3, 0, c.type);
    o->GetParamBlock(0)->SetValue(4, 0, 5.0f);
    o->GetParamBlock(0)->SetValue(5, 0, 2.0f);
    SceneExportState::useProductionSettings = c.production;
    TeskPlugin* p = exportProxy(node(u"P"), o);
    EXPECT_EQ(value(p, "anim_offset"), c.offset) << c.type << " " << c.production << " " << c.animated;
    factory().deletePluginAndParams(p, true);
  }
}

TEST_F(MeshProxyTest, WithoutFileOrWithProxiesOffThereIsNoGeometry) {
  INode* n = node(u"P");
  EXPECT_EQ(exportProxy(n, proxy(nullptr)), nullptr);
  // The count is asserted first because the next line reads element 0, which does not exist when
  // no warning came.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("names no file"), std::string::npos);
  SceneExportState::exportProxies = 0;
  EXPECT_EQ(exportProxy(n, proxy(u"a.obj")), nullptr);
  // A null result alone would not show a plugin that was created and then abandoned; the lookup by
  // name covers both calls above.
  EXPECT_EQ(factory().getPlugin("proxy"), nullptr);
  NodeUpdateFlags flags;
  EXPECT_EQ(exportTeskScene(n, sceneRef(nullptr), "ref", &flags), nullptr);
}

TEST_F(MeshProxyTest, ASceneReferencesSwitchesMapAsTheRendererReadsThem) {
  INode* n = node(u"R");
  // The enabled switch is inverted: 1 gives disabled 0. The flip values are mapped and not copied:
  // 1 stays 1, 2 becomes 3, and 5, which has no counterpart, becomes 0.
  struct Case {
    int enabled, flip;
    const char *disabled, *flipped;
  } cases[] = {{1, 1, "int 0", "int 1"}, {0, 2, "int 1", "int 3"}, {1, 5, "int 0", "int 0"}};
  for (const Case& c : cases) {
    Object* o = sceneRef(u"a.tkscene");
    o->GetParamBlock(0)->SetValue(0, 0, c.enabled);
    o->GetParamBlock(0)->SetValue(2, 0, c.flip);
    NodeUpdateFlags flags;
    TeskPlugin* p = exportTeskScene(n, o, "ref", &flags);
    EXPECT_EQ(value(p, "disabled"), c.disabled);
    EXPECT_EQ(value(p, "flip_axis"), c.flipped);
    // Double quotes inside the text become single ones, so they cannot end the quoted string
    // early.
    EXPECT_EQ(value(p, "override_snippet"), "string \"mtl 'red'\"");
    EXPECT_EQ(p->getParam("override_filepath"), nullptr);
    factory().deletePluginAndParams(p, true);
  }
}

}  // namespace
