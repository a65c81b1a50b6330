// Scene-change tracking: the host's reference messages, node events and notifications of a
// running session are turned into re-exports of the affected plugins, applied at once during
// the session's set-up and recorded for the next flush afterwards.
#pragma once

#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/reference.h"

class INode;
class INodeTab;
class TeskJxMax;

// Starts following the session's changes: the wrapper list's messages reach the renderer,
// a scene node leaving the wrapper list goes to the collector, and a 16 ms timer flushes
// the collector. endSceneTracking undoes it.
void beginSceneTracking(TeskJxMax* renderer);
void endSceneTracking(TeskJxMax* renderer);
bool sceneTrackingActive();

// The renderer's handler of reference messages (TeskJxMax::NotifyRefChanged without its
// exception guard).
RefResult handleRefMessage(TeskJxMax* renderer, RefTargetHandle target, PartID& part, RefMessage message);

// The session's host notifications (node created, user and render properties, engine pause
// and restore, light links), handed on by the session's notification callback.
struct NotifyInfo;
void handleSessionNotification(TeskJxMax* renderer, NotifyInfo* info);
// Their handlers.
void onNodeCreated(TeskJxMax* renderer, INode* node);
void onUserPropertiesChanged(TeskJxMax* renderer, INodeTab* nodes);
void onRenderPropertiesChanged(TeskJxMax* renderer, INodeTab* nodes);
// The time slider moved to t: every scene node, light and material whose exported data is
// not valid at t is exported again, and a view that is not valid at t updated (queued, then
// flushed, while changes are deferred).
void onTimeChanged(TeskJxMax* renderer, TimeValue t);
