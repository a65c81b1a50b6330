// Fixture of the session tests: the host with both plug-ins, an ActiveShade window, a quad
// over the left half of the default view, the interactive renderer, and the host's
// registrations and render-progress log as they were before the test.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/activeshade.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/object.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "export/scene/exportstate.h"
#include "plugins/contract/pluginmanager.h"
#include "plugins/pluginmanagerutils.h"
#include "session/corerenderer.h"
#include "session/rendererparams.h"
#include "session/sessionsetup.h"
#include "session/sessionstart.h"
#include "session/tests/teskjxtest.h"

namespace sessiontest {

// What the host has registered for the session, to compare before and after.
struct Registrations {
  int notifications, nodeEvents, timeChanges, redraws, commandModes, actions;
  LONG_PTR windowProc;
  bool operator==(const Registrations&) const = default;
};

class SessionTest : public TeskJxHostTest {
 protected:
  void SetUp() override {
    TeskJxHostTest::SetUp();
    setenv("TESK30_JX_FOR_3DSMAX2013_PLUGINS_x64", TK_CORE_PLUGIN_DIR, 1);
    setenv("TESK_JX_TFB", "0", 1);
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(TeskJxMax::getImageWidth());
    ip->SetRendHeight(TeskJxMax::getImageHeight());
    window =
        CreateWindowExW(0, windowClass(), u"ActiveShade", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MaxHost::setActiveShadeHWnd(window);

    // A quad over the left half of the default view, 10 units in front of it.
    auto* quad = new TriObject();
    quad->mesh.setNumVerts(4);
    quad->mesh.setVert(0, -20, -20, -10);
    quad->mesh.setVert(1, 0, -20, -10);
    quad->mesh.setVert(2, 0, 20, -10);
    quad->mesh.setVert(3, -20, 20, -10);
    quad->mesh.setNumFaces(2);
    quad->mesh.faces[0].setVerts(0, 1, 2);
    quad->mesh.faces[1].setVerts(0, 2, 3);
    node = new INode();
    node->SetName(u"quad");
    node->SetObjectRef(quad);
    ip->GetRootNode()->AttachChild(node);

    renderer = createRenderer();
    ASSERT_NE(renderer, nullptr);
    RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 1);
    prog = getMaxRendProg();
    ASSERT_NE(prog, nullptr);
    // Counts of earlier tests' messages would enter this session's end report.
    prog->resetCounts();
    firstLine = prog->getNumLogLines();
    before = registrations();
  }

  void TearDown() override {
    host.Stop();
    if (renderer) renderer->DeleteThis();
    if (node) node->DeleteMe();
    if (window) DestroyWindow(window);
    unsetenv("TESK_JX_TFB");
    unrecoverableError = 0;
    TeskJxHostTest::TearDown();
  }

  static LPCWSTR windowClass() {
    static ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"TkSessionTestWindow";
      return RegisterClassExW(&wc);
    }();
    (void)atom;
    return u"TkSessionTestWindow";
  }

  // Runs a first session when no session of the process has loaded the plugin libraries yet,
  // so that the test sees the libraries as later sessions do.
  void loadLibrariesOnce() {
    if (pluginsLoaded) return;
    ASSERT_TRUE(host.Start(renderer));
    host.Stop();
    prog->resetCounts();
    firstLine = prog->getNumLogLines();
  }

  Registrations registrations() {
    IActionManager* am = GetCOREInterface()->GetActionManager();
    return {MaxNotifications::liveCount(),          MaxNodeEvents::registeredCount(), MaxHost::timeChangeCallbacks(),
            MaxHost::redrawViewsCallbacks(),        MaxHost::commandModeCallbacks(),  am ? am->liveActivations() : 0,
            GetWindowLongPtrW(window, GWLP_WNDPROC)};
  }

  // Keeps the window messages moving until pred holds (false after the timeout).
  static bool waitFor(const std::function<bool()>& pred, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      win32::dispatchPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // The session's lines of the render-progress log, from this test's first one.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (int i = firstLine; i < prog->getNumLogLines(); i++) out.push_back(prog->getLogText(i));
    return out;
  }
  bool logged(const std::string& text) const {
    for (const std::string& l : lines())
      if (l == text) return true;
    return false;
  }
  std::vector<std::string> endSteps() const {
    int n = 0;
    const char* const* steps = lastEndSteps(&n);
    return std::vector<std::string>(steps, steps + n);
  }

  void expectCleanEnd() {
    EXPECT_EQ(sessionStage, -1);
    EXPECT_EQ(endingSession, 0);
    EXPECT_EQ(activeRenderer, nullptr);
    EXPECT_EQ(sessionFrameBuffer(), nullptr);
    EXPECT_EQ(tfbImageWriter, nullptr);
    EXPECT_EQ(renderer->renderThread, nullptr);
    EXPECT_EQ(PluginManagerUtils::global().getPluginCount(), 0);
    EXPECT_EQ(SceneExportState::currentRenderer, nullptr);
    EXPECT_TRUE(registrations() == before) << "a host registration outlived the session";
  }

  ActiveShadeHost host;
  TeskJxMax* renderer = nullptr;
  INode* node = nullptr;
  HWND window = nullptr;
  TkMAXRendProg* prog = nullptr;
  int firstLine = 0;
  Registrations before{};
};

}  // namespace sessiontest
