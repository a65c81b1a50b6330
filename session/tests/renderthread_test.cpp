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

#include "platform/maxsdk/folders.h"
#include "platform/win32/environment.h"
#include "platform/win32/handles.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "session/teskjxmax.h"

namespace {

std::string mutexName(int port) { return "Global\\TeskServerMutex_OnPort_" + std::to_string(port); }

bool mutexExists(int port) {
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, mutexName(port).c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
}

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Sets an environment variable for the test's lifetime (null removes it) and restores it.
class ScopedEnv {
 public:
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
  void SetUp() override {
    char tmpl[] = "/tmp/tkjx-fb-server-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    log = folder + "/started.txt";
    const std::string script = folder + "/tesk.exe";
    std::ofstream(script) << "#!/bin/sh\n"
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
    drServerNames.setCount(0);
    drServerPorts.setCount(0);
  }
  void TearDown() override {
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
    std::remove((folder + "/tesk.exe").c_str());
    rmdir(folder.c_str());
  }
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
  if (!port) GTEST_SKIP();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName(std::atoi(port)).c_str());
  ASSERT_NE(mutex, nullptr);
  for (int i = 0; i < 300; i++) Sleep(100);
  CloseHandle(mutex);
}

TEST(RenderThreadServerPort, PortFromTheEnvironment) {
  struct Case {
    const char* value;
    int port;
  } cases[] = {{nullptr, 20206}, {"30000", 30000}, {" 30001", 30001}, {"0x7530", 30000}, {"0", 20206},
               {"-5", 20206},    {"65536", 20206}, {"123456789", 20206}, {"abc", 20206}, {"300 x", 20206},
               {"65535", 65535}};
  for (const Case& c : cases) {
    ScopedEnv env("TESK_JX_DR_PORT", c.value);
    EXPECT_EQ(localServerPort(), c.port) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(RenderThreadServerTest, TheServerMutexTellsARunningServer) {
  ScopedEnv port("TESK_JX_DR_PORT", "30011");
  EXPECT_FALSE(isLocalRenderServerRunning());
  EXPECT_FALSE(mutexExists(30011));  // the check leaves no mutex behind
  HANDLE held = CreateMutexA(nullptr, FALSE, mutexName(30011).c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(isLocalRenderServerRunning());
  CloseHandle(held);
  EXPECT_FALSE(isLocalRenderServerRunning());
}

TEST_F(RenderThreadServerTest, StartsTheServerOnTheConfiguredPortOnce) {
  ScopedEnv mainFolder("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", folder.c_str());
  ScopedEnv port("TESK_JX_DR_PORT", "30000");
  ScopedEnv mode("TK_FAKE_SERVER_MODE", "mutex");
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/a");
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/b\u00e9");
  ASSERT_FALSE(mutexExists(30000));

  const size_t started = win32::startedProcesses().size();
  ASSERT_TRUE(addLocalServerToList());
  ASSERT_NE(localServerProcess, nullptr);
  EXPECT_TRUE(mutexExists(30000));
  EXPECT_TRUE(isLocalRenderServerRunning());
  ASSERT_EQ(win32::startedProcesses().size(), started + 1);
  EXPECT_EQ(win32::startedProcesses().back().showWindow, 6);

  // What the child was started with.
  const std::vector<std::string> lines = readLines(log);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 9), "/tesk.exe");
  EXPECT_EQ(lines[1], "-server");
  EXPECT_EQ(lines[2], "-portNumber=30000");
  char cwd[4096];
  ASSERT_NE(realpath(folder.c_str(), cwd), nullptr);
  EXPECT_EQ(lines[3], cwd);
  EXPECT_EQ(lines[4], "/maps/a;/maps/b\xc3\xa9");

  ASSERT_EQ(drServerNames.count(), 1);
  EXPECT_STREQ(drServerNames[0].address, "127.0.0.1");
  EXPECT_EQ(localEntries(30000), 1);

  // Again: the server runs and the list holds it; nothing is started or added.
  ASSERT_TRUE(addLocalServerToList());
  EXPECT_EQ(win32::startedProcesses().size(), started + 1);
  EXPECT_EQ(drServerPorts.count(), 1);
  EXPECT_EQ(drServerNames.count(), 1);
}

TEST_F(RenderThreadServerTest, AServerThatNeverComesUpIsListedAfterTheWait) {
  ScopedEnv mainFolder("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", folder.c_str());
  ScopedEnv port("TESK_JX_DR_PORT", "30012");
  ScopedEnv mode("TK_FAKE_SERVER_MODE", "none");
  localServerWait.polls = 5;
  localServerWait.periodMs = 20;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(addLocalServerToList());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 5 * 20 - 1);
  ASSERT_NE(localServerProcess, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(localServerProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_FALSE(mutexExists(30012));
  EXPECT_EQ(localEntries(30012), 1);
}

TEST_F(RenderThreadServerTest, NoMainFolderStartsNothing) {
  ScopedEnv mainFolder("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", nullptr);
  ScopedEnv port("TESK_JX_DR_PORT", "30013");
  EXPECT_FALSE(startLocalRenderServer());
  EXPECT_FALSE(addLocalServerToList());
  EXPECT_EQ(drServerPorts.count(), 0);
  EXPECT_EQ(localServerProcess, nullptr);
}

TEST_F(RenderThreadServerTest, AssetPathsStayInTheBuffer) {
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/a");
  IPathConfigMgr::GetPathConfigMgr()->AddMapDir(u"/maps/b");
  char buf[32];
  struct Case {
    int size;
    const char* text;
  } cases[] = {{32, "/maps/a;/maps/b"}, {16, "/maps/a;/maps/b"}, {15, "/maps/a;/maps/"}, {8, "/maps/a"},
               {4, "/ma"},              {1, ""}};
  for (const Case& c : cases) {
    std::memset(buf, 'x', sizeof(buf));
    getAssetPaths(buf, c.size);
    EXPECT_STREQ(buf, c.text) << c.size;
    if (c.size < 32) {
      EXPECT_EQ(buf[c.size], 'x') << c.size;
    }
  }
  IPathConfigMgr::GetPathConfigMgr()->ClearMapDirs();
  getAssetPaths(buf, 32);
  EXPECT_STREQ(buf, "");
}
