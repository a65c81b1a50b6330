// The image-complete notice reaches a user's MAXScript function, and nothing fails without one.
#include <gtest/gtest.h>

#include "platform/maxsdk/maxscript.h"
#include "session/maxscriptnotify.h"

TEST(MaxScriptNotify, ImageCompleteCallsTheUsersFunctionWithTheReason) {
  MaxScript::undefine(u"teskJxImageComplete");
  notifyImageComplete(1);  // no function: nothing happens

  int reason = 0, calls = 0;
  MaxScript::defineFunction(u"teskJxImageComplete", [&](Value** args, int count) -> Value* {
    calls++;
    reason = count > 0 ? args[0]->to_int() : -1;
    return &ok;
  });
  notifyImageComplete(3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reason, 3);

  // A function that throws is the user's problem: the notice swallows it.
  MaxScript::defineFunction(u"teskJxImageComplete", [&](Value**, int) -> Value* { throw 42; });
  EXPECT_NO_THROW(notifyImageComplete(2));
  MaxScript::undefine(u"teskJxImageComplete");
}
