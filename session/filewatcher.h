// The session's file watcher: a thread waiting on the texture export's folder notifications
// that hands each changed bitmap file to the session window, whose thread rebuilds the texture.
#pragma once

class TeskJxMax;
struct WatchedBitmapFile;

// Starts the watcher thread of the session (its handle goes to watcherThread): it waits on
// the texture export's folder notifications and sends each changed file to the session
// window (message 2099), whose thread rebuilds the texture.
void startWatcherThread(TeskJxMax* renderer);
// Wakes it with the stop value and waits for it while window messages are dispatched.
void stopWatcherThread(TeskJxMax* renderer);
// The main thread's part of a changed file: the texture rebuilt under the scene lock, the
// change committed and the engine restarted when the commit changed something.
void fileChanged(WatchedBitmapFile* record);
// Changed files handed over so far.
int fileChangesHandled();
