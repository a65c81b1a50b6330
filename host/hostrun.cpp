// The host's side of a session, as 3ds Max plays it: load the plug-ins, open the scene, hand
// the interactive renderer to the ActiveShade window, pump the main thread's messages and the
// node-event cycles while the render thread delivers, apply the user's edits on time, end the
// session and save what the ActiveShade bitmap shows.
#include "host/hostrun.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

#include "host/imagefile.h"
#include "platform/maxsdk/activeshade.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/viewport.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/renderlog.h"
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
  void flush() {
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
      std::printf("[%s] %s\n", kind, text.c_str());
    }
    std::fflush(stdout);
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
  void flush() {
    std::vector<std::string> texts = TheLog()->texts();
    for (size_t i = printed_; i < texts.size(); i++) std::printf("[host] %s\n", texts[i].c_str());
    printed_ = texts.size();
    std::fflush(stdout);
  }
  void reset() { printed_ = TheLog()->texts().size(); }

 private:
  size_t printed_ = 0;
};

// A one-line progress bar on the terminal (only when standard error is one).
class TerminalBar {
 public:
  explicit TerminalBar(bool enabled) : enabled_(enabled && isatty(2)) {}
  void show(const std::string& title, int percent) {
    if (!enabled_) return;
    const int width = 30;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%-36.36s [%.*s%*s] %3d%%", title.c_str(), filled, "##############################",
                 width - filled, "", percent);
    std::fflush(stderr);
    shown_ = true;
  }
  void clear() {
    if (!enabled_ || !shown_) return;
    std::fprintf(stderr, "\r%78s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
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

int fail(const std::string& message) {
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

// out.png and 2 give out.2.png.
std::string sessionImageName(const std::string& output, int session) {
  const size_t dot = output.rfind('.');
  const size_t slash = output.rfind('/');
  const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? output.size() : dot;
  return output.substr(0, at) + "." + std::to_string(session) + output.substr(at);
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

int RunHost(const HostOptions& o, const HostPaths& paths) {
  // What the plug-in reads of its installation, unless the user's environment says otherwise.
  setenv("TESK30_JX_FOR_3DSMAX2013_PLUGINS_x64", paths.corePlugins.c_str(), 0);
  setenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", paths.mainFolder.c_str(), 0);
  // The image goes to the ActiveShade bitmap, which the host saves.
  setenv("TESK_JX_TFB", "0", 0);

  if (!fileExists(o.scene)) return fail("cannot read the scene file \"" + o.scene + "\"");
  if (!o.edits.empty() && !fileExists(o.edits)) return fail("cannot read the edit script \"" + o.edits + "\"");
  if (!o.output.empty()) {
    // Fail before rendering rather than after: the output must be writable. The write is started
    // and abandoned, which leaves whatever has the name as it was.
    win32::ReplacementFile probe;
    if (int err = probe.open(o.output))
      return fail("cannot write the image \"" + o.output + "\": " + std::strerror(err));
  }

  LogPrinter log(o.verbose);
  HostLogPrinter hostLog;
  TerminalBar bar(!o.quiet);
  std::unique_ptr<scenedesc::Scene> scene;
  HostTeardown teardown{paths, scene};
  TheProgressBar().setListener([&bar](const HostProgressBar::Event& e) {
    if (e.kind == HostProgressBar::kEnd)
      bar.clear();
    else
      bar.show(MSTR(e.title.c_str()).ToUTF8(), e.percent);
  });

  DllDir& dlls = TheDllDir();
  std::string error;
  for (const std::string* lib : {&paths.prodRender, &paths.teskJx}) {
    if (lib->empty() || !fileExists(*lib)) return fail("cannot find the plug-in library \"" + *lib + "\"");
    if (dlls.LoadDll(lib->c_str(), &error) < 0)
      return fail("cannot load the plug-in library \"" + *lib + "\": " + error);
  }
  // The production plug-in's render-progress log, shown as it grows.
  setLogListener(paths.prodRender, &LogPrinter::listener, &log);

  scene = scenedesc::LoadSceneFile(o.scene, &error);
  if (!scene) return fail(error);
  if (!o.edits.empty() && !scene->LoadEdits(o.edits, &error)) return fail(error);
  if (o.randomEdits > 0 && !loadRandomEdits(o, *scene, &error)) return fail(error);

  Interface* ip = GetCOREInterface();
  Renderer* renderer = interactiveRenderer(ip, &error);
  if (!renderer) return fail(error);
  if (IParamBlock2* pb = renderer->GetParamBlockByID(0)) {
    if (o.passes > 0) pb->SetValue(kMaxPathsPerPixel, 0, o.passes);
    // The engine's own time limit stays inside the host's.
    pb->SetValue(kMaxRenderTime, 0, float(o.seconds / 60.0));
  }
  MaxScript::defineFunction(u"teskJxImageComplete", [](Value** args, int count) -> Value* {
    // An image complete of a render begun before the last edits reached the session does not
    // count.
    if (editsTold) imageCompleteReason = count > 0 && args[0] ? args[0]->to_int() : -1;
    return &ok;
  });

  RgbaImage finalImage;
  HostWindows windows(ip->GetRendWidth(), ip->GetRendHeight());
  // ActiveShade shows the active viewport: a scene with a camera is seen through it.
  if (INode* camera = firstCamera(ip->GetRootNode())) {
    GetCOREInterface14()->GetActiveViewExp().SetViewCamera(camera);
    std::printf("Viewport camera: %s\n", MSTR(camera->GetName()).ToUTF8().c_str());
  }
  for (int session = 1; session <= o.sessions; session++) {
    const RegistrationCounts before = RegistrationCounts::now();
    const int loadsBefore = win32::loadLibraryCalls();
    imageCompleteReason = 0;
    ActiveShadeHost activeShade;
    std::printf("Session %d: ActiveShade %dx%d\n", session, ip->GetRendWidth(), ip->GetRendHeight());
    std::fflush(stdout);
    log.resetTimes();
    const auto begin = std::chrono::steady_clock::now();
    DefaultLight defaultLight = viewerLight();
    if (!activeShade.Start(renderer, nullptr, &defaultLight, 1)) return fail("the renderer has no interactive face");
    const auto start = std::chrono::steady_clock::now();
    const double peakAfterStart = peakMemoryMiB();
    double firstUpdateMs = -1.0;
    // From the first edit applied to the next display update, for the timings line.
    std::chrono::steady_clock::time_point editAt;
    int updatesAtEdit = -1;
    double editToUpdateMs = -1.0;
    scenedesc::EditScript& edits = scene->Edits();
    editsTold = session > 1 || edits.Done();
    MaxNodeEvents::setCycleListener(session == 1 ? cycleBegun : nullptr, &edits);
    while (true) {
      pumpMainThread();
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (session == 1 && edits.NextTime() <= elapsed) {
        // What the plug-in reports from here on counts only once it has been told of these.
        editsTold = false;
        imageCompleteReason = 0;
        std::string editError;
        const size_t ran = edits.Applied();
        if (edits.ApplyDue(elapsed, &editError) < 0 || !editError.empty())
          std::printf("[host] edit skipped: %s\n", editError.c_str());
        if (updatesAtEdit < 0 && edits.Applied() != ran) {
          editAt = std::chrono::steady_clock::now();
          updatesAtEdit = activeShade.renderManager().updates();
        }
        if (!o.quiet || edits.Count() <= 50)
          for (size_t k = ran + 1; k <= edits.Applied(); k++)
            std::printf("[host] edit %zu of %zu applied at %.2f s\n", k, edits.Count(), elapsed);
        if (edits.Done()) std::printf("[host] all %zu edits applied\n", edits.Count());
        editsTold = edits.Done() && !MaxNodeEvents::anyPending();
      }
      log.flush();
      hostLog.flush();
      // The ActiveShade window's display updates: one per image update the session posts.
      const int updates = activeShade.renderManager().updates();
      if (firstUpdateMs < 0 && updates > 0)
        firstUpdateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      if (updatesAtEdit >= 0 && editToUpdateMs < 0 && updates > updatesAtEdit)
        editToUpdateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - editAt).count();
      bar.show("Rendering (" + std::to_string(updates) + " updates)", int(100.0 * std::min(1.0, elapsed / o.seconds)));
      if (imageCompleteReason != 0) break;
      if (elapsed >= o.seconds) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    MaxNodeEvents::setCycleListener(nullptr, nullptr);
    bar.clear();
    const int displayUpdates = activeShade.renderManager().updates();
    Bitmap* bitmap = activeShade.ReleaseBitmap();
    const auto stopBegin = std::chrono::steady_clock::now();
    activeShade.Stop();
    // The free pages of the scene the session let go of go back to the system, as the
    // Windows heap decommits large free blocks; C's heap would keep them resident.
    malloc_trim(0);
    const double stopMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopBegin).count();
    pumpMainThread();
    log.flush();
    hostLog.flush();
    if (bitmap) {
      finalImage = ReadBitmap(*bitmap);
      std::printf("Session %d: %d image update(s)%s\n", session, displayUpdates,
                  imageCompleteReason != 0 ? ", image complete" : "");
      bitmap->DeleteThis();
    }
    if (o.sessionImages && !o.output.empty()) {
      const std::string name = sessionImageName(o.output, session);
      if (!WriteImage(name, finalImage, &error)) return fail(error);
      std::printf("Wrote %s (%dx%d)\n", name.c_str(), finalImage.width, finalImage.height);
    }
    const RegistrationCounts after = RegistrationCounts::now();
    if (o.verbose) {
      std::printf("Session %d: %d library load(s)\n", session, win32::loadLibraryCalls() - loadsBefore);
      std::printf(
          "Session %d: BeginSession %.1f ms, translation %.1f ms, first image update %.1f ms, peak memory "
          "%.1f MiB\n",
          session, std::chrono::duration<double, std::milli>(start - begin).count(), log.translationMs(), firstUpdateMs,
          peakAfterStart);
      std::printf("Session %d: edit to image update %.1f ms, stop %.1f ms, peak memory at the end %.1f MiB\n", session,
                  editToUpdateMs, stopMs, peakMemoryMiB());
      std::printf("Host registrations before the session: %s\n", before.text().c_str());
      std::printf("Host registrations after the session: %s\n", after.text().c_str());
      std::printf("Host exit callbacks: %d (kept for the process)\n", after.exitCallbacks);
    }
    if (!(before == after)) std::printf("[host] warning: the session left registrations behind\n");
    std::fflush(stdout);
  }

  if (!o.output.empty()) {
    if (!WriteImage(o.output, finalImage, &error)) return fail(error);
    std::printf("Wrote %s (%dx%d)\n", o.output.c_str(), finalImage.width, finalImage.height);
  }
  return 0;
}

}  // namespace tkjxhost
