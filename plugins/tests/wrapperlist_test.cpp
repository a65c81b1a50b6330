// The wrapper list: the host replacing and clearing its slots, deleted targets, undo holding,
// the class descriptor, and the freeing order of a session's plugin scene.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/node.h"
#include "platform/win32/windows.h"
#include "plugins/plainparams.h"
#include "plugins/tests/registrytest.h"

namespace {

using registrytest::RegistryTest;

// Exercises the wrapper list from both sides: the host replaces, clears and deletes what its slots
// hold, while the factory adds, removes and drops objects itself. A recording session collects the
// calls that come out, so the tests read slots, factory records and session.calls together. Host
// changes of nodes reach the session with the change depth raised to 1, whereas the program's own
// changes run suppressed and stay silent. The list must exist before an object is registered if
// the object is to get a slot. The last fixture frees a session's whole plugin scene while a
// chosen step throws.
class WrapperListTest : public RegistryTest {
 protected:
  // A scene node with a plugin, recorded by the factory.
  INode* exportedNode(const char* name) {
    INode* node = newNode();
    GetCOREInterface()->GetRootNode()->AttachChild(node);
    // The node is attached to the scene first; the record then ties it to its plugin, which the
    // later tests reach through getRecord.
    factory().registerPlugin(node, make(name, "Node"), kCategoryGeometryNode, 0, 100, 0, 0, 1);
    return node;
  }
  HostMtl* material() { return new HostMtl(Class_ID(0x2, 0)); }
};

TEST_F(WrapperListTest, RegistrationAddsEachObjectOnceWithoutTellingTheSession) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  ASSERT_NE(list, nullptr);
  INode* node = exportedNode("n1");
  // The first registration takes slot 0, which several tests rely on when they address the node by
  // index.
  EXPECT_EQ(list->NumRefs(), 1);
  EXPECT_EQ(list->GetReference(0), node);
  EXPECT_TRUE(factory().isInWrapperList(node));
  // Registering again, or adding again, changes nothing.
  factory().registerPlugin(node, make("n1b", "Node"), kCategoryGeometryNode, 0, 100, 0, 0, 1);
  factory().addToWrapperList(node);
  // Null is ignored as well, so the count stays at 1 and no empty slot is appended.
  factory().addToWrapperList(nullptr);
  EXPECT_EQ(list->NumRefs(), 1);
  EXPECT_TRUE(session.calls.empty());
  // Both depths must be back at 0, since a value left behind would keep later host changes silent.
  EXPECT_EQ(list->suppressDepth, 0);
  EXPECT_EQ(sessionChangeDepth, 0);
  // The host's change messages of the node reach the session through the list.
  node->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  ASSERT_EQ(session.count("message"), 1);
  EXPECT_EQ(session.calls[0].target, node);
  EXPECT_EQ(session.calls[0].message, REFMSG_CHANGE);
  // Reading outside the slots gives null on either side: with one slot, both -1 and 1 are out of
  // range.
  EXPECT_EQ(list->GetReference(-1), nullptr);
  EXPECT_EQ(list->GetReference(1), nullptr);
}

TEST_F(WrapperListTest, HostReplacingASlotReexportsNodesOnly) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  INode* node = exportedNode("n1");
  HostMtl* mtl = material();
  // A nonzero current time lets the test see that the re-export runs at the host's time.
  GetCOREInterface()->SetTime(160, FALSE);
  // The host puts a node into slot 3 (as an undo would): slots 1 and 2 appear empty.
  list->ReplaceReference(3, node, FALSE);
  // The list grows to index plus one: writing slot 3 of a one-slot list gives four slots, and the
  // node now sits in slots 0 and 3.
  ASSERT_EQ(list->NumRefs(), 4);
  EXPECT_EQ(list->GetReference(1), nullptr);
  EXPECT_EQ(list->GetReference(3), node);
  ASSERT_EQ(session.count("reexport"), 1);
  EXPECT_EQ(session.calls[0].target, node);
  // The depth is noted during the call, so 1 here and 0 afterwards show it is raised just around
  // the session's handler.
  EXPECT_EQ(session.calls[0].depth, 1);
  EXPECT_EQ(session.calls[0].time, 160);
  EXPECT_EQ(sessionChangeDepth, 0);
  // A material is only stored.
  list->ReplaceReference(2, mtl, FALSE);
  EXPECT_EQ(list->GetReference(2), mtl);
  EXPECT_EQ(session.calls.size(), 1u);
  // Without a session nothing is called either.
  endSession();
  // The slot is written with or without a session, as the stored reference does not depend on
  // anyone listening.
  list->ReplaceReference(1, node, FALSE);
  EXPECT_EQ(list->GetReference(1), node);
  EXPECT_EQ(session.calls.size(), 1u);
  // The material leaves its slot before it is deleted, so that the list holds no reference to it
  // by then.
  list->ReplaceReference(2, nullptr, FALSE);
  mtl->DeleteMe();
}

TEST_F(WrapperListTest, HostClearingASlotHandsRegisteredNodesToTheCollector) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  INode* node = exportedNode("n1");
  INode* stranger = newNode();
  list->ReplaceReference(1, stranger, FALSE);
  // Storing the stranger caused a re-export of its own, which would spoil the counts and the index
  // 0 used below.
  session.calls.clear();

  list->ReplaceReference(0, nullptr, FALSE);
  // The old occupant decides what happens: this node has a factory record, so the session gets it
  // as changed, while the stranger below has none.
  ASSERT_EQ(session.count("changed"), 1);
  EXPECT_EQ(session.calls[0].target, node);
  EXPECT_EQ(session.calls[0].depth, 1);
  EXPECT_EQ(list->GetReference(0), nullptr);
  // An object never registered is only cleared.
  list->ReplaceReference(1, nullptr, FALSE);
  EXPECT_EQ(session.calls.size(), 1u);
  EXPECT_EQ(list->GetReference(1), nullptr);
  EXPECT_EQ(sessionChangeDepth, 0);
  stranger->DeleteMe();
}

TEST_F(WrapperListTest, AThrowingSessionHandlerLeavesDepthAndSlotRight) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  INode* node = newNode();
  session.throwOnReexport = true;
  // The node has no record, yet storing it still asks for a re-export, which throws. The exception
  // passes through SetReference, but the depth is restored and the slot keeps the node.
  EXPECT_THROW(list->SetReference(0, node), TUtils::ExceptionMsg);
  EXPECT_EQ(sessionChangeDepth, 0);
  EXPECT_EQ(list->GetReference(0), node);
  list->SetReference(0, nullptr);
  node->DeleteMe();
}

TEST_F(WrapperListTest, DeletedTargetLeavesTheFirstSlotThatHoldsIt) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  HostMtl* mtl = material();
  // The host may store one object twice; the check for duplicates applies to the factory's
  // additions, not to replaced slots.
  list->ReplaceReference(0, mtl, FALSE);
  list->ReplaceReference(1, mtl, FALSE);
  PartID part = PART_ALL;
  // One deletion message empties one slot. With the material in slots 0 and 1, slot 0 becomes null
  // and slot 1 still holds it.
  EXPECT_EQ(list->NotifyRefChanged(FOREVER, mtl, part, REFMSG_TARGET_DELETED), REF_SUCCEED);
  EXPECT_EQ(list->GetReference(0), nullptr);
  EXPECT_EQ(list->GetReference(1), mtl);
  ASSERT_EQ(session.count("message"), 1);
  EXPECT_EQ(session.calls[0].target, mtl);
  EXPECT_EQ(session.calls[0].message, REFMSG_TARGET_DELETED);
  // Another message, or a deletion of an object the list does not hold, changes nothing.
  list->NotifyRefChanged(FOREVER, mtl, part, REFMSG_CHANGE);
  list->NotifyRefChanged(FOREVER, nullptr, part, REFMSG_TARGET_DELETED);
  EXPECT_EQ(list->GetReference(1), mtl);
  // Messages are passed on even when no slot changes: the deletion, the plain change and the null
  // target make three.
  EXPECT_EQ(session.count("message"), 3);
  list->ReplaceReference(1, nullptr, FALSE);
  mtl->DeleteMe();
}

TEST_F(WrapperListTest, HostDeletingARegisteredNodeEmptiesItsSlots) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  INode* node = exportedNode("n1");
  list->ReplaceReference(1, node, FALSE);  // held twice
  session.calls.clear();
  // The message clears the first slot; the host clears the second, and the registered node
  // goes to the collector.
  node->DeleteMe();
  EXPECT_EQ(list->GetReference(0), nullptr);
  EXPECT_EQ(list->GetReference(1), nullptr);
  // The two slots are emptied by different routes, so the session hears one message for slot 0 and
  // one change for slot 1.
  EXPECT_EQ(session.count("message"), 1);
  EXPECT_EQ(session.count("changed"), 1);
  EXPECT_EQ(sessionChangeDepth, 0);
}

TEST_F(WrapperListTest, RemovingKeepsTheSlotAndMarksTheRecord) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  INode* a = exportedNode("a");
  INode* b = exportedNode("b");
  factory().removeFromWrapperList(a);
  // The slot is emptied rather than taken out, so b keeps index 1.
  EXPECT_EQ(list->NumRefs(), 2);
  EXPECT_EQ(list->GetReference(0), nullptr);
  EXPECT_FALSE(factory().isInWrapperList(a));
  ASSERT_NE(factory().getRecord(a), nullptr);
  // The record outlives the slot and is only marked, which is why its plugin can be registered
  // again further down.
  EXPECT_EQ(factory().getRecord(a)->deleted, 1);
  EXPECT_TRUE(session.calls.empty());
  // Back in: a new slot at the end; a registration after it clears the mark.
  factory().addToWrapperList(a);
  // The empty slot 0 is not reused: the slots are now null, b and a.
  EXPECT_EQ(list->NumRefs(), 3);
  EXPECT_EQ(list->GetReference(2), a);
  factory().registerPlugin(a, factory().getRecord(a)->plugin, kCategoryGeometryNode, 0, 1, 0, 0, 0);
  EXPECT_EQ(factory().getRecord(a)->deleted, 0);
  factory().removeFromWrapperList(b);
  factory().removeFromWrapperList(b);  // not held any more: nothing
  EXPECT_EQ(list->NumRefs(), 3);
  EXPECT_TRUE(session.calls.empty());
}

TEST_F(WrapperListTest, OwnChangesSuspendAHoldingUndoSystem) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  theHold.Begin();
  ASSERT_TRUE(theHold.Holding());
  INode* node = exportedNode("n1");
  // Each change the program makes suspends and resumes undo once: registering, removing, adding
  // and clearing bring both counters to 4.
  EXPECT_EQ(theHold.suspendCalls(), 1);
  EXPECT_EQ(theHold.resumeCalls(), 1);
  factory().removeFromWrapperList(node);
  EXPECT_EQ(theHold.suspendCalls(), 2);
  EXPECT_EQ(theHold.resumeCalls(), 2);
  factory().addToWrapperList(node);
  list->clearReferences();
  EXPECT_EQ(theHold.suspendCalls(), 4);
  EXPECT_EQ(theHold.resumeCalls(), 4);
  // Nothing of it became undoable.
  EXPECT_EQ(theHold.Size(), 0);
  EXPECT_TRUE(theHold.Holding());
  theHold.Accept(u"edit");
  // Without a hold nothing is suspended.
  theHold.reset();
  // The list was cleared above, so this registration really fills a slot; the count of 0 is not
  // for want of a change.
  factory().registerPlugin(node, nullptr, kCategoryGeometryNode, 0, 0, 0, 0, 0);
  EXPECT_EQ(theHold.suspendCalls(), 0);
}

TEST_F(WrapperListTest, ClearReferencesDropsRecordsAndSlots) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  INode* a = exportedNode("a");
  INode* b = exportedNode("b");
  HostMtl* mtl = material();
  a->SetMtl(mtl);
  factory().registerPlugin(mtl, make("m", "MtlSingleBRDF"), kCategoryMaterial, 0, 0, 0, 0, 0);
  factory().removeFromWrapperList(b);
  // Three slots are in use: a, the emptied one of b, and the material.
  ASSERT_EQ(list->NumRefs(), 3);
  session.calls.clear();
  list->clearReferences();
  EXPECT_EQ(list->NumRefs(), 0);
  // Clearing also gives back the array's storage, not just its count.
  EXPECT_EQ(list->refs.Capacity(), 0);
  EXPECT_TRUE(factory().records.empty());
  EXPECT_TRUE(factory().hostsByPlugin.empty());
  EXPECT_EQ(list->suppressDepth, 0);
  // Although a and the material had records, clearing their slots tells the session nothing,
  // unlike a clearing by the host.
  EXPECT_TRUE(session.calls.empty());
  // The objects live on: the list held them weakly.
  EXPECT_EQ(a->GetMtl(), mtl);
  EXPECT_EQ(INode::FindByHandle(a->GetHandle()), a);
  EXPECT_EQ(INode::FindByHandle(b->GetHandle()), b);
  // Later registrations start a new list of slots.
  factory().registerPlugin(b, nullptr, kCategoryGeometryNode, 0, 0, 0, 0, 0);
  EXPECT_EQ(list->NumRefs(), 1);
}

TEST_F(WrapperListTest, DeleteThisLeavesNoListBehind) {
  TeskJxWrapperList* list = makeWrapperList();
  INode* node = exportedNode("n1");
  win32::DebugOutputCapture capture;
  list->DeleteThis();
  // The global pointer has to be reset with the list, since the factory's calls below would
  // otherwise reach a deleted object.
  EXPECT_EQ(wrapperList, nullptr);
  EXPECT_EQ(capture.joined(), "[TeskJxWrapperList::DeleteThis] Setting wrapperList to NULL.\n");
  EXPECT_FALSE(factory().isInWrapperList(node));
  factory().addToWrapperList(node);  // nothing to add to
  factory().removeFromWrapperList(node);
  EXPECT_NE(factory().getRecord(node), nullptr);
  // Without a list the removal does nothing at all, so the record is not marked as deleted.
  EXPECT_EQ(factory().getRecord(node)->deleted, 0);
  // A later session makes a new one.
  TeskJxWrapperList* again = makeWrapperList();
  EXPECT_EQ(again->NumRefs(), 0);
}

TEST_F(WrapperListTest, ClassDescriptorAnswers) {
  ClassDesc2* cd = getTeskJxWrapperListClassDesc();
  EXPECT_EQ(cd->IsPublic(), 0);
  EXPECT_EQ(std::u16string(cd->ClassName()), u"TeskJxWrapperList");
  EXPECT_EQ(std::u16string(cd->InternalName()), u"TeskJxWrapperList");
  EXPECT_EQ(std::u16string(cd->Category()), u"");
  EXPECT_EQ(cd->SuperClassID(), 512u);
  EXPECT_EQ(cd->ClassID(), Class_ID(0x31c3df9, 0x31f14790));
  // The module of the descriptor: here the test program itself.
  HMODULE self = nullptr;
  // The address of a function finds the module that contains it, and the unchanged reference count
  // means no handle has to be freed.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&getTeskJxWrapperListClassDesc), &self));
  EXPECT_EQ(cd->HInstance(), self);
  auto* list = static_cast<TeskJxWrapperList*>(cd->Create(TRUE));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ClassID(), Class_ID(0x31c3df9, 0x31f14790));
  EXPECT_EQ(list->Save(nullptr), IO_OK);
  EXPECT_FALSE(list->IsRealDependency(nullptr));
  EXPECT_FALSE(list->ShouldPersistWeakReference(nullptr));
  EXPECT_EQ(list->NumRefs(), 0);
  list->DeleteThis();
}

TEST_F(WrapperListTest, SuppressDepthNestsAsAStackOfBits) {
  startSession();
  TeskJxWrapperList* list = makeWrapperList();
  list->suppressDepth = 2;  // an outer change of the program is running
  INode* node = exportedNode("n1");
  // Starting from 2 instead of 0 shows that registering puts back the value it found and does not
  // simply reset it.
  EXPECT_EQ(list->suppressDepth, 2);
  EXPECT_TRUE(session.calls.empty());
  // While suppressed, even a registered node can be cleared and stored again without a changed or
  // re-export call.
  list->SetReference(0, nullptr);
  list->SetReference(0, node);  // still suppressed: stored only
  EXPECT_TRUE(session.calls.empty());
  list->suppressDepth = 0;
}

// The freeing order of a session's plugin scene, each step in turn throwing.
class FreeingOrderTest : public WrapperListTest, public ::testing::WithParamInterface<int> {};

TEST_P(FreeingOrderTest, EveryStepRunsWhateverAnotherThrows) {
  const int throwing = GetParam();  // the step that throws (-1: none)
  std::vector<std::string> order;
  auto step = [&](int i, const char* name) {
    // The name is recorded before the throw, so a failing step still appears in the order.
    order.push_back(name);
    if (i == throwing) throw TUtils::ExceptionMsg("%s failed", name);
  };

  // The list's slots are cleared through the host, which calls SetReference.
  struct List : TeskJxWrapperList {
    std::function<void()> onClear;
    void SetReference(int i, RefTargetHandle t) override {
      // Only a clearing under suppression counts as the step. The hook runs before the base call,
      // so a throw here leaves the slot filled.
      if (!t && suppressDepth) onClear();
      TeskJxWrapperList::SetReference(i, t);
    }
  };
  auto* list = new List;
  list->onClear = [&] { step(0, "clearReferences"); };
  wrapperList = list;
  struct Renderer : TUtils::TeskJxPluginRenderer {
    std::function<void()> onSet;
    void setCameraPlugin(TUtils::TeskPlugin* c) override {
      // The base call comes first, so the camera is already null when this step throws.
      TeskJxPluginRenderer::setCameraPlugin(c);
      onSet();
    }
  } renderer;
  renderer.onSet = [&] { step(2, "setCameraPlugin"); };
  struct Factory : PluginManagerUtilsBase {
    std::function<void()> onFree;
    void freeMem() override {
      onFree();
      PluginManagerUtilsBase::freeMem();
    }
  } scene;
  scene.onFree = [&] { step(3, "freeMem"); };
  struct Manager : DefaultPluginManager {
    std::function<void()> onDeleteAll;
    void deleteAllPlugins() override {
      onDeleteAll();
      DefaultPluginManager::deleteAllPlugins();
    }
  } manager;
  manager.onDeleteAll = [&] { step(4, "deleteAllPlugins"); };
  // The registry's step is the deletion of its parameters (a destructor cannot throw).
  struct Param : TUtils::DefIntParam {
    std::vector<std::string>* order;
    explicit Param(std::vector<std::string>* o) : DefIntParam("p", 0, 0), order(o) {}
    // The destructor writes to the order vector, which is declared before the registry and so
    // outlives it.
    ~Param() override { order->push_back("deleteAll"); }
  };
  ParamRegistry registry;
  registry.insert(new Param(&order));

  INode* node = exportedNode("n1");
  ASSERT_EQ(list->NumRefs(), 1);
  // The qualified call bypasses the override, so this setup is not recorded as a step. It sets the
  // camera that the teardown must clear.
  renderer.TeskJxPluginRenderer::setCameraPlugin(factory().getRecord(node)->plugin);

  PluginSceneTeardown t;
  t.wrapperList = list;
  t.endSceneExport = [&] { step(1, "endSceneExport"); };
  t.renderer = &renderer;
  t.factory = &scene;
  t.pluginManager = &manager;
  t.registry = &registry;
  win32::DebugOutputCapture capture;
  // The result counts the failed steps, and the exception itself does not escape.
  EXPECT_EQ(freeSessionPluginScene(t), throwing >= 0 ? 1 : 0);
  EXPECT_EQ(order, (std::vector<std::string>{"clearReferences", "endSceneExport", "setCameraPlugin", "freeMem",
                                             "deleteAllPlugins", "deleteAll"}));
  EXPECT_TRUE(factory().records.empty());
  EXPECT_EQ(renderer.getCameraPlugin(), nullptr);
  EXPECT_EQ(registry.count(), 0);
  EXPECT_EQ(registry.bucketCount(), 13);
  if (throwing >= 0) {
    // The log line starts with the function's tag and carries the exception's text, such as
    // "freeMem failed" for step 3.
    EXPECT_EQ(capture.joined().find("[freeSessionPluginScene] "), 0u) << capture.joined();
    EXPECT_NE(capture.joined().find("failed"), std::string::npos);
  } else {
    // Slots are checked only when nothing throws, because a throw in step 0 comes before the slot
    // is cleared.
    EXPECT_EQ(list->NumRefs(), 0);
    EXPECT_EQ(capture.joined(), "");
  }
}

// The values run from no throw through steps 0 to 4; the registry's step is left out because it is
// a destructor.
INSTANTIATE_TEST_SUITE_P(WrapperListFreeing, FreeingOrderTest, ::testing::Values(-1, 0, 1, 2, 3, 4));

}  // namespace
