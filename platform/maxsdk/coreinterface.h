// The core interface (GetCOREInterface and its later faces): time, scene, selection, render
// settings and renderers, environment, viewports and redraws, folders, progress bar and prompts,
// class creation, actions, menus, the log, and the time, redraw, exit and command-mode callbacks.
#pragma once

#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/menus.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/viewport.h"

#include <vector>

class Interface;
class INode;
class Renderer;
class IRenderElementMgr;
class Texmap;
class Atmospheric;

class TimeChangeCallback {
 public:
  virtual ~TimeChangeCallback() = default;
  virtual void TimeChanged(TimeValue t) = 0;
};

class RedrawViewsCallback {
 public:
  virtual ~RedrawViewsCallback() = default;
  virtual void proc(Interface* ip) = 0;
};

class ExitMAXCallback {
 public:
  virtual ~ExitMAXCallback() = default;
  // FALSE keeps the host running.
  virtual BOOL Exit(HWND hWnd) = 0;
};

// A command mode of the viewports (select, move, a plug-in's create mode...).
class CommandMode {
 public:
  virtual ~CommandMode() = default;
  virtual int Class() = 0;
  virtual int ID() = 0;
};

class CommandModeChangedCallback {
 public:
  virtual ~CommandModeChangedCallback() = default;
  virtual void ModeChanged(CommandMode* oldMode, CommandMode* newMode) = 0;
};

// A command mode of the stand-in with a settable class and id.
class SimpleCommandMode : public CommandMode {
 public:
  SimpleCommandMode(int cls, int id) : cls_(cls), id_(id) {}
  int Class() override { return cls_; }
  int ID() override { return id_; }

 private:
  int cls_, id_;
};

// Command mode classes.
#define SELECT_COMMAND 1
#define MOVE_COMMAND 2
#define ROTATE_COMMAND 3
#define SCALE_COMMAND 4
#define VIEWPORT_COMMAND 9

// Render settings of the host.
enum RenderSettingID : int { RS_Production = 0, RS_MEdit = 1, RS_IReshade = 2, RS_Count = 3 };

// Time ranges of a production render.
#define REND_TIMESINGLE 0
#define REND_TIMESEGMENT 1
#define REND_TIMERANGE 2
#define REND_TIMEPICKUP 3

// Redraw flags.
#define REDRAW_BEGIN 1
#define REDRAW_INTERACTIVE 2
#define REDRAW_END 4
#define REDRAW_NORMAL 8

class Interface {
 public:
  virtual ~Interface() = default;

  // Time (the host's clock; SetTime tells the time-change callbacks and redraws when asked).
  virtual TimeValue GetTime() = 0;
  virtual void SetTime(TimeValue t, BOOL redraw = TRUE) = 0;
  virtual Interval GetAnimRange() = 0;
  virtual void SetAnimRange(Interval range) = 0;
  virtual void RegisterTimeChangeCallback(TimeChangeCallback* tc) = 0;
  virtual void UnRegisterTimeChangeCallback(TimeChangeCallback* tc) = 0;

  // Scene and selection.
  virtual INode* GetRootNode() = 0;
  virtual INode* GetINodeByHandle(ULONG handle) = 0;
  virtual INode* GetINodeByName(const MCHAR* name) = 0;
  virtual int GetSelNodeCount() = 0;
  virtual INode* GetSelNode(int i) = 0;
  virtual void SelectNode(INode* node, int clearSel = 1) = 0;
  virtual void ClearNodeSelection(BOOL redraw = TRUE) = 0;

  // Render output and settings.
  virtual int GetRendWidth() = 0;
  virtual int GetRendHeight() = 0;
  virtual void SetRendWidth(int w) = 0;
  virtual void SetRendHeight(int h) = 0;
  virtual float GetRendApect() = 0;
  virtual int GetRendTimeType() = 0;
  virtual void SetRendTimeType(int type) = 0;
  virtual TimeValue GetRendStart() = 0;
  virtual void SetRendStart(TimeValue t) = 0;
  virtual TimeValue GetRendEnd() = 0;
  virtual void SetRendEnd(TimeValue t) = 0;
  virtual int GetRendNThFrame() = 0;
  virtual BOOL GetRendSaveFile() = 0;
  virtual void SetRendSaveFile(BOOL save) = 0;
  virtual BitmapInfo& GetRendFileBI() = 0;
  virtual BOOL GetRendHidden() = 0;
  virtual void SetRendHidden(BOOL on) = 0;
  virtual BOOL GetRendUseNet() = 0;
  virtual BOOL GetRendMultiThread() = 0;
  virtual int GetRendNThreads() = 0;

  // Renderers: the current one is that of the current render setting. A missing production
  // renderer is made from the default renderer class when asked to create it.
  virtual Renderer* GetCurrentRenderer(bool createRendererIfItDoesntExist = true) = 0;
  virtual Renderer* GetProductionRenderer(bool createRendererIfItDoesntExist = true) = 0;
  virtual Renderer* GetRenderer(RenderSettingID setting, bool createRendererIfItDoesntExist = true) = 0;
  virtual void AssignCurRenderer(Renderer* rend) = 0;
  virtual void AssignRenderer(RenderSettingID setting, Renderer* rend) = 0;
  virtual RenderSettingID GetCurrentRenderSetting() = 0;
  virtual void ChangeRenderSetting(RenderSettingID setting) = 0;
  virtual IRenderElementMgr* GetRenderElementMgr(RenderSettingID setting) = 0;
  virtual BOOL IsRenderToTextureActive() = 0;
  virtual INode* GetRenderToTextureNode() = 0;

  // Environment.
  virtual Point3 GetBackGround(TimeValue t, Interval& valid) = 0;
  virtual void SetBackGround(TimeValue t, Point3 col) = 0;
  virtual BOOL GetUseEnvironmentMap() = 0;
  virtual void SetUseEnvironmentMap(BOOL onOff) = 0;
  virtual Texmap* GetEnvironmentMap() = 0;
  virtual void SetEnvironmentMap(Texmap* map) = 0;
  virtual Point3 GetLightTint(TimeValue t, Interval& valid) = 0;
  virtual float GetLightLevel(TimeValue t, Interval& valid) = 0;
  virtual int NumAtmospheric() = 0;
  virtual Atmospheric* GetAtmospheric(int i) = 0;
  virtual void AddAtmosphere(Atmospheric* atmos) = 0;
  // Takes the effect at i out of the scene's list (the effect itself is left to its owner).
  virtual void DeleteAtmosphere(int i) = 0;

  // Viewports and redraws.
  virtual ViewExp& GetActiveViewExp() = 0;
  virtual ViewExp* GetActiveViewport() = 0;
  virtual void ReleaseViewport(ViewExp* vpt) = 0;
  virtual int RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = nullptr) = 0;
  virtual void ForceCompleteRedraw(BOOL doDisabled = TRUE) = 0;
  virtual void RegisterRedrawViewsCallback(RedrawViewsCallback* cb) = 0;
  virtual void UnRegisterRedrawViewsCallback(RedrawViewsCallback* cb) = 0;
  // ActiveShade follows the active viewport unless it is locked to one.
  virtual BOOL GetUseActiveView() = 0;
  virtual BOOL IsActiveShadeViewLocked() = 0;
  virtual HWND GetActiveShadeHWnd() = 0;
  virtual HWND GetMAXHWnd() = 0;
  virtual MouseManager* GetMouseManager() = 0;
  virtual CommandMode* GetCommandMode() = 0;
  virtual void RegisterCommandModeChangedCallback(CommandModeChangedCallback* cb) = 0;
  virtual void UnRegisterCommandModeChangedCallback(CommandModeChangedCallback* cb) = 0;

  // Folders.
  virtual const MCHAR* GetDir(int which) = 0;
  virtual int GetMapDirCount() = 0;
  virtual const MCHAR* GetMapDir(int i) = 0;

  // Progress bar and prompts.
  virtual BOOL ProgressStart(const MCHAR* title, BOOL dispBar, LPTHREAD_START_ROUTINE fn, LPVOID arg) = 0;
  virtual void ProgressUpdate(int pct, BOOL showPct = TRUE, const MCHAR* title = nullptr) = 0;
  virtual void ProgressEnd() = 0;
  virtual BOOL GetCancel() = 0;
  virtual void SetCancel(BOOL sw) = 0;
  virtual void PushPrompt(const MCHAR* s) = 0;
  virtual void PopPrompt() = 0;
  virtual void ReplacePrompt(const MCHAR* s) = 0;
  virtual void DisplayTempPrompt(const MCHAR* s, int msec = 1000) = 0;
  virtual void RemoveTempPrompt() = 0;

  // Classes, plug-ins, actions, menus, the log.
  virtual void* CreateInstance(SClass_ID superID, Class_ID classID) = 0;
  virtual DllDir& GetDllDir() = 0;
  virtual IActionManager* GetActionManager() = 0;
  virtual IMenuManager* GetMenuManager() = 0;
  virtual LogSys* Log() = 0;
  virtual void RegisterExitMAXCallback(ExitMAXCallback* cb) = 0;
  virtual void UnRegisterExitMAXCallback(ExitMAXCallback* cb) = 0;
};

// The later faces of the core interface (all answered by the one host object).
class Interface7 : public Interface {};
class Interface8 : public Interface7 {};
class Interface9 : public Interface8 {};
class Interface10 : public Interface9 {};
class Interface11 : public Interface10 {};
class Interface12 : public Interface11 {};
class Interface13 : public Interface12 {};
class Interface14 : public Interface13 {};

Interface* GetCOREInterface();
Interface7* GetCOREInterface7();
Interface8* GetCOREInterface8();
Interface9* GetCOREInterface9();
Interface10* GetCOREInterface10();
Interface11* GetCOREInterface11();
Interface12* GetCOREInterface12();
Interface13* GetCOREInterface13();
Interface14* GetCOREInterface14();

// Time display modes (global as in the host).
enum TimeDisp : int { DISPTIME_FRAMES = 0, DISPTIME_SMPTE = 1, DISPTIME_FRAMETICKS = 2, DISPTIME_TIMETICKS = 3 };
TimeDisp GetTimeDisplayMode();
void SetTimeDisplayMode(TimeDisp m);
// The number the frame display adds to a frame's own in the frame-and-ticks mode.
int GetFrameOffset();
void SetFrameOffset(int frames);

// The stand-in host's side of the core interface: what the user or the scene does, and what
// tests observe.
namespace MaxHost {
// Back to an empty scene with default settings (between tests). Registrations are dropped.
void reset();
// The root node (made on first use) and the scene's nodes: a node is in the scene once it is
// a descendant of the root.
void setRootNode(INode* root);
// Viewports: the host starts with one perspective viewport; more can be added.
ViewExp* addViewport();
int viewportCount();
ViewExp* viewport(int i);
void setActiveViewport(int i);
int redrawCount();
void setUseActiveView(bool on);
void setActiveShadeHWnd(HWND h);
void setMAXHWnd(HWND h);
// The user changes the command mode (mode is not owned; null is the default select mode).
void setCommandMode(CommandMode* mode);
// The production renderer class GetProductionRenderer makes when asked to create one.
void setDefaultRendererClass(SClass_ID super, Class_ID cls);
// Render-to-texture.
void setRenderToTexture(bool active, INode* node);
void setRendUseNet(bool on);
void setRendMultiThread(bool on, int threads);
void setLightTint(const Point3& tint, float level);
// The host quits: every exit callback is asked; false when one refused.
bool exit();
// Registered callbacks (a balanced session leaves what it found).
int timeChangeCallbacks();
int redrawViewsCallbacks();
int exitCallbacks();
int commandModeCallbacks();
}  // namespace MaxHost
