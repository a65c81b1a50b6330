// Production rendering: the host calls Open, Render for every frame and Close. The renderer
// passes the calls on when it is not the host's production renderer (or, for the material
// editor, to its hidden production renderer); otherwise Open starts a session in production
// mode, every Render brings the scene to the frame's time and renders it on the host's
// thread, and Close ends the session.
#include <algorithm>
#include <climits>

#include "export/scene/pendingchanges.h"
#include "foundation/debugprint.h"
#include "platform/core/framebuffer.h"
#include "platform/core/imagewriter.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/environment.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "plugins/paramregistry.h"
#include "plugins/pluginmanagerutils.h"
#include "session/corerenderer.h"
#include "session/frameupdate.h"
#include "session/keyframes.h"
#include "session/pendingcollector.h"
#include "session/regionwarning.h"
#include "session/rendererparams.h"
#include "session/renderthread.h"
#include "session/sessionstart.h"
#include "session/teskjxmax.h"

using namespace jxparams;

namespace {

// Parameters of the production renderer's output block read here.
constexpr ParamID kOutputRawFile = 176;        // int: write the frame buffer's channels to its file
constexpr ParamID kOutput16BitChannels = 281;  // int: 16-bit channels in that file
// The output block's render region: a mode (0 none, 1 the whole image, 2 a region, 3 a
// region cropped, 4 a blow-up) and its rectangle.
constexpr ParamID kOutputRegionMode = 274;
constexpr ParamID kOutputRegionX0 = 275, kOutputRegionY0 = 276, kOutputRegionX1 = 277, kOutputRegionY1 = 278;
constexpr int kRegionModeNone = 0, kRegionModeRegion = 2, kRegionModeBlowup = 4;
// The frame buffer writes its file numbered by frame, with every channel.
constexpr int kProductionWriteFlags = 260;

Renderer* hostProductionRenderer() { return GetCOREInterface()->GetRenderer(RS_Production, false); }

// Waits (dispatching messages) until a running ActiveShade session has ended; bounded, so
// that a session that cannot end does not hold the host forever.
void closeActiveShade() {
  if (!activeRenderer || !sessionOwnerWnd) return;
  SendMessageW(sessionOwnerWnd, WM_CLOSE, 0, 0);
  const DWORD start = GetTickCount();
  while (activeRenderer && !unrecoverableError && GetTickCount() - start < 30000) {
    win32::dispatchPendingMessages();
    Sleep(2);
  }
}

void attachProgress(TkMAXRendProg* prog, RendProgressCallback* cb, int tfbOn, HWND hwnd, Bitmap* bm,
                    TUtils::TeskTFB* tfb) {
  if (prog)
    prog->SetMAXRPCB(cb, tfbOn ? TkMAXRendProg::kModeFrameBuffer : TkMAXRendProg::kModeHostWindow, hwnd, bm, tfb,
                     nullptr, TkMAXRendProg::kRenderProduction);
}

void detachProgress(TkMAXRendProg* prog) {
  if (prog) prog->SetMAXRPCB(nullptr, 1, nullptr, nullptr, nullptr, nullptr, TkMAXRendProg::kRenderProduction);
}

// The sequence's frame times in frames, with the motion-blur window of the frame at time:
// the frame record the engine is given then holds the frame's open shutter, so that keys
// outside it (the frame's own key, taken before a shutter that opens later) do not blur it.
void setFrameShutter(TeskJxMax* r, TimeValue time) {
  SequenceData* s = theDistRend().sequence;
  const int tpf = GetTicksPerFrame();
  if (!s || tpf <= 0) return;
  TimeValue start = time, end = time;
  r->getMotionBlurInterval(time, start, end);
  const int frame = time / tpf;
  s->framesPerUnit = 1.0f;
  s->startFrame = 0;
  s->origin = 0.0;
  s->mbCenter = static_cast<float>((double(start) + double(end)) / 2.0 / tpf - frame);
  s->mbDuration = static_cast<float>((double(end) - double(start)) / tpf);
}

}  // namespace

int TeskJxMax::Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd, DefaultLight* lights,
                    int numLights, RendProgressCallback* prog) {
  TUtils::debugPrintf("[TeskJxMax::Open] this=%p\n", static_cast<void*>(this));
  try {
    bakeRender =
        rp.rendType == RENDTYPE_BAKE_SEL || rp.rendType == RENDTYPE_BAKE_ALL || rp.rendType == RENDTYPE_BAKE_SEL_CROP
            ? 1
            : 0;
    renderTime = rp.firstFrame;
    const bool isProduction =
        hostProductionRenderer() == this || rp.rendType == RENDTYPE_BAKE_SEL || rp.rendType == RENDTYPE_BAKE_ALL;
    if (!isProduction) {
      productionMode = 0;
      Renderer* other = hostProductionRenderer();
      return other && other != this ? other->Open(scene, vnode, viewPar, rp, hwnd, lights, numLights, prog) : 0;
    }
    if (rp.inMtlEdit && productionRenderer) {
      productionMode = 2;
      return static_cast<Renderer*>(productionRenderer)->Open(scene, vnode, viewPar, rp, hwnd, lights, numLights, prog);
    }

    // A network render and a render server spawned by the spawner never ask about a region.
    char16_t spawner[512];
    const bool onRenderNode = GetEnvironmentVariableW(u"TESKSPAWNER", spawner, 512) > 0;
    if (!rp.isNetRender && !onRenderNode) {
      readDRSettings();
      if (!confirmRenderRegion(this, rp, hwnd)) return 0;
    }

    if (productionRenderer) setTkRenderTFBAutoSize(static_cast<Renderer*>(productionRenderer), 1);
    SetDefaultLights(lights, numLights);
    setProductionRegion(rp);
    // The bitmap of an earlier session may be gone with it: Render gives the frame's own.
    bitmap = nullptr;
    productionBitmap = nullptr;

    closeActiveShade();
    setProductionImageSize(rp);
    rendProg = getMaxRendProg();

    RendererParams p(pblock);
    if (p.getInt(max_paths_per_pixel) == 0 && p.getFloat(max_render_time) < 1e-6f && p.getFloat(aa_threshold) < 1e-6f) {
      p.setInt(max_paths_per_pixel, 10000);
      if (rendProg)
        rendProg->warning("%s", "No render termination criterion specified; setting max paths per pixel to 10000");
    }

    Interface* ip = GetCOREInterface();
    if (ip->GetTime() != renderTime) ip->SetTime(renderTime, FALSE);

    SetSceneINode(scene);
    // A view node is the view: a view kept from an earlier session must not stand in for it.
    if (vnode) SetViewExp(nullptr);
    if (!vnode) {
      if (!viewPar) {
        SetViewExp(&ip->GetActiveViewExp());
      } else {
        SetViewExp(nullptr);
        viewParams = *viewPar;
      }
    }
    SetViewINode(vnode);

    renderStarted = false;
    if (rendProg) rendProg->setAbort(0);
    int tfbOn = 0;
    TUtils::TeskTFB* tfb = getProductionTFB(tfbOn);
    attachProgress(rendProg, prog, tfbOn, ip->GetMAXHWnd(), nullptr, tfb);
    if (prog) prog->SetTitle(u"Starting Jx engine...");

    _beginSession(true);
    if (p.getInt(tkscene_dontRender) && p.getInt(tkscene_on)) {
      endSession();
      productionMode = 0;
      return 0;
    }
    delete productionSession;
    productionSession = new JxRenderSession(this, rendProg);
    const int result = productionSession->renderBegin();
    productionMode = 1;
    sessionStarted = 0;
    firstFrame = 1;
    return result;
  } catch (...) {
    if (rendProg) rendProg->error("%s", "[TeskJxMax::Open] Exception occurred in Open.\n");
    return 0;
  }
}

int TeskJxMax::Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog,
                      ViewParams* viewPar) {
  TUtils::debugPrintf("[TeskJxMax::Render] this=%p\n", static_cast<void*>(this));
  if (productionMode == 0) {
    Renderer* other = hostProductionRenderer();
    return other && other != this ? other->Render(t, tobm, frp, hwnd, prog, viewPar) : 0;
  }
  if (productionMode == 2) return static_cast<Renderer*>(productionRenderer)->Render(t, tobm, frp, hwnd, prog, viewPar);
  try {
    if (!productionSession) return 0;
    if (!productionBitmap || tobm != productionBitmap) {
      SetBitmap(tobm);
      productionBitmap = tobm;
    }
    SetOwnerWnd(tobm && tobm->GetWindow() ? tobm->GetWindow() : hwnd);
    rendProg = getMaxRendProg();
    int tfbOn = 0;
    TUtils::TeskTFB* tfb = getProductionTFB(tfbOn);
    attachProgress(rendProg, prog, tfbOn, hwnd, tobm, tfb);

    setRenderStarted(true);
    updateForFrame(t);
    int result = productionSession->frameBegin();
    if (rendProg) {
      rendProg->setProgressText("Rendering image...");
      rendProg->setProgressMax(100);
      rendProg->setProgress(0);
      rendProg->hook0();
    }
    // The frame's result is frameBegin's; renderImage blocks until the engine stops.
    productionSession->renderImage();
    if (rendProg) rendProg->hook1();
    productionSession->frameEnd();
    if ((prog && prog->Progress(0, 0) == RENDPROG_ABORT) || (rendProg && rendProg->getAbort())) result = 0;
    renderCompleted = result;
    if (rendProg) rendProg->hook1();
    if (tobm) {
      if (activeTFB) copyTFBToBitmap(activeTFB, tobm);
      tobm->RefreshWindow();
      if (result) saveProductionOutput(tobm, t);
    }
    detachProgress(rendProg);
    return result;
  } catch (...) {
    TUtils::debugPrintf("Exception during TeskJxMax::Render()\n");
    if (rendProg) rendProg->error("%s", "[TeskJxMax::Render] Exception during TeskJxMax::Render()\n");
    return 0;
  }
}

void TeskJxMax::Close(HWND hwnd, RendProgressCallback* prog) {
  TUtils::debugPrintf("[TeskJxMax::Close] this=%p\n", static_cast<void*>(this));
  renderTime = -1;
  try {
    if (productionMode == 0) {
      Renderer* other = hostProductionRenderer();
      if (other && other != this) other->Close(hwnd, prog);
      return;
    }
    if (productionMode == 2) {
      static_cast<Renderer*>(productionRenderer)->Close(hwnd, prog);
      productionMode = 0;
      return;
    }
    if (productionSession) productionSession->renderEnd();
    sessionProductionMode = 0;
    endSession();
    productionMode = 0;
    detachProgress(getMaxRendProg());
    rendProg = nullptr;
    if (productionRenderer) setTkRenderTFBAutoSize(static_cast<Renderer*>(productionRenderer), 0);
    delete productionSession;
    productionSession = nullptr;
    productionBitmap = nullptr;
  } catch (...) {
    // The host's Close reports nothing.
  }
}

void TeskJxMax::updateForFrame(TimeValue time) {
  imageCompleted = false;
  sessionStarted = 1;
  Interface* ip = GetCOREInterface();
  ip->SetTime(time, FALSE);

  updateCameraTarget(this, time);
  flushNodeEvents();
  flushPendingChanges();

  // The key frames of the frame's motion-blur interval, after the frame's own key of the
  // parameters made for it (a parameter's keys follow each other in time).
  theJxRenderer().lockSceneForEdit();
  try {
    ParamRegistry::global().sampleNewParams();
    collectFrameKeyFrames(this, time);
    // Plugins that follow the frame themselves are brought to a frame at a new time.
    if (productionMode == 1 && time != renderTime)
      updateTeskScenePluginsForTime(theJxRenderer().getPluginManager(), &theJxRenderer(), theDistRend().frame, time);
  } catch (...) {
    theJxRenderer().unlockScene();
    throw;
  }
  theJxRenderer().unlockScene();
  setFrameShutter(this, time);

  // The engine reads the scene again for a frame whose changes were committed, or whose key
  // frames were taken.
  const bool changed = PluginManagerUtils::global().commitChanges() != 0;
  if ((changed || needTimeSamples) && engineControl) engineControl->restart();
  sessionStarted = 0;
  // The committed commands stay in the queue: the engine takes them when it restarts.
  if (!firstFrame && engineControl) {
    engineControl->resumeProgress();
    imageCompleted = false;
  }
  firstFrame = 0;
}

void TeskJxMax::setProductionRegion(RendParams& rp) {
  const int layout = getStereoLayout();
  const bool sideBySide = layout == 1, overUnder = layout == 2;
  int x0 = 0, y0 = 0, x1 = rp.width - 1, y1 = rp.height - 1;
  renderWidth = rp.width * (sideBySide ? 2 : 1);
  renderHeight = rp.height * (overUnder ? 2 : 1);
  region.left = x0, region.top = y0, region.right = x1, region.bottom = y1;
  zoomRect.left = zoomRect.top = 0;
  zoomRect.right = renderWidth;
  zoomRect.bottom = renderHeight;
  if (rp.inMtlEdit) return;

  // The region's source: the production frame buffer's region, or the output block's mode and
  // rectangle, or the active viewport's rectangles.
  IParamBlock2* output = productionBlock(prodparams::outputBlock);
  const bool tfbOn = output && output->GetInt(prodparams::tfbOn, 0);
  int useTFB = 0;
  TUtils::TeskTFB* tfb = getProductionTFB(useTFB);
  bool fromFrameBuffer = false, fromBlock = false;
  int mode = 0;
  int fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0, fw = 0, fh = 0;
  if (tfbOn && tfb && tfb->getRenderRegion(&fx0, &fy0, &fx1, &fy1, &fw, &fh) && fw == rp.width && fh == rp.height) {
    mode = kRegionModeRegion;
    x0 = fx0, y0 = fy0, x1 = fx1, y1 = fy1;
    fromFrameBuffer = true;
  } else if (output) {
    mode = output->GetInt(kOutputRegionMode, 0);
  }
  if (tfbOn && mode != kRegionModeNone) {
    static constexpr int kRendTypeOfMode[] = {RENDTYPE_NORMAL, RENDTYPE_NORMAL, RENDTYPE_REGION, RENDTYPE_REGIONCROP,
                                              RENDTYPE_BLOWUP};
    if (mode > 0 && mode <= kRegionModeBlowup) rp.rendType = kRendTypeOfMode[mode];
    if (!fromFrameBuffer && output) {
      x0 = output->GetInt(kOutputRegionX0, 0);
      y0 = output->GetInt(kOutputRegionY0, 0);
      x1 = output->GetInt(kOutputRegionX1, 0);
      y1 = output->GetInt(kOutputRegionY1, 0);
      fromBlock = true;
    }
  }
  if (rp.rendType != RENDTYPE_NORMAL && !fromFrameBuffer && !fromBlock) {
    ViewExp& view = GetCOREInterface()->GetActiveViewExp();
    if (view.IsAlive()) {
      const Box2 b = rp.rendType == RENDTYPE_BLOWUP ? view.GetBlowupRect() : view.GetRegionRect();
      x0 = b.left, y0 = b.top, x1 = b.right, y1 = b.bottom;
    }
  }
  if (rp.rendType == RENDTYPE_REGIONCROP) {
    rp.width = x1 - x0;
    rp.height = y1 - y0;
  }
  if (rp.rendType == RENDTYPE_BLOWUP || rp.rendType == RENDTYPE_REGIONCROP) {
    zoomRect.left = x0, zoomRect.top = y0, zoomRect.right = x1, zoomRect.bottom = y1;
  }
  int ox = 0, oy = 0, w = rp.width, h = rp.height;
  if (rp.rendType == RENDTYPE_REGION) ox = x0, oy = y0, w = x1 - x0, h = y1 - y0;
  w = std::max(0, std::min(w, renderWidth - ox));
  h = std::max(0, std::min(h, renderHeight - oy));
  if (sideBySide) w *= 2;
  if (overUnder) h *= 2;
  region.left = ox, region.top = oy, region.right = ox + w - 1, region.bottom = oy + h - 1;
}

void TeskJxMax::copyTFBToBitmap(TUtils::TeskTFB* tfb, Bitmap* bm) {
  if (!tfb || !bm) return;
  const int w = std::min(tfb->getWidth(), bm->Width()), h = std::min(tfb->getHeight(), bm->Height());
  std::vector<BMM_Color_fl> row(static_cast<size_t>(std::max(w, 0)));
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const TUtils::AColor c = tfb->getPixel(x, y);
      row[static_cast<size_t>(x)] = BMM_Color_fl(c.r, c.g, c.b, c.a);
    }
    bm->PutPixels(0, y, w, row.data());
  }
}

void TeskJxMax::saveProductionOutput(Bitmap* bitmap, TimeValue time) {
  int tfbOn = 0;
  TUtils::TeskTFB* tfb = getProductionTFB(tfbOn);
  IParamBlock2* output = productionBlock(prodparams::outputBlock);
  if (!tfb || !tfbOn || !output) return;
  // The number the host shows for the frame.
  int frame = time / GetTicksPerFrame();
  if (GetTimeDisplayMode() == DISPTIME_FRAMETICKS) frame += GetFrameOffset();
  tfb->storeFrame(time, bitmap, theDistRend().currentFrame, 1.0f, frame);
  const char* name = tfb->getOutputFileName();
  if (!output->GetInt(kOutputRawFile, 0) || !name || !*name) return;
  TUtils::TFBImageWriter* writer = TUtils::newDefaultTFBImageWriter();
  writer->setBitsPerChannel(output->GetInt(kOutput16BitChannels, 0) ? 16 : 32);
  if (tfb->writeChannels(writer, name, kProductionWriteFlags, frame) != 0 && rendProg)
    rendProg->error("Could not write the frame to \"%s\".", name);
  TUtils::deleteDefaultTFBImageWriter(writer);
}
