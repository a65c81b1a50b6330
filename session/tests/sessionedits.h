// Fixture of the tests that edit the scene while a session renders: starting the session and
// waiting for its first image, flushing the pending changes, and reading the live plugin
// scene under the scene lock, as the engine reads it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "export/scene/pendingchanges.h"
#include "export/textures/texbuilders.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/mtl.h"
#include "session/pendingcollector.h"
#include "session/scenetracking.h"
#include "session/tests/sessionfixture.h"

namespace sessiontest {

// The generator exported for the texture of that name and recorded (category 8) as a
// translator would record it, committed; the plugin, or null.
inline TUtils::TeskPlugin* exportRecordedUVWGen(UVGen* generator, const char* texture) {
  NodeUpdateFlags flags;
  flags.nodeFlags = NodeUpdateFlags::kReplace;
  flags.setLevel(1);
  flags.partFlags = NodeUpdateFlags::kFullExportParts;
  theJxRenderer().lockSceneForEdit();
  TUtils::TeskPlugin* plugin = exportUVWGen(generator, texture, flags, nullptr, 0);
  if (plugin) {
    PluginManagerUtils::global().registerPlugin(generator, plugin, 8, FOREVER.Start(), FOREVER.End(), 0, 0, 0);
    PluginManagerUtils::global().commitChanges();
  }
  theJxRenderer().unlockScene();
  return plugin;
}

// Holds the scene lock on a thread of its own, as the render side does while it reads the
// scene, from construction until release() or the end of the scope.
class RenderSideLock {
 public:
  RenderSideLock()
      : holder_([this] {
          theJxRenderer().lockScene();
          step_ = 1;
          while (step_ != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          theJxRenderer().unlockScene();
        }) {
    while (step_ != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RenderSideLock() { release(); }
  RenderSideLock(const RenderSideLock&) = delete;
  RenderSideLock& operator=(const RenderSideLock&) = delete;
  void release() {
    if (!holder_.joinable()) return;
    step_ = 2;
    holder_.join();
  }

 private:
  std::atomic<int> step_{0};
  std::thread holder_;
};

class SessionEditTest : public SessionTest {
 protected:
  void startRendering() {
    loadLibrariesOnce();
    ASSERT_TRUE(host.Start(renderer));
    ASSERT_TRUE(sceneTrackingActive());
    ASSERT_TRUE(waitFor([&] { return renderer->renderStarted && renderer->imageCompleted; }));
  }
  // Runs edit as a flush runs the handlers: its changes applied at once, not deferred, under
  // the scene lock (the engine may be reading the scene meanwhile).
  static void applyImmediately(const std::function<void()>& edit) {
    MyJxRenderer& jx = theJxRenderer();
    jx.lockSceneForEdit();
    PendingSceneChanges::global().active = 0;
    edit();
    PendingSceneChanges::global().active = 1;
    jx.unlockScene();
  }
  // Flushes the pending changes and waits until the collector holds none.
  static bool flushed() {
    flushPendingChanges();
    return waitFor([] { return !PendingSceneChanges::global().anyPending(); });
  }
  // The plugin that object's record holds, or null.
  static TUtils::TeskPlugin* pluginOf(ReferenceTarget* object) {
    PluginRecord* r = PluginManagerUtils::global().getRecord(object);
    return r ? r->plugin : nullptr;
  }
  // A parameter's value as the dump writes it; "absent" without the plugin or the parameter.
  static std::string paramText(TUtils::TeskPlugin* p, const char* name) {
    theJxRenderer().lockScene();
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    std::string text = param ? TUtils::formatParamValue(param, PluginManagerUtils::global()) : "absent";
    theJxRenderer().unlockScene();
    return text;
  }
  static std::string paramText(const char* plugin, const char* name) {
    return paramText(PluginManagerUtils::global().getPlugin(plugin), name);
  }
};

}  // namespace sessiontest
