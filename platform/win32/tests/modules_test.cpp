// Run-time libraries: loading, export lookup, module names and load failures.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/inprocessmodules.h"
#include "platform/win32/windows.h"

namespace {

// An export as the function type it has (through void*, as FARPROC is a generic type).
template <class F>
F procAs(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

std::string narrow(const WCHAR* s) { return win32::narrowFileName(s); }

std::string freshFolder() {
  std::string dir = testing::TempDir() + "tk_modules_XXXXXX";
  EXPECT_NE(mkdtemp(dir.data()), nullptr);
  return dir;
}

TEST(ModulesLoad, LoadsLooksUpAndCountsLoads) {
  HMODULE m = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(m, nullptr) << win32::lastLoadError();
  EXPECT_EQ(LoadLibraryA("libm.so.6"), m);  // the same library, the same handle
  EXPECT_EQ(win32::moduleLoadCount(m), 2);

  auto cosine = procAs<double (*)(double)>(GetProcAddress(m, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);

  // The handle is the mapping, as GetModuleHandleExW reports it for an address inside.
  HMODULE holder = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(cosine), &holder));
  EXPECT_EQ(holder, m);

  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(win32::moduleLoadCount(m), 1);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(win32::moduleLoadCount(m), 0);
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModulesLoad, ExportsAreTheModulesOwn) {
  HMODULE m = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(m, nullptr);
  // libm depends on the C library, whose malloc dlsym would find through it.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(m, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(m, "no_such_export"), nullptr);
  EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t{12})), nullptr);  // an ordinal
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(ModulesLoad, ModulesNotLoadedHereAreLookedUpToo) {
  // The C library is mapped from the start; its handle comes from an address inside it.
  HMODULE libc = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&getpid), &libc));
  auto pid = procAs<pid_t (*)()>(GetProcAddress(libc, "getpid"));
  ASSERT_NE(pid, nullptr);
  EXPECT_EQ(pid(), getpid());
  // Such a module holds no load of ours to drop.
  EXPECT_FALSE(FreeLibrary(libc));

  int local = 0;
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&local), "getpid"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModulesLoad, Kernel32EntryPoints) {
  HMODULE k = GetModuleHandleA("kernel32.dll");
  ASSERT_EQ(k, win32::kernel32Module());
  auto highest = procAs<PFN_GetNumaHighestNodeNumber>(GetProcAddress(k, "GetNumaHighestNodeNumber"));
  ASSERT_NE(highest, nullptr);
  ULONG node = 99;
  EXPECT_TRUE(highest(&node));
  EXPECT_LT(node, 99u);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(k, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(k));
}

int answer42() { return 42; }

TEST(ModulesLoad, NamedInProcessModulesAreFoundByName) {
  const win32::InProcessExport exports[] = {
      {"Answer", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&answer42))}};
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"Plugin.dll"), nullptr) << "not in the process yet";
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE m = win32::RegisterNamedInProcessModule("Plugin.dll", exports, 1);
  // Any case, with or without the extension; a longer or shorter name is another module.
  for (const char16_t* name : {u"Plugin.dll", u"PLUGIN.DLL", u"plugin"}) EXPECT_EQ(GetModuleHandleW(name), m);
  for (const char16_t* name : {u"Plugin2.dll", u"Plugi", u""}) EXPECT_EQ(GetModuleHandleW(name), nullptr);
  EXPECT_EQ(GetModuleHandleA("plugin.dll"), m);
  EXPECT_EQ(GetModuleHandleW(u"kernel32"), win32::kernel32Module());
  auto answer = procAs<int (*)()>(GetProcAddress(m, "Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  win32::UnregisterInProcessModule(m);
  EXPECT_EQ(GetModuleHandleW(u"Plugin.dll"), nullptr);
}

TEST(ModulesNames, FileNameInWindowsFormLoadsTheSameModule) {
  HMODULE m = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(m, nullptr);
  WCHAR name[MAX_PATH];
  DWORD n = GetModuleFileNameW(m, name, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string text = narrow(name);
  EXPECT_EQ(text.size(), n);
  EXPECT_NE(text.find("libm"), std::string::npos) << text;
  EXPECT_EQ(text.find('/'), std::string::npos) << text;  // Windows separators
  EXPECT_EQ(LoadLibraryW(name), m);

  WCHAR small[5];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(m, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[4], 0);
  EXPECT_EQ(narrow(small), text.substr(0, 4));

  // The executable for a null module.
  ASSERT_GT(GetModuleFileNameW(nullptr, name, MAX_PATH), 0u);
  EXPECT_NE(narrow(name).find("tk_win32_tests"), std::string::npos);

  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(DisableThreadLibraryCalls(win32::kernel32Module()));
  EXPECT_FALSE(DisableThreadLibraryCalls(nullptr));
}

TEST(ModulesFailures, EachFailureHasItsWindowsCode) {
  const std::string dir = freshFolder();
  const std::string text = dir + "/tesk_text.dll";
  std::ofstream(text) << "not a library\n";

  struct Case {
    std::string name;
    DWORD code;
  } cases[] = {
      {text, ERROR_BAD_EXE_FORMAT},
      {dir + "/missing.dll", ERROR_MOD_NOT_FOUND},
      {dir, ERROR_ACCESS_DENIED},
      {"libtk-no-such-library.so", ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.name.c_str()), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.code) << c.name;
    EXPECT_FALSE(win32::lastLoadError().empty()) << c.name;
  }
  // The same through the wide call with Windows separators.
  std::string windows = text;
  for (char& ch : windows)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(LoadLibraryW(win32::widenFileName(windows).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::remove(text.c_str());
  rmdir(dir.c_str());
}

}  // namespace
