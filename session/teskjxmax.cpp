// The renderer object: construction, references, saving, cloning, the host interfaces it
// answers itself, its progress face and the helpers the session's units share.
#include "session/teskjxmax.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "export/scene/rendersettings.h"
#include "export/textures/bitmaptex.h"
#include "export/textures/bitmapwatch.h"
#include "foundation/debugprint.h"
#include "foundation/utf.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/maxsdk/saveload.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/win32/process.h"
#include "platform/win32/sync.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "plugins/wrapperlist.h"
#include "session/maxscriptnotify.h"
#include "session/menuactions.h"
#include "session/pluginentry.h"
#include "session/rendererparams.h"
#include "session/scenetracking.h"
#include "session/sceneversions.h"
#include "session/renderthread.h"
#include "session/viewchanges.h"
#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/vrcontrollers.h"

// ---- Process-wide state -----------------------------------------------------------------

TeskJxMax* activeRenderer = nullptr;
int firstRendererPending = 1;
int autoStartAllowed = 1;
HANDLE localServerProcess = nullptr;
TeskJxMenuActionCallback* menuActionCallback = nullptr;
StereoDisplay* stereoDisplay = nullptr;

// Creates the object at the first call and hands out the same one afterwards. The renderer's
// constructor calls this while the pointer is still null, so code that runs after a construction
// finds the display in place.
StereoDisplay* sessionStereoDisplay() {
  if (!stereoDisplay) stereoDisplay = new StereoDisplay();
  return stereoDisplay;
}
MyView* activeView = nullptr;
HWND sessionOwnerWnd = nullptr;
int interactiveImageWidth = 320, interactiveImageHeight = 240;

int sessionStage = -1;
std::atomic<int> endingSession{0};
unsigned char unrecoverableError = 0;
int pluginsLoaded = 0;
int watchFiles = 0;
int engineKind = 1;
int gpuEngine = 0;
int useDisplacement = 0;
unsigned char commandQueueDirect = 1;
int sessionProductionMode = 0;
std::atomic<int> imageDataArrived{0};

TUtils::TeskTFB* activeTFB = nullptr;
std::atomic<TUtils::RegionDoneCallback*> activeTFBCallback{nullptr};
TUtils::TFBImageWriter* tfbImageWriter = nullptr;

TkJExitMax tkjExitMax;

namespace {

// The physical camera of the host and the parameters of its block 0 read for motion blur.
const Class_ID kPhysicalCameraClass(0x405e3fee, 0x4f6513be);
enum : ParamID {
  physShutterSpeed = 12,   // float, 1/s
  physCameraType = 13,     // int: 0 still, 1 cine, 2 video
  physShutterAngle = 14,   // float, degrees
  physLatency = 15,        // float, frames
  physShutterOffset = 17,  // float, degrees
};

// A render element whose image wants a 32-bit float output.
const Class_ID kFloatOutputElementClass(0x744c782c, 0x57a120f4);
// Interface render elements answer when the renderer can produce them.
constexpr ULONG kRenderElementCompatibleInterface = 0x42db2d43u;

// Host notification 10: a scene file has been opened, so sessions may start on their own again.
void onFilePostOpen(void*, NotifyInfo*) { autoStartAllowed = 1; }

// The extension of name after its last '.', compared without case.
bool hasExtension(const MCHAR* name, const char* ext) {
  // A null name and a name without a dot both count as having no extension, so callers can pass a
  // file name that was never set.
  if (!name) return false;
  const MCHAR* dot = nullptr;
  // The scan runs to the end so that the last dot wins: for "shot.v2.EXR" the comparison starts at
  // ".EXR".
  for (const MCHAR* p = name; *p; ++p)
    if (*p == u'.') dot = p;
  if (!dot) return false;
  const MCHAR* p = dot;
  // The pointer starts on the dot itself, so ext must include its dot and be in lower case; just
  // the characters of the name are folded.
  for (; *ext; ++p, ++ext) {
    MCHAR c = *p;
    if (c >= u'A' && c <= u'Z') c = static_cast<MCHAR>(c - u'A' + u'a');
    if (c != static_cast<MCHAR>(*ext)) return false;
  }
  // The name must end where ext ends; otherwise ".exr2" would pass as ".exr".
  return *p == 0;
}

// The default stands in for a missing block; with a block, its value is returned as read.
int blockInt(IParamBlock2* pb, ParamID id, int dflt) { return pb ? pb->GetInt(id, 0) : dflt; }

}  // namespace

// ---- Embedded callbacks -----------------------------------------------------------------

Point2 MyView::ViewToScreen(Point3 p) {
  // Moves the point into camera space, where the camera sits at the origin and points in front of
  // it have a negative z.
  const Point3 v = p * worldToView;
  const float halfW = screenW * 0.5f, halfH = screenH * 0.5f;
  // Points level with or behind the camera also take the parallel formula, because the perspective
  // division below would divide by zero or mirror them. Screen y grows downwards, hence the
  // subtraction. With pixelSize 1 on a 640 x 480 screen, v = (10, 5) gives (330, 235).
  if (projType == PROJ_PARALLEL || v.z >= 0.0f) return Point2(halfW + v.x / pixelSize, halfH - v.y / pixelSize);
  // The camera looks down -z; the field of view spans the screen's width.
  const float scale = halfW / std::tan(fov * 0.5f);
  // At 640 x 480 with a field of view of 90 degrees, scale is 320 / tan(45 degrees) = 320, so v =
  // (1, 1, -2) lands at (320 + 160, 240 - 160) = (480, 80). The same scale serves both axes, which
  // keeps pixels square.
  return Point2(halfW + scale * v.x / -v.z, halfH - scale * v.y / -v.z);
}

void TeskJxTimeChangeCallback::TimeChanged(TimeValue t) { onTimeChanged(renderer, t); }

void TeskJxRedrawViewsCallback::proc(Interface* ip) { onRedrawViews(renderer, ip); }

void TkJCommandModeChange::ModeChanged(CommandMode*, CommandMode* newMode) {
  // A null new mode leaves the last recorded class and id as they were.
  if (!newMode) return;
  lastClass = newMode->Class();
  // Modes of a class other than 9 reset the id to -1, so an id from an earlier class 9 mode is not
  // paired with the wrong class.
  lastId = lastClass == 9 ? newMode->ID() : -1;
}

// This method itself just logs the outcome. The script notice and the completed flag belong to
// reported(), so a completion that is turned down here does not mark the image as finished.
void TkJxCallback::imageComplete(int reason) {
  // An image of a scene the session has changed since (or is about to change) is no longer
  // the image: the engine starts again and completes the one that shows the changes.
  if (SceneVersions::global().engineCompleted(reason))
    TUtils::debugPrintf("Image completed, reason: %i\n", reason);
  else
    TUtils::debugPrintf("Image completed before the last scene changes, not reported\n");
}

void TkJxCallback::reported(int reason) {
  lastReason = reason;
  // The script notice goes out even when no renderer is attached; the flag and the statistics need
  // one.
  notifyImageComplete(reason);
  if (renderer) {
    // The flag must be set before the redraw, since the status lines are built from the renderer's
    // state and would otherwise still list the devices.
    renderer->imageCompleted = true;
    // The device lines go once the image is complete.
    renderer->redrawStatistics();
  }
}

BOOL TkJExitMax::Exit(HWND) {
  // Clearing the handle after closing it makes a second call harmless: it would otherwise
  // terminate and close through a stale handle. Returning TRUE lets the host's exit go on.
  if (localServerProcess) {
    TerminateProcess(localServerProcess, 0);
    CloseHandle(localServerProcess);
    localServerProcess = nullptr;
  }
  return TRUE;
}

// ---- Construction and destruction -------------------------------------------------------

TeskJxMax::TeskJxMax(BOOL loading) {
  TUtils::debugPrintf("[TeskJxMax] Constructor (at %p), loading=%i.\n", static_cast<void*>(this), loading);
  region.SetEmpty();
  // The callbacks are members of this object, so their raw back pointers cannot outlive it. They
  // are set before anything below can cause an event to be delivered.
  nodeEventCallback.renderer = this;
  timeChangeCallback.renderer = this;
  redrawViewsCallback.renderer = this;
  engineCallback.renderer = this;

  // Creates the parameter block and attaches it as reference 0, which arrives in pblock through
  // SetReference.
  teskJxRenderClassDesc().MakeAutoParamBlocks(this);
  // When the production renderer cannot be created, reference 1 stays null; productionBlock then
  // answers null and its readers fall back to their defaults.
  if (auto* prod = static_cast<ReferenceTarget*>(CreateInstance(RENDERER_CLASS_ID, TESKJX_PRODUCTION_CLASS_ID))) {
    ReplaceReference(1, prod);
    // productionBlock looks through productionRenderer, so this works only after the reference has
    // been set on the line before.
    if (IParamBlock2* gi = productionBlock(prodparams::giBlock)) gi->SetValue(prodparams::giOn, 0, 1);
  }
  // The callback ignores its first argument, but this is part of the registration's identity: the
  // destructor must unregister with the same function, pointer and code.
  RegisterNotification(onFilePostOpen, this, kNotifyFilePostOpen);

  if (Interface* ip = GetCOREInterface()) {
    imageWidth = ip->GetRendWidth();
    imageHeight = ip->GetRendHeight();
    // A viewport obtained from the host has to be released again, which is why just the aspect
    // flag is kept and not the pointer.
    if (ViewExp* vpt = ip->GetActiveViewport()) {
      keepAspect = vpt->GetKeepAspect() != FALSE;
      ip->ReleaseViewport(vpt);
    }
  }
  // While a scene is being loaded its contents are incomplete, so sessions may not start on their
  // own until onFilePostOpen sets the flag again.
  if (loading) autoStartAllowed = 0;
  // The first renderer of the process makes the callback of the menu actions.
  if (firstRendererPending) {
    createMenuActionCallback();
    firstRendererPending = 0;
  }
  if (!stereoDisplay) sessionStereoDisplay();

  popupMenu = new JxCustomPopupMenu(this);
  // A manual-reset event that starts unsignalled: once set, it stays set for every waiter until it
  // is reset explicitly.
  renderEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TeskJxMax::~TeskJxMax() {
  TUtils::debugPrintf("[TeskJxMax] Destructor (at %p).\n", static_cast<void*>(this));
  // Closes the host's render manager first, while the menu, the event and the references of this
  // object still exist.
  if (renderMgr) renderMgr->Close();
  UnRegisterNotification(onFilePostOpen, this, kNotifyFilePostOpen);
  if (popupMenu) {
    popupMenu->remove();
    delete popupMenu;
    popupMenu = nullptr;
  }
  if (renderEvent) CloseHandle(renderEvent);
  renderEvent = nullptr;
  // The process-wide pointers are cleared just when they refer to this object, so destroying an
  // idle renderer does not disturb the session of another one.
  if (activeView == &view) activeView = nullptr;
  if (activeRenderer == this) activeRenderer = nullptr;
  if (productionSession) {
    // The session record is ended before it is deleted, and before the references go.
    productionSession->renderEnd();
    delete productionSession;
    productionSession = nullptr;
  }
  // Without the host's DeleteMe the references are still held: drop them, so that the block
  // and the hidden production renderer go with the object.
  DeleteAllRefsFromMe();
}

void TeskJxMax::DeleteThis() {
  TUtils::debugPrintf("[TeskJxMax::DeleteThis] Deleting TeskJxMax.\n");
  delete this;
}

RefResult TeskJxMax::AutoDelete() {
  // Applies to the active renderer while a session stage is set (0 or above) or a production mode
  // is on. With sessionStage at -1 and productionMode at 0, the normal deletion below takes place.
  if (activeRenderer == this && (sessionStage >= 0 || productionMode)) {
    TUtils::debugPrintf("[TeskJxMax::AutoDelete (at %p)] Currently rendering; preventing auto-delete.\n",
                        static_cast<void*>(this));
    // Reports success although nothing was deleted: the object stays alive for the render that
    // still uses it.
    return REF_SUCCEED;
  }
  TUtils::debugPrintf("[TeskJxMax::AutoDelete (at %p)] Ok to delete.\n", static_cast<void*>(this));
  return ReferenceTarget::AutoDelete();
}

// ---- References and sub-animatables -----------------------------------------------------

RefTargetHandle TeskJxMax::GetReference(int i) {
  switch (i) {
    case 0: return pblock;
    case 1: return productionRenderer;
    default: return nullptr;
  }
}

// Just stores the pointer. Code that changes a reference must go through ReplaceReference, as the
// constructor and Clone do, so that the host's dependency records stay in step. The cast relies on
// reference 0 being a parameter block.
void TeskJxMax::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = static_cast<IParamBlock2*>(target);
  if (i == 1) productionRenderer = target;
}

BOOL TeskJxMax::IsRealDependency(ReferenceTarget* target) {
  return target && (target == pblock || target == productionRenderer) ? TRUE : FALSE;
}

BOOL TeskJxMax::ShouldPersistWeakReference(RefTargetHandle target) { return IsRealDependency(target); }

// Sub-animatables use the same numbering as the references, so the names in SubAnimName must keep
// that order too.
Animatable* TeskJxMax::SubAnim(int i) { return GetReference(i); }

MSTR TeskJxMax::SubAnimName(int i) {
  switch (i) {
    case 0: return MSTR(u"Tesk Jx parameters");
    case 1: return MSTR(u"Tesk settings");
    default: return MSTR(u"???");
  }
}

IParamBlock2* TeskJxMax::GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }

IParamBlock2* TeskJxMax::GetParamBlockByID(BlockID id) { return id == jxparams::blockId ? pblock : nullptr; }

// Null when either the production renderer or the block is missing, so callers test the result or
// pass it to blockInt.
IParamBlock2* TeskJxMax::productionBlock(BlockID id) {
  return productionRenderer ? productionRenderer->GetParamBlockByID(id) : nullptr;
}

RefResult TeskJxMax::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID& partID, RefMessage message) {
  // The work is done in handleRefMessage; the try block keeps its exceptions from unwinding into
  // the host, which expects a result code.
  try {
    return handleRefMessage(this, target, partID, message);
  } catch (...) {
    // A failure here may leave the plugin scene half-changed: no later session may trust it.
    unrecoverableError = 1;
    progressFace()->error("%s", "Error during Tesk Jx 'NotifyRefChanged'...");
    logMessage(u"Error during Tesk Jx 'NotifyRefChanged'...");
    return REF_FAIL;
  }
}

// ---- Saving and loading -----------------------------------------------------------------

namespace {

IOResult writeIntChunk(ISave* isave, USHORT id, int value) {
  isave->BeginChunk(id);
  ULONG written = 0;
  const IOResult res = isave->Write(&value, sizeof(value), &written);
  // The chunk is closed even after a failed write, so that the nesting of chunks in the file stays
  // balanced; the write's result is what the caller gets.
  isave->EndChunk();
  return res;
}

}  // namespace

// Writes the two reserved words as zeros and then the exclude list, stopping at the first failure.
// Load recognises the list by its chunk id, not by its position.
IOResult TeskJxMax::Save(ISave* isave) {
  IOResult res = writeIntChunk(isave, kTeskJxChunkReserved0, 0);
  if (res == IO_OK) res = writeIntChunk(isave, kTeskJxChunkReserved1, 0);
  if (res != IO_OK) return res;
  isave->BeginChunk(kTeskJxChunkOverrideExclude);
  res = overrideExcludeList().Save(isave);
  isave->EndChunk();
  return res;
}

IOResult TeskJxMax::Load(ILoad* iload) {
  IOResult res = IO_OK;
  // The loop ends when no further chunk can be opened, which is the normal end of the data and
  // therefore yields IO_OK. Chunks with other ids, such as the two reserved ones, are skipped by
  // closing them unread.
  while (iload->OpenChunk() == IO_OK) {
    if (iload->CurChunkID() == kTeskJxChunkOverrideExclude) res = overrideExcludeList().Load(iload);
    // Closed before the result is tested, so an error from the list still leaves the chunk closed.
    iload->CloseChunk();
    if (res != IO_OK) return res;
  }
  return IO_OK;
}

// ---- Cloning and resetting --------------------------------------------------------------

RefTargetHandle TeskJxMax::Clone(RemapDir& remap) {
  TUtils::debugPrintf("[TeskJxMax::Clone] Cloning TeskJxMax (at %p).\n", static_cast<void*>(this));
  // FALSE matters here: a clone is not a load, and passing TRUE would switch off automatic session
  // starts.
  auto* clone = new TeskJxMax(FALSE);
  BaseClone(this, clone, remap);
  // The clones replace the block and the production renderer the clone made for itself.
  clone->ReplaceReference(0, remap.CloneRef(pblock));
  // Cloning through remap lets the host map objects shared within one clone operation to a single
  // copy.
  clone->ReplaceReference(1, remap.CloneRef(productionRenderer));
  return clone;
}

void TeskJxMax::ResetParams() {
  TUtils::debugPrintf("[TeskJxMax::ResetParams] Resetting parameters.\n");
  try {
    // The class descriptor resets this renderer's own block; the hidden production renderer has
    // blocks of its own and is reset separately, followed by the exclude list. An exception ends
    // the sequence and does not reach the host.
    teskJxRenderClassDesc().Reset(this);
    if (productionRenderer) static_cast<Renderer*>(productionRenderer)->ResetParams();
    overrideExcludeList().SetSize(0);
  } catch (...) {
  }
}

// ---- Interfaces -------------------------------------------------------------------------

void* TeskJxMax::GetInterface(ULONG id) {
  if (id == I_RENDER_ID) {
    // When another renderer's session is active, the host is given that renderer's interface, so
    // its calls reach the running session and not this idle object.
    TeskJxMax* owner = activeRenderer && activeRenderer != this ? activeRenderer : this;
    // The cast is needed because the result is a void pointer: with multiple inheritance each base
    // has its own address, and the receiver reads the pointer as exactly this interface.
    return static_cast<IInteractiveRender*>(owner);
  }
  if (id == IRENDERELEMENTCOMPATIBLE_INTERFACEID) return static_cast<IRenderElementCompatible*>(this);
  return Renderer::GetInterface(id);
}

BaseInterface* TeskJxMax::GetInterface(Interface_ID id) {
  if (id == TAB_DIALOG_INTERFACE_ID) return static_cast<ITabDialogObject*>(this);
  if (id == IRENDERERREQUIREMENTS_INTERFACE_ID) return static_cast<IRendererRequirements*>(this);
  if (id == TESKJX_MIXIN_INTERFACE_ID) return static_cast<TeskJxMixinInterface*>(this);
  return Renderer::GetInterface(id);
}

FPStatus TeskJxMixinInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) {
  // The ids 0 to 3 are turned into controller indices by subtracting the first one, so
  // kVRControllerRemote asks for index 2. The range test keeps other ids from becoming an index.
  VRControllerMixinInterface* controller = fid >= kVRControllerLTouch && fid <= kVRControllerXBox
                                               ? getVRController(static_cast<int>(fid - kVRControllerLTouch))
                                               : nullptr;
  // An id out of range and a controller that is not available give the same answer.
  if (!controller) return FPS_NO_SUCH_FUNCTION;
  result.LoadInterface(controller);
  return FPS_OK;
}

bool TeskJxMax::HasRequirement(Requirement requirement) {
  Interface* ip = GetCOREInterface();
  // Passing false asks the host not to create a production renderer merely to answer the question.
  // isProduction also implies that ip is not null, which the float-output case below relies on.
  const bool isProduction = ip && ip->GetProductionRenderer(false) == this;
  IParamBlock2* output = productionBlock(prodparams::outputBlock);
  switch (requirement) {
    case kRequirement_NoPauseSupport: return true;
    case kRequirement_NoVFB: return isProduction && blockInt(output, prodparams::tfbOn, 0) != 0;
    case kRequirement_Wants32bitFPOutput: {
      // The tests run from general to specific: outside production use, or with the switch on, the
      // answer is yes at once. Otherwise the output file's extension and then the render elements
      // are searched for a reason to need float output.
      if (!isProduction || blockInt(output, prodparams::wants32bitOutput, 0) != 0) return true;
      if (ip->GetCurrentRenderer(false) != this) return true;
      const MCHAR* file = ip->GetRendFileBI().Name();
      if (hasExtension(file, ".exr") || hasExtension(file, ".hdr") || hasExtension(file, ".rad")) return true;
      if (IRenderElementMgr* mgr = ip->GetRenderElementMgr(RS_Production))
        for (int i = 0; i < mgr->NumRenderElements(); ++i) {
          IRenderElement* e = mgr->GetRenderElement(i);
          if (e && e->ClassID() == kFloatOutputElementClass) return true;
        }
      return false;
    }
    default: return false;
  }
}

BOOL TeskJxMax::IsCompatible(IRenderElement* element) {
  return element && element->GetInterface(kRenderElementCompatibleInterface) ? TRUE : FALSE;
}

// ---- DADMgr -----------------------------------------------------------------------------

SClass_ID TeskJxMax::GetDragType(HWND, IPoint2) { return MATERIAL_CLASS_ID; }

BOOL TeskJxMax::OkToDrop(ReferenceTarget*, HWND, HWND, IPoint2, SClass_ID type, BOOL) {
  return type == MATERIAL_CLASS_ID ? TRUE : FALSE;
}

ReferenceTarget* TeskJxMax::GetInstance(HWND, IPoint2, SClass_ID) {
  return reinterpret_cast<ReferenceTarget*>(RendererParams(pblock).getMtl(jxparams::overrideMtl_mtl));
}

void TeskJxMax::Drop(ReferenceTarget* dropThis, HWND, IPoint2, SClass_ID type, DADMgr*, BOOL) {
  if (!pblock || type != MATERIAL_CLASS_ID) return;
  // Setting the value through the block makes the host send its change messages, so a dropped
  // material arrives in NotifyRefChanged like an edit made elsewhere.
  pblock->SetValue(jxparams::overrideMtl_mtl, 0, static_cast<ReferenceTarget*>(dropThis));
}

// ---- Dialogs ------------------------------------------------------------------------------
// (Production rendering, Open, Render and Close: session/production.cpp.)

// ---- IInteractiveRender -----------------------------------------------------------------

void TeskJxMax::BeginSession() { beginSession(); }

void TeskJxMax::EndSession() { endSession(); }

void TeskJxMax::SetOwnerWnd(HWND hOwnerWnd) {
  ownerWnd = hOwnerWnd;
  sessionOwnerWnd = hOwnerWnd;
}

void TeskJxMax::SetDefaultLights(DefaultLight* lights, int count) {
  // Keeps the caller's pointer without copying the array, so the lights must stay valid for as
  // long as they are read from here.
  defaultLights = lights;
  numDefaultLights = count;
}

const DefaultLight* TeskJxMax::GetDefaultLights(int& count) const {
  count = numDefaultLights;
  return defaultLights;
}

INode* TeskJxMax::pickNode(int x, int y, double* depth) {
  double d = 0.0;
  PluginBase* hit = nullptr;
  // A result of 0 means success, but a hit plugin is required as well. Without a hit, depth keeps
  // the value the caller gave it.
  if (intersectCallback.intersect(1000, 0, 1, 0.0, nullptr, x, y, &d, &hit) != 0 || !hit) return nullptr;
  // Written before the node lookup, so depth can be set even when the function returns null
  // because the plugin has no scene node.
  if (depth) *depth = d;
  auto* plugin = dynamic_cast<Plugin*>(hit);
  Animatable* node = plugin ? PluginManagerUtils::global().getNodeForPlugin(plugin->id) : nullptr;
  // A null node passes through the cast as null, which covers both a hit that is no Plugin and one
  // without a node.
  return dynamic_cast<INode*>(node);
}

ULONG TeskJxMax::GetNodeHandle(int x, int y) {
  INode* node = pickNode(x, y, nullptr);
  return node ? node->GetHandle() : 0;
}

// ---- Region-done face -------------------------------------------------------------------

PluginInterface* TeskJxMax::newInterface(uint64_t id) {
  return activeTFBCallback ? activeTFBCallback.load()->newInterface(id) : nullptr;
}

void TeskJxMax::beginImage(PluginBase* info) { regionBeginImage(info); }

void TeskJxMax::endImage(PluginBase* info) { regionEndImage(info); }

void TeskJxMax::resetImage() {
  if (!activeTFBCallback) return;
  // The suppression is used up here: one reset is swallowed and the next goes through. The
  // overload with a mode respects the flag but leaves it set, and without a callback it is not
  // consumed either.
  if (suppressImageReset)
    suppressImageReset = false;
  else
    activeTFBCallback.load()->resetImage();
}

void TeskJxMax::resetImage(int mode) {
  if (activeTFBCallback && !suppressImageReset) activeTFBCallback.load()->resetImage(mode);
}

void TeskJxMax::reserved9(int a, int b, int c) {
  if (activeTFBCallback) activeTFBCallback.load()->reserved9(a, b, c);
}

void TeskJxMax::reserved10(int a, int b, int c) {
  if (activeTFBCallback) activeTFBCallback.load()->reserved10(a, b, c);
}

TUtils::TkRegionData* TeskJxMax::newRegionData() { return regionNewRegionData(); }

void TeskJxMax::deleteRegionData(TUtils::TkRegionData* r) { regionDeleteRegionData(r); }

void TeskJxMax::resetRegionData(TUtils::TkRegionData* r) { regionResetRegionData(r); }

void TeskJxMax::rowsUpdated(TUtils::TkRegionData* r, int flags) { regionRowsUpdated(r, flags); }

void TeskJxMax::setPixel(const TUtils::AColor& color, int x, int y) { regionSetPixel(color, x, y); }

void TeskJxMax::imageUpdated(int x0, int y0, int x1, int y1) { regionImageUpdated(x0, y0, x1, y1); }

void TeskJxMax::reserved17(int a, int b, int c) {
  if (activeTFBCallback) activeTFBCallback.load()->reserved17(a, b, c);
}

void TeskJxMax::reserved18(int a, int b, int c) {
  if (activeTFBCallback) activeTFBCallback.load()->reserved18(a, b, c);
}

void TeskJxMax::reserved19() {
  if (activeTFBCallback) activeTFBCallback.load()->reserved19();
}

// ---- Progress face ------------------------------------------------------------------------

int TeskJxMax::hostQuery0() {
  // Clears the renderer's own abort flag even when a host progress object exists, so an abort left
  // over from an earlier stop does not end the next render.
  abort_ = 0;
  return rendProg ? rendProg->hostQuery0() : 1;
}

int TeskJxMax::hostQuery1() { return rendProg ? rendProg->hostQuery1() : 1; }

void TeskJxMax::setProgressMax(int total) {
  if (rendProg) rendProg->setProgressMax(total);
}

int TeskJxMax::getProgressMax() { return rendProg ? rendProg->getProgressMax() : 1; }

void TeskJxMax::setProgress(int value) {
  if (rendProg) rendProg->setProgress(value);
}

int TeskJxMax::getProgress() { return rendProg ? rendProg->getProgress() : 0; }

void TeskJxMax::hostNotify0() {
  if (rendProg) rendProg->hostNotify0();
}

void TeskJxMax::setProgressText(const char* text) {
  if (rendProg) rendProg->setProgressText(text);
}

int TeskJxMax::getAbort() {
  // The own flag is asked first, so an abort stored before a host progress object was attached
  // still counts.
  if (abort_) return 1;
  return rendProg ? rendProg->getAbort() : 0;
}

int TeskJxMax::hostQuery2() {
  if (abort_) return 1;
  return rendProg ? rendProg->hostQuery2() : 0;
}

void TeskJxMax::setAbort(int value) {
  // With a host object the value goes there and abort_ keeps what it had; getAbort looks at both.
  if (rendProg)
    rendProg->setAbort(value);
  else
    abort_ = value;
}

int TeskJxMax::needsMessagePump() { return rendProg ? rendProg->needsMessagePump() : 0; }

void TeskJxMax::processMessages() {
  if (rendProg) rendProg->processMessages();
}

void TeskJxMax::hostNotify1() {
  if (rendProg) rendProg->hostNotify1();
}

void TeskJxMax::hostNotify2() {
  if (rendProg) rendProg->hostNotify2();
}

void TeskJxMax::logMessage(int tag, int level, const char* format, ...) {
  if (!rendProg) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off and still terminated. A negative result means that
  // formatting failed, and an empty message is sent instead.
  const int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n < 0) text[0] = 0;
  // The finished text is passed as an argument, not as the format: a message such as "50% done"
  // would otherwise have its percent sign interpreted a second time.
  rendProg->logMessage(tag, level, "%s", text);
}

void TeskJxMax::hostNotify3() {
  if (rendProg) rendProg->hostNotify3();
}

void TeskJxMax::hostNotify4() {
  if (rendProg) rendProg->hostNotify4();
}

void TeskJxMax::beginThreads() {
  if (rendProg) rendProg->beginThreads();
}

void TeskJxMax::endThreads() {
  if (rendProg) rendProg->endThreads();
}

void TeskJxMax::hostNotify5() {
  if (rendProg) rendProg->hostNotify5();
}

void TeskJxMax::hostNotify6() {
  if (rendProg) rendProg->hostNotify6();
}

void TeskJxMax::setRenderStarted(bool started) {
  TUtils::debugPrintf("[TeskJxMax::setRenderStarted] this=%p started=%d\n", static_cast<void*>(this), started ? 1 : 0);
  renderStarted = started;
}

int TeskJxMax::getImageWidth() { return interactiveImageWidth; }

int TeskJxMax::getImageHeight() { return interactiveImageHeight; }

// ---- Helpers ----------------------------------------------------------------------------

int TeskJxMax::getStereoLayout() {
  const RendererParams p(pblock);
  const int type = p.getInt(jxparams::stereo_type);
  if (type < 1) return 0;
  // Types 1 to 6, 9 and 11 therefore count as stereo, while 7, 8, 10 and those from 12 up are
  // mono. Type 9 with output_layout on gives 2, with it off 1.
  if (type >= 7 && type != 9 && type != 11) return 0;  // the headset mono modes
  return p.getBool(jxparams::output_layout) ? 2 : 1;
}

void TeskJxMax::getMotionBlurInterval(TimeValue time, TimeValue& start, TimeValue& end) {
  const int tpf = GetTicksPerFrame();
  // Without motion blur a velocity element still needs two moments to measure movement, so it gets
  // one whole frame: at 30 frames per second (160 ticks per frame) time 1600 gives 1600 to 1760.
  if (!motionBlurOn && hasVelocityElement == 1) {
    start = time;
    end = static_cast<TimeValue>(static_cast<float>(time) + static_cast<float>(tpf));
    return;
  }
  // The duration d and centre c are in frames relative to time. These defaults hold when there is
  // neither a physical camera nor a camera block, and for an unknown camera type; they give half a
  // frame to one and a half frames after time.
  float d = 1.0f, c = 1.0f;
  Object* camera = cameraNode ? cameraNode->EvalWorldState(time).obj : nullptr;
  IParamBlock2* pb = camera && camera->ClassID() == kPhysicalCameraClass ? camera->GetParamBlockByID(0) : nullptr;
  if (pb) {
    const float secondsPerFrame = static_cast<float>(tpf) / static_cast<float>(TIME_TICKSPERSEC);
    switch (pb->GetInt(physCameraType, time)) {
      case 0: {  // still: the shutter speed in 1/s
        // The product is the shutter speed per frame: 60 at 30 frames per second is 60 / 30 = 2,
        // so d = 0.5 and c = 0.25, an exposure that begins at time. A speed of zero or below would
        // divide by zero and takes 1 for both.
        const float shutter = pb->GetFloat(physShutterSpeed, time) * secondsPerFrame;
        d = shutter > 0.0f ? 1.0f / shutter : 1.0f;
        c = shutter > 0.0f ? d / 2.0f : 1.0f;
        break;
      }
      case 1:  // cine: the shutter angle and offset in degrees
        d = pb->GetFloat(physShutterAngle, time) / 360.0f;
        // Adding half the duration makes the offset mark the start of the exposure: 180 degrees
        // with an offset of 90 gives d = 0.5 and c = 0.5, so it runs from 0.25 to 0.75 frames.
        c = pb->GetFloat(physShutterOffset, time) / 360.0f + d / 2.0f;
        break;
      case 2:  // video: the latency in frames
        d = pb->GetFloat(physLatency, time) / secondsPerFrame + 1.0f;
        // Puts the end of the interval at time and its start d frames earlier, the reverse of the
        // still camera.
        c = -d / 2.0f;
        break;
      default: break;
    }
  } else if (IParamBlock2* mb = productionBlock(prodparams::cameraBlock)) {
    // The production renderer's settings apply just when the camera is not a physical one.
    d = mb->GetFloat(prodparams::motionBlurDuration, 0);
    c = mb->GetFloat(prodparams::motionBlurCenter, 0);
  }
  // Converts an offset in frames to ticks, truncating. INT_MAX rounds up to 2147483648 as a float,
  // so the upper comparison must include equality to keep the cast within range.
  const auto tick = [&](float offset) {
    const float t = static_cast<float>(time) + static_cast<float>(tpf) * offset;
    // A non-finite or out-of-range value (a degenerate camera) collapses to the frame's time.
    if (!std::isfinite(t) || t <= static_cast<float>(INT_MIN) || t >= static_cast<float>(INT_MAX)) return time;
    return static_cast<TimeValue>(t);
  };
  // With d = 0.5, c = 0.25 and 160 ticks per frame, time 1600 yields 1600 and 1680.
  start = tick(c - d / 2.0f);
  end = tick(c + d / 2.0f);
}

int TeskJxMax::getProdMotionBlurSamples() {
  return blockInt(productionBlock(prodparams::cameraBlock), prodparams::motionBlurSamples, 2);
}

TeskJxWrapperList* TeskJxMax::getWrapperList() {
  // A null pointer is the signal to create the list. CreateInstance returns an untyped pointer, so
  // it is read as a ReferenceTarget first and then narrowed to the list's type.
  if (!wrapperList)
    wrapperList = static_cast<TeskJxWrapperList*>(
        static_cast<ReferenceTarget*>(CreateInstance(REF_TARGET_CLASS_ID, TESKJX_WRAPPER_LIST_CLASS_ID)));
  return wrapperList;
}

TUtils::TeskTFB* TeskJxMax::getProductionTFB(int& useTFB) {
  Renderer* prod = getProductionRenderer();
  if (!prod) return nullptr;
  auto* face = static_cast<ITkRenderer*>(prod->GetInterface(TKRENDER_INTERFACE_ID));
  if (!face) return nullptr;
  // useTFB is raised here but not cleared, so the caller must initialise it. The frame buffer is
  // returned whether the switch is on or off.
  if (blockInt(prod->GetParamBlockByID(prodparams::outputBlock), prodparams::tfbOn, 0)) useTFB = 1;
  return face->getFrameBuffer();
}

void TeskJxMax::stopRenderThread() {
  // The abort has to come before the wait, or the thread would have no reason to finish. It is
  // requested even when there is no thread.
  setAbort(1);
  if (!renderThread) return;
  while (!renderThreadFinished) {
    // Wakes when the thread ends, when a message arrives, or after 200 ms to look at the finished
    // flag again. A failed wait leaves the loop, since repeating it would spin.
    const DWORD r = MsgWaitForMultipleObjects(1, &renderThread, FALSE, 200, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
    MSG msg;
    // Messages must keep flowing: if the render thread sends one to a window of this thread, it
    // blocks until it is handled, and a plain wait would deadlock.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Closing releases the handle and does not stop the thread, so it is fine if the flag ended the
  // loop just before the thread returned. The null makes a repeated call return early.
  CloseHandle(renderThread);
  renderThread = nullptr;
}

void TeskJxMax::flushNodeEvents() {
  if (nodeEventKey)
    if (ISceneEventManager* mgr = GetISceneEventManager()) mgr->TriggerMessages(nodeEventKey);
}

void TeskJxMax::reloadBitmapPlugin(WatchedBitmapFile& record) {
  // The rebuild is one of the session's own changes, not a host edit to follow.
  SessionChangeScope updating;
  TUtils::TeskPlugin* fresh = rebuildWatchedBitmap(record);
  // When the rebuild yields nothing, the old plugin stays in the scene and in the record.
  if (!fresh) return;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  factory.rescanPlugin(fresh, false);
  // The replacement needs the old pointer, so the record is updated afterwards. It is skipped when
  // the record had no plugin or the rebuild returned the same one.
  if (record.plugin && record.plugin != fresh) factory.replacePlugin(record.plugin, fresh, true, true);
  BitmapWatchTables::global().setRecordPlugin(&record, fresh);
}
