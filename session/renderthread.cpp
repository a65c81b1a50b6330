// The render thread and the steps of a render run over the core-side renderer objects, the
// local render server, and the feature-usage report.
#include "session/renderthread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/debugprint.h"
#include "foundation/memory.h"
#include "foundation/threadcount.h"
#include "foundation/utf.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/prodrender/rendprog.h"
#include "platform/prodrender/sharedinstances.h"
#include "platform/prodrender/texturecache.h"
#include "platform/win32/environment.h"
#include "platform/win32/handles.h"
#include "platform/win32/messages.h"
#include "platform/win32/process.h"
#include "platform/win32/seh.h"
#include "platform/win32/thread.h"
#include "platform/win32/window.h"
#include "session/corerenderer.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"
#include "vrdisplay/stereodisplay.h"

using namespace jxparams;

// Runs one render from start to end on its own thread. The thread builds a session object, which
// opens a sequence, renders one frame, closes both and hands back the frame buffer and texture
// cache; its destructor covers the paths where an exception skipped the closing steps. Each step
// depends on the result that renderBegin left, and the sequence is shared with the
// distributed-rendering object and the core renderer. The file also finds or starts a render
// server on this machine, enters it in the two server tables the sequence points to, and reports
// which features a render uses.
TUtils::DRServerNameTable drServerNames;
TUtils::DRServerPortTable drServerPorts;
// The number of polls times the period bounds how long startLocalRenderServer waits for a new
// server.
LocalServerWait localServerWait;

namespace {

constexpr int kDefaultServerPort = 20206;
constexpr const char* kLocalAddress = "127.0.0.1";

// Debug and error lines go to the render-progress object: through the session's progress
// face when there is one, else the production plug-in's.
TUtils::ProgressCallback* sink(TUtils::ProgressCallback* progress) {
  if (progress) return progress;
  // Can still be null, in which case the callers fall back to the debug output.
  return getMaxRendProg();
}

void debugLine(TUtils::ProgressCallback* progress, const char* format, ...) TK_PRINTF_FORMAT(2, 3);
void debugLine(TUtils::ProgressCallback* progress, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and stays terminated.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text is passed as an argument to "%s", so a percent sign inside it is not taken
  // as a format again.
  if (TUtils::ProgressCallback* p = sink(progress))
    p->debug("%s", text);
  else
    TUtils::debugPrintf("%s", text);
}

void errorLine(TUtils::ProgressCallback* progress, const char* text) {
  if (TUtils::ProgressCallback* p = sink(progress))
    p->error("%s", text);
  else
    TUtils::debugPrintf("%s", text);
}

bool envText(const char* name, std::string& out) {
  char buffer[512];
  const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
  // When the buffer is too small the call returns the size it needs, so a count that reaches the
  // buffer size means no usable text. An empty variable counts as missing.
  if (n == 0 || n >= sizeof(buffer)) return false;
  out.assign(buffer, n);
  return true;
}

}  // namespace

// ---- JxRenderSession ----

JxRenderSession::JxRenderSession(TeskJxMax* r, TUtils::ProgressCallback* p) : renderer(r), progress(p) {}

// Also runs after renderEnd has already released things, so each step here has to stand being
// repeated. After an exception it is the one place that frees the sequence and the cache holder.
JxRenderSession::~JxRenderSession() {
  DistRend& dr = theDistRend();
  dr.freeSequence();
  // Cleared only when it is still this session's, so that the shared object keeps no pointer to it
  // and a face set by someone else stays.
  if (dr.progress == progress) dr.progress = nullptr;  // this render's progress face
  sequence = nullptr;
  removeTexCacheHolder();
}

void JxRenderSession::removeTexCacheHolder() {
  if (!texCacheHolder) return;
  texCacheHolder->remove();
  delete texCacheHolder;
  texCacheHolder = nullptr;
}

bool JxRenderSession::productionSession() const { return renderer && renderer->productionMode != 0; }

TUtils::TeskTFB* chooseFrameBuffer(TeskJxMax* renderer, bool production, int& sendClose) {
  // Only a renderer that is neither in a production session nor the host's production renderer
  // uses its own frame buffer. Just that case sets sendClose, which later lets renderEnd close the
  // ActiveShade window.
  if (!production && !isHostProductionRenderer(renderer)) {
    TUtils::TeskTFB* fb = renderer->useTFB();
    if (fb) sendClose = 1;
    return fb;
  }
  // The production renderer's own frame buffer, when its frame-buffer switch is on.
  int useTFB = 0;
  TUtils::TeskTFB* fb = renderer->getProductionTFB(useTFB);
  return useTFB ? fb : nullptr;
}

// The host's multithreading switch comes first, then a positive count from the system settings,
// then one less than the available threads: 16 gives 15, and 1 stays 1. When the render is not
// in-process the result is 1 whatever was found.
int renderThreadCount(TeskJxMax* renderer) {
  IParamBlock2* system = renderer->productionBlock(prodparams::systemBlock);
  int t = system ? system->GetInt(prodparams::numThreads, 0, 0) : 0;
  Interface* ip = GetCOREInterface();
  if (ip && !ip->GetRendMultiThread())
    t = 1;
  else if (t < 1)
    t = std::max(1, TUtils::getNumThreads() - 1);
  return renderer->inProcess ? t : 1;
}

int JxRenderSession::renderBegin() {
  // Stays 0 until the core renderer accepts the sequence, so after an early return frameBegin,
  // renderImage and frameEnd do nothing.
  result = 0;
  if (progress && progress->getAbort()) {
    debugLine(progress, "[JxRenderSession::renderBegin()] Cancelled before render");
    return 0;
  }
  activeTFBCallback = nullptr;
  activeTFB = nullptr;
  sendClose = 0;
  activeTFB = chooseFrameBuffer(renderer, productionSession(), sendClose);
  debugLine(progress, "[JxRenderSession::renderBegin()] sendClose=%i", sendClose);
  if (activeTFB) activeTFBCallback = activeTFB->getRegionDoneCallback(1);

  // Comes before the sequence is begun, so the local server is already in the tables when the
  // sequence gets their addresses.
  if (renderer->forceDistributed) {
    renderer->logMessage(u"Starting local render server...", 1, 0, 1);
    addLocalServerToList();
    renderer->replaceLastMessage(u"Starting local render server... (done)");
  }

  DistRend& dr = theDistRend();
  dr.distributed = renderer->distributed;
  TkRenderSharedInstances* shared = getTkRenderSharedInstances();
  dr.sender.sharedInstances = shared;
  if (shared && shared->tracking) {
    if (auto* tracker =
            static_cast<ITkFeatureTracking*>(shared->tracking->newInterface(ITkFeatureTracking::kInterfaceID)))
      reportFeatureUsage(renderer, tracker);
  }

  dr.progress = progress;
  dr.imageWriter = tfbImageWriter;
  dr.imageWidth = TeskJxMax::getImageWidth();
  dr.imageHeight = TeskJxMax::getImageHeight();
  const int params[kSequenceParamsSize / 4] = {kSequenceParamsFormat, engineKind, 0, 0, 0, 0};
  sequence = dr.beginSequence(params, kSequenceParamsSize);
  // The frame buffer may already be held at this point; renderEnd, which runs even after a 0 from
  // here, gives its callback back.
  if (!sequence) return 0;
  // The sequence gets the addresses of the global tables and not copies, so these must outlive it.
  sequence->serverNames = &drServerNames;
  if (auto* hosts = static_cast<TUtils::SequenceDataHostListExt*>(
          sequence->newInterface(TUtils::SequenceDataHostListExt::kInterfaceID)))
    hosts->ports = &drServerPorts;
  if (auto* local = static_cast<TUtils::SequenceDataDRUseLocalhost*>(
          sequence->newInterface(TUtils::SequenceDataDRUseLocalhost::kInterfaceID)))
    local->inProcess = renderer->inProcess;
  sequence->regionDone = renderer->regionDoneFace();
  sequence->numThreads = renderThreadCount(renderer);

  auto* holder = new TUtils::SetupForTextureCaching{&theJxRenderer(), sequence, 0};
  holder->setup();
  removeTexCacheHolder();
  texCacheHolder = holder;

  debugLine(progress, "[JxRenderSession::renderBegin] Calling beginSequence()");
  result = theJxRenderer().beginSequence(sequence);
  return result;
}

int JxRenderSession::frameBegin() {
  if (!result) return 0;
  int frame = 0;
  if (productionSession()) {
    // Ticks are turned into a frame number: at 30 frames per second a frame is 160 ticks, so time
    // 1600 is frame 10. ActiveShade sessions use frame 0.
    Interface* ip = GetCOREInterface();
    const int tpf = GetTicksPerFrame();
    frame = ip && tpf > 0 ? ip->GetTime() / tpf : 0;
  }
  int record[kFrameParamsSize / 4];
  makeFrameParams(frame, TeskJxMax::getImageWidth(), TeskJxMax::getImageHeight(), record);
  debugLine(progress, "[JxRenderSession::frameBegin] Calling beginFrame()");
  FrameData* fd = theDistRend().beginFrame(record, kFrameParamsSize);
  // The engine describes its stereo eyes in the records before the headset's render mask
  // reads them.
  theJxRenderer().setRenderRecords(sequence, fd);
  if (stereoDisplay && fd) {
    const RendererParams p(renderer->pblock);
    const int s = p.getInt(stereo_type);
    // Modes 8 to 11 are the headset entries of the stereo_type list; other modes have no head
    // orientation to follow.
    if (s >= 8 && s <= 11 && p.getBool(stereo_followHeadset)) stereoDisplay->installRenderMask(sequence, fd);
  }
  theJxRenderer().beginFrame(fd ? fd->frameIndex : frame);
  return 1;
}

int JxRenderSession::renderImage() {
  if (!result) return result;
  // A cancelled render returns the nonzero result without producing an image, and the caller still
  // ends the frame and the sequence.
  if (sequence && sequence->progress && sequence->progress->getAbort()) return result;
  try {
    renderer->logMessage(u"Waiting for image data...");
    renderer->setRenderStarted(true);
    debugLine(progress, "[JxRenderSession::renderImage] Calling renderImage()");
    return theJxRenderer().renderImage();
  } catch (...) {
    // The exception stops here, so frameEnd and renderEnd still run in their normal order after a
    // failed image.
    unrecoverableError = 1;
    errorLine(progress, "[JxRenderSession::renderImage] Exception occurred during rendering");
    return 0;
  }
}

int JxRenderSession::frameEnd() {
  if (!result) return 0;
  debugLine(progress, "[JxRenderSession::frameEnd] Calling endFrame()");
  if (stereoDisplay) stereoDisplay->removeRenderMask();
  theJxRenderer().endFrame();
  theDistRend().sender.frameEnd();
  return 1;
}

// Runs for a cancelled or failed start as well, so it tests the frame buffer and callback before
// using them.
int JxRenderSession::renderEnd() {
  renderer->setRenderStarted(false);
  debugLine(progress, "[JxRenderSession::renderEnd] Calling endSequence()");
  // The core renderer ends the sequence before it is freed, because it was given that pointer in
  // renderBegin; the member is then cleared so nothing uses it afterwards.
  theJxRenderer().endSequence();
  theDistRend().freeSequence();
  sequence = nullptr;
  if (activeTFB && activeTFBCallback) activeTFB->releaseRegionDoneCallback(activeTFBCallback);
  activeTFBCallback = nullptr;
  // The render ended by itself because the frame-buffer window was closed: the ActiveShade
  // window goes with it.
  if (!endingSession && sendClose && sessionOwnerWnd && activeTFB && !activeTFB->isVisible()) {
    debugLine(progress, "[JxRenderSession::renderEnd] Closing ActiveShade window");
    // Posted and not sent: the render thread goes on to finish instead of waiting for the window's
    // thread to handle the close.
    PostMessage(sessionOwnerWnd, WM_CLOSE, 0, 0);
  }
  activeTFB = nullptr;
  removeTexCacheHolder();
  return 1;
}

// ---- The render thread ----

void runRenderSession(JxRenderSession& session) {
  // renderEnd stands outside the if, so it also follows a renderBegin that returned 0. An
  // exception from a step skips the remaining ones and leaves the clean-up to the session's
  // destructor.
  try {
    if (session.renderBegin()) {
      session.frameBegin();
      session.renderImage();
      session.frameEnd();
    }
    session.renderEnd();
  } catch (...) {
    unrecoverableError = 1;
    errorLine(session.progress, "[TeskJxMax::renderThreadProc] Exception occurred in rendering thread.");
    debugLine(session.progress, "[TeskJxMax::renderThreadProc] Rendering failed");
  }
}

DWORD WINAPI renderThreadProc(LPVOID param) {
  auto* renderer = static_cast<TeskJxMax*>(param);
  // The translator is set per thread, so it has to be installed here. It turns structured
  // exceptions such as access violations into C++ ones that the catch blocks of the session can
  // handle.
  _set_se_translator(translateStructuredException);
  TUtils::ProgressCallback* progress = renderer->progressFace();
  debugLine(progress, "[TeskJxMax::renderThreadProc] Thread procedure entered");
  if (progress->getAbort()) {
    debugLine(progress, "[TeskJxMax::renderThreadProc] Cancelled before render");
    renderer->renderThreadFinished = 1;
    return 0;
  }
  {
    // The inner scope destroys the session before renderThreadFinished is set, so whoever sees the
    // flag finds the sequence and cache holder already released.
    JxRenderSession session(renderer, progress);
    runRenderSession(session);
  }
  debugLine(progress, "[TeskJxMax::renderThreadProc] Exiting thread procedure");
  renderer->renderThreadFinished = 1;
  return 0;
}

// ---- Local render server ----

int localServerPort() {
  std::string text;
  // The variable replaces the default port only when it holds a single number: "20300" is taken,
  // while "20300x" makes sscanf fill two fields and gives 20206.
  if (!envText("TESK_JX_DR_PORT", text)) return kDefaultServerPort;
  int port = 0;
  char rest = 0;
  // A port outside 1..65535 would be cut from the server's command line and mutex name.
  if (std::sscanf(text.c_str(), "%i %c", &port, &rest) != 1 || port < 1 || port > 65535) return kDefaultServerPort;
  return port;
}

bool isLocalRenderServerRunning() {
  char name[38];
  std::snprintf(name, sizeof(name), "Global\\TeskServerMutex_OnPort_%d", localServerPort());
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  // A mutex that exists but may not be opened by this account also gives null, so failure counts
  // as a running server and no second one is started.
  if (!mutex) return true;
  // Has to be read before CloseHandle, which could change the last error.
  const bool running = GetLastError() == ERROR_ALREADY_EXISTS;
  // A handle left open would keep the mutex alive and make later probes find a server that is not
  // there.
  CloseHandle(mutex);
  return running;
}

// Writes the host's map folders as UTF-8, joined with semicolons and cut to size, with the
// terminator included in size.
void getAssetPaths(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
  if (!paths) return;
  int used = 0;
  for (int i = 0; i < paths->GetMapDirCount(); i++) {
    const MCHAR* dir = paths->GetMapDir(i);
    if (!dir) continue;
    const int need = TUtils::utf16ToUtf8(dir, nullptr, 0);
    std::string utf8(static_cast<size_t>(need) + 1, '\0');
    TUtils::utf16ToUtf8(dir, utf8.data(), need + 1);
    utf8.resize(static_cast<size_t>(need));
    if (used > 0) utf8.insert(0, ";");
    // One byte is held back for the terminator: with size 1024 and 1000 bytes used, at most 23
    // more are copied.
    int n = std::min(static_cast<int>(utf8.size()), size - 1 - used);
    // A cut folder ends on a whole character.
    if (n < static_cast<int>(utf8.size()))
      while (n > 0 && (static_cast<unsigned char>(utf8[static_cast<size_t>(n)]) & 0xC0) == 0x80) n--;
    if (n <= 0) break;
    std::memcpy(buffer + used, utf8.data(), static_cast<size_t>(n));
    used += n;
    buffer[used] = 0;
  }
}

bool startLocalRenderServer() {
  std::string mainFolder;
  if (!envText("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", mainFolder)) return false;
  char assets[1024];
  getAssetPaths(assets, sizeof(assets));
  // Set in this process before the launch, because the child gets a copy of this environment when
  // CreateProcessA is given none.
  SetEnvironmentVariableA("TESK_ASSETS_PATH", assets);

  const std::string executable = mainFolder + "/tesk.exe";
  // The fixed text takes 29 characters and the port at most 5, so 35 bytes with the terminator
  // fit.
  char commandLine[37];
  std::snprintf(commandLine, sizeof(commandLine), "tesk.exe -server -portNumber=%d", localServerPort());
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_MINIMIZE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(executable.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, mainFolder.c_str(), &si,
                      &pi))
    return false;
  // Ends as soon as the server's mutex appears. When the polls run out the function still returns
  // true, which means that the process was created and not that it is ready.
  for (int i = 0; i < localServerWait.polls; i++) {
    Sleep(static_cast<DWORD>(localServerWait.periodMs));
    if (isLocalRenderServerRunning()) break;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (localServerProcess) CloseHandle(localServerProcess);  // a server started before, gone since
  // The process handle is kept after the call, while the thread handle, which has no further use,
  // was closed above.
  localServerProcess = pi.hProcess;
  return true;
}

bool addLocalServerToList() {
  if (!isLocalRenderServerRunning() && !startLocalRenderServer()) return false;
  const int port = localServerPort();
  // Address and port must both match, so repeated renders add the server once, while a changed
  // port adds a second entry.
  for (const TUtils::DRServerPort& entry : drServerPorts)
    if (std::strcmp(entry.address, kLocalAddress) == 0 && entry.port == port) return true;
  TUtils::DRServerName name{};
  std::snprintf(name.address, sizeof(name.address), "%s", kLocalAddress);
  // One entry goes into each table in the same call, which keeps names and ports growing together.
  drServerNames.append(name);
  TUtils::DRServerPort entry{};
  std::snprintf(entry.address, sizeof(entry.address), "%s", kLocalAddress);
  entry.port = port;
  drServerPorts.append(entry);
  return true;
}

// ---- Feature usage ----

void reportFeatureUsage(TeskJxMax* renderer, ITkFeatureTracking* tracker) {
  if (!renderer || !tracker) return;
  const RendererParams p(renderer->pblock);
  const int e = std::clamp(p.getInt(engine_type), 0, 10);
  // The engine is added to a base chosen by role: CUDA (2) is reported as 1422 for production and
  // 1402 otherwise. The clamp above keeps the two groups from overlapping.
  tracker->track((renderer->productionMode ? 1420 : 1400) + e);
  if (renderer->inProcess) tracker->track(1440);
  if (renderer->distributed) tracker->track(1441, renderer->numServersFound);
  const int s = p.getInt(stereo_type);
  // Mode 0, stereo disabled, reports nothing. Mode 1 gives 1450 and mode 11 gives 1460; the upper
  // bound 19 gives 1468, which stays below the codes used next.
  if (s >= 1 && s <= 19) {
    tracker->track(1449 + s);
    if (s >= 8 && s <= 11 && p.getBool(stereo_followHeadset)) tracker->track(1470);
    if (p.getBool(output_layout)) tracker->track(1471);
  }
  if (e != 0) {
    if (p.getBool(coherentTracing)) tracker->track(1472);
    if (p.getBool(lowGPUThreadPriority)) tracker->track(1473);
  }
}
