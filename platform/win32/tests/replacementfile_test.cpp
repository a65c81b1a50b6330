// Files written whole or not at all: what each kind of destination becomes, and that every way a
// write can fail leaves the old file as it was.
#include "platform/win32/replacementfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "testsupport/filefaults.h"
#include "testsupport/tempfolder.h"

using testsupport::otherEntries;
using testsupport::readFile;

namespace {

const std::string kOld = "the previous contents";

// Writes bytes to path through a replacement file; 0 or the first errno.
int writeWhole(const std::string& path, const std::string& bytes) {
  win32::ReplacementFile f;
  if (int err = f.open(path)) return err;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.stream()) != bytes.size()) {
    const int err = errno ? errno : EIO;
    f.abandon();
    return err;
  }
  return f.commit();
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(ReplacementFile, EachKindOfDestination) {
  testsupport::TempFolder t;
  // A new file, and an old one whose permission bits the new one keeps.
  ASSERT_EQ(writeWhole(t.file("new.png"), "new"), 0);
  EXPECT_EQ(readFile(t.file("new.png")), "new");
  t.write("old.png", kOld);
  chmod(t.file("old.png").c_str(), 0640);
  ASSERT_EQ(writeWhole(t.file("old.png"), "replaced"), 0);
  EXPECT_EQ(readFile(t.file("old.png")), "replaced");
  EXPECT_EQ(modeOf(t.file("old.png")) & 0777, 0640u);

  // Links stay links; the file they lead to is replaced, a dangling one's target made.
  mkdir(t.file("sub").c_str(), 0777);
  t.write("sub/real.png", kOld);
  ASSERT_EQ(symlink("sub/real.png", t.file("link.png").c_str()), 0);
  ASSERT_EQ(symlink("real.png", t.file("sub/rel.png").c_str()), 0);
  ASSERT_EQ(symlink("missing.png", t.file("dangling.png").c_str()), 0);
  ASSERT_EQ(writeWhole(t.file("link.png"), "through the link"), 0);
  EXPECT_TRUE(S_ISLNK(modeOf(t.file("link.png"))));
  EXPECT_EQ(readFile(t.file("sub/real.png")), "through the link");
  ASSERT_EQ(writeWhole(t.file("sub/rel.png"), "relative"), 0);
  EXPECT_EQ(readFile(t.file("sub/real.png")), "relative");
  ASSERT_EQ(writeWhole(t.file("dangling.png"), "made"), 0);
  EXPECT_TRUE(S_ISLNK(modeOf(t.file("dangling.png"))));
  EXPECT_EQ(readFile(t.file("missing.png")), "made");

  // A pipe takes the bytes in place and stays a pipe.
  ASSERT_EQ(mkfifo(t.file("pipe").c_str(), 0666), 0);
  std::string got;
  std::thread reader([&] { got = readFile(t.file("pipe")); });
  const int err = writeWhole(t.file("pipe"), "down the pipe");
  reader.join();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(got, "down the pipe");
  EXPECT_TRUE(S_ISFIFO(modeOf(t.file("pipe"))));

  EXPECT_EQ(otherEntries(t.path(), {"new.png", "old.png", "sub", "link.png", "dangling.png", "missing.png", "pipe"}),
            "");
  EXPECT_EQ(otherEntries(t.file("sub"), {"real.png", "rel.png"}), "");
}

TEST(ReplacementFile, RefusalsTouchNothing) {
  testsupport::TempFolder t;
  mkdir(t.file("folder").c_str(), 0777);
  t.write("readonly.png", kOld);
  chmod(t.file("readonly.png").c_str(), 0444);
  symlink("loop2", t.file("loop1").c_str());
  symlink("loop1", t.file("loop2").c_str());
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"folder", EISDIR},
      // Refused by its read-only attribute even where the process could write it (root).
      {"readonly.png", EACCES},
      {"loop1", ELOOP},
      {"no/such/folder.png", ENOENT},
  };
  for (const Case& c : cases) EXPECT_EQ(writeWhole(t.file(c.name), "x"), c.error) << c.name;
  EXPECT_EQ(writeWhole("", "x"), ENOENT);
  EXPECT_EQ(readFile(t.file("readonly.png")), kOld);
  EXPECT_EQ(modeOf(t.file("readonly.png")) & 0777, 0444u);
  EXPECT_EQ(otherEntries(t.path(), {"folder", "readonly.png", "loop1", "loop2"}), "");
}

TEST(ReplacementFile, AbandonedAndUncommittedWritesLeaveTheOldFile) {
  testsupport::TempFolder t;
  t.write("old.png", kOld);
  {
    win32::ReplacementFile f;
    ASSERT_EQ(f.open(t.file("old.png")), 0);
    EXPECT_TRUE(f.replacesExisting());
    std::fputs("half an image", f.stream());
    f.abandon();
    EXPECT_EQ(f.commit(), EBADF);
  }
  {
    win32::ReplacementFile f;
    ASSERT_EQ(f.open(t.file("old.png")), 0);
    std::fputs("half an image", f.stream());
  }  // destroyed without a commit
  EXPECT_EQ(readFile(t.file("old.png")), kOld);
  EXPECT_EQ(otherEntries(t.path(), {"old.png"}), "");
}

// The faults a user meets: a full disk (here a file-size limit, below a small file system of its
// own), a write killed part-way, a read-only file system and a device that takes no bytes.
const std::string kBig(256 * 1024, 'n');

TEST(ReplacementFile, AFullDiskOrAKilledWriteLeavesThePreviousFile) {
  {
    testsupport::TempFolder t;
    t.write("old.png", kOld);
    const testsupport::ChildLimits limit{4096, false};
    testsupport::ChildResult r = testsupport::runInChild(
        [&] {
          const int err = writeWhole(t.file("old.png"), kBig);
          return err == EFBIG || err == EIO ? "" : "expected a failed write, got " + std::to_string(err);
        },
        limit);
    EXPECT_TRUE(r.exited && r.code == 0) << r.message;
    EXPECT_EQ(readFile(t.file("old.png")), kOld);
    EXPECT_EQ(otherEntries(t.path(), {"old.png"}), "");
  }
  {
    // The kernel ends the writer at the limit: the new file never took the old one's place.
    testsupport::TempFolder t;
    t.write("old.png", kOld);
    const testsupport::ChildLimits limit{4096, true};
    testsupport::ChildResult r = testsupport::runInChild(
        [&] { return "not killed: " + std::to_string(writeWhole(t.file("old.png"), kBig)); }, limit);
    EXPECT_EQ(r.signal, SIGXFSZ) << r.message;
    EXPECT_EQ(readFile(t.file("old.png")), kOld);
  }
}

TEST(ReplacementFile, ASmallOrReadOnlyFileSystemLeavesThePreviousFile) {
  {
    testsupport::TempFolder t;
    testsupport::ChildResult r = testsupport::runOnOwnFileSystem(
        t.path(), 64 * 1024, false, [&] { return t.write("old.png", kOld), std::string(); },
        [&]() -> std::string {
          const int err = writeWhole(t.file("old.png"), kBig);
          if (err != ENOSPC) return "expected ENOSPC, got " + std::to_string(err);
          if (readFile(t.file("old.png")) != kOld) return "the old file changed";
          const std::string left = otherEntries(t.path(), {"old.png"});
          return left.empty() ? "" : "left behind: " + left;
        });
    if (r.unavailable) GTEST_SKIP() << r.message;
    EXPECT_TRUE(r.exited && r.code == 0) << r.message;
  }
  {
    testsupport::TempFolder t;
    testsupport::ChildResult r = testsupport::runOnOwnFileSystem(
        t.path(), 64 * 1024, true, [&] { return t.write("old.png", kOld), std::string(); },
        [&]() -> std::string {
          const int err = writeWhole(t.file("old.png"), "new");
          if (err != EROFS) return "expected EROFS, got " + std::to_string(err);
          return readFile(t.file("old.png")) == kOld ? "" : "the old file changed";
        });
    if (r.unavailable) GTEST_SKIP() << r.message;
    EXPECT_TRUE(r.exited && r.code == 0) << r.message;
  }
}

TEST(ReplacementFile, ADeviceThatRefusesTheBytesStaysADevice) {
  testsupport::TempFolder t;
  if (!testsupport::makeFullDevice(t.file("full"))) GTEST_SKIP() << "this process may not make device nodes";
  EXPECT_EQ(writeWhole(t.file("full"), std::string(64 * 1024, 'x')), ENOSPC);
  EXPECT_TRUE(S_ISCHR(modeOf(t.file("full"))));
  EXPECT_EQ(otherEntries(t.path(), {"full"}), "");
}
