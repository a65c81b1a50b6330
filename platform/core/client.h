// The distributed-rendering client of the core. This core renders in-process only: the
// client records what it was started with (renderer, port, broadcast port) so that the
// session's set-up and tear-down can be checked, and refuses a second start.
#pragma once

namespace TUtils {

class TeskJxPluginRenderer;

// What the last initClient was given.
struct ClientRecord {
  TeskJxPluginRenderer* renderer = nullptr;
  void* distributedRenderer = nullptr;
  int port = 0;
  int broadcastPort = 0;
  void* callback = nullptr;
  void* assetResolver = nullptr;
};

// 0 on success; 1 when a client runs already or the port is outside 1..65535.
int initClient(TeskJxPluginRenderer* renderer, void* distributedRenderer, int port, void* callback, void* assetResolver,
               int broadcastPort);
// 0 on success; 1 when no client runs.
int doneClient();
bool clientRunning();
// The last start's record and the number of starts and ends so far.
ClientRecord lastClientRecord();
int clientStarts();
int clientEnds();

}  // namespace TUtils
