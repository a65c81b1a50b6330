// The translation progress: how the bar is shared between frames, nodes and items, the item
// step that is too small to show, and the 500 ms display gate, on the host's bar and through
// a wrapped progress callback.
#include <gtest/gtest.h>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/prodrender/rendprog.h"
#include "platform/win32/clock.h"
#include "session/exportprogress.h"

namespace {

class ExportProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { TheProgressBar().reset(); }
  void TearDown() override {
    progress.end();
    TheProgressBar().reset();
  }
  int barUpdates() const {
    int n = 0;
    for (const HostProgressBar::Event& e : TheProgressBar().events()) n += e.kind == HostProgressBar::kUpdate;
    return n;
  }
  win32::FrozenClock clock;
  TeskJxMaxExportProgress progress;
};

TEST_F(ExportProgressTest, SharesOfFramesNodesAndItems) {
  struct Case {
    int start, end;
    float frames, nodes, items;
  } cases[] = {
      {0, 0, 4, 19, 76},  // a single frame
      {INT32_MIN, INT32_MIN, 4, 19, 76},
      {5, 8, 12, 17.4f, 69.6f},  // three frames
      {0, 20, 80, 3.8f, 15.2f},  // 20 frames and more: 80 %
      {0, 500, 80, 3.8f, 15.2f},
  };
  for (const Case& c : cases) {
    progress.begin(nullptr, nullptr, c.start, c.end, 0);
    EXPECT_FLOAT_EQ(progress.framePart, c.frames) << c.start << ".." << c.end;
    EXPECT_FLOAT_EQ(progress.nodePart, c.nodes) << c.start << ".." << c.end;
    EXPECT_FLOAT_EQ(progress.itemPart, c.items) << c.start << ".." << c.end;
    progress.end();
  }
}

TEST_F(ExportProgressTest, ItemsNodesAndFramesAdvanceByTheirShares) {
  progress.begin(nullptr, nullptr, 0, 4, 0);  // frames 16 %, 4 each
  INode* root = new INode();
  INode* a = new INode();
  INode* b = new INode();
  INode* c = new INode();
  root->AttachChild(a);
  a->AttachChild(b);
  root->AttachChild(c);
  progress.setNodeCount(root);  // four nodes share 16.6 %
  progress.nodeDone();
  EXPECT_FLOAT_EQ(progress.percent(), 16.6f / 4);
  progress.setProgressMax(10);
  progress.setProgress(5);  // outside a frame: 5 x 4 / 10
  EXPECT_FLOAT_EQ(progress.percent(), 16.6f / 4 + 2.0f);
  progress.setFrameTitle(2 * GetTicksPerFrame(), 1);
  EXPECT_STREQ(progress.titleText(), "Creating frame 2");
  progress.setProgress(3);  // going back moves nothing
  progress.setProgress(4);  // inside: 1 x 66.4 / 10
  EXPECT_FLOAT_EQ(progress.percent(), 16.6f / 4 + 2.0f + 6.64f);
  EXPECT_EQ(progress.getProgress(), 4);
  progress.frameDone();
  EXPECT_FLOAT_EQ(progress.percent(), 16.6f / 4 + 2.0f + 6.64f + 4.0f);
  EXPECT_EQ(progress.inFrame, 0);
  for (INode* n : {b, c, a}) n->Detach(0);
  for (INode* n : {b, c, a, root}) n->DeleteMe();
}

TEST_F(ExportProgressTest, ItemStepsTooSmallOrWithoutATotalMoveNothingOutsideFrames) {
  for (int n : {0, -3, 1000000000}) {
    progress.begin(nullptr, nullptr, 0, 0, 0);
    progress.setProgressMax(n);
    EXPECT_EQ(progress.itemsEnabled, 0) << n;
    progress.setProgress(1000);
    progress.setProgress(5000);
    EXPECT_EQ(progress.percent(), 0.0f) << n;
    EXPECT_TRUE(std::isfinite(progress.percent()));
    progress.end();
  }
}

TEST_F(ExportProgressTest, TheHostsBarIsRedrawnAtMostEvery500Milliseconds) {
  progress.begin(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(TheProgressBar().title(), u"Translating scene..");
  const int first = barUpdates();  // the bar set to 0 at the start
  progress.setTitle("Translating");
  for (int i = 0; i < 50; i++) {
    progress.stepOne();
    clock.advanceMilliseconds(20);
  }
  // 50 reports over one second: at most two redraws, and the next shows what accumulated.
  EXPECT_LE(barUpdates() - first, 2);
  EXPECT_GE(barUpdates() - first, 1);
  clock.advanceMilliseconds(500);
  progress.stepOne();
  EXPECT_EQ(TheProgressBar().percent(), 51);
  EXPECT_EQ(TheProgressBar().events().back().title, u"Translating (51.0 percent)");
  progress.end();
  EXPECT_FALSE(TheProgressBar().active());
}

TEST_F(ExportProgressTest, AWrappedCallbackGetsTheProgressAndTheMessages) {
  TkMAXRendProg prog;
  prog.setAbort(1);
  progress.begin(nullptr, &prog, 0, 0, 1);
  EXPECT_EQ(prog.getAbort(), 0);
  EXPECT_STREQ(prog.getTitle(), "Translating scene...");
  EXPECT_EQ(prog.getProgressMax(), 100);
  EXPECT_FALSE(TheProgressBar().active());
  clock.advanceMilliseconds(600);
  for (int i = 0; i < 7; i++) progress.stepOne();
  EXPECT_EQ(prog.getProgress(), 1);  // shown at the first report after the gate
  const int lines = prog.getNumLogLines();
  progress.logMessage(0, TUtils::kLevelWarning, "node %s skipped", "Box001");
  ASSERT_EQ(prog.getNumLogLines(), lines + 1);
  EXPECT_STREQ(prog.getLogText(lines), "node Box001 skipped");
  progress.end();
}

}  // namespace
