// Name-based file functions, error texts and wide-name runtime calls of the Win32 stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/windows.h"
#include "testsupport/shell.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class FileApiTemp {
 public:
  // mkdtemp overwrites the X's in place, so it needs the writable string. If it fails, path stays
  // empty, which the destructor relies on.
  explicit FileApiTemp(const char* base = "/tmp") {
    std::string t = std::string(base) + "/tk_fileapi_XXXXXX";
    char* made = mkdtemp(t.data());
    path = made ? made : "";
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. An empty
  // path means no folder was made, so there is nothing to remove.
  ~FileApiTemp() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  // The Windows form of a name inside the folder: "\tmp\tk_fileapi_x\name".
  std::u16string win(const std::string& name = "") const {
    // An empty name gives the folder itself, without a trailing separator.
    std::string p = path + (name.empty() ? "" : "/" + name);
    std::replace(p.begin(), p.end(), '/', '\\');
    return win32::widenFileName(p);
  }
  std::string host(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so the bytes have been handed to
    // the system before the caller goes on to use the file.
    std::ofstream(host(name), std::ios::binary) << text;
  }
  std::string path;
};

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string readAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Collects the names matching a pattern into a set, so the order of the listing does not matter. A
// search that finds nothing gives an empty set.
std::set<std::u16string> findAll(const std::u16string& pattern) {
  std::set<std::u16string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first entry, so it is stored before FindNextFileW is
  // asked for another.
  do names.insert(fd.cFileName);
  while (FindNextFileW(h, &fd));
  // FindNextFileW returns false at the end of the list and on failure alike; the last error tells
  // which. It has to be read before FindClose can change it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

using testsupport::commandOutput;

// Whether /dev/shm is a file system other than that of /tmp.
bool secondFileSystem() {
  // Two paths lie on the same file system when their device numbers are equal. If either stat
  // fails the answer is no, and the tests that depend on it are skipped.
  struct stat a, b;
  return stat("/dev/shm", &a) == 0 && stat("/tmp", &b) == 0 && a.st_dev != b.st_dev;
}

// Runs f with the current directory set to dir.
template <typename F>
void inFolder(const std::string& dir, F f) {
  // The current directory belongs to the whole process, so it is put back after f. A failed ASSERT
  // inside a lambda passed as f returns only from that lambda, and the directory is still
  // restored.
  std::string old = fs::current_path();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  f();
  ASSERT_EQ(chdir(old.c_str()), 0);
}

}  // namespace

TEST(Win32FileApi, FindListsDotEntriesFoldersAndMatchesWildcardsLikeWindows) {
  FileApiTemp t;
  t.write("a.txt", "12345");
  t.write("b.TXT", "");
  t.write("c.dat", "");
  t.write("noext", "");
  fs::create_directory(t.host("sub"));

  // Everything, checked against the C++ library's own listing of the folder.
  std::set<std::u16string> expect = {u".", u".."};
  // directory_iterator leaves out "." and "..", which is why the set starts with them.
  for (const auto& e : fs::directory_iterator(t.path)) expect.insert(win32::widenFileName(e.path().filename()));
  EXPECT_EQ(findAll(t.win("*")), expect);
  EXPECT_EQ(findAll(t.win("*.*")), expect);  // "*.*" also finds names without a dot

  struct Case {
    const char* pattern;
    std::set<std::u16string> names;
  } cases[] = {
      {"*.txt", {u"a.txt", u"b.TXT"}},  // letters without regard to case
      {"?.dat", {u"c.dat"}},
      {"??.dat", {}},
      {"s*", {u"sub"}},
      {"*ext", {u"noext"}},
      {"a.txt", {u"a.txt"}},  // no wildcard: that one entry
      {"SUB", {}},            // ... found by its exact Linux name only
  };
  for (const Case& c : cases) EXPECT_EQ(findAll(t.win(c.pattern)), c.names) << c.pattern;

  // "." and ".." come first, as Windows lists them.
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(t.win("*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::u16string first = fd.cFileName;
  ASSERT_TRUE(FindNextFileW(h, &fd));
  std::u16string second = fd.cFileName;
  FindClose(h);
  // The two are compared as a set, so either may come first.
  EXPECT_EQ((std::set<std::u16string>{first, second}), (std::set<std::u16string>{u".", u".."}));

  // Forward slashes separate as well.
  std::string slashed = t.path + "/*.dat";
  EXPECT_EQ(findAll(win32::widenFileName(slashed)), (std::set<std::u16string>{u"c.dat"}));
}

TEST(Win32FileApi, FindReportsSizesAttributesAndFailures) {
  FileApiTemp t;
  t.write("five", "12345");
  fs::create_directory(t.host("dir"));
  int fd = open(t.host("big").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (5LL << 30) + 7), 0);  // sparse: 5 GiB and 7 bytes
  close(fd);

  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(t.win("five").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.nFileSizeHigh, 0u);
  EXPECT_EQ(d.nFileSizeLow, 5u);
  EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);

  h = FindFirstFileW(t.win("big").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The size is split into 32-bit halves: 5 GiB + 7 is 1 * 2^32 + 2^30 + 7, so the high half is 1
  // and the low half is 2^30 + 7.
  EXPECT_EQ(d.nFileSizeHigh, 1u);
  EXPECT_EQ(d.nFileSizeLow, (1u << 30) + 7);
  FindClose(h);

  h = FindFirstFileW(t.win("dir").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // A name without wildcards matches one entry, so the search is over after the first result.
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
  EXPECT_FALSE(FindClose(h));  // closed already

  // The folder exists and nothing in it matches, which gives "file not found". The next two
  // searches name a folder that does not exist and give "path not found", with or without a
  // wildcard.
  EXPECT_EQ(FindFirstFileW(t.win("*.none").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(t.win("missing\\*").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(t.win("missing\\x").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32FileApi, AttributesOfFoldersFilesAndMissingNames) {
  FileApiTemp t;
  t.write("f", "x");
  fs::create_directory(t.host("d"));
  // 16 is the value of FILE_ATTRIBUTE_DIRECTORY.
  EXPECT_EQ(GetFileAttributesW(t.win("d").c_str()) & 16u, 16u);
  DWORD fa = GetFileAttributesW(t.win("f").c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it has to be ruled out before single bits of the
  // result mean anything.
  ASSERT_NE(fa, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(fa & 16u, 0u);
  // FILE_ATTRIBUTE_NORMAL stands alone: it is reported when no other attribute applies, so the
  // whole value is compared.
  EXPECT_EQ(fa, FILE_ATTRIBUTE_NORMAL);
  // Without write permission bits the file counts as read-only, and that attribute replaces
  // FILE_ATTRIBUTE_NORMAL.
  chmod(t.host("f").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(t.win("f").c_str()), FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(GetFileAttributesW(t.win("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Here the folder "no" is missing, not just the last part of the name, hence the different code.
  EXPECT_EQ(GetFileAttributesW(t.win("no\\thing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A drive prefix is dropped: C:\tmp\... names /tmp/...
  std::u16string withDrive = u"C:" + t.win("d");
  EXPECT_EQ(GetFileAttributesW(withDrive.c_str()) & 16u, 16u);

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(t.win("f").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 1u);
  struct stat st;
  ASSERT_EQ(stat(t.host("f").c_str(), &st), 0);
  // A FILETIME counts 100 ns steps from 1601. Dividing by 10000000 gives seconds, and 11644473600
  // is the number of seconds from 1601 to 1970. The high half is widened before the shift, because
  // shifting a 32-bit value by 32 is undefined.
  ULONGLONG write = (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(write / 10000000 - 11644473600ULL, ULONGLONG(st.st_mtime));
}

TEST(Win32FileApi, FullPathNamesResolveDotsDrivesAndNetworkShares) {
  struct Case {
    const char* in;
    const char* out;
    const char* filePart;  // null when the name ends with a separator
  } cases[] = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c", "c"},
      {"C:/a/./b/", "C:\\a\\b\\", nullptr},
      {"C:\\a\\\\b", "C:\\a\\b", "b"},
      {"C:\\..\\..\\x", "C:\\x", "x"},
      {"C:\\a\\..", "C:\\", nullptr},
      {"C:\\", "C:\\", nullptr},
      {"\\\\server\\share\\x\\..\\..\\y", "\\\\server\\share\\y", "y"},
      {"//server/share/dir/", "\\\\server\\share\\dir\\", nullptr},
      {"\\\\server\\share", "\\\\server\\share", nullptr},
      {"\\root\\.\\f.txt", "\\root\\f.txt", "f.txt"},
  };
  // The rows show that ".." cannot climb above a root: "C:\..\..\x" stops at the drive and gives
  // "C:\x", and the same happens below "\\server\share". A rooted name without a drive stays
  // without one.
  for (const Case& c : cases) {
    std::u16string in = win32::widenFileName(c.in);
    WCHAR buf[MAX_PATH];
    LPWSTR part = nullptr;
    DWORD n = GetFullPathNameW(in.c_str(), MAX_PATH, buf, &part);
    EXPECT_EQ(win32::narrowFileName(buf), c.out) << c.in;
    // On success the count leaves out the terminator, so it equals strlen of the expected text.
    EXPECT_EQ(n, std::strlen(c.out)) << c.in;
    if (c.filePart) {
      // The file part is a pointer into buf, not a separate string, so it is valid only as long as
      // the buffer is.
      ASSERT_NE(part, nullptr) << c.in;
      EXPECT_EQ(win32::narrowFileName(part), c.filePart);
    } else {
      EXPECT_EQ(part, nullptr) << c.in;
    }
    char narrow[MAX_PATH];
    LPSTR narrowPart = nullptr;
    // The names are plain ASCII, so the narrow form must report the same length as the wide one.
    EXPECT_EQ(GetFullPathNameA(c.in, MAX_PATH, narrow, &narrowPart), n);
    EXPECT_STREQ(narrow, c.out);
  }

  // A short buffer gets the size needed, with the terminator, and nothing is written.
  WCHAR small[4] = {u'z', u'z', u'z', u'z'};
  // "C:\abc\def" has 10 characters, and the terminator makes 11.
  EXPECT_EQ(GetFullPathNameW(u"C:\\abc\\def", 4, small, nullptr), 11u);
  EXPECT_EQ(small[0], u'z');
  EXPECT_EQ(GetFullPathNameW(u"", MAX_PATH, small, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(Win32FileApi, RelativeNamesJoinTheCurrentDirectoryInWindowsForm) {
  FileApiTemp t;
  fs::create_directory(t.host("sub"));
  // The system reports the current directory with symbolic links resolved, so the expected text
  // needs the canonical path in case the temporary folder is reached through a link.
  std::string real = fs::canonical(t.path);
  std::string winReal = real;
  std::replace(winReal.begin(), winReal.end(), '/', '\\');
  inFolder(t.host("sub"), [&] {
    // Asking with size 0 returns the room needed with the terminator. The call that fills the
    // buffer returns the length without it, one less.
    DWORD need = GetCurrentDirectoryW(0, nullptr);
    std::vector<WCHAR> buf(need);
    EXPECT_EQ(GetCurrentDirectoryW(need, buf.data()), need - 1);
    EXPECT_EQ(win32::narrowFileName(buf.data()), winReal + "\\sub");

    char full[1024];
    char* part = nullptr;
    ASSERT_GT(GetFullPathNameA("..\\x\\y.txt", sizeof full, full, &part), 0u);
    // From "sub", the ".." leads back to the test folder. Neither "x" nor "y.txt" exists there:
    // the name is resolved as text.
    EXPECT_EQ(std::string(full), winReal + "\\x\\y.txt");
    EXPECT_STREQ(part, "y.txt");
    // A drive letter with no separator after it makes a relative name: it joins the current
    // directory, and the letter is kept in front of the result.
    ASSERT_GT(GetFullPathNameA("D:rel", sizeof full, full, &part), 0u);
    EXPECT_EQ(std::string(full), "D:" + winReal + "\\sub\\rel");
  });
  // The Windows form leads back to the same folder.
  std::string old = fs::current_path();
  std::u16string w = win32::widenFileName(winReal);
  ASSERT_TRUE(SetCurrentDirectoryW(w.c_str()));
  EXPECT_EQ(fs::current_path(), real);
  // A failed change reports a missing last component as "file not found".
  EXPECT_FALSE(SetCurrentDirectoryW(t.win("missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::current_path(old);
}

TEST(Win32FileApi, DeleteFileRefusesFoldersAndReportsMissingFiles) {
  FileApiTemp t;
  t.write("f", "x");
  fs::create_directory(t.host("d"));
  EXPECT_TRUE(DeleteFileW(t.win("f").c_str()));
  EXPECT_FALSE(fs::exists(t.host("f")));
  EXPECT_FALSE(DeleteFileW(t.win("f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(t.win("x\\f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder is refused with "access denied" and is still there afterwards.
  EXPECT_FALSE(DeleteFileW(t.win("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(t.host("d")));
}

TEST(Win32FileApi, MoveKeepsExistingTargetsUnlessAskedToReplace) {
  FileApiTemp t;
  t.write("a", "A");
  t.write("b", "B");
  // A plain POSIX rename would silently replace the target, so the contents of "b" are checked as
  // well as the error code.
  EXPECT_FALSE(MoveFileW(t.win("a").c_str(), t.win("b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(readAll(t.host("b")), "B");
  EXPECT_TRUE(MoveFileExW(t.win("a").c_str(), t.win("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(readAll(t.host("b")), "A");
  EXPECT_FALSE(fs::exists(t.host("a")));
  EXPECT_TRUE(MoveFileW(t.win("b").c_str(), t.win("c").c_str()));
  EXPECT_EQ(readAll(t.host("c")), "A");
  EXPECT_FALSE(MoveFileW(t.win("missing").c_str(), t.win("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  fs::create_directory(t.host("dir"));
  t.write("dir/in", "1");
  // A folder moves as a whole, with its contents.
  EXPECT_TRUE(MoveFileW(t.win("dir").c_str(), t.win("moved").c_str()));
  EXPECT_EQ(readAll(t.host("moved/in")), "1");
  fs::create_directory(t.host("other"));
  // MOVEFILE_REPLACE_EXISTING covers files only; a folder in the way still makes the move fail.
  EXPECT_FALSE(MoveFileExW(t.win("c").c_str(), t.win("other").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Win32FileApi, MoveBetweenFileSystemsCopiesWhenAllowed) {
  if (!secondFileSystem()) GTEST_SKIP() << "no second file system at /dev/shm";
  FileApiTemp src, dst("/dev/shm");
  // Without this check an empty path would turn the target into "/f" in the root folder.
  ASSERT_FALSE(dst.path.empty());
  src.write("f", "payload");
  // A rename cannot cross file systems. With flags of 0 the move fails, while MoveFileW below
  // falls back to a copy and then removes the source.
  EXPECT_FALSE(MoveFileExW(src.win("f").c_str(), dst.win("f").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(MoveFileW(src.win("f").c_str(), dst.win("f").c_str()));
  EXPECT_EQ(readAll(dst.host("f")), "payload");
  EXPECT_FALSE(fs::exists(src.host("f")));
}

TEST(Win32FileApi, CopyFileCopiesBytesAndTimesAndProtectsTheSource) {
  FileApiTemp t;
  std::string data(300000, '\0');
  // Fills the file with varying bytes, so a stretch lost or zeroed in the copy shows up. For
  // example, i = 1 gives 7919 >> 3 = 989, whose low byte is 221.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7919) >> 3);
  t.write("src", data);
  // The first entry is the access time and the second the modification time, which the copy must
  // carry over.
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.host("src").c_str(), times, 0), 0);

  ASSERT_TRUE(CopyFileW(t.win("src").c_str(), t.win("dst").c_str(), FALSE));
  // cmp compares the files independently of the code under test, and "same" is printed only if it
  // finds no difference.
  EXPECT_EQ(commandOutput("cmp " + t.host("src") + " " + t.host("dst") + " && echo same"), "same");
  struct stat st;
  ASSERT_EQ(stat(t.host("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);

  t.write("small", "x");
  // TRUE means fail if the target exists. The unchanged size shows that the target was not
  // truncated before the refusal.
  EXPECT_FALSE(CopyFileW(t.win("small").c_str(), t.win("dst").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(fs::file_size(t.host("dst")), data.size());
  EXPECT_TRUE(CopyFileW(t.win("small").c_str(), t.win("dst").c_str(), FALSE));
  // Exactly "x" means that nothing of the 300000 older bytes is left behind the shorter contents.
  EXPECT_EQ(readAll(t.host("dst")), "x");

  // Onto itself, also through another name of the same file: refused, contents intact.
  EXPECT_FALSE(CopyFileW(t.win("src").c_str(), t.win("src").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A hard link gives the same file a second name, so comparing path texts would not notice it.
  // Opening the target for writing with truncation would then empty the source.
  ASSERT_EQ(link(t.host("src").c_str(), t.host("alias").c_str()), 0);
  EXPECT_FALSE(CopyFileW(t.win("alias").c_str(), t.win("src").c_str(), FALSE));
  EXPECT_EQ(fs::file_size(t.host("src")), data.size());

  EXPECT_FALSE(CopyFileW(t.win("missing").c_str(), t.win("x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directory(t.host("dir"));
  EXPECT_FALSE(CopyFileW(t.win("dir").c_str(), t.win("y").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused copy leaves no empty target behind.
  EXPECT_FALSE(fs::exists(t.host("y")));
}

TEST(Win32FileApi, CreateAndRemoveDirectoryCodes) {
  FileApiTemp t;
  EXPECT_TRUE(CreateDirectoryW(t.win("d").c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(t.host("d")));
  EXPECT_FALSE(CreateDirectoryW(t.win("d").c_str(), nullptr));
  // 183 is the value of ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), 183u);
  // Only the last level is created; a missing parent folder is an error.
  EXPECT_FALSE(CreateDirectoryW(t.win("x\\y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  t.write("d/f", "");
  EXPECT_FALSE(RemoveDirectoryW(t.win("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // A name that leads to a file gets its own code, distinct from that of a missing name.
  EXPECT_FALSE(RemoveDirectoryW(t.win("d\\f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  fs::remove(t.host("d/f"));
  EXPECT_TRUE(RemoveDirectoryW(t.win("d").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(t.win("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

namespace {

// Deletes the names of list (each terminated, the list ended by an empty name).
int shellDelete(const std::u16string& list, FILEOP_FLAGS flags) {
  // Zeroing the structure leaves every field not set below null or 0.
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  // The pointer refers to the caller's string, which outlives the call, and c_str() keeps the zero
  // characters inside the list.
  op.pFrom = list.c_str();
  op.fFlags = flags;
  return SHFileOperationW(&op);
}

// One zero ends the name and the other is the empty name that ends the list. They are added by
// count, because a literal of zeros would be read as an empty string.
std::u16string nameList(const std::u16string& name) { return name + std::u16string(2, u'\0'); }

// Points the home trash at a folder of the test for the lifetime of the object.
class TrashHome {
 public:
  // The old value is copied before setenv runs, since the pointer from getenv may not survive a
  // change to the environment.
  explicit TrashHome(const std::string& dir) {
    const char* old = std::getenv("XDG_DATA_HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~TrashHome() {
    if (had_)
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

 private:
  // Tells a variable that was not set from one that was set to an empty value, so the destructor
  // can restore either state.
  bool had_;
  std::string old_;
};

}  // namespace

TEST(Win32FileApi, RecycleMovesEntriesToTheFreedesktopTrash) {
  FileApiTemp t;
  // Declared after t and therefore destroyed first: the variable is restored before the folder it
  // points into is removed.
  TrashHome home(t.host("data"));
  // FOF_ALLOWUNDO is the flag that selects the trash; the others keep the operation free of
  // prompts and progress display.
  const FILEOP_FLAGS recycle = FOF_NOERRORUI | FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT;
  t.write("my file.txt", "first");
  ASSERT_EQ(shellDelete(nameList(t.win("my file.txt")), recycle), 0);
  EXPECT_FALSE(fs::exists(t.host("my file.txt")));
  EXPECT_EQ(readAll(t.host("data/Trash/files/my file.txt")), "first");
  std::string info = readAll(t.host("data/Trash/info/my file.txt.trashinfo"));
  std::string real = fs::canonical(t.path);
  // rfind with position 0 tests whether the text starts with the given prefix. The stored path is
  // absolute and the space in the name is written as %20.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + real + "/my%20file.txt\nDeletionDate=", 0), 0u) << info;
  // 13 is the length of "DeletionDate=", and 19 that of a date in the form YYYY-MM-DDThh:mm:ss.
  std::string date = info.substr(info.find("DeletionDate=") + 13, 19);
  EXPECT_EQ(date.size(), 19u);
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[10], 'T');
  // Only the owner may read, write or enter the trash folder.
  EXPECT_EQ(fs::status(t.host("data/Trash")).permissions() & fs::perms::all, fs::perms::owner_all);

  // A second entry of the same name takes a free name; a folder goes with its contents.
  t.write("my file.txt", "second");
  fs::create_directory(t.host("folder"));
  t.write("folder/inner", "i");
  // Two names in one list: a single zero separates them, and two end the list.
  std::u16string two = t.win("my file.txt") + u'\0' + t.win("folder") + std::u16string(2, u'\0');
  ASSERT_EQ(shellDelete(two, recycle), 0);
  // The suffix ".2" goes on both the stored file and its information file, so the two still pair
  // up by name.
  EXPECT_EQ(readAll(t.host("data/Trash/files/my file.txt.2")), "second");
  EXPECT_TRUE(fs::exists(t.host("data/Trash/info/my file.txt.2.trashinfo")));
  EXPECT_EQ(readAll(t.host("data/Trash/files/folder/inner")), "i");
  EXPECT_FALSE(fs::exists(t.host("folder")));

  // The code is both returned and left as the last error.
  EXPECT_EQ(shellDelete(nameList(t.win("missing")), recycle), int(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32FileApi, DeleteWithoutUndoRemovesForGood) {
  FileApiTemp t;
  // The trash is redirected here too, so that the test can check that nothing arrives in it.
  TrashHome home(t.host("data"));
  fs::create_directories(t.host("tree/a/b"));
  t.write("tree/a/b/f", "x");
  ASSERT_EQ(shellDelete(nameList(t.win("tree")), FOF_NOCONFIRMATION | FOF_SILENT), 0);
  EXPECT_FALSE(fs::exists(t.host("tree")));
  EXPECT_FALSE(fs::exists(t.host("data/Trash/files/tree")));

  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_COPY;
  // The literal holds one explicit zero and its own terminator, so the list is properly ended and
  // the operation is what gets refused.
  op.pFrom = u"x\0";
  EXPECT_EQ(SHFileOperationW(&op), int(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(SHFileOperationW(nullptr), int(ERROR_INVALID_PARAMETER));
}

TEST(Win32FileApi, RecycleOnAnotherFileSystemUsesItsOwnTrash) {
  if (!secondFileSystem()) GTEST_SKIP() << "no second file system at /dev/shm";
  // The home trash lies in the first folder and the file to delete in the second, so a rename
  // cannot carry the file to the home trash.
  FileApiTemp home, other("/dev/shm");
  ASSERT_FALSE(other.path.empty());
  TrashHome h(home.host("data"));
  std::string trash = "/dev/shm/.Trash-" + std::to_string(getuid());
  // The folder may already hold trash of the user running the test, so it is removed as a whole
  // only if this test brought it into being.
  bool existed = fs::exists(trash);
  other.write("f", "z");
  ASSERT_EQ(shellDelete(nameList(other.win("f")), FOF_ALLOWUNDO | FOF_SILENT), 0);
  EXPECT_FALSE(fs::exists(other.host("f")));
  // In a trash at the top of a file system the recorded path is relative to that top, without
  // "/dev/shm/" in front.
  std::string rel = other.path.substr(std::strlen("/dev/shm/")) + "/f";
  std::string info = readAll(trash + "/info/f.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + rel + "\n", 0), 0u) << info;
  EXPECT_EQ(readAll(trash + "/files/f"), "z");
  std::error_code ec;
  if (existed) {
    fs::remove(trash + "/info/f.trashinfo", ec);
    fs::remove(trash + "/files/f", ec);
  } else {
    fs::remove_all(trash, ec);
  }
}

TEST(Win32FileApi, FormatMessageGivesSystemTextsWithLineEnds) {
  WCHAR* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
  // that receives the allocated text, hence the cast. The caller releases that text with
  // LocalFree.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, 2, 1033, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"The system cannot find the file specified.\r\n");
  // The sentence has 42 characters and the line end 2; the terminator is not counted.
  EXPECT_EQ(n, 44u);
  EXPECT_EQ(LocalFree(text), nullptr);

  char buf[128];
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 183,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, sizeof buf, nullptr),
            0u);
  EXPECT_STREQ(buf, "Cannot create a file when that file already exists.\r\n");
  // FORMAT_MESSAGE_MAX_WIDTH_MASK leaves out the line end that the other calls return.
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 5, 0, buf, sizeof buf,
                           nullptr),
            0u);
  EXPECT_STREQ(buf, "Access is denied.");

  // Every code the stand-in reports through GetLastError has a text.
  for (int err : {ENOENT, ENOTDIR, EACCES, EEXIST, EBADF, ENOSPC, ENOMEM, EMFILE, EINVAL, ENOTEMPTY, EPIPE, ENOSYS})
    EXPECT_GT(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, win32ErrorFromErrno(err), 0, buf, sizeof buf, nullptr), 0u)
        << err;

  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // The text for code 2 needs 44 characters and a terminator, so 10 are too few and the call fails
  // instead of cutting it.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Win32FileApi, RuntimeStatRemoveAndFolders) {
  FileApiTemp t;
  t.write("f", "hello");
  // This variant has a 32-bit size field, which matters for the large file below.
  struct _stat64i32 s;
  ASSERT_EQ(_wstat64i32(t.win("f").c_str(), &s), 0);
  EXPECT_EQ(s.st_size, 5);
  // The stat program gives the modification time in seconds as an independent reference.
  EXPECT_EQ(std::to_string(s.st_mtime), commandOutput("stat -c %Y " + t.host("f")));
  EXPECT_TRUE(s.st_mode & S_IFREG);
  ASSERT_EQ(_wstat64i32(t.win().c_str(), &s), 0);
  EXPECT_TRUE(s.st_mode & S_IFDIR);
  EXPECT_EQ(_wstat64i32(t.win("none").c_str(), &s), -1);
  EXPECT_EQ(errno, ENOENT);

  int fd = open(t.host("big").c_str(), O_CREAT | O_WRONLY, 0644);
  // 3 GiB is 3221225472 bytes, above the signed 32-bit limit of 2147483647.
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
  close(fd);
  EXPECT_EQ(_wstat64i32(t.win("big").c_str(), &s), -1);  // never a wrapped size
  EXPECT_EQ(errno, EOVERFLOW);
  struct _stat64 s64;
  ASSERT_EQ(_wstat64(t.win("big").c_str(), &s64), 0);
  EXPECT_EQ(s64.st_size, 3LL << 30);

  EXPECT_EQ(_wmkdir(t.win("d").c_str()), 0);
  EXPECT_EQ(_wmkdir(t.win("d").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // The runtime calls set the Win32 last error as well as errno.
  EXPECT_EQ(GetLastError(), 183u);
  // _wremove deletes files only; a folder takes _wrmdir.
  EXPECT_EQ(_wremove(t.win("d").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_wrmdir(t.win("d").c_str()), 0);
  EXPECT_EQ(_wrmdir(t.win("d").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wremove(t.win("f").c_str()), 0);
  EXPECT_EQ(_wremove(t.win("f").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32FileApi, ErrnoTexts) {
  WCHAR buf[128];
  ASSERT_EQ(_wcserror_s(buf, 128, ENOENT), 0);
  EXPECT_EQ(std::u16string(buf), u"No such file or directory");
  ASSERT_EQ(_wcserror_s(buf, 128, 0), 0);
  EXPECT_EQ(std::u16string(buf), u"No error");
  ASSERT_EQ(_wcserror_s(buf, 128, 99999), 0);
  EXPECT_EQ(std::u16string(buf), u"Unknown error");
  // Six units leave room for five characters and the terminator. The text is cut and the call
  // still succeeds.
  ASSERT_EQ(_wcserror_s(buf, 6, ENOENT), 0);
  EXPECT_EQ(std::u16string(buf), u"No su");
  EXPECT_EQ(_wcserror_s(nullptr, 10, 1), EINVAL);
  EXPECT_EQ(_wcserror_s(buf, 0, 1), EINVAL);
}

TEST(Win32FileApi, LocalTimeAgreesWithDateAndRefusesOutOfRangeTimes) {
  // The last value is the start of 2100 in UTC, beyond the range of a signed 32-bit time.
  for (__time64_t t : {__time64_t(0), __time64_t(1500000000), __time64_t(1700000000), __time64_t(4102444800)}) {
    struct tm* tm = _localtime64(&t);
    ASSERT_NE(tm, nullptr);
    char mine[64];
    std::strftime(mine, sizeof mine, "%Y-%m-%d %H:%M:%S", tm);
    // date runs with the same environment, so both sides use the same time zone.
    EXPECT_EQ(mine, commandOutput("date -d @" + std::to_string(t) + " '+%Y-%m-%d %H:%M:%S'")) << t;
  }
  __time64_t bad = -1;
  EXPECT_EQ(_localtime64(&bad), nullptr);
  // 32535215999 is the last second of the year 3000 in UTC, so one more falls outside the accepted
  // range.
  bad = 32535215999LL + 1;
  EXPECT_EQ(_localtime64(&bad), nullptr);
  __time64_t now = 0;
  EXPECT_EQ(_time64(&now), now);
  // The two clock readings are taken one after the other, so a small difference is allowed.
  EXPECT_NEAR(double(now), double(time(nullptr)), 2.0);
}

TEST(Win32FileApi, SplitPathAndFullPath) {
  struct Case {
    const char* path;
    const char *drive, *dir, *fname, *ext;
  } cases[] = {
      {"C:\\scenes\\shot.max", "C:", "\\scenes\\", "shot", ".max"},
      {"C:/a/b.c/file", "C:", "/a/b.c/", "file", ""},
      {"rel\\x.tar.gz", "", "rel\\", "x.tar", ".gz"},
      {"name", "", "", "name", ""},
      {"\\\\server\\share\\f.txt", "", "\\\\server\\share\\", "f", ".txt"},
      {"D:", "D:", "", "", ""},
  };
  for (const Case& c : cases) {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    // The four pieces joined together give the path back. The extension starts at the last dot of
    // the last component, so the dot in "b.c/file" does not count, and a share name belongs to the
    // directory because it has no drive letter.
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  std::string longName(400, 'n');
  char fname[_MAX_FNAME];
  // A null output pointer means that the piece is not wanted.
  _splitpath(longName.c_str(), nullptr, nullptr, fname, nullptr);
  EXPECT_EQ(std::strlen(fname), size_t(_MAX_FNAME - 1));  // cut, never past the buffer

  char full[_MAX_PATH];
  EXPECT_STREQ(_fullpath(full, "C:\\a\\..\\b", _MAX_PATH), "C:\\b");
  // "C:\abcdef" needs 10 characters with its terminator, so a limit of 5 fails with null and
  // ERANGE.
  EXPECT_EQ(_fullpath(full, "C:\\abcdef", 5), nullptr);
  EXPECT_EQ(errno, ERANGE);
  // With a null buffer the result is allocated, whatever the size argument of 0 says, and the
  // caller frees it.
  char* made = _fullpath(nullptr, "C:\\x\\y", 0);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made, "C:\\x\\y");
  std::free(made);
}

TEST(Win32FileApi, RuntimeChdirAndFileLength) {
  FileApiTemp t;
  t.write("f", "12345");
  std::string old = fs::current_path();
  std::string win = win32::narrowFileName(t.win().c_str());
  ASSERT_EQ(_chdir(win.c_str()), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(t.path));
  EXPECT_EQ(_chdir("missing-folder"), -1);
  EXPECT_EQ(errno, ENOENT);
  // Leaves the test folder before the destructor of t removes it.
  ASSERT_EQ(_chdir(old.c_str()), 0);

  FILE* f = std::fopen(t.host("f").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(_filelength(_fileno(f)), 5);
  EXPECT_EQ(_filelengthi64(_fileno(f)), 5);
  std::fclose(f);
  int fd = open(t.host("big").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  // 5 GiB does not fit the 32-bit result, so the call fails; the 64-bit variant below returns the
  // true length.
  EXPECT_EQ(_filelength(fd), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  EXPECT_EQ(_filelengthi64(fd), 5LL << 30);
  close(fd);
  EXPECT_EQ(_filelength(-1), -1);
}
