// The session's file watcher thread and the main thread's rebuild of a changed file.
#include "session/filewatcher.h"

#include <atomic>
#include <vector>

#include "export/textures/bitmapwatch.h"
#include "foundation/debugprint.h"
#include "platform/win32/messages.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/window.h"
#include "plugins/paramregistry.h"
#include "plugins/pluginmanagerutils.h"
#include "session/activeshadewindow.h"
#include "session/corerenderer.h"
#include "session/sceneversions.h"
#include "session/teskjxmax.h"

namespace {

// The watcher's stop event (auto-reset) and the value beside it: 0 stop, 1 the watch list
// changed.
HANDLE watcherStop = nullptr;
std::atomic<int> watcherValue{1};
int fileChanges = 0;

void signalWatcher(int value) {
  watcherValue = value;
  if (watcherStop) SetEvent(watcherStop);
}

DWORD WINAPI watcherProc(LPVOID) {
  BitmapWatchTables& tables = BitmapWatchTables::global();
  for (;;) {
    std::vector<HANDLE> waits{watcherStop};
    for (HANDLE h : tables.folderHandles()) {
      if (waits.size() == MAXIMUM_WAIT_OBJECTS) {
        TUtils::debugPrintf("[fileWatcherThread] More than %u folders: the others are not watched.\n",
                            MAXIMUM_WAIT_OBJECTS - 1);
        break;
      }
      waits.push_back(h);
    }
    const DWORD w = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
    if (w == WAIT_FAILED || w >= WAIT_OBJECT_0 + waits.size()) return 0;
    if (w == WAIT_OBJECT_0) {
      if (watcherValue == 0) return 0;
      continue;  // the list changed
    }
    for (WatchedBitmapFile* record : tables.collectChanged(waits[w - WAIT_OBJECT_0])) {
      if (watcherValue == 0) return 0;
      // The main thread rebuilds the plugin; the send returns once it has.
      if (HWND wnd = sessionOwnerWnd) SendMessageW(wnd, kMsgFileChanged, 0, reinterpret_cast<LPARAM>(record));
    }
  }
}

}  // namespace

void startWatcherThread(TeskJxMax* r) {
  if (r->watcherThread) return;
  watcherStop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  watcherValue = 1;
  BitmapWatchTables::global().setWakeUp(signalWatcher);
  r->watcherThread = CreateThread(nullptr, 0, watcherProc, r, 0, nullptr);
}

void stopWatcherThread(TeskJxMax* r) {
  signalWatcher(0);
  if (r->watcherThread) {
    // The watcher may be handing a file to this thread: keep messages moving while waiting.
    while (MsgWaitForMultipleObjects(1, &r->watcherThread, FALSE, 200, QS_ALLINPUT) != WAIT_OBJECT_0)
      win32::dispatchPendingMessages();
    CloseHandle(r->watcherThread);
    r->watcherThread = nullptr;
  }
  BitmapWatchTables::global().setWakeUp(nullptr);
  if (watcherStop) CloseHandle(watcherStop);
  watcherStop = nullptr;
}

void fileChanged(WatchedBitmapFile* record) {
  TeskJxMax* r = activeRenderer;
  if (!r || !record || r->productionMode) return;
  fileChanges++;
  // The engine reads the plugin scene on its own thread: the rebuild and its commit happen
  // under the scene lock.
  MyJxRenderer& jx = theJxRenderer();
  jx.lockSceneForEdit();
  SceneVersions::global().noteRecorded();
  try {
    r->reloadBitmapPlugin(*record);
    ParamRegistry::global().sampleNewParams();
    const bool changed = PluginManagerUtils::global().commitChanges() != 0;
    SceneVersions::global().noteCommit(changed);
    if (changed && r->engineControl) r->engineControl->restart();
  } catch (...) {
    TUtils::debugPrintf("[fileWatcherThread] The changed file's texture could not be rebuilt.\n");
  }
  jx.unlockScene();
}

int fileChangesHandled() { return fileChanges; }
