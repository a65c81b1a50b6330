// The umbrella header with the Win32 stand-in: every host header in one unit, and the core
// interface's faces are one object.
#include "platform/win32/windows.h"
#include "platform/maxsdk/max.h"

#include <gtest/gtest.h>

TEST(ServicesUmbrella, EveryCoreInterfaceFaceIsTheOneHostObject) {
  Interface* ip = GetCOREInterface();
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(static_cast<Interface*>(GetCOREInterface7()), ip);
  EXPECT_EQ(static_cast<Interface*>(GetCOREInterface11()), ip);
  EXPECT_EQ(static_cast<Interface*>(GetCOREInterface14()), ip);
  EXPECT_EQ(ip->Log(), TheLog());
  EXPECT_EQ(ip->GetActionManager(), TheActionManager());
  EXPECT_EQ(ip->GetMenuManager(), TheMenuManager());
  EXPECT_EQ(&ip->GetDllDir(), &TheDllDir());
}
