// The process-wide plugin factory, parameter registry and command queue over the program's
// plugin manager with the core's standard plugin library, and a recording stand-in of the
// interactive session; every test starts from and leaves an empty state.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hold.h"
#include "platform/maxsdk/node.h"
#include "plugins/paramregistry.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "plugins/wrapperlist.h"

namespace registrytest {

const char* const kCorePluginDir = TK_BINARY_ROOT "/teskplugins";

// The session's renderer object as a recorder: every call with the change depth it saw.
class FakeSession : public JxSessionRenderer {
 public:
  struct Call {
    std::string what;  // "reexport", "changed" or "message"
    ReferenceTarget* target;
    int depth;  // sessionChangeDepth during the call
    RefMessage message;
    TimeValue time;
  };

  RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) override {
    calls.push_back({"message", target, sessionChangeDepth, message, 0});
    return REF_FAIL;  // the wrapper list must ignore the answer
  }
  void reexportNode(INode* node, TimeValue t, int isNew) override {
    EXPECT_EQ(isNew, 1);
    calls.push_back({"reexport", reinterpret_cast<ReferenceTarget*>(node), sessionChangeDepth, 0, t});
    if (throwOnReexport) throw TUtils::ExceptionMsg("reexport failed");
  }
  int getInProcRendering() override { return inProc; }

  // The pending-change collector's entry.
  static void objectChanged(void*, ReferenceTarget* object) {
    active->calls.push_back({"changed", object, sessionChangeDepth, 0, 0});
  }

  int count(const std::string& what) const {
    int n = 0;
    for (const Call& c : calls) n += c.what == what;
    return n;
  }

  std::vector<Call> calls;
  int inProc = 0;
  bool throwOnReexport = false;
  static inline FakeSession* active = nullptr;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MaxHost::reset();
    theHold.reset();
    ASSERT_TRUE(TUtils::loadPlugins(&pm, kCorePluginDir, "/tesk_*.dll", 0, nullptr));
    factory().configure(&pm, &ParamRegistry::global(), &queue());
    // The tests read what flushes hand over.
    queue().setKeepDelivered(true);
  }
  void TearDown() override {
    // Every parameter a test made is one its plugin's type declares, with its value type.
    EXPECT_TRUE(factory().getParamReports().empty()) << ::testing::PrintToString(factory().getParamReports());
    factory().clearParamReports();
    if (wrapperList) wrapperList->DeleteThis();
    endSession();
    // Nodes go the host's way; those the host deleted already are skipped.
    for (ULONG h : nodes_)
      if (INode* n = INode::FindByHandle(h)) n->DeleteMe();
    nodes_.clear();
    factory().clear();
    factory().freeMem();
    factory().configure(nullptr, nullptr, nullptr);
    factory().setDeleteFromPluginManagerAndFactory(true);
    factory().distributedRendering = factory().inProcessRendering = factory().liveSession = 0;
    pm.deleteAllPlugins();
    ParamRegistry::deleteAll();
    queue().clearBuffer();
    queue().clearDelivered();
    queue().setKeepDelivered(false);
    jxPluginRenderer = nullptr;
    sessionChangeDepth = 0;
    theHold.reset();
    MaxHost::reset();
  }

  static PluginManagerUtils& factory() { return PluginManagerUtils::global(); }
  static TUtils::CommandQueue& queue() { return globalCommandQueue(); }

  // A session is running: the renderer object and the collector are reachable.
  void startSession() {
    FakeSession::active = &session;
    currentJxRenderer = &session;
    objectChangedHook = &FakeSession::objectChanged;
  }
  void endSession() {
    currentJxRenderer = nullptr;
    objectChangedHook = nullptr;
    FakeSession::active = nullptr;
  }
  // The wrapper list as the session makes it: through the host's class directory.
  TeskJxWrapperList* makeWrapperList() {
    ClassDirectory& dir = TheDllDir().ClassDir();
    if (!dir.FindClass(REF_TARGET_CLASS_ID, TESKJX_WRAPPER_LIST_CLASS_ID))
      dir.AddClass(getTeskJxWrapperListClassDesc());
    wrapperList = static_cast<TeskJxWrapperList*>(CreateInstance(REF_TARGET_CLASS_ID, TESKJX_WRAPPER_LIST_CLASS_ID));
    return wrapperList;
  }

  // A scene node that the fixture deletes at the end unless the test did.
  INode* newNode() {
    INode* n = new INode();
    nodes_.push_back(n->GetHandle());
    return n;
  }

  TUtils::TeskPlugin* make(const char* name, const char* type) {
    bool existed = true;
    TUtils::TeskPlugin* p = factory().newPlugin(name, type, existed, false, false, false);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }

  DefaultPluginManager pm;
  FakeSession session;

 private:
  std::vector<ULONG> nodes_;
};

}  // namespace registrytest
