// The session's links to units not built yet (see the header).
#include "session/activeshadewindow.h"
#include "session/sessionlater.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "export/materials/stereosettings.h"
#include "export/scene/node_export.h"
#include "export/scene/light_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/renderview.h"
#include "export/textures/bitmapwatch.h"
#include "foundation/debugprint.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/object.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/messages.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/timers.h"
#include "platform/win32/window.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/plainparams.h"
#include "plugins/paramregistry.h"
#include "plugins/sessionhooks.h"
#include "plugins/wrapperlist.h"
#include "session/corerenderer.h"
#include "session/imagedelivery.h"
#include "session/rendererparams.h"
#include "session/renderthread.h"
#include "session/scenetracking.h"
#include "session/sceneversions.h"
#include "session/teskjxmax.h"
#include "vrdisplay/stereodisplay.h"

// ---- Stereo display ----

StereoDisplay* sessionStereoDisplay() {
  if (!stereoDisplay) stereoDisplay = new StereoDisplay();
  return stereoDisplay;
}

// ---- Scene-change registrations ----

const int kSessionNotifications[7] = {58, 3, 132, 197, 20, 21, 35};

namespace {

// Host notifications of the session go to the scene-change tracking.
void sessionNotify(void* param, NotifyInfo* info) { handleSessionNotification(static_cast<TeskJxMax*>(param), info); }

bool exitCallbackRegistered = false;

}  // namespace

void registerSceneCallbacks(TeskJxMax* r) {
  beginSceneTracking(r);
  for (int code : kSessionNotifications) RegisterNotification(sessionNotify, r, code);
  r->nodeEventCallback.renderer = r;
  if (ISceneEventManager* sem = GetISceneEventManager())
    r->nodeEventKey = sem->RegisterCallback(&r->nodeEventCallback, FALSE, 10, TRUE);
  Interface* ip = GetCOREInterface();
  ip->RegisterTimeChangeCallback(&r->timeChangeCallback);
  ip->RegisterRedrawViewsCallback(&r->redrawViewsCallback);
  if (!exitCallbackRegistered) {
    ip->RegisterExitMAXCallback(&tkjExitMax);
    exitCallbackRegistered = true;
  }
  ip->RegisterCommandModeChangedCallback(&r->commandModeChange);
}

void unregisterSceneCallbacks(TeskJxMax* r) {
  for (int code : kSessionNotifications) UnRegisterNotification(sessionNotify, r, code);
  if (r->nodeEventKey) {
    if (ISceneEventManager* sem = GetISceneEventManager()) sem->UnRegisterCallback(r->nodeEventKey);
    r->nodeEventKey = 0;
  }
  Interface* ip = GetCOREInterface();
  ip->UnRegisterTimeChangeCallback(&r->timeChangeCallback);
  ip->UnRegisterRedrawViewsCallback(&r->redrawViewsCallback);
  ip->UnRegisterCommandModeChangedCallback(&r->commandModeChange);
  endSceneTracking(r);
}

// ---- Plugin registry ----

void clearWrapperList() {
  if (wrapperList) wrapperList->clearReferences();
}

// ---- File watcher ----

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

// ---- Scene scan and render view ----

namespace {

// The super class of the node's base object: a modifier stack keeps its object's kind.
SClass_ID objectSuperClass(INode* node) {
  Object* obj = node->GetObjectRef();
  Object* base = obj ? obj->FindBaseObject() : nullptr;
  return base ? base->SuperClassID() : 0;
}

int scanChildren(INode* parent, View* view) {
  int n = 0;
  for (int i = 0; i < parent->NumberOfChildren(); i++) {
    INode* child = parent->GetChildNode(i);
    if (!child) continue;
    const SClass_ID sc = objectSuperClass(child);
    NodeUpdateFlags flags;
    flags.nodeFlags = NodeUpdateFlags::kKeep;
    flags.setLevel(1);
    flags.partFlags = NodeUpdateFlags::kFullExportParts;
    // Geometry and shapes become Node plugins and lights light plugins; helpers (group heads,
    // dummies, points) and cameras make none of their own, and a group's members are scanned
    // as any child is.
    if (sc == LIGHT_CLASS_ID) {
      if (exportLight(child, flags, view, nullptr)) n++;
    } else if (sc == HELPER_CLASS_ID) {
      // A helper makes no plugin: a stereoscopic one is remembered for the output settings.
      rememberStereoscopicHelper(child);
    } else if ((sc == GEOMOBJECT_CLASS_ID || sc == SHAPE_CLASS_ID) && isNodeRenderable(child)) {
      int changed = 0;
      if (exportNode(child, view, nullptr, &flags, &changed)) n++;
    }
    n += scanChildren(child, view);
  }
  return n;
}

}  // namespace

int scanSceneNodes(INode* root, View* view) { return root ? scanChildren(root, view) : 0; }

TUtils::TeskPlugin* exportSessionRenderView(TeskJxMax* r, bool readView) {
  if (readView && !getRenderViewParams(r->cameraNode, r->viewExp, GetCOREInterface()->GetTime(), r->viewParams))
    return nullptr;
  if (!r->cameraNode && !r->viewExp) return nullptr;
  const RendererParams p(r->pblock);
  RenderViewStereoSettings stereo;
  stereo.layout = r->getStereoLayout();
  stereo.focusMethod = p.getInt(jxparams::stereo_focus);
  stereo.eyeDistance = p.getFloat(jxparams::stereo_eye_distance);
  stereo.topMergeAngle = p.getFloat(jxparams::top_merge_angle);
  stereo.bottomMergeAngle = p.getFloat(jxparams::bottom_merge_angle);
  NodeUpdateFlags flags;
  flags.nodeFlags = NodeUpdateFlags::kReplace;
  flags.setLevel(1);
  flags.partFlags = NodeUpdateFlags::kFullExportParts;
  return exportRenderView(r->viewParams, r->cameraNode, flags, nullptr, stereo);
}
