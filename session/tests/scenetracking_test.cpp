// Edits made while an ActiveShade session renders: a moved node, a changed material, an added
// and a deleted node reach the live plugin scene through one commit per flush, after which
// the engine restarts; edits of a running parameter edit wait for its end.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "export/scene/light_export.h"
#include "export/scene/node_export.h"
#include "export/scene/pendingchanges.h"
#include "export/textures/texbuilders.h"
#include "platform/core/framebuffer.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/nodeevents.h"
#include "plugins/sampledparams.h"
#include "plugins/sessionhooks.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/scenecallbacks.h"
#include "session/scenetracking.h"
#include "session/tests/sessionedits.h"
#include "session/tests/sessionfixture.h"
#include "session/teskjxmax.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/vrrendermask.h"

namespace {

class SceneTrackingTest : public sessiontest::SessionTest {
 protected:
  void startRendering(DefaultLight* lights = nullptr, int numLights = 0) {
    loadLibrariesOnce();
    ASSERT_TRUE(host.Start(renderer, nullptr, lights, numLights));
    ASSERT_TRUE(sceneTrackingActive());
    ASSERT_EQ(PendingSceneChanges::global().active, 1);
    ASSERT_TRUE(waitFor([&] { return renderer->renderStarted && renderer->imageCompleted; }));
  }
  TUtils::TeskPlugin* pluginOf(ReferenceTarget* object) {
    PluginRecord* r = PluginManagerUtils::global().getRecord(object);
    return r ? r->plugin : nullptr;
  }
  // Read under the scene lock, as the engine reads.
  std::string paramText(TUtils::TeskPlugin* p, const char* name) {
    theJxRenderer().lockScene();
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    std::string text = param ? TUtils::formatParamValue(param, PluginManagerUtils::global()) : "absent";
    theJxRenderer().unlockScene();
    return text;
  }
  int restarts() { return static_cast<TUtils::JxEngine*>(renderer->engineControl)->restartCount(); }
  // One node-event cycle, as the host delivers it when its delay has passed.
  static void deliverEvents() { MaxNodeEvents::deliverAll(); }
  // The collector is empty once a flush found the scene lock free (the session's timer
  // flushes while the window messages move).
  static bool flushed() {
    flushPendingChanges();
    return waitFor([] { return !PendingSceneChanges::global().anyPending(); });
  }
};

TEST_F(SceneTrackingTest, AMovedNodeReachesTheEngineInOneCommit) {
  startRendering();
  TUtils::TeskPlugin* plugin = pluginOf(node);
  ASSERT_NE(plugin, nullptr);
  const std::string before = paramText(plugin, "transform");
  const int commits = sceneCommits(), restarted = restarts();

  Matrix3 tm(1);
  tm.SetTrans(Point3(5, 0, 0));
  node->SetNodeTM(0, tm);
  MaxNodeEvents::post(NODE_EVENT_CONTROLLER_OTHER, node);
  // While the session renders the change only waits in the collector until the cycle ends.
  deliverEvents();
  ASSERT_TRUE(flushed());

  TUtils::TeskPlugin* after = pluginOf(node);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(paramText(after, "transform"), before);
  EXPECT_NE(paramText(after, "transform").find("(5 0 0)"), std::string::npos) << paramText(after, "transform");
  EXPECT_EQ(sceneCommits(), commits + 1);
  // The engine takes the restart up on its render thread and reads the scene again.
  EXPECT_TRUE(waitFor([&] { return restarts() == restarted + 1; })) << restarts();
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  EXPECT_EQ(PendingSceneChanges::global().active, 1);
  host.Stop();
  expectCleanEnd();
  EXPECT_FALSE(sceneTrackingActive());
}

TEST_F(SceneTrackingTest, AMaterialEditReplacesTheMaterialPluginAtTheEditsEnd) {
  StdMat* mtl = NewDefaultStdMat();
  mtl->SetDiffuse(Color(0.2f, 0.2f, 0.2f));
  node->SetMtl(mtl);
  startRendering();
  TUtils::TeskPlugin* oldMtl = pluginOf(mtl);
  ASSERT_NE(oldMtl, nullptr);
  const int commits = sceneCommits();

  // As the material editor does: the change framed by the edit's begin and end.
  mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_BEGIN_EDIT);
  mtl->SetDiffuse(Color(0.9f, 0.1f, 0.1f));
  mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  EXPECT_FALSE(PendingSceneChanges::global().anyPending()) << "queued before the edit ended";
  mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_END_EDIT);
  ASSERT_EQ(PendingSceneChanges::global().objects().size(), 1u);
  EXPECT_EQ(PendingSceneChanges::global().objects()[0].kind, kPendingMaterial);

  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  TUtils::TeskPlugin* newMtl = pluginOf(mtl);
  ASSERT_NE(newMtl, nullptr);
  // The material's plugins carry the new colour.
  std::string colours;
  for (TUtils::TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) colours += paramText(p, "color") + " ";
  EXPECT_NE(colours.find("(0.89999"), std::string::npos) << colours;
  EXPECT_EQ(colours.find("(0.2"), std::string::npos) << colours;
  host.Stop();
  expectCleanEnd();
  node->SetMtl(nullptr);
}

TEST_F(SceneTrackingTest, AnAddedNodeIsExportedAndADeletedOneRemoved) {
  startRendering();
  const int count = PluginManagerUtils::global().getPluginCount();
  const int commits = sceneCommits();

  // A second quad, added as the host adds nodes: made, attached, then the cycle.
  auto* quad = new TriObject();
  quad->mesh = static_cast<TriObject*>(node->GetObjectRef())->mesh;
  INode* added = new INode();
  added->SetName(u"second");
  added->SetObjectRef(quad);
  GetCOREInterface()->GetRootNode()->AttachChild(added);
  MaxNodeEvents::post(NODE_EVENT_ADDED, added);
  deliverEvents();
  ASSERT_TRUE(flushed());
  ASSERT_NE(pluginOf(added), nullptr);
  EXPECT_GT(PluginManagerUtils::global().getPluginCount(), count);
  EXPECT_EQ(sceneCommits(), commits + 1);

  // The first quad is deleted: its plugin leaves the scene at the next flush.
  TUtils::TeskPlugin* gone = pluginOf(node);
  ASSERT_NE(gone, nullptr);
  const std::string goneName = nodePluginName(node).ptr();
  MaxNodeEvents::post(NODE_EVENT_DELETED, node);
  node->Delete(0);
  node = nullptr;
  ASSERT_EQ(PendingSceneChanges::global().deletions().size(), 1u);
  deliverEvents();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(PluginManagerUtils::global().getPlugin(goneName.c_str()), nullptr);
  EXPECT_EQ(sceneCommits(), commits + 2);
  EXPECT_NE(pluginOf(added), nullptr);
  host.Stop();
  expectCleanEnd();
  added->DeleteMe();
}

// A node the host adds and deletes before the next flush: the session hears of the new node
// (the "node created" notification queues it), never of its deletion by reference message
// (it has no record yet), and the node events name it by key only. The flush finds no node
// under the handle and leaves nothing behind; the complete image is reported again, as it
// shows the scene the edits left.
TEST_F(SceneTrackingTest, ANodeAddedAndDeletedBeforeTheFlushLeavesNothing) {
  startRendering();
  const int count = PluginManagerUtils::global().getPluginCount();
  const int commits = sceneCommits();
  int notices = 0;
  MaxScript::defineFunction(u"teskJxImageComplete", [&](Value**, int) -> Value* {
    notices++;
    return &ok;
  });

  auto* box = new TriObject();
  box->mesh = static_cast<TriObject*>(node->GetObjectRef())->mesh;
  INode* added = new INode();
  added->SetName(u"brief");
  added->SetObjectRef(box);
  GetCOREInterface()->GetRootNode()->AttachChild(added);
  const ULONG handle = added->GetHandle();
  BroadcastNotification(NOTIFY_NODE_CREATED, added);
  MaxNodeEvents::post(NODE_EVENT_ADDED, added);
  ASSERT_EQ(PendingSceneChanges::global().nodes().size(), 1u);
  EXPECT_EQ(PendingSceneChanges::global().nodes()[0].handle, handle);
  MaxNodeEvents::post(NODE_EVENT_DELETED, added);
  added->Delete(0);
  // The node is freed: whatever the session does next must not reach it.
  ASSERT_TRUE(flushed());
  deliverEvents();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(PluginManagerUtils::global().getPluginCount(), count);
  EXPECT_EQ(sceneCommits(), commits);
  EXPECT_TRUE(waitFor([&] { return notices > 0; })) << "the image was complete and shows the edits";
  host.Stop();
  expectCleanEnd();
  MaxScript::undefine(u"teskJxImageComplete");
}

// A deleted node's plugins are detached from it while the host still has it: its sampled
// parameters stop reading it, the records under its address go (a new node there starts
// afresh), and its plugin is queued by handle even while a change of the node waits for the
// end of an edit; the next flush takes the plugin out of the scene.
TEST_F(SceneTrackingTest, ADeletedNodeIsDetachedBeforeTheHostFreesIt) {
  startRendering();
  PluginManagerUtils& factory = PluginManagerUtils::global();
  PluginRecord* record = factory.getRecord(node);
  ASSERT_NE(record, nullptr);
  TUtils::TeskPlugin* plugin = record->plugin;
  ASSERT_NE(plugin, nullptr);
  record->pendingFlags |= 1;
  auto* transform = TUtils::queryInterface<AnimatedParameterInterface>(plugin->getParam("transform"));
  ASSERT_NE(transform, nullptr);
  EXPECT_FALSE(transform->isDetachedFromHost());
  const std::string name = nodePluginName(node).ptr();
  const ULONG handle = node->GetHandle();
  const void* address = node;

  node->Delete(0);
  node = nullptr;
  EXPECT_EQ(factory.getRecord(address), nullptr);
  EXPECT_TRUE(transform->isDetachedFromHost());
  ASSERT_EQ(PendingSceneChanges::global().deletions().size(), 1u);
  EXPECT_EQ(PendingSceneChanges::global().deletions()[0].handle, handle);
  EXPECT_EQ(PendingSceneChanges::global().deletions()[0].plugin, plugin);
  EXPECT_EQ(PendingSceneChanges::global().deletions()[0].category, int(kCategoryGeometryNode));
  ASSERT_TRUE(flushed());
  EXPECT_EQ(factory.getPlugin(name.c_str()), nullptr);
  host.Stop();
  expectCleanEnd();
}

TEST_F(SceneTrackingTest, MessagesDuringTheProgramsOwnUpdatesAreIgnored) {
  startRendering();
  {
    SessionChangeScope updating;
    node->NotifyDependents(FOREVER, 0, REFMSG_NODE_GI_PROP_CHANGED);
  }
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_GI_PROP_CHANGED);
  EXPECT_EQ(PendingSceneChanges::global().nodes().size(), 1u);
  host.Stop();
  expectCleanEnd();
}

TEST_F(SceneTrackingTest, ANodeChangedThenDeletedIsOnlyDeleted) {
  PendingSceneChanges c;
  INode* n = new INode();
  NodeUpdateFlags f;
  f.setLevel(2);
  c.addNode(n, kPendingNode, &f, nullptr);
  EXPECT_TRUE(c.mergeQueuedFlags(n, f));
  EXPECT_TRUE(c.queueDeletion(n, nullptr, 1));
  EXPECT_TRUE(c.nodes().empty());
  ASSERT_EQ(c.deletions().size(), 1u);
  EXPECT_EQ(c.deletions()[0].handle, n->GetHandle());
  EXPECT_FALSE(c.mergeQueuedFlags(n, f));
  // Settings kinds: 0-3 keep their plugin, 4-6 their own bits, others nothing.
  c.markSettingsDirty(7);
  EXPECT_EQ(c.dirty, 0u);
  c.markSettingsDirty(2);
  c.markSettingsDirty(6);
  EXPECT_EQ(c.dirty, PendingSceneChanges::kDirtyGI | PendingSceneChanges::kDirtyImageSampler);
  c.clear();
  EXPECT_FALSE(c.anyPending());
  n->DeleteMe();
}

}  // namespace

namespace {

class SceneTrackingLightTest : public SceneTrackingTest {
 protected:
  void SetUp() override {
    SceneTrackingTest::SetUp();
    omni = new HostLight(OMNI_LIGHT_CLASS_ID, u"Omni");
    light = placeNode(omni, Point3(0, 0, 50), u"omni");
  }
  void TearDown() override {
    host.Stop();
    if (light) light->DeleteMe();
    SceneTrackingTest::TearDown();
  }
  HostLight* omni = nullptr;
  INode* light = nullptr;
};

TEST_F(SceneTrackingLightTest, ALightEditedInteractivelyIsReexportedOnceAtTheEditsEnd) {
  startRendering();
  PluginRecord* record = PluginManagerUtils::global().getRecord(light);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->category, kCategoryLightNode);
  EXPECT_EQ(paramText(record->plugin, "enabled"), "int 1");
  const std::string name = lightPluginName(light).ptr();
  ASSERT_NE(PluginManagerUtils::global().getPlugin(name.c_str()), nullptr);
  const int commits = sceneCommits();

  light->NotifyDependents(FOREVER, PART_ALL, REFMSG_BEGIN_EDIT);
  omni->SetUseLight(0);
  for (int i = 0; i < 3; i++) light->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  light->NotifyDependents(FOREVER, PART_ALL, REFMSG_END_EDIT);
  ASSERT_EQ(PendingSceneChanges::global().nodes().size(), 1u);
  EXPECT_EQ(PendingSceneChanges::global().nodes()[0].kind, kPendingLight);

  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  // A switched-off light leaves the scene.
  EXPECT_EQ(PluginManagerUtils::global().getPlugin(name.c_str()), nullptr);
  host.Stop();
  expectCleanEnd();
}

TEST_F(SceneTrackingTest, TheRenderersOwnSettingsReachTheEngineAtOnce) {
  startRendering();
  auto* engine = static_cast<TUtils::JxEngine*>(renderer->engineControl);
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::max_paths_per_pixel, 0);
  EXPECT_EQ(engine->maxPathsPerPixel(), 2147483647);
  p.setInt(jxparams::max_paths_per_pixel, 3);
  EXPECT_EQ(engine->maxPathsPerPixel(), 3);
  // The trace depth also has the engine settings exported again at the next flush.
  p.setInt(jxparams::traceDepth, 4);
  EXPECT_EQ(PendingSceneChanges::global().dirty & PendingSceneChanges::kDirtyEngineSettings,
            PendingSceneChanges::kDirtyEngineSettings);
  EXPECT_TRUE(flushed());
  host.Stop();
  expectCleanEnd();
}

}  // namespace

namespace {

// The eye order and the headset switch reach the process's stereo display as they change,
// with or without a session.
TEST_F(SceneTrackingTest, TheStereoSettingsReachTheStereoDisplayAtOnce) {
  ASSERT_NE(stereoDisplay, nullptr);  // the first renderer made it
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::stereo_swapLR, 1);
  EXPECT_TRUE(stereoDisplay->swapEyes());
  p.setInt(jxparams::stereo_swapLR, 0);
  EXPECT_FALSE(stereoDisplay->swapEyes());
  TUtils::TeskSequenceData sequence;
  TUtils::TeskFrameData frame;
  stereoDisplay->installRenderMask(&sequence, &frame);
  VRViewRenderMask* mask = stereoDisplay->renderMask();
  ASSERT_NE(mask, nullptr);
  p.setInt(jxparams::stereo_followHeadset, 1);
  EXPECT_EQ(mask->disabled.load(), 0);
  p.setInt(jxparams::stereo_followHeadset, 0);
  EXPECT_EQ(mask->disabled.load(), 1);
  stereoDisplay->removeRenderMask();
  EXPECT_EQ(sequence.renderMasks, nullptr);
}

TEST_F(SceneTrackingTest, AFlushWaitsForTheSceneLockAndDoesNothingWithoutChanges) {
  startRendering();
  const int commits = sceneCommits();
  flushPendingChanges();
  EXPECT_EQ(sceneCommits(), commits);

  // The render thread's side holds the scene lock: the change stays for a later flush.
  sessiontest::RenderSideLock renderSide;
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_GI_PROP_CHANGED);
  flushPendingChanges();
  EXPECT_EQ(PendingSceneChanges::global().nodes().size(), 1u);
  EXPECT_EQ(sceneCommits(), commits);
  renderSide.release();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  host.Stop();
  expectCleanEnd();
}

// A translator that fails on every node, as an exporter may.
TUtils::TeskPlugin* failingTranslator(INode*, Object*, const char*, View*, TimeValue, TUtils::TeskPlugin*,
                                      NodeUpdateFlags, int*) {
  throw std::runtime_error("exporter failed");
}

TEST_F(SceneTrackingTest, AFailedFlushLeavesTheSessionFollowingEdits) {
  startRendering();
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_GI_PROP_CHANGED);
  NodeTranslators::objectTranslators[0] = failingTranslator;
  EXPECT_THROW(flushPendingChanges(), std::runtime_error);
  NodeTranslators::objectTranslators[0] = nullptr;
  PendingSceneChanges& pending = PendingSceneChanges::global();
  EXPECT_EQ(pending.inFlush, 0);
  EXPECT_EQ(pending.active, 1);
  EXPECT_EQ(sessionChangeDepth, 0);
  EXPECT_FALSE(pending.anyPending());

  // The next edit is followed as before.
  const int commits = sceneCommits();
  Matrix3 tm(1);
  tm.SetTrans(Point3(3, 0, 0));
  node->SetNodeTM(0, tm);
  MaxNodeEvents::post(NODE_EVENT_CONTROLLER_OTHER, node);
  deliverEvents();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  host.Stop();
  expectCleanEnd();
}

}  // namespace

namespace {

TEST_F(SceneTrackingTest, NodeEventsQueueDescendantsAndKeepTheNewNodeBit) {
  INode* child = new INode();
  child->SetName(u"child");
  node->AttachChild(child);
  TeskJxNodeEventCallback cb;
  cb.renderer = renderer;
  auto keysOf = [](INode* n) {
    NodeKeyTab keys;
    NodeEventNamespace::NodeKey k = NodeEventNamespace::GetKeyByNode(n);
    keys.Append(1, &k);
    return keys;
  };
  NodeKeyTab parentKeys = keysOf(node), childKeys = keysOf(child);
  using CB = TeskJxNodeEventCallback;

  cb.CallbackBegin();
  cb.ControllerOtherEvent(parentKeys);
  ASSERT_EQ(cb.queue.size(), 2u);
  EXPECT_EQ(cb.queue.at(child->GetHandle()).second, CB::kTransform);
  EXPECT_EQ(cb.changed, 0);

  // Added, then changed geometry in the same cycle: level 2 and still new.
  cb.Added(childKeys);
  cb.GeometryChanged(childKeys);
  EXPECT_EQ(cb.queue.at(child->GetHandle()).second, 0x2E);
  EXPECT_EQ(cb.changed, 1);
  cb.CallbackBegin();
  EXPECT_TRUE(cb.queue.empty());

  // A material event on a node that wears the material it was exported with is left to the
  // material's own change.
  cb.MaterialStructured(parentKeys);
  EXPECT_TRUE(cb.queue.empty());
  // Outside a translated scene nothing is queued.
  renderer->sessionStarted = 0;
  cb.ModelStructured(parentKeys);
  EXPECT_TRUE(cb.queue.empty());
  renderer->sessionStarted = 1;
  child->DeleteMe();
}

}  // namespace

namespace {

TEST_F(SceneTrackingLightTest, RemovingTheLastSceneLightBringsTheDefaultLightsBack) {
  IParamBlock2* options = renderer->productionBlock(14);
  ASSERT_NE(options, nullptr);
  options->SetValue(156, 0, 1);  // default lights while the scene has none
  DefaultLight defaults[1];
  startRendering(defaults, 1);
  EXPECT_TRUE(defaultLightPlugins().empty()) << "the scene has a light";
  ASSERT_EQ(renderer->sceneLightCount, 1);

  light->Delete(0);
  light = nullptr;
  EXPECT_EQ(PendingSceneChanges::global().deletions().size(), 1u);

  ASSERT_TRUE(flushed());
  EXPECT_EQ(renderer->sceneLightCount, 0);
  ASSERT_EQ(defaultLightPlugins().size(), 1u);
  EXPECT_NE(PluginManagerUtils::global().getPlugin("defaultlight_0"), nullptr);
  host.Stop();
  expectCleanEnd();
  options->SetValue(156, 0, 0);
}

}  // namespace

namespace {

TEST_F(SceneTrackingTest, BeforeChangesAreDeferredAChangeIsCommittedAtOnce) {
  startRendering();
  PendingSceneChanges& pending = PendingSceneChanges::global();
  const int commits = sceneCommits(), restarted = restarts();
  pending.active = 0;
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_GI_PROP_CHANGED);
  pending.active = 1;
  EXPECT_FALSE(pending.anyPending());
  EXPECT_EQ(sceneCommits(), commits + 1);
  EXPECT_TRUE(waitFor([&] { return restarts() == restarted + 1; }));
  host.Stop();
  expectCleanEnd();
}

TEST_F(SceneTrackingTest, TheIgnorePropertyOfTheFirstNodeDecidesForTheTable) {
  INode* other = new INode();
  other->SetName(u"other");
  auto* copy = new TriObject();
  copy->mesh = static_cast<TriObject*>(node->GetObjectRef())->mesh;
  other->SetObjectRef(copy);
  GetCOREInterface()->GetRootNode()->AttachChild(other);
  startRendering();
  ASSERT_NE(pluginOf(node), nullptr);
  ASSERT_NE(pluginOf(other), nullptr);
  const std::string nodeName = nodePluginName(node).ptr(), otherName = nodePluginName(other).ptr();

  // The first node lacks the property: nothing happens, whatever the others carry.
  other->SetUserPropBool(u"Ignore_In_TeskJx", TRUE);
  INodeTab tab;
  tab.AppendNode(node);
  tab.AppendNode(other);
  BroadcastNotification(NOTIFY_NODE_USER_PROPS_CHANGED, &tab);
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());

  // True on the first node: every node of the table leaves the scene at the next flush.
  node->SetUserPropBool(u"Ignore_In_TeskJx", TRUE);
  BroadcastNotification(NOTIFY_NODE_USER_PROPS_CHANGED, &tab);
  EXPECT_EQ(PendingSceneChanges::global().deletions().size(), 2u);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(PluginManagerUtils::global().getPlugin(nodeName.c_str()), nullptr);
  EXPECT_EQ(PluginManagerUtils::global().getPlugin(otherName.c_str()), nullptr);
  host.Stop();
  expectCleanEnd();
  node->SetUserPropBuffer(u"");
  other->DeleteMe();
}

}  // namespace

namespace {

TEST_F(SceneTrackingTest, TheDefaultLightsModeOfTheProductionSettingsDecidesOnDefaultLights) {
  IParamBlock2* options = renderer->productionBlock(14);
  ASSERT_NE(options, nullptr);
  options->SetValue(156, 0, 0);
  DefaultLight defaults[2];
  defaults[1].ls.type = DIRECT_LGT;
  startRendering(defaults, 2);
  EXPECT_TRUE(defaultLightPlugins().empty());

  // The settings block's message as the wrapper list passes it on.
  auto tell = [&] {
    PartID part = PART_ALL;
    renderer->NotifyRefChanged(FOREVER, options, part, REFMSG_CHANGE);
  };
  options->SetValue(156, 0, 1);
  tell();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(defaultLightPlugins().size(), 2u);
  EXPECT_NE(PluginManagerUtils::global().getPlugin("defaultlight_1"), nullptr);
  options->SetValue(156, 0, 0);
  tell();
  ASSERT_TRUE(flushed());
  EXPECT_TRUE(defaultLightPlugins().empty());
  EXPECT_EQ(PluginManagerUtils::global().getPlugin("defaultlight_0"), nullptr);
  host.Stop();
  expectCleanEnd();
}

}  // namespace

namespace {

TEST_F(SceneTrackingTest, SwitchingTheOverrideMaterialOnReexportsTheNodesMaterials) {
  StdMat* own = NewDefaultStdMat();
  own->SetDiffuse(Color(0.2f, 0.2f, 0.2f));
  node->SetMtl(own);
  StdMat* over = NewDefaultStdMat();
  over->SetDiffuse(Color(0.1f, 0.8f, 0.1f));
  renderer->pblock->SetValue(jxparams::overrideMtl_mtl, 0, over);
  startRendering();
  const std::string before = paramText(pluginOf(node), "material");
  const int commits = sceneCommits();

  RendererParams(renderer->pblock).setInt(jxparams::overrideMtl_on, 1);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  EXPECT_NE(paramText(pluginOf(node), "material"), before);
  std::string colours;
  for (TUtils::TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) colours += paramText(p, "color") + " ";
  EXPECT_NE(colours.find("(0.100000001 0.800000012"), std::string::npos) << colours;
  host.Stop();
  expectCleanEnd();
  RendererParams(renderer->pblock).setInt(jxparams::overrideMtl_on, 0);
  renderer->pblock->SetValue(jxparams::overrideMtl_mtl, 0, static_cast<Mtl*>(nullptr));
  node->SetMtl(nullptr);
}

}  // namespace

namespace {

TEST_F(SceneTrackingTest, HidingANodeTakesItsPluginOutAndShowingItBringsItBack) {
  startRendering();
  const std::string name = nodePluginName(node).ptr();
  ASSERT_NE(PluginManagerUtils::global().getPlugin(name.c_str()), nullptr);
  GetCOREInterface()->SetRendHidden(FALSE);

  node->Hide(TRUE);
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_DISPLAY_PROP_CHANGED);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(PluginManagerUtils::global().getPlugin(name.c_str()), nullptr);

  // A display message that leaves the hidden state as exported changes nothing.
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_DISPLAY_PROP_CHANGED);
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());

  node->Hide(FALSE);
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_DISPLAY_PROP_CHANGED);
  ASSERT_TRUE(flushed());
  EXPECT_NE(PluginManagerUtils::global().getPlugin(name.c_str()), nullptr);
  host.Stop();
  expectCleanEnd();
}

}  // namespace

namespace {

// The registry's records of one category, as the wrapper list passes their messages on.
std::vector<ReferenceTarget*> recordedObjects(int category) {
  std::vector<ReferenceTarget*> out;
  for (auto& [key, record] : PluginManagerUtils::global().records)
    if (record->category == category && !record->deleted)
      out.push_back(reinterpret_cast<ReferenceTarget*>(static_cast<uintptr_t>(key)));
  return out;
}

TEST_F(SceneTrackingTest, ProductionSettingsMessagesMarkWhatTheirBlockFeeds) {
  startRendering();
  PendingSceneChanges& pending = PendingSceneChanges::global();
  // A production block recorded by the settings export, told of a change.
  auto tell = [&](ReferenceTarget* target, RefMessage message = REFMSG_CHANGE) {
    PartID part = PART_ALL;
    renderer->NotifyRefChanged(FOREVER, target, part, message);
  };
  struct Case {
    BlockID block;
    uint32_t dirty;  // what waits for the flush afterwards
  } cases[] = {
      {prodparams::imageSamplerBlock, PendingSceneChanges::kDirtyImageSampler},
      {prodparams::cameraBlock, PendingSceneChanges::kDirtyCameraSettings},
  };
  for (const Case& c : cases) {
    IParamBlock2* block = renderer->productionBlock(c.block);
    ASSERT_NE(block, nullptr);
    // Recorded as the settings export records the blocks it reads.
    if (!PluginManagerUtils::global().getRecord(block))
      PluginManagerUtils::global().registerPlugin(block, nullptr, kCategorySettings, FOREVER.Start(), FOREVER.End(), 0,
                                                  0, 0);
    ASSERT_TRUE(flushed());
    tell(block);
    EXPECT_EQ(pending.dirty & c.dirty, c.dirty) << "block " << c.block;
    ASSERT_TRUE(flushed());
  }

  // A colour-mapping change reaches the environment as well: the environment is not exported
  // again for it, but is for a change of its own.
  // Host objects recorded as the environment and the colour mapping (the exposure control).
  StdMat* environmentObject = NewDefaultStdMat();
  StdMat* exposureObject = NewDefaultStdMat();
  PluginManagerUtils& factory = PluginManagerUtils::global();
  factory.registerPlugin(environmentObject, nullptr, kCategoryEnvironment, FOREVER.Start(), FOREVER.End(), 0, 0, 0);
  factory.registerPlugin(exposureObject, nullptr, kCategoryColorMapping, FOREVER.Start(), FOREVER.End(), 0, 0, 0);
  const std::vector<ReferenceTarget*> environment = recordedObjects(kCategoryEnvironment);
  const std::vector<ReferenceTarget*> colourMapping = recordedObjects(kCategoryColorMapping);
  ASSERT_EQ(environment.size(), 1u);
  ASSERT_EQ(colourMapping.size(), 1u);
  tell(colourMapping[0]);
  EXPECT_EQ(pending.dirty & PendingSceneChanges::kDirtyColorMapping, PendingSceneChanges::kDirtyColorMapping);
  tell(environment[0]);
  EXPECT_EQ(pending.dirty & PendingSceneChanges::kDirtyEnvironment, 0u);
  ASSERT_TRUE(flushed());
  tell(node, REFMSG_NODE_GI_PROP_CHANGED);
  tell(environment[0]);
  EXPECT_EQ(pending.dirty & PendingSceneChanges::kDirtyEnvironment, PendingSceneChanges::kDirtyEnvironment);
  ASSERT_TRUE(flushed());
  host.Stop();
  expectCleanEnd();
}

TEST_F(SceneTrackingTest, AUVWGeneratorEditReplacesItsPluginUnderTheSameName) {
  startRendering();
  auto* gen = new StdUVGen();
  gen->SetMapChannel(2);
  TUtils::TeskPlugin* old = sessiontest::exportRecordedUVWGen(gen, "Checker1");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(paramText(old, "uvw_channel"), "int 2");
  const int commits = sceneCommits();

  gen->SetMapChannel(3);
  PartID part = PART_ALL;
  renderer->NotifyRefChanged(FOREVER, gen, part, REFMSG_CHANGE);
  TUtils::TeskPlugin* made = PluginManagerUtils::global().getPlugin("Checker1_uvwgen");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(paramText(made, "uvw_channel"), "int 3");
  // Deferred: the next flush commits it.
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);

  // Deleted, its plugin goes at the next flush.
  renderer->NotifyRefChanged(FOREVER, gen, part, REFMSG_TARGET_DELETED);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(PluginManagerUtils::global().getPlugin("Checker1_uvwgen"), nullptr);
  host.Stop();
  expectCleanEnd();
  gen->DeleteMe();
}

TEST_F(SceneTrackingTest, TheRenderSettingsResizeTheImageOnlyForTheActiveShadeSetting) {
  startRendering();
  EXPECT_EQ(sceneEventsRegistered, 1);
  Interface* ip = GetCOREInterface();
  TUtils::TeskTFB* tfb = activeTFB ? nullptr : TUtils::newDefaultTeskTFB(nullptr, 0);
  if (tfb) activeTFB = tfb;
  const int w = renderer->imageWidth, h = renderer->imageHeight;
  const int commits = sceneCommits();
  struct Case {
    RenderSettingID setting;
    int width, height;
    int wantW, wantH;
  } cases[] = {
      {RS_Production, w + 10, h + 10, w, h},
      {RS_IReshade, w + 10, h + 20, w + 10, h + 20},
  };
  for (const Case& c : cases) {
    ip->ChangeRenderSetting(c.setting);
    ip->SetRendWidth(c.width);
    ip->SetRendHeight(c.height);
    BroadcastNotification(NOTIFY_RENDER_SETTINGS_CHANGED);
    EXPECT_EQ(renderer->imageWidth, c.wantW);
    EXPECT_EQ(renderer->imageHeight, c.wantH);
  }
  // While the session renders the new size waits for the flush, which commits it once.
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  ip->ChangeRenderSetting(RS_Production);
  host.Stop();
  EXPECT_EQ(sceneEventsRegistered, 0);
  EXPECT_EQ(renderer->nodeEventCallback.renderer, nullptr);
  if (tfb) {
    activeTFB = nullptr;
    TUtils::deleteDefaultTeskTFB(tfb);
  }
  ip->SetRendWidth(w);
  ip->SetRendHeight(h);
  expectCleanEnd();
}

}  // namespace

namespace {

// A burst of edits between two timer ticks: every message only records its change, and the
// next flush applies them all with one commit.
TEST_F(SceneTrackingTest, ABurstOfTenThousandEditsCostsOneCommit) {
  StdMat* mtl = NewDefaultStdMat();
  node->SetMtl(mtl);
  startRendering();
  ASSERT_TRUE(flushed());
  const int commits = sceneCommits(), restarted = restarts();
  PendingSceneChanges& pending = PendingSceneChanges::global();
  for (int i = 0; i < 10000; i++) {
    PartID part = PART_ALL;
    switch (i % 3) {
      case 0:
        mtl->SetDiffuse(Color(float(i % 100) / 100.0f, 0.5f, 0.5f));
        renderer->NotifyRefChanged(FOREVER, mtl, part, REFMSG_CHANGE);
        break;
      case 1: renderer->NotifyRefChanged(FOREVER, node, part, REFMSG_NODE_GI_PROP_CHANGED); break;
      default: RendererParams(renderer->pblock).setInt(jxparams::traceDepth, 3 + i % 5); break;
    }
  }
  EXPECT_EQ(sceneCommits(), commits);
  // One entry per changed object, whatever the number of its messages.
  EXPECT_LE(pending.objects().size() + pending.nodes().size(), 2u);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  EXPECT_TRUE(waitFor([&] { return restarts() == restarted + 1; })) << restarts();
  host.Stop();
  expectCleanEnd();
  node->SetMtl(nullptr);
}

}  // namespace
