// The render-progress object: message levels and counts, the log, the abort flag and its
// attachment to a host render.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "platform/maxsdk/render.h"
#include "platform/prodrender/entry.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/windows.h"

namespace {

// Sends messages, progress and abort requests through the render-progress object and reads the
// outcome back from its log, its counters and a recording host. The tests share the one object
// that getMaxRendProg returns, so the set-up detaches it and clears its log, counts, abort flag
// and window mode each time. A message travels from a formatting call to the log, where its level
// decides whether it counts as an error or a warning. Attaching goes through SetMAXRPCB, and
// calling that again with nulls detaches and reports the end of the render.
class ProdRendProgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LibInitialize();
    prog = getMaxRendProg();
    ASSERT_NE(prog, nullptr);
    // Null arguments detach the host, bitmap, frame buffer and callback that an earlier test may
    // have set.
    prog->SetMAXRPCB(nullptr, 1, nullptr, nullptr, nullptr, nullptr, 0);
    prog->clearLog(0);
    prog->resetCounts();
    prog->setAbort(0);
    prog->setLogWindowMode(0);
  }
  // Text of the newest line. It needs at least one line in the log, because getLogText gives null
  // for an index out of range and a string cannot be built from null.
  std::string last() { return prog->getLogText(prog->getNumLogLines() - 1); }
  // Level of the newest line, or -1 when the log is empty, since the index is then -1.
  int lastLevel() { return prog->getLogLevel(prog->getNumLogLines() - 1); }
  TkMAXRendProg* prog = nullptr;
};

TEST_F(ProdRendProgTest, FormattedOutputsArriveAtTheirLevelsAndCount) {
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*send)(TUtils::ProgressCallback*);
    int level;
    int errors, warnings;
  };
  const Case cases[] = {
      {[](TUtils::ProgressCallback* p) { p->error("missing %s", "file.exr"); }, 9998, 1, 0},
      {[](TUtils::ProgressCallback* p) { p->warning("Unsupported texture %s (%s)", "Map #1", "Noise"); }, 19998, 0, 1},
      {[](TUtils::ProgressCallback* p) { p->info("Loading plugins from \"%s\"", "/opt/tesk"); }, 20000, 0, 0},
      {[](TUtils::ProgressCallback* p) { p->debug("[TeskJxMax::Open] this=%p\n", (void*)p); }, 39998, 0, 0},
      {[](TUtils::ProgressCallback* p) { p->error(TUtils::ErrorCode()); }, 0, 1, 0},
      {[](TUtils::ProgressCallback* p) { p->print("100% done"); }, 20000, 0, 0},
  };
  for (const Case& c : cases) {
    // The counts start from zero for each row, so a row states what its own message adds and not a
    // running total.
    prog->resetCounts();
    const int before = prog->getNumLogLines();
    c.send(prog);
    ASSERT_EQ(prog->getNumLogLines(), before + 1);
    EXPECT_EQ(lastLevel(), c.level);
    EXPECT_EQ(prog->getLogTag(prog->getNumLogLines() - 1), 0);
    // The level alone does not have to be 9998 to count: the row with an ErrorCode arrives at
    // level 0 and is an error too.
    EXPECT_EQ(prog->getErrorCount(), c.errors) << last();
    EXPECT_EQ(prog->getWarningCount(), c.warnings) << last();
  }
  prog->error(TUtils::ErrorCode());
  EXPECT_EQ(last(), "No error");
  prog->print("100% done");
  EXPECT_EQ(last(), "100% done");  // not formatted again
  prog->warning("Unsupported texture %s (%s)", "Map #1", "Noise");
  EXPECT_EQ(last(), "Unsupported texture Map #1 (Noise)");
}

TEST_F(ProdRendProgTest, TheSessionSummaryUsesTheCounts) {
  prog->warning("w1");
  prog->error("e1");
  prog->warning("w2");
  // The session's end-of-render summary: category 4, the level by what happened.
  const int level = prog->getErrorCount() ? 0 : prog->getWarningCount() ? 10000 : 20000;
  // One error is on record, so the level is 0. The counts are read as arguments before the call,
  // which keeps the summary line itself out of the numbers it prints.
  prog->logMessage(4, level, "%i error(s), %i warning(s)", prog->getErrorCount(), prog->getWarningCount());
  EXPECT_EQ(last(), "1 error(s), 2 warning(s)");
  // The tag is the category passed to logMessage. The formatting calls such as error and info
  // leave it at 0.
  EXPECT_EQ(prog->getLogTag(prog->getNumLogLines() - 1), 4);
  prog->resetCounts();
  EXPECT_EQ(prog->getErrorCount(), 0);
  EXPECT_EQ(prog->getWarningCount(), 0);
  // Level 10000 is a warning, 20000 is not.
  prog->logMessage(4, 10000, "only warnings");
  prog->logMessage(4, 20000, "nothing");
  EXPECT_EQ(prog->getWarningCount(), 1);
  EXPECT_EQ(prog->getErrorCount(), 0);
}

TEST_F(ProdRendProgTest, LongMessagesAreDroppedByTheDefaultsAndCutByTheSink) {
  // Long enough to exceed kMessageSize, which both paths below depend on.
  const std::string longText(600, 'x');
  const int before = prog->getNumLogLines();
  prog->warning("%s", longText.c_str());
  EXPECT_EQ(prog->getNumLogLines(), before);  // dropped whole
  EXPECT_EQ(prog->getWarningCount(), 0);
  // Same text and level as a warning, but sent directly: it is cut to kMessageSize - 1 characters,
  // which leaves room for the terminating null, and it counts.
  prog->logMessage(0, 19998, "%s", longText.c_str());
  EXPECT_EQ(last().size(), size_t(TUtils::ProgressCallback::kMessageSize - 1));
  EXPECT_EQ(prog->getWarningCount(), 1);
}

TEST_F(ProdRendProgTest, DebugLinesGoToTheDebugger) {
  // Must exist before the messages are sent, because it collects only what goes to the debugger
  // during its lifetime.
  win32::DebugOutputCapture capture;
  prog->debug("[TeskJxMax::Render] this=%p\n", (void*)nullptr);
  prog->info("not a debug line");
  const std::string text = capture.joined();
  // The progress object puts its own tag in front of the text it passes to the debugger.
  EXPECT_NE(text.find("[TkMAXRendProg] [TeskJxMax::Render]"), std::string::npos) << text;
  EXPECT_EQ(text.find("not a debug line"), std::string::npos);
}

TEST_F(ProdRendProgTest, AbortFlagAndTheHostsCancel) {
  EXPECT_EQ(prog->getAbort(), 0);
  prog->setAbort(1);
  EXPECT_EQ(prog->getAbort(), 1);
  EXPECT_EQ(prog->hostQuery2(), 1);
  EXPECT_EQ(prog->hostQuery0(), 1);  // a new run clears it
  EXPECT_EQ(prog->getAbort(), 0);

  RecordingRendProgress host;
  // The window handle is a marker only. Attached to a host in this mode, the object asks for
  // message pumping, which it does not do without a host.
  prog->SetMAXRPCB(&host, TkMAXRendProg::kModeHostWindow, reinterpret_cast<HWND>(0x10), nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(prog->hostQuery1(), 1);
  EXPECT_EQ(prog->needsMessagePump(), 1);
  prog->setProgressText("Rendering image...");
  prog->setProgressMax(100);
  prog->setProgress(40);
  ASSERT_FALSE(host.titles.empty());
  EXPECT_EQ(host.titles.back(), u"Rendering image...");
  // The pair holds the position and the maximum set before it, so 40 of 100.
  EXPECT_EQ(host.progress.back(), std::make_pair(40, 100));
  EXPECT_EQ(prog->getAbort(), 0);
  host.abort = true;  // the user presses cancel
  // The cancel is picked up while progress is reported: this call passes 50 to the host and takes
  // its abort answer over into the flag of the object.
  prog->setProgress(50);
  EXPECT_EQ(prog->getAbort(), 1);
  EXPECT_STREQ(prog->getTitle(), "Rendering image...");
}

// Keeps each reported result in order, so a test can check both how often the callback ran and
// with what value.
class DoneRecorder : public TkRenderDoneCallback {
 public:
  void renderDone(int completed) override { results.push_back(completed); }
  std::vector<int> results;
};

TEST_F(ProdRendProgTest, AttachingAndDetaching) {
  DoneRecorder done;
  auto* bitmap = reinterpret_cast<Bitmap*>(0x20);
  auto* tfb = reinterpret_cast<TUtils::TeskTFB*>(0x30);
  prog->SetMAXRPCB(nullptr, 1, nullptr, bitmap, tfb, &done, TkMAXRendProg::kRenderActiveShade);
  EXPECT_EQ(prog->getBitmap(), bitmap);
  EXPECT_EQ(prog->getFrameBuffer(), tfb);
  EXPECT_EQ(prog->getCurrentRenderType(), 2);
  EXPECT_EQ(prog->needsMessagePump(), 0);
  EXPECT_EQ(prog->hostQuery1(), 0);
  // Detaching is what fires the callback, once and with 1. It also has to happen before the local
  // recorder goes out of scope.
  prog->SetMAXRPCB(nullptr, 1, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(prog->getFrameBuffer(), nullptr);
  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0], 1);
  prog->setCurrentRenderType(TkMAXRendProg::kRenderProduction);
  EXPECT_EQ(prog->getCurrentRenderType(), 0);
}

TEST_F(ProdRendProgTest, StartEndAndTheLogWindow) {
  prog->info("old line");
  prog->setLogWindowMode(1);  // cleared and shown at every start
  prog->hook0();
  EXPECT_TRUE(prog->isRendering());
  // Mode 1 empties the log at the start, so "old line" is gone.
  EXPECT_EQ(prog->getNumLogLines(), 0);
  EXPECT_TRUE(prog->isLogWindowShown());
  prog->hook1();
  EXPECT_FALSE(prog->isRendering());

  prog->setLogWindowMode(2);  // shown on errors
  // Mode 0 hides the window that the earlier start had opened. Otherwise the checks of mode 2
  // would begin with a visible window and prove nothing.
  prog->setLogWindowMode(0);
  EXPECT_FALSE(prog->isLogWindowShown());
  prog->setLogWindowMode(2);
  prog->warning("a warning");
  EXPECT_FALSE(prog->isLogWindowShown());
  prog->error("an error");
  EXPECT_TRUE(prog->isLogWindowShown());

  for (int i = 0; i < 5; ++i) prog->info("line %i", i);
  prog->clearLog(2);
  ASSERT_EQ(prog->getNumLogLines(), 2);
  EXPECT_STREQ(prog->getLogText(0), "line 3");
  EXPECT_EQ(prog->getLogText(2), nullptr);
  EXPECT_EQ(prog->getLogLevel(-1), -1);
}

// Kept outside the test because a window procedure has a fixed signature and gets no pointer to
// the fixture.
int pumped = 0;
LRESULT CALLBACK countingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7) ++pumped;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(ProdRendProgTest, MessageProcessingDispatchesTheThreadsQueue) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = countingProc;
  wc.lpszClassName = u"TkProdRendProgTestWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  PostMessageW(hwnd, WM_USER + 7, 0, 0);
  PostMessageW(hwnd, WM_USER + 7, 0, 0);
  // Posting only queues a message. The window procedure runs when the owning thread dispatches, so
  // nothing is counted yet.
  EXPECT_EQ(pumped, 0);
  const int pumps = prog->getMessagePumpCalls();
  prog->processMessages();
  EXPECT_EQ(pumped, 2);
  // One call empties the queue of both messages, yet it counts as a single pump.
  EXPECT_EQ(prog->getMessagePumpCalls(), pumps + 1);
  // The window goes first, because Windows does not unregister a class that still has windows.
  DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, nullptr);

  const int jobs = prog->getThreadJobs();
  prog->beginThreads();
  prog->endThreads();
  // A begin and end pair makes one job. The total is compared with its earlier value because the
  // object outlives the single test.
  EXPECT_EQ(prog->getThreadJobs(), jobs + 1);
}

}  // namespace
