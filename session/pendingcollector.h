// The flush of the pending-change collector: what the change handlers recorded while the
// session renders is applied in one go under the renderer's scene lock, in a fixed order
// (deletions, materials, nodes and lights, settings), and committed to the engine once.
#pragma once

#include "platform/win32/win32types.h"

class INode;
class ReferenceTarget;

// Applies every pending change under the scene lock, takes the first key frames of the
// parameters it made, and commits once; nothing without a running session, while a flush
// runs, when nothing is pending (the changes told since the last commit then needed
// nothing of the scene), or when the scene lock is busy (the changes then wait for the next
// flush). An exception of an exporter passes to the caller; the collector is left deferred
// and empty, the scene lock released.
void flushPendingChanges();
// A scene node left the session's wrapper list while the host keeps it: its plugin is
// deleted now, or at the flush while changes are deferred.
void collectorNodeDeleted(INode* node);
// The host is about to free node (its reference message "target deleted"): its plugins stop
// reading it, the records under its address go (the address may soon name another node),
// and its plugin is deleted now or, while changes are deferred, queued by handle for the
// next flush, whatever change of the node was waiting; a change queued for a node without
// plugin (added since the last flush) is dropped.
void detachDeletedNode(INode* node);
// The same for a recorded object that is not a node (a material, a texture map).
void detachDeletedObject(ReferenceTarget* object);
// The host deleted the node of handle (the node events name deleted nodes by key only): a
// change queued for it is dropped.
void collectorNodeKeyDeleted(ULONG handle);
// Flushes run by the main thread's 16 ms timer while the session tracks changes.
void startFlushTimer();
void stopFlushTimer();
// Flushes that applied something (the tests' count).
int appliedFlushes();
