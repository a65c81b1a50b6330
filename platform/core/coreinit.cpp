// Counted start and end of the core.
#include "platform/core/coreinit.h"

#include <mutex>

#include "platform/core/client.h"

namespace TUtils {

namespace {
std::mutex initMutex;
int initCount = 0;
}  // namespace

int teskInit(int flags, void* reserved) {
  (void)flags, (void)reserved;
  std::lock_guard<std::mutex> g(initMutex);
  initCount++;
  return 0;
}

int teskDone() {
  std::lock_guard<std::mutex> g(initMutex);
  if (initCount == 0) return -1;
  // A distributed-rendering client still running ends with the core.
  if (--initCount == 0 && clientRunning()) doneClient();
  return 0;
}

int teskInitCount() {
  std::lock_guard<std::mutex> g(initMutex);
  return initCount;
}

}  // namespace TUtils
