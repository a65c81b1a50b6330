// TeskJxMax: the interactive renderer object that 3ds Max creates from the plug-in's class
// descriptor. One object is the host's Renderer, the IInteractiveRender of an ActiveShade
// session, the owner of the renderer's settings (its parameter block and a hidden production
// renderer holding the global render settings), and the region-done and progress callback of
// the renderer core.
//
// The class is shared by the session's units. Members are grouped by the unit that defines
// them; unless a group says otherwise, its functions are defined in session/teskjxmax.cpp.
//   session/sessionstart.cpp   beginSession, _beginSession, endSession and their steps
//   session/sessionsetup.cpp   setupSession
//   session/imagedelivery.cpp  the region* handlers behind the region-done face
//   session/enginesettings.cpp exportJxEngineSettings
//   session/renderthread.cpp   renderThreadProc, JxRenderSession (session/renderthread.h)
// Members of other units are plain (non-virtual) functions: the host and core faces that
// lead to them are overridden here and forward to them.
#pragma once

#include <atomic>

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "export/scene/exportrenderer.h"
#include "foundation/debugutils.h"
#include "foundation/locks.h"
#include "foundation/progress.h"
#include "platform/core/intersect.h"
#include "platform/core/jxengine.h"
#include "platform/core/renderoutput.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/viewport.h"
#include "platform/prodrender/excludehelper.h"
#include "platform/prodrender/popupmenu.h"
#include "session/jxpopupmenu.h"
#include "platform/win32/win32types.h"

class Bitmap;
class ClassDesc2;
class IParamBlock2;
class Mtl;
class Object;
class MtlBaseLib;
class NodeExcludeHelper;
class TeskJxMax;
class TeskJxMaxExportProgress;
class TeskJxMenuActionCallback;
class TeskJxWrapperList;
struct WatchedBitmapFile;
class TkMAXRendProg;
class StereoDisplay;

namespace TUtils {
class TeskTFB;
class TFBImageWriter;
class TeskPlugin;
class JxEngineControl;
}  // namespace TUtils

// ---- Identity -------------------------------------------------------------------------

#define TESKJX_CLASS_ID Class_ID(0x698a4b98, 0x4edd05f5)
#define TESKJX_CLASS_NAME u"Tesk Jx 3.60.03"
// The production renderer whose hidden instance holds the global settings.
#define TESKJX_PRODUCTION_CLASS_ID Class_ID(0x73bab286, 0x77f8fd0c)
// The function-published mixin interface of the renderer (teskjxmax_interface).
#define TESKJX_MIXIN_INTERFACE_ID Interface_ID(0x7171539b, 0x4c9b2c97)

// Save/load chunks of the renderer: two reserved words and the override-material exclude list.
constexpr USHORT kTeskJxChunkReserved0 = 0x120;
constexpr USHORT kTeskJxChunkReserved1 = 0x130;
constexpr USHORT kTeskJxChunkOverrideExclude = 0x140;

// Host notification "a scene file has been opened", which allows auto-start again.
constexpr int kNotifyFilePostOpen = 10;

// Parameter numbers of the production renderer's blocks read by the session, by block.
namespace prodparams {
constexpr BlockID imageSamplerBlock = 2;
constexpr ParamID renderMaskType = 317;  // int; 2: the mask is the selection
constexpr int kRenderMaskSelection = 2;
constexpr BlockID giBlock = 4;
constexpr ParamID giOn = 15;
constexpr BlockID cameraBlock = 10;
constexpr ParamID motionBlurOn = 65;        // int
constexpr ParamID motionBlurDuration = 73;  // float
constexpr ParamID motionBlurSamples = 76;   // int
constexpr ParamID stereoCameraOption = 83;  // int
constexpr ParamID motionBlurCenter = 162;   // float
constexpr BlockID systemBlock = 11;
constexpr ParamID logWindowMode = 182;  // int; 1 clears the log at the start of a render
constexpr int kLogClearedAtStart = 1;
constexpr ParamID numThreads = 247;  // int; below 1: all processors but one
constexpr BlockID optionsBlock = 14;
constexpr ParamID displacementOn = 153;     // int
constexpr ParamID defaultLightsMode = 156;  // int
constexpr ParamID hiddenLightsOn = 227;     // int
constexpr BlockID outputBlock = 15;
constexpr ParamID tfbOn = 170;  // the production renderer's own frame buffer
constexpr ParamID wants32bitOutput = 280;
constexpr BlockID textureCacheBlock = 23;
constexpr ParamID textureCacheMemLimit = 357;    // int, megabytes
constexpr ParamID textureCacheClearAtEnd = 358;  // int
}  // namespace prodparams

// ---- Small callback objects embedded in the renderer ----------------------------------

// The view the renderer projects points with for the host (a 3ds Max View).
class MyView : public View {
 public:
  MyView() {
    pixelSize = 1.0f;
    flags = 1;
  }
  // p through the world-to-view transform, projected to screen pixels (perspective with fov,
  // or parallel) at screenW x screenH.
  Point2 ViewToScreen(Point3 p) override;
};

// Notified of node events while a session runs (the change tracking's entry). A cycle
// queues the nodes it names, by handle, and re-exports them at its end (session/scenetracking.cpp).
class TeskJxNodeEventCallback : public INodeEventCallback {
 public:
  // Queue flags: bits 0-1 geometry level (merged by maximum), bit 2 transform (OR), bits 3-4
  // material level (maximum), bit 5 new node.
  static constexpr int kGeometryMask = 0x3, kTransform = 0x4, kMaterialMask = 0x18, kNewNode = 0x20;

  ~TeskJxNodeEventCallback() override = default;
  void Added(NodeKeyTab& nodes) override;
  void Deleted(NodeKeyTab& nodes) override;
  void ModelStructured(NodeKeyTab& nodes) override;
  void GeometryChanged(NodeKeyTab& nodes) override;
  void TopologyChanged(NodeKeyTab& nodes) override;
  void MappingChanged(NodeKeyTab& nodes) override;
  void ModelOtherEvent(NodeKeyTab& nodes) override;
  void MaterialStructured(NodeKeyTab& nodes) override;
  void MaterialOtherEvent(NodeKeyTab& nodes) override;
  void ControllerStructured(NodeKeyTab& nodes) override;
  void ControllerOtherEvent(NodeKeyTab& nodes) override;
  void RenderPropertiesChanged(NodeKeyTab&) override {}
  void DisplayPropertiesChanged(NodeKeyTab&) override {}
  void PropertiesOtherEvent(NodeKeyTab&) override {}
  void SelectionChanged(NodeKeyTab& nodes) override;
  void DisplayOtherEvent(NodeKeyTab&) override {}
  void CallbackBegin() override;
  void CallbackEnd() override;

  // Queues (or merges into its entry) every node of keys with flags.
  void queueNodes(NodeKeyTab& keys, int flags, bool otherMaterialEvent);

  TeskJxMax* renderer = nullptr;
  int changed = 0;
  std::map<ULONG, std::pair<INode*, int>> queue;  // by node handle
};

// The host's time slider moved.
class TeskJxTimeChangeCallback : public TimeChangeCallback {
 public:
  void TimeChanged(TimeValue t) override;
  TeskJxMax* renderer = nullptr;
};

// The host redrew its viewports.
class TeskJxRedrawViewsCallback : public RedrawViewsCallback {
 public:
  void proc(Interface* ip) override;
  TeskJxMax* renderer = nullptr;
};

// Looks at command-mode changes; changes nothing.
class TkJCommandModeChange : public CommandModeChangedCallback {
 public:
  void ModeChanged(CommandMode* oldMode, CommandMode* newMode) override;
  // The class (and for class 9 the id) of the last new mode seen; -1 before the first.
  int lastClass = -1, lastId = -1;
};

// The engine's callback (image complete). The engine's completions go through the session's
// scene versions (session/sceneversions.h), which report those that show every change the
// session took in.
class TkJxCallback : public TUtils::JxEngineCallback {
 public:
  void imageComplete(int reason) override;
  // A complete image is reported: the MAXScript notice and the renderer's flag.
  void reported(int reason);
  TeskJxMax* renderer = nullptr;
  // The reason of the last completion reported; 0 before the first.
  int lastReason = 0;
};

// Host exit: terminates the local render server started by a session.
class TkJExitMax : public ExitMAXCallback {
 public:
  BOOL Exit(HWND hWnd) override;
};

// The function-published mixin face of the renderer (teskjxmax_interface): four read-only
// interface properties that hand out the VR controllers (getter ids 0 to 3: left Touch,
// right Touch, Remote, XBox). Its description is the class descriptor's.
class TeskJxMixinInterface : public FPMixinInterface {
 public:
  enum : FunctionID { kVRControllerLTouch = 0, kVRControllerRTouch, kVRControllerRemote, kVRControllerXBox };
  Interface_ID GetID() override { return TESKJX_MIXIN_INTERFACE_ID; }

 protected:
  FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;
};

// One entry of the on-screen message log.
struct TeskJxLogEntry {
  std::u16string text;  // at most 256 characters
  DWORD time = 0;       // GetTickCount when made or last replaced
  DWORD keep = 0;       // 0 expires after the message delay; 1 or 2 stays
  DWORD replaceable = 0;
  DWORD colour = 0xFFFFFF;  // 0xRRGGBB
  DWORD kind = 0;           // 0 info, 1 unsupported-feature warning, 2 non-physical warning
};

// A text overlay drawn into a 32-bit top-down DIB section (red in the lowest byte).
struct TeskJxOverlay {
  HBITMAP handle = nullptr;  // null when the overlay does not exist
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  int lastWidth = 0, lastHeight = 0;  // size of the previous drawing
};

// ---- The renderer object ----------------------------------------------------------------

class TeskJxMax : public Renderer,
                  public DADMgr,
                  public IInteractiveRender,
                  public ITabDialogObject,
                  public MouseCallBack,
                  public TUtils::RegionDoneCallback,
                  public TUtils::ProgressCallback,
                  public IRendererRequirements,
                  public IRenderElementCompatible,
                  public TeskJxMixinInterface,
                  public JxExportRenderer {
 public:
  explicit TeskJxMax(BOOL loading);
  ~TeskJxMax() override;
  TeskJxMax(const TeskJxMax&) = delete;
  TeskJxMax& operator=(const TeskJxMax&) = delete;

  // ---- Renderer / ReferenceTarget face ----
  BaseInterface* GetInterface(Interface_ID id) override;
  void DeleteThis() override;
  void GetClassName(MSTR& s) override { s = TESKJX_CLASS_NAME; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return TESKJX_CLASS_ID; }
  void* GetInterface(ULONG id) override;
  int NumSubs() override { return 2; }
  Animatable* SubAnim(int i) override;
  MSTR SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(BlockID id) override;
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
  BOOL IsRealDependency(ReferenceTarget* target) override;
  BOOL ShouldPersistWeakReference(RefTargetHandle target) override;
  // Host reference messages of the settings and the scene (the change tracking).
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  RefResult AutoDelete() override;
  RefTargetHandle Clone(RemapDir& remap) override;
  // Production rendering.
  int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
           DefaultLight* defaultLights = nullptr, int numDefLights = 0, RendProgressCallback* prog = nullptr) override;
  int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog = nullptr,
             ViewParams* viewPar = nullptr) override;
  void Close(HWND hwnd, RendProgressCallback* prog = nullptr) override;
  // The render-setup dialog (session/renderdialogs.cpp): none for a progressive render.
  RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) override;
  void ResetParams() override;
  using Renderer::GetInterface;

  // ---- DADMgr face: a material dropped onto the override-material button ----
  SClass_ID GetDragType(HWND hwnd, IPoint2 p) override;
  BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, IPoint2 p, SClass_ID type,
                BOOL isNew = FALSE) override;
  ReferenceTarget* GetInstance(HWND hwnd, IPoint2 p, SClass_ID type) override;
  void Drop(ReferenceTarget* dropThis, HWND hwnd, IPoint2 p, SClass_ID type, DADMgr* srcMgr = nullptr,
            BOOL srcClone = FALSE) override;
  int SlotOwner() override { return OWNER_SCENE; }

  // ---- ITabDialogObject face (session/renderdialogs.cpp) ----
  // The renderer's page of the render-setup dialog, and which other tabs it takes.
  void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) override;
  int AcceptTab(ITabDialogPluginTab* tab) override;

  // ---- IInteractiveRender face ----
  // BeginSession forwards to beginSession, EndSession to endSession.
  void BeginSession() override;
  void EndSession() override;
  void SetOwnerWnd(HWND hOwnerWnd) override;
  HWND GetOwnerWnd() const override { return ownerWnd; }
  void SetIIRenderMgr(IIRenderMgr* mgr) override { renderMgr = mgr; }
  IIRenderMgr* GetIIRenderMgr(IIRenderMgr*) const override { return renderMgr; }
  void SetBitmap(Bitmap* destBitmap) override;
  Bitmap* GetBitmap(Bitmap*) const override { return bitmap; }
  void SetSceneINode(INode* node) override { sceneNode = node; }
  INode* GetSceneINode() const override { return sceneNode; }
  void SetUseViewINode(bool use) override { useViewNode = use; }
  bool GetUseViewINode() const override { return useViewNode; }
  void SetViewINode(INode* node) override;
  INode* GetViewINode() const override { return viewNode; }
  void SetViewExp(ViewExp* vpt) override;
  ViewExp* GetViewExp() const override { return viewExp; }
  void SetRegion(const Box2& box) override;
  const Box2& GetRegion() const override { return region; }
  void SetDefaultLights(DefaultLight* lights, int count) override;
  const DefaultLight* GetDefaultLights(int& count) const override;
  void SetProgressCallback(IRenderProgressCallback* cb) override { progressCallback = cb; }
  const IRenderProgressCallback* GetProgressCallback() const override { return progressCallback; }
  void Render(Bitmap*) override {}
  ULONG GetNodeHandle(int x, int y) override;
  bool GetScreenBBox(Box2&, INode*) override { return true; }
  ActionTableId GetActionTableId() override { return 0; }
  ActionCallback* GetActionCallback() override { return nullptr; }
  void* GetRenderCallback() override { return nullptr; }
  BOOL IsRendering() override { return isRendering ? TRUE : FALSE; }

  // ---- TUtils::RegionDoneCallback face ----
  // Forwarding operations go to activeTFBCallback when there is one; the others forward to
  // the region* handlers of session/imagedelivery.cpp.
  PluginInterface* newInterface(uint64_t id) override;
  void beginImage(PluginBase* info) override;
  void endImage(PluginBase* info) override;
  void resetImage() override;
  void resetImage(int mode) override;
  void reserved9(int a, int b, int c) override;
  void reserved10(int a, int b, int c) override;
  TUtils::TkRegionData* newRegionData() override;
  void deleteRegionData(TUtils::TkRegionData* region) override;
  void resetRegionData(TUtils::TkRegionData* region) override;
  void rowsUpdated(TUtils::TkRegionData* region, int flags) override;
  void setPixel(const TUtils::AColor& color, int x, int y) override;
  void imageUpdated(int x0, int y0, int x1, int y1) override;
  void reserved17(int a, int b, int c) override;
  void reserved18(int a, int b, int c) override;
  void reserved19() override;

  // ---- TUtils::ProgressCallback face ----
  // Forwards to the host progress object of the current render (rendProg) when there is one;
  // the abort flag is the renderer's own otherwise.
  int hostQuery0() override;
  int hostQuery1() override;
  void setProgressMax(int total) override;
  int getProgressMax() override;
  void setProgress(int value) override;
  int getProgress() override;
  void hostNotify0() override;
  void setProgressText(const char* text) override;
  int getAbort() override;
  int hostQuery2() override;
  void setAbort(int value) override;
  int needsMessagePump() override;
  void processMessages() override;
  void hostNotify1() override;
  void hostNotify2() override;
  void logMessage(int tag, int level, const char* format, ...) override TK_PRINTF_FORMAT(4, 5);
  void hostNotify3() override;
  void hostNotify4() override;
  void beginThreads() override;
  void endThreads() override;
  void hostNotify5() override;
  void hostNotify6() override;
  // The faces' own abort flag (what getAbort answers without a host progress object).
  int abortFlag() const { return abort_; }
  TUtils::ProgressCallback* progressFace() { return this; }
  TUtils::RegionDoneCallback* regionDoneFace() { return this; }

  // ---- IRendererRequirements / IRenderElementCompatible ----
  bool HasRequirement(Requirement requirement) override;
  BOOL IsCompatible(IRenderElement* element) override;

  // ---- JxExportRenderer ----
  int isDistributedRendering() override { return distributed; }
  int isInProcessRendering() override { return inProcess; }

  // ---- Helpers of the renderer object ----
  // 0 mono, 1 side by side, 2 over/under (stereo_type and output_layout).
  int getStereoLayout();
  // The motion-blur interval around time (ticks).
  void getMotionBlurInterval(TimeValue time, TimeValue& start, TimeValue& end) override;
  // Motion-blur samples of the production renderer (2 without its block).
  int getProdMotionBlurSamples();
  // The process-wide wrapper list, created on first use (and again after the host deleted it).
  static TeskJxWrapperList* getWrapperList();
  // The production renderer's frame buffer; useTFB = 1 when its frame-buffer switch is on.
  TUtils::TeskTFB* getProductionTFB(int& useTFB);
  // Aborts the engine and waits for the render thread, dispatching window messages meanwhile.
  void stopRenderThread();
  // Re-creates the plugin of a watched texture file after it changed and puts it in place of
  // the record's plugin in the scene and in the record.
  void reloadBitmapPlugin(WatchedBitmapFile& record);
  // The scene node whose plugin the ray through image pixel (x, y) hits first, with the hit's
  // distance in depth; null when nothing is hit.
  INode* pickNode(int x, int y, double* depth);
  // Delivers the node events queued for the node-event callback.
  void flushNodeEvents();
  // Exports the camera plugin of node again (apply) or marks it pending
  // (session/viewchanges.cpp).
  void updateCameraPlugin(INode* node, bool apply);
  // The production renderer's parameter block of that id, null when missing.
  IParamBlock2* productionBlock(BlockID id);
  // The renderer's own block (reference 0).
  IParamBlock2* params() { return pblock; }

  // ---- Session start and end (session/sessionstart.cpp) ----
  void beginSession();
  void _beginSession(bool forProduction);
  void endSession();
  void readDRSettings();
  TUtils::TeskTFB* useTFB();
  bool releaseSessionPlugins();

  // ---- Production rendering (session/production.cpp) ----
  // Output size, render region and zoom rectangle of a production render.
  void setProductionRegion(RendParams& rp);
  // Brings the scene to time before a production frame.
  void updateForFrame(TimeValue time);
  // The frame buffer's colour and alpha into bitmap (the smaller of both sizes).
  static void copyTFBToBitmap(TUtils::TeskTFB* frameBuffer, Bitmap* bitmap);
  // The frame into the production frame buffer's store and its output file.
  void saveProductionOutput(Bitmap* bitmap, TimeValue time);

  // ---- Session set-up (session/sessionsetup.cpp) ----
  bool setupSession(int animation, int exportFlag, int startFrame, int endFrame, bool forProduction, int showProgress);

  // ---- Engine settings (session/enginesettings.cpp) ----
  void exportJxEngineSettings(int production, int renderElementsForced);

  // ---- Region-done handlers (session/imagedelivery.cpp) ----
  void regionBeginImage(PluginBase* info);
  void regionEndImage(PluginBase* info);
  TUtils::TkRegionData* regionNewRegionData();
  void regionDeleteRegionData(TUtils::TkRegionData* region);
  void regionResetRegionData(TUtils::TkRegionData* region);
  void regionRowsUpdated(TUtils::TkRegionData* region, int flags);
  void regionSetPixel(const TUtils::AColor& color, int x, int y);
  void regionImageUpdated(int x0, int y0, int x1, int y1);

  // ---- Message log (renderer object) ----
  // Adds a log entry and sends the text to the host progress object. colour -1: the default.
  void logMessage(const MCHAR* text, int redraw = 1, DWORD keep = 0, DWORD replaceable = 0, int colour = -1,
                  DWORD kind = 0);
  // Replaces the text of the last replaceable entry (adds one when there is none).
  void replaceLastMessage(const MCHAR* text);
  // Drops the entries whose time is up: those not kept after the message delay, and the kept
  // warnings whose switch is off.
  void purgeMessages();
  // Draws the log into its overlay (or hands it to the frame buffer's text overlay); before the
  // first image rows arrive it also goes into the ActiveShade bitmap. Called under logLock.
  void redrawLogOverlay();
  // Draws the statistics lines into their overlay (or the frame buffer's); takes statsLock.
  void redrawStatistics();
  void setRenderStarted(bool started);

  // ---- Override material (session/overridemtl.cpp) ----
  // The helper of the override's exclusion settings, bound to the renderer's block.
  NodeExcludeHelper* getOverrideMtlExcludeHelper();

  // ---- Image geometry (session/activeshadewindow.cpp) ----
  // The render region as the engine takes it (see normalizeRegionBox).
  void normalizeRegion(Box2& box);
  // A new interactive image size (from the frame-buffer window): the region follows, the
  // output settings are exported again and the engine restarts (at the next flush while the
  // session renders). Nothing for the same size or without a frame buffer.
  void setImageSize(int width, int height);
  // The image fitted to the frame-buffer window again, when it is fitted to it.
  void fitImageToWindow();
  // A production render's image: the render size of rp (doubled for a stereo layout), with
  // no offset in the bitmap.
  void setProductionImageSize(RendParams& rp);
  static int getImageWidth();
  static int getImageHeight();
  int getRenderWidth() const { return renderWidth; }
  int getRenderHeight() const { return renderHeight; }

  // ---- References ----
  IParamBlock2* pblock = nullptr;                 // reference 0: the renderer's block (id 0)
  ReferenceTarget* productionRenderer = nullptr;  // reference 1: hidden production renderer

  // ---- Session state ----
  // 0: production calls go to the host's production renderer; 1: this renderer's own
  // production render; 2: passed to the hidden production renderer (material editor).
  int productionMode = 0;
  TimeValue renderTime = -1;  // the render parameters' time; -1 after Close
  int bakeRender = 0;
  int renderCompleted = 0;
  int firstFrame = 0;
  Bitmap* productionBitmap = nullptr;  // the last bitmap Render was given
  Box2 zoomRect;
  HANDLE renderThread = nullptr;
  DWORD renderThreadId = 0;
  std::atomic<int> renderThreadFinished{1};
  HANDLE watcherThread = nullptr;
  int sessionStarted = 1;
  TkMAXRendProg* rendProg = nullptr;
  bool stereoActive = false;
  HANDLE renderEvent = nullptr;  // manual reset, made by the constructor
  int renderWanted = 0;
  TUtils::JxEngineControl* engineControl = nullptr;

  // ---- Distributed rendering ----
  int drSettingsRead = 0;
  int distributed = 0;
  int inProcess = 0;
  int forceDistributed = 0;
  int autoStartLocal = 1;
  int renderRegionWarning = 1;
  int numServersFound = 0;

  // ---- Warnings and statistics ----
  int warnUnsupportedOn = 1;
  int warnNonPhysicalOn = 1;
  float messageDelay = 2.0f;
  int showStatisticsOn = 0;
  std::atomic<bool> imageCompleted{false};
  std::atomic<bool> renderStarted{false};
  TUtils::JxEngineStats stats{};
  DWORD lastStatsTick = 0;
  TUtils::PerfTimer postTimer;
  TUtils::PerfTimer sessionTimer;
  std::deque<TeskJxLogEntry> log;  // guarded by logLock
  TeskJxOverlay logOverlay;        // guarded by logLock
  TeskJxOverlay statsOverlay;      // guarded by statsLock
  NodeExcludeHelper overrideExcludeHelper;

  // ---- Translation results ----
  INode* cameraNode = nullptr;
  Object* cameraObject = nullptr;
  ReferenceTarget* bakeObject = nullptr;
  int bakeMapChannel = 0;  // the bake node's map channel, while baking
  TUtils::TeskPlugin* cameraPlugin = nullptr;
  TUtils::TeskPlugin* colorMappingPlugin = nullptr;
  TUtils::TeskPlugin* currentFramePlugin = nullptr;
  TUtils::TeskPlugin* lightLinkerPlugin = nullptr;
  // The active viewport's type when the scene was set up, and its transform at the last view
  // update (session/viewchanges.cpp).
  int recordedViewType = -1;
  Matrix3 lastViewTM;
  int motionBlurOn = 0;
  int hasVelocityElement = 0;
  int needTimeSamples = 0;

  // ---- tkscene export objects (null when absent) ----
  void* pluginExporter = nullptr;
  void* settingsHolder = nullptr;
  void* sceneInfo = nullptr;

  TeskJxMaxExportProgress* exportProgress = nullptr;
  // The open render-setup dialog, null when none (session/renderdialogs.cpp).
  class TeskJxRendParamDlg* paramDlg = nullptr;
  JxCustomPopupMenu* popupMenu = nullptr;

  // ---- Embedded objects ----
  TUtils::DefaultIntersectCallback intersectCallback{nullptr, 0, 0};
  MyView view;
  TeskJxNodeEventCallback nodeEventCallback;
  ULONG nodeEventKey = 0;  // the callback's registration key, 0 when not registered
  ViewParams viewParams;
  Box2 region;
  TkJCommandModeChange commandModeChange;
  TeskJxTimeChangeCallback timeChangeCallback;
  TeskJxRedrawViewsCallback redrawViewsCallback;
  TkJxCallback engineCallback;

  // ---- Locks (never two held at once) ----
  TUtils::CriticalSection logLock;
  TUtils::CriticalSection statsLock;
  TUtils::CriticalSection statsFetchLock;

  // The production render's session record, null otherwise (session/renderthread.h).
  class JxRenderSession* productionSession = nullptr;

  // ---- ActiveShade face and image geometry ----
  HWND ownerWnd = nullptr;
  IIRenderMgr* renderMgr = nullptr;
  Bitmap* bitmap = nullptr;
  INode* sceneNode = nullptr;
  bool useViewNode = false;
  INode* viewNode = nullptr;
  ViewExp* viewExp = nullptr;
  DefaultLight* defaultLights = nullptr;
  int numDefaultLights = 0;
  IRenderProgressCallback* progressCallback = nullptr;
  bool isRendering = false;
  int imageWidth = 0, imageHeight = 0;
  int offsetX = 0, offsetY = 0;
  bool keepAspect = false;
  int bitmapWidth = 0, bitmapHeight = 0;
  bool fitToWindow = false;
  int renderWidth = 0, renderHeight = 0;  // production render size (Open)

  // ---- Image delivery ----
  Bitmap* alphaBitmap = nullptr;
  std::vector<int> channelToElement;  // host render element of each output channel, -1 none
  bool suppressImageReset = false;

 private:
  std::atomic<int> abort_{0};
};

// ---- Process-wide state (defined in session/teskjxmax.cpp) ---------------------------

// The renderer whose session runs, or null.
extern TeskJxMax* activeRenderer;
// Cleared by the first construction.
extern int firstRendererPending;
// Cleared by a construction for loading; set again when a scene file has been opened.
extern int autoStartAllowed;
// The local render server's process, terminated at host exit.
extern HANDLE localServerProcess;
// The process-wide action callback and stereo display (null when none).
extern TeskJxMenuActionCallback* menuActionCallback;
extern StereoDisplay* stereoDisplay;
// The stereo display of the session (the process-wide one, made on first use).
StereoDisplay* sessionStereoDisplay();
// The view of the renderer whose scene was last set up.
extern MyView* activeView;
// The session's owner window (also read by the render thread when it closes the window).
extern HWND sessionOwnerWnd;
// The process-wide interactive image size (320 x 240 until a session sets it).
extern int interactiveImageWidth, interactiveImageHeight;

// Session start and end.
extern int sessionStage;                // -1 idle, 0 to 10 while starting or running
extern std::atomic<int> endingSession;  // 1 while EndSession runs
extern unsigned char unrecoverableError;
extern int pluginsLoaded;
extern int watchFiles;
extern int engineKind;  // 1 CPU, 3 OpenCL, 5 CUDA
extern int gpuEngine;
extern int useDisplacement;
extern unsigned char commandQueueDirect;
extern int sessionProductionMode;
extern std::atomic<int> imageDataArrived;

// The frame-buffer window of the running session and the region-done callback it hands out;
// null on the bitmap path.
extern TUtils::TeskTFB* activeTFB;
extern std::atomic<TUtils::RegionDoneCallback*> activeTFBCallback;
extern TUtils::TFBImageWriter* tfbImageWriter;

// The override-material exclude list, saved and loaded with the renderer (flags 6).
ExclList& overrideExcludeList();
// The host exit callback.
extern TkJExitMax tkjExitMax;
