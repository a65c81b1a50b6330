// The session's links to units that are not built yet, each as small as the session start,
// set-up and image delivery need it: the scene-change registrations, the ActiveShade window
// subclass with its repaint message, the log purge, the wrapper-list reset, the file-watcher
// thread's start and stop, the scene scan and the render view.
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

// ---- ActiveShade window ----

// Private messages and the timer of the session's window.
constexpr UINT kMsgImageUpdated = 2098;
constexpr UINT kMsgFileChanged = 2099;
constexpr UINT_PTR kSessionTimerId = 22136;
constexpr UINT kSessionTimerMs = 16;

// Subclasses the renderer's owner window: message 2098 repaints (the ActiveShade manager's
// display on the bitmap path, the frame buffer's callback otherwise) and a 16 ms timer runs.
// Nothing for production or without a window.
void subclassWindow(TeskJxMax* renderer, bool forProduction);
// Puts the window's own procedure back and stops the timer.
void restoreWindow(TeskJxMax* renderer);
// The render region as the engine takes it: inclusive pixel bounds of at least 16 x 16 inside
// the width x height image, after the image offset is taken off; an empty box is the image.
void normalizeRegionBox(Box2& box, int width, int height, int offsetX, int offsetY);

// Repaints the window has done for message 2098.
int sessionRepaints();

// ---- Message log ----

// Drops the log entries whose time is up: those not kept after the message delay, and the
// kept warnings whose switch is off.
void purgeMessages(TeskJxMax* renderer);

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

// ---- Override material ----

// The interactive override material the node export reads: on with its switch, the exclude
// list not consulted. A null material switches it off.
void setSessionOverrideMtl(int on, Mtl* mtl);

// ---- Scene scan and render view ----

// Exports every scene node under root: lights through the light export, renderable geometry
// and shapes through the node export (helpers and cameras make no plugin of their own); then
// the environment's background. Answers the number of node and light plugins made.
class View;
int scanSceneNodes(INode* root, View* view);
// The "renderView" plugin of the renderer's view (its camera node, or its viewport), kept by
// the renderer's view record; readView false keeps the record as the caller filled it.
TUtils::TeskPlugin* exportSessionRenderView(TeskJxMax* renderer, bool readView = true);
