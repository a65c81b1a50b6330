// The image library's own lock and the one-time start of OpenEXR's global thread pool.
#pragma once

namespace TUtils {
class CriticalSection;
}

// The library's process-wide critical section (it guards the thread-pool start).
TUtils::CriticalSection& imageLibraryLock();
// Makes OpenEXR create its global thread pool, once per process; safe from any thread.
void ensureEXRThreadPool();
