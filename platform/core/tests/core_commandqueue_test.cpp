// The command queue: what it records, which commands a flush hands over, and to whom.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/commandqueue.h"

namespace {

using TUtils::CommandQueue;
using TUtils::SceneCommand;

std::string lines(const std::vector<SceneCommand>& commands) {
  std::string s;
  for (const SceneCommand& c : commands) s += CommandQueue::format(c) + "\n";
  return s;
}

TEST(CoreCommandQueue, FormatsEveryKind) {
  CommandQueue q;
  q.logCreatePlugin("n", "Node");
  q.logSetParam("n", "transform", 0.0);
  q.logSetParam("n", "transform", 1.25);
  q.logRescanPlugin("n");
  q.logDeletePlugin("n");
  q.logCommit();
  q.logSetParam(nullptr, nullptr, 0.0);
  EXPECT_EQ(lines(q.buffer()),
            "create n Node\nset n transform\nset n transform 1.25\nrescan n\ndelete n\ncommit\nset  \n");
}

TEST(CoreCommandQueue, FlushHandsOverUpToTheLastCommit) {
  CommandQueue q;
  q.setKeepDelivered(true);
  EXPECT_FALSE(q.hasPendingChanges());
  EXPECT_EQ(q.flushCommit(), 0);
  q.logCreatePlugin("a", "Node");
  EXPECT_TRUE(q.hasUncommittedChanges());
  EXPECT_FALSE(q.hasPendingChanges());
  EXPECT_EQ(q.flushCommit(), 0);  // nothing committed yet
  q.logCommit();
  EXPECT_FALSE(q.hasUncommittedChanges());
  EXPECT_TRUE(q.hasPendingChanges());
  q.logCreatePlugin("b", "Node");
  q.logCommit();
  q.logDeletePlugin("a");
  EXPECT_EQ(q.flushCommit(), 4);
  EXPECT_EQ(q.flushCount(), 1);
  EXPECT_EQ(lines(q.delivered()), "create a Node\ncommit\ncreate b Node\ncommit\n");
  EXPECT_EQ(lines(q.buffer()), "delete a\n");
  EXPECT_TRUE(q.hasUncommittedChanges());
  EXPECT_FALSE(q.hasPendingChanges());

  q.clearBuffer();
  EXPECT_TRUE(q.buffer().empty());
  EXPECT_FALSE(q.hasUncommittedChanges());
  EXPECT_EQ(q.delivered().size(), 4u);
  q.clearDelivered();
  EXPECT_TRUE(q.delivered().empty());
}

// Without a reader and unless asked to keep them, flushed commands are let go: sessions one
// after the other must not pile up their scenes.
TEST(CoreCommandQueue, FlushedCommandsAreKeptOnlyWhenAsked) {
  CommandQueue q;
  EXPECT_FALSE(q.keepsDelivered());
  for (int session = 0; session < 3; session++) {
    for (int i = 0; i < 100; i++) q.logCreatePlugin(("n" + std::to_string(i)).c_str(), "Node");
    q.logCommit();
    EXPECT_EQ(q.flushCommit(), 101);
    EXPECT_TRUE(q.delivered().empty());
    EXPECT_TRUE(q.buffer().empty());
    EXPECT_EQ(q.bufferBytes(), 0u) << "a flushed scene gives its memory back";
  }
  EXPECT_EQ(q.flushCount(), 3);
  // Asked for, the log holds them until cleared, and clearing gives the memory back.
  q.setKeepDelivered(true);
  q.logDeletePlugin("n1", 42);
  q.logCommit();
  q.flushCommit();
  ASSERT_EQ(q.delivered().size(), 2u);
  EXPECT_EQ(q.delivered()[0].pluginID, 42u) << "a deletion names the plugin's id";
  EXPECT_EQ(lines(q.delivered()), "delete n1\ncommit\n");
  q.clearDelivered();
  EXPECT_EQ(q.delivered().capacity(), 0u);
}

// Runs of one plugin's commands share its name; the name is compared, not its address, and
// what stays after a flush keeps its texts.
TEST(CoreCommandQueue, NamesSurviveRunsReusedBuffersAndPartialFlushes) {
  CommandQueue q;
  char name[32];
  const char* plugins[] = {"box@node_1", "box@node_1", "box@node_12", "ground", "box@node_1"};
  for (const char* p : plugins) {
    std::snprintf(name, sizeof name, "%s", p);  // the same buffer each time
    q.logSetParam(name, "transform", 0.0);
  }
  q.logCommit();
  std::snprintf(name, sizeof name, "late");
  q.logCreatePlugin(name, "Node");
  q.logSetParam(name, "visible", 0.5);
  EXPECT_EQ(lines(q.buffer()),
            "set box@node_1 transform\nset box@node_1 transform\nset box@node_12 transform\nset ground transform\n"
            "set box@node_1 transform\ncommit\ncreate late Node\nset late visible 0.5\n");
  EXPECT_EQ(q.dropCommitted(), 6);
  EXPECT_EQ(q.flushCount(), 0) << "dropping hands nothing over";
  EXPECT_EQ(lines(q.buffer()), "create late Node\nset late visible 0.5\n");
  q.logSetParam("late", "transform", 0.0);
  q.logCommit();
  EXPECT_EQ(lines(q.buffer()), "create late Node\nset late visible 0.5\nset late transform\ncommit\n");
  EXPECT_EQ(q.dropCommitted(), 4);
  EXPECT_EQ(q.dropCommitted(), 0);
  EXPECT_EQ(q.bufferBytes(), 0u);
}

TEST(CoreCommandQueue, AReaderTakesTheFlushInstead) {
  struct Reader : TUtils::CommandQueueReader {
    std::vector<SceneCommand> got;
    int calls = 0;
    void readCommands(const SceneCommand* c, int n) override {
      calls++;
      got.insert(got.end(), c, c + n);
    }
  } reader;
  CommandQueue q;
  q.setReader(&reader);
  q.logRescanPlugin("x");
  q.logCommit();
  EXPECT_EQ(q.flushCommit(), 2);
  EXPECT_EQ(reader.calls, 1);
  EXPECT_EQ(lines(reader.got), "rescan x\ncommit\n");
  EXPECT_TRUE(q.delivered().empty());
  EXPECT_TRUE(q.buffer().empty());
  // A reader given to one flush takes it in place of the queue's own.
  Reader other;
  q.logCreatePlugin("y", "Node");
  q.logCommit();
  EXPECT_EQ(q.flushCommit(&other), 2);
  EXPECT_EQ(lines(other.got), "create y Node\ncommit\n");
  EXPECT_EQ(reader.calls, 1);
}

}  // namespace
