// Path text, folders and unique temporary files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/paths.h"
#include "foundation/tests/text_testutil.h"
#include "platform/win32/windows.h"

using namespace TUtils;
namespace fs = std::filesystem;

namespace {

// Keeps a null string apart from an empty one, since the functions under test use both: a name
// without a folder gives null, while a name ending in a dot gives an empty extension.
std::string str(const CharString& s) { return s.ptr() ? s.ptr() : "(null)"; }

std::string canonical(const char* p) {
  CharString s(p);
  canonicalizePath(s);
  return str(s);
}

// Windows form of a Linux path, as the stand-in's file functions take it.
std::string windowsForm(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

typedef texttest::TempFolder PathsTemp;

}  // namespace

// Normalising turns '/' into '\', drops "." parts, collapses repeated separators except a leading
// pair, and lets ".." remove the part before it. In the first row "y" and ".." cancel, leaving x\z
// under the share. A ".." with nothing to remove stays, and so does a lone ".".
TEST(Paths, NormalizeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"//server/share//x/./y/../z", "\\\\server\\share\\x\\z"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"\\\\server\\..\\x", "\\\\x"},  // the two leading '\' stay
      {"\\\\..\\x", "\\\\..\\x"},      // nothing before "..": it stays
      {"\\\\", "\\\\"},
      {"C:/a//b\\\\c/", "C:\\a\\b\\c"},
      {"C:\\a\\b\\..\\..\\..\\x", "C:\\..\\x"},  // a drive is not removed
      {"a/b/../c", "a\\c"},
      {"./a/./b", "a\\b"},
      {"../../x", "..\\..\\x"},
      {"a/..", ""},
      {"a/.", "a"},
      {".", "."},
      {"/", "\\"},
      {"/tmp/x/../y", "\\tmp\\y"},
      {"/..", "\\.."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(str(normalizePath(c.in)), c.out) << c.in;
  // Null input counts as empty text and gives an empty string, not a null one.
  EXPECT_EQ(str(normalizePath(nullptr)), "");
}

// This function edits its argument and does less than normalizePath: a doubled separator at the
// end stays. In a\..\..\b the first ".." cancels "a" and the second has nothing left to remove, so
// ..\b remains.
TEST(Paths, CanonicalizeInPlace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b\\..\\c", "a\\c"}, {".\\a\\.\\b", "a\\b"}, {"..\\..\\x", "..\\..\\x"}, {"C:\\a\\", "C:\\a"},
      {"a\\b\\..", "a"},       {"a\\\\", "a\\\\"},     {"a\\..\\..\\b", "..\\b"},  {"C:\\", "C:"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical(c.in), c.out) << c.in;
  CharString shared("x\\.\\y");
  CharString other = shared;  // canonicalising one does not change the other
  canonicalizePath(shared);
  EXPECT_EQ(str(shared), "x\\y");
  EXPECT_EQ(str(other), "x\\.\\y");
}

TEST(Paths, InPlaceBufferOperations) {
  char a[16] = "C:\\dir\\\\/";
  removeTrailingSeparators(a, 16);
  EXPECT_STREQ(a, "C:\\dir");
  char root[4] = "\\";
  removeTrailingSeparators(root, 4);
  EXPECT_STREQ(root, "\\");  // never the first character
  char unterminated[3] = {'a', '\\', '\\'};
  removeTrailingSeparators(unterminated, 3);
  EXPECT_EQ(unterminated[2], '\\');  // not terminated within size: untouched

  // The result has 15 characters and fills the 16 bytes exactly with its terminator. The separator
  // that starts the added part is used as the joint, not doubled.
  char f[16] = "C:\\dir";
  appendPath(f, "\\file.txt", 16);
  EXPECT_STREQ(f, "C:\\dir\\file.txt");
  char g[12] = "C:\\dir\\";
  appendPath(g, "file.txt", 12);
  EXPECT_STREQ(g, "C:\\dir\\file");  // cut at size - 1
  // With an empty base the leading separator of the added part is dropped, so the result stays
  // relative.
  char e[8] = "";
  appendPath(e, "/x", 8);
  EXPECT_STREQ(e, "x");

  char t[8] = "abc";
  ensureTrailingSeparator(t, 8);
  EXPECT_STREQ(t, "abc\\");
  // A second call must change nothing, as the separator is already there.
  ensureTrailingSeparator(t, 8);
  EXPECT_STREQ(t, "abc\\");
  char full[4] = "abc";
  ensureTrailingSeparator(full, 4);
  EXPECT_STREQ(full, "abc");  // no room
  // Empty text stays empty; a separator would turn it into the root.
  char none[4] = "";
  ensureTrailingSeparator(none, 4);
  EXPECT_STREQ(none, "");

  // Second argument 0 selects '\'. The text has five '/', which are all changed; one of each
  // doubled pair after "a" and "b" is removed, and the leading pair is kept as the start of a
  // server name.
  char u[32] = "//server/a\\\\b//c";
  EXPECT_EQ(unifySeparators(u, 0), 5 + 2);  // five changed, two removed
  EXPECT_STREQ(u, "\\\\server\\a\\b\\c");
  char v[16] = "a\\b/c";
  EXPECT_EQ(unifySeparators(v, '/'), 1);
  EXPECT_STREQ(v, "a/b/c");

  // Blanks are trimmed at the two ends only. Those around the inner separator belong to the folder
  // names and stay.
  char c[40] = "  C:/dir \\ sub//file \t";
  EXPECT_GT(cleanPath(c), 0);
  EXPECT_STREQ(c, "C:\\dir\\ sub\\file");

  char s[32];
  sanitizeName("my file-1.exr", s, 32);
  EXPECT_STREQ(s, "my_file_1_exr");
  // The name is handled byte by byte: the two UTF-8 bytes of the accented letter and the '!' each
  // become one underscore, hence three.
  sanitizeName("caf\xC3\xA9!", s, 32);
  EXPECT_STREQ(s, "caf___");
  sanitizeName("abcdef", s, 4);
  EXPECT_STREQ(s, "abc");
}

TEST(Paths, SplittingAndJoining) {
  EXPECT_EQ(str(getFileFolder("file.txt")), "(null)");
  EXPECT_EQ(str(getFileFolder("C:\\file.txt")), "C:");
  EXPECT_EQ(str(getFileFolder("C:/maps/./a.png")), "C:\\maps");
  EXPECT_EQ(str(getFileName("C:/maps/a.png")), "a.png");
  EXPECT_EQ(str(getFileName("a.png")), "a.png");
  // The dot belongs to the folder a.b, so the file has no extension and the result is null.
  EXPECT_EQ(str(getFileExtension("C:\\a.b\\c")), "(null)");
  EXPECT_EQ(str(getFileExtension("x.tar.gz")), "gz");
  EXPECT_EQ(str(getFileExtension("x.")), "");

  struct Ext {
    const char* name;
    const char* ext;
    const char* out;
  } exts[] = {
      {"image.png", "exr", "image.exr"},
      {"image.png", "", "image"},
      {"image", "exr", "image"},
      {"a.b\\c", "exr", "a.b\\c"},
      {"dir\\.hidden", "x", "dir\\.hidden"},
      {"file.", "x", "file."},
      {".rc", "x", ".rc"},
      {"a.tar.gz", "bz2", "a.tar.bz2"},
  };
  // An extension is replaced only where a non-empty one exists after a non-empty name; none is
  // ever added to "image" or ".rc". An empty new extension takes the dot away as well.
  for (const Ext& e : exts) EXPECT_EQ(str(replaceExtension(CharString(e.name), CharString(e.ext))), e.out) << e.name;

  EXPECT_EQ(str(makeAbsolutePath("C:\\scenes", "..\\maps\\a.png")), "C:\\maps\\a.png");
  EXPECT_EQ(str(makeAbsolutePath("C:\\scenes", "D:\\x.png")), "D:\\x.png");
  EXPECT_EQ(str(makeAbsolutePath("C:\\scenes\\", "maps/a.png")), "C:\\scenes\\maps\\a.png");
  // The share name counts as an ordinary part: the two ".." remove "proj" and then "share",
  // leaving only the server.
  EXPECT_EQ(str(makeAbsolutePath("\\\\srv\\share\\proj", "..\\..\\tex\\b.tif")), "\\\\srv\\tex\\b.tif");
  EXPECT_EQ(str(makeAbsolutePath("C:\\scenes", "//srv/share/t.png")), "\\\\srv\\share\\t.png");
  EXPECT_EQ(str(makeAbsolutePath("", "a/b")), "a\\b");
  EXPECT_EQ(str(makeAbsolutePath("C:/base/", nullptr)), "C:\\base");
  // Rooted paths keep the base's drive and nothing else of it.
  EXPECT_EQ(str(makeAbsolutePath("C:\\scenes", "\\maps\\a.png")), "C:\\maps\\a.png");
  EXPECT_EQ(str(makeAbsolutePath("\\work\\scenes", "/tmp/x/../a.png")), "\\tmp\\a.png");

  // Both sides are compared in normalised form and without regard to case, so separators, ".."
  // parts and a trailing '\' make no difference.
  EXPECT_TRUE(pathsEqual("C:/A/b", "c:\\a\\B"));
  EXPECT_TRUE(pathsEqual("C:\\a\\x\\..\\b", "c:/A/B/"));
  EXPECT_FALSE(pathsEqual("C:\\a", "C:\\b"));
  EXPECT_TRUE(pathsEqual("", ""));
  EXPECT_FALSE(pathsEqual("", "a"));
  EXPECT_FALSE(pathsEqual(nullptr, "a"));
  const char* same = "x";
  EXPECT_TRUE(pathsEqual(same, same));
  EXPECT_TRUE(pathsEqual(nullptr, nullptr));
}

TEST(Paths, FoldersOfTheSystem) {
  PathsTemp t;
  std::string win = windowsForm(t.path()) + "\\f.txt";
  char out[256] = "untouched";
  EXPECT_FALSE(copyPathIfExists(out, 256, win.c_str()));
  EXPECT_STREQ(out, "untouched");
  FILE* f = std::fopen((t.path() + "/f.txt").c_str(), "w");
  std::fclose(f);
  EXPECT_TRUE(copyPathIfExists(out, 256, win.c_str()));
  EXPECT_EQ(std::string(out), win);
  // A short buffer still gives success: 5 bytes receive the first 4 characters and a terminator.
  EXPECT_TRUE(copyPathIfExists(out, 5, win.c_str()));
  EXPECT_EQ(std::string(out), win.substr(0, 4));

  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  std::string old = fs::current_path();
  char folder[256];
  ASSERT_TRUE(chdirToFileFolder(win.c_str(), folder, 256));
  // The system reports the current folder with symbolic links resolved, so the expected path is
  // resolved too. The returned folder text keeps the caller's spelling and gains a trailing '\'.
  EXPECT_EQ(fs::current_path(), fs::canonical(t.path()));
  EXPECT_EQ(std::string(folder), windowsForm(t.path()) + "\\");
  EXPECT_EQ(str(getCurrentFolder()), windowsForm(fs::canonical(t.path())));
  EXPECT_FALSE(chdirToFileFolder("", folder, 256));
  EXPECT_STREQ(folder, "");
  std::string missing = windowsForm(t.path()) + "\\no\\such\\file.txt";
  EXPECT_FALSE(chdirToFileFolder(missing.c_str(), folder, 256));
  fs::current_path(old);
}

TEST(Paths, TemporaryFolder) {
  const char* tmp = getTempFolder();
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(tmp[std::strlen(tmp) - 1], '\\');
  // This compares the pointers, not the text.
  EXPECT_EQ(getTempFolder(), tmp);  // kept for the process
  EXPECT_EQ(GetFileAttributesW(win32::widenFileName(tmp).c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

  // A folder the buffer cannot hold gives the fixed fallback.
  char out[1041];
  {
    // The value has 1101 characters, more than the 1041 bytes of out.
    texttest::ScopedEnv tmpVar("TMP", ("/" + std::string(1100, 'x')).c_str());
    detail::readTempFolder(out);
    EXPECT_STREQ(out, "C:\\Temp\\");
  }
  texttest::ScopedEnv tmpVar("TMP", "/tmp/tk_short_tmp");
  detail::readTempFolder(out);
  EXPECT_STREQ(out, "\\tmp\\tk_short_tmp\\");
}

TEST(Paths, TempNameGeneratorSequence) {
  // The seed step keeps the product, a draw keeps the value before it.
  TempNameGenerator g(0);
  // The test repeats the generator's arithmetic for seed 0: the starting constant goes through
  // three xor-shifts and one multiplication to become the state.
  uint64_t x = 0x38ECAC5FB3251675ULL;
  x ^= x >> 20;
  x ^= x << 41;
  x ^= x >> 5;
  uint64_t state = x * 0x6A5D39EAE116586DULL;
  // More than one draw is needed: a generator that kept the product as its state would still give
  // the right first value and differ only from the second.
  for (int i = 0; i < 3; i++) {
    x = state;
    x ^= x >> 20;
    x ^= x << 41;
    x ^= x >> 5;
    state = x;
    EXPECT_EQ(g.draw(), x * 0x6A5D39EAE116586DULL);
  }
  // nextName fills seven characters. The zeroed eighth byte ends the text whether or not the call
  // writes a terminator.
  char name[8] = {};
  TempNameGenerator(5).nextName(name);
  for (int k = 0; k < 7; k++) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(name[k])) && !std::isupper(name[k]));
}

TEST(Paths, UniqueTempFilesSkipTakenNames) {
  PathsTemp t;
  std::string prefix = windowsForm(t.path()) + "\\tk_";
  // The names are seeded by the time in whole seconds, so the check only works if both calls fall
  // into one second. If the clock ticks over between them, the round is repeated, up to three
  // times.
  for (int tries = 0; tries < 3; tries++) {
    __time64_t before = _time64(nullptr);
    CharString first, second;
    ASSERT_TRUE(createUniqueTempFile(first, prefix.c_str(), ".tmp"));
    ASSERT_TRUE(createUniqueTempFile(second, prefix.c_str(), ".tmp"));
    if (_time64(nullptr) != before) continue;  // a second boundary passed: the seeds differ
    // Both calls drew the same sequence: the second took its second name.
    TempNameGenerator g{uint64_t(before)};
    // Replaying the sequence from the same second gives both names: the first call takes a, and
    // the second finds a in use and moves on to b.
    char a[8] = {}, b[8] = {};
    g.nextName(a);
    g.nextName(b);
    EXPECT_EQ(str(first), prefix + a + ".tmp");
    EXPECT_EQ(str(second), prefix + b + ".tmp");
    struct stat st;
    // stat needs the Linux form, so the Windows path is converted back. The file must really
    // exist, and be empty, because creating it is what reserves the name.
    EXPECT_EQ(stat(win32::hostPath(std::string(second.ptr())).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    return;
  }
  FAIL() << "the clock kept changing seconds";
}

TEST(Paths, UniqueTempFileInAMissingFolderFails) {
  // The old text must not survive a failure: the string ends up null, so a caller can't mistake it
  // for a new file.
  CharString out("previous");
  EXPECT_FALSE(createUniqueTempFile(out, "\\no\\such\\folder\\x", ".tmp"));
  EXPECT_EQ(out.ptr(), nullptr);
}
