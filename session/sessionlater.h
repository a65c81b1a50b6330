// The session's links to units that are not built yet, each as small as the session start,
// set-up and image delivery need it: the scene-change registrations, the wrapper-list reset,
// the file-watcher thread's start and stop, the scene scan and the render view.
#pragma once

#include <vector>

#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/viewport.h"
#include "platform/win32/win32types.h"

class StereoDisplay;
class TeskJxMax;
class INode;
class Mtl;

namespace TUtils {
class TeskPlugin;
}

// ---- Stereo display ----

// The stereo display of the session (the process-wide one, made on first use).
StereoDisplay* sessionStereoDisplay();

// ---- Scene-change registrations ----

// The session's host registrations: the scene-change tracking, notifications 58, 3, 132, 197,
// 20, 21, 35 (handed to the tracking), the node-event callback, the time-change, redraw-views
// and command-mode callbacks and, once per process, the exit callback.
// unregisterSceneCallbacks undoes all but the exit callback.
void registerSceneCallbacks(TeskJxMax* renderer);
void unregisterSceneCallbacks(TeskJxMax* renderer);
// The notification codes of the session, in registration order.
extern const int kSessionNotifications[7];

// ---- Plugin registry ----

// Empties the wrapper list (and with it the registry of exported objects).
void clearWrapperList();

// ---- File watcher ----

// Starts the watcher thread of the session (its handle goes to watcherThread): it waits on
// the texture export's folder notifications and sends each changed file to the session
// window (message 2099), whose thread rebuilds the texture.
void startWatcherThread(TeskJxMax* renderer);
// Wakes it with the stop value and waits for it while window messages are dispatched.
void stopWatcherThread(TeskJxMax* renderer);
// The main thread's part of a changed file: the texture rebuilt under the scene lock, the
// change committed and the engine restarted when the commit changed something.
struct WatchedBitmapFile;
void fileChanged(WatchedBitmapFile* record);
// Changed files handed over so far.
int fileChangesHandled();

// ---- Scene scan and render view ----

// Exports every scene node under root: lights through the light export, renderable geometry
// and shapes through the node export (helpers and cameras make no plugin of their own); then
// the environment's background. Answers the number of node and light plugins made.
class View;
int scanSceneNodes(INode* root, View* view);
// The "renderView" plugin of the renderer's view (its camera node, or its viewport), kept by
// the renderer's view record; readView false keeps the record as the caller filled it.
TUtils::TeskPlugin* exportSessionRenderView(TeskJxMax* renderer, bool readView = true);
