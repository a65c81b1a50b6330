// The recording distributed-rendering client.
#include "platform/core/client.h"

#include <mutex>

namespace TUtils {

namespace {
// Keeps one process-wide client state behind a single mutex: a start stores its arguments and sets
// the running flag, an end clears only the flag, and the queries copy values out under the same
// lock.
std::mutex clientMutex;
bool running = false;
ClientRecord record;
int starts = 0, ends = 0;
}  // namespace

int initClient(TeskJxPluginRenderer* renderer, void* distributedRenderer, int port, void* callback, void* assetResolver,
               int broadcastPort) {
  std::lock_guard<std::mutex> g(clientMutex);
  // Port 65535 is accepted and 65536 refused; a refused start leaves the earlier record and the
  // counters as they were.
  if (running || port <= 0 || port > 65535) return 1;
  record = ClientRecord{renderer, distributedRenderer, port, broadcastPort, callback, assetResolver};
  running = true;
  starts++;
  return 0;
}

int doneClient() {
  std::lock_guard<std::mutex> g(clientMutex);
  if (!running) return 1;
  running = false;
  ends++;
  return 0;
}

bool clientRunning() {
  std::lock_guard<std::mutex> g(clientMutex);
  return running;
}

ClientRecord lastClientRecord() {
  std::lock_guard<std::mutex> g(clientMutex);
  return record;
}

int clientStarts() {
  std::lock_guard<std::mutex> g(clientMutex);
  return starts;
}

int clientEnds() {
  std::lock_guard<std::mutex> g(clientMutex);
  return ends;
}

}  // namespace TUtils
