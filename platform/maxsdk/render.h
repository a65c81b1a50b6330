// Rendering faces: the Renderer class, render and frame parameters as records, progress
// callbacks (with a recording one), the interactive (ActiveShade) face a renderer offers and
// the host's ActiveShade render manager, and the small faces renderers answer.
#pragma once

#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/viewport.h"
#include "platform/win32/dialogs.h"

#include <string>
#include <vector>

class Bitmap;
struct DefaultLight;
class INode;
class IRenderElement;
class IRenderElementMgr;
class Texmap;
class Atmospheric;
class Effect;

// Render types of a render.
#define RENDTYPE_NORMAL 0
#define RENDTYPE_REGION 1
#define RENDTYPE_BLOWUP 2
#define RENDTYPE_SELECT 3
#define RENDTYPE_REGIONCROP 4
#define RENDTYPE_REGION_SEL 5
#define RENDTYPE_CROP_SEL 6
#define RENDTYPE_BAKE_SEL 7
#define RENDTYPE_BAKE_ALL 8
#define RENDTYPE_BAKE_SEL_CROP 9

// What a whole render (Open) is asked for.
class RendParams {
 public:
  virtual ~RendParams() = default;
  int rendType = RENDTYPE_NORMAL;
  BOOL isNetRender = FALSE;
  BOOL fieldRender = FALSE;
  int fieldOrder = 0;
  TimeValue frameDur = 160;
  BOOL colorCheck = FALSE;
  BOOL rendHidden = FALSE;
  BOOL force2Side = FALSE;
  BOOL inMtlEdit = FALSE;
  float mtlEditTile = 1.0f;
  BOOL mtlEditAA = FALSE;
  BOOL multiThread = TRUE;
  BOOL useEnvironAtmosphere = TRUE;
  BOOL useRadiosity = FALSE;
  BOOL computeRadiosity = FALSE;
  int width = 640, height = 480;
  float devAspect = 1.0f;
  float devWidth = 640.0f, devHeight = 480.0f;
  int xorg = 0, yorg = 0;
  TimeValue firstFrame = 0;
  int scanBandHeight = 0;
  ULONG extraFlags = 0;
  Texmap* envMap = nullptr;
  Atmospheric* atmos = nullptr;
  Effect* effect = nullptr;
  // The render elements of this render (null when there are none).
  virtual IRenderElementMgr* GetRenderElementMgr() { return elementMgr; }
  virtual INT_PTR Execute(int /*cmd*/, ULONG_PTR /*arg1*/ = 0, ULONG_PTR /*arg2*/ = 0, ULONG_PTR /*arg3*/ = 0) {
    return 0;
  }
  IRenderElementMgr* elementMgr = nullptr;
};

// What one frame (Render) is asked for.
class FrameRendParams {
 public:
  virtual ~FrameRendParams() = default;
  Color ambient{0.0f, 0.0f, 0.0f};
  Color background{0.0f, 0.0f, 0.0f};
  Color globalLightLevel{1.0f, 1.0f, 1.0f};
  float frameDuration = 1.0f;
  float relSubFrameDuration = 1.0f;
  int regxmin = 0, regxmax = 0, regymin = 0, regymax = 0;
  Point2 blowupCenter{0.0f, 0.0f};
  Point2 blowupFactor{1.0f, 1.0f};
  virtual INT_PTR Execute(int /*cmd*/, ULONG_PTR /*arg1*/ = 0, ULONG_PTR /*arg2*/ = 0, ULONG_PTR /*arg3*/ = 0) {
    return 0;
  }
};

#define RENDPROG_CONTINUE 1
#define RENDPROG_ABORT 0

class RendProgressCallback {
 public:
  virtual ~RendProgressCallback() = default;
  virtual void SetTitle(const MCHAR* title) = 0;
  virtual int Progress(int done, int total) = 0;
  virtual void SetCurField(int /*which*/) {}
  virtual void SetSceneStats(int /*nlights*/, int /*nrayTraced*/, int /*nshadowed*/, int /*nobj*/, int /*nfaces*/) {}
};

// The ActiveShade progress face: progress plus the progress line of the ActiveShade window.
class IRenderProgressCallback : public RendProgressCallback {
 public:
  enum LineOrientation { LO_Horizontal = 0, LO_Vertical };
  virtual void SetProgressLineOrientation(LineOrientation orientation) = 0;
  virtual LineOrientation GetProgressLineOrientation() const = 0;
  virtual void SetProgressLineColor(const Color& color) = 0;
  virtual const Color& GetProgressLineColor() const = 0;
  virtual void SetIRenderTitle(const MCHAR* title) = 0;
};

// The host's progress callback of a render, recording what it is told; a test (the user) can
// make it answer abort.
class RecordingRendProgress : public IRenderProgressCallback {
 public:
  void SetTitle(const MCHAR* title) override { titles.push_back(title ? title : u""); }
  int Progress(int done, int total) override {
    progress.push_back({done, total});
    return abort ? RENDPROG_ABORT : RENDPROG_CONTINUE;
  }
  void SetCurField(int which) override { field = which; }
  void SetSceneStats(int nlights, int, int, int nobj, int nfaces) override {
    lights = nlights;
    objects = nobj;
    faces = nfaces;
  }
  void SetProgressLineOrientation(LineOrientation o) override { orientation = o; }
  LineOrientation GetProgressLineOrientation() const override { return orientation; }
  void SetProgressLineColor(const Color& c) override { lineColor = c; }
  const Color& GetProgressLineColor() const override { return lineColor; }
  void SetIRenderTitle(const MCHAR* title) override { irenderTitles.push_back(title ? title : u""); }

  bool abort = false;
  std::vector<std::u16string> titles;
  std::vector<std::u16string> irenderTitles;
  std::vector<std::pair<int, int>> progress;
  int field = 0, lights = 0, objects = 0, faces = 0;
  LineOrientation orientation = LO_Horizontal;
  Color lineColor{1.0f, 0.0f, 0.0f};
};

// Render-setup dialog faces.
class RendParamDlg {
 public:
  virtual ~RendParamDlg() = default;
  virtual void AcceptParams() = 0;
  virtual void RejectParams() {}
  virtual void DeleteThis() = 0;
};

// Rollup categories (panels of lower categories come first) and AddRollupPage flags.
#define ROLLUP_CAT_SYSTEM 2000
#define ROLLUP_CAT_STANDARD 4000
#define ROLLUP_CAT_CUSTATTRIB 6000
#define APPENDROLL_CLOSED 0x0001u

// The host's rollup window: the panels of a command panel or dialog, each open or closed.
class IRollupWindow {
 public:
  virtual ~IRollupWindow() = default;
  virtual int GetNumPanels() = 0;
  // The index of the panel whose dialog is panel; -1 when there is none.
  virtual int GetPanelIndex(HWND panel) = 0;
  virtual HWND GetPanelDlg(int index) = 0;
  virtual BOOL IsPanelOpen(int index) = 0;
  virtual void SetPanelOpen(int index, BOOL isOpen, BOOL ignoreFlags = TRUE) = 0;
  // Lays the panels out and redraws them.
  virtual void UpdateLayout() = 0;
};

// The render-setup dialog as a renderer's rollups see it: a window (made with the first page)
// holding one dialog per rollup page, made from the page's template of its module (a page
// whose template the module does not have is an empty dialog). Pages are kept in category
// order and record their title, category and open state.
class IRendParams {
 public:
  IRendParams();
  // Destroys what pages are left, and the window.
  virtual ~IRendParams();
  IRendParams(const IRendParams&) = delete;
  IRendParams& operator=(const IRendParams&) = delete;

  virtual TimeValue GetTime();
  virtual void RegisterTimeChangeCallback(void* tc) { (void)tc; }
  virtual void UnRegisterTimeChangeCallback(void* tc) { (void)tc; }
  // A rollup page from a dialog template, its procedure getting param with WM_INITDIALOG;
  // answers the page's dialog window. APPENDROLL_CLOSED makes it closed.
  virtual HWND AddRollupPage(HINSTANCE hInst, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                             LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD);
  // Destroys the page's dialog (its procedure gets WM_DESTROY) and drops the page.
  virtual void DeleteRollupPage(HWND hRollup);
  virtual void RollupMouseMessage(HWND, UINT, WPARAM, LPARAM) {}
  virtual BOOL IsPanelOpen(HWND hRollup);
  virtual void SetPanelOpen(HWND hRollup, BOOL open);
  virtual BOOL InMtlEditor() { return FALSE; }
  virtual int FindRollupIndex(HWND hRollup);
  virtual IRollupWindow* GetIRollup() { return &rollupWindow_; }
  // The dialog window the pages sit in (null before the first page).
  HWND GetHWnd() const { return window_; }

  struct Rollup {
    MSTR title;
    int category;
    HWND hwnd;
    BOOL open;
  };
  const std::vector<Rollup>& rollups() const { return rollups_; }
  // UpdateLayout calls of the rollup window.
  int layoutUpdates() const { return layoutUpdates_; }

 private:
  class RollupWindow : public IRollupWindow {
   public:
    explicit RollupWindow(IRendParams* owner) : owner_(owner) {}
    int GetNumPanels() override { return static_cast<int>(owner_->rollups_.size()); }
    int GetPanelIndex(HWND panel) override { return owner_->FindRollupIndex(panel); }
    HWND GetPanelDlg(int index) override;
    BOOL IsPanelOpen(int index) override;
    void SetPanelOpen(int index, BOOL isOpen, BOOL ignoreFlags = TRUE) override;
    void UpdateLayout() override { ++owner_->layoutUpdates_; }

   private:
    IRendParams* owner_;
  };
  std::vector<Rollup> rollups_;
  RollupWindow rollupWindow_{this};
  HWND window_ = nullptr;
  int layoutUpdates_ = 0;
};

// The renderer classes of the host.
class Renderer : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  virtual int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
                   DefaultLight* defaultLights = nullptr, int numDefLights = 0,
                   RendProgressCallback* prog = nullptr) = 0;
  virtual int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog = nullptr,
                     ViewParams* viewPar = nullptr) = 0;
  virtual void Close(HWND hwnd, RendProgressCallback* prog = nullptr) = 0;
  virtual RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) = 0;
  virtual void ResetParams() = 0;
  virtual BOOL SupportsTexureBaking() { return FALSE; }
  virtual BOOL SupportsCustomRenderElements() { return FALSE; }
  virtual BOOL IsStopSupported() const { return FALSE; }
  virtual void StopRendering() {}
};

// The host's ActiveShade window manager as the renderer sees it.
class IIRenderMgr {
 public:
  virtual ~IIRenderMgr() = default;
  virtual bool CanExecute() { return true; }
  virtual void SetActive(bool active) { active_ = active; }
  virtual bool IsActive() const { return active_; }
  // 0: a floating window, 1: docked in a viewport.
  virtual int GetDisplayStyle() const { return style_; }
  virtual bool IsRendering() const { return false; }
  virtual void UpdateDisplay() { ++updates_; }
  virtual void Show() {
    visible_ = true;
    ++shows_;
  }
  virtual void Hide() {
    visible_ = false;
    ++hides_;
  }
  virtual void Close() {
    ++closes_;
    active_ = false;
  }
  virtual HWND GetHWnd() const { return hwnd_; }

  // Host side.
  void SetDisplayStyle(int style) { style_ = style; }
  void SetHWnd(HWND h) { hwnd_ = h; }
  bool visible() const { return visible_; }
  int updates() const { return updates_; }
  int hides() const { return hides_; }
  int shows() const { return shows_; }
  int closes() const { return closes_; }

 private:
  bool active_ = true;
  bool visible_ = true;
  int style_ = 0;
  HWND hwnd_ = nullptr;
  int updates_ = 0, hides_ = 0, shows_ = 0, closes_ = 0;
};

// The interactive face of a renderer (GetInterface(I_RENDER_ID)).
#define I_RENDER_ID 0x12345678u

class IInteractiveRender {
 public:
  virtual ~IInteractiveRender() = default;
  virtual void BeginSession() = 0;
  virtual void EndSession() = 0;
  virtual void SetOwnerWnd(HWND hOwnerWnd) = 0;
  virtual HWND GetOwnerWnd() const = 0;
  virtual void SetIIRenderMgr(IIRenderMgr* pIIRenderMgr) = 0;
  virtual IIRenderMgr* GetIIRenderMgr(IIRenderMgr* pIIRenderMgr) const = 0;
  virtual void SetBitmap(Bitmap* pDestBitmap) = 0;
  virtual Bitmap* GetBitmap(Bitmap* pDestBitmap) const = 0;
  virtual void SetSceneINode(INode* pSceneINode) = 0;
  virtual INode* GetSceneINode() const = 0;
  virtual void SetUseViewINode(bool bUseViewINode) = 0;
  virtual bool GetUseViewINode() const = 0;
  virtual void SetViewINode(INode* pViewINode) = 0;
  virtual INode* GetViewINode() const = 0;
  virtual void SetViewExp(ViewExp* pViewExp) = 0;
  virtual ViewExp* GetViewExp() const = 0;
  virtual void SetRegion(const Box2& region) = 0;
  virtual const Box2& GetRegion() const = 0;
  virtual void SetDefaultLights(DefaultLight* pDefLights, int numDefLights) = 0;
  virtual const DefaultLight* GetDefaultLights(int& numDefLights) const = 0;
  virtual void SetProgressCallback(IRenderProgressCallback* pProgCB) = 0;
  virtual const IRenderProgressCallback* GetProgressCallback() const = 0;
  virtual void Render(Bitmap* pDestBitmap) = 0;
  virtual ULONG GetNodeHandle(int x, int y) = 0;
  virtual bool GetScreenBBox(Box2& sBBox, INode* pINode) = 0;
  virtual ActionTableId GetActionTableId() = 0;
  virtual ActionCallback* GetActionCallback() = 0;
  virtual void* GetRenderCallback() = 0;
  virtual BOOL IsRendering() = 0;
};

// Small faces a renderer answers.
#define IRENDERERREQUIREMENTS_INTERFACE_ID Interface_ID(0x27c85c29, 0x0fab6ee0)
class IRendererRequirements : public BaseInterface {
 public:
  enum Requirement {
    kRequirement_NoPauseSupport = 0,
    kRequirement_NoVFB = 1,
    kRequirement_DontSaveRenderOutput = 2,
    kRequirement_Wants32bitFPOutput = 3,
    kRequirement_SupportsConcurrentRendering = 4,
  };
  Interface_ID GetID() override { return IRENDERERREQUIREMENTS_INTERFACE_ID; }
  virtual bool HasRequirement(Requirement requirement) = 0;
};

#define IRENDERELEMENTCOMPATIBLE_INTERFACEID 0xcafefaceu
class IRenderElementCompatible {
 public:
  virtual ~IRenderElementCompatible() = default;
  virtual BOOL IsCompatible(IRenderElement* pIRenderElement) = 0;
};

// The render-setup dialog's tabs: a renderer adds its pages.
#define TAB_DIALOG_INTERFACE_ID Interface_ID(0x313c6db9, 0x42890bb3)
class ITabbedDialog;
// A tab of the render-setup dialog, known by its class and super class.
class ITabDialogPluginTab {
 public:
  ITabDialogPluginTab(SClass_ID superClassID, const Class_ID& classID)
      : superClassID_(superClassID), classID_(classID) {}
  virtual ~ITabDialogPluginTab() = default;
  virtual SClass_ID GetSuperClassID() { return superClassID_; }
  virtual Class_ID GetClassID() { return classID_; }

 private:
  SClass_ID superClassID_;
  Class_ID classID_;
};
class ITabDialogObject : public BaseInterface {
 public:
  Interface_ID GetID() override { return TAB_DIALOG_INTERFACE_ID; }
  virtual void Activate(ITabbedDialog*) {}
  virtual void Deactivate(ITabbedDialog*) {}
  virtual void AddTabToDialog(ITabbedDialog*, ITabDialogPluginTab*) {}
  virtual int AcceptTab(ITabDialogPluginTab*) { return 1; }
};

class ITabbedDialog {
 public:
  virtual ~ITabbedDialog() = default;
  // A page of the dialog; the stand-in records it and answers its index.
  virtual int AddPage(const MCHAR* title, const Class_ID& pageId, int width);
  struct Page {
    MSTR title;
    Class_ID id;
    int width;
  };
  const std::vector<Page>& pages() const { return pages_; }

 private:
  std::vector<Page> pages_;
};
