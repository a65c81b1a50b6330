// The core interface of the host stand-in: one object answers every Interface face.
#include "platform/maxsdk/coreinterface.h"

#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/environmentholder.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/nodehandles.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderelements.h"
#include "platform/maxsdk/scenesetup.h"

#include <algorithm>
#include <memory>

namespace {

// Keeps the host's session state in one CoreInterface object and answers the plug-in's interface
// calls from it. The core() function builds the object on first use, and the GetCOREInterface
// getters all return it. The MaxHost functions work on the same object from the host's side,
// setting values the plug-in reads and sending the mode and exit notifications. Callback lists,
// the selection and the atmospherics hold plain pointers without duplicates, and callbacks are run
// from a copy of their list. Progress, prompts, folders, logging, actions and menus are passed on
// to separate services.
SimpleCommandMode gSelectMode(SELECT_COMMAND, 0);

// Null and repeated pointers are ignored, so registering a callback twice still gives one call per
// event and one removal is enough.
template <typename T>
void addOnce(std::vector<T*>& v, T* p) {
  if (p && std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
}
template <typename T>
void removeAll(std::vector<T*>& v, T* p) {
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// Searches depth first, a node before its children, and returns the first match, so with duplicate
// names the earlier branch wins. The root's own name is never matched, but its children are still
// searched.
INode* findByName(INode* n, const MSTR& name) {
  if (!n) return nullptr;
  if (!n->IsRootNode() && MSTR(n->GetName()) == name) return n;
  for (int i = 0; i < n->NumberOfChildren(); ++i)
    if (INode* f = findByName(n->GetChildNode(i), name)) return f;
  return nullptr;
}

class CoreInterface : public Interface14 {
 public:
  CoreInterface() { resetState(); }

  // Serves both the constructor and MaxHost::reset, so a new state field needs its starting value
  // here as well. The viewports and render element managers are replaced, which leaves pointers
  // obtained earlier dangling. Registered callbacks are dropped without being called.
  void resetState() {
    // Only a root made by GetRootNode is deleted; one handed in through setRootNode belongs to the
    // caller. This has to come before root_ and ownRoot_ are cleared.
    if (ownRoot_ && root_) root_->DeleteTree();
    root_ = nullptr;
    ownRoot_ = false;
    selection_.clear();
    timeCallbacks_.clear();
    redrawCallbacks_.clear();
    exitCallbacks_.clear();
    modeCallbacks_.clear();
    viewports_.clear();
    // One viewport must always exist, because GetActiveViewExp dereferences the entry at active_
    // without a check.
    viewports_.push_back(std::make_unique<ViewExp>());
    active_ = 0;
    redraws_ = 0;
    rendWidth_ = 640;
    rendHeight_ = 480;
    rendTimeType_ = REND_TIMESINGLE;
    rendStart_ = 0;
    rendEnd_ = 100 * GetTicksPerFrame();
    rendSaveFile_ = FALSE;
    rendFile_ = BitmapInfo();
    rendHidden_ = FALSE;
    useNet_ = FALSE;
    multiThread_ = TRUE;
    threads_ = 0;
    for (auto& r : renderers_) r = nullptr;
    for (auto& m : elementMgrs_) m = std::make_unique<IRenderElementMgr>();
    setting_ = RS_Production;
    defaultSuper_ = 0;
    defaultClass_ = Class_ID(0, 0);
    rttActive_ = false;
    rttNode_ = nullptr;
    background_ = Point3(0.0f, 0.0f, 0.0f);
    useEnvMap_ = TRUE;
    envMap_ = nullptr;
    tint_ = Point3(1.0f, 1.0f, 1.0f);
    level_ = 1.0f;
    atmospherics_.clear();
    useActiveView_ = true;
    activeShadeWnd_ = nullptr;
    maxWnd_ = nullptr;
    mouse_ = MouseManager();
    mode_ = &gSelectMode;
  }

  // Time.
  TimeValue GetTime() override { return MaxTime::Current(); }
  // The new time is stored before the callbacks run, so a callback that calls GetTime sees it.
  // Setting the current time again notifies nobody, but a requested redraw still happens.
  void SetTime(TimeValue t, BOOL redraw) override {
    if (t != MaxTime::Current()) {
      MaxTime::SetCurrent(t);
      auto callbacks = timeCallbacks_;  // callbacks may unregister themselves
      // The copy keeps the loop valid when the list changes, and the lookup in the live list skips
      // a callback that an earlier one has unregistered.
      for (TimeChangeCallback* cb : callbacks)
        if (std::find(timeCallbacks_.begin(), timeCallbacks_.end(), cb) != timeCallbacks_.end()) cb->TimeChanged(t);
    }
    if (redraw) RedrawViews(t);
  }
  Interval GetAnimRange() override { return MaxTime::AnimRange(); }
  void SetAnimRange(Interval range) override { MaxTime::SetAnimRange(range); }
  void RegisterTimeChangeCallback(TimeChangeCallback* tc) override { addOnce(timeCallbacks_, tc); }
  void UnRegisterTimeChangeCallback(TimeChangeCallback* tc) override { removeAll(timeCallbacks_, tc); }

  // Scene.
  INode* GetRootNode() override {
    // The root is made on first request, so this does not return null; ownRoot_ records that this
    // object has to delete the tree.
    if (!root_) {
      root_ = new INode();
      root_->SetRootNode(true);
      root_->SetName(u"Scene Root");
      ownRoot_ = true;
    }
    return root_;
  }
  INode* GetINodeByHandle(ULONG handle) override { return INode::FindByHandle(handle); }
  INode* GetINodeByName(const MCHAR* name) override { return findByName(GetRootNode(), MSTR(name)); }
  int GetSelNodeCount() override { return static_cast<int>(selection_.size()); }
  INode* GetSelNode(int i) override {
    return i >= 0 && i < GetSelNodeCount() ? selection_[static_cast<size_t>(i)] : nullptr;
  }
  // Clearing comes first, so a null node with clearSel set just empties the selection. Selecting
  // the sole selected node again with clearSel posts two events for it, one from the clearing and
  // one from the new selection. Without clearSel a node already selected changes nothing and posts
  // nothing.
  void SelectNode(INode* node, int clearSel) override {
    if (clearSel) ClearNodeSelection(FALSE);
    if (!node || std::find(selection_.begin(), selection_.end(), node) != selection_.end()) return;
    selection_.push_back(node);
    MaxNodeEvents::post(NODE_EVENT_SELECTION_CHANGED, node);
  }
  void ClearNodeSelection(BOOL) override {
    // The events are posted while selection_ still holds the nodes; the list is emptied
    // afterwards.
    for (INode* n : selection_) MaxNodeEvents::post(NODE_EVENT_SELECTION_CHANGED, n);
    selection_.clear();
  }
  void forget(INode* n) { removeAll(selection_, n); }

  // Render settings.
  int GetRendWidth() override { return rendWidth_; }
  int GetRendHeight() override { return rendHeight_; }
  // Sizes below 1 are raised to 1, so 0 or -5 is stored as 1 and the image width is always
  // positive.
  void SetRendWidth(int w) override { rendWidth_ = w > 0 ? w : 1; }
  void SetRendHeight(int h) override { rendHeight_ = h > 0 ? h : 1; }
  float GetRendApect() override { return 1.0f; }
  int GetRendTimeType() override { return rendTimeType_; }
  void SetRendTimeType(int type) override { rendTimeType_ = type; }
  TimeValue GetRendStart() override { return rendStart_; }
  void SetRendStart(TimeValue t) override { rendStart_ = t; }
  TimeValue GetRendEnd() override { return rendEnd_; }
  void SetRendEnd(TimeValue t) override { rendEnd_ = t; }
  int GetRendNThFrame() override { return 1; }
  BOOL GetRendSaveFile() override { return rendSaveFile_; }
  void SetRendSaveFile(BOOL save) override { rendSaveFile_ = save; }
  BitmapInfo& GetRendFileBI() override { return rendFile_; }
  BOOL GetRendHidden() override { return rendHidden_; }
  void SetRendHidden(BOOL on) override { rendHidden_ = on; }
  BOOL GetRendUseNet() override { return useNet_; }
  BOOL GetRendMultiThread() override { return multiThread_; }
  int GetRendNThreads() override { return threads_; }

  // Renderers.
  Renderer* GetRenderer(RenderSettingID s, bool create) override {
    if (s < 0 || s >= RS_Count) return nullptr;
    // Creation on demand happens for the production slot alone, and only once
    // setDefaultRendererClass has given a nonzero super class. The instance stays in the slot, so
    // later calls return the same one. Other slots give null until AssignRenderer fills them, even
    // with create set.
    if (!renderers_[s] && create && s == RS_Production && defaultSuper_)
      renderers_[s] = static_cast<Renderer*>(::CreateInstance(defaultSuper_, defaultClass_));
    return renderers_[s];
  }
  // Follows the current render setting, so the answer can change after ChangeRenderSetting;
  // GetProductionRenderer always reads the production slot.
  Renderer* GetCurrentRenderer(bool create) override { return GetRenderer(setting_, create); }
  Renderer* GetProductionRenderer(bool create) override { return GetRenderer(RS_Production, create); }
  void AssignCurRenderer(Renderer* r) override { AssignRenderer(setting_, r); }
  void AssignRenderer(RenderSettingID s, Renderer* r) override {
    if (s >= 0 && s < RS_Count) renderers_[s] = r;
  }
  RenderSettingID GetCurrentRenderSetting() override { return setting_; }
  void ChangeRenderSetting(RenderSettingID s) override {
    if (s >= 0 && s < RS_Count) setting_ = s;
  }
  // The manager remains owned by this object, and the pointer is good only until the next reset.
  IRenderElementMgr* GetRenderElementMgr(RenderSettingID s) override {
    return s >= 0 && s < RS_Count ? elementMgrs_[s].get() : nullptr;
  }
  BOOL IsRenderToTextureActive() override { return rttActive_ ? TRUE : FALSE; }
  // The node is reported only while render to texture is active, even if one was stored with the
  // mode off.
  INode* GetRenderToTextureNode() override { return rttActive_ ? rttNode_ : nullptr; }

  // Environment.
  Point3 GetBackGround(TimeValue, Interval&) override { return background_; }
  void SetBackGround(TimeValue, Point3 col) override {
    // The new value is stored before the notice goes out, so anything that reads the background in
    // response gets the new colour. The other environment setters keep the same order.
    background_ = col;
    MaxHost::environmentChanged();
  }
  BOOL GetUseEnvironmentMap() override { return useEnvMap_; }
  void SetUseEnvironmentMap(BOOL on) override {
    useEnvMap_ = on;
    MaxHost::environmentChanged();
  }
  Texmap* GetEnvironmentMap() override { return envMap_; }
  void SetEnvironmentMap(Texmap* map) override {
    envMap_ = map;
    MaxHost::environmentChanged();
  }
  Point3 GetLightTint(TimeValue, Interval&) override { return tint_; }
  float GetLightLevel(TimeValue, Interval&) override { return level_; }
  int NumAtmospheric() override { return static_cast<int>(atmospherics_.size()); }
  Atmospheric* GetAtmospheric(int i) override {
    return i >= 0 && i < NumAtmospheric() ? atmospherics_[static_cast<size_t>(i)] : nullptr;
  }
  void AddAtmosphere(Atmospheric* a) override { addOnce(atmospherics_, a); }
  // Later entries move down by one, so code that removes several by index should go from the
  // highest to the lowest. The atmospheric itself is not deleted.
  void DeleteAtmosphere(int i) override {
    if (i >= 0 && i < NumAtmospheric()) atmospherics_.erase(atmospherics_.begin() + i);
  }

  // Viewports.
  ViewExp& GetActiveViewExp() override { return *viewports_[static_cast<size_t>(active_)]; }
  ViewExp* GetActiveViewport() override { return viewports_[static_cast<size_t>(active_)].get(); }
  void ReleaseViewport(ViewExp*) override {}
  // The callbacks run inside this call, and it is counted even when none is registered. As in
  // SetTime, a copy is walked and each entry is checked against the live list. The time argument
  // is not used, so callbacks get the interface and must ask it for the time.
  int RedrawViews(TimeValue, DWORD = REDRAW_NORMAL, ReferenceTarget* = nullptr) override {
    ++redraws_;
    auto callbacks = redrawCallbacks_;
    for (RedrawViewsCallback* cb : callbacks)
      if (std::find(redrawCallbacks_.begin(), redrawCallbacks_.end(), cb) != redrawCallbacks_.end()) cb->proc(this);
    return 1;
  }
  void ForceCompleteRedraw(BOOL) override { RedrawViews(GetTime()); }
  void RegisterRedrawViewsCallback(RedrawViewsCallback* cb) override { addOnce(redrawCallbacks_, cb); }
  void UnRegisterRedrawViewsCallback(RedrawViewsCallback* cb) override { removeAll(redrawCallbacks_, cb); }
  BOOL GetUseActiveView() override { return useActiveView_ ? TRUE : FALSE; }
  // The view counts as locked exactly when the active view is not followed, so both answers come
  // from one flag and cannot disagree.
  BOOL IsActiveShadeViewLocked() override { return useActiveView_ ? FALSE : TRUE; }
  HWND GetActiveShadeHWnd() override { return activeShadeWnd_; }
  HWND GetMAXHWnd() override { return maxWnd_; }
  MouseManager* GetMouseManager() override { return &mouse_; }
  CommandMode* GetCommandMode() override { return mode_; }
  void RegisterCommandModeChangedCallback(CommandModeChangedCallback* cb) override { addOnce(modeCallbacks_, cb); }
  void UnRegisterCommandModeChangedCallback(CommandModeChangedCallback* cb) override { removeAll(modeCallbacks_, cb); }

  // Folders.
  const MCHAR* GetDir(int which) override { return IPathConfigMgr::GetPathConfigMgr()->GetDir(which); }
  int GetMapDirCount() override { return IPathConfigMgr::GetPathConfigMgr()->GetMapDirCount(); }
  const MCHAR* GetMapDir(int i) override { return IPathConfigMgr::GetPathConfigMgr()->GetMapDir(i); }

  // Progress and prompts.
  BOOL ProgressStart(const MCHAR* title, BOOL dispBar, LPTHREAD_START_ROUTINE fn, LPVOID arg) override {
    return TheProgressBar().start(title, dispBar, fn, arg);
  }
  void ProgressUpdate(int pct, BOOL showPct, const MCHAR* title) override {
    TheProgressBar().update(pct, showPct, title);
  }
  void ProgressEnd() override { TheProgressBar().end(); }
  BOOL GetCancel() override { return TheProgressBar().cancelled(); }
  void SetCancel(BOOL sw) override { TheProgressBar().setCancel(sw); }
  void PushPrompt(const MCHAR* s) override { ThePrompts().push(s); }
  void PopPrompt() override { ThePrompts().pop(); }
  void ReplacePrompt(const MCHAR* s) override { ThePrompts().replace(s); }
  void DisplayTempPrompt(const MCHAR* s, int msec) override { ThePrompts().displayTemp(s, msec); }
  void RemoveTempPrompt() override { ThePrompts().removeTemp(); }

  // Classes and the rest.
  void* CreateInstance(SClass_ID superID, Class_ID classID) override { return ::CreateInstance(superID, classID); }
  DllDir& GetDllDir() override { return TheDllDir(); }
  IActionManager* GetActionManager() override { return TheActionManager(); }
  IMenuManager* GetMenuManager() override { return TheMenuManager(); }
  LogSys* Log() override { return TheLog(); }
  void RegisterExitMAXCallback(ExitMAXCallback* cb) override { addOnce(exitCallbacks_, cb); }
  void UnRegisterExitMAXCallback(ExitMAXCallback* cb) override { removeAll(exitCallbacks_, cb); }

  // Host side.
  INode* root_ = nullptr;
  // True only while root_ is the node GetRootNode created; it decides whether the tree is deleted
  // on a reset or a change of root.
  bool ownRoot_ = false;
  // Nodes in the order they were selected, each at most once; the list does not own them.
  std::vector<INode*> selection_;
  std::vector<TimeChangeCallback*> timeCallbacks_;
  std::vector<RedrawViewsCallback*> redrawCallbacks_;
  std::vector<ExitMAXCallback*> exitCallbacks_;
  std::vector<CommandModeChangedCallback*> modeCallbacks_;
  // Held through unique_ptr so that a ViewExp keeps its address when addViewport makes the vector
  // grow.
  std::vector<std::unique_ptr<ViewExp>> viewports_;
  // Index into viewports_. It stays in range because setActiveViewport rejects others and
  // viewports are removed only by a reset, which puts it back to 0.
  int active_ = 0;
  int redraws_ = 0;
  int rendWidth_ = 640, rendHeight_ = 480;
  int rendTimeType_ = REND_TIMESINGLE;
  TimeValue rendStart_ = 0, rendEnd_ = 0;
  BOOL rendSaveFile_ = FALSE;
  BitmapInfo rendFile_;
  BOOL rendHidden_ = FALSE;
  BOOL useNet_ = FALSE;
  BOOL multiThread_ = TRUE;
  int threads_ = 0;
  // One slot for each render setting, indexed by RenderSettingID; the accessors check the range
  // before indexing.
  Renderer* renderers_[RS_Count] = {};
  std::unique_ptr<IRenderElementMgr> elementMgrs_[RS_Count];
  RenderSettingID setting_ = RS_Production;
  SClass_ID defaultSuper_ = 0;
  Class_ID defaultClass_;
  bool rttActive_ = false;
  INode* rttNode_ = nullptr;
  Point3 background_;
  BOOL useEnvMap_ = TRUE;
  Texmap* envMap_ = nullptr;
  Point3 tint_;
  float level_ = 1.0f;
  std::vector<Atmospheric*> atmospherics_;
  bool useActiveView_ = true;
  HWND activeShadeWnd_ = nullptr;
  HWND maxWnd_ = nullptr;
  MouseManager mouse_;
  // Never null: the select mode stands in when no other mode is set.
  CommandMode* mode_ = &gSelectMode;
};

// The constructor runs resetState during the first call, so resetState must not call core()
// itself, as the static would still be under construction.
CoreInterface& core() {
  static CoreInterface* ci = new CoreInterface;  // lives to the end: plug-ins unload late
  return *ci;
}

// These two live outside CoreInterface, so resetState does not touch them and MaxHost::reset
// restores them itself.
TimeDisp gTimeDisplay = DISPTIME_FRAMES;
int gFrameOffset = 0;

}  // namespace

Interface* GetCOREInterface() { return &core(); }
Interface7* GetCOREInterface7() { return &core(); }
Interface8* GetCOREInterface8() { return &core(); }
Interface9* GetCOREInterface9() { return &core(); }
Interface10* GetCOREInterface10() { return &core(); }
Interface11* GetCOREInterface11() { return &core(); }
Interface12* GetCOREInterface12() { return &core(); }
Interface13* GetCOREInterface13() { return &core(); }
Interface14* GetCOREInterface14() { return &core(); }

TimeDisp GetTimeDisplayMode() { return gTimeDisplay; }
void SetTimeDisplayMode(TimeDisp m) { gTimeDisplay = m; }
int GetFrameOffset() { return gFrameOffset; }
void SetFrameOffset(int frames) { gFrameOffset = frames; }

namespace MaxHost {

void reset() {
  resetEnvironmentHolder();
  core().resetState();
  resetSceneSetup();
  gTimeDisplay = DISPTIME_FRAMES;
  gFrameOffset = 0;
  // The time, its range and frame rate, and the node numbering of a new scene (what the host
  // keeps of deleted nodes by their handles goes first).
  MaxTime::Reset();
  resetBakeProperties();
  RestartNodeHandles();
}

// A root this object made is deleted when another replaces it, but not when the same node is
// passed back. Either way ownership ends here, so a later reset leaves the given tree alone. After
// a null root, GetRootNode makes a new one on its next call.
void setRootNode(INode* root) {
  CoreInterface& c = core();
  if (c.ownRoot_ && c.root_ && c.root_ != root) c.root_->DeleteTree();
  c.root_ = root;
  c.ownRoot_ = false;
  if (root) root->SetRootNode(true);
}

ViewExp* addViewport() {
  core().viewports_.push_back(std::make_unique<ViewExp>());
  return core().viewports_.back().get();
}

int viewportCount() { return static_cast<int>(core().viewports_.size()); }

// Returns null for an index out of range, whereas setActiveViewport ignores one and keeps the
// current viewport.
ViewExp* viewport(int i) {
  return i >= 0 && i < viewportCount() ? core().viewports_[static_cast<size_t>(i)].get() : nullptr;
}

void setActiveViewport(int i) {
  if (i >= 0 && i < viewportCount()) core().active_ = i;
}

int redrawCount() { return core().redraws_; }
void setUseActiveView(bool on) { core().useActiveView_ = on; }
void setActiveShadeHWnd(HWND h) { core().activeShadeWnd_ = h; }
void setMAXHWnd(HWND h) { core().maxWnd_ = h; }

void setCommandMode(CommandMode* mode) {
  CoreInterface& c = core();
  CommandMode* old = c.mode_;
  // Null selects the default mode before the comparison is made, so passing null while the select
  // mode is active notifies nobody.
  c.mode_ = mode ? mode : &gSelectMode;
  if (old == c.mode_) return;
  auto callbacks = c.modeCallbacks_;
  // c.mode_ already holds the new mode here, so a callback that asks for the current mode gets the
  // same one it is passed.
  for (CommandModeChangedCallback* cb : callbacks)
    if (std::find(c.modeCallbacks_.begin(), c.modeCallbacks_.end(), cb) != c.modeCallbacks_.end())
      cb->ModeChanged(old, c.mode_);
}

// Affects only a production renderer created later; one already in the slot stays. A super class
// of 0 turns creation on demand off.
void setDefaultRendererClass(SClass_ID super, Class_ID cls) {
  core().defaultSuper_ = super;
  core().defaultClass_ = cls;
}

void setRenderToTexture(bool active, INode* node) {
  core().rttActive_ = active;
  core().rttNode_ = node;
}

void setRendUseNet(bool on) { core().useNet_ = on ? TRUE : FALSE; }
void setRendMultiThread(bool on, int threads) {
  core().multiThread_ = on ? TRUE : FALSE;
  core().threads_ = threads;
}
// Tint and level are both stored before the single notice, so a listener never sees one new and
// the other old.
void setLightTint(const Point3& tint, float level) {
  core().tint_ = tint;
  core().level_ = level;
  environmentChanged();
}

// The first callback that returns false stops the exit: those after it are not called and the
// result is false. With no callbacks the result is true.
bool exit() {
  CoreInterface& c = core();
  auto callbacks = c.exitCallbacks_;
  for (ExitMAXCallback* cb : callbacks)
    if (!cb->Exit(c.maxWnd_)) return false;
  return true;
}

// These counts show whether a plug-in has removed its callbacks; since addOnce drops repeats, each
// counts distinct pointers.
int timeChangeCallbacks() { return static_cast<int>(core().timeCallbacks_.size()); }
int redrawViewsCallbacks() { return static_cast<int>(core().redrawCallbacks_.size()); }
int exitCallbacks() { return static_cast<int>(core().exitCallbacks_.size()); }
int commandModeCallbacks() { return static_cast<int>(core().modeCallbacks_.size()); }

}  // namespace MaxHost
