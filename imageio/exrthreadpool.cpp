// OpenEXR's thread pool, started once under the library's lock.
#include "imageio/exrthreadpool.h"

#include <ImfThreading.h>

#include <atomic>

#include "foundation/locks.h"

namespace {
TUtils::CriticalSection libraryLock;
std::atomic<bool> poolStarted{false};
}  // namespace

TUtils::CriticalSection& imageLibraryLock() { return libraryLock; }

void ensureEXRThreadPool() {
  if (poolStarted.load(std::memory_order_acquire)) return;
  TUtils::CriticalSectionLock lock(&libraryLock);
  // Two threads may both pass the first test; the one that waited for the lock finds the flag set
  // here. The store comes last, so a thread that sees the flag finds the pool started.
  if (poolStarted.load(std::memory_order_relaxed)) return;
  Imf::globalThreadCount();
  poolStarted.store(true, std::memory_order_release);
}
