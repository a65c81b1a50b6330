// File operations on UTF-8 names and the system's error texts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/fileops.h"
#include "foundation/tests/text_testutil.h"
#include "testsupport/filefaults.h"

using namespace TUtils;
namespace fs = std::filesystem;

namespace {

typedef texttest::TempFolder FileOpsTemp;
using texttest::commandOutput;

std::string message(const ErrorCode& e) { return e.head() ? e.head()->message : ""; }
// A record may have no name, so both the head and the name are checked before the string is built.
std::string recordName(const ErrorCode& e) { return e.head() && e.head()->name ? e.head()->name : ""; }

}  // namespace

TEST(FileOps, ErrorTexts) {
  // Zero means no error and gives a null string here, while the errno variant still formats it as
  // "(0) ". An unknown Windows code keeps its number in front of an empty text, so it is not lost.
  EXPECT_EQ(getWinErrorMessage(0).ptr(), nullptr);
  EXPECT_STREQ(getWinErrorMessage(2).ptr(), "(2) The system cannot find the file specified.\r\n");
  EXPECT_STREQ(formatWinError(183).ptr(), "(183) Cannot create a file when that file already exists.\r\n");
  EXPECT_STREQ(getWinErrorMessage(987654).ptr(), "(987654) ");  // no system text
  EXPECT_STREQ(getErrnoMessage(0).ptr(), "(0) ");
  EXPECT_STREQ(getErrnoMessage(ENOENT).ptr(), "(2) No such file or directory");
  // What the runtime says about a negative number is left open; only the length is bounded.
  EXPECT_LE(getErrnoMessage(-5).length(), 256);
}

TEST(FileOps, DeleteAndMoveReportTheSystemError) {
  FileOpsTemp t;
  ErrorCode e = deleteFile(t.win("missing.txt").c_str());
  ASSERT_TRUE(e.error());
  EXPECT_EQ(e.getErrorCode(), 2);
  EXPECT_EQ(recordName(e), "TUtils::deleteFile");
  // rfind with position 0 can match only at the start, so this checks a prefix. Many checks below
  // use the same form.
  EXPECT_EQ(message(e).rfind("(2) ", 0), 0u);

  std::string cwd = fs::current_path();
  fs::current_path(t.path());
  e = moveFileOS("a.txt", "b.txt");
  // The working folder is restored before the first assertion, so a failing check cannot leave the
  // process in the test's folder. Relative names are used because the message begins with the
  // source name exactly as it was passed.
  fs::current_path(cwd);
  ASSERT_TRUE(e.error());
  EXPECT_EQ(e.getErrorCode(), 2);
  EXPECT_EQ(recordName(e), "TUtils::moveFileOS");
  EXPECT_EQ(message(e), "a.txt (2) The system cannot find the file specified.\r\n");

  t.write("x", "1");
  EXPECT_FALSE(moveFileOS(t.win("x").c_str(), t.win("y").c_str()).error());
  EXPECT_TRUE(fs::exists(t.host("y")));
  EXPECT_FALSE(deleteFile(t.win("y").c_str()).error());
  EXPECT_FALSE(fs::exists(t.host("y")));
  e = deleteFile("");
  EXPECT_TRUE(e.error());  // passed on to the system, which refuses it
}

TEST(FileOps, CopiesAgreeWithCmp) {
  FileOpsTemp t;
  // The fixed seed gives the same bytes in every run, so a mismatch can be repeated.
  std::mt19937 rng(3);
  std::string data(10 << 20, '\0');  // 10 MB
  for (char& c : data) c = char(rng());
  t.write("src", data);
  ASSERT_FALSE(copyFile(t.win("src").c_str(), t.win("dst").c_str()).error());
  EXPECT_EQ(commandOutput("cmp " + t.host("src") + " " + t.host("dst") + " && echo same"), "same");
  ASSERT_FALSE(copyFileOS(t.win("src").c_str(), t.win("dst2").c_str()).error());
  EXPECT_EQ(commandOutput("cmp " + t.host("src") + " " + t.host("dst2") + " && echo same"), "same");
  t.write("empty", "");
  // dst still holds the 10 MB from the first copy, so a size of 0 shows that the old content is
  // dropped and not just overwritten from the start.
  ASSERT_FALSE(copyFile(t.win("empty").c_str(), t.win("dst").c_str()).error());  // overwrites
  EXPECT_EQ(fs::file_size(t.host("dst")), 0u);

  ErrorCode e = copyFileOS(t.win("none").c_str(), t.win("x").c_str());
  EXPECT_EQ(e.getErrorCode(), 2);
  EXPECT_EQ(message(e).rfind(t.win("none") + " (2) ", 0), 0u);
}

TEST(FileOps, CopyFileErrors) {
  FileOpsTemp t;
  ErrorCode e = copyFile(t.win("none").c_str(), t.win("x").c_str());
  ASSERT_TRUE(e.error());
  EXPECT_EQ(recordName(e), "TUtils::copyFile");
  // copyFile reports errno values and the runtime's texts, whereas copyFileOS and moveFileOS
  // report Windows codes. Here both systems happen to use 2.
  EXPECT_EQ(e.getErrorCode(), ENOENT);
  EXPECT_EQ(message(e), "Open error (2) No such file or directory");

  t.write("src", "keep me");
  e = copyFile(t.win("src").c_str(), t.win("no\\dir\\dst").c_str());
  EXPECT_EQ(e.getErrorCode(), ENOENT);
  EXPECT_EQ(message(e).rfind("Open error ", 0), 0u);

  // Onto itself, also through a second name: refused, and the file keeps its bytes.
  e = copyFile(t.win("src").c_str(), t.win("src").c_str());
  EXPECT_TRUE(e.error());
  // A hard link gives one file two names, so comparing names cannot detect this case. Emptying the
  // destination on opening would destroy the source; the size of 7 is the untouched "keep me".
  ASSERT_EQ(link(t.host("src").c_str(), t.host("alias").c_str()), 0);
  EXPECT_TRUE(copyFile(t.win("alias").c_str(), t.win("src").c_str()).error());
  EXPECT_EQ(fs::file_size(t.host("src")), 7u);

  // A read-only destination is refused before anything is written.
  t.write("readonly", "old copy");
  chmod(t.host("readonly").c_str(), 0444);
  e = copyFile(t.win("src").c_str(), t.win("readonly").c_str());
  EXPECT_EQ(message(e), "Open error (13) Permission denied");
  EXPECT_EQ(testsupport::readFile(t.host("readonly")), "old copy");
}

// A disk that fills up (a file-size limit in a child process) or a copy killed part-way: an old
// destination keeps its bytes, a new one has what was written, and the error is the runtime's.
TEST(FileOps, ACopyThatFailsPartWayNeverCostsTheOldDestination) {
  FileOpsTemp t;
  std::string data(64 * 1024, '\0');
  std::mt19937 rng(5);
  for (char& c : data) c = char(rng());
  t.write("src", data);
  t.write("old", "old copy");
  struct Case {
    const char* dst;
    bool killed;
    // With a limit of 4096 bytes a new destination keeps the first 4096 of 65536. An existing one
    // must show no trace of the attempt in either mode, so its old bytes may not be replaced
    // before the copy has succeeded.
    std::string expected;  // the destination afterwards
  } cases[] = {
      {"old", false, "old copy"},
      {"new", false, data.substr(0, 4096)},
      {"old", true, "old copy"},
  };
  for (const Case& c : cases) {
    const testsupport::ChildLimits limits{4096, c.killed};
    // The limit applies to a child process, so the test itself can go on writing files. An empty
    // text returned from the lambda means success; anything else arrives as the failure message.
    testsupport::ChildResult r = testsupport::runInChild(
        [&] {
          ErrorCode e = copyFile(t.win("src").c_str(), t.win(c.dst).c_str());
          return message(e) == "Write error (27) File too large" ? "" : "got \"" + message(e) + "\"";
        },
        limits);
    if (c.killed)
      EXPECT_EQ(r.signal, SIGXFSZ) << r.message;
    else
      EXPECT_TRUE(r.exited && r.code == 0) << c.dst << ": " << r.message;
    EXPECT_EQ(testsupport::readFile(t.host(c.dst)), c.expected) << c.dst << (c.killed ? " (killed)" : "");
    // The partial file must not turn up as an existing destination in another row. In rows that
    // use "old" there is nothing to remove, and the failure is ignored.
    std::remove(t.host("new").c_str());
  }

  // A device that takes no bytes (made in the test folder): the error is reported, and the
  // device is still there.
  if (!testsupport::makeFullDevice(t.host("full"))) GTEST_SKIP() << "this process may not make device nodes";
  ErrorCode e = copyFile(t.win("src").c_str(), t.win("full").c_str());
  EXPECT_EQ(e.getErrorCode(), ENOSPC);
  EXPECT_EQ(message(e).rfind("Write error (28) ", 0), 0u) << message(e);
  struct stat st;
  // lstat examines the name itself. A copy that swaps in a finished file, or deletes its failed
  // output, would leave a regular file or nothing in place of the device.
  EXPECT_TRUE(lstat(t.host("full").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
}

TEST(FileOps, CreatePathMakesEveryLevelBeforeTheLastSeparator) {
  FileOpsTemp t;
  std::string base = t.path();
  std::string slashed = base + "/x/y/z.txt";  // forward slashes are taken as separators
  // Only text that ends in a separator counts as a folder, so "z.txt" is taken for a file name and
  // not created.
  ASSERT_FALSE(createPath(slashed.c_str()).error());
  EXPECT_TRUE(fs::is_directory(t.host("x")));
  EXPECT_TRUE(fs::is_directory(t.host("x/y")));
  EXPECT_FALSE(fs::exists(t.host("x/y/z.txt")));
  ASSERT_FALSE(createPath(t.win("x\\y\\w\\").c_str()).error());  // a final separator makes the last one
  EXPECT_TRUE(fs::is_directory(t.host("x/y/w")));
  EXPECT_FALSE(createPath(t.win("x\\y\\").c_str()).error());  // existing levels are fine

  ErrorCode e = createPath("");
  EXPECT_EQ(message(e), "Empty string argument");
  EXPECT_EQ(e.getErrorCode(), -1);
  EXPECT_EQ(recordName(e), "TUtils::createPath");
  // Three characters plus 297 make 300, above the 260 of MAX_PATH. Like the empty argument, this
  // is refused with -1, which marks the function's own checks and not a system error.
  std::string longPath = "C:\\" + std::string(297, 'a');
  e = createPath(longPath.c_str());
  EXPECT_EQ(message(e), "Path length exceeds MAX_PATH");
  EXPECT_EQ(e.getErrorCode(), -1);

  // A level that is a file answers "exists" (forgotten, as for a folder); the level below
  // it then cannot be made, and the error names that level.
  t.write("file", "");
  e = createPath(t.win("file\\sub\\f.txt").c_str());
  ASSERT_TRUE(e.error());
  EXPECT_EQ(e.getErrorCode(), 3);
  EXPECT_EQ(message(e).rfind(t.win("file\\sub\\") + " (3) ", 0), 0u) << message(e);
}

TEST(FileOps, CreatePathOnANetworkPathStartsAfterTheServer) {
  // No share is reachable here: the first level tried, and reported, is the share itself.
  ErrorCode e = createPath("\\\\tk-no-such-server\\share\\dir\\");
  ASSERT_TRUE(e.error());
  EXPECT_EQ(message(e).rfind("\\\\tk-no-such-server\\share\\ (", 0), 0u) << message(e);
}

TEST(FileOps, SingleFolders) {
  FileOpsTemp t;
  EXPECT_FALSE(uniMakeDir2(t.win("d").c_str()).error());
  EXPECT_FALSE(uniMakeDir2(t.win("d").c_str()).error());  // exists: fine
  EXPECT_TRUE(uniMakeDir(t.win("d").c_str()));
  t.write("f", "");
  ErrorCode e = uniMakeDir2(t.win("f").c_str());  // a file of that name is not a folder
  ASSERT_TRUE(e.error());
  EXPECT_EQ(recordName(e), "TUtils::uniMakeDir2");
  // The two numbers come from different sets: the code is the errno value, while the text carries
  // the Windows number, 183 for "already exists". In the same way a missing parent gives ENOENT
  // together with (3), and the parent is not created.
  EXPECT_EQ(e.getErrorCode(), EEXIST);
  EXPECT_EQ(message(e).rfind("(183) ", 0), 0u);
  e = uniMakeDir2(t.win("a\\b").c_str());
  EXPECT_EQ(e.getErrorCode(), ENOENT);
  EXPECT_EQ(message(e).rfind("(3) ", 0), 0u);

  EXPECT_EQ(message(uniRemoveDir("")), "Empty string argument");
  EXPECT_EQ(message(uniRemoveFile(nullptr)), "Empty string argument");
  e = uniRemoveFile(t.win("d").c_str());
  EXPECT_EQ(e.getErrorCode(), EACCES);
  EXPECT_EQ(recordName(e), "TUtils::uniRemoveFile");
  EXPECT_FALSE(uniRemoveDir(t.win("d").c_str()).error());
  e = uniRemoveDir(t.win("d").c_str());
  // Removing reports the runtime's text, without the line end that Windows messages carry.
  EXPECT_EQ(message(e), "(2) No such file or directory");
  EXPECT_FALSE(uniRemoveFile(t.win("f").c_str()).error());
}

TEST(FileOps, Queries) {
  FileOpsTemp t;
  t.write("f", "hello");
  fs::create_directory(t.host("d"));
  EXPECT_TRUE(uniFileExists(t.win("f").c_str()));
  // A folder counts as existing too; isDirectory tells the two apart.
  EXPECT_TRUE(uniFileExists(t.win("d").c_str()));
  EXPECT_FALSE(uniFileExists(t.win("none").c_str()));
  EXPECT_TRUE(isDirectory(t.win("d").c_str()));
  EXPECT_FALSE(isDirectory(t.win("f").c_str()));
  EXPECT_EQ(uniFileSize(t.win("f").c_str()), 5);
  // A missing file gives 0, the same as an empty one, so the size alone does not show whether a
  // file exists. fileLength, by contrast, answers -1 for a null handle.
  EXPECT_EQ(uniFileSize(t.win("none").c_str()), 0);
  // The system's stat command serves as an independent reference for both times, in whole seconds.
  EXPECT_EQ(std::to_string(uniFileModTime(t.win("f").c_str())), commandOutput("stat -c %Y " + t.host("f")));
  EXPECT_EQ(std::to_string(uniFileAccessTime(t.win("f").c_str())), commandOutput("stat -c %X " + t.host("f")));
  EXPECT_EQ(uniFileModTime(t.win("none").c_str()), 0);

  FILE* big = std::fopen(t.host("big").c_str(), "wb");
  // 3 << 30 is 3221225472, above the signed 32-bit maximum of 2147483647. The file has no written
  // blocks, so it takes almost no disk space.
  ASSERT_EQ(ftruncate(fileno(big), 3LL << 30), 0);  // sparse 3 GiB: beyond a 32-bit size
  EXPECT_EQ(fileLength(big), 3LL << 30);
  std::fclose(big);
  EXPECT_EQ(uniFileSize(t.win("big").c_str()), 3LL << 30);
  EXPECT_EQ(fileLength(nullptr), -1);
}

TEST(FileOps, SetFileModTime) {
  FileOpsTemp t;
  t.write("f", "x");
  // Zero is a real time, the start of 1970, and must not be treated as "no time given". TZ=UTC
  // keeps the printed date independent of the machine's time zone.
  ASSERT_TRUE(setFileModTime(t.win("f").c_str(), 0));
  EXPECT_EQ(commandOutput("TZ=UTC stat -c %Y " + t.host("f")), "0");
  EXPECT_EQ(commandOutput("TZ=UTC date -r " + t.host("f") + " '+%Y-%m-%d %H:%M'"), "1970-01-01 00:00");
  ASSERT_TRUE(setFileModTime(t.win("f").c_str(), 1234567890));
  EXPECT_EQ(uniFileModTime(t.win("f").c_str()), 1234567890);
  fs::create_directory(t.host("d"));
  EXPECT_TRUE(setFileModTime(t.win("d").c_str(), 1000));  // folders open with backup semantics
  EXPECT_EQ(uniFileModTime(t.win("d").c_str()), 1000);
  EXPECT_FALSE(setFileModTime(t.win("none").c_str(), 5));
}

TEST(FileOps, RecycleGoesToTheTrashAndRefusesNamesItWouldCut) {
  FileOpsTemp t;
  // The trash lives below XDG_DATA_HOME, so pointing it into the test folder keeps the user's own
  // trash out of the test and lets the moved file be found.
  texttest::ScopedEnv home("XDG_DATA_HOME", t.host("data").c_str());
  t.write("bin me", "x");
  EXPECT_FALSE(recycleFileOS(t.win("bin me").c_str()).error());
  EXPECT_FALSE(fs::exists(t.host("bin me")));
  EXPECT_TRUE(fs::exists(t.host("data/Trash/files/bin me")));

  // The file is already in the trash, so the second attempt reports 2, file not found.
  ErrorCode e = recycleFileOS(t.win("bin me").c_str());
  EXPECT_EQ(e.getErrorCode(), 2);
  EXPECT_EQ(recordName(e), "TUtils::recycleFileOS");
  EXPECT_EQ(message(recycleFileOS("")), "Empty string argument");

  // A name longer than the shell buffer is refused, never cut to another name.
  std::string dir = t.path() + "/" + std::string(200, 'd');
  fs::create_directory(dir);
  std::string shortName = dir + "/f";
  // The long path is the temporary folder plus 283 characters, which is over 260, while the file
  // name itself has only 81 and can be created. Its beginning is the name of another existing
  // file, so both files are checked afterwards.
  std::string longName = shortName + std::string(80, 'g');
  std::ofstream(shortName) << "other file";
  std::ofstream(longName) << "x";
  e = recycleFileOS(longName.c_str());
  EXPECT_EQ(message(e), "Path length exceeds MAX_PATH");
  EXPECT_TRUE(fs::exists(shortName));
  EXPECT_TRUE(fs::exists(longName));
}
