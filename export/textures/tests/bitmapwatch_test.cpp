// The watch tables on real files: folders and records, write times set by touch, the
// folder notifications firing on a change, the to-the-second comparison, and registration
// while another thread walks the tables.
#include "export/textures/bitmapwatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Multiplying by 16 gives distinct, aligned pointers that are non-null for n of 1 or more. The
// tests only compare them and never dereference them.
Texmap* fakeMap(uintptr_t n) { return reinterpret_cast<Texmap*>(n * 16); }
TUtils::TeskPlugin* fakePlugin(uintptr_t n) { return reinterpret_cast<TUtils::TeskPlugin*>(n * 16); }

class BitmapWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, and dir_
    // can be set only after the call.
    std::string tmpl = ::testing::TempDir() + "tkbmpwatch_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "b");
    tables.setWakeUp([this](int v) { wakeUps.push_back(v); });
  }
  void TearDown() override {
    // The tables go first, so their folder watches are released before the watched folders are
    // deleted.
    tables.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  // Widens byte by byte, which is correct only for ASCII paths.
  std::u16string wide(const std::string& s) const { return std::u16string(s.begin(), s.end()); }
  // Writes the file and sets its modification time (UTC).
  void put(const std::string& name, const char* when) {
    // The temporary stream closes at the end of this statement. If it were still open, its later
    // flush would replace the time that touch sets.
    std::ofstream(file(name)) << "x";
    touch(name, when);
  }
  void touch(const std::string& name, const char* when) {
    // The UTC suffix keeps the expected epoch seconds independent of the machine's time zone.
    std::string cmd = "touch -d '" + std::string(when) + " UTC' '" + file(name) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  bool watch(const std::string& name, uintptr_t map, uintptr_t plugin = 1) {
    std::u16string w = wide(file(name));
    return tables.watch(w.c_str(), fakeMap(map), fakePlugin(plugin), kWatchBitmapBuffer);
  }
  // Waits up to a second for the folder's handle to fire.
  bool fired(const std::string& folder) {
    // An unknown folder yields a null handle here and counts as not fired, without waiting.
    HANDLE h = tables.folderHandle(folder);
    return h && WaitForSingleObject(h, 1000) == WAIT_OBJECT_0;
  }
  static long long seconds(const FILETIME& t) {
    // FILETIME counts 100 ns ticks from 1601. Dividing by ten million drops the fraction of a
    // second, and the subtraction moves the start to 1970.
    return (long long)(((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000ull) - 11644473600LL;
  }

  BitmapWatchTables tables;
  std::vector<int> wakeUps;
  fs::path dir_;
};

}  // namespace

TEST(BitmapWatchFolders, FolderOfAPath) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/maps/wood/a.png", "/maps/wood"},
      {"c:\\maps\\a.png", "c:\\maps"},
      {"c:\\maps/sub\\a.png", "c:\\maps/sub"},
      {"maps/a.png", "maps"},
      {"a.png", "."},
      {"/a.png", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(BitmapWatchTables::folderOf(c.path), c.folder) << c.path;
  // These are 3.0000001 s, 3.9999999 s and 4 s. The first two lie almost a second apart but share
  // second 3; the last two are one tick apart but fall in different seconds. Whole seconds are
  // compared, not the size of the gap.
  FILETIME a{10000000u * 3 + 1, 0}, b{10000000u * 3 + 9999999, 0}, c{10000000u * 4, 0};
  EXPECT_FALSE(BitmapWatchTables::differsToTheSecond(a, b));
  EXPECT_TRUE(BitmapWatchTables::differsToTheSecond(b, c));
}

TEST_F(BitmapWatchTest, RecordsPerFolderAndMap) {
  put("a.png", "2020-05-01 10:00:00");
  put("c.png", "2020-05-01 11:00:00");
  put("b/d.png", "2020-05-01 12:00:00");
  // The count covers watches outside this fixture's tables too, so the test checks the difference
  // from this starting value.
  size_t watchesBefore = win32::changeWatchCount();
  EXPECT_TRUE(watch("a.png", 1));
  EXPECT_TRUE(watch("c.png", 2));
  EXPECT_TRUE(watch("b/d.png", 3));
  EXPECT_FALSE(watch("a.png", 1, 7));  // the same map again: the first plugin stays
  EXPECT_TRUE(watch("a.png", 4));      // another map of the file gets its own record
  EXPECT_EQ(tables.folderCount(), 2);
  // The four are a.png with maps 1 and 4, c.png with map 2 and b/d.png with map 3.
  EXPECT_EQ(tables.recordCount(), 4);
  EXPECT_EQ(wakeUps, (std::vector<int>{1, 1}));  // one per new folder
  EXPECT_EQ(win32::changeWatchCount(), watchesBefore + 2);

  std::vector<WatchedBitmapFile> a = tables.recordsOf(file("a.png"));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].texmap, fakeMap(1));
  EXPECT_EQ(a[0].plugin, fakePlugin(1));
  EXPECT_EQ(seconds(a[0].lastWriteTime), 1588327200);  // 2020-05-01 10:00:00 UTC
  // The fixture's root folder was registered first, so its handle is expected at the front of the
  // list.
  EXPECT_EQ(tables.folderHandle(dir_.string()), tables.folderHandles()[0]);

  // Backslashes split the path too and reach the same folder.
  std::string back = dir_.string() + "\\b\\d.png";
  std::u16string w = wide(back);
  EXPECT_TRUE(tables.watch(w.c_str(), fakeMap(5), fakePlugin(5), kWatchHDRIMap));
  EXPECT_EQ(tables.folderCount(), 3);  // "…\b" is its own key
  // Two hours after a.png: 1588327200 + 7200. The time is read from the real file although the
  // path is spelled with backslashes.
  EXPECT_EQ(seconds(tables.recordsOf(back)[0].lastWriteTime), 1588334400);

  // Nothing for empty names or a folder that does not exist.
  EXPECT_FALSE(tables.watch(nullptr, fakeMap(1), nullptr, 0));
  EXPECT_FALSE(tables.watch(u"", fakeMap(1), nullptr, 0));
  // The folder must exist for a watch; a missing file in an existing folder is accepted, as
  // MissingFileIsWatchedAndAppears shows.
  EXPECT_FALSE(watch("none/x.png", 1));
  EXPECT_EQ(tables.recordCount(), 5);

  tables.clear();
  EXPECT_EQ(tables.folderCount(), 0);
  EXPECT_EQ(tables.recordCount(), 0);
  EXPECT_EQ(win32::changeWatchCount(), watchesBefore);
}

TEST_F(BitmapWatchTest, ChangedFilesAreFoundToTheSecond) {
  put("a.png", "2020-05-01 10:00:00");
  put("c.png", "2020-05-01 10:00:00");
  ASSERT_TRUE(watch("a.png", 1));
  ASSERT_TRUE(watch("c.png", 2));
  std::string folder = dir_.string();
  // A zero timeout only polls: writes made before registration must not signal the handle.
  EXPECT_EQ(WaitForSingleObject(tables.folderHandle(folder), 0), DWORD(WAIT_TIMEOUT));

  // A save within the recorded second is no change; a later one is, for that file alone.
  touch("a.png", "2020-05-01 10:00:00.700");
  ASSERT_TRUE(fired(folder));
  // The folder fires for any write, so the times decide: 10:00:00.7 is still second 10:00:00. This
  // call also re-arms the handle, so the next wait answers to the second touch and not to this
  // one.
  EXPECT_TRUE(tables.collectChanged(tables.folderHandle(folder)).empty());
  touch("a.png", "2020-05-01 10:00:05");
  ASSERT_TRUE(fired(folder));
  // The result points at the tables' own records, which is why the plugin set through it below
  // shows up in recordsOf.
  std::vector<WatchedBitmapFile*> changed = tables.collectChanged(tables.folderHandle(folder));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]->texmap, fakeMap(1));
  EXPECT_EQ(seconds(changed[0]->lastWriteTime), 1588327205);
  // The main thread keeps the rebuilt plugin in the record.
  tables.setRecordPlugin(changed[0], fakePlugin(9));
  EXPECT_EQ(tables.recordsOf(file("a.png"))[0].plugin, fakePlugin(9));
  // Re-armed: quiet until the next write; the recorded time is the new one.
  HANDLE h = tables.folderHandle(folder);
  EXPECT_EQ(WaitForSingleObject(h, 50), DWORD(WAIT_TIMEOUT));
  // Collecting does not depend on a signal; it compares times again, and the previous collect
  // already stored 10:00:05.
  EXPECT_TRUE(tables.collectChanged(h).empty());
}

TEST_F(BitmapWatchTest, MissingFileIsWatchedAndAppears) {
  ASSERT_TRUE(watch("later.png", 1));
  std::vector<WatchedBitmapFile> r = tables.recordsOf(file("later.png"));
  ASSERT_EQ(r.size(), 1u);
  // The OR is zero only if both halves are, so a missing file is recorded with time zero and any
  // real write time later differs from it.
  EXPECT_EQ(r[0].lastWriteTime.dwLowDateTime | r[0].lastWriteTime.dwHighDateTime, 0u);
  put("later.png", "2021-01-01 00:00:00");
  ASSERT_TRUE(fired(dir_.string()));
  std::vector<WatchedBitmapFile*> changed = tables.collectChanged(tables.folderHandle(dir_.string()));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(seconds(changed[0]->lastWriteTime), 1609459200);
  // Deleted again: unreadable counts as unchanged.
  fs::remove(file("later.png"));
  EXPECT_TRUE(tables.collectChanged(tables.folderHandle(dir_.string())).empty());
}

TEST_F(BitmapWatchTest, BareNameIsWatchedInTheCurrentFolder) {
  put("here.png", "2020-01-01 00:00:00");
  fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it is restored at the end, before TearDown
  // deletes this one.
  fs::current_path(dir_);
  EXPECT_TRUE(tables.watch(u"here.png", fakeMap(1), nullptr, 0));
  EXPECT_NE(tables.folderHandle("."), nullptr);
  EXPECT_EQ(seconds(tables.recordsOf("here.png")[0].lastWriteTime), 1577836800);
  touch("here.png", "2020-01-01 00:00:09");
  EXPECT_TRUE(fired("."));
  EXPECT_EQ(tables.collectChanged(tables.folderHandle(".")).size(), 1u);
  fs::current_path(previous);
}

TEST_F(BitmapWatchTest, RegistrationWhileTheWatcherWalks) {
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop) {
      for (HANDLE h : tables.folderHandles()) tables.collectChanged(h);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; i++) {
    // Odd numbers go to b and even ones to the root, 100 files each, so both folders gain records
    // while the watcher walks them.
    std::string name = (i % 2 ? "b/f" : "f") + std::to_string(i) + ".png";
    std::ofstream(file(name)) << "x";
    // Adding 1 keeps the first map pointer from being null and gives each file its own map.
    watch(name, uintptr_t(i + 1));
  }
  stop = true;
  // The join comes before the counts are read and before stop, which the thread uses by reference,
  // goes out of scope.
  watcher.join();
  EXPECT_EQ(tables.recordCount(), 200);
  EXPECT_EQ(tables.folderCount(), 2);
}

TEST_F(BitmapWatchTest, GlobalRegistrationFollowsTheSwitch) {
  put("g.png", "2020-05-01 10:00:00");
  std::u16string w = wide(file("g.png"));
  BitmapWatchTables& global = BitmapWatchTables::global();
  // The global tables outlive a single test, so the checks are relative to this count.
  int before = global.recordCount();
  bitmapFileWatching = 0;
  watchBitmapFile(w.c_str(), fakeMap(1), nullptr, kWatchBitmapBuffer);
  EXPECT_EQ(global.recordCount(), before);
  bitmapFileWatching = 1;
  watchBitmapFile(w.c_str(), fakeMap(1), nullptr, kWatchBitmapBuffer);
  EXPECT_EQ(global.recordCount(), before + 1);
  // Switch and records are both reset, since the fixture's TearDown clears only its own tables.
  bitmapFileWatching = 0;
  global.clear();
}
