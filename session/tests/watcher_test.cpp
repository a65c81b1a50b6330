// The file-change watcher of an ActiveShade session on real files whose times `touch -d`
// sets: a save within the recorded second is no change, a later or an older time is, one
// change per second; and a session that ends while the watcher is handing a file to the
// main thread ends without a deadlock.
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "export/textures/bitmapwatch.h"
#include "session/filewatcher.h"
#include "session/tests/sessionfixture.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

class SessionWatcherTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(folder.ok());
    file = folder.file("map.png");
    std::ofstream(file) << "x";
    touch("2020-05-01 10:00:00");
    RendererParams(renderer->pblock).setInt(jxparams::autoupdate_bitmaps, 1);
    loadLibrariesOnce();
  }
  void touch(const char* when) {
    const std::string cmd =
        "touch -d " + testsupport::shellQuote(std::string(when) + " UTC") + " " + testsupport::shellQuote(file);
    ASSERT_EQ(testsupport::runCommand(cmd).exitCode, 0);
  }
  void startWatching() {
    ASSERT_TRUE(host.Start(renderer));
    ASSERT_NE(renderer->watcherThread, nullptr);
    ASSERT_TRUE(BitmapWatchTables::global().watch(MSTR::FromUTF8(file).data(), nullptr, nullptr, kWatchBitmapBuffer));
    // The watcher rebuilds its wait list for the new folder before the file changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Keeps the messages moving for a while: the changes the watcher finds are handled.
  void settle(int ms = 300) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      win32::dispatchPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  testsupport::TempFolder folder{"tkwatch"};
  std::string file;
};

TEST_F(SessionWatcherTest, OneChangePerSecondAndAnOlderTimeCounts) {
  if (!testsupport::haveTool("touch")) GTEST_SKIP() << "touch is not installed";
  startWatching();
  struct Step {
    const char* when;
    int changes;  // handed over by this step
  } steps[] = {
      {"2020-05-01 10:00:00.600", 0},  // the same second as recorded
      {"2020-05-01 10:00:07", 1},
      {"2020-05-01 10:00:07.900", 0},
      {"2019-01-01 00:00:00", 1},  // older: any difference counts
  };
  for (const Step& s : steps) {
    const int before = fileChangesHandled();
    touch(s.when);
    if (s.changes) {
      EXPECT_TRUE(waitFor([&] { return fileChangesHandled() == before + s.changes; }, 10000)) << s.when;
    }
    settle();
    EXPECT_EQ(fileChangesHandled(), before + s.changes) << s.when;
  }
  host.Stop();
  EXPECT_EQ(renderer->watcherThread, nullptr);
  expectCleanEnd();
}

TEST_F(SessionWatcherTest, EndingTheSessionWhileTheWatcherSendsDoesNotDeadlock) {
  if (!testsupport::haveTool("touch")) GTEST_SKIP() << "touch is not installed";
  startWatching();
  const int before = fileChangesHandled();
  // No messages move on this thread: the watcher blocks in its send until the end of the
  // session dispatches them.
  touch("2020-05-01 11:00:00");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fileChangesHandled(), before);
  std::atomic<bool> ended{false};
  std::thread guard([&] {
    for (int i = 0; i < 200 && !ended; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended) ADD_FAILURE() << "the session did not end within 10 s";
  });
  host.Stop();
  ended = true;
  guard.join();
  EXPECT_EQ(renderer->watcherThread, nullptr);
  expectCleanEnd();
}

}  // namespace
