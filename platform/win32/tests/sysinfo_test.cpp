// Temporary folder, registry, version, memory figures, modules, console and environment block.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"

extern char** environ;

namespace {

// Only turns the separators. No drive letter is added, so /tmp/a becomes \tmp\a.
std::string windowsForm(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::string narrow(const WCHAR* s) { return win32::narrowFileName(s); }

// Saves and restores the variables that choose the temporary folder.
class SysinfoTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : kNames) {
      const char* v = getenv(n);
      // The byte 1 marks a variable that was not set, so TearDown can tell it from one set to an
      // empty string.
      saved_.push_back(v ? std::string(v) : std::string("\x01"));
      unsetenv(n);
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/tk_sysinfo_XXXXXX";
    base_ = mkdtemp(tmpl);
    // Has to follow the loop, which saves the original TMPDIR and then clears it.
    setenv("TMPDIR", base_.c_str(), 1);
    private_ = base_ + "/tesk-" + std::to_string(getuid());
  }
  void TearDown() override {
    // saved_ was filled in the order of kNames, so the same index fits both.
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i] == "\x01")
        unsetenv(kNames[i]);
      else
        setenv(kNames[i], saved_[i].c_str(), 1);
    }
    // Takes the private folder and anything a test planted in it along with the base.
    std::string cmd = "rm -rf '" + base_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  static constexpr const char* kNames[3] = {"TMP", "TEMP", "TMPDIR"};
  std::vector<std::string> saved_;
  std::string base_, private_;
};

TEST_F(SysinfoTemp, PrivateFolderOfTheUserWithTrailingSeparator) {
  char buf[MAX_PATH];
  // Creates the folder as well as naming it: base_ is new, so lstat below can only find what this
  // call made.
  DWORD n = GetTempPathA(sizeof buf, buf);
  const std::string expected = windowsForm(private_) + "\\";
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(std::string(buf), expected);
  struct stat st;
  // lstat does not follow links, so a link to a directory would not pass as the folder.
  ASSERT_EQ(lstat(private_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(win32::hostPath(buf), private_ + "/");

  WCHAR wide[MAX_PATH];
  EXPECT_EQ(GetTempPathW(MAX_PATH, wide), n);
  EXPECT_EQ(narrow(wide), expected);
}

TEST_F(SysinfoTemp, LengthQueryLeavesTheBufferAlone) {
  // The needed size includes the terminator, while a successful call returns the length without
  // it. For a path of 20 characters this gives 21, and the call with an exact buffer gives 20.
  const DWORD needed = GetTempPathA(0, nullptr);
  ASSERT_GT(needed, 1u);
  // One character short: the call must repeat the needed size, and the 'z' shows that nothing was
  // written.
  std::vector<char> small(needed - 1, 'z');
  EXPECT_EQ(GetTempPathA(needed - 1, small.data()), needed);
  EXPECT_EQ(small[0], 'z');
  std::vector<char> exact(needed);
  EXPECT_EQ(GetTempPathA(needed, exact.data()), needed - 1);
  EXPECT_EQ(exact[needed - 1], 0);
}

TEST_F(SysinfoTemp, WindowsVariablesWin) {
  // TMPDIR is still set by the fixture, so this shows TEMP going first. The value is used as the
  // folder itself, with no private subfolder below it.
  setenv("TEMP", "/var/tmp/b", 1);
  char buf[MAX_PATH];
  GetTempPathA(sizeof buf, buf);
  EXPECT_STREQ(buf, "\\var\\tmp\\b\\");
  setenv("TMP", "C:\\Temp\\", 1);  // TMP first; a trailing separator is not doubled
  GetTempPathA(sizeof buf, buf);
  EXPECT_STREQ(buf, "C:\\Temp\\");
}

TEST_F(SysinfoTemp, FolderPlantedByOthersIsRefused) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path, const std::string& base);
  } cases[] = {
      {"link", [](const std::string& p, const std::string& b) { ASSERT_EQ(symlink(b.c_str(), p.c_str()), 0); }},
      {"file", [](const std::string& p, const std::string&) { std::ofstream(p) << "x"; }},
      {"open to others",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         // A separate chmod, because the mode given to mkdir is cut by the umask: with 022, 0777
         // would end as 0755.
         ASSERT_EQ(chmod(p.c_str(), 0777), 0);
       }},
  };
  for (const Case& c : cases) {
    c.make(private_, base_);
    SetLastError(0);
    // Filled beforehand to tell an untouched buffer from one that was emptied.
    char buf[MAX_PATH] = "unchanged";
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 0u) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
    EXPECT_STREQ(buf, "unchanged");
    // Each row needs the path to be free, since symlink and mkdir fail on an existing one. For the
    // link, rm removes the link and not the folder it points to.
    std::string cmd = "rm -rf '" + private_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
}

const char* const kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

// Returns the stored bytes as they are, terminator included, or "?" when the query fails. size
// goes in as the room available and comes back as the number of bytes stored.
std::string queryString(HKEY key, const char* name) {
  char buf[256] = {};
  DWORD size = sizeof buf - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS) return "?";
  return std::string(buf, size);
}

TEST(SysinfoRegistry, SeededWithTheHostNameInUpperCase) {
  // The registry outlives a single test, so a value planted elsewhere has to go first.
  win32::resetRegistry();
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // Keeps the part before the first dot, or the whole name if there is none, and then at most 15
  // characters, the NetBIOS limit: build.example.org becomes BUILD.
  std::string expected(host, strcspn(host, "."));
  expected = expected.substr(0, 15);
  // toupper is undefined for negative values, which a plain char above 0x7F may have.
  for (char& c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kComputerNameKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // Without a data buffer the call reports just type and size.
  EXPECT_EQ(RegQueryValueExA(key, "ComputerName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, expected.size() + 1);  // with its terminator
  EXPECT_EQ(queryString(key, "computername"), expected + '\0');
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
}

TEST(SysinfoRegistry, ValuesAsStoredAndTheErrors) {
  win32::resetRegistry();
  // Eight bytes without a terminator let the test tell raw storage from a string that was tidied
  // on the way out.
  win32::setRegistryValue(HKEY_LOCAL_MACHINE, kComputerNameKey, "ComputerName", REG_SZ,
                          {'B', 'U', 'I', 'L', 'D', '-', 'P', 'C'});  // no terminator
  HKEY control = nullptr, key = nullptr;
  // Key names match whatever their case. The second open starts from this handle instead of the
  // root and accepts a trailing separator.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\CONTROL", 0, KEY_READ, &control),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(control, "ComputerName\\ComputerName\\", 0, KEY_READ, &key), ERROR_SUCCESS);

  BYTE data[16];
  std::memset(data, 'x', sizeof data);
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "ComputerName", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(data[8], 'x');  // nothing added behind the stored bytes

  // Four bytes cannot take eight, so the call fails and raises size to what is needed.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "ComputerName", nullptr, nullptr, data, &size),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, data, &size),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  // The reserved argument must be null, so a valid address is refused as well.
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "ComputerName", &reserved, nullptr, data, &size),
            static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));

  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Nowhere", 0, KEY_READ, &none),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(none, nullptr);
  // A leading separator makes the path malformed, which has a different error from a key that is
  // missing.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SYSTEM", 0, KEY_READ, &none),
            static_cast<LSTATUS>(ERROR_BAD_PATHNAME));
  RegCloseKey(key);
  RegCloseKey(control);
  // key still holds its old value, which must stop working once it is closed.
  EXPECT_EQ(RegQueryValueExA(key, "ComputerName", nullptr, nullptr, data, &size),
            static_cast<LSTATUS>(ERROR_INVALID_HANDLE));

  // Removes the outer ComputerName key together with the one below it, so opening the full path
  // must then fail.
  EXPECT_TRUE(win32::deleteRegistryKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName"));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kComputerNameKey, 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &key),
            ERROR_SUCCESS);  // the parent stays
  RegCloseKey(key);
  win32::resetRegistry();
}

TEST(SysinfoVersion, RecordOfEitherSize) {
  OSVERSIONINFOA v{};
  // The caller states which record it passes by its size. The short one is five 4-byte fields and
  // 128 characters, 20 + 128 = 148, and 147 is refused below.
  v.dwOSVersionInfoSize = 148;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_STREQ(v.szCSDVersion, "Service Pack 1");

  win32::WindowsVersion other;
  other.major = 10;
  other.minor = 0;
  other.servicePack = "";
  win32::setWindowsVersion(other);
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_STREQ(ex.szCSDVersion, "");
  // The number is kept apart from the text, so emptying servicePack leaves it at 1.
  EXPECT_EQ(ex.wServicePackMajor, 1);

  v.dwOSVersionInfoSize = 147;
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  v.dwOSVersionInfoSize = 148;
  // The size is valid again, so the failure can only come from this switch.
  win32::setVersionQueryFails(true);
  EXPECT_FALSE(GetVersionExA(&v));
  win32::setVersionQueryFails(false);
  win32::setWindowsVersion(win32::WindowsVersion{});
}

TEST(SysinfoMemory, MachineFiguresMatchTheSystem) {
  MEMORYSTATUSEX m{};
  // The caller has to fill in the length: two 4-byte and seven 8-byte fields make 64. A length of
  // 60 is refused below.
  m.dwLength = 64;
  ASSERT_TRUE(GlobalMemoryStatusEx(&m));
  const uint64_t pages = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_NEAR(static_cast<double>(m.ullTotalPhys), static_cast<double>(pages), 16.0 * 1024 * 1024);
  EXPECT_LE(m.ullAvailPhys, m.ullTotalPhys);
  EXPECT_LE(m.dwMemoryLoad, 100u);
  EXPECT_GE(m.ullTotalPageFile, m.ullTotalPhys);
  EXPECT_EQ(m.ullTotalVirtual, 0x7FFFFFFFF000ull);
  EXPECT_LT(m.ullAvailVirtual, m.ullTotalVirtual);

  m.dwLength = 60;
  EXPECT_FALSE(GlobalMemoryStatusEx(&m));

  MEMORYSTATUSEX fixed{};
  // 16383 MiB does not fit in 32 bits, so a figure cut on the way would show.
  fixed.ullTotalPhys = 16383ull << 20;
  win32::setMemoryStatus(&fixed);
  MEMORYSTATUSEX got{};
  got.dwLength = 64;
  ASSERT_TRUE(GlobalMemoryStatusEx(&got));
  EXPECT_EQ(got.ullTotalPhys, 16383ull << 20);
  // fixed left its own length at 0, so 64 shows that the caller's field survives the copy.
  EXPECT_EQ(got.dwLength, 64u);
  win32::setMemoryStatus(nullptr);
}

TEST(SysinfoMemory, WorkingSetGrowsWithTouchedMemory) {
  HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(getpid()));
  ASSERT_NE(self, nullptr);
  PROCESS_MEMORY_COUNTERS before{}, after{};
  ASSERT_TRUE(GetProcessMemoryInfo(self, &before, sizeof before));
  EXPECT_GT(before.WorkingSetSize, 0u);
  EXPECT_GE(before.PeakWorkingSetSize, before.WorkingSetSize);
  // Touches 48 MiB but asks for growth of just 40, which leaves 8 MiB for pages the process may
  // give up meanwhile.
  const size_t n = 48u << 20;
  char* block = static_cast<char*>(std::malloc(n));
  // Writing makes the pages resident; malloc alone may only reserve addresses.
  std::memset(block, 1, n);
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
  EXPECT_GE(after.WorkingSetSize, before.WorkingSetSize + (40u << 20));
  // A volatile read of the block keeps the compiler from dropping the allocation and the memset as
  // unused.
  volatile char keep = block[n / 2];
  (void)keep;
  std::free(block);
  // One byte less than the record, which on a 64-bit system is two 4-byte and eight 8-byte fields,
  // 72 in all.
  EXPECT_FALSE(GetProcessMemoryInfo(self, &after, 71));
  CloseHandle(self);
  EXPECT_FALSE(GetProcessMemoryInfo(self, &after, sizeof after));  // closed
}

TEST(SysinfoProcess, OpenProcessChecksTheProcess) {
  SetLastError(0);
  // Linux process ids do not go beyond 4194304, so no process can have this one.
  EXPECT_EQ(OpenProcess(0x410, FALSE, 0x7FFFFFF0u), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The system may refuse a look at the parent, so the checks below run only when a handle was
  // given.
  HANDLE parent = OpenProcess(0x410, FALSE, static_cast<DWORD>(getppid()));
  if (parent) {  // allowed to look at it: its executable is readable
    WCHAR name[MAX_PATH];
    EXPECT_GT(GetModuleFileNameExW(parent, nullptr, name, MAX_PATH), 0u);
    PROCESS_MEMORY_COUNTERS c;
    EXPECT_FALSE(GetProcessMemoryInfo(parent, &c, sizeof c));  // only this process's counters
    CloseHandle(parent);
  }
}

// Needed only for its address, which lies inside the test executable.
void moduleMarker() {}

TEST(SysinfoModules, NamesOfTheExecutableAndOfALibrary) {
  char exe[PATH_MAX] = {};
  // readlink writes no terminator. The zeroed array and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  WCHAR name[MAX_PATH];
  ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), nullptr, name, MAX_PATH), 0u);
  EXPECT_EQ(narrow(name), windowsForm(exe));

  HMODULE mine = nullptr;
  // With the from-address flag the name argument carries an address, and the module containing it
  // is returned.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&moduleMarker), &mine));
  HMODULE main = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &main));
  EXPECT_EQ(mine, main);
  ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), mine, name, MAX_PATH), 0u);
  EXPECT_EQ(narrow(name), windowsForm(exe));

  // A shared library: the name dladdr gives for one of its functions.
  Dl_info info;
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&dlsym), &info));
  HMODULE lib = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&dlsym), &lib));
  // A module handle is the address at which the library is loaded, as on Windows.
  EXPECT_EQ(lib, info.dli_fbase);
  EXPECT_NE(lib, mine);
  ASSERT_GT(GetModuleFileNameExW(GetCurrentProcess(), lib, name, MAX_PATH), 0u);
  EXPECT_EQ(narrow(name), windowsForm(info.dli_fname));

  // Cut to size - 1 units and terminated.
  WCHAR small[5];
  // Four characters and a terminator fill the five units. The returned 4 looks like success, so
  // only the last error tells that the name was cut.
  EXPECT_EQ(GetModuleFileNameExW(GetCurrentProcess(), nullptr, small, 5), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(narrow(small), windowsForm(exe).substr(0, 4));

  // An address on the stack belongs to no module.
  int local = 0;
  HMODULE none = nullptr;
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&local), &none));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleFileNameExW(GetCurrentProcess(), reinterpret_cast<HMODULE>(&local), name, MAX_PATH), 0u);
}

TEST(SysinfoConsole, RecorderSeesTextAndAttributesInOrder) {
  win32::ConsoleRecorder console(0x1F, 120, 40);  // white on blue
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
  EXPECT_EQ(info.wAttributes, 0x1F);
  // Both edges belong to the window, so columns 0 to 119 make 119 - 0 + 1 = 120.
  EXPECT_EQ(info.srWindow.Right - info.srWindow.Left + 1, 120);
  EXPECT_EQ(info.srWindow.Bottom - info.srWindow.Top + 1, 40);

  DWORD written = 0;
  EXPECT_TRUE(WriteFile(out, "plain ", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);
  // The high four bits are the background and the low four the text colour: 0x14 keeps blue behind
  // and writes in red.
  EXPECT_TRUE(SetConsoleTextAttribute(out, 0x14));
  WriteFile(out, "red", 3, &written, nullptr);
  SetConsoleTextAttribute(out, 0x1F);

  std::vector<win32::ConsoleEvent> e = console.events();
  // Stops the test here if events are missing, because the checks below index up to e[3].
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, win32::ConsoleEvent::Text);
  EXPECT_EQ(e[0].text, "plain ");
  EXPECT_EQ(e[1].kind, win32::ConsoleEvent::Attribute);
  EXPECT_EQ(e[1].attribute, 0x14);
  EXPECT_EQ(e[2].text, "red");
  EXPECT_EQ(e[3].attribute, 0x1F);
  EXPECT_EQ(console.text(), "plain red");
  EXPECT_EQ(console.attributes(), 0x1F);

  // Standard error is no recorded console.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // The answer depends on how the tests are started: a terminal on descriptor 2 is a console, a
  // file or pipe is not.
  EXPECT_EQ(GetConsoleScreenBufferInfo(err, &info), isatty(2) ? TRUE : FALSE);
  EXPECT_FALSE(GetConsoleScreenBufferInfo(GetStdHandle(STD_INPUT_HANDLE), &info));
}

TEST(SysinfoConsole, RedirectedOutputIsNoConsole) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  EXPECT_EQ(GetConsoleScreenBufferInfo(out, &info), isatty(1) ? TRUE : FALSE);
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(SysinfoConsole, StandardHandlesCanBeReplaced) {
  HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
  EXPECT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE);
  // Put back before the close below, so the invalid value does not stay behind as standard output.
  EXPECT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, original));
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), original);
  EXPECT_TRUE(CloseHandle(original));  // allowed, as on Windows; a new one comes next time
  HANDLE again = GetStdHandle(STD_OUTPUT_HANDLE);
  // Made after the handle was fetched and still sees the write, so recording does not depend on
  // which of the two came first.
  win32::ConsoleRecorder console;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(again, "x", 1, &written, nullptr));
  EXPECT_EQ(console.text(), "x");
}

TEST(SysinfoEnvironment, BlockHoldsEveryVariableAndEndsTwice) {
  setenv("TK_SYSINFO_BLOCK", "v\xff", 1);  // not UTF-8: travels as an escape
  LPWCH block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  std::vector<std::string> entries;
  const WCHAR* p = block;
  // Each entry ends with a zero and an empty entry ends the block. The inner loop stops on the
  // entry's zero and the step after it moves to the next one: A=1, 0, B=2, 0, 0 gives two entries.
  while (*p) {
    entries.push_back(narrow(p));
    while (*p) ++p;
    ++p;
  }
  EXPECT_EQ(p[0], 0);
  size_t count = 0;
  // Counted after setenv, so both totals include the new variable.
  for (char** e = environ; *e; ++e) ++count;
  EXPECT_EQ(entries.size(), count);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "TK_SYSINFO_BLOCK=v\xff"), entries.end());
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  unsetenv("TK_SYSINFO_BLOCK");
}

}  // namespace
