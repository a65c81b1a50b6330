// Undo hold: nesting, cancel, undo and redo, suspension and SuspendAll scopes.
#include "platform/maxsdk/hold.h"

#include <gtest/gtest.h>

namespace {

// Changes an int and restores it.
class IntRestore : public RestoreObj {
 public:
  // The target is kept as a raw pointer, so the int must outlive any Undo, Redo or Cancel that can
  // reach this record.
  IntRestore(int* target, int before, int after) : target_(target), before_(before), after_(after) {}
  void Restore(int) override { *target_ = before_; }
  void Redo() override { *target_ = after_; }

 private:
  int* target_;
  int before_, after_;
};

void change(int* v, int to) {
  // The record is made before the write, while *v still holds the old value; after the write,
  // before and after would be equal and Restore would change nothing.
  if (theHold.Holding()) theHold.Put(new IntRestore(v, *v, to));
  *v = to;
}

class ServicesHold : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hold and the suspension depths are global, so an open Begin or Suspend left by one test
    // would otherwise reach the next.
    theHold.reset();
    MaxSuspend::reset();
  }
  void TearDown() override { theHold.reset(); }
};

TEST_F(ServicesHold, AcceptFilesOneUndoStepThatUndoesAndRedoes) {
  int v = 1;
  EXPECT_FALSE(theHold.Holding());
  theHold.Begin();
  EXPECT_TRUE(theHold.Holding());
  change(&v, 2);
  theHold.Begin();  // nested: the inner Accept files nothing yet
  change(&v, 3);
  theHold.Accept(u"inner");
  EXPECT_EQ(theHold.UndoCount(), 0);
  theHold.Accept(u"Move");
  EXPECT_FALSE(theHold.Holding());
  ASSERT_EQ(theHold.UndoCount(), 1);
  EXPECT_EQ(theHold.UndoName(0), u"Move");
  EXPECT_TRUE(theHold.Undo());
  // The step holds 1 to 2 and 2 to 3, so Undo must restore the latest record first: 2, then 1. The
  // other order would end on 2.
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(theHold.Redo());
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(theHold.Redo());
}

TEST_F(ServicesHold, CancelRestoresAndFilesNothing) {
  int v = 1;
  theHold.Begin();
  change(&v, 5);
  change(&v, 6);
  EXPECT_EQ(theHold.Size(), 2);
  theHold.Cancel();
  EXPECT_EQ(v, 1);
  EXPECT_EQ(theHold.UndoCount(), 0);
}

TEST_F(ServicesHold, SuspendedHoldDropsPutsAndNests) {
  int v = 1;
  theHold.Begin();
  theHold.Suspend();
  theHold.Suspend();
  // Suspensions are counted, so each Suspend needs its own Resume before Holding is true again.
  EXPECT_FALSE(theHold.Holding());
  theHold.Put(new IntRestore(&v, 1, 2));  // dropped (and freed)
  theHold.Resume();
  EXPECT_FALSE(theHold.Holding());
  theHold.Resume();
  EXPECT_TRUE(theHold.Holding());
  EXPECT_EQ(theHold.Size(), 0);
  theHold.Accept(u"x");
  EXPECT_EQ(theHold.suspendCalls(), 2);
  EXPECT_EQ(theHold.resumeCalls(), 2);
}

TEST_F(ServicesHold, SuspendAllSuspendsTheChosenSystemsForItsScope) {
  theHold.Begin();
  {
    SuspendAll all(TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, TRUE);
    EXPECT_FALSE(theHold.Holding());
    EXPECT_TRUE(MaxSuspend::suspended(MaxSuspend::kAnimate));
    EXPECT_TRUE(MaxSuspend::suspended(MaxSuspend::kRefMessages));
    EXPECT_FALSE(MaxSuspend::suspended(MaxSuspend::kMacroRecorder));
    {
      SuspendAll inner(TRUE);
      // The hold's depth goes 1, 2, 1 here and 0 when inner ends; the destructor of all must then
      // not resume a second time.
      all.Resume();  // early end of the outer one; the inner one still holds the hold
      EXPECT_FALSE(theHold.Holding());
      EXPECT_FALSE(MaxSuspend::suspended(MaxSuspend::kAnimate));
    }
  }
  EXPECT_TRUE(theHold.Holding());
  EXPECT_EQ(MaxSuspend::depth(MaxSuspend::kHold), 0);
  theHold.Cancel();
}

TEST_F(ServicesHold, SuperAcceptGroupsStepsAndSuperCancelUndoesThem) {
  int v = 0;
  theHold.SuperBegin();
  for (int i = 1; i <= 3; ++i) {
    theHold.Begin();
    change(&v, i);
    theHold.Accept(u"step");
  }
  theHold.SuperAccept(u"group");
  // Three accepted steps become one entry, so a single Undo takes v from 3 to 0.
  ASSERT_EQ(theHold.UndoCount(), 1);
  theHold.Undo();
  EXPECT_EQ(v, 0);

  theHold.SuperBegin();
  theHold.Begin();
  change(&v, 9);
  theHold.Accept(u"step");
  theHold.SuperCancel();
  EXPECT_EQ(v, 0);
  EXPECT_EQ(theHold.UndoCount(), 0);
}

}  // namespace
