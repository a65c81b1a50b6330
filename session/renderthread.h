// The render thread of an ActiveShade session and the steps of a render run (render begin,
// frame begin, render image, frame end, render end), the local render server that the
// session starts when render servers are its only renderer, and the feature-usage report.
#pragma once

#include "platform/core/sequencedata.h"
#include "platform/win32/win32types.h"

class TeskJxMax;
class ITkFeatureTracking;
class SequenceData;
namespace TUtils {
class ProgressCallback;
class TeskTFB;
struct SetupForTextureCaching;
}  // namespace TUtils

// One render run. On the render thread's stack for ActiveShade, on the heap for production.
class JxRenderSession {
 public:
  JxRenderSession(TeskJxMax* renderer, TUtils::ProgressCallback* progress);
  // Frees the sequence (DistRend::freeSequence), then the texture-caching holder.
  ~JxRenderSession();
  JxRenderSession(const JxRenderSession&) = delete;
  JxRenderSession& operator=(const JxRenderSession&) = delete;

  // The core's beginSequence result; 0 stops the later steps.
  int renderBegin();
  int frameBegin();
  // Blocks while the engine renders; catches its own exceptions (result 0).
  int renderImage();
  int frameEnd();
  // Always runs: ends the sequence, hands the frame-buffer callback back, may close the
  // ActiveShade window.
  int renderEnd();

  int result = 0;
  TeskJxMax* renderer;
  TUtils::ProgressCallback* progress;
  int sendClose = 0;
  TUtils::SetupForTextureCaching* texCacheHolder = nullptr;
  SequenceData* sequence = nullptr;

 private:
  void removeTexCacheHolder();
  bool productionSession() const;
};

// The procedure of the ActiveShade render thread (parameter: the TeskJxMax); answers 0.
DWORD WINAPI renderThreadProc(LPVOID renderer);
// The steps of renderThreadProc after the abort check, for the production render and tests:
// renderBegin, then only when it succeeded frameBegin, renderImage and frameEnd, then
// renderEnd. An exception sets unrecoverableError and skips the remaining steps.
void runRenderSession(JxRenderSession& session);

// The frame buffer the render shows its image in (may be null); sendClose is set when the
// ActiveShade window goes when that window is closed.
TUtils::TeskTFB* chooseFrameBuffer(TeskJxMax* renderer, bool production, int& sendClose);
// The sequence's thread count: the production renderer's thread setting, 1 when the host
// allows one thread only, else one less than the processors; 1 when rendering out of process.
int renderThreadCount(TeskJxMax* renderer);

// ---- Local render server ----

// The render servers the distributed-rendering client reaches (the server list fills them).
extern TUtils::DRServerNameTable drServerNames;
extern TUtils::DRServerPortTable drServerPorts;

// How long the start waits for the server: polls x periodMs (50 x 200 ms).
struct LocalServerWait {
  int polls = 50;
  int periodMs = 200;
};
extern LocalServerWait localServerWait;

// The port of the local server: TESK_JX_DR_PORT when it holds a number 1..65535, else 20206.
int localServerPort();
// Whether a render server holds the port's server mutex (also true when the check fails).
bool isLocalRenderServerRunning();
// The host's map folders, ';'-separated UTF-8, at most size - 1 bytes and a NUL.
void getAssetPaths(char* buffer, int size);
// Starts "tesk.exe -server -portNumber=<port>" from the main folder and waits for its mutex;
// false when there is no main folder or the process did not start.
bool startLocalRenderServer();
// Starts the local server when none runs and puts 127.0.0.1 with its port in the server
// tables once; false when the server could not be started.
bool addLocalServerToList();

// Sends the renderer's feature codes to the production plug-in's tracking interface.
void reportFeatureUsage(TeskJxMax* renderer, ITkFeatureTracking* tracker);
