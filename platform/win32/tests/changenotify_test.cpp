// Folder change notifications over inotify. Absence of a signal is checked after a later
// change elsewhere has been seen: one reader handles the events in order.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"
#include "testsupport/tempfolder.h"

namespace {

// A test's folder; folder / name is the path of a file in it.
struct Folder : testsupport::TempFolder {
  Folder() : TempFolder("tk_changes") {}
  std::string operator/(const std::string& name) const { return file(name); }
};

void append(const std::string& file, const char* text = "x") { std::ofstream(file, std::ios::app) << text; }

HANDLE watch(const std::string& folder, DWORD filter = FILE_NOTIFY_CHANGE_LAST_WRITE, BOOL subtree = FALSE) {
  return FindFirstChangeNotificationA(folder.c_str(), subtree, filter);
}

bool signalled(HANDLE h, DWORD ms = 5000) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }

// A change in a control folder that is seen proves that every earlier event was handled.
struct Control {
  Folder folder;
  HANDLE h = watch(folder.path());
  ~Control() { FindCloseChangeNotification(h); }
  void sync() {
    append(folder / "tick");
    EXPECT_TRUE(signalled(h));
    FindNextChangeNotification(h);
  }
};

TEST(ThreadsChangeNotify, WriteSignalsUntilRearmed) {
  Folder dir;
  append(dir / "map.png");
  const size_t before = win32::changeWatchCount();
  HANDLE h = watch(dir.path());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(win32::changeWatchCount(), before + 1);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  append(dir / "map.png");
  ASSERT_TRUE(signalled(h));
  EXPECT_TRUE(signalled(h, 0));  // stays signalled until re-armed
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  // A change between the signal and the re-arm is kept.
  append(dir / "map.png");
  ASSERT_TRUE(signalled(h));
  append(dir / "map.png");
  Control control;
  control.sync();
  FindNextChangeNotification(h);
  EXPECT_TRUE(signalled(h, 0));
  FindNextChangeNotification(h);

  // Nothing in a subfolder or another folder reaches a handle without subtree.
  mkdir((dir / "sub").c_str(), 0755);
  FindNextChangeNotification(h);  // the new folder itself is no write
  Folder other;
  append(dir / "sub/inner.png");
  append(other / "elsewhere.png");
  control.sync();
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  EXPECT_TRUE(FindCloseChangeNotification(h));
  EXPECT_EQ(win32::changeWatchCount(), before + 1);  // the control's watch
  EXPECT_FALSE(FindNextChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ThreadsChangeNotify, FiltersChooseTheKindsOfChange) {
  Folder dir;
  append(dir / "a.hdr");
  HANDLE names = watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME);
  HANDLE writes = watch(dir.path(), FILE_NOTIFY_CHANGE_LAST_WRITE);
  Control control;

  append(dir / "a.hdr");  // a write is no name change
  ASSERT_TRUE(signalled(writes));
  control.sync();
  EXPECT_EQ(WaitForSingleObject(names, 0), WAIT_TIMEOUT);
  FindNextChangeNotification(writes);

  // An older last-write time set on the file counts as a write.
  timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes((dir / "a.hdr").c_str(), old), 0);
  EXPECT_TRUE(signalled(writes));
  FindNextChangeNotification(writes);

  // A file saved through a temporary one and moved over the old name: both kinds.
  append(dir / "a.tmp");
  ASSERT_TRUE(signalled(names));
  control.sync();
  FindNextChangeNotification(names);
  FindNextChangeNotification(writes);
  ASSERT_EQ(rename((dir / "a.tmp").c_str(), (dir / "a.hdr").c_str()), 0);
  EXPECT_TRUE(signalled(names));
  EXPECT_TRUE(signalled(writes));
  FindCloseChangeNotification(names);
  FindCloseChangeNotification(writes);
}

TEST(ThreadsChangeNotify, TwoHandlesOnOneFolderAndWindowsPaths) {
  Folder dir;
  const size_t before = win32::changeWatchCount();
  std::string windowsPath = "C:" + dir.path();
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  HANDLE a = watch(windowsPath + "\\");
  HANDLE b = FindFirstChangeNotificationW(win32::widenFileName(dir.path()).c_str(), FALSE, FILE_NOTIFY_CHANGE_SIZE);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_EQ(win32::changeWatchCount(), before + 1);  // one inotify watch serves both
  append(dir / "f");
  EXPECT_TRUE(signalled(a));
  EXPECT_TRUE(signalled(b));
  CloseHandle(a);  // the other handle keeps watching
  FindNextChangeNotification(b);
  append(dir / "f");
  EXPECT_TRUE(signalled(b));
  FindCloseChangeNotification(b);
  EXPECT_EQ(win32::changeWatchCount(), before);
}

TEST(ThreadsChangeNotify, SubtreeFollowsNewFolders) {
  Folder dir;
  mkdir((dir / "old").c_str(), 0755);
  const size_t before = win32::changeWatchCount();
  HANDLE h = watch(dir.path(), FILE_NOTIFY_CHANGE_LAST_WRITE, TRUE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(win32::changeWatchCount(), before + 2);
  append(dir / "old/texture.tga");
  EXPECT_TRUE(signalled(h));
  FindNextChangeNotification(h);

  mkdir((dir / "new").c_str(), 0755);
  append(dir / "new/first.tga");  // possibly before the new folder is watched: seen all the same
  EXPECT_TRUE(signalled(h));
  FindNextChangeNotification(h);
  append(dir / "new/first.tga");
  EXPECT_TRUE(signalled(h));
  EXPECT_EQ(win32::changeWatchCount(), before + 3);
  FindCloseChangeNotification(h);
  EXPECT_EQ(win32::changeWatchCount(), before);
}

TEST(ThreadsChangeNotify, FolderGoneAndErrors) {
  Folder dir;
  const std::string sub = dir / "going";
  mkdir(sub.c_str(), 0755);
  HANDLE h = watch(sub);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  rmdir(sub.c_str());
  EXPECT_TRUE(signalled(h));  // the waiter looks and finds its files gone
  FindCloseChangeNotification(h);

  append(dir / "file");
  struct Case {
    std::string path;
    DWORD filter;
    DWORD error;
  };
  const Case cases[] = {
      {dir / "missing", FILE_NOTIFY_CHANGE_LAST_WRITE, ERROR_FILE_NOT_FOUND},
      {dir / "file", FILE_NOTIFY_CHANGE_LAST_WRITE, ERROR_DIRECTORY},
      {dir.path(), 0, ERROR_INVALID_PARAMETER},
      {dir.path(), 0x80000000u, ERROR_INVALID_PARAMETER},
      {"", FILE_NOTIFY_CHANGE_LAST_WRITE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(watch(c.path, c.filter), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(FindNextChangeNotification(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

// The file watcher's loop: a stop event first, then one handle per folder, many more
// folders than one wait can take.
TEST(ThreadsChangeNotify, WatcherWaitsWithAStopEvent) {
  std::vector<Folder> folders(80);
  std::vector<HANDLE> handles;
  for (const Folder& f : folders) handles.push_back(watch(f.path()));
  for (HANDLE h : handles) ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<HANDLE> waitList{stop};
  waitList.insert(waitList.end(), handles.begin() + 40, handles.begin() + 50);
  std::atomic<DWORD> first{0}, second{0};
  std::thread watcher([&] {
    first = WaitForMultipleObjects(static_cast<DWORD>(waitList.size()), waitList.data(), FALSE, INFINITE);
    FindNextChangeNotification(waitList[first - WAIT_OBJECT_0]);
    second = WaitForMultipleObjects(static_cast<DWORD>(waitList.size()), waitList.data(), FALSE, INFINITE);
  });
  append(folders[47] / "changed.png");
  while (first == 0) Sleep(1);
  SetEvent(stop);
  watcher.join();
  EXPECT_EQ(first.load(), WAIT_OBJECT_0 + 8);  // folder 47 is entry 8 of the list
  EXPECT_EQ(second.load(), WAIT_OBJECT_0);
  CloseHandle(stop);
  for (HANDLE h : handles) FindCloseChangeNotification(h);
}

}  // namespace
