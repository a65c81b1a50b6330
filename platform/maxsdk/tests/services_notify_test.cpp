// Notification table: registration balance, broadcast order and re-entrant changes.
#include "platform/maxsdk/notify.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder {
  std::vector<std::pair<int, void*>> calls;
};

// param is the pointer given at registration, so this handler may only be registered with a
// Recorder; any other type would make the cast wrong.
void record(void* param, NotifyInfo* info) {
  static_cast<Recorder*>(param)->calls.push_back({info->intcode, info->callParam});
}

class ServicesNotify : public ::testing::Test {
 protected:
  void SetUp() override { MaxNotifications::reset(); }
  void TearDown() override { MaxNotifications::reset(); }
};

TEST_F(ServicesNotify, RegistrationsBalanceAndDuplicatesAreRefused) {
  Recorder r;
  EXPECT_TRUE(RegisterNotification(record, &r, NOTIFY_NODE_CREATED));
  // A registration is known by function, parameter and code together, so the same pair is accepted
  // again below under another code.
  EXPECT_FALSE(RegisterNotification(record, &r, NOTIFY_NODE_CREATED));  // same triple
  EXPECT_TRUE(RegisterNotification(record, &r, NOTIFY_VIEWPORT_CHANGE));
  EXPECT_EQ(MaxNotifications::liveCount(), 2);
  EXPECT_EQ(MaxNotifications::liveCount(NOTIFY_NODE_CREATED), 1);
  EXPECT_TRUE(UnRegisterNotification(record, &r, NOTIFY_NODE_CREATED));
  // Removing what is no longer there returns false and leaves the viewport registration alone.
  EXPECT_FALSE(UnRegisterNotification(record, &r, NOTIFY_NODE_CREATED));
  EXPECT_TRUE(UnRegisterNotification(record, &r));  // the rest, whatever the code
  EXPECT_EQ(MaxNotifications::liveCount(), 0);
  EXPECT_EQ(MaxNotifications::registeredTotal(), MaxNotifications::unregisteredTotal());
}

TEST_F(ServicesNotify, BroadcastReachesOnlyHandlersOfTheCodeInOrder) {
  Recorder a, b;
  int node = 7;
  RegisterNotification(record, &a, NOTIFY_NODE_CREATED);
  RegisterNotification(record, &b, NOTIFY_NODE_CREATED);
  RegisterNotification(record, &b, NOTIFY_PRE_RENDER);
  BroadcastNotification(NOTIFY_NODE_CREATED, &node);
  // Nobody listens for this code, yet the broadcast is still recorded in broadcasts().
  BroadcastNotification(NOTIFY_POST_RENDER);
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].first, NOTIFY_NODE_CREATED);
  EXPECT_EQ(a.calls[0].second, &node);
  // b is also registered for NOTIFY_PRE_RENDER, which is never sent, so it gets one call and not
  // two.
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(MaxNotifications::broadcasts(), (std::vector<int>{NOTIFY_NODE_CREATED, NOTIFY_POST_RENDER}));
}

// A handler that removes another one and adds a third during the broadcast.
struct Mutator {
  Recorder* victim;
  Recorder* added;
  int calls = 0;
};
void mutate(void* param, NotifyInfo*) {
  auto* m = static_cast<Mutator*>(param);
  ++m->calls;
  // On the second broadcast the victim is already gone and the added handler is refused as a
  // duplicate, so neither call changes the table.
  UnRegisterNotification(record, m->victim, 3);
  RegisterNotification(record, m->added, 3);
}

TEST_F(ServicesNotify, HandlersMayChangeTheTableDuringABroadcast) {
  Recorder victim, added;
  Mutator m{&victim, &added};
  // mutate has to be registered ahead of the victim, because handlers run in order and the victim
  // would otherwise be called before its removal.
  RegisterNotification(mutate, &m, 3);
  RegisterNotification(record, &victim, 3);
  BroadcastNotification(3);
  EXPECT_EQ(m.calls, 1);
  EXPECT_TRUE(victim.calls.empty());  // removed before its turn
  EXPECT_TRUE(added.calls.empty());   // added during the broadcast
  BroadcastNotification(3);
  EXPECT_EQ(added.calls.size(), 1u);
  // The two left are mutate and the added recorder.
  EXPECT_EQ(MaxNotifications::liveCount(3), 2);
}

}  // namespace
