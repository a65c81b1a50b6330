// The session's host registrations (see the header).
#include "session/scenecallbacks.h"

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "session/scenetracking.h"
#include "session/teskjxmax.h"

namespace {
// The host pauses the session's engine for its own renders and lets it go on afterwards.
constexpr int kNotifyEnginePause = 20, kNotifyEngineRestore = 21;
}  // namespace

const int kSessionNotifications[7] = {
    NOTIFY_NODE_CREATED, NOTIFY_VIEWPORT_CHANGE, NOTIFY_NODE_USER_PROPS_CHANGED, NOTIFY_NODE_RENDER_PROPS_CHANGED,
    kNotifyEnginePause,  kNotifyEngineRestore,   NOTIFY_RENDER_SETTINGS_CHANGED};

int sceneEventsRegistered = 0;

namespace {

// Host notifications of the session go to the scene-change tracking; a change of the render
// settings may resize the interactive image.
void sessionNotify(void* param, NotifyInfo* info) {
  auto* r = static_cast<TeskJxMax*>(param);
  if (info && info->intcode == NOTIFY_RENDER_SETTINGS_CHANGED) {
    onRenderSettingsChanged(r);
    return;
  }
  handleSessionNotification(r, info);
}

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
  sceneEventsRegistered = 1;
}

void unregisterSceneCallbacks(TeskJxMax* r) {
  sceneEventsRegistered = 0;
  if (r->nodeEventKey) {
    if (ISceneEventManager* sem = GetISceneEventManager()) sem->UnRegisterCallback(r->nodeEventKey);
    r->nodeEventKey = 0;
  }
  r->nodeEventCallback.renderer = nullptr;
  for (int code : kSessionNotifications) UnRegisterNotification(sessionNotify, r, code);
  Interface* ip = GetCOREInterface();
  ip->UnRegisterTimeChangeCallback(&r->timeChangeCallback);
  ip->UnRegisterRedrawViewsCallback(&r->redrawViewsCallback);
  ip->UnRegisterCommandModeChangedCallback(&r->commandModeChange);
  endSceneTracking(r);
}

void onRenderSettingsChanged(TeskJxMax* r) {
  Interface* ip = GetCOREInterface();
  if (!r || !ip || ip->GetCurrentRenderSetting() != RS_IReshade) return;
  try {
    r->setImageSize(ip->GetRendWidth(), ip->GetRendHeight());
  } catch (...) {
    // A host callback lets nothing out; the image keeps its size.
  }
}
