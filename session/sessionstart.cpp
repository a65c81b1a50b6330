// Session start-up and tear-down: the staged start of an ActiveShade or production session
// and the end that undoes the stages reached, from the highest down.
#include "session/exportprogress.h"
#include "session/sessionstart.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/scene/exportertables.h"
#include "export/scene/pendingchanges.h"
#include "export/scene/rendersettings.h"
#include "export/textures/bitmapwatch.h"
#include "foundation/debugprint.h"
#include "foundation/exceptions.h"
#include "platform/core/client.h"
#include "platform/core/framebuffer.h"
#include "platform/core/imagewriter.h"
#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/texturecache.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/clock.h"
#include "platform/win32/gdi.h"
#include "platform/win32/messages.h"
#include "platform/win32/thread.h"
#include "platform/win32/window.h"
#include "plugins/paramregistry.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "session/corerenderer.h"
#include "session/gpudevices.h"
#include "session/menuactions.h"
#include "session/pluginentry.h"
#include "session/rendererparams.h"
#include "session/renderdialogs.h"
#include "session/renderthread.h"
#include "session/sceneversions.h"
#include "session/serverlist.h"
#include "session/overridemtl.h"
#include "session/activeshadewindow.h"
#include "session/filewatcher.h"
#include "session/scenecallbacks.h"
#include "session/scenescan.h"
#include "session/statusoverlay.h"
#include "session/teskjxmax.h"
#include "session/tkscene.h"
#include "vrdisplay/stereodisplay.h"

using namespace jxparams;

// ---- Environment ----

bool readInstallPath(const char* base, char* out, int outSize) {
  char name[512];
  snprintf(name, sizeof name, "%s_%s", base, kPlatformTag);
  const char* value = getenv(name);
  // The terminating zero needs room too: with outSize 260 a value of 259 characters is copied and
  // one of 260 is refused. On failure out is left as it was.
  if (!value || static_cast<int>(strlen(value)) >= outSize) {
    TUtils::debugPrintf(kMissingVariableFormat, name);
    return false;
  }
  strcpy(out, value);
  return true;
}

// With "%i" the prefix picks the base: "0x10" gives 16 and "010" gives 8. Text after the number is
// ignored, so "12abc" gives 12, while "abc" gives dflt.
int readEnvInt(const char* name, int dflt) {
  const char* value = getenv(name);
  int v = 0;
  return value && sscanf(value, "%i", &v) == 1 ? v : dflt;
}

// An unset variable comes back from readEnvInt as dflt and passes the range test without a
// message, provided dflt is itself a port. A value such as 70000 is reported and replaced.
int readEnvPort(const char* name, int dflt) {
  const int v = readEnvInt(name, dflt);
  if (v >= 1 && v <= 65535) return v;
  TUtils::debugPrintf("[TeskJxMax] %s is not a port number; using %d.\n", name, dflt);
  return dflt;
}

// ---- Session-owned objects and the record of the last end ----

namespace {

// Made by _beginSession just before stage 5 and deleted by endSession. activeTFB is set to the
// same object, so the end has to clear both pointers.
TUtils::TeskTFB* ownFrameBuffer = nullptr;
// Stage at which stageReached throws; 0 means no failure is asked for.
int failAtStage = 0;
// The caller's pointer is kept, not a copy of the text, so the string must live until the step
// runs. Names are compared by content.
const char* failEndStep = nullptr;
// Holds pointers to string literals, so the entries need no freeing. endSession empties it first,
// which is why it describes one end at a time.
std::vector<const char*> endSteps;

// Throws when a test asked for a failure at this stage.
void stageReached(int stage) {
  // The stage is stored before the possible throw, so endSession sees it as reached. A failure
  // injected at stage 5 comes after the frame buffer was made, and the end deletes it.
  sessionStage = stage;
  if (failAtStage && failAtStage == stage) {
    // Cleared before the throw, so the next start isn't stopped by the same request.
    failAtStage = 0;
    throw TUtils::ExceptionMsg("start-up failure injected at stage %d", stage);
  }
}

std::u16string wide(const char* text) { return std::u16string(MSTR::FromUTF8(text).data()); }

// Runs one guarded end step; an exception makes the error unrecoverable.
template <class F>
void guardedStep(const char* name, F step) {
  // The name is recorded before the step runs, so a step that throws is listed as well.
  endSteps.push_back(name);
  try {
    if (failEndStep && strcmp(failEndStep, name) == 0) {
      failEndStep = nullptr;
      throw TUtils::ExceptionMsg("end failure injected in %s", name);
    }
    step();
  } catch (...) {
    // The exception stops here so that the remaining end steps still run. The flag makes a later
    // _beginSession give up at stage 1.
    unrecoverableError = 1;
  }
}

}  // namespace

std::u16string doneText(const char* what, DWORD startTick) {
  char text[512];
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
  // 0x00000100 it gives 512 ms, shown as 0.51 s.
  snprintf(text, sizeof text, "%s (done in %.2f s)", what, static_cast<double>(GetTickCount() - startTick) * 0.001);
  return wide(text);
}

IParamBlock2* productionSettingsBlock(short blockId) {
  Renderer* prod = getProductionRenderer();
  return prod ? prod->GetParamBlockByID(blockId) : nullptr;
}

TUtils::TeskTFB* sessionFrameBuffer() { return ownFrameBuffer; }

const char* const* lastEndSteps(int* count) {
  *count = static_cast<int>(endSteps.size());
  // The array belongs to endSteps, so the pointer holds only until the next endSession changes the
  // list.
  return endSteps.data();
}

void injectStartFailure(int stage) { failAtStage = stage; }

void injectEndFailure(const char* step) { failEndStep = step; }

// ---- Start ----

void TeskJxMax::beginSession() {
  renderWidth = renderHeight = 0;
  int use = 0;
  TUtils::TeskTFB* tfb = getProductionTFB(use);
  // Hands the production frame buffer to the host's render progress object; endSession makes the
  // matching call with null.
  if (TkMAXRendProg* rp = getMaxRendProg()) rp->SetMAXRPCB(nullptr, 1, nullptr, nullptr, tfb, nullptr, 2);
  _beginSession(false);
}

// Gives the production frame buffer only if nothing rules it out: TESK_JX_TFB set to 0, a missing
// render manager or one with another display style, or the output block's switch being off. An
// unset variable counts as 1.
TUtils::TeskTFB* TeskJxMax::useTFB() {
  if (readEnvInt("TESK_JX_TFB", 1) == 0) return nullptr;
  IIRenderMgr* mgr = GetIIRenderMgr(nullptr);
  if (!mgr || mgr->GetDisplayStyle() != 0) return nullptr;
  IParamBlock2* output = productionSettingsBlock(prodparams::outputBlock);
  if (!output || output->GetInt(prodparams::tfbOn, 0) == 0) return nullptr;
  int use = 0;
  return getProductionTFB(use);
}

void TeskJxMax::readDRSettings() {
  // Later calls in the same session return here and keep the values already settled. _beginSession
  // and endSession clear the flag to force a fresh read.
  if (drSettingsRead) return;
  RendererParams p(pblock);
  drServerNames.setCount(0);
  drServerPorts.setCount(0);
  distributed = p.getInt(distributed_rendering);
  // Defaults for the read below, which receives the addresses of both and can replace them.
  autoStartLocal = 1;
  renderRegionWarning = 1;
  ServerListReport report;
  numServersFound = readServerList(nullptr, false, &autoStartLocal, &renderRegionWarning, distributed != 0, &report);
  if (report.skippedLines)
    progressFace()->warning("Server list %s: %d line(s) skipped (too long, binary or without a flag).",
                            kServerListFileName, report.skippedLines);
  if (report.droppedEndpoints)
    progressFace()->warning("Server list %s: %d port(s) left out, the servers have more than %d.", kServerListFileName,
                            report.droppedEndpoints, kMaxSessionEndpoints);
  if (distributed)
    progressFace()->info("Distributed rendering: %d render server(s) with %d port(s) from %s.", drServerNames.count(),
                         numServersFound, kServerListFileName);
  // Without distributed rendering this machine has to render, whatever the server list said about
  // starting locally.
  if (!distributed) autoStartLocal = 1;
  inProcess = 0;
  forceDistributed = 0;
  // Three cases: with distributed 1 and autoStartLocal 0, inProcess stays 0 and nothing is forced.
  // With distributed 0 and the in-process parameter 1, rendering stays in this process. With both
  // 0, forceDistributed becomes 1 and the line after this block turns distributed on.
  if (autoStartLocal) {
    inProcess = p.getInt(inproc_rendering);
    forceDistributed = inProcess ? 0 : 1;
  }
  if (forceDistributed) distributed = 1;
  // Copied only after the forcing above, so that the factory gets the final values and not the raw
  // parameters.
  PluginManagerUtils::global().distributedRendering = distributed;
  PluginManagerUtils::global().inProcessRendering = inProcess;
  drSettingsRead = 1;
}

// Raises sessionStage as resources come into being, and endSession uses that number to decide what
// to undo. Exceptions in the staged part are caught and reported here, but nothing is released;
// that is left to endSession. A refused start or a failed set-up returns early, with the stage
// reached so far still recorded.
void TeskJxMax::_beginSession(bool forProduction) {
  TUtils::debugPrintf("[TeskJxMax::_beginSession] this=%p, forProductionRendering=%i\n", static_cast<void*>(this),
                      forProduction ? 1 : 0);
  productionMode = forProduction ? 1 : 0;
  sessionProductionMode = productionMode;
  imageCompleted = false;
  RendererParams p(pblock);

  // Only an interactive session takes over the region drawn in the frame buffer. If the buffer
  // reports none, region keeps its value.
  if (!forProduction && renderMgr) {
    if (TUtils::TeskTFB* tfb = useTFB()) {
      renderMgr->Hide();
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      int w = getImageWidth(), h = getImageHeight();
      if (tfb->getRenderRegion(&x0, &y0, &x1, &y1, &w, &h)) {
        region.left = x0, region.top = y0, region.right = x1, region.bottom = y1;
        normalizeRegionBox(region, getImageWidth(), getImageHeight(), offsetX, offsetY);
      }
    }
  }

  // The stereo settings are read before the render thread starts reading the block.
  const int stereoType = forProduction ? 0 : p.getInt(stereo_type);
  const bool swapEyes = p.getInt(stereo_swapLR) != 0;
  IParamBlock2* cameraBlock = productionSettingsBlock(prodparams::cameraBlock);
  const int stereoOption = cameraBlock ? cameraBlock->GetInt(prodparams::stereoCameraOption, 0) : 0;
  const int stereoLayout = getStereoLayout();

  endingSession = 0;
  // Stage 0 counts as a started session for endSession, so a failure before stage 1 still gets the
  // common clean-up.
  sessionStage = 0;
  try {
    Renderer* prod = getProductionRenderer();
    rendProg = getMaxRendProg();
    hostQuery0();
    if (prod && rendProg) {
      rendProg->setCurrentRenderType(forProduction ? TkMAXRendProg::kRenderProduction
                                                   : TkMAXRendProg::kRenderActiveShade);
      if (IParamBlock2* system = productionSettingsBlock(prodparams::systemBlock)) {
        const int mode = system->GetInt(prodparams::logWindowMode, 0);
        rendProg->setLogWindowMode(mode);
        if (mode == prodparams::kLogClearedAtStart) rendProg->clearLog(0);
      }
    }

    readDeviceChecks(openDeviceRollup());
    applyDeviceSelection(nullptr);
    checkGpuDevices(this, forProduction);
    clearWrapperList();
    // Cleared first, otherwise readDRSettings would return at once with values from an earlier
    // call.
    drSettingsRead = 0;
    readDRSettings();
    // Has to follow readDRSettings, which settles inProcess.
    theJxRenderer().renderLocally = inProcess;

    // The status lines are built from this record, so the last session's figures must not carry
    // over.
    stats = TUtils::JxEngineStats{};
    lastStatsTick = 0;

    if (!forProduction) {
      warnUnsupportedOn = p.getInt(warn_unsupported);
      warnNonPhysicalOn = p.getInt(warn_nonPhysical);
      messageDelay = p.getFloat(msg_delay);
      setSessionOverrideMtl(p.getInt(overrideMtl_on), p.getMtl(overrideMtl_mtl));
    } else {
      // A production render ignores the user's settings for these: no warnings, a fixed message
      // delay and no override material.
      warnUnsupportedOn = warnNonPhysicalOn = 0;
      messageDelay = 2.0f;
      setSessionOverrideMtl(0, nullptr);
    }
    showStatisticsOn = p.getInt(showStatistics);
    if (IParamBlock2* cache = productionSettingsBlock(prodparams::textureCacheBlock))
      setTextureCacheMemLimit(cache->GetInt(prodparams::textureCacheMemLimit, 0), rendProg);

    imageDataArrived = 0;
    sessionTimer.restart(3);
    if (bitmap) bitmap->SetWindowTitle(u"Tesk Jx");

    stageReached(1);
    PendingSceneChanges& pending = PendingSceneChanges::global();
    // The links to an earlier session's view, factory and renderer are dropped before setupSession
    // links the collector again, so no edit can be recorded against them.
    pending.clear();
    pending.active = 0;
    pending.view = nullptr;
    pending.pluginManager = nullptr;
    pending.renderer = nullptr;
    pending.sessionLinkA = pending.sessionLinkB = nullptr;
    pending.inFlush = pending.nodeExported = pending.lightLinkNotified = 0;
    SceneVersions::global().begin([this](int reason) { engineCallback.reported(reason); });
    if (popupMenu) popupMenu->init(GetOwnerWnd(), nullptr, progressFace());
    // From here to subclassWindow the session attaches itself to the host; the end undoes this
    // from stage 1 on.
    activeRenderer = this;
    sessionOwnerWnd = ownerWnd;
    subclassWindow(this, forProduction);

    // Returning here leaves the stage at 1: endSession restores the window but has no plugins,
    // frame buffer or callbacks to release.
    if (!autoStartAllowed) {
      logMessage(kAutoStartRefusedText);
      return;
    }
    if (unrecoverableError) {
      progressFace()->error("%s", kUnrecoverableErrorText);
      return;
    }

    // Raised before setupSession, so that a translation that fails halfway is still released by
    // releaseSessionPlugins.
    stageReached(2);
    // In an interactive session plugins exported again are updated in place, so that whatever
    // refers to them (other plugins, the collector's records) keeps meaning them.
    PluginManagerUtils::global().liveSession = forProduction ? 0 : 1;
    watchFiles = forProduction ? 0 : p.getInt(autoupdate_bitmaps);
    bitmapFileWatching = watchFiles;
    // A false result is handled without an exception. The stage stays 2, and the watcher thread,
    // frame buffer and render thread are not created.
    if (!setupSession(0, 0, INT_MIN, INT_MIN, forProduction, 1)) {
      exportProgressOf(this).end();
      return;
    }
    if (watchFiles) startWatcherThread(this);

    stageReached(3);
    renderWanted = 1;
    if (!getAbort()) {
      if (p.getInt(tkscene_on) && p.getString(tkscene_fileName).Length() > 0) {
        // The translated scene as a tkscene file, at the host's time with its blur interval.
        const TimeValue now = GetCOREInterface()->GetTime();
        TimeValue mbStart = now, mbEnd = now;
        getMotionBlurInterval(now, mbStart, mbEnd);
        writeTkscene(this, p.getString(tkscene_fileName).ToUTF8().c_str(), nullptr, 1, 1, 1, now, mbStart, mbEnd, 0, 0,
                     0);
        // The session still goes through its remaining stages, but the command queue isn't built
        // and no render thread is started.
        if (p.getInt(tkscene_dontRender)) renderWanted = 0;
      }
      // Comes out 0 only for a production render in this process; an interactive session or a
      // distributed production render gives 1.
      commandQueueDirect = (forProduction && inProcess) ? 0 : 1;
      sessionStarted = 1;
      if (renderWanted && !getAbort()) {
        logMessage(u"Building scene command queue...", 1, 0, 1);
        const DWORD start = GetTickCount();
        PluginManagerUtils& factory = PluginManagerUtils::global();
        // Distributed rendering logs the scene through the factory, a local interactive session
        // commits the changes, and both then flush the queue. A local production render does
        // neither here.
        if (distributed) {
          factory.logScene();
          globalCommandQueue().flushCommit();
        } else if (!forProduction) {
          factory.commitChanges();
          globalCommandQueue().flushCommit();
        }
        replaceLastMessage(doneText("Building scene command queue...", start).c_str());
      }
    }

    if (engineControl) engineControl->setProductionMode(productionMode);

    stageReached(4);
    ownFrameBuffer = TUtils::newDefaultTeskTFB(&myTFBNotify(), 0);
    // Other code may point activeTFB elsewhere later; the end clears it only while it still equals
    // ownFrameBuffer.
    activeTFB = ownFrameBuffer;
    // From here on a stage number means that the object made just above it exists: 5 for the frame
    // buffer, 6 for the image writer. endSession tests the same numbers.
    stageReached(5);
    tfbImageWriter = TUtils::newDefaultTFBImageWriter();
    stageReached(6);
    stageReached(7);

    // The core renderer exists before the distributed renderer, which refers to it until
    // both are destroyed at exit.
    MyJxRenderer& jx = theJxRenderer();
    theDistRend().init(&jx, ownFrameBuffer);
    // Read even without distributed rendering, so a bad value is reported in a local session too.
    const int port = readEnvPort("TESK_JX_DR_PORT", kDefaultDRPort);
    if (distributed)
      TUtils::initClient(&theJxRenderer(), &theDistRend(), port, nullptr, nullptr,
                         readEnvPort("TESK_JX_DR_BC_PORT", kDefaultDRBroadcastPort));

    stageReached(8);
    registerSceneCallbacks(this);
    stageReached(9);

    if (!renderWanted) {
      renderThreadFinished = 1;
      renderThread = nullptr;
      // The message is only queued, so this function goes on to stage 10 without waiting for the
      // window to close.
      PostMessageW(ownerWnd, WM_CLOSE, 0, 0);
    } else {
      // Cleared before the thread is created; done afterwards, it could wipe out a finish the
      // thread had already reported. A production start creates no thread here.
      renderThreadFinished = 0;
      renderThread = nullptr;
      if (!forProduction) renderThread = CreateThread(nullptr, 0, renderThreadProc, this, 0, &renderThreadId);
    }

    updateDialogEnables(this, false);
    activateSessionActions(true);
    if (IParamBlock2* options = productionSettingsBlock(prodparams::optionsBlock))
      PluginManagerUtils::global().addToWrapperList(options);

    stageReached(10);
    exportProgressOf(this).end();
  } catch (...) {
    char text[512];
    // The number is the last stage reached, not the one being prepared: if making the frame buffer
    // throws, the text says stage 4.
    snprintf(text, 511, kInitErrorFormat, sessionStage);
    progressFace()->error(kInitErrorFormat, sessionStage);
    logMessage(wide(text).c_str());
    // A render thread already started stays unfinished, so that the end waits for it.
    if (!renderThread) renderThreadFinished = 1;
    exportProgressOf(this).end();
  }

  // stereoType is 0 for production, so only interactive sessions get here. The result in
  // stereoActive tells endSession whether there is a display to stop.
  if (stereoType != 0) {
    StereoDisplay* sd = sessionStereoDisplay();
    sd->setSwapEyes(swapEyes);
    stereoActive = sd->start(this, stereoType, stereoLayout, stereoOption, getImageWidth(), getImageHeight());
  }
}

// ---- End ----

bool TeskJxMax::releaseSessionPlugins() {
  // Each part has its own try block, so a failure in one doesn't keep the later ones from running.
  // The result is false if any of them failed, and endSession then sets unrecoverableError.
  bool ok = true;
  try {
    clearWrapperList();
  } catch (...) {
    ok = false;
  }
  try {
    endSceneExport();
    // The scene export no longer reads this renderer (it may be deleted next).
    if (SceneExportState::currentRenderer == this) SceneExportState::currentRenderer = nullptr;
  } catch (...) {
    ok = false;
  }
  try {
    PluginSceneTeardown t;
    t.renderer = &theJxRenderer();
    t.factory = &PluginManagerUtils::global();
    t.pluginManager = theJxRenderer().getPluginManager();
    t.registry = &ParamRegistry::global();
    // The pointer is an interface of the engine plugin, so it is dropped before the plugin scene
    // is freed and can't dangle.
    engineControl = nullptr;
    if (freeSessionPluginScene(t) != 0) ok = false;
  } catch (...) {
    ok = false;
  }
  return ok;
}

void TeskJxMax::endSession() {
  endSteps.clear();
  // The stereo display was started last, after all stages, so it is stopped before any of them is
  // undone.
  if (stereoActive) {
    sessionStereoDisplay()->stop();
    stereoActive = false;
  }
  try {
    PostMessageW(ownerWnd, kMsgImageUpdated, 0, 0);
    endingSession = 1;
    const int stage = sessionStage;
    // A finished end leaves the stage at -1, so a second call skips all the stage steps and only
    // clears the host links at the bottom.
    if (stage >= 0 && stage <= 10) {
      // The render thread goes first, because the steps below free the frame buffer and the
      // plugins of the session it renders.
      if (stage >= 10) {
        endSteps.push_back("stopRenderThread");
        stopRenderThread();
      }
      SceneVersions::global().end();
      if (stage >= 9) guardedStep("unregisterSceneCallbacks", [&] { unregisterSceneCallbacks(this); });
      if (stage >= 8) {
        guardedStep("doneClient", [] { TUtils::doneClient(); });
        // The records made for the session's render go with it (a render frees its own).
        try {
          theDistRend().freeSequence();
        } catch (...) {
          unrecoverableError = 1;
        }
      }
      if (stage >= 6)
        guardedStep("deleteImageWriter", [] {
          if (tfbImageWriter) TUtils::deleteDefaultTFBImageWriter(tfbImageWriter);
          tfbImageWriter = nullptr;
        });
      if (stage >= 5)
        guardedStep("deleteFrameBuffer", [] {
          if (ownFrameBuffer) TUtils::deleteDefaultTeskTFB(ownFrameBuffer);
          // A different buffer that was made active in the meantime is left alone.
          if (activeTFB == ownFrameBuffer) activeTFB = nullptr;
          ownFrameBuffer = nullptr;
        });
      if (stage >= 2) {
        endSteps.push_back("releaseSessionPlugins");
        if (!releaseSessionPlugins()) unrecoverableError = 1;
        // Cleared only after the release, so the plugins are freed while the factory is still in
        // its interactive mode.
        PluginManagerUtils::global().liveSession = 0;
      }
      if (stage >= 1) {
        endSteps.push_back("restoreWindow");
        restoreWindow(this);
        ownerWnd = nullptr;
        activeRenderer = nullptr;
      }
      // Runs for any stage from 0 to 10, so nothing in it may rely on a later stage having been
      // reached; hence the null tests inside.
      guardedStep("common", [&] {
        updateDialogEnables(this, true);
        commandQueueDirect = 1;
        sessionStarted = 1;
        {
          // The log and the statistics are locked in separate blocks, so this step never holds
          // both locks at once.
          TUtils::CriticalSectionLock g(&logLock);
          log.clear();
          deleteOverlay(logOverlay);
          // deleteOverlay keeps the last drawn size; this assignment clears that as well.
          logOverlay = TeskJxOverlay{};
        }
        {
          TUtils::CriticalSectionLock g(&statsLock);
          deleteOverlay(statsOverlay);
        }
        renderMgr = nullptr;
        // The host frees its ActiveShade bitmap with the session.
        bitmap = nullptr;
        activateSessionActions(false);
        if (activeRenderer == this) activeRenderer = nullptr;
        setSessionOverrideMtl(0, nullptr);
        sessionOwnerWnd = nullptr;
        if (watchFiles) stopWatcherThread(this);
        BitmapWatchTables::global().clear();
        bitmapFileWatching = 0;
        drSettingsRead = 0;
        if (IParamBlock2* cache = productionSettingsBlock(prodparams::textureCacheBlock))
          if (cache->GetInt(prodparams::textureCacheClearAtEnd, 0)) clearTextureCache(rendProg);
        if (rendProg) {
          const int errors = rendProg->getErrorCount(), warnings = rendProg->getWarningCount();
          // Errors outrank warnings: 2 errors and 5 warnings give 0, 5 warnings alone give 10000,
          // and neither gives 20000.
          const int level = errors ? 0 : (warnings ? 10000 : 20000);
          rendProg->logMessage(4, level, kEndCountsFormat, errors, warnings);
          rendProg->logMessage(4, 20000, "%s", kEndRuleText);
          // Comes after the counts were read and logged, so the next session starts from zero.
          rendProg->resetCounts();
        }
      });
      sessionStage = -1;
      endingSession = 0;
    }
  } catch (...) {
    unrecoverableError = 1;
  }
  // Whatever failed, the session no longer runs for the host (a production start waits for
  // activeRenderer to clear).
  if (activeRenderer == this) activeRenderer = nullptr;
  if (TkMAXRendProg* rp = getMaxRendProg()) rp->SetMAXRPCB(nullptr, 1, nullptr, nullptr, nullptr, nullptr, 0);
}
