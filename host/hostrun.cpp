// The host's side of a session, as 3ds Max plays it: load the plug-ins, open the scene, hand
// the interactive renderer to the ActiveShade window, pump the main thread's messages and the
// node-event cycles while the render thread delivers, apply the user's edits on time, end the
// session and save what the ActiveShade bitmap shows.
#include "host/hostrun.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/console.h"
#include "host/hostactions.h"
#include "host/hostproduction.h"
#include "host/hosttkscene.h"
#include "host/imagefile.h"
#include "host/stereooption.h"
#include "host/interrupt.h"
#include "host/outputname.h"
#include "platform/hostplugins/zovari/zovarifake.h"
#include "platform/maxsdk/activeshade.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/viewport.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/hairplugins.h"
#include "platform/scenedesc/randomedits.h"
#include "platform/scenedesc/sceneedits.h"
#include "platform/scenedesc/scenefile.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/win32/modules.h"
#include "platform/win32/replacementfile.h"
#include "platform/win32/window.h"

namespace tkjxhost {

namespace {

const Class_ID kTeskJxClassID(0x698a4b98, 0x4edd05f5);
// Parameters of the interactive renderer's block 0 the command line sets.
constexpr ParamID kMaxRenderTime = 17;
constexpr ParamID kMaxPathsPerPixel = 37;
constexpr ParamID kShowStatistics = 15, kMessageDelay = 36;
constexpr ParamID kUse32BitBuffer = 40;
// The block of the production settings that holds the render thread count.
constexpr BlockID kSystemBlock = 11;
constexpr ParamID kDistributedRendering = 32;

std::string programFolder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  std::string path(exe, size_t(n));
  return path.substr(0, path.rfind('/'));
}

bool fileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Messages of the render-progress log, handed over from whatever thread logs them.
class LogPrinter {
 public:
  // Debug messages (the core's plugin loading, the render thread's steps) only when verbose.
  explicit LogPrinter(bool verbose) : verbose_(verbose) {}
  static void listener(void* self, int tag, int level, const char* text) {
    (void)tag;
    static_cast<LogPrinter*>(self)->add(level, text ? text : "");
  }
  void add(int level, const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back({level, text});
    if (text.rfind("Translating scene", 0) == 0) translationStart_ = now;
    if (text.rfind("Building scene command queue", 0) == 0) translationEnd_ = now;
  }
  // Milliseconds between the session's translation messages (-1 when one is missing).
  double translationMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (translationStart_ == Clock::time_point() || translationEnd_ < translationStart_) return -1.0;
    return std::chrono::duration<double, std::milli>(translationEnd_ - translationStart_).count();
  }
  void resetTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    translationStart_ = translationEnd_ = Clock::time_point();
  }
  // Prints what arrived since the last call, on the main thread.
  void flush(Console& console) {
    std::deque<Line> lines;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(pending_);
    }
    for (const Line& l : lines) {
      if (l.level >= kDebugLevels && !verbose_) continue;
      std::string text = l.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const char* kind = l.level < 10000 ? "error" : l.level < 20000 ? "warning" : "info";
      console.line("[%s] %s", kind, text.c_str());
    }
  }

 private:
  struct Line {
    int level;
    std::string text;
  };
  using Clock = std::chrono::steady_clock;
  static constexpr int kDebugLevels = 30000;
  Clock::time_point translationStart_, translationEnd_;
  bool verbose_;
  std::mutex mutex_;
  std::deque<Line> pending_;
};

// The host log's entries (the session's log window writes there too), printed as they come.
class HostLogPrinter {
 public:
  void flush(Console& console) {
    std::vector<std::string> texts = TheLog()->texts();
    for (size_t i = printed_; i < texts.size(); i++) console.line("[host] %s", texts[i].c_str());
    printed_ = texts.size();
  }
  void reset() { printed_ = TheLog()->texts().size(); }

 private:
  size_t printed_ = 0;
};

// The host's registrations that a session makes and must undo.
struct RegistrationCounts {
  int notifications, nodeEventCallbacks, timeCallbacks, redrawCallbacks, exitCallbacks, commandModeCallbacks;
  static RegistrationCounts now() {
    return {MaxNotifications::liveCount(),   MaxNodeEvents::registeredCount(), MaxHost::timeChangeCallbacks(),
            MaxHost::redrawViewsCallbacks(), MaxHost::exitCallbacks(),         MaxHost::commandModeCallbacks()};
  }
  // The exit callback is not compared: the plug-in keeps it registered for the process.
  bool operator==(const RegistrationCounts& o) const {
    return notifications == o.notifications && nodeEventCallbacks == o.nodeEventCallbacks &&
           timeCallbacks == o.timeCallbacks && redrawCallbacks == o.redrawCallbacks &&
           commandModeCallbacks == o.commandModeCallbacks;
  }
  std::string text() const {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "notifications %d, node-event callbacks %d, time callbacks %d, redraw callbacks %d, "
                  "command-mode callbacks %d",
                  notifications, nodeEventCallbacks, timeCallbacks, redrawCallbacks, commandModeCallbacks);
    return buf;
  }
};

// The host's windows: the main window and the ActiveShade window, of the render size, on the
// main thread. The session subclasses the ActiveShade window to take its image updates.
class HostWindows {
 public:
  HostWindows(int width, int height) {
    static ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"TkJxHostWindow";
      return RegisterClassExW(&wc);
    }();
    if (!atom) return;
    main_ = CreateWindowExW(0, u"TkJxHostWindow", u"Autodesk 3ds Max 2013", WS_POPUP, 0, 0, 1280, 1024, nullptr,
                            nullptr, nullptr, nullptr);
    activeShade_ = CreateWindowExW(0, u"TkJxHostWindow", u"ActiveShade", WS_POPUP, 0, 0, width, height, nullptr,
                                   nullptr, nullptr, nullptr);
    MaxHost::setMAXHWnd(main_);
    MaxHost::setActiveShadeHWnd(activeShade_);
  }
  ~HostWindows() {
    MaxHost::setActiveShadeHWnd(nullptr);
    MaxHost::setMAXHWnd(nullptr);
    if (activeShade_) DestroyWindow(activeShade_);
    if (main_) DestroyWindow(main_);
  }
  HostWindows(const HostWindows&) = delete;
  HostWindows& operator=(const HostWindows&) = delete;

 private:
  HWND main_ = nullptr;
  HWND activeShade_ = nullptr;
};

// The first camera of the scene, depth first from the root; null when there is none. The walk
// keeps its own stack, so a deep hierarchy cannot exhaust the thread's.
INode* firstCamera(INode* root) {
  std::vector<std::pair<INode*, int>> path;  // a node and the index of its next child
  if (root) path.push_back({root, 0});
  while (!path.empty()) {
    auto& [parent, next] = path.back();
    if (next >= parent->NumberOfChildren()) {
      path.pop_back();
      continue;
    }
    INode* child = parent->GetChildNode(next++);
    if (!child) continue;
    if (Object* o = child->GetObjectRef())
      if (o->SuperClassID() == CAMERA_CLASS_ID) return child;
    path.push_back({child, 0});
  }
  return nullptr;
}

// The viewport's default light, as the host lights a scene without lights: an omni light at
// the viewer.
DefaultLight viewerLight() {
  DefaultLight light;
  ViewExp& view = GetCOREInterface14()->GetActiveViewExp();
  Matrix3 toWorld(1);
  if (INode* camera = view.GetViewCamera()) {
    toWorld = camera->GetNodeTM(GetCOREInterface()->GetTime());
  } else {
    Matrix3 affine;
    view.GetAffineTM(affine);
    toWorld = Inverse(affine);
  }
  light.ls.type = OMNI_LGT;
  light.ls.intens = 1.0f;
  light.ls.tm = toWorld;
  light.tm = toWorld;
  return light;
}

// Dispatches what the main thread's queue holds, and the node-event cycles that are due.
void pumpMainThread() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  MaxNodeEvents::setClockMs(GetTickCount64());
  MaxNodeEvents::deliverDue();
}

// The reason of the image complete the plug-in reported since the session was told of the
// last edit (0: none yet).
std::atomic<int> imageCompleteReason{0};
// Whether the session has been told of every edit applied: the reference messages and
// notifications reach it as each edit runs, the node events when the host delivers them. Set
// in the cycle that delivers the last events, right after the plug-in's callback began to
// take them in: from then on the plug-in reports no image of a render begun before them.
std::atomic<bool> editsTold{true};
// An image complete reported while the host was still telling the session of its edits: the
// session reports one at once when a change (a time change of a still scene) needs nothing of
// the scene, before the host can know that nothing else waits. It counts once the edits turn
// out told.
std::atomic<int> reportedWhileTelling{0};

// The cycle listener: the edits are told once none is left to run and no event waits.
void cycleBegun(void* edits) {
  if (static_cast<scenedesc::EditScript*>(edits)->Done() && !MaxNodeEvents::anyPending()) editsTold = true;
}

// Hands the production plug-in's log to listener (the module is loaded already).
void setLogListener(const std::string& module, void (*listener)(void*, int, int, const char*), void* context) {
  using SetFn = void (*)(void (*)(void*, int, int, const char*), void*);
  void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return;
  if (auto set = reinterpret_cast<SetFn>(dlsym(h, "tkSetRendProgLogListener"))) set(listener, context);
  dlclose(h);
}

// The process's peak resident memory (VmHWM) in MiB.
double peakMemoryMiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}

// What a run set up in the host is taken down on every way out: the listeners, the scene
// (whose objects the plug-ins made), then the plug-ins themselves while the libraries they
// loaded are still there, as the host's exit does.
struct HostTeardown {
  const HostPaths& paths;
  std::unique_ptr<scenedesc::Scene>& scene;
  ~HostTeardown() {
    TheProgressBar().setListener(nullptr);
    MaxScript::undefine(u"teskJxImageComplete");
    setLogListener(paths.prodRender, nullptr, nullptr);
    scene.reset();
    TheDllDir().UnloadAll();
  }
};

// An error of the run on standard error, below the log (the bar taken off first).
int fail(const std::string& message, Console* console = nullptr) {
  if (console) console->clearBar();
  std::fprintf(stderr, "tkjxhost: %s\n", message.c_str());
  return 1;
}

// The seeded random script in place of the scene's edits, written out when asked.
bool loadRandomEdits(const HostOptions& o, scenedesc::Scene& scene, std::string* error) {
  scenedesc::RandomEditOptions r;
  r.seed = o.seed;
  r.count = o.randomEdits;
  r.seconds = o.editSeconds;
  const scenedesc::Json doc = scenedesc::MakeRandomEdits(scene, r);
  if (!o.saveEdits.empty()) {
    std::ofstream out(o.saveEdits, std::ios::binary | std::ios::trunc);
    out << doc.dump(1) << "\n";
    out.close();
    if (!out) {
      *error = "cannot write the edit script \"" + o.saveEdits + "\"";
      return false;
    }
  }
  return scene.Edits().LoadJson(doc, "random edits (seed " + std::to_string(o.seed) + ")", error);
}

// The interactive renderer for ActiveShade: the scene's, or a new one that is also made the
// production renderer (its hidden production renderer then holds the render settings).
Renderer* interactiveRenderer(Interface* ip, std::string* error) {
  Renderer* r = ip->GetRenderer(RS_IReshade, false);
  if (r && r->ClassID() == kTeskJxClassID) return r;
  Renderer* prod = ip->GetRenderer(RS_Production, false);
  if (prod && prod->ClassID() == kTeskJxClassID) return prod;
  r = static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, kTeskJxClassID));
  if (!r) {
    *error = "the plug-in did not make its renderer (class 0x698a4b98, 0x4edd05f5)";
    return nullptr;
  }
  if (!prod) ip->AssignRenderer(RS_Production, r);
  return r;
}

// The camera node named name; null with a message naming the cameras there are.
INode* namedCamera(Interface* ip, const std::string& name, std::string* error) {
  INode* node = ip->GetINodeByName(MSTR::FromUTF8(name).data());
  Object* object = node ? node->GetObjectRef() : nullptr;
  if (object && object->SuperClassID() == CAMERA_CLASS_ID) return node;
  std::string names;
  std::vector<INode*> stack{ip->GetRootNode()};
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    for (int i = n->NumberOfChildren(); i-- > 0;) stack.push_back(n->GetChildNode(i));
    if (Object* o = n->GetObjectRef(); o && o->SuperClassID() == CAMERA_CLASS_ID)
      names += (names.empty() ? "" : ", ") + ("\"" + MSTR(n->GetName()).ToUTF8() + "\"");
  }
  *error = (node ? "the node \"" + name + "\" is not a camera" : "the scene has no node \"" + name + "\"") +
           (names.empty() ? std::string(" (it has no camera)") : " (its cameras: " + names + ")");
  return nullptr;
}

// The production settings the interactive renderer renders with: those of its own production
// renderer (its reference 1).
IParamBlock2* productionSettings(Renderer* renderer, BlockID id) {
  auto* prod = renderer ? dynamic_cast<Renderer*>(renderer->GetReference(1)) : nullptr;
  return prod ? prod->GetParamBlockByID(id) : nullptr;
}

// Sets the int parameter of that name; false when the block has none.
bool setIntByName(IParamBlock2* block, const char16_t* name, int value) {
  ParamID id = block ? block->GetDesc()->NameToIndex(name) : -1;
  if (id < 0) return false;
  block->SetValue(id, 0, value);
  return true;
}

// The engine's progress as the session reports it to the host's progress callback: paths per
// pixel of the image shown against the limit (0: none). An edit restarts the image, which is
// seen as a drop in the count.
class EngineProgress {
 public:
  void update(const RecordingRendProgress& cb, double now) {
    for (; seen_ < cb.progress.size(); seen_++) {
      const auto [done, total] = cb.progress[seen_];
      if (done < pathsPerPixel_ || imageStart_ < 0) imageStart_ = now;
      pathsPerPixel_ = done;
      limit_ = total;
    }
  }
  void imageComplete(int reason) {
    // The last count may not have been reported: at the path limit the image has all of them.
    if (reason == kCompletePaths && limit_ > 0) pathsPerPixel_ = limit_;
  }
  int pathsPerPixel() const { return pathsPerPixel_; }
  int limit() const { return limit_; }
  // Paths traced per second for the image shown, since it began.
  double pathsPerSecond(int width, int height, double now) const {
    const double t = now - (imageStart_ < 0 ? now : imageStart_);
    return t > 0 ? double(width) * double(height) * pathsPerPixel_ / t : 0.0;
  }
  // How far the session is: paths against their limit, or time against the time limit when
  // that ends first.
  double fraction(double elapsed, double seconds) const {
    const double byTime = seconds > 0 ? elapsed / seconds : 0.0;
    const double byPaths = limit_ > 0 ? double(pathsPerPixel_) / limit_ : 0.0;
    return std::min(1.0, std::max(byTime, byPaths));
  }
  std::string text(double elapsed, double seconds) const {
    char buf[160];
    if (limit_ > 0)
      std::snprintf(buf, sizeof buf, "%d/%d passes  %.1f/%g s", pathsPerPixel_, limit_, elapsed, seconds);
    else
      std::snprintf(buf, sizeof buf, "%d passes  %.1f/%g s", pathsPerPixel_, elapsed, seconds);
    return buf;
  }

 private:
  static constexpr int kCompletePaths = 1;  // the engine's reason for the path limit
  size_t seen_ = 0;
  int pathsPerPixel_ = 0, limit_ = 0;
  double imageStart_ = -1.0;
};

// "1.2 M" and the like, for paths per second.
std::string shortNumber(double v) {
  char buf[32];
  if (v >= 1e9)
    std::snprintf(buf, sizeof buf, "%.2f G", v / 1e9);
  else if (v >= 1e6)
    std::snprintf(buf, sizeof buf, "%.2f M", v / 1e6);
  else if (v >= 1e3)
    std::snprintf(buf, sizeof buf, "%.1f k", v / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.0f ", v);
  return buf;
}

// Whether the image can be written there: the write is started and abandoned, which leaves
// whatever has the name as it was.
bool writable(const std::string& path, std::string* error) {
  win32::ReplacementFile probe;
  if (int err = probe.open(path)) {
    *error = "cannot write the image \"" + path + "\": " + std::strerror(err);
    return false;
  }
  return true;
}

// Ends the run's signal handling on every way out.
struct InterruptScope {
  InterruptScope() { InstallInterruptHandlers(); }
  ~InterruptScope() { RemoveInterruptHandlers(); }
};

}  // namespace

HostPaths DefaultHostPaths(const HostOptions& options) {
  HostPaths p;
#ifdef TK_PRODRENDER_PATH
  p.prodRender = TK_PRODRENDER_PATH;
#endif
#ifdef TK_TESKJX_PATH
  p.teskJx = TK_TESKJX_PATH;
#endif
#ifdef TK_CORE_PLUGIN_DIR
  p.corePlugins = TK_CORE_PLUGIN_DIR;
#endif
  p.mainFolder = programFolder();
  if (!options.pluginDir.empty()) {
    p.prodRender = options.pluginDir + "/tkrender2013.dlr";
    p.teskJx = options.pluginDir + "/teskjx2013.dlr";
  }
  if (!options.corePluginDir.empty()) p.corePlugins = options.corePluginDir;
  return p;
}

namespace {

// --list-actions: the plug-ins loaded as the host loads them, their action tables printed.
int ListPluginActions(const HostPaths& paths) {
  std::unique_ptr<scenedesc::Scene> scene;
  HostTeardown teardown{paths, scene};
  std::string error;
  for (const std::string* lib : {&paths.prodRender, &paths.teskJx}) {
    if (lib->empty() || !fileExists(*lib)) return fail("cannot find the plug-in library \"" + *lib + "\"");
    if (TheDllDir().LoadDll(lib->c_str(), &error) < 0)
      return fail("cannot load the plug-in library \"" + *lib + "\": " + error);
  }
  PrintActions(stdout);
  return 0;
}

}  // namespace

int RunHost(const HostOptions& o, const HostPaths& paths) {
  using Clock = std::chrono::steady_clock;
  const auto runStart = Clock::now();
  auto secondsSince = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  // What the plug-in reads of its installation, unless the user's environment says otherwise.
  setenv("TESK30_JX_FOR_3DSMAX2013_PLUGINS_x64", paths.corePlugins.c_str(), 0);
  setenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", paths.mainFolder.c_str(), 0);
  // The image goes to the ActiveShade bitmap, which the host saves.
  setenv("TESK_JX_TFB", "0", 0);
  if (o.actions.list) return ListPluginActions(paths);
  ExrLayout layout = ExrLayout::kSinglePart;
  if (!o.exrLayout.empty()) ParseExrLayout(o.exrLayout, &layout);
  SetExrLayout(layout);

  StereoChoice stereo;
  if (!o.stereo.empty() && !ParseStereoMode(o.stereo, &stereo)) return fail("unknown stereo mode " + o.stereo);
  PrepareHeadsetRuntime(stereo);
  struct ReleaseRuntime {
    ~ReleaseRuntime() { ReleaseHeadsetRuntime(); }
  } releaseRuntime;

  if (!fileExists(o.scene)) return fail("cannot read the scene file \"" + o.scene + "\"");
  // A tkscene file is rendered by the plug-in module on its own.
  if (IsTksceneFileName(o.scene)) return RunTksceneRender(o, paths);
  if (!o.edits.empty() && !fileExists(o.edits)) return fail("cannot read the edit script \"" + o.edits + "\"");
  std::string error;
  // Fail before rendering rather than after: the output must be writable.
  if (!o.output.empty() && !writable(o.output, &error)) return fail(error);

  Console console(!o.quiet);
  InterruptScope interrupts;
  LogPrinter log(o.verbose);
  HostLogPrinter hostLog;
  std::unique_ptr<scenedesc::Scene> scene;
  HostTeardown teardown{paths, scene};
  TheProgressBar().setListener([&console](const HostProgressBar::Event& e) {
    if (e.kind == HostProgressBar::kEnd)
      console.clearBar();
    else
      console.bar(MSTR(e.title.c_str()).ToUTF8(), e.percent / 100.0, "");
  });

  DllDir& dlls = TheDllDir();
  for (const std::string* lib : {&paths.prodRender, &paths.teskJx}) {
    if (lib->empty() || !fileExists(*lib)) return fail("cannot find the plug-in library \"" + *lib + "\"", &console);
    if (dlls.LoadDll(lib->c_str(), &error) < 0)
      return fail("cannot load the plug-in library \"" + *lib + "\": " + error, &console);
  }
  // The outside hair plug-ins' fakes, which scenes may use like any installed plug-in.
  RegisterHairPlugins();
  // The production plug-in's render-progress log, shown as it grows.
  setLogListener(paths.prodRender, &LogPrinter::listener, &log);

  // The fluid-simulation plug-in's classes, as loading it would register them; relative cache
  // paths of its simulators are found beside the scene file.
  RegisterZovariFakeClasses();
  {
    const size_t slash = o.scene.find_last_of('/');
    IPathConfigMgr::GetPathConfigMgr()->SetDir(
        APP_SCENE_DIR, MSTR::FromUTF8(slash == std::string::npos ? std::string(".") : o.scene.substr(0, slash)).data());
  }
  scene = scenedesc::LoadSceneFile(o.scene, &error);
  if (!scene) return fail(error, &console);
  if (!o.edits.empty() && !scene->LoadEdits(o.edits, &error)) return fail(error, &console);
  if (o.randomEdits > 0 && !loadRandomEdits(o, *scene, &error)) return fail(error, &console);

  // The command line over the scene's settings.
  Interface* ip = GetCOREInterface();
  if (o.width > 0) {
    ip->SetRendWidth(o.width);
    ip->SetRendHeight(o.height);
  }
  if (o.frameGiven) ip->SetTime(TimeValue(o.frame) * GetTicksPerFrame(), FALSE);
  INode* camera = nullptr;
  if (!o.camera.empty() && !(camera = namedCamera(ip, o.camera, &error))) return fail(error, &console);
  if (!camera) camera = firstCamera(ip->GetRootNode());

  OutputChoice output;
  if (!ChooseOutput(o.output, MSTR(ip->GetRendFileBI().Name()).ToUTF8(), o.scene, output, &error))
    return fail(error, &console);
  if (output.source != OutputSource::kCommandLine) {
    if (!writable(output.path, &error)) return fail(error, &console);
    console.line(output.source == OutputSource::kScene ? "Image: %s (the scene's output file)"
                                                       : "Image: %s (no -o given and the scene names no output file)",
                 output.path.c_str());
  }
  const bool floatImage = IsExrFileName(output.path);

  Renderer* renderer = interactiveRenderer(ip, &error);
  if (!renderer) return fail(error, &console);
  if (IParamBlock2* pb = renderer->GetParamBlockByID(0)) {
    if (o.passes > 0) pb->SetValue(kMaxPathsPerPixel, 0, o.passes);
    // The engine's own time limit stays inside the host's.
    pb->SetValue(kMaxRenderTime, 0, float(o.seconds / 60.0));
    // The image written is the render alone unless asked: messages go at the first image
    // update and no statistics are drawn (the log still reaches the terminal).
    // The renderer keeps the bitmap in the pixel type its 32-bit buffer switch asks for: float
    // pixels for an OpenEXR output, 16-bit ones otherwise.
    pb->SetValue(kUse32BitBuffer, 0, IsExrFileName(output.path) ? 1 : 0);
    if (!o.overlays) {
      pb->SetValue(kMessageDelay, 0, 0.0f);
      pb->SetValue(kShowStatistics, 0, 0);
    }
  }
  if (o.threads > 0 && !setIntByName(productionSettings(renderer, kSystemBlock), u"system_numThreads", o.threads))
    return fail("the renderer has no thread count to set (its production settings' system_numThreads)", &console);
  if (stereo.type) ApplyStereoChoice(renderer, stereo);
  // The server list goes to a plug-in configuration folder of the run; distributed rendering
  // uses it.
  ServerListFolder servers;
  if (!o.actions.servers.empty()) {
    if (!servers.Install(o.actions.servers, &error)) return fail(error, &console);
    if (IParamBlock2* pb = renderer->GetParamBlockByID(0)) pb->SetValue(kDistributedRendering, 0, 1);
    console.line("Render servers: %s", o.actions.servers.c_str());
  }
  std::vector<ScheduledAction> actions = o.actions.actions;
  MaxScript::defineFunction(u"teskJxImageComplete", [](Value** args, int count) -> Value* {
    // An image complete of a render begun before the last edits reached the session does not
    // count.
    const int reason = count > 0 && args[0] ? args[0]->to_int() : -1;
    if (editsTold)
      imageCompleteReason = reason;
    else
      reportedWhileTelling = reason;
    return &ok;
  });

  // ActiveShade and the export show the active viewport: a scene with a camera is seen through it.
  if (camera) {
    GetCOREInterface14()->GetActiveViewExp().SetViewCamera(camera);
    console.line("Viewport camera: %s", MSTR(camera->GetName()).ToUTF8().c_str());
  }
  if (!o.tkscene.empty()) return RunTksceneExport(o, renderer);

  scenedesc::EditScript& edits = scene->Edits();
  if (const size_t late = edits.CountAfter(o.seconds))
    console.line(
        "[host] warning: %zu of %zu edit(s) come after the time limit of %g s (the last at %.2f s) and "
        "will not run; give --time %g or more",
        late, edits.Count(), o.seconds, edits.LastTime(), std::ceil(edits.LastTime() + 1.0));

  RgbaImage finalImage;
  EngineProgress finalProgress;
  double finalSeconds = 0.0;
  int interrupted = InterruptSignal();
  HostWindows windows(ip->GetRendWidth(), ip->GetRendHeight());
  if (o.production) return RunProductionFrames(o, renderer, output.path);
  for (int session = 1; session <= o.sessions && !interrupted; session++) {
    const RegistrationCounts before = RegistrationCounts::now();
    const int loadsBefore = win32::loadLibraryCalls();
    imageCompleteReason = 0;
    ActiveShadeHost activeShade;
    const int width = ip->GetRendWidth(), height = ip->GetRendHeight();
    console.line("Session %d: ActiveShade %dx%d", session, width, height);
    log.resetTimes();
    const auto begin = Clock::now();
    DefaultLight defaultLight = viewerLight();
    if (!activeShade.Start(renderer, nullptr, &defaultLight, 1, floatImage ? BMM_FLOAT_RGBA_32 : BMM_TRUE_64))
      return fail("the renderer has no interactive face", &console);
    const auto start = Clock::now();
    const double peakAfterStart = peakMemoryMiB();
    double firstUpdateMs = -1.0;
    // From the first edit applied to the next display update, for the timings line.
    std::chrono::steady_clock::time_point editAt;
    int updatesAtEdit = -1;
    double editToUpdateMs = -1.0;
    double lastSave = 0.0;
    EngineProgress progress;
    editsTold = session > 1 || edits.Done();
    MaxNodeEvents::setCycleListener(session == 1 ? cycleBegun : nullptr, &edits);
    double elapsed = 0.0;
    while (true) {
      pumpMainThread();
      elapsed = secondsSince(start);
      if (session == 1 && edits.NextTime() <= elapsed) {
        // What the plug-in reports from here on counts only once it has been told of these.
        editsTold = false;
        imageCompleteReason = 0;
        reportedWhileTelling = 0;
        std::string editError;
        const size_t ran = edits.Applied();
        if (edits.ApplyDue(elapsed, &editError) < 0 || !editError.empty())
          console.line("[host] edit skipped: %s", editError.c_str());
        if (updatesAtEdit < 0 && edits.Applied() != ran) {
          editAt = std::chrono::steady_clock::now();
          updatesAtEdit = activeShade.renderManager().updates();
        }
        if (!o.quiet || edits.Count() <= 50)
          for (size_t k = ran + 1; k <= edits.Applied(); k++)
            console.line("[host] edit %zu of %zu applied at %.2f s (%d image updates)", k, edits.Count(), elapsed,
                         activeShade.renderManager().updates());
        if (edits.Done()) console.line("[host] all %zu edits applied", edits.Count());
        editsTold = edits.Done() && !MaxNodeEvents::anyPending();
        if (editsTold && reportedWhileTelling != 0) imageCompleteReason = reportedWhileTelling.load();
      }
      // An action may restart the image (Reinitialize, Resume): a completion reported before it
      // does not count.
      if (session == 1 && RunDueActions(actions, elapsed, activeShade.renderManager().updates(), console) > 0)
        imageCompleteReason = 0;
      log.flush(console);
      hostLog.flush(console);
      // The ActiveShade window's display updates: one per image update the session posts.
      const int updates = activeShade.renderManager().updates();
      if (firstUpdateMs < 0 && updates > 0) firstUpdateMs = secondsSince(begin) * 1000.0;
      if (updatesAtEdit >= 0 && editToUpdateMs < 0 && updates > updatesAtEdit)
        editToUpdateMs = secondsSince(editAt) * 1000.0;
      progress.update(activeShade.progress(), elapsed);
      console.bar("Rendering", progress.fraction(elapsed, o.seconds), progress.text(elapsed, o.seconds));
      if (o.saveEvery > 0 && elapsed - lastSave >= o.saveEvery && activeShade.bitmap()) {
        lastSave = elapsed;
        const RgbaImage soFar = ReadBitmap(*activeShade.bitmap());
        if (WriteImage(output.path, soFar, &error))
          console.line("Saved the image so far to %s at %.1f s", output.path.c_str(), elapsed);
        else
          console.line("[host] warning: %s", error.c_str());
      }
      if ((interrupted = InterruptSignal()) != 0) break;
      const bool actionsDone =
          std::all_of(actions.begin(), actions.end(), [](const ScheduledAction& a) { return a.done; });
      if (imageCompleteReason != 0 && (session > 1 || actionsDone)) break;
      if (elapsed >= o.seconds) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    MaxNodeEvents::setCycleListener(nullptr, nullptr);
    console.clearBar();
    if (interrupted)
      console.line("[host] %s: ending the session and writing the image so far (again to end at once)",
                   interrupted == SIGINT ? "interrupted" : "terminated");
    if (session == 1 && !edits.Done())
      console.line("[host] warning: %zu of %zu edit(s) did not run: the session ended at %.2f s",
                   edits.Count() - edits.Applied(), edits.Count(), elapsed);
    const int displayUpdates = activeShade.renderManager().updates();
    // The stereo display's windows close with the session: their picture is taken before.
    RgbaImage stereoImage;
    const bool stereoShown = CaptureStereoWindows(stereo, &stereoImage);
    Bitmap* bitmap = activeShade.ReleaseBitmap();
    const auto stopBegin = std::chrono::steady_clock::now();
    activeShade.Stop();
    // The free pages of the scene the session let go of go back to the system, as the
    // Windows heap decommits large free blocks; C's heap would keep them resident.
    malloc_trim(0);
    const double stopMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopBegin).count();
    pumpMainThread();
    log.flush(console);
    hostLog.flush(console);
    progress.update(activeShade.progress(), elapsed);
    if (imageCompleteReason > 0) progress.imageComplete(imageCompleteReason);
    finalProgress = progress;
    finalSeconds = elapsed;
    RgbaImage headsetImage;
    if (stereoShown) {
      finalImage = stereoImage;
      console.line("Session %d: the stereo display's image %dx%d", session, stereoImage.width, stereoImage.height);
    } else if (stereo.headset() && CaptureHeadsetSubmits(stereo, &headsetImage)) {
      finalImage = headsetImage;
      console.line("Session %d: the eye textures the headset received, %dx%d", session, headsetImage.width,
                   headsetImage.height);
    }
    if (bitmap) {
      if (!stereoShown && headsetImage.width == 0) finalImage = ReadBitmap(*bitmap);
      console.line("Session %d: %d image update(s)%s", session, displayUpdates,
                   imageCompleteReason != 0 ? ", image complete" : "");
      bitmap->DeleteThis();
    }
    if (o.sessionImages) {
      const std::string name = SessionImageName(output.path, session);
      if (!WriteImage(name, finalImage, &error)) return fail(error, &console);
      console.line("Wrote %s (%dx%d)", name.c_str(), finalImage.width, finalImage.height);
    }
    const RegistrationCounts after = RegistrationCounts::now();
    if (o.verbose) {
      console.line("Session %d: %d library load(s)", session, win32::loadLibraryCalls() - loadsBefore);
      console.line(
          "Session %d: BeginSession %.1f ms, translation %.1f ms, first image update %.1f ms, peak memory "
          "%.1f MiB",
          session, std::chrono::duration<double, std::milli>(start - begin).count(), log.translationMs(), firstUpdateMs,
          peakAfterStart);
      console.line("Session %d: edit to image update %.1f ms, stop %.1f ms, peak memory at the end %.1f MiB", session,
                   editToUpdateMs, stopMs, peakMemoryMiB());
      console.line("Host registrations before the session: %s", before.text().c_str());
      console.line("Host registrations after the session: %s", after.text().c_str());
      console.line("Host exit callbacks: %d (kept for the process)", after.exitCallbacks);
    }
    if (!(before == after)) console.line("[host] warning: the session left registrations behind");
  }

  if (interrupted && finalImage.width <= 0) {
    console.line("[host] %s before the render began: no image written",
                 interrupted == SIGINT ? "interrupted" : "terminated");
    return InterruptExitCode(interrupted);
  }
  if (!WriteImage(output.path, finalImage, &error)) return fail(error, &console);
  console.line("Wrote %s (%dx%d)", output.path.c_str(), finalImage.width, finalImage.height);
  {
    const std::string limit = finalProgress.limit() > 0 ? " of " + std::to_string(finalProgress.limit()) : "";
    console.line("Done: %d%s passes, %spaths/s, %.2f s rendering, %.2f s in all%s", finalProgress.pathsPerPixel(),
                 limit.c_str(),
                 shortNumber(finalProgress.pathsPerSecond(finalImage.width, finalImage.height, finalSeconds)).c_str(),
                 finalSeconds, secondsSince(runStart), interrupted ? " (interrupted)" : "");
  }
  return interrupted ? InterruptExitCode(interrupted) : 0;
}

}  // namespace tkjxhost
