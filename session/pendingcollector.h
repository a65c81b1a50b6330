// The flush of the pending-change collector: what the change handlers recorded while the
// session renders is applied in one go under the renderer's scene lock, in a fixed order
// (deletions, materials, nodes and lights, settings), and committed to the engine once.
#pragma once

class INode;

// Applies every pending change and commits once; nothing without a running session, while
// a flush runs, when nothing is pending, or when the scene lock is busy (the changes then
// wait for the next flush). An exception of an exporter passes to the caller; the
// collector is left deferred and empty, the scene lock released.
void flushPendingChanges();
// A scene node left the scene: its plugin is deleted now, or at the flush while changes
// are deferred.
void collectorNodeDeleted(INode* node);
// Flushes run by the main thread's 16 ms timer while the session tracks changes.
void startFlushTimer();
void stopFlushTimer();
// Flushes that applied something (the tests' count).
int appliedFlushes();
