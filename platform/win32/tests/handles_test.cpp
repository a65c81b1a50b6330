// Handle table and last-error behaviour of the Win32 stand-in.
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"

namespace {
// The destructor adds one to an int owned by the test, so the count can still be read after the
// object is gone. That int must outlive the probe.
struct Probe : win32::HandleObject {
  explicit Probe(int* d) : deleted(d) {}
  ~Probe() override { ++*deleted; }
  int* deleted;
};
}  // namespace

TEST(Handles, CloseDeletesOnceAndRefusesStaleHandles) {
  int deleted = 0;
  HANDLE h = new Probe(&deleted);
  EXPECT_EQ(win32::handleObject(h), h);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(deleted, 1);
  // Clearing the code first shows that the ERROR_INVALID_HANDLE read below comes from the second
  // close and not from an earlier call.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));  // already closed: refused, not freed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(deleted, 1);
}

TEST(Handles, ErrnoMapsToWin32Codes) {
  EXPECT_EQ(win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(win32ErrorFromErrno(EEXIST), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(win32ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(win32ErrorFromErrno(EBADF), ERROR_INVALID_HANDLE);
}
