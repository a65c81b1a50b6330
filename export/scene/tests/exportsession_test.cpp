// The start and end of a scene export (options, render begin/end walks, every table emptied)
// and in-place plugin updates announced to the engine through the command queue.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/coreinterface.h"

namespace {

using exporttest::CountingObject;
using exporttest::ExportTest;

// These pointers stand for plugins only where they are stored and compared. The guard tests below
// read the plugin itself and use real ones.
TUtils::TeskPlugin* fakePlugin(uintptr_t v) { return reinterpret_cast<TUtils::TeskPlugin*>(v); }
Animatable* fakeOwner(uintptr_t v) { return reinterpret_cast<Animatable*>(v); }

// ---- Start and end ----

TEST_F(ExportTest, SessionBeginStoresTheOptions) {
  // This and the next two values stand for leftovers of an earlier session, which the start has to
  // clear before the new export reads them.
  PendingSceneChanges::global().active = 1;
  SceneExportState::uvwgenOverride = fakePlugin(1);
  setSunNode(reinterpret_cast<INode*>(0x10));
  INode* root = node(u"root");
  struct Case {
    int forProduction, useProductionSettings, interactive;
  };
  // The session counts as interactive only when both settings are 0. The last case shows that the
  // production settings alone are enough to end that.
  for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 0}, Case{0, 1, 0}}) {
    // The first four options alternate between 1 and 0, so two neighbours stored in each other's
    // place would be noticed.
    beginSceneExport(1, 0, 1, 0, c.forProduction, root, c.useProductionSettings);
    EXPECT_EQ(PendingSceneChanges::global().active, 0);
    EXPECT_EQ(SceneExportState::uvwgenOverride, nullptr);
    EXPECT_EQ(getSunNode(), nullptr);
    EXPECT_EQ(SceneExportState::exportProxies, 1);
    EXPECT_EQ(SceneExportState::exportParticles, 0);
    EXPECT_EQ(SceneExportState::motionBlur, 1);
    EXPECT_EQ(SceneExportState::stripPaths, 0);
    EXPECT_EQ(SceneExportState::forProduction, c.forProduction);
    EXPECT_EQ(SceneExportState::useProductionSettings, c.useProductionSettings);
    EXPECT_EQ(SceneExportState::interactiveSession, c.interactive);
    EXPECT_EQ(SceneExportState::sceneRoot, root);
    endSceneExport();
  }
}

// The clear steps take no arguments, so the order they ran in has to be kept outside them.
std::vector<int> clearOrder;
template <int Step>
void recordClear() {
  clearOrder.push_back(Step);
}

TEST_F(ExportTest, SessionEndEmptiesEveryTable) {
  INode* root = node(u"root");
  INode* a = node(u"a", root);
  // Both production settings are 0, which makes this an interactive session, and the check after
  // the end relies on that.
  beginSceneExport(0, 0, 0, 0, 0, root, 0);
  // Something in every table.
  nodeRecordForWriting(a)->node = a;
  NodePluginsMap::global().add(a, fakePlugin(1));
  // Uses up the number 0, so that the name asked for after the end shows whether the counter was
  // reset too.
  UniqueNameRegistry::global().getName(UniqueNameKey{"mesh", {}});
  using namespace DeferredLists;
  DeferredTriples* triples[] = {&lights, &dirtFirst, &dirtSecond, &clippers, &distanceTextures, &stereoscopic};
  DeferredPairs* pairs[] = {&reflectionExcludes, &refractionExcludes, &toon};
  for (DeferredTriples* t : triples) t->append({fakeOwner(1), fakePlugin(2), nullptr});
  for (DeferredPairs* t : pairs) t->append({fakeOwner(1), fakePlugin(2)});
  setSunNode(a);
  PendingSceneChanges& pending = PendingSceneChanges::global();
  pending.addNode(a, 1, nullptr, nullptr);
  pending.active = 1;
  pending.renderer = &renderer;
  pending.pluginManager = &factory();
  pending.sessionLinkA = pending.sessionLinkB = a;
  clearOrder.clear();
  // The template number is the place at which the step has to run. The mesh hashes are set first
  // here but must be cleared last, at 12, so the order of these calls cannot be what decides.
  setSceneExportClearStep(kClearMeshHashes, recordClear<12>);
  setSceneExportClearStep(kClearMaterialNames, recordClear<0>);
  setSceneExportClearStep(kClearBrdfNames, recordClear<1>);
  setSceneExportClearStep(kClearColorTextureNames, recordClear<2>);
  setSceneExportClearStep(kClearMaterialSelect, recordClear<3>);
  setSceneExportClearStep(kClearLightSelect, recordClear<4>);
  setSceneExportClearStep(kClearMonoTextureNames, recordClear<5>);
  setSceneExportClearStep(kClearTimeDependentTexmaps, recordClear<6>);
  setSceneExportClearStep(kClearHiddenLights, recordClear<7>);
  setSceneExportClearStep(kClearGeometryUseCounts, recordClear<8>);
  setSceneExportClearStep(kClearNodeSizes, recordClear<9>);
  setSceneExportClearStep(kClearStereoHelperNode, recordClear<10>);
  setSceneExportClearStep(kClearGeometryCache, recordClear<11>);

  endSceneExport();

  EXPECT_EQ(clearOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(nodeRecordCount(), 0);
  EXPECT_EQ(NodePluginsMap::global().count(), 0);
  EXPECT_EQ(UniqueNameRegistry::global().count(), 0);
  for (DeferredTriples* t : triples) EXPECT_EQ(t->count(), 0);
  for (DeferredPairs* t : pairs) EXPECT_EQ(t->count(), 0);
  EXPECT_EQ(getSunNode(), nullptr);
  EXPECT_TRUE(pending.nodes().empty());
  EXPECT_EQ(pending.active, 0);
  EXPECT_EQ(pending.renderer, nullptr);
  EXPECT_EQ(pending.pluginManager, nullptr);
  EXPECT_EQ(pending.sessionLinkA, nullptr);
  EXPECT_EQ(pending.sessionLinkB, nullptr);
  // The options stay until the next start.
  EXPECT_EQ(SceneExportState::sceneRoot, root);
  EXPECT_EQ(SceneExportState::interactiveSession, 1);
  // The next session names from 0 again.
  EXPECT_STREQ(UniqueNameRegistry::global().getName(UniqueNameKey{"mesh", {}}), "mesh_0");
}

TEST_F(ExportTest, SessionRenderBeginAndEndOnlyOutsideActiveShade) {
  INode* root = node(u"root");
  INode* a = node(u"a", root);
  // Hangs below a and not below the root, so the walk has to go deeper than the root's own
  // children to reach this object.
  INode* b = node(u"b", a);
  INode* c = node(u"c", root);
  CountingObject* own = object();
  CountingObject* deep = object();
  CountingObject* shared = object();
  a->SetObjectRef(own);
  b->SetObjectRef(deep);
  c->SetObjectRef(shared);
  // Another node, outside the scene's root, shares c's object: only the scene is told.
  INode* outside = node(u"outside");
  CountingObject* lonely = object();
  outside->SetObjectRef(lonely);
  // The time is set before the start, since the objects are expected to be told the current time,
  // 320.
  GetCOREInterface()->SetTime(320, FALSE);

  struct Case {
    int forProduction, useProductionSettings;
    int calls;
  };
  // The calls are made as soon as either setting is 1, and the last case has only the second one
  // set.
  for (const Case& k : {Case{0, 0, 0}, Case{1, 1, 1}, Case{0, 1, 1}}) {
    // The objects are used in all three rounds, so their counters must start at zero in each.
    for (CountingObject* o : {own, deep, shared, lonely}) o->begins = o->ends = 0;
    beginSceneExport(1, 1, 0, 0, k.forProduction, root, k.useProductionSettings);
    for (CountingObject* o : {own, deep, shared}) {
      EXPECT_EQ(o->begins, k.calls);
      // Checked between start and end, so that an end call made too early is not hidden by the
      // totals below.
      EXPECT_EQ(o->ends, 0);
    }
    endSceneExport();
    for (CountingObject* o : {own, deep, shared}) {
      EXPECT_EQ(o->begins, k.calls);
      EXPECT_EQ(o->ends, k.calls);
      // Without a call the object was told no time and no flags, so there is nothing to compare.
      if (k.calls) {
        EXPECT_EQ(o->lastTime, 320);
        EXPECT_EQ(o->lastFlags, 0u);
      }
    }
    // Its node is not below the root given to the start, so neither walk may reach it in any of
    // the cases.
    EXPECT_EQ(lonely->begins + lonely->ends, 0);
  }
}

TEST_F(ExportTest, SessionRenderEndReachesASharedObjectOnce) {
  INode* root = node(u"root");
  INode* a = node(u"a", root);
  INode* b = node(u"b", root);
  CountingObject* shared = object();
  a->SetObjectRef(shared);
  b->SetObjectRef(shared);
  beginSceneExport(1, 1, 0, 0, 1, root, 1);
  // Only a lower bound: the start may tell an object once for each node that holds it, while the
  // end below must reach it exactly once.
  EXPECT_GE(shared->begins, 1);
  endSceneExport();
  EXPECT_EQ(shared->ends, 1);
}

// ---- In-place updates ----

TEST_F(ExportTest, SessionChangeGuardLogsTheFirstParameterOfAnExistingPlugin) {
  // Must be set before the guard is made, because the guard takes its renderer from here.
  SceneExportState::currentRenderer = &renderer;
  TUtils::TeskPlugin* light = pluginWithInt("Sun@light_7", "SunLight", "enabled", 1);
  light->setParameter(ParamRegistry::add(new TUtils::DefFloatParam("intensity_multiplier", 1.0f, 0)));
  factory().commitChanges();
  // Delivers the commands that made the light and then forgets them, so that the lists below hold
  // only what the guard caused.
  queue().flushCommit();
  queue().clearDelivered();

  {
    // The inner block matters: the guard does its work when it is destroyed, so the queue may be
    // read only after the closing brace.
    PluginChangeGuard guard;
    EXPECT_EQ(guard.renderer, &renderer);
    EXPECT_EQ(guard.commandQueue, &queue());
    EXPECT_EQ(guard.pluginManager, &factory());
    // The name is taken already, so the factory returns the existing light and sets existed
    // through the reference. The guard needs that flag, since a new plugin is not announced.
    TUtils::TeskPlugin* p = factory().newPlugin("Sun@light_7", "SunLight", guard.existed, false, false, false);
    ASSERT_EQ(p, light);
    ASSERT_TRUE(guard.existed);
    guard.plugin = p;
    // Updated in place: the parameter's value changes without a new parameter.
    static_cast<TUtils::DefFloatParam*>(p->getParam("intensity_multiplier"))->setFloat(4.0f, 0, 0.0);
  }
  // The command names the first parameter, "enabled", although it was intensity_multiplier that
  // changed. It only has to tell the engine that this plugin is to be read.
  EXPECT_EQ(queued(), (std::vector<std::string>{"set Sun@light_7 enabled"}));
  ASSERT_NE(factory().getPluginInfo(light), nullptr);
  // The guard leaves the plugin without its pending flag, and the next commit then adds nothing
  // but "commit" to the queue.
  EXPECT_EQ(factory().getPluginInfo(light)->flags & PluginInfo::kPending, 0u);
  // The engine gets the change with the next commit.
  factory().commitChanges();
  queue().flushCommit();
  std::vector<std::string> delivered;
  for (const TUtils::SceneCommand& c : queue().delivered()) delivered.push_back(TUtils::CommandQueue::format(c));
  EXPECT_EQ(delivered, (std::vector<std::string>{"set Sun@light_7 enabled", "commit"}));
}

TEST_F(ExportTest, SessionChangeGuardStaysQuiet) {
  SceneExportState::currentRenderer = &renderer;
  TUtils::TeskPlugin* p = pluginWithInt("box@node_3", "Node", "visible", 1);
  factory().commitChanges();
  queue().clearBuffer();

  {  // A new plugin: nothing to announce.
    // The existed flag is left at its default, which is what marks the plugin as new.
    PluginChangeGuard guard;
    guard.plugin = p;
    guard.finish();
    EXPECT_EQ(guard.done, 0);
  }
  {  // Distributed rendering: the guard stays unfinished.
    // Set before the guard is made and kept until after its destructor, so that both attempts to
    // finish meet the distributed renderer.
    renderer.distributed = 1;
    PluginChangeGuard guard;
    guard.existed = true;
    guard.plugin = p;
    guard.finish();
    EXPECT_EQ(guard.done, 0);
  }  // its destructor tries again, still distributed
  // This must come after the block. Were it set back inside, the destructor would finish the guard
  // and queue a command, and the check for an empty queue would fail.
  renderer.distributed = 0;
  {  // No plugin yet: unfinished.
    PluginChangeGuard guard;
    guard.existed = true;
    guard.finish();
    EXPECT_EQ(guard.done, 0);
  }
  // Covers the three blocks above together with their destructors, none of which may have queued
  // anything.
  EXPECT_TRUE(queued().empty());
  {  // Finished once only.
    PluginChangeGuard guard;
    guard.existed = true;
    guard.plugin = p;
    guard.finish();
    EXPECT_EQ(guard.done, 1);
    // With this second call and the destructor there are three chances to announce, but just one
    // line may come out.
    guard.finish();
  }
  EXPECT_EQ(queued(), (std::vector<std::string>{"set box@node_3 visible"}));
  // A plugin without parameters has nothing to log.
  TUtils::TeskPlugin* bare = make("bare", "Node");
  factory().commitChanges();
  queue().clearBuffer();
  PluginChangeGuard guard;
  guard.existed = true;
  guard.plugin = bare;
  guard.finish();
  // The guard counts as finished although nothing was queued, so done does not prove that a
  // command was sent.
  EXPECT_EQ(guard.done, 1);
  EXPECT_TRUE(queued().empty());
}

// ---- A small export in the plugin scene ----

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a missing dump shows up as a failed
  // comparison and not as an error here.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shared geometry named per source set, node plugins recorded by handle and pointing at it,
// and one node updated in place.
TEST_F(ExportTest, SessionSharedNamesInThePluginScene) {
  INode* root = node(u"root");
  INode* a = node(u"a", root);
  INode* b = node(u"b", root);
  INode* c = node(u"c", root);
  beginSceneExport(1, 1, 0, 0, 0, root, 0);
  // The two addresses serve only as parts of the name key and are never followed.
  const void* objA = reinterpret_cast<const void*>(0x1000);
  const void* objB = reinterpret_cast<const void*>(0x2000);
  struct Source {
    INode* node;
    std::vector<const void*> objects;
  };
  // Nodes a and b list the same objects in the same order and so share mesh_0. Node c lists them
  // the other way round and gets mesh_1.
  const Source sources[] = {{a, {objA, objB}}, {b, {objA, objB}}, {c, {objB, objA}}};
  int i = 0;
  for (const Source& s : sources) {
    UniqueNameKey key{"mesh", {}};
    for (const void* o : s.objects) key.objects.append(o);
    const char* geomName = UniqueNameRegistry::global().getName(key);
    bool existed = false;
    TUtils::TeskPlugin* geom = factory().newPlugin(geomName, "GeomStaticMesh", existed, false, false, false);
    ASSERT_NE(geom, nullptr);
    // For b the factory returns the geometry made for a, whose parameter is there already and must
    // not be added twice.
    if (!existed)
      geom->setParameter(ParamRegistry::add(new TUtils::DefIntParam("dynamic_geometry", int(s.objects.size()), 0)));
    TUtils::CharString name(s.node->GetName());
    name.append("@node_");
    // Counts from the handle of a, which gets 1, so the names in the stored dump do not depend on
    // how many handles were given out before. The lookup of "b@node_2" below needs b to have the
    // very next handle.
    name.appendNumber(s.node->GetHandle() - a->GetHandle() + 1);
    TUtils::TeskPlugin* np = make(name.ptr(), "Node");
    np->setParameter(ParamRegistry::add(new TUtils::DefPluginParam("geometry", geom, nullptr, 0)));
    np->setParameter(ParamRegistry::add(new TUtils::DefIntParam("objectID", i++, 0)));
    NodeRecord* r = nodeRecordForWriting(s.node);
    // Without this the record would exist but not count as an exported node, and the collected
    // table below would come out short.
    r->node = s.node;
    r->nodePlugin = np;
  }
  factory().commitChanges();
  {
    PluginChangeGuard guard;
    TUtils::TeskPlugin* p = factory().newPlugin("b@node_2", "Node", guard.existed, false, false, false);
    guard.plugin = p;
    // Changes the value from 1 to 7 in the parameter the node already has. Adding a new parameter
    // would not be an update in place.
    static_cast<TUtils::DefIntParam*>(p->getParam("objectID"))->setInt(7, 0, 0.0);
  }
  NodeTable all;
  collectAllExportedNodes(all);
  ASSERT_EQ(all.count(), 3);
  for (int k = 0; k < 3; k++) EXPECT_NE(getNodeListPlugin(all[k]), nullptr);

  std::string dump = TUtils::dumpPluginScene(factory());
  // The dump has to show 7 as the objectID of b, and a and b pointing at the same geometry.
  EXPECT_EQ(dump, readFile(TK_TEST_DATA "/sharednames_scene.txt"));
}

}  // namespace
