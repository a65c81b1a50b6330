// The session's process-wide objects as the plugin model reaches them, and the freeing of
// the plugin scene.
#include "plugins/sessionhooks.h"

#include "foundation/debugprint.h"
#include "foundation/exceptions.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "plugins/paramregistry.h"
#include "plugins/wrapperlist.h"

// Holds the global pointers and the change depth that link plugin code to the running session, and
// tears the plugin scene down. Each teardown step passes through guarded, which turns an exception
// into a trace and a count, so the order of the calls is also the order of the freeing.
JxSessionRenderer* currentJxRenderer = nullptr;
TeskJxWrapperList* wrapperList = nullptr;
int sessionChangeDepth = 0;
TUtils::TeskJxPluginRenderer* jxPluginRenderer = nullptr;
ObjectChangedHook objectChangedHook = nullptr;

void notifyObjectChanged(void* ignored, ReferenceTarget* object) {
  // Without a hook the change is dropped, not kept for a later session.
  if (objectChangedHook) objectChangedHook(ignored, object);
}

namespace {

// Runs one step; an exception is traced and counted.
template <class F>
void guarded(const char* step, int& failures, F&& f) {
  // The typed handler comes first because only it has a message to trace.
  try {
    f();
  } catch (const TUtils::ExceptionMsg& e) {
    failures++;
    TUtils::debugPrintf("[freeSessionPluginScene] %s failed: %s\n", step, e.getMessage());
  } catch (...) {
    failures++;
    TUtils::debugPrintf("[freeSessionPluginScene] %s failed\n", step);
  }
}

}  // namespace

int freeSessionPluginScene(const PluginSceneTeardown& t) {
  int failures = 0;
  // Capturing by reference works because guarded runs the lambda before it returns.
  guarded("clearReferences", failures, [&] {
    if (t.wrapperList) t.wrapperList->clearReferences();
  });
  guarded("endSceneExport", failures, [&] {
    if (t.endSceneExport) t.endSceneExport();
  });
  guarded("setCameraPlugin", failures, [&] {
    // Has to stay ahead of deleteAllPlugins, so the camera plugin is detached while it still
    // exists.
    if (t.renderer) t.renderer->setCameraPlugin(nullptr);
  });
  guarded("freeMem", failures, [&] {
    if (t.factory) t.factory->freeMem();
  });
  guarded("deleteAllPlugins", failures, [&] {
    if (t.pluginManager) t.pluginManager->deleteAllPlugins();
  });
  guarded("deleteAll", failures, [&] {
    if (t.registry) t.registry->deleteAllParams();
  });
  return failures;
}
