// Debugger output of the stand-in: captures, nesting and threads.
#include "platform/win32/debugapi.h"

#include <gtest/gtest.h>

#include <thread>

// Checks that debugger output goes to a DebugOutputCapture while one is alive, in order and
// complete, also from several threads. A capture works by scope: creating it starts the recording
// and makes a debugger appear present, and destroying an inner one hands the output back to the
// outer.
TEST(DebugApi, CaptureReceivesEveryTextInOrder) {
  EXPECT_FALSE(IsDebuggerPresent());
  OutputDebugStringA("before\n");  // no capture: dropped
  win32::DebugOutputCapture capture;
  EXPECT_TRUE(IsDebuggerPresent());
  OutputDebugStringA("one\n");
  OutputDebugStringA("");
  // A null text adds no entry while an empty one does, so four calls give three texts.
  OutputDebugStringA(nullptr);
  OutputDebugStringW(u"w\u00E9\n");
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"one\n", "", "w\xC3\xA9\n"}));
  EXPECT_EQ(capture.joined(), "one\nw\xC3\xA9\n");
  capture.clear();
  EXPECT_TRUE(capture.texts().empty());
}

TEST(DebugApi, InnermostCaptureWinsAndOuterResumes) {
  win32::DebugOutputCapture outer;
  OutputDebugStringA("a");
  {
    win32::DebugOutputCapture inner;
    OutputDebugStringA("b");
    EXPECT_EQ(inner.joined(), "b");
  }
  OutputDebugStringA("c");
  EXPECT_EQ(outer.joined(), "ac");
}

TEST(DebugApi, TextsFromManyThreadsAreKeptWhole) {
  win32::DebugOutputCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      std::string line = "thread " + std::to_string(t) + "\n";
      for (int i = 0; i < 500; ++i) OutputDebugStringA(line.c_str());
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> texts = capture.texts();
  ASSERT_EQ(texts.size(), 2000u);
  int perThread[4] = {};
  for (const std::string& s : texts) {
    // "thread 0\n" has 9 characters with the digit at index 7, so a mixed or split text would fail
    // here or miscount below.
    ASSERT_EQ(s.size(), 9u);
    ++perThread[s[7] - '0'];
  }
  for (int n : perThread) EXPECT_EQ(n, 500);
}
