// The session's host registrations: the notifications, the node-event callback and the
// time, redraw, exit and command-mode callbacks through which the host's edits reach the
// scene-change tracking while a session runs.
#pragma once

class TeskJxMax;

// The notification codes of the session, in registration order: node created, viewport
// change, user properties, render properties, engine pause and restore, render settings.
extern const int kSessionNotifications[7];

// Set while the session's callbacks are registered: set last by registerSceneCallbacks and
// cleared first by unregisterSceneCallbacks.
extern int sceneEventsRegistered;

// Registers, in this order, the session's notifications, the node-event callback (with the
// renderer as its owner), the time-change and redraw-views callbacks, the exit callback once
// per process and the command-mode callback; unregisterSceneCallbacks undoes all but the
// exit callback.
void registerSceneCallbacks(TeskJxMax* renderer);
void unregisterSceneCallbacks(TeskJxMax* renderer);

// The host's render settings changed while the ActiveShade setting is current: the
// interactive image takes the render output size.
void onRenderSettingsChanged(TeskJxMax* renderer);
