// The render session steps against the core stand-in, the frame-buffer choice, the feature
// codes, and the local render server with a real child process: a script named tesk.exe in
// a temporary main folder that records what it was started with and, as the server, runs
// this test program's fake-server case, which holds the port's server mutex.
#include "session/renderthread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "foundation/threadcount.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/folders.h"
#include "platform/prodrender/sharedinstances.h"
#include "platform/prodrender/texturecache.h"
#include "platform/win32/environment.h"
#include "platform/win32/handles.h"
#include "platform/win32/messages.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "platform/win32/window.h"
#include "session/corerenderer.h"
#include "session/teskjxmax.h"
#include "session/tests/renderthreadtest.h"

namespace {

// The fake server, the probe below and isLocalRenderServerRunning() must agree on this name. It
// carries the port, so servers on different ports do not see each other.
std::string mutexName(int port) { return "Global\\TeskServerMutex_OnPort_" + std::to_string(port); }

// Opens an existing mutex and does not create one, so asking leaves the answer unchanged. The
// handle is closed at once because an open handle would itself keep the mutex alive after its
// holder is gone.
bool mutexExists(int port) {
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, mutexName(port).c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
}

// A port of this test process (30000 and up), so that runs side by side do not share a mutex.
int testPort(int offset) { return 30000 + (static_cast<int>(getpid()) % 8000) * 4 + offset; }

// readlink does not write a terminating null, so the string is built from the returned length. A
// failed read gives an empty string.
std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A file that cannot be opened gives an empty list, so callers check the size before they index.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Sets an environment variable for the test's lifetime (null removes it) and restores it.
class ScopedEnv {
 public:
  // The old value is copied before the new one is set, since the pointer from getenv may not
  // survive the change. had_ keeps a variable that was unset apart from one that was set but
  // empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    SetEnvironmentVariableA(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A main folder with the fake tesk.exe; the server tables and the wait restored afterwards.
class RenderThreadServerTest : public ::testing::Test {
 protected:
  // Builds a fresh folder for each test. The log path and the path of this test program are
  // written into the script as text, while the port and the mode reach it at run time through its
  // arguments and environment.
  void SetUp() override {
    char tmpl[] = "/tmp/tkjx-fb-server-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    log = folder + "/started.txt";
    const std::string script = folder + "/tesk.exe";
    // The script logs its own path, each argument, the working directory and the asset paths, one
    // per line. In mutex mode it strips the prefix from its second argument, so -portNumber=30000
    // becomes 30000, and turns into this test program. exec keeps the process id, so terminating
    // the started process also ends the mutex holder. The temporary stream closes at the end of
    // the statement, so the file is complete before it is run.
    std::ofstream(script)
        << "#!/bin/sh\n"
           "{ echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; pwd; echo \"$TESK_ASSETS_PATH\"; } > \""
        << log
        << "\"\n"
           "if [ \"$TK_FAKE_SERVER_MODE\" = mutex ]; then\n"
           "  TK_FAKE_SERVER_PORT=\"${2#-portNumber=}\" exec \""
        << selfPath()
        << "\" --gtest_filter=RenderThreadFakeServer.DISABLED_Serve --gtest_also_run_disabled_tests"
           " >/dev/null 2>&1\n"
           "fi\n"
           "exec sleep 30\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // Both lists are global. They start empty so that the tests can compare exact counts.
    drServerNames.setCount(0);
    drServerPorts.setCount(0);
  }
  void TearDown() override {
    // The child is ended and waited for before its files are removed, and the handle is cleared so
    // that the next test does not find a server process from this one.
    if (localServerProcess) {
      TerminateProcess(localServerProcess, 1);
      WaitForSingleObject(localServerProcess, 5000);
      CloseHandle(localServerProcess);
      localServerProcess = nullptr;
    }
    localServerWait = LocalServerWait();
    drServerNames.setCount(0);
    drServerPorts.setCount(0);
    IPathConfigMgr::GetPathConfigMgr()->ClearMapDirs();
    std::remove(log.c_str());
    // rmdir removes only an empty folder, so the log and the script have to go first.
    std::remove((folder + "/tesk.exe").c_str());
    rmdir(folder.c_str());
  }
  // Each match adds one, so a server listed twice gives 2 and fails a check for 1.
  int localEntries(int port) const {
    int n = 0;
    for (const TUtils::DRServerPort& e : drServerPorts) n += std::string(e.address) == "127.0.0.1" && e.port == port;
    return n;
  }
  std::string folder, log;
};

}  // namespace

// Run only as the child of the server tests: holds the server mutex of the port it was given
// until it is terminated (30 s at most).
TEST(RenderThreadFakeServer, DISABLED_Serve) {
  const char* port = std::getenv("TK_FAKE_SERVER_PORT");
  // Without the port there is nothing to hold, as when someone runs the disabled tests by hand.
  if (!port) GTEST_SKIP();
  // The mutex is created without being owned. That is enough, because the checks ask whether the
  // name exists and not who has locked it.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName(std::atoi(port)).c_str());
  ASSERT_NE(mutex, nullptr);
  for (int i = 0; i < 300; i++) Sleep(100);
  CloseHandle(mutex);
}

// Leading blanks and hexadecimal are accepted: 0x7530 is 7*4096 + 5*256 + 3*16 = 30000. Values
// outside 1 to 65535, text that is no number and a number with something after it all give the
// default 20206.
TEST(RenderThreadServerPort, PortFromTheEnvironment) {
  struct Case {
    const char* value;
    int port;
  } cases[] = {{nullptr, 20206}, {"30000", 30000}, {" 30001", 30001}, {"0x7530", 30000},
               {"0", 20206},     {"-5", 20206},    {"65536", 20206},  {"123456789", 20206},
               {"abc", 20206},   {"300 x", 20206}, {"65535", 65535}};
  for (const Case& c : cases) {
    ScopedEnv env("TESK_JX_DR_PORT", c.value);
    EXPECT_EQ(localServerPort(), c.port) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(RenderThreadServerTest, TheServerMutexTellsARunningServer) {
  // Tests that use a port take different offsets from 0 to 3, the four ports set aside for one
  // process id. Process 12345 gets 30000 + 4345*4 = 47380 as its base, so this test would use
  // 47381.
  const int p = testPort(1);
  ScopedEnv port("TESK_JX_DR_PORT", std::to_string(p).c_str());
  EXPECT_FALSE(isLocalRenderServerRunning());
  EXPECT_FALSE(mutexExists(p));  // the check leaves no mutex behind
  HANDLE held = CreateMutexA(nullptr, FALSE, mutexName(p).c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(isLocalRenderServerRunning());
  // This was the last open handle, so the system drops the mutex and the name is gone at once.
  CloseHandle(held);
  EXPECT_FALSE(isLocalRenderServerRunning());
}

TEST_F(RenderThreadServerTest, StartsTheServerOnTheConfiguredPortOnce) {
  ScopedEnv mainFolder("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", folder.c_str());
  const int p = testPort(0);
  ScopedEnv port("TESK_JX_DR_PORT", std::to_string(p).c_str());
  ScopedEnv mode("TK_FAKE_SERVER_MODE", "mutex");
  // The two folders come back as the fifth line of the log, joined by a semicolon and converted
  // from UTF-16 to UTF-8.
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/a");
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/b\u00e9");
  ASSERT_FALSE(mutexExists(p));

  // The list of started processes is shared by the whole program, so the test compares against its
  // length at this point.
  const size_t started = win32::startedProcesses().size();
  ASSERT_TRUE(addLocalServerToList());
  ASSERT_NE(localServerProcess, nullptr);
  // Checked without a delay: the call has to wait until the server holds its mutex before it
  // returns.
  EXPECT_TRUE(mutexExists(p));
  EXPECT_TRUE(isLocalRenderServerRunning());
  ASSERT_EQ(win32::startedProcesses().size(), started + 1);
  EXPECT_EQ(win32::startedProcesses().back().showWindow, 6);

  // What the child was started with.
  const std::vector<std::string> lines = readLines(log);
  // The script writes its log before it becomes the server, so the log is complete once the mutex
  // exists. Five lines are the script path, two arguments, the working directory and the asset
  // paths.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 9), "/tesk.exe");
  EXPECT_EQ(lines[1], "-server");
  EXPECT_EQ(lines[2], "-portNumber=" + std::to_string(p));
  char cwd[4096];
  // The folder is resolved first, so a symbolic link in the temporary path does not make the
  // comparison fail.
  ASSERT_NE(realpath(folder.c_str(), cwd), nullptr);
  EXPECT_EQ(lines[3], cwd);
  EXPECT_EQ(lines[4], "/maps/a;/maps/b\xc3\xa9");

  ASSERT_EQ(drServerNames.count(), 1);
  EXPECT_STREQ(drServerNames[0].address, "127.0.0.1");
  EXPECT_EQ(localEntries(p), 1);

  // Again: the server runs and the list holds it; nothing is started or added.
  ASSERT_TRUE(addLocalServerToList());
  EXPECT_EQ(win32::startedProcesses().size(), started + 1);
  EXPECT_EQ(drServerPorts.count(), 1);
  EXPECT_EQ(drServerNames.count(), 1);
}

TEST_F(RenderThreadServerTest, AServerThatNeverComesUpIsListedAfterTheWait) {
  ScopedEnv mainFolder("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", folder.c_str());
  const int p = testPort(2);
  ScopedEnv port("TESK_JX_DR_PORT", std::to_string(p).c_str());
  // With any mode but mutex the script just sleeps, so the process lives on while the mutex does
  // not appear.
  ScopedEnv mode("TK_FAKE_SERVER_MODE", "none");
  // Shortens the wait to 5 polls of 20 ms, about 100 ms in all. TearDown puts the normal values
  // back.
  localServerWait.polls = 5;
  localServerWait.periodMs = 20;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(addLocalServerToList());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // One millisecond of slack allows for rounding in the timers.
  EXPECT_GE(ms, 5 * 20 - 1);
  ASSERT_NE(localServerProcess, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(localServerProcess, &code));
  // The server is slow, not dead: it must be left running and still be listed, so that it can be
  // used once it is ready.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_FALSE(mutexExists(p));
  EXPECT_EQ(localEntries(p), 1);
}

TEST_F(RenderThreadServerTest, NoMainFolderStartsNothing) {
  // The variable is removed for this test, even if the machine running it has one set. Without a
  // folder the call must fail and leave both the list and the process handle untouched.
  ScopedEnv mainFolder("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", nullptr);
  ScopedEnv port("TESK_JX_DR_PORT", std::to_string(testPort(3)).c_str());
  EXPECT_FALSE(startLocalRenderServer());
  EXPECT_FALSE(addLocalServerToList());
  EXPECT_EQ(drServerPorts.count(), 0);
  EXPECT_EQ(localServerProcess, nullptr);
}

// The size includes the terminating null. The full text has 15 characters, so 16 bytes hold it
// all, 15 bytes lose the last letter, and 1 byte leaves room for the null alone.
TEST_F(RenderThreadServerTest, AssetPathsStayInTheBuffer) {
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/a");
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/b");
  char buf[32];
  struct Case {
    int size;
    const char* text;
  } cases[] = {
      {32, "/maps/a;/maps/b"}, {16, "/maps/a;/maps/b"}, {15, "/maps/a;/maps/"}, {8, "/maps/a"}, {4, "/ma"}, {1, ""}};
  for (const Case& c : cases) {
    // The buffer is filled with a marker, so a write past the given size shows up as a changed
    // byte right behind it. At size 32 there is no such byte to look at.
    std::memset(buf, 'x', sizeof(buf));
    getAssetPaths(buf, c.size);
    EXPECT_STREQ(buf, c.text) << c.size;
    if (c.size < 32) {
      EXPECT_EQ(buf[c.size], 'x') << c.size;
    }
  }
  // A folder cut by the buffer ends on a whole character.
  IPathConfigMgr::GetPathConfigMgr()->ClearMapDirs();
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/m\u00e9\u00e9");
  // Each accented letter takes two bytes. Size 5 leaves 4 bytes for text, just enough for the
  // first one. Size 6 leaves 5, which would split the second, so it is dropped whole. Size 7 fits
  // both.
  getAssetPaths(buf, 5);
  EXPECT_STREQ(buf, "/m\xc3\xa9");
  getAssetPaths(buf, 6);
  EXPECT_STREQ(buf, "/m\xc3\xa9");
  getAssetPaths(buf, 7);
  EXPECT_STREQ(buf, "/m\xc3\xa9\xc3\xa9");
  IPathConfigMgr::GetPathConfigMgr()->ClearMapDirs();
  // With no folders the text from the call before must be replaced by an empty string.
  getAssetPaths(buf, 32);
  EXPECT_STREQ(buf, "");
}

// ---- The render session against the core stand-in ----

namespace {

using namespace jxparams;

// A render-region parameter whose read fails.
class ThrowingParam : public TUtils::TeskPluginParameter {
 public:
  const char* getName() override { return "rgn_top"; }
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamFloat; }
  // Name and type answer normally, so the failure comes at the moment the value is read.
  float getFloat(int, double) override { throw TUtils::ExceptionMsg("region unreadable"); }
};

// Index of the first line at or after from that contains text; -1 when none.
int findLine(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  // A negative start is raised to 0, so the result of a failed search can be passed on as the next
  // start.
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); i++)
    if (lines[static_cast<size_t>(i)].find(text) != std::string::npos) return i;
  return -1;
}

// The renderer shows its image in the production renderer's frame buffer, whose switch is on;
// the engine renders one pass of a small image and completes.
class RenderThreadSessionTest : public renderthreadtest::RendererTest {
 protected:
  // The base class comes first because it provides the renderer and the production renderer used
  // here. Most of what follows changes global state, which TearDown has to put back.
  void SetUp() override {
    renderthreadtest::RendererTest::SetUp();
    production()->setFrameBuffer(&tfb);
    renderer->productionBlock(15)->SetValue(170, 0, 1);
    GetCOREInterface()->AssignRenderer(RS_Production, production());
    renderer->SetIIRenderMgr(&mgr);
    // A tiny image and one path per pixel let the engine complete quickly.
    interactiveImageWidth = 32;
    interactiveImageHeight = 24;
    theJxRenderer().renderLocally = 1;
    theDistRend().init(&theJxRenderer(), nullptr);  // as the session start does
    engine()->setProductionMode(1);
    engine()->setMaxPathsPerPixel(1);
  }
  // Puts the globals back for later tests and detaches the frame buffer and the manager, which are
  // members of this fixture and would otherwise be pointed to after their end. The base class
  // cleans up last because the renderers are still needed until then.
  void TearDown() override {
    engine()->setProductionMode(0);
    engine()->setMaxPathsPerPixel(0);
    interactiveImageWidth = 320;
    interactiveImageHeight = 240;
    activeTFB = nullptr;
    activeTFBCallback = nullptr;
    unrecoverableError = 0;
    renderer->SetIIRenderMgr(nullptr);
    production()->setFrameBuffer(nullptr);
    renderthreadtest::RendererTest::TearDown();
  }
  static TUtils::JxEngine* engine() { return theJxRenderer().getEngine(); }

  TUtils::TeskTFB tfb{nullptr};
  IIRenderMgr mgr;
  TkMAXRendProg prog;
};

}  // namespace

TEST_F(RenderThreadSessionTest, StepsRunInOrderAndTheImageReachesTheFrameBuffer) {
  // These counters run on across tests, so the checks below compare with the values before the
  // session.
  const int framesEnded = theDistRend().sender.framesEnded();
  const int renders = textureCacheStats().activeRenders;
  {
    JxRenderSession s(renderer, &prog);
    runRenderSession(s);
    EXPECT_NE(s.result, 0);
    EXPECT_EQ(s.sendClose, 1);
    EXPECT_EQ(s.texCacheHolder, nullptr);
  }
  const std::vector<std::string> lines = renderthreadtest::logLines(prog);
  const char* const order[] = {"[JxRenderSession::renderBegin()] sendClose=1",
                               "Starting render sequence.",
                               "[JxRenderSession::renderBegin] Calling beginSequence()",
                               "[JxRenderSession::frameBegin] Calling beginFrame()",
                               "========================",
                               "Starting frame 0.",
                               "[JxRenderSession::renderImage] Calling renderImage()",
                               "[JxRenderSession::frameEnd] Calling endFrame()",
                               "[JxRenderSession::renderEnd] Calling endSequence()"};
  // Each text is searched for after the line of the one before, which proves the order and not
  // just the presence. When one is missing, the position stays where it was, so the remaining
  // texts are still checked.
  int at = -1;
  for (const char* text : order) {
    const int i = findLine(lines, text, at + 1);
    EXPECT_GT(i, at) << text;
    at = std::max(at, i);
  }
  EXPECT_GE(tfb.imagesBegun(), 1);
  EXPECT_GE(engine()->passesDone(), 1);
  EXPECT_EQ(theDistRend().sender.framesEnded(), framesEnded + 1);
  EXPECT_EQ(theDistRend().sequence, nullptr);
  EXPECT_EQ(activeTFB, nullptr);
  EXPECT_EQ(activeTFBCallback, nullptr);
  EXPECT_EQ(textureCacheStats().activeRenders, renders);
  EXPECT_EQ(unrecoverableError, 0);
  EXPECT_EQ(theDistRend().progress, nullptr);  // the render's progress face is not kept
}

TEST_F(RenderThreadSessionTest, AFailedBeginSkipsTheMiddleStepsButEndsTheRender) {
  // The size is read when the session begins its sequence, so begin fails there and result stays
  // 0.
  interactiveImageWidth = 0;  // the core refuses an empty image
  const int framesEnded = theDistRend().sender.framesEnded();
  {
    JxRenderSession s(renderer, &prog);
    runRenderSession(s);
    EXPECT_EQ(s.result, 0);
  }
  const std::vector<std::string> lines = renderthreadtest::logLines(prog);
  EXPECT_GE(findLine(lines, "Calling beginSequence()"), 0);
  EXPECT_EQ(findLine(lines, "Calling beginFrame()"), -1);
  EXPECT_EQ(findLine(lines, "Calling renderImage()"), -1);
  EXPECT_EQ(findLine(lines, "Calling endFrame()"), -1);
  // Render end still has to run after a failed begin, since begin has already set up global state
  // such as the sequence pointer checked below.
  EXPECT_GE(findLine(lines, "Calling endSequence()"), 0);
  // No frame was begun, so no frame end may be counted either.
  EXPECT_EQ(theDistRend().sender.framesEnded(), framesEnded);
  EXPECT_EQ(theDistRend().sequence, nullptr);
  EXPECT_EQ(activeTFBCallback, nullptr);
}

TEST_F(RenderThreadSessionTest, AnExceptionInFrameBeginSkipsRenderEndButFreesTheRecord) {
  TUtils::TeskPlugin* os = make("output_settings", "SettingsOutput");
  ASSERT_NE(os, nullptr);
  // The parameter is read in frame begin, after render begin has succeeded. That places the
  // exception between the two steps.
  os->setParameter(ParamRegistry::add(new ThrowingParam()));
  const int renders = textureCacheStats().activeRenders;
  {
    JxRenderSession s(renderer, &prog);
    runRenderSession(s);
    // The result tells of render begin alone; the later failure shows in unrecoverableError. The
    // checks stand inside the block because the session's destructor does the cleanup that render
    // end missed.
    EXPECT_NE(s.result, 0);
    EXPECT_NE(theDistRend().sequence, nullptr);  // render end did not run
    EXPECT_EQ(textureCacheStats().activeRenders, renders + 1);
  }
  EXPECT_EQ(unrecoverableError, 1);
  const std::vector<std::string> lines = renderthreadtest::logLines(prog);
  const int error = findLine(lines, "[TeskJxMax::renderThreadProc] Exception occurred in rendering thread.");
  EXPECT_GE(error, 0);
  EXPECT_GT(findLine(lines, "[TeskJxMax::renderThreadProc] Rendering failed"), error);
  EXPECT_EQ(findLine(lines, "Calling renderImage()"), -1);
  EXPECT_EQ(findLine(lines, "Calling endSequence()"), -1);
  EXPECT_GT(prog.getErrorCount(), 0);
  // The record went with the session all the same.
  EXPECT_EQ(theDistRend().sequence, nullptr);
  EXPECT_EQ(textureCacheStats().activeRenders, renders);
  // The renderer no longer reports to the freed record.
  const int errors = prog.getErrorCount();
  // A report from a render host arriving now must not reach the progress object through the old
  // record, so the error count stays the same.
  theJxRenderer().hostFailed(1, "10.0.0.9");
  EXPECT_EQ(prog.getErrorCount(), errors);
  // Render end was skipped, so the renderer's sequence is still open and is closed here by hand.
  theJxRenderer().endSequence();
}

TEST_F(RenderThreadSessionTest, TheThreadRendersAndFinishes) {
  const int begun = tfb.imagesBegun();
  // The thread sets this flag as it finishes, so it is cleared before each run.
  renderer->renderThreadFinished = 0;
  HANDLE thread = CreateThread(nullptr, 0, renderThreadProc, renderer, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(renderer->renderThreadFinished, 1);
  EXPECT_GT(tfb.imagesBegun(), begun);
  EXPECT_EQ(unrecoverableError, 0);

  // Aborted before it began: nothing renders.
  const int again = tfb.imagesBegun();
  renderer->setAbort(1);
  renderer->renderThreadFinished = 0;
  // Called directly on the test's own thread. An aborted run must still set the finished flag, or
  // whoever waits for it would wait in vain.
  EXPECT_EQ(renderThreadProc(renderer), 0u);
  renderer->setAbort(0);
  EXPECT_EQ(renderer->renderThreadFinished, 1);
  EXPECT_EQ(tfb.imagesBegun(), again);
}

TEST_F(RenderThreadSessionTest, FrameBufferChoice) {
  int sendClose = 0;
  // Both calls return the same buffer; the second argument decides whether sendClose is set. It is
  // reset between them because the function leaves it alone when it has nothing to set.
  EXPECT_EQ(chooseFrameBuffer(renderer, false, sendClose), &tfb);
  EXPECT_EQ(sendClose, 1);
  sendClose = 0;
  EXPECT_EQ(chooseFrameBuffer(renderer, true, sendClose), &tfb);
  EXPECT_EQ(sendClose, 0);
  {
    // The environment variable overrules the switch in the parameter block, which is still on
    // here.
    ScopedEnv off("TESK_JX_TFB", "0");
    EXPECT_EQ(chooseFrameBuffer(renderer, false, sendClose), nullptr);
    EXPECT_EQ(sendClose, 0);
    // The session's render begin takes the bitmap path.
    renderer->inProcess = 1;
    JxRenderSession s(renderer, &prog);
    // The steps are called by hand, so the matching renderEnd() below is needed to release what
    // begin took.
    EXPECT_NE(s.renderBegin(), 0);
    EXPECT_EQ(activeTFB, nullptr);
    EXPECT_EQ(activeTFBCallback, nullptr);
    EXPECT_EQ(s.sendClose, 0);
    ASSERT_NE(s.sequence, nullptr);
    // Without a frame buffer the image goes to the renderer's own receiver, and the frame-buffer
    // callback stays null.
    EXPECT_EQ(s.sequence->regionDone, renderer->regionDoneFace());
    EXPECT_EQ(s.sequence->serverNames, &drServerNames);
    EXPECT_EQ(s.sequence->hostList.ports, &drServerPorts);
    EXPECT_EQ(s.sequence->drUseLocalhost.inProcess, 1);
    EXPECT_EQ(s.sequence->tfb.tfbCallback, nullptr);
    s.renderEnd();
    renderer->inProcess = 0;
  }
  // The environment variable is restored by now, so this tests the parameter switch alone.
  renderer->productionBlock(15)->SetValue(170, 0, 0);
  EXPECT_EQ(chooseFrameBuffer(renderer, false, sendClose), nullptr);
  EXPECT_EQ(chooseFrameBuffer(renderer, true, sendClose), nullptr);
  EXPECT_EQ(sendClose, 0);
}

TEST_F(RenderThreadSessionTest, ThreadCount) {
  IParamBlock2* system = renderer->productionBlock(11);
  ASSERT_NE(system, nullptr);
  renderer->inProcess = 1;
  system->SetValue(247, 0, 6);
  EXPECT_EQ(renderThreadCount(renderer), 6);
  // Zero means automatic: one thread fewer than the machine offers, but at least one.
  system->SetValue(247, 0, 0);
  EXPECT_EQ(renderThreadCount(renderer), std::max(1, TUtils::getNumThreads() - 1));
  // When the host switches multithreading off, its own count of 4 does not matter and one thread
  // is used.
  MaxHost::setRendMultiThread(false, 4);
  EXPECT_EQ(renderThreadCount(renderer), 1);
  MaxHost::setRendMultiThread(true, 4);
  renderer->inProcess = 0;
  // Outside in-process rendering the setting of 6 is ignored.
  system->SetValue(247, 0, 6);
  EXPECT_EQ(renderThreadCount(renderer), 1);
}

TEST_F(RenderThreadSessionTest, FeatureCodes) {
  TkTrackingService service;
  auto* tracker = static_cast<ITkFeatureTracking*>(service.newInterface(ITkFeatureTracking::kInterfaceID));
  ASSERT_NE(tracker, nullptr);
  // Reads what was tracked and then resets the service, so each check sees just the codes of the
  // report before it.
  auto codes = [&] {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < service.numTracked(); i++) out.push_back({service.trackedCode(i), service.trackedValue(i)});
    service.reset();
    return out;
  };
  using Codes = std::vector<std::pair<int, int>>;
  ASSERT_TRUE(params.setInt(engine_type, engineCUDA));
  renderer->inProcess = 0;
  reportFeatureUsage(renderer, tracker);
  EXPECT_EQ(codes(), (Codes{{1402, -1}}));
  // Production mode moves the engine code up by 20, from 1402 to 1422.
  renderer->productionMode = 1;
  reportFeatureUsage(renderer, tracker);
  EXPECT_EQ(codes(), (Codes{{1422, -1}}));
  renderer->productionMode = 0;

  renderer->inProcess = 1;
  renderer->distributed = 1;
  // The number of servers is the value sent with code 1441; the other codes carry -1.
  renderer->numServersFound = 3;
  ASSERT_TRUE(params.setInt(stereo_type, 9));
  ASSERT_TRUE(params.setInt(stereo_followHeadset, 1));
  ASSERT_TRUE(params.setInt(output_layout, 1));
  ASSERT_TRUE(params.setInt(coherentTracing, 1));
  ASSERT_TRUE(params.setInt(lowGPUThreadPriority, 1));
  reportFeatureUsage(renderer, tracker);
  EXPECT_EQ(codes(),
            (Codes{{1402, -1}, {1440, -1}, {1441, 3}, {1458, -1}, {1470, -1}, {1471, -1}, {1472, -1}, {1473, -1}}));
  // The CPU engine reports no GPU switches; a stereo type outside 8-11 does not follow a headset.
  ASSERT_TRUE(params.setInt(engine_type, engineCPU));
  // The stereo code follows the type: 9 gave 1458 and 1 gives 1450. The headset and GPU switches
  // are still set from before, yet 1470, 1472 and 1473 disappear, while 1471 for the output layout
  // stays.
  ASSERT_TRUE(params.setInt(stereo_type, 1));
  renderer->distributed = 0;
  reportFeatureUsage(renderer, tracker);
  EXPECT_EQ(codes(), (Codes{{1400, -1}, {1440, -1}, {1450, -1}, {1471, -1}}));
  renderer->inProcess = 0;
}

TEST_F(RenderThreadSessionTest, ClosesTheActiveShadeWindowWhenTheFrameBufferWentAway) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TkRenderThreadTestOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  sessionOwnerWnd = owner;
  // The window is closed in one case alone: the frame buffer is not shown and the session is not
  // already ending. sendClose is 1 in all three cases, so it does not decide this by itself.
  struct Case {
    bool frameBufferShown;
    int ending;
    bool closed;
  } cases[] = {{false, 0, true}, {true, 0, false}, {false, 1, false}};
  for (const Case& c : cases) {
    tfb.show(c.frameBufferShown ? 1 : 0);
    endingSession = c.ending;
    {
      JxRenderSession s(renderer, &prog);
      runRenderSession(s);
      EXPECT_EQ(s.sendClose, 1);
    }
    MSG msg;
    // The close request must be posted, not sent, to be found in the queue. Taking it out keeps it
    // from counting for the next case and from reaching DefWindowProcW, which would destroy the
    // owner window.
    EXPECT_EQ(PeekMessageW(&msg, owner, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE, c.closed)
        << c.frameBufferShown << c.ending;
  }
  endingSession = 0;
  sessionOwnerWnd = nullptr;
  DestroyWindow(owner);
}

namespace {

// An image receiver that fails at the first image.
class FailingRegionDone : public TUtils::RegionDoneCallback {
 public:
  // The exception starts inside the engine's rendering, after begin and frame begin have
  // succeeded. The other methods do nothing.
  void beginImage(PluginBase*) override { throw TUtils::ExceptionMsg("no image"); }
  TUtils::TkRegionData* newRegionData() override { return nullptr; }
  void deleteRegionData(TUtils::TkRegionData*) override {}
  void resetRegionData(TUtils::TkRegionData*) override {}
  void rowsUpdated(TUtils::TkRegionData*, int) override {}
  void imageUpdated(int, int, int, int) override {}
};

}  // namespace

TEST_F(RenderThreadSessionTest, AnExceptionWhileRenderingStillEndsTheRender) {
  JxRenderSession s(renderer, &prog);
  ASSERT_NE(s.renderBegin(), 0);
  // The core renders into a receiver that throws.
  FailingRegionDone failing;
  TUtils::TeskRenderSequence seq;
  seq.regionDone = &failing;
  seq.progress = &prog;
  seq.width = 32;
  seq.height = 24;
  // Begins a second sequence on the same renderer, so the session's next steps run with the
  // failing receiver instead of its own. The receiver and seq must live until renderEnd() has
  // ended that sequence.
  ASSERT_NE(theJxRenderer().beginSequence(&seq), 0);
  EXPECT_EQ(s.frameBegin(), 1);
  // The exception is caught inside the step and turned into a result of 0, so the caller can go on
  // to frame end and render end.
  EXPECT_EQ(s.renderImage(), 0);
  EXPECT_EQ(unrecoverableError, 1);
  EXPECT_GE(
      findLine(renderthreadtest::logLines(prog), "[JxRenderSession::renderImage] Exception occurred during rendering"),
      0);
  EXPECT_EQ(s.frameEnd(), 1);
  EXPECT_EQ(s.renderEnd(), 1);
  EXPECT_EQ(theDistRend().sequence, nullptr);
  EXPECT_GE(findLine(renderthreadtest::logLines(prog), "Calling endSequence()"), 0);
}
