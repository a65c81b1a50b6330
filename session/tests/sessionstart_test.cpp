// Whole ActiveShade sessions in the host stand-in: start, set-up, render thread, rows in the
// ActiveShade bitmap, end; the failed starts (missing engine, an exception at each stage,
// the unrecoverable error) and the end that undoes exactly the stages reached.
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/textures/bitmapwatch.h"
#include "platform/core/client.h"
#include "platform/core/tksceneloader.h"
#include "platform/maxsdk/folders.h"
#include "session/activeshadewindow.h"
#include "session/filewatcher.h"
#include "session/renderthread.h"
#include "session/tests/sessionfixture.h"
#include "testsupport/tempfolder.h"

namespace {

using SessionStartTest = sessiontest::SessionTest;

// The plugin libraries a session loads stay for the process, but the core renderer's plugin
// manager is a static object that would be destroyed after them at exit: the program unloads
// them after its last test.
class UnloadSessionLibraries : public ::testing::Environment {
 public:
  void TearDown() override {
    if (PluginManager* pm = theJxRenderer().getPluginManager()) pm->unloadAllLibraries(0);
  }
};
const ::testing::Environment* const unloadAtEnd = ::testing::AddGlobalTestEnvironment(new UnloadSessionLibraries);

TEST_F(SessionStartTest, AnActiveShadeSessionRunsEndToEnd) {
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(sessionStage, 10);
  EXPECT_EQ(activeRenderer, renderer);
  EXPECT_FALSE(registrations() == before);
  EXPECT_EQ(registrations().notifications, before.notifications + 7);
  EXPECT_EQ(registrations().nodeEvents, before.nodeEvents + 1);
  EXPECT_NE(renderer->watcherThread, nullptr);  // bitmap files are watched by default

  // One whole pass: the engine completes after one path per pixel. The window was told to
  // repaint through message 2098.
  ASSERT_TRUE(waitFor([&] { return renderer->imageCompleted.load(); })) << "no image arrived";
  EXPECT_TRUE(waitFor([&] { return host.renderManager().updates() > 0; }));
  Bitmap* bm = host.ReleaseBitmap();
  ASSERT_NE(bm, nullptr);
  host.Stop();

  // The rows arrived in the ActiveShade bitmap: the quad covers the left half (alpha 1), the
  // right half is background (alpha 0).
  EXPECT_EQ(imageDataArrived, 1);
  auto alphaAt = [&](int x, int y) {
    BMM_Color_fl c;
    bm->GetPixels(x, y, 1, &c);
    return c.a;
  };
  const int w = bm->Width(), h = bm->Height();
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 5) {
      if (x < w / 2 - 2) {
        EXPECT_NEAR(alphaAt(x, y), 1.0f, 1e-3) << x << "," << y;
      } else if (x > w / 2 + 2) {
        EXPECT_NEAR(alphaAt(x, y), 0.0f, 1e-3) << x << "," << y;
      }
    }
  bm->DeleteThis();

  expectCleanEnd();
  EXPECT_EQ(renderer->watcherThread, nullptr);
  EXPECT_EQ(endSteps(),
            (std::vector<std::string>{"stopRenderThread", "unregisterSceneCallbacks", "doneClient", "deleteImageWriter",
                                      "deleteFrameBuffer", "releaseSessionPlugins", "restoreWindow", "common"}));

  // The session's milestones in order, then the end counts. The warnings counted are those
  // the session logged: the core's own engine type meets the libraries' one when they are
  // first loaded.
  int warnings = 0;
  for (int i = firstLine; i < prog->getNumLogLines(); i++)
    if (prog->getLogTag(i) != 4 && prog->getLogLevel(i) >= 10000 && prog->getLogLevel(i) < 20000) warnings++;
  const std::vector<std::string> wanted = {"Loading Tesk plugins...",
                                           "Translating scene for Tesk...",
                                           "Building scene command queue...",
                                           "Waiting for image data...",
                                           "0 error(s), " + std::to_string(warnings) + " warning(s)",
                                           "================================"};
  size_t next = 0;
  std::string all;
  for (const std::string& l : lines()) {
    if (next < wanted.size() && l == wanted[next]) next++;
    all += l + "|";
  }
  EXPECT_EQ(next, wanted.size()) << "missing or out of order: " << (next < wanted.size() ? wanted[next] : "") << " in "
                                 << all;
  // The "done" texts replace the on-screen line only.
  for (const std::string& l : lines()) EXPECT_EQ(l.find("(done in"), std::string::npos) << l;
}

TEST_F(SessionStartTest, ASecondSessionReusesTheLoadedLibraries) {
  // The first session loads the libraries unless an earlier one of the plug-in's life did.
  int loadsAfterFirst = -1;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(host.Start(renderer));
    EXPECT_EQ(sessionStage, 10);
    EXPECT_EQ(pluginsLoaded, 1);
    if (i == 0) loadsAfterFirst = pluginLibraryLoads();
    EXPECT_EQ(pluginLibraryLoads(), loadsAfterFirst);
    host.Stop();
    expectCleanEnd();
  }
  // An end without a session undoes nothing.
  renderer->EndSession();
  EXPECT_TRUE(endSteps().empty());
  EXPECT_EQ(sessionStage, -1);
  // The second session loaded nothing and reported a clean run.
  ASSERT_GE(lines().size(), 2u);
  EXPECT_EQ(lines()[lines().size() - 2], "0 error(s), 0 warning(s)");
}

TEST_F(SessionStartTest, WithoutTheEnginePluginTheSessionStopsAtSetUp) {
  loadLibrariesOnce();
  PluginManager* pm = theJxRenderer().getPluginManager();
  std::vector<PluginDesc*> removed;
  while (PluginDesc* d = pm->getPluginDesc(kEnginePluginType)) {
    ASSERT_TRUE(pm->removeSystemPluginDesc(d, 0)) << "the engine type is not removable";
    removed.push_back(d);
  }
  ASSERT_TRUE(host.Start(renderer));
  for (PluginDesc* d : removed) pm->addSystemPluginDesc(d, 0);
  EXPECT_EQ(sessionStage, 2);
  EXPECT_EQ(renderer->renderThread, nullptr);
  EXPECT_TRUE(logged("Tesk JxEngine DLL not found."));
  host.Stop();
  EXPECT_EQ(endSteps(), (std::vector<std::string>{"releaseSessionPlugins", "restoreWindow", "common"}));
  expectCleanEnd();
  EXPECT_EQ(unrecoverableError, 0);
}

TEST_F(SessionStartTest, AnExceptionInAStartStageIsUnwoundFromThatStage) {
  const std::vector<std::string> tail = {"releaseSessionPlugins", "restoreWindow", "common"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    int stage;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {1, {"restoreWindow", "common"}},
      {2, with({})},
      {4, with({})},  // the frame buffer was never made
      {5, with({"deleteFrameBuffer"})},
      {6, with({"deleteImageWriter", "deleteFrameBuffer"})},
      {8, with({"doneClient", "deleteImageWriter", "deleteFrameBuffer"})},
      {9, with({"unregisterSceneCallbacks", "doneClient", "deleteImageWriter", "deleteFrameBuffer"})},
      {10,
       with({"stopRenderThread", "unregisterSceneCallbacks", "doneClient", "deleteImageWriter", "deleteFrameBuffer"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    injectStartFailure(c.stage);
    ASSERT_TRUE(host.Start(renderer));
    EXPECT_EQ(sessionStage, c.stage);
    EXPECT_TRUE(logged("Error during Tesk Jx initialization in stage " + std::to_string(c.stage) + "!"));
    host.Stop();
    EXPECT_EQ(endSteps(), c.steps);
    expectCleanEnd();
    EXPECT_EQ(unrecoverableError, 0);
  }
}

TEST_F(SessionStartTest, AfterAnUnrecoverableErrorNoSessionStarts) {
  // A failing end step makes the error unrecoverable; the lower steps still run.
  ASSERT_TRUE(host.Start(renderer));
  injectEndFailure("doneClient");
  host.Stop();
  EXPECT_EQ(unrecoverableError, 1);
  EXPECT_EQ(endSteps(),
            (std::vector<std::string>{"stopRenderThread", "unregisterSceneCallbacks", "doneClient", "deleteImageWriter",
                                      "deleteFrameBuffer", "releaseSessionPlugins", "restoreWindow", "common"}));
  expectCleanEnd();

  // The next session is refused.
  firstLine = prog->getNumLogLines();
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(sessionStage, 1);
  EXPECT_TRUE(logged(kUnrecoverableErrorText));
  EXPECT_EQ(renderer->renderThread, nullptr);
  host.Stop();
  EXPECT_EQ(endSteps(), (std::vector<std::string>{"restoreWindow", "common"}));
  expectCleanEnd();
  // The end reports the refusal as an error.
  EXPECT_TRUE(logged("1 error(s), 0 warning(s)"));
}

TEST_F(SessionStartTest, AutoStartOnLoadIsRefused) {
  autoStartAllowed = 0;
  ASSERT_TRUE(host.Start(renderer));
  autoStartAllowed = 1;
  EXPECT_EQ(sessionStage, 1);
  EXPECT_TRUE(logged("Auto-start on file load not supported by Tesk Jx.\n"));
  host.Stop();
  expectCleanEnd();
}

TEST_F(SessionStartTest, ASessionThatOnlyWritesASceneFileDoesNotRender) {
  // With render servers: the client starts on the configured port and ends with the session.
  setenv("TESK_JX_DR_PORT", "30000", 1);
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::distributed_rendering, 1);
  p.setInt(jxparams::tkscene_on, 1);
  p.setInt(jxparams::tkscene_dontRender, 1);
  testsupport::TempFolder dir;
  // No extension: the writer appends it.
  const std::string file = dir.file("scene");
  renderer->pblock->SetValue(jxparams::tkscene_fileName, 0, MSTR::FromUTF8(file.c_str()).data());
  const int flushes = globalCommandQueue().flushCount();
  const int starts = TUtils::clientStarts();
  ASSERT_TRUE(host.Start(renderer));
  unsetenv("TESK_JX_DR_PORT");
  EXPECT_EQ(sessionStage, 10);
  EXPECT_EQ(renderer->renderThread, nullptr);
  EXPECT_EQ(renderer->renderThreadFinished, 1);
  EXPECT_EQ(globalCommandQueue().flushCount(), flushes);
  EXPECT_FALSE(logged("Building scene command queue..."));
  // The translated scene was written and reads back; the engine plugin stays out of it.
  TUtils::TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(TUtils::readTksceneFile((file + ".tkscene").c_str(), doc, &error)) << error;
  ASSERT_EQ(doc.frames.size(), 1u);
  EXPECT_FALSE(doc.frames[0].plugins.empty());
  for (const TUtils::TkscenePluginText& plugin : doc.frames[0].plugins) EXPECT_NE(plugin.type, "JxEngine");
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "the ActiveShade window stays open";
  EXPECT_EQ(renderer->distributed, 1);
  EXPECT_EQ(TUtils::clientStarts(), starts + 1);
  EXPECT_TRUE(TUtils::clientRunning());
  EXPECT_EQ(TUtils::lastClientRecord().port, 30000);
  EXPECT_EQ(TUtils::lastClientRecord().broadcastPort, kDefaultDRBroadcastPort);
  host.Stop();
  EXPECT_FALSE(TUtils::clientRunning());
  EXPECT_EQ(endSteps().front(), "stopRenderThread");
  expectCleanEnd();
}

TEST_F(SessionStartTest, AProductionStartRendersNothingItself) {
  renderer->SetOwnerWnd(window);
  renderer->_beginSession(true);
  EXPECT_EQ(sessionStage, 10);
  EXPECT_EQ(renderer->productionMode, 1);
  EXPECT_EQ(sessionProductionMode, 1);
  EXPECT_EQ(renderer->renderThread, nullptr);  // production renders in Render
  EXPECT_EQ(renderer->warnUnsupportedOn, 0);
  EXPECT_EQ(renderer->warnNonPhysicalOn, 0);
  EXPECT_FLOAT_EQ(renderer->messageDelay, 2.0f);
  EXPECT_EQ(commandQueueDirect, 0);  // in process
  // Production puts the frame procedure in, and the end takes it out again.
  EXPECT_NE(GetWindowLongPtrW(window, GWLP_WNDPROC), before.windowProc);
  renderer->endSession();
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), before.windowProc);
  renderer->productionMode = 0;
  expectCleanEnd();
}

TEST_F(SessionStartTest, TheEndReportsTheRunsCountsAtTheirLevel) {
  struct Case {
    int errors, warnings;
    const char* text;
    int level;
  };
  for (const Case& c : {Case{0, 0, "0 error(s), 0 warning(s)", 20000}, Case{0, 2, "0 error(s), 2 warning(s)", 10000},
                        Case{1, 1, "1 error(s), 1 warning(s)", 0}}) {
    loadLibrariesOnce();
    ASSERT_TRUE(host.Start(renderer));
    for (int i = 0; i < c.errors; i++) renderer->progressFace()->error("%s", "an error");
    for (int i = 0; i < c.warnings; i++) renderer->progressFace()->warning("%s", "a warning");
    host.Stop();
    const int n = prog->getNumLogLines();
    ASSERT_GE(n, 2);
    EXPECT_STREQ(prog->getLogText(n - 2), c.text);
    EXPECT_EQ(prog->getLogLevel(n - 2), c.level);
    EXPECT_EQ(prog->getLogTag(n - 2), 4);
    EXPECT_STREQ(prog->getLogText(n - 1), "================================");
    EXPECT_EQ(prog->getLogLevel(n - 1), 20000);
    EXPECT_EQ(prog->getErrorCount() + prog->getWarningCount(), 0);  // reset for the next run
  }
}

TEST_F(SessionStartTest, DistributedRenderingSettings) {
  struct Case {
    int dr, inprocStored;
    int distributed, inProcess, forceDistributed;
  };
  // Without render servers the stored in-process switch decides; when it is off the image
  // comes from a local render server.
  for (const Case& c : {Case{0, 1, 0, 1, 0}, Case{0, 0, 1, 0, 1}, Case{1, 1, 1, 0, 1}}) {
    RendererParams p(renderer->pblock);
    p.setInt(jxparams::distributed_rendering, c.dr);
    p.setInt(jxparams::inprocRenderingStored, c.inprocStored);
    renderer->drSettingsRead = 0;
    renderer->readDRSettings();
    EXPECT_EQ(renderer->distributed, c.distributed) << c.dr << c.inprocStored;
    EXPECT_EQ(renderer->inProcess, c.inProcess) << c.dr << c.inprocStored;
    EXPECT_EQ(renderer->forceDistributed, c.forceDistributed) << c.dr << c.inprocStored;
    EXPECT_EQ(renderer->autoStartLocal, 1);
    EXPECT_EQ(PluginManagerUtils::global().distributedRendering, c.distributed);
    EXPECT_EQ(PluginManagerUtils::global().inProcessRendering, c.inProcess);
    // Read once per session.
    p.setInt(jxparams::distributed_rendering, 1 - c.dr);
    renderer->readDRSettings();
    EXPECT_EQ(renderer->distributed, c.distributed);
  }
  renderer->drSettingsRead = 0;
}

TEST_F(SessionStartTest, TheServerListFileFillsTheSessionsServerTables) {
  char tmpl[] = "/tmp/tkjx-fc-drcfg-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl, file = folder + "/teskjx_dr.cfg";
  IPathConfigMgr::GetPathConfigMgr()->SetDir(APP_PLUGCFG_DIR, MSTR::FromUTF8(folder).data());
  // A line longer than the reader's line is read in pieces and each piece is parsed on its
  // own: the long word must not overrun the word buffer, and neither piece is a server.
  std::ofstream(file) << "127.0.0.1 1 20206, 20210-20211\n"
                         "10.0.0.9 0 20300\n"
                         "localhost 1 port\n"
                      << std::string(600, 'x') << " on 20400\n"
                      << "AUTOSTART_local_slave 0\n"
                         "render_region_warning 0\n";
  struct Case {
    int dr;
    int servers, endpoints, autoStartLocal, distributed, inProcess;
  };
  // With render servers the file's local-host switch counts (off: no local server); without
  // them it is taken as on whatever the file says.
  for (const Case& c : {Case{1, 2, 4, 0, 1, 0}, Case{0, 0, 0, 1, 0, 1}}) {
    RendererParams(renderer->pblock).setInt(jxparams::distributed_rendering, c.dr);
    renderer->drSettingsRead = 0;
    renderer->readDRSettings();
    EXPECT_EQ(drServerNames.count(), c.servers) << c.dr;
    EXPECT_EQ(renderer->numServersFound, c.endpoints) << c.dr;
    EXPECT_EQ(renderer->autoStartLocal, c.autoStartLocal) << c.dr;
    EXPECT_EQ(renderer->renderRegionWarning, 0) << c.dr;
    EXPECT_EQ(renderer->distributed, c.distributed) << c.dr;
    EXPECT_EQ(renderer->inProcess, c.inProcess) << c.dr;
    EXPECT_EQ(renderer->forceDistributed, 0) << c.dr;
  }
  // The enabled servers and their ports in ascending order; "localhost" without a port text
  // gets the default one.
  RendererParams(renderer->pblock).setInt(jxparams::distributed_rendering, 1);
  renderer->drSettingsRead = 0;
  renderer->readDRSettings();
  ASSERT_EQ(drServerPorts.count(), 4);
  const int wantPorts[4] = {20206, 20210, 20211, 20206};
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(drServerPorts[i].address, "127.0.0.1");
    EXPECT_EQ(drServerPorts[i].port, wantPorts[i]);
  }
  renderer->drSettingsRead = 0;
  drServerNames.setCount(0);
  drServerPorts.setCount(0);
  std::remove(file.c_str());
  rmdir(folder.c_str());
}

TEST_F(SessionStartTest, AChangedWatchedFileIsHandedToTheMainThread) {
  char tmpl[] = "/tmp/tkjx-fc-watch-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl, file = folder + "/map.png";
  std::ofstream(file) << "old";
  // The file was last written long ago, so that the next write differs to the second.
  const timeval old[2] = {{std::time(nullptr) - 100, 0}, {std::time(nullptr) - 100, 0}};
  ASSERT_EQ(utimes(file.c_str(), old), 0);

  ASSERT_TRUE(host.Start(renderer));
  ASSERT_NE(renderer->watcherThread, nullptr);
  ASSERT_TRUE(BitmapWatchTables::global().watch(MSTR::FromUTF8(file).data(), nullptr, nullptr, kWatchBitmapBuffer));
  const int handled = fileChangesHandled();
  // The watcher rebuilds its wait list for the new folder before the file changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ofstream(file, std::ios::app) << "new";
  EXPECT_TRUE(waitFor([&] { return fileChangesHandled() > handled; }, 10000)) << "the change was not handed over";
  host.Stop();
  EXPECT_EQ(renderer->watcherThread, nullptr);
  EXPECT_EQ(BitmapWatchTables::global().recordCount(), 0);  // the session's tables are emptied
  std::remove(file.c_str());
  rmdir(folder.c_str());
}

TEST(SessionStartRegion, FrameBufferRegionsAreNormalised) {
  struct Case {
    Box2 in;
    int offsetX, offsetY;
    LONG x0, y0, x1, y1;
  };
  Box2 empty;
  empty.SetEmpty();
  const Case cases[] = {
      {empty, 0, 0, 0, 0, 639, 479},
      {Box2(IPoint2(0, 0), IPoint2(640, 480)), 0, 0, 0, 0, 639, 479},
      {Box2(IPoint2(10, 10), IPoint2(15, 15)), 0, 0, 10, 10, 25, 25},          // grown to 16 x 16
      {Box2(IPoint2(600, 400), IPoint2(700, 500)), 0, 0, 600, 400, 639, 479},  // clipped
      {Box2(IPoint2(-5, -5), IPoint2(100, 100)), 0, 0, 0, 0, 99, 99},          // cut at the image corner
      {Box2(IPoint2(110, 60), IPoint2(210, 160)), 100, 50, 10, 10, 109, 109},  // offset taken off
  };
  for (const Case& c : cases) {
    Box2 b = c.in;
    normalizeRegionBox(b, 640, 480, c.offsetX, c.offsetY);
    EXPECT_EQ(b.left, c.x0);
    EXPECT_EQ(b.top, c.y0);
    EXPECT_EQ(b.right, c.x1) << c.in.left << "," << c.in.top;
    EXPECT_EQ(b.bottom, c.y1) << c.in.left << "," << c.in.top;
  }
}

TEST(SessionStartEnvironment, InstallPathsAndPorts) {
  char out[64];
  setenv("TK_FC_BASE_x64", "/opt/tesk", 1);
  EXPECT_TRUE(readInstallPath("TK_FC_BASE", out, sizeof out));
  EXPECT_STREQ(out, "/opt/tesk");
  EXPECT_FALSE(readInstallPath("TK_FC_BASE", out, 5));  // does not fit
  unsetenv("TK_FC_BASE_x64");
  EXPECT_FALSE(readInstallPath("TK_FC_BASE", out, sizeof out));

  struct Case {
    const char* value;
    int port;
  };
  for (const Case& c : {Case{nullptr, 20206}, Case{"30000", 30000}, Case{"0x7530", 30000}, Case{"0", 20206},
                        Case{"65536", 20206}, Case{"-5", 20206}, Case{"port", 20206}}) {
    if (c.value)
      setenv("TK_FC_PORT", c.value, 1);
    else
      unsetenv("TK_FC_PORT");
    EXPECT_EQ(readEnvPort("TK_FC_PORT", kDefaultDRPort), c.port) << (c.value ? c.value : "unset");
  }
  unsetenv("TK_FC_PORT");
}

}  // namespace
