// The session's links to units that are not built yet, each as small as the session start,
// set-up and image delivery need it: the file-watcher thread's start and stop and the render
// view.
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

// ---- Render view ----

// The "renderView" plugin of the renderer's view (its camera node, or its viewport) from the
// renderer's view record as the caller filled it, with the stereo record given.
struct RenderViewStereoSettings;
TUtils::TeskPlugin* exportSessionRenderView(TeskJxMax* renderer, const RenderViewStereoSettings& stereo);
