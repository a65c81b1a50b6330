// Node plugins of scene nodes: a 20-node scene against its plugin-scene dump, the node-list
// visitors, re-export (kept, updated in place, replaced) with the command trace, shared
// geometry counts, nodes without an object and failing host reads.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "export/scene/geom_dispatch.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/sampledparams.h"
#include "plugins/tests/golden.h"

namespace {

using exporttest::ExportTest;
using TUtils::TeskPlugin;

// A host object with one parameter block whose parameter 0 is a node.
class BlockObject : public Object {
 public:
  // The block takes the address of desc, so desc has to be declared before block: members are
  // built in declaration order, and the parameter must be added before a block is made from the
  // descriptor.
  BlockObject() : desc(0, u"params", 0, nullptr, 0) {
    desc.AddParam(0, u"node", TYPE_INODE);
    block = new IParamBlock2(&desc, this);
  }
  // The destructor body runs before the members are destroyed, so the block goes while the
  // descriptor it was made from still exists.
  ~BlockObject() override { block->DeleteMe(); }
  IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block : nullptr; }
  ParamBlockDesc2 desc;
  IParamBlock2* block;
};

void expectGolden(const std::string& text, const std::string& file) { golden::expectText(text, file); }

// Much of what these tests touch is static or reached through global functions and outlives a
// test. SetUp gives each test known starting values and TearDown undoes what the tests install, so
// a new test that sets another global has to restore it too.
class NodeExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // Tests check exact warning counts, so messages from an earlier test must not be left in the
    // log.
    TheLog()->clear();
    // With hidden objects not rendered, a hidden node gets no plugin. The tests on hidden nodes
    // rely on this starting value.
    GetCOREInterface()->SetRendHidden(FALSE);
    GetCOREInterface()->SetTime(0, FALSE);
  }
  void TearDown() override {
    // These values belong to the process, not to the fixture: motion blur left on, or a use count
    // left behind, would change the results of the next test.
    SceneExportState::motionBlur = 0;
    geometryUseCounts().clear();
    geometryCache().clear();
    // One test sets the material translator to null to see what happens without it, so the wire
    // colour translator is put back here for the tests after it.
    NodeTranslators::material = exportWireColorMtl;
    NodeTranslators::clearObjectTranslators();
    // Objects before their nodes, as the base does.
    for (Object* o : meshes_) o->DeleteMe();
    ExportTest::TearDown();
  }

  // An editable mesh of n triangles in a strip.
  TriObject* mesh(int n) {
    TriObject* o = new TriObject();
    o->mesh.setNumVerts(n + 2);
    // The division is done on integers before the conversion, so vertices come in pairs: 0 is
    // (0,0), 1 is (0,1), 2 is (1,0), 3 is (1,1). That makes a strip one unit high in the z = 0
    // plane.
    for (int i = 0; i < n + 2; i++) o->mesh.setVert(i, float(i / 2), float(i % 2), 0.0f);
    o->mesh.setNumFaces(n);
    // Face i takes vertices i to i + 2, so the last face ends at vertex n + 1, which is why n + 2
    // vertices are set. For n = 2 the faces are (0,1,2) and (1,2,3).
    for (int i = 0; i < n; i++) o->mesh.faces[i].setVerts(i, i + 1, i + 2);
    // The fixture keeps the object and releases it in TearDown, even when several nodes refer to
    // it, so a test must not delete it itself.
    meshes_.push_back(o);
    return o;
  }
  INode* meshNode(const char16_t* name, Object* o, INode* parent = nullptr) {
    INode* n = node(name, parent);
    n->SetObjectRef(o);
    return n;
  }
  // Returned by value so that each export starts from a fresh set: exportNode gets a pointer to
  // the flags and can write to them, as the visibility test shows with bit 4.
  static NodeUpdateFlags fullFlags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  // Passes no previous plugin, so exportNode treats the node as exported for the first time. Tests
  // of re-export call exportNode directly with the plugin they got before.
  TeskPlugin* exportOnce(INode* n, int* changed = nullptr) {
    NodeUpdateFlags f = fullFlags();
    return exportNode(n, nullptr, nullptr, &f, changed);
  }
  // Keeps two results apart: "absent" means that the parameter was not set, or that there is no
  // plugin, while a parameter set to a null plugin reads "plugin null".
  std::string paramText(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  static std::string withPlaces(std::string text, const std::vector<INode*>& nodes) {
    return exporttest::withNodePlaces(std::move(text), nodes);
  }

 private:
  std::vector<Object*> meshes_;
};

// ---- Names, visibility and renderability ----

TEST_F(NodeExportTest, NodeExportNamesAreUtf8NameAndHandle) {
  INode* box = node(u"Box001");
  // The name mixes character lengths: U+00E4 becomes the two bytes C3 A4 and U+20AC the three
  // bytes E2 82 AC, so a conversion through a one-byte code page would fail the comparison below.
  INode* umlaut = node(u"Kugel_\u00e4\u20ac");
  INode* unnamed = node(u"");
  EXPECT_EQ(std::string(nodePluginName(box).ptr()), "Box001@node_" + std::to_string(box->GetHandle()));
  EXPECT_EQ(std::string(nodePluginName(umlaut).ptr()),
            "Kugel_\xc3\xa4\xe2\x82\xac@node_" + std::to_string(umlaut->GetHandle()));
  // An empty name is kept empty, and the handle alone makes the plugin name unique.
  EXPECT_EQ(std::string(nodePluginName(unnamed).ptr()), "@node_" + std::to_string(unnamed->GetHandle()));
}

TEST_F(NodeExportTest, NodeExportVisibilityInheritsOrNotAndIsClamped) {
  INode* parent = node(u"parent");
  INode* child = node(u"child", parent);
  parent->SetVisibility(0, 0.5f);
  // Outside the range 0 to 1 on purpose. Without inheritance the node's own 2.0 has to come back
  // as 1.0, and further down -1.0 as 0.0.
  child->SetVisibility(0, 2.0f);
  Interval valid = FOREVER;
  child->SetInheritVisibility(FALSE);
  EXPECT_FLOAT_EQ(getNodeVisibility(child, 0, &valid), 1.0f);
  child->SetInheritVisibility(TRUE);
  float inherited = getNodeVisibility(child, 0, &valid);
  // With inheritance the expected value is the host's own answer for the child, not a product
  // worked out here. The next line adds only the upper bound.
  EXPECT_FLOAT_EQ(inherited, child->GetVisibility(0));
  EXPECT_LE(inherited, 1.0f);
  child->SetInheritVisibility(FALSE);
  child->SetVisibility(0, -1.0f);
  EXPECT_FLOAT_EQ(getNodeVisibility(child, 0, &valid), 0.0f);
  // A null node counts as invisible and must not be dereferenced.
  EXPECT_FLOAT_EQ(getNodeVisibility(nullptr, 0, &valid), 0.0f);
}

TEST_F(NodeExportTest, NodeExportRenderableNeedsObjectRenderableAndShown) {
  INode* n = meshNode(u"n", mesh(1));
  EXPECT_EQ(isNodeRenderable(nullptr), 0);
  // A node without an object is not renderable, although it is neither hidden nor switched off.
  EXPECT_EQ(isNodeRenderable(node(u"empty")), 0);
  EXPECT_EQ(isNodeRenderable(n), 1);
  n->SetRenderable(FALSE);
  EXPECT_EQ(isNodeRenderable(n), 0);
  // Switched on again before hiding, so that the last check fails for the hidden state alone.
  n->SetRenderable(TRUE);
  n->SetNodeHidden(TRUE, TRUE);
  EXPECT_EQ(isNodeRenderable(n), 0);
}

// ---- The 20-node scene ----

TEST_F(NodeExportTest, NodeExportTwentyNodeSceneMatchesItsDump) {
  // Motion blur has to be on before the export for the moving node to get its three transform
  // samples.
  SceneExportState::motionBlur = 1;
  // The three meshes differ in face count (2, 3 and 4), which keeps them apart in the dump. This
  // one is used by four nodes, and the geometry count further down depends on that.
  TriObject* shared = mesh(2);
  TriObject* sphere = mesh(3);
  TriObject* member = mesh(4);
  std::vector<INode*> nodes;
  // Keeps the nodes in creation order, which is the order of the export loop and of the list
  // handed to withPlaces. A node made without add would be missing from both.
  auto add = [&](INode* n) {
    nodes.push_back(n);
    return n;
  };
  INode* box1 = add(meshNode(u"Box001", shared));
  INode* box2 = add(meshNode(u"Box002", shared));
  INode* box3 = add(meshNode(u"Box003", shared));
  box2->SetNodeTM(0, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}));
  // The first three vectors are the axes and the last is the position: x turns to +y and y to -x,
  // a quarter turn about z, placed at (0, 20, 5).
  box3->SetNodeTM(0, Matrix3({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 20, 5}));
  // A wire colour of its own gives this box another material than the first two, which the
  // material comparison below relies on.
  box3->SetWireColor(0x0000ff);
  INode* sphere1 = add(meshNode(u"Sphere001", sphere));
  sphere1->SetVisibility(0, 0.5f);
  sphere1->SetGBufID(7);
  INode* hidden = add(meshNode(u"Hidden001", sphere));
  hidden->SetNodeHidden(FALSE, TRUE);
  INode* noRender = add(meshNode(u"NoRender001", sphere));
  noRender->SetRenderable(FALSE);
  INode* noCamera = add(meshNode(u"NoCamera001", sphere));
  noCamera->SetPrimaryVisibility(FALSE);
  INode* props = add(meshNode(u"Props001", sphere));
  // The buffer covers the cases of the user property filter: renderer keys that are dropped,
  // blanks around '=', an empty line, and a last entry with neither a value nor a line end. What
  // remains is "foo=bar;  colour=red ;flag;".
  props->SetUserPropBuffer(
      u"Tesk_MoBlur_GeomSamples = 3\r\nfoo = bar\r\n  colour =  red \r\nIgnore_In_TeskJx=1\r\n\r\nflag");
  INode* group1 = add(node(u"Group01"));
  group1->SetGroupHead(TRUE);
  INode* m1 = add(meshNode(u"GMember01", member, group1));
  INode* m2 = add(meshNode(u"GMember02", member, group1));
  INode* group2 = add(node(u"Group02", group1));
  group2->SetGroupHead(TRUE);
  group2->SetGroupMember(TRUE);
  INode* m3 = add(meshNode(u"GMember03", sphere, group2));
  INode* m4 = add(meshNode(u"GMember04", shared, group2));
  for (INode* m : {m1, m2, m3, m4}) m->SetGroupMember(TRUE);
  INode* empty = add(node(u"Empty001"));
  INode* moving = add(meshNode(u"Moving001", member));
  moving->SetNodeTMKey(0, Matrix3(1));
  // Two different keys, at frames 0 and 10, make the transform animated. The node rises by 30 over
  // those frames.
  moving->SetNodeTMKey(10 * GetTicksPerFrame(), Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 30}));
  // The sample count takes effect only with the default switched off. Props001 above sets the same
  // count without that switch.
  moving->SetUserPropBuffer(u"Tesk_MoBlur_DefaultGeomSamples=false\r\nTesk_MoBlur_GeomSamples=3");
  INode* child = add(meshNode(u"Child001", member, box2));
  INode* inheriting = add(meshNode(u"Inheriting001", member, sphere1));
  // The parent is half visible, so this node's visibility comes from the pair and not from its own
  // value alone.
  inheriting->SetInheritVisibility(TRUE);
  INode* invisible = add(meshNode(u"Invisible001", member));
  invisible->SetVisibility(0, 0.0f);
  add(meshNode(u"Kugel_\u00e4", sphere));
  ASSERT_EQ(nodes.size(), 20u);

  for (INode* n : nodes) {
    // Group heads are not exported by themselves here. They are needed for the group list at the
    // end of the test, which is filled from their members.
    if (n->IsGroupHead()) continue;
    int changed = 0;
    TeskPlugin* p = exportOnce(n, &changed);
    EXPECT_EQ(p != nullptr, n != hidden) << TUtils::CharString(n->GetName()).ptr();
    // The hidden node has no earlier plugin that could be removed, so its export reports no
    // change. Compare the hidden node test below, where a plugin is removed and changed becomes 1.
    EXPECT_EQ(changed, n == hidden ? 0 : 1);
  }
  factory().commitChanges();
  // Plugin names end in node handles, so the dump goes through withPlaces before it is compared
  // with the stored text.
  expectGolden(withPlaces(TUtils::dumpPluginScene(factory()), nodes), "node_scene20.txt");

  // What the dump shows, stated: instances share one geometry counted per node, the hidden
  // node is registered without a plugin, the empty node has no geometry and a warning.
  TeskPlugin* g =
      TUtils::asTeskPlugin(findNodeRecord(box1)->nodePlugin->getParam("geometry")->getObject(0, 0, nullptr));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(geometryUseCounts()[g], 4);  // three boxes and GMember04
  EXPECT_EQ(findNodeRecord(hidden), nullptr);
  PluginRecord* hiddenRecord = factory().getRecord(hidden);
  ASSERT_NE(hiddenRecord, nullptr);
  EXPECT_EQ(hiddenRecord->plugin, nullptr);
  // The parameter is written with a null plugin rather than left out, so the text is "plugin null"
  // and not "absent".
  EXPECT_EQ(paramText(findNodeRecord(empty)->nodePlugin, "geometry"), "plugin null");
  ASSERT_EQ(TheLog()->count(SYSLOG_WARN), 1);
  EXPECT_NE(TheLog()->texts(SYSLOG_WARN)[0].find("\"Empty001\" has no object"), std::string::npos);
  EXPECT_EQ(paramText(findNodeRecord(props)->nodePlugin, "user_attributes"), "string \"foo=bar;  colour=red ;flag;\"");
  EXPECT_EQ(paramText(findNodeRecord(sphere1)->nodePlugin, "objectID"), "int 7");
  // A first export leaves out an object ID of 0. An update of an existing plugin writes it, as the
  // re-export test shows.
  EXPECT_EQ(paramText(findNodeRecord(box1)->nodePlugin, "objectID"), "absent");
  EXPECT_EQ(paramText(findNodeRecord(noRender)->nodePlugin, "visible"), "int 0");
  EXPECT_EQ(paramText(findNodeRecord(invisible)->nodePlugin, "visible"), "int 0");
  // Half visible still counts as visible: the flag is 0 for the node that is not renderable and
  // for the one with visibility 0, and 1 for 0.5.
  EXPECT_EQ(paramText(findNodeRecord(sphere1)->nodePlugin, "visible"), "int 1");
  EXPECT_EQ(paramText(findNodeRecord(noCamera)->nodePlugin, "primary_visibility"), "int 0");
  // The moving node's transform is sampled with its own count; a still node has one sample.
  auto* tm = dynamic_cast<AnimatedParameterInterface*>(findNodeRecord(moving)
                                                           ->nodePlugin->getParam("transform")
                                                           ->newInterface(AnimatedParameterInterface::kInterfaceID));
  // The cast gives null when the parameter offers no animated interface, so this has to stop the
  // test before the pointer is used.
  ASSERT_NE(tm, nullptr);
  EXPECT_TRUE(tm->isAnimated());
  EXPECT_EQ(tm->getNumSamples(), 3);
  EXPECT_EQ(paramText(findNodeRecord(moving)->nodePlugin, "nsamples"), "int 3");
  EXPECT_EQ(paramText(findNodeRecord(child)->nodePlugin, "nsamples"), "int 1");
  // Materials fall back to the wire colour, shared per colour.
  EXPECT_EQ(paramText(findNodeRecord(box1)->nodePlugin, "material"),
            paramText(findNodeRecord(box2)->nodePlugin, "material"));
  EXPECT_NE(paramText(findNodeRecord(box1)->nodePlugin, "material"),
            paramText(findNodeRecord(box3)->nodePlugin, "material"));

  // Group lists: the members of both groups, recursively, in child order.
  TUtils::DefPluginListParam list("nodes", 0);
  NodesToPlugListIterator it(&list, 0);
  it.iterate(group1);
  std::vector<std::string> names;
  for (int i = 0; i < list.getPlugins().count(); i++) names.push_back(factory().getSceneName(list.getPlugins()[i]));
  std::vector<std::string> expected;
  // GMember01 and GMember02 come first, then the two members of the nested Group02. Neither group
  // head appears in the list itself.
  for (INode* m : {m1, m2, m3, m4}) expected.push_back(nodePluginName(m).ptr());
  EXPECT_EQ(names, expected);
}

// ---- Node lists ----

// Records what the visitors hand on.
class RecordingIterator : public GroupNodesHFIterator {
 public:
  // Called by the base class for each plugin it visits. The pair is stored even when plugin is
  // null, so a test can see that a node without a plugin was visited too.
  void processPlugin(INode* node, TeskPlugin* plugin) override { seen.push_back({node, plugin}); }
  std::vector<std::pair<INode*, TeskPlugin*>> seen;
};

TEST_F(NodeExportTest, NodeExportListVisitorsWalkGroupsAndFurtherPlugins) {
  INode* head = node(u"head");
  head->SetGroupHead(TRUE);
  INode* a = node(u"a", head);
  INode* b = node(u"b", head);
  TeskPlugin* pa = make("a_plugin", "Node");
  TeskPlugin* hair = make("b_hair", "Node");
  // The record is filled by hand instead of by an export, so the walk can be checked with known
  // plugins.
  nodeRecordForWriting(a)->nodePlugin = pa;
  // Node b gets only an additional plugin and has no plugin in its record, which is the case that
  // yields two visits below.
  NodePluginsMap::global().add(b, hair);
  RecordingIterator rec;
  rec.iterate(nullptr);
  EXPECT_TRUE(rec.seen.empty());
  rec.iterate(head);
  using Seen = std::vector<std::pair<INode*, TeskPlugin*>>;
  // Node b is handed on twice: first with its own plugin, which is null, then with the additional
  // one. The head itself is not in the list.
  EXPECT_EQ(rec.seen, (Seen{{a, pa}, {b, nullptr}, {b, hair}}));

  // Appending to a plugin list skips nodes without a plugin unless asked to export them,
  // which needs the render view.
  TUtils::DefPluginListParam list("nodes", 0);
  NodesToPlugListIterator toList(&list, 1);
  toList.iterate(head);
  // Three visits give two entries: a_plugin and b_hair are appended, and the null plugin of b is
  // skipped because no render view is set yet.
  EXPECT_EQ(list.getPlugins().count(), 2);
  // With an object and a render view, b can be exported during the walk. Its new Node plugin then
  // takes the place of the null one.
  b->SetObjectRef(mesh(1));
  ViewParams view;
  SceneExportState::renderView = &view;
  TUtils::DefPluginListParam list2("nodes", 0);
  NodesToPlugListIterator exporting(&list2, 1);
  exporting.iterate(head);
  // The pointer refers to a local variable, so it is cleared before the next ASSERT, which could
  // leave the test early.
  SceneExportState::renderView = nullptr;
  // The order is a_plugin, the newly exported plugin of b, then b_hair, so index 1 below is the
  // one made by the walk.
  ASSERT_EQ(list2.getPlugins().count(), 3);
  EXPECT_STREQ(factory().getSceneName(list2.getPlugins()[1]), nodePluginName(b).ptr());
  EXPECT_EQ(list2.getOutputNames()[1], nullptr);
}

// A renderer's override material as the lookup reads it.
class FixedOverride : public NodeMtlOverride {
 public:
  int isOverrideOn() override { return on; }
  Mtl* overrideMtl() override { return mtl; }
  // Compares by identity: exactly one node can be excluded, and with excluded left null no real
  // node is.
  int excludesNode(INode* node) override { return node == excluded; }
  int on = 1;
  Mtl* mtl = nullptr;
  INode* excluded = nullptr;
};

TEST_F(NodeExportTest, NodeExportRenderMaterialOverrides) {
  INode* n = node(u"n");
  INode* other = node(u"other");
  Mtl* own = reinterpret_cast<Mtl*>(uintptr_t(0x10));
  // Made-up addresses are enough because the materials are only passed on and compared. Reading
  // through one of them would crash.
  Mtl* prod = reinterpret_cast<Mtl*>(uintptr_t(0x20));
  Mtl* jx = reinterpret_cast<Mtl*>(uintptr_t(0x30));
  FixedOverride production, interactive;
  production.mtl = prod;
  interactive.mtl = jx;
  production.excluded = interactive.excluded = other;
  EXPECT_EQ(getNodeRenderMtl(nullptr), nullptr);
  EXPECT_EQ(getNodeRenderMtl(n), nullptr);  // no material, no override installed
  NodeMtlOverrides::production = &production;
  NodeMtlOverrides::interactive = &interactive;
  struct Case {
    int useProduction, renderer, on;
    INode* node;
    Mtl* expected;
  };
  // The production override counts when production settings are used, the interactive one when
  // they are not and a current renderer is set. With neither, or with the override off or the node
  // excluded, the result is the node's own material, which is null here.
  const Case cases[] = {
      {1, 0, 1, n, prod},    {1, 0, 1, other, nullptr}, {1, 0, 0, n, nullptr}, {0, 1, 1, n, jx},
      {0, 0, 1, n, nullptr}, {0, 1, 1, other, nullptr}, {0, 1, 0, n, nullptr},
  };
  for (const Case& c : cases) {
    SceneExportState::useProductionSettings = c.useProduction;
    SceneExportState::currentRenderer = c.renderer ? &renderer : nullptr;
    // Both overrides are switched together, so a wrong choice between them shows in the returned
    // material and not in a missing one.
    production.on = interactive.on = c.on;
    EXPECT_EQ(getNodeRenderMtl(c.node), c.expected) << c.useProduction << c.renderer << c.on;
  }
  (void)own;
  // The overrides are local objects, so the static pointers must be cleared before the function
  // ends.
  NodeMtlOverrides::production = NodeMtlOverrides::interactive = nullptr;
}

// ---- Re-export ----

TEST_F(NodeExportTest, NodeExportReexportKeepsUpdatesInPlaceOrReplaces) {
  INode* n = meshNode(u"Box", mesh(2));
  TeskPlugin* first = exportOnce(n);
  ASSERT_NE(first, nullptr);
  factory().commitChanges();
  // Empties the trace of the first export, so that the commands compared below come from the
  // re-exports only.
  queue().clearBuffer();
  const std::string name = nodePluginName(n).ptr();

  // Nothing to do: the plugin is returned and nothing reaches the engine.
  for (int level : {0}) {
    NodeUpdateFlags f;
    f.setLevel(level);
    f.partFlags = 0x20;
    // Starts at 1 to prove that exportNode resets the value to 0 when nothing was done, rather
    // than leaving it untouched.
    int changed = 1;
    EXPECT_EQ(exportNode(n, nullptr, first, &f, &changed), first);
    EXPECT_EQ(changed, 0);
  }
  factory().commitChanges();
  // With nothing changed, commitChanges does not even send its "commit" line.
  EXPECT_TRUE(queued().empty()) << ::testing::PrintToString(queued());

  // A moved node in a live local session: the same plugin, updated in place.
  SceneExportState::currentRenderer = &renderer;
  factory().liveSession = 1;
  n->SetNodeTM(0, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}));
  NodeUpdateFlags move;
  // Both flags say that the node moved. The same pair is used again for the distributed case and
  // in the displacement test.
  move.nodeFlags = 1;
  move.partFlags = 1;
  int changed = 0;
  TeskPlugin* updated = exportNode(n, nullptr, first, &move, &changed);
  EXPECT_EQ(updated, first);
  EXPECT_EQ(changed, 1);
  EXPECT_NE(paramText(updated, "transform").find("(5 0 0)"), std::string::npos) << paramText(updated, "transform");
  // The matrix is read as twelve floats, three for each axis and then the position, so index 9 is
  // the x position, 5 here.
  EXPECT_EQ(getNodeRecordTM(n).m[9], 5.0f);
  // An update of an unchanged node writes the values a first export leaves out.
  EXPECT_EQ(paramText(updated, "objectID"), "int 0");
  EXPECT_EQ(paramText(updated, "user_attributes"), "string \"\"");
  factory().commitChanges();
  std::vector<std::string> lines = queued();
  // Only the change of the first parameter is announced; the engine reads the rest again.
  EXPECT_EQ(lines, (std::vector<std::string>{"set " + name + " transform", "commit"}));
  queue().clearBuffer();

  // Rendering distributed, the plugin is made anew under the same name.
  factory().liveSession = 0;
  renderer.distributed = 1;
  // Set along with the renderer's own flag: with the live session off and both of these on, the
  // export replaces the plugin instead of updating it.
  factory().distributedRendering = 1;
  // Moved once more, from 5 to 7, so that there is a change to export.
  n->SetNodeTM(0, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 0, 0}));
  NodeUpdateFlags again = move;
  TeskPlugin* replaced = exportNode(n, nullptr, updated, &again, &changed);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(changed, 1);
  // The name now leads to the new plugin and the node's record follows it. The pointer in updated
  // is not used from here on.
  EXPECT_EQ(factory().getPlugin(name.c_str()), replaced);
  EXPECT_EQ(findNodeRecord(n)->nodePlugin, replaced);
  factory().commitChanges();
  lines = queued();
  // The old plugin leaves the engine before the new one of the same name is created.
  std::vector<std::string> expected = {"delete " + name, "create " + name + " Node"};
  // A newly created plugin announces each of its parameters, while the update in place above
  // announced just the transform. The lists are compared whole, so the order counts as well.
  for (const char* p : {"transform", "nsamples", "objectID", "visible", "primary_visibility", "geometry", "material",
                        "user_attributes"})
    expected.push_back("set " + name + " " + p);
  expected.push_back("commit");
  EXPECT_EQ(lines, expected);
  // The geometry stayed shared and counted once.
  TeskPlugin* g = TUtils::asTeskPlugin(replaced->getParam("geometry")->getObject(0, 0, nullptr));
  // Releasing the old plugin and counting the new one must balance: a 2 would mean that the old
  // use was not given back, and a 0 that the new one was not counted.
  EXPECT_EQ(geometryUseCounts()[g], 1);
}

TEST_F(NodeExportTest, NodeExportVisibilityChangeMarksWrappersAndQueuesWhilePending) {
  INode* n = meshNode(u"Box", mesh(2));
  TeskPlugin* first = exportOnce(n);
  n->SetVisibility(0, 0.5f);
  NodeUpdateFlags f;
  // Bit 1 alone, with nodeFlags left at 0, is enough for exportNode to look at the visibility
  // again.
  f.partFlags = 1;
  int changed = 0;
  TeskPlugin* again = exportNode(n, nullptr, first, &f, &changed);
  EXPECT_NE(again, nullptr);
  // exportNode sets bit 4 in the caller's flags once it finds the visibility changed. The caller
  // can see this because the flags are passed by pointer.
  EXPECT_TRUE(f.partFlags & 4);
  EXPECT_EQ(changed, 1);
  EXPECT_FLOAT_EQ(getNodeRecordVisibility(n), 0.5f);

  // While changes are collected the node is only queued.
  PendingSceneChanges::global().active = 1;
  NodeUpdateFlags g = fullFlags();
  // While active is set, even a full export returns the plugin it was given and does no work. The
  // node is remembered by its handle for later.
  EXPECT_EQ(exportNode(n, nullptr, again, &g, &changed), again);
  // Switched off before the checks, since the ASSERT that follows can end the test early and this
  // object is shared by the process.
  PendingSceneChanges::global().active = 0;
  ASSERT_EQ(PendingSceneChanges::global().nodes().size(), 1u);
  EXPECT_EQ(PendingSceneChanges::global().nodes()[0].handle, n->GetHandle());
  // The queue is global as well, and the fixture does not empty it.
  PendingSceneChanges::global().clear();
}

TEST_F(NodeExportTest, NodeExportHiddenNodeIsRemovedAndRegisteredWithoutPlugin) {
  INode* n = meshNode(u"Box", mesh(2));
  TeskPlugin* first = exportOnce(n);
  ASSERT_NE(first, nullptr);
  // Fetched before the removal. After it, the pointer serves only as the key of the use count and
  // is not dereferenced.
  TeskPlugin* g = TUtils::asTeskPlugin(first->getParam("geometry")->getObject(0, 0, nullptr));
  n->SetNodeHidden(FALSE, TRUE);
  GetCOREInterface()->SetRendHidden(TRUE);
  NodeUpdateFlags shown = fullFlags();
  // The hidden state alone does not remove a plugin: with hidden objects rendered, the existing
  // plugin comes back.
  EXPECT_EQ(exportNode(n, nullptr, first, &shown, nullptr), first);  // hidden objects are rendered
  GetCOREInterface()->SetRendHidden(FALSE);
  NodeUpdateFlags f = fullFlags();
  int changed = 0;
  EXPECT_EQ(exportNode(n, nullptr, findNodeRecord(n)->nodePlugin, &f, &changed), nullptr);
  // Removing an existing plugin counts as a change, unlike the export of a hidden node that had
  // none.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(findNodeRecord(n), nullptr);
  // Removing the node's plugin gives back its use of the geometry, so the count falls from 1 to 0.
  EXPECT_EQ(geometryUseCounts()[g], 0);
  ASSERT_NE(factory().getRecord(n), nullptr);
  // The node stays registered with a null plugin, while its node record is gone: the two are kept
  // separately.
  EXPECT_EQ(factory().getRecord(n)->plugin, nullptr);
}

TEST_F(NodeExportTest, NodeExportSharedGeometryTurnsDynamicUnlessTheNodeSaysOtherwise) {
  struct Case {
    int faces;
    const char16_t* props;
    int dynamic;
  };
  // The limit lies between 150000 and 150001 faces: 150000 stays static and one more turns
  // dynamic. In the third case the large mesh stays static because of the user property.
  const Case cases[] = {{150001, u"", 1}, {150000, u"", 0}, {150001, u"Tesk_Mesh_Geometry=1", 0}};
  for (const Case& c : cases) {
    TriObject* shared = mesh(c.faces);
    INode* a = meshNode(u"a", shared);
    INode* b = meshNode(u"b", shared);
    // Set on the second node only. Its export is the one that finds the geometry shared, so its
    // property decides.
    b->SetUserPropBuffer(c.props);
    exportOnce(a);
    TeskPlugin* pb = exportOnce(b);
    ASSERT_NE(pb, nullptr);
    std::string geometry = paramText(pb, "geometry");
    TeskPlugin* g = TUtils::asTeskPlugin(pb->getParam("geometry")->getObject(0, 0, nullptr));
    ASSERT_NE(g, nullptr) << geometry;
    EXPECT_EQ(paramText(g, "dynamic_geometry"), "int " + std::to_string(c.dynamic)) << c.faces;
    endSceneExport();
    // Each case starts without plugins of the one before, otherwise the next mesh could meet
    // leftovers in the factory.
    for (TeskPlugin* p : factory().getPluginsByName()) factory().deletePlugin(p);
    // The counts are keyed by plugin pointer, and a later plugin may get the address of a deleted
    // one, so they must not outlast the plugins.
    geometryUseCounts().clear();
    geometryCache().clear();
  }
}

TEST_F(NodeExportTest, NodeExportRegistersNodesAndKeepsGeometryAtLevelZero) {
  INode* box = meshNode(u"Box", mesh(2));
  INode* empty = node(u"Empty");
  TeskPlugin* first = exportOnce(box);
  exportOnce(empty);
  // Static meshes are registered with the last flag 0, other nodes with 1.
  for (auto [n, flag] : {std::pair<INode*, int>{box, 0}, {empty, 1}}) {
    PluginRecord* r = factory().getRecord(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->plugin, findNodeRecord(n)->nodePlugin);
    EXPECT_EQ(r->category, kCategoryGeometryNode);
    // Both nodes are still, and they are registered as valid for the whole time range.
    EXPECT_EQ(r->validStart, TIME_NegInfinity);
    EXPECT_EQ(r->validEnd, TIME_PosInfinity);
    EXPECT_EQ(r->extraB, flag);
  }
  // Level 0 with a material change keeps the geometry without evaluating the node.
  box->ResetEvalCounts();
  NodeUpdateFlags f;
  // Bit 2 stands for the material. The level is left at its default, and the transform and
  // visibility bit is not set.
  f.partFlags = 2;
  int changed = 0;
  TeskPlugin* again = exportNode(box, nullptr, first, &f, &changed);
  // No evaluation at all means that the geometry comes from the previous plugin, which the next
  // line confirms.
  EXPECT_EQ(box->EvalCountTotal(), 0);
  EXPECT_EQ(paramText(again, "geometry"), paramText(first, "geometry"));
  EXPECT_EQ(changed, 1);
}

TEST_F(NodeExportTest, NodeExportUnwrapsTheNodesMaterialWrappers) {
  TeskPlugin* nodePlugin = make("Box@node_1", "Node");
  TeskPlugin* base = make("base", "MtlSingleBRDF");
  TeskPlugin* wrapper = make("Box@node_1_mtlwrapper_teskprops", "MtlWrapper");
  TeskPlugin* stats = make("stats", "MtlRenderStats");
  // Also an MtlWrapper, but its name does not begin with the node's name. It therefore counts as a
  // material of the user and is not unwrapped.
  TeskPlugin* foreign = make("other_mtlwrapper", "MtlWrapper");
  ASSERT_TRUE(nodePlugin && base && wrapper && stats && foreign);
  auto link = [](TeskPlugin* from, const char* param, TeskPlugin* to) {
    from->setParameter(ParamRegistry::add(new TUtils::DefPluginParam(param, static_cast<Plugin*>(to), nullptr, 0)));
  };
  // A value that is not null, to prove that top is written even when the node has no material
  // parameter.
  TeskPlugin* top = reinterpret_cast<TeskPlugin*>(uintptr_t(1));
  EXPECT_EQ(unwrapNodeMaterial(nodePlugin, &top), nullptr);
  EXPECT_EQ(top, nullptr);
  link(wrapper, "base_material", base);
  // Builds the chain stats, wrapper, base. Unwrapping from stats has to pass both levels to reach
  // base.
  link(stats, "base_mtl", wrapper);
  link(foreign, "base_material", base);
  struct Case {
    TeskPlugin* material;
    TeskPlugin* expected;
  };
  const Case cases[] = {{base, base}, {wrapper, base}, {stats, base}, {foreign, foreign}};
  for (const Case& c : cases) {
    link(nodePlugin, "material", c.material);
    EXPECT_EQ(unwrapNodeMaterial(nodePlugin, &top), c.expected) << factory().getSceneName(c.material);
    // The second result is the plugin that the node holds directly, before anything is unwrapped.
    EXPECT_EQ(top, c.material);
  }
}

// ---- Failures ----

TEST_F(NodeExportTest, NodeExportFailingBlockReadWarnsAndGivesNoNode) {
  // Made outside the fixture's list and without a node of its own, so the test releases it itself
  // at the end.
  BlockObject* o = new BlockObject();
  INode* held = node(u"held");
  o->block->SetValue(0, 0, held);
  EXPECT_EQ(getObjectParamNode(o), held);
  EXPECT_EQ(getObjectParamNode(nullptr), nullptr);
  o->block->SetThrowOnRead(0);
  // The exception from the block must not get out of getObjectParamNode: it becomes a null result
  // and one warning.
  EXPECT_EQ(getObjectParamNode(o), nullptr);
  // Exactly one, so neither the successful read nor the null object logged anything.
  ASSERT_EQ(TheLog()->count(SYSLOG_WARN), 1);
  EXPECT_NE(TheLog()->texts(SYSLOG_WARN)[0].find("could not be read"), std::string::npos);
  o->DeleteMe();
}

TEST_F(NodeExportTest, NodeExportWithoutMaterialTranslatorLeavesMaterialNull) {
  NodeTranslators::material = nullptr;
  INode* n = meshNode(u"Box", mesh(2));
  TeskPlugin* p = exportOnce(n);
  ASSERT_NE(p, nullptr);
  // The material parameter is still written, with a null plugin, and the geometry is exported as
  // usual.
  EXPECT_EQ(paramText(p, "material"), "plugin null");
  EXPECT_NE(paramText(p, "geometry"), "plugin null");
}

}  // namespace

// ---- Translators of particular objects ----

namespace {
// The lambdas installed as translators capture nothing, so they exchange data with the test
// through these static members. The test clears calls and sets the plugins before it uses them.
struct TranslatorCalls {
  static inline std::vector<std::string> calls;
  static inline TeskPlugin* result = nullptr;
  static inline TeskPlugin* displaced = nullptr;
};
}  // namespace

TEST_F(NodeExportTest, NodeExportHandsObjectsAndModifiersToTheirTranslators) {
  INode* n = meshNode(u"Special", mesh(2));
  TranslatorCalls::calls.clear();
  TranslatorCalls::result = make("Special@instancer", "Instancer");
  NodeTranslators::hairNodes = [](INode*, TimeValue, NodeUpdateFlags, int*) {
    TranslatorCalls::calls.push_back("hair");
  };
  // The first slot declines, the third takes the node: its result stands for the node.
  NodeTranslators::objectTranslators[0] = [](INode*, Object*, const char* name, View*, TimeValue, TeskPlugin*,
                                             NodeUpdateFlags, int* took) -> TeskPlugin* {
    // The name is recorded to check that a translator receives the same text as nodePluginName
    // gives.
    TranslatorCalls::calls.push_back(std::string("declined ") + name);
    *took = 0;
    return nullptr;
  };
  // Slot 1 stays empty, so this also checks that a gap between two translators is passed over.
  NodeTranslators::objectTranslators[2] = [](INode*, Object*, const char*, View*, TimeValue, TeskPlugin*,
                                             NodeUpdateFlags, int* took) -> TeskPlugin* {
    TranslatorCalls::calls.push_back("took");
    *took = 1;
    return TranslatorCalls::result;
  };
  int changed = 0;
  EXPECT_EQ(exportOnce(n, &changed), TranslatorCalls::result);
  EXPECT_EQ(changed, 1);
  const std::string name = nodePluginName(n).ptr();
  // The order is part of the check: the hair step runs first, then the slots by index until one
  // sets took.
  EXPECT_EQ(TranslatorCalls::calls, (std::vector<std::string>{"hair", "declined " + name, "took"}));
  EXPECT_EQ(factory().getPlugin(name.c_str()), nullptr) << "no Node plugin of its own";

  // Without object translators the node goes on; a mesh light stands for it at once.
  NodeTranslators::clearObjectTranslators();
  // A result that is not null ends the export, and it is returned in place of a Node plugin.
  NodeTranslators::lightMesh = [](INode*, View*, NodeUpdateFlags*, TeskPlugin*) { return TranslatorCalls::result; };
  EXPECT_EQ(exportOnce(n), TranslatorCalls::result);

  // The displaced geometry replaces the mesh and narrows the validity; the displacement step
  // is asked to remake only when the transform or the geometry changed.
  NodeTranslators::clearObjectTranslators();
  TranslatorCalls::displaced = make("Special@displaced", "GeomDisplacedMesh");
  NodeTranslators::displacement = [](INode*, TimeValue, TeskPlugin* geometry, NodeUpdateFlags f, Interval* validity,
                                     int*) -> TeskPlugin* {
    // The flags arrive by value with the remake bit already decided by exportNode, so it can
    // differ from the caller's nodeFlags, which are 1 in both re-exports below.
    TranslatorCalls::calls.push_back(std::string("displace ") + (geometry ? "mesh" : "none") + " remake " +
                                     std::to_string(f.nodeFlags & 1));
    *validity = Interval(0, 160);
    return TranslatorCalls::displaced;
  };
  // The expected calls at the end hold no "hair" entry, so clearObjectTranslators removes the hair
  // hook together with the slots.
  TranslatorCalls::calls.clear();
  TeskPlugin* plugin = exportOnce(n);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(TUtils::asTeskPlugin(plugin->getParam("geometry")->getObject(0, 0, nullptr)), TranslatorCalls::displaced);
  // The end of the interval set by the displacement step reaches the node's record, although the
  // node itself does not change over time.
  EXPECT_EQ(getNodeRecordValidity(n).End(), 160);
  // A moved node keeps its displacement; a changed material (bit 1) remakes it.
  NodeUpdateFlags moved;
  moved.nodeFlags = 1;
  moved.partFlags = 1;
  // The result is assigned back because a re-export may return another plugin than the one passed
  // in.
  plugin = exportNode(n, nullptr, plugin, &moved, nullptr);
  NodeUpdateFlags material = moved;
  // 3 is bit 1, as for the move, plus bit 2 for the material. With the second bit the step sees
  // remake 1 instead of 0.
  material.partFlags = 3;
  exportNode(n, nullptr, plugin, &material, nullptr);
  EXPECT_EQ(TranslatorCalls::calls,
            (std::vector<std::string>{"displace mesh remake 0", "displace mesh remake 0", "displace mesh remake 1"}));
}
