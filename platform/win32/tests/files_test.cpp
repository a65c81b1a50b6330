// Win32 file handles of the stand-in: dispositions, errors, 64-bit pointers, share modes, times.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/files.h"
#include "platform/win32/text.h"

namespace {

// A fresh folder per test, removed with everything in it afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // Runs before each test. The folder name is stored in dir_ only once mkdtemp has succeeded,
  // because a failed ASSERT returns from here at once.
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "tkfiles_XXXXXX";
    // mkdtemp overwrites the six X characters in the string's own buffer, so tmpl holds the real
    // folder name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes through stdio rather than the Win32 calls under test, and closes the file before
  // returning, so no handle from here can affect a later share check.
  void put(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // Asks the host's stat instead of GetFileSize, which makes it an independent check. The result
  // -1 means the name does not exist, so one number covers both existence and length.
  long long sizeOnDisk(const std::string& name) {
    struct stat st;
    return stat(path(name).c_str(), &st) == 0 ? (long long)st.st_size : -1;
  }
  // Opens a name inside the test folder. The caller owns the returned handle and must close it;
  // the tests call CreateFileA or CreateFileW directly when the name itself is the subject.
  HANDLE open(const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(path(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  std::string dir_;
};

// Runs each disposition once against a missing file and once against a file holding "abc". The
// size column is compared for refused opens too: CREATE_NEW on an existing file must leave 3
// bytes, and OPEN_EXISTING on a missing one must leave nothing (-1).
TEST_F(FilesTest, DispositionsCreateTruncateAndReportExisting) {
  struct Case {
    DWORD disposition;
    bool exists;
    DWORD error;      // 0: success
    DWORD lastError;  // after success
    long long size;   // on disk after success
  } cases[] = {
      {CREATE_NEW, false, 0, 0, 0},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, 0, 3},
      {CREATE_ALWAYS, false, 0, 0, 0},
      {CREATE_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, 0},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, -1},
      {OPEN_EXISTING, true, 0, 0, 3},
      {OPEN_ALWAYS, false, 0, 0, 0},
      {OPEN_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, 3},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, -1},
      {TRUNCATE_EXISTING, true, 0, 0, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "f";
    // Each row gets its own file, f0 to f9, so what one row leaves behind cannot satisfy the next.
    name += std::to_string(i++);
    if (c.exists) put(name, "abc");
    // A marker that no row expects. A successful open must replace it, with 0 or
    // ERROR_ALREADY_EXISTS, so a last error left untouched would show up as 12345.
    SetLastError(12345);
    HANDLE h = open(name, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    SCOPED_TRACE(name);
    if (c.error) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.lastError);
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(sizeOnDisk(name), c.size);
  }
  // Truncation needs write access; an unknown disposition is refused.
  put("r", "abc");
  EXPECT_EQ(open("r", GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(open("r", GENERIC_READ, 0, 9), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Neither refused open may have touched the three bytes.
  EXPECT_EQ(sizeOnDisk("r"), 3);
}

// Separates the ways a name can fail: a missing folder gives ERROR_PATH_NOT_FOUND, where a missing
// file in an existing folder gives ERROR_FILE_NOT_FOUND in the disposition table.
TEST_F(FilesTest, NamesFoldersAndPathErrors) {
  EXPECT_EQ(open("missing/f", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A creating disposition makes the file but not the folder above it.
  EXPECT_EQ(open("missing/f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // An empty name is a path error, while the null name below is a parameter error.
  EXPECT_EQ(CreateFileA("", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A folder opens only with backup semantics.
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  EXPECT_EQ(open("sub", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE d = open("sub", FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(d, INVALID_HANDLE_VALUE);
  CloseHandle(d);

  // Wide names reach the disk as UTF-8 (with byte escapes restored), '\' as '/'.
  std::u16string wide = win32::widenFileName(path("sub")) + u"\\gr\u00fc\u00dfe-\U0001F600.txt";
  // CREATE_NEW proves that the converted name was not there before, so the stat below can only
  // find the file made here.
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The literal is split after \x9f because a hex escape takes in all the hex digits that follow,
  // and the letter e is one.
  EXPECT_EQ(sizeOnDisk("sub/gr\xc3\xbc\xc3\x9f"
                       "e-\xf0\x9f\x98\x80.txt"),
            0);
  std::string raw = "bad\xff.bin";  // not UTF-8: survives as an escape
  // The byte 0xff cannot be decoded as UTF-8, so widening turns it into an escape. CreateFileW has
  // to turn that back into the same byte, or the lookup by the raw name below finds nothing.
  std::u16string escaped = win32::widenFileName(path(raw));
  h = CreateFileW(reinterpret_cast<LPCWSTR>(escaped.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(sizeOnDisk(raw), 0);
}

// Follows one file through a writer and a reader that are open together, checking the byte counts
// and the refusal of operations that the handle's access does not cover.
TEST_F(FilesTest, ReadWriteAndAccessChecks) {
  // The writer shares reading so that the reader can be opened while it is still open. The reader
  // in turn has to share writing, because a writer already exists.
  HANDLE w = open("a", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // Starts at a value that is not a valid result, so the 11 below must come from WriteFile.
  DWORD n = 99;
  EXPECT_TRUE(WriteFile(w, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  char buf[32];
  // The refused read must also reset the count, which still holds 11 from the write.
  EXPECT_FALSE(ReadFile(w, buf, 4, &n, nullptr));  // write-only handle
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(FlushFileBuffers(w));

  HANDLE r = open("a", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));  // short at the end: still success
  EXPECT_EQ(std::string(buf, n), "hello world");
  // At the end of the file a read succeeds with a count of 0; that is how a caller recognises the
  // end.
  EXPECT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // The unary plus turns each lambda into a plain function pointer. Without it the three have
  // different types and the braced list cannot be deduced.
  for (auto op : {+[](HANDLE h) { return WriteFile(h, "x", 1, nullptr, nullptr); },
                  +[](HANDLE h) { return SetEndOfFile(h); }, +[](HANDLE h) { return FlushFileBuffers(h); }}) {
    // Cleared for each operation, so that an ERROR_ACCESS_DENIED left by the previous one cannot
    // pass the check.
    SetLastError(0);
    EXPECT_FALSE(op(r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(CloseHandle(r));
  EXPECT_TRUE(CloseHandle(w));
  EXPECT_FALSE(ReadFile(r, buf, 1, &n, nullptr));  // closed handle
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The steps build on one another: each expected position follows from the pointer and the file
// size that the earlier calls left.
TEST_F(FilesTest, PointerAndSizeUse64BitHalves) {
  HANDLE h = open("big", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 5 GiB + 7: high half 1, low half 0x40000007 (a sparse file).
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 0x40000007, &high, FILE_BEGIN), 0x40000007u);
  EXPECT_EQ(high, 1);
  // One byte at offset 0x140000007 makes the file 0x140000008 bytes long and leaves the pointer at
  // that end.
  EXPECT_TRUE(WriteFile(h, "z", 1, nullptr, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x40000008u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0x140000008ll);

  // Relative and from-the-end moves; a low half of all ones is a success when the last error is 0.
  high = -1;  // with a high half the distance is the 64-bit pair: -1 is high -1, low all ones
  // 0x140000008 - 1 = 0x140000007, returned as low half 0x40000007 and high half 1.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_CURRENT), 0x40000007u);
  EXPECT_EQ(high, 1);
  high = -1;
  // Counted from the size: 0x140000008 - 9 = 0x13FFFFFFF. The subtraction borrows across the low
  // half, yet the high half stays 1.
  EXPECT_EQ(SetFilePointer(h, -9, &high, FILE_END), 0x3FFFFFFFu);
  EXPECT_EQ(high, 1);
  high = 0;
  // With a high half of 0 the same -1 means the unsigned low half 0xFFFFFFFF. The marker 77 shows
  // that the success really clears the last error, the one thing that tells this result from a
  // failure.
  SetLastError(77);
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // position 0xFFFFFFFF, not a failure

  // Before the start fails and leaves the pointer where it was.
  high = -1;
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER zero{}, pos{};
  // A move by zero from the current position reads the 64-bit pointer without changing it.
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, 0xFFFFFFFFll);
  // Without a high half the distance is signed 32-bit and the result must fit 32 bits.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  // The end is at 0x140000008, which does not fit the 32-bit result.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), 6u);
  // 3 is not a move method. The pointer has to stay at 6, since the cut below relies on it.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // SetEndOfFile cuts (or grows) the file at the pointer.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(sizeOnDisk("big"), 6);
  LARGE_INTEGER far;
  far.QuadPart = 100;
  ASSERT_TRUE(SetFilePointerEx(h, far, nullptr, FILE_BEGIN));
  // The pointer may lie beyond the end: the file grows from 6 to 100 bytes.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 100u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Each row opens the same file twice. Both directions must agree: the first handle's share mode
// has to permit the second's access, and the second's share mode has to permit the access the
// first already holds.
TEST_F(FilesTest, ShareModesBetweenHandles) {
  put("s", "data");
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool allowed;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // second must share write
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, 0, FILE_WRITE_ATTRIBUTES, 0, true},  // attribute access needs no data share
  };
  for (const Case& c : cases) {
    HANDLE a = open("s", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = open("s", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.allowed) << c.firstAccess << " " << c.secondAccess;
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(b);
    }
    // Closed before the next row, because a handle left open would take part in that row's share
    // check.
    CloseHandle(a);
  }
  // A refused truncation changes nothing; after the close the file opens again.
  HANDLE a = open("s", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // CREATE_ALWAYS would empty the file, so the share check has to come before the truncation. The
  // size of 4 below shows that it did.
  EXPECT_EQ(open("s", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(sizeOnDisk("s"), 4);
  CloseHandle(a);
  // The same disposition with no sharing at all now succeeds and truncates, since no other handle
  // is left.
  HANDLE b = open("s", GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(b);
  EXPECT_EQ(sizeOnDisk("s"), 0);
}

// Covers the conversion between Unix seconds and FILETIME ticks of 100 ns, then setting a time
// through a handle, then a file that disappears with its handle.
TEST_F(FilesTest, LastWriteTimeAndDeleteOnClose) {
  // 10^9 seconds after 1970 as FILETIME: 10^9 * 10^7 + 116444736000000000.
  EXPECT_EQ(win32::fileTimeFromUnix(1000000000), 126444736000000000ull);
  int64_t s, ns;
  // 1234567 ticks of 100 ns are 123456700 ns, less than a second, so the seconds stay at 10^9.
  win32::unixFromFileTime(126444736000000000ull + 1234567, &s, &ns);
  EXPECT_EQ(s, 1000000000);
  EXPECT_EQ(ns, 123456700);
  // Seconds round down, not towards zero, which keeps the nanoseconds from going negative: -100 ns
  // becomes -1 s plus 999999900 ns.
  win32::unixFromFileTime(116444736000000000ull - 1, &s, &ns);  // 100 ns before 1970
  EXPECT_EQ(s, -1);
  EXPECT_EQ(ns, 999999900);

  put("t", "x");
  // Attribute access is enough to set times; GENERIC_WRITE is not needed.
  HANDLE h = open("t", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ULONGLONG v = 126444736000000000ull;
  // FILETIME stores the low half first.
  FILETIME ft{DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)};
  // A null pointer means that time is not to be changed, which the access time check below
  // confirms.
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
  struct stat st;
  ASSERT_EQ(stat(path("t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_NE(st.st_atime, 1000000000);  // last access was left alone

  h = open("t", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &ft));  // no write or attribute access
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);

  h = open("tmp", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The name stays visible while the handle is open and is gone once it closes.
  EXPECT_EQ(sizeOnDisk("tmp"), 0);
  CloseHandle(h);
  EXPECT_EQ(sizeOnDisk("tmp"), -1);
}

}  // namespace
