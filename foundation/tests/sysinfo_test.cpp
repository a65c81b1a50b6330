// System information and coloured console output.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/sysinfo.h"

namespace {

// Works on its own copy. Expected paths come from the host with '/', while the library reports
// them with '\'.
std::string windowsForm(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::string executable() {
  // readlink writes no terminator, so the array is zeroed and its last byte held back.
  char exe[PATH_MAX] = {};
  EXPECT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  return windowsForm(exe);
}

TEST(SystemInfoPaths, AbsolutePathForms) {
  // A drive letter with a colon suffices, even without a separator after it. Otherwise two equal
  // separators are needed in front: one alone, or the mixed pair "\/", is not absolute.
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"C:\\x", true},    {"C:x", true},   {"\\\\server\\share", true},
               {"//server", true}, {"\\x", false},  {"/x", false},
               {"x\\y", false},    {"", false},     {nullptr, false},
               {"c:", true},       {"\\/x", false}, {"x", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TUtils::isAbsolutePath(c.path), c.absolute) << (c.path ? c.path : "(null)");
    // Relative is the exact opposite, so null and the empty path count as relative.
    EXPECT_EQ(TUtils::isRelativePath(c.path), !c.absolute) << (c.path ? c.path : "(null)");
  }
}

TEST(SystemInfoVersion, TextFromTheVersionRecord) {
  char text[186];
  TUtils::getOSVersionString(text);
  EXPECT_STREQ(text, "Microsoft(tm) Windows(tm), version 6.1, Service Pack 1");
  win32::setVersionQueryFails(true);
  TUtils::getOSVersionString(text);
  EXPECT_STREQ(text, "Generic Microsoft(tm) Windows(tm)");
  // The setting outlives the call and would affect what follows if it were left on.
  win32::setVersionQueryFails(false);
  // A service-pack text of the record's full length still fits.
  win32::WindowsVersion v;
  v.major = 10;
  v.minor = 0;
  // The fixed part takes 35 characters, "10.0, " another 6 and the service pack 127. With the
  // terminator that makes 169, within the 186 of text.
  v.servicePack = std::string(127, 'S');
  win32::setWindowsVersion(v);
  TUtils::getOSVersionString(text);
  EXPECT_EQ(std::string(text), "Microsoft(tm) Windows(tm), version 10.0, " + std::string(127, 'S'));
  win32::setWindowsVersion(win32::WindowsVersion{});
  const char* once = TUtils::getOSVersionText();
  // Compares the pointers, not the texts: repeated calls must return the same stored text.
  EXPECT_EQ(once, TUtils::getOSVersionText());
  EXPECT_EQ(std::strncmp(once, "Microsoft(tm) Windows(tm), version ", 35), 0);
}

TEST(SystemInfoModules, ExecutableAndModuleNames) {
  const std::string exe = executable();
  char buf[1024];
  // Process id 0 stands for the calling process.
  EXPECT_EQ(TUtils::getProcessFileName(buf, sizeof buf, 0), 1);
  EXPECT_EQ(std::string(buf), exe);
  EXPECT_EQ(TUtils::getProcessFileName(buf, sizeof buf, 0x7FFFFFF0u), 0);
  // A failed lookup must also clear the buffer, which still held the executable's name from the
  // call before.
  EXPECT_STREQ(buf, "");

  EXPECT_EQ(TUtils::getExecutableFolder(buf, sizeof buf), 1);
  // The folder keeps its final separator, hence the + 1.
  EXPECT_EQ(std::string(buf), exe.substr(0, exe.rfind('\\') + 1));

  // The library is linked into the test program: its module is the executable.
  EXPECT_EQ(TUtils::getModuleFileName(buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(std::string(buf), exe);
  Dl_info info;
  // An address inside another module: dladdr supplies the name to expect for it.
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&dlsym), &info));
  std::vector<char> large(2000);
  EXPECT_EQ(TUtils::getModuleFileName(large.data(), 2000, reinterpret_cast<void*>(&dlsym)), 0);
  EXPECT_EQ(std::string(large.data()), windowsForm(info.dli_fname));
  int local = 0;
  // A stack address belongs to no loaded module.
  EXPECT_EQ(TUtils::getModuleFileName(buf, sizeof buf, &local), static_cast<int>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(TUtils::getModuleFileName(nullptr, 10, nullptr), -1);
  EXPECT_EQ(TUtils::getModuleFileName(buf, 0, nullptr), -1);

  // A small buffer holds a cut, terminated name.
  char small[6];
  TUtils::getProcessFileName(small, sizeof small, 0);
  // Six bytes hold five characters and the terminator.
  EXPECT_EQ(std::string(small), exe.substr(0, 5));
}

// Takes the three variables out of the environment for each test and puts them back afterwards, so
// that the machine's own settings do not decide the result and later tests find them unchanged.
class SystemInfoTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"TMP", "TEMP", "TMPDIR"}) {
      const char* v = getenv(n);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. The
      // "\x01" marks a variable that was not set, as distinct from one set to the empty text.
      saved_.emplace_back(n, v ? std::string(v) : std::string("\x01"));
      unsetenv(n);
    }
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value == "\x01")
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SystemInfoTemp, TrailingSeparatorsGoTheFirstCharacterStays) {
  // Trailing separators of both kinds are removed and the remaining ones become '\'. The first
  // character is exempt, so a root stays "\" and does not turn into an empty path.
  struct Case {
    const char* tmp;
    const char* expected;
  } cases[] = {{"/var/tmp/x//", "\\var\\tmp\\x"}, {"C:\\Temp\\/", "C:\\Temp"}, {"/", "\\"}, {"\\\\", "\\"}};
  for (const Case& c : cases) {
    setenv("TMP", c.tmp, 1);
    char buf[64];
    TUtils::getTempPath(buf, sizeof buf);
    EXPECT_STREQ(buf, c.expected) << c.tmp;
  }
  setenv("TMP", "/var/tmp/a-long-folder-name", 1);
  // Filled beforehand, so that the empty result can only come from a write by the call.
  char small[8] = "xxxxxxx";
  TUtils::getTempPath(small, sizeof small);
  EXPECT_STREQ(small, "");  // too small: the empty text
}

TEST_F(SystemInfoTemp, FailureGivesTheDrive) {
  // Must be an array, because mkdtemp writes the generated name over the X characters.
  char tmpl[] = "/tmp/tk_sysinfo_XXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string planted = base + "/tesk-" + std::to_string(getuid());
  // A symbolic link occupies the per-user name below TMPDIR. The call must then fall back to the
  // drive and not return the folder behind the link.
  ASSERT_EQ(symlink("/tmp", planted.c_str()), 0);
  setenv("TMPDIR", base.c_str(), 1);
  char buf[64];
  TUtils::getTempPath(buf, sizeof buf);
  EXPECT_STREQ(buf, "C:");
  char two[2];
  TUtils::getTempPath(two, sizeof two);
  // The fallback is cut to fit a short buffer, unlike a path from TMP, which gives the empty text
  // when it is too long.
  EXPECT_STREQ(two, "C");
  // The link goes first, as rmdir removes only an empty folder. unlink deletes the link itself and
  // leaves /tmp alone.
  unlink(planted.c_str());
  rmdir(base.c_str());
}

const char* const kNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

TEST(SystemInfoComputerName, LowerCasedFromTheRegistry) {
  win32::setRegistryString(HKEY_LOCAL_MACHINE, kNameKey, "ComputerName", "BUILD-PC");
  char buf[64];
  // In and out: the capacity of the buffer before the call, the number of bytes stored in the
  // registry after it.
  DWORD size = sizeof buf;
  EXPECT_EQ(TUtils::getComputerName(buf, &size), 0);
  EXPECT_STREQ(buf, "build-pc");
  EXPECT_EQ(size, 9u);  // as stored, with the terminator
  win32::resetRegistry();
}

TEST(SystemInfoComputerName, UnterminatedValueIsEndedWithinTheBuffer) {
  const std::vector<BYTE> raw = {'B', 'U', 'I', 'L', 'D', '-', 'P', 'C'};
  win32::setRegistryValue(HKEY_LOCAL_MACHINE, kNameKey, "ComputerName", REG_SZ, raw);
  char buf[16];
  // The filling exposes a missing terminator: the text would read on into the X characters.
  std::memset(buf, 'X', sizeof buf);
  DWORD size = sizeof buf;
  EXPECT_EQ(TUtils::getComputerName(buf, &size), 0);
  EXPECT_STREQ(buf, "build-pc");
  EXPECT_EQ(size, 8u);

  char exact[8];
  size = sizeof exact;
  EXPECT_EQ(TUtils::getComputerName(exact, &size), 0);
  // The eight stored bytes fill the buffer exactly, so the terminator has to replace the final C.
  EXPECT_STREQ(exact, "build-p");  // no byte beyond the buffer is touched
  win32::resetRegistry();
}

TEST(SystemInfoComputerName, FailuresClearTheSize) {
  win32::setRegistryString(HKEY_LOCAL_MACHINE, kNameKey, "ComputerName", "BUILD-PC");
  char buf[4];
  DWORD size = sizeof buf;
  // The value needs nine bytes with its terminator. It is refused, not cut, and the size is
  // cleared so that no old count remains.
  EXPECT_EQ(TUtils::getComputerName(buf, &size), -1);  // does not fit
  EXPECT_EQ(size, 0u);
  win32::deleteRegistryKey(HKEY_LOCAL_MACHINE, kNameKey);
  char big[64];
  size = sizeof big;
  // With the key deleted the call fails; it does not fall back to the host's name.
  EXPECT_EQ(TUtils::getComputerName(big, &size), -1);
  EXPECT_EQ(size, 0u);
  win32::resetRegistry();
  size = sizeof big;
  EXPECT_EQ(TUtils::getComputerName(big, &size), 0);  // the host's own name
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // The expected name is the host name up to its first dot, at most 15 characters long and in
  // lower case.
  std::string expected(host, std::strcspn(host, "."));
  expected = expected.substr(0, 15);
  // The cast is needed because tolower is undefined for negative char values other than EOF.
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(big), expected);
}

TEST(SystemInfoMemory, FiguresAreRoundedUp) {
  // Bytes beyond a whole megabyte are dropped first: one byte short of 1 MB counts as 0, and 4 MB
  // plus a byte as 4. The megabytes are then rounded up, for example 5000 to 313 × 16 = 5008. The
  // available figure starts from the smaller of physical and virtual, which is why the second row
  // gives 3008 and not a value near 4096.
  struct Case {
    DWORDLONG totalPhys, availPhys, totalVirtual, availVirtual;
    int physical, virtualMB, available;
  } cases[] = {
      {16383ull << 20, 5000ull << 20, 8191ull << 20, 9000ull << 20, 16384, 8192, 5008},
      {16384ull << 20, (4096ull << 20) + 1, 8192ull << 20, 3000ull << 20, 16384, 8192, 3008},
      {(1ull << 20) - 1, 0, (4ull << 20) + 1, 1ull << 20, 0, 4, 0},
  };
  for (const Case& c : cases) {
    MEMORYSTATUSEX m{};
    m.ullTotalPhys = c.totalPhys;
    m.ullAvailPhys = c.availPhys;
    m.ullTotalVirtual = c.totalVirtual;
    m.ullAvailVirtual = c.availVirtual;
    win32::setMemoryStatus(&m);
    EXPECT_EQ(TUtils::getTotalPhysicalMemoryMB(), c.physical);
    EXPECT_EQ(TUtils::getTotalVirtualMemoryMB(), c.virtualMB);
    EXPECT_EQ(TUtils::getAvailableMemoryMB(), c.available);
  }
  win32::setMemoryStatus(nullptr);
  const long long pages = sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE);
  // The library rounds its figure up and the host's is exact, so the two agree only within a
  // margin.
  EXPECT_NEAR(TUtils::getTotalPhysicalMemoryMB(), static_cast<double>(pages >> 20), 32.0);
  EXPECT_GT(TUtils::getAvailableMemoryMB(), 0);
}

TEST(SystemInfoMemory, WorkingSetText) {
  PROCESS_MEMORY_COUNTERS c{};
  // The 4095 extra bytes do not reach another megabyte and must not show in the text.
  c.WorkingSetSize = (123ull << 20) + 4095;
  win32::setProcessMemoryCounters(&c);
  char buf[64];
  EXPECT_TRUE(TUtils::getWorkingSetText(buf, sizeof buf));
  EXPECT_STREQ(buf, "Working set: 123 MB");
  EXPECT_EQ(TUtils::getWorkingSetMB(), 123u);
  char exact[19];  // the text needs 20 with its terminator
  EXPECT_FALSE(TUtils::getWorkingSetText(exact, sizeof exact));
  // A text that does not fit is dropped whole, not cut.
  EXPECT_STREQ(exact, "");
  char fits[20];
  EXPECT_TRUE(TUtils::getWorkingSetText(fits, sizeof fits));
  EXPECT_FALSE(TUtils::getWorkingSetText(fits, 0));
  win32::setProcessMemoryCounters(nullptr);
  EXPECT_TRUE(TUtils::getWorkingSetText(buf, sizeof buf));
  EXPECT_GT(TUtils::getWorkingSetMB(), 0u);
  EXPECT_LT(TUtils::getWorkingSetMB(), 1u << 20);
}

TEST(SystemInfoConsole, SizeOfTheVisibleWindow) {
  {
    // The recorder lives only in this block, so the check after it sees the real standard output
    // again.
    win32::ConsoleRecorder console(0x07, 132, 43);
    int columns = 0, rows = 0;
    EXPECT_EQ(TUtils::getConsoleSize(&columns, &rows), 1);
    EXPECT_EQ(columns, 132);
    EXPECT_EQ(rows, 43);
    EXPECT_EQ(TUtils::getConsoleWidth(), 132);
  }
  // Only meaningful when output is redirected; on a terminal the real size would be returned.
  if (!isatty(1)) {
    int columns = -1, rows = -1;
    EXPECT_EQ(TUtils::getConsoleSize(&columns, &rows), 0);
    EXPECT_EQ(TUtils::getConsoleWidth(), 0);
  }
}

using Event = win32::ConsoleEvent;

// Writes the events as one line, T for text and A for a colour change. Attributes appear in
// decimal, so 0x17 reads A(23).
std::string describe(const std::vector<Event>& events) {
  std::string s;
  for (const Event& e : events) {
    if (e.kind == Event::Text)
      s += "T(" + e.text + ")";
    else
      s += "A(" + std::to_string(e.attribute) + ")";
  }
  return s;
}

TEST(SystemInfoCprint, WithoutColoursTheSequencesAreRemoved) {
  win32::ConsoleRecorder console(0x17);
  tutils_cprint(false, "\x1b[0;31mWarning:\x1b[0m disk \x1b[1;34mfull\x1b[0m\n");
  // One text event and no colour change: the pieces are joined before they are written.
  EXPECT_EQ(describe(console.events()), "T(Warning: disk full\n)");
  console.clear();
  tutils_cprint(false, "open \x1b[0;3");  // a sequence left open is dropped
  EXPECT_EQ(describe(console.events()), "T(open )");
}

TEST(SystemInfoCprint, ColoursOnTheSavedBackground) {
  win32::ConsoleRecorder console(0x17);  // grey on blue
  tutils_cprint(true, "\x1b[0;31mWarning: x\x1b[0m\n");
  // The high digit of 0x17 is the background and stays, while red replaces the low one: 0x14 is
  // 20. "[0m" brings back 23, and the last A(23) is the restore at the end of each call.
  EXPECT_EQ(describe(console.events()), "A(20)T(Warning: x)A(23)T(\n)A(23)");  // empty writes show nothing
  EXPECT_EQ(console.attributes(), 0x17);

  // In the low digit 1 is blue, 2 green, 4 red and 8 intensity. Blue is expected as 3, green plus
  // blue, and its bright form as 8 + 3, giving 0x1B.
  struct Case {
    const char* sequence;
    int attribute;
  } cases[] = {{"[0;31m", 0x14}, {"[0;32m", 0x12}, {"[0;33m", 0x16}, {"[0;34m", 0x13},
               {"[1;34m", 0x1B}, {"[0;35m", 0x15}, {"[0m", 0x17}};
  for (const Case& c : cases) {
    console.clear();
    tutils_cprint(true, (std::string("\x1b") + c.sequence + "t").c_str());
    std::vector<Event> e = console.events();
    // Colour, text and final restore. The assertion stops the test before e[0] is read from a list
    // that is too short.
    ASSERT_EQ(e.size(), 3u) << c.sequence;
    EXPECT_EQ(e[0].attribute, c.attribute) << c.sequence;
  }
}

TEST(SystemInfoCprint, UnknownSequenceChangesNothing) {
  win32::ConsoleRecorder console(0x07);
  tutils_cprint(true, "a\x1b[1;31mb");
  // The sequence is removed from the text and splits it into two writes, but sets no colour.
  EXPECT_EQ(describe(console.events()), "T(a)T(b)A(7)");
}

TEST(SystemInfoCprint, OverlongSequenceStopsTheText) {
  win32::ConsoleRecorder console(0x07);
  std::string text = "before \x1b[" + std::string(70, '1') + "m after";
  // The message goes to standard output and the text to the console recorder, so each is checked
  // separately.
  testing::internal::CaptureStdout();
  tutils_cprint(true, text.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tutils_cprint: Incorrect ESC length!\n");
  // The text before the sequence is already out, the rest is dropped, and the colour is still
  // restored.
  EXPECT_EQ(describe(console.events()), "T(before )A(7)");

  // 63 characters with the ESC are still a sequence.
  console.clear();
  // ESC and '[' make 2, the digits 60 and the m 1: 63 in all. The sequence is unknown, so it only
  // disappears.
  std::string longest = "\x1b[" + std::string(60, '1') + "mok";
  tutils_cprint(true, longest.c_str());
  EXPECT_EQ(describe(console.events()), "T(ok)A(7)");
}

TEST(SystemInfoCprint, InvalidHandleAndEmptyText) {
  win32::ConsoleRecorder console;
  tutils_cprint(true, "");
  tutils_cprint(true, nullptr);
  tutils_cprintf(true, "%s", "");
  // Empty input returns before any console work; not even the closing restore is recorded.
  EXPECT_TRUE(console.events().empty());

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
  testing::internal::CaptureStdout();
  tutils_cprint(false, "x");
  std::string said = testing::internal::GetCapturedStdout();
  // Put back before the checks, because the handle belongs to the whole process and later tests
  // write through it.
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  EXPECT_EQ(said, "tutils_cprint: Invalid handle!\n");
  EXPECT_TRUE(console.events().empty());
}

TEST(SystemInfoCprint, FormattedTextOfAnyLength) {
  win32::ConsoleRecorder console;
  tutils_cprintf(false, "%d%% \x1b[0;32m%s\x1b[0m", 50, "done");
  // The finished text contains "% d", which would be taken for a conversion if it went through a
  // format a second time.
  EXPECT_EQ(console.text(), "50% done");
  console.clear();
  // Long enough to show that the formatted text is not cut to a small fixed buffer.
  std::string big(5000, 'q');
  tutils_cprintf(true, "\x1b[0;33m%s!", big.c_str());
  EXPECT_EQ(console.text(), big + "!");
}

}  // namespace
