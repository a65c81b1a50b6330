// Child processes and named mutexes. The test program also serves as the child that
// looks at a mutex from another process (see childMain).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

// Starts real programs through CreateProcess and checks their exit codes, handles, environment and
// the record that win32::startedProcesses() keeps of a start. To look at a mutex from outside, the
// test binary starts itself again: the mode goes into this environment variable, g_isChild reads
// it during static initialisation, and childMain's result becomes the exit code that Child::wait
// hands back. The variable is cleared right after such a start, because later children would
// inherit it and a further copy of the binary would play the child's part instead of running
// tests.
constexpr const char* kChildVariable = "TK_WIN32_TEST_CHILD";

// The child's part, chosen by the variable: "exists:NAME" answers 0 when the mutex
// already exists; "owned:NAME" answers 0 when another process owns it; "hold:NAME"
// creates and owns it, then waits to be terminated.
int childMain(const std::string& mode) {
  // "owned:Global\X" splits into "owned" and "Global\X". Without a colon, npos + 1 wraps to 0 and
  // both parts become the whole text.
  const size_t colon = mode.find(':');
  const std::string what = mode.substr(0, colon), name = mode.substr(colon + 1);
  HANDLE m = CreateMutexA(nullptr, what == "hold", name.c_str());
  if (!m) return 2;
  // CreateMutexA sets the last error on success too, and that is the sole sign that the name was
  // there before. It has to be read before another call replaces it.
  if (what == "exists") return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
  // A timeout of 0 asks without waiting. If the mutex is free this child takes it and answers 1,
  // and its ownership ends with the process.
  if (what == "owned") return WaitForSingleObject(m, 0) == WAIT_TIMEOUT ? 0 : 1;
  if (what == "hold") {
    // The limit of 30 seconds lets a holder end by itself when the test stops before it reaches
    // TerminateProcess.
    Sleep(30000);
    return 3;
  }
  return 4;
}

// Runs before the tests: a child started by a test does its part and ends.
const bool g_isChild = [] {
  // This runs before main, so no test has begun. _exit leaves at once, without static destructors
  // or exit handlers of a program that is only partly initialised.
  if (const char* mode = getenv(kChildVariable)) _exit(childMain(mode));
  return false;
}();

// readlink adds no terminating zero, so the string is built from the returned length. A failure
// gives an empty path, and a path over 4095 bytes would be cut.
std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Owns the two handles of a started process and closes them when it goes out of scope; it neither
// waits for the process nor ends it. Do not copy one: both copies would close the same handles.
struct Child {
  PROCESS_INFORMATION pi{};
  bool started = false;
  ~Child() {
    if (!started) return;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // A timeout marks the test as failed but does not stop it, since an ASSERT cannot be used in a
  // function that returns a value. The code is then STILL_ACTIVE. The process handle stays
  // signalled after the end, so waiting again is possible.
  DWORD wait(DWORD ms = 10000) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, ms), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    return code;
  }
};

// The command line is taken by value because CreateProcess wants a buffer it may write to. Tests
// read GetLastError after a failed start, so nothing that changes the last error belongs after the
// call in here.
bool start(Child* c, const char* app, std::string commandLine, BOOL inherit = FALSE, LPVOID env = nullptr,
           DWORD flags = 0, const char* folder = nullptr, STARTUPINFOA* si = nullptr) {
  STARTUPINFOA plain{};
  plain.cb = sizeof plain;
  // The result goes into started, which decides whether the destructor has handles to close.
  c->started = CreateProcessA(app, commandLine.data(), nullptr, nullptr, inherit, flags, env, folder, si ? si : &plain,
                              &c->pi) != FALSE;
  return c->started;
}

// The words after "tests" merely label the process; the child takes its mode from the variable. 99
// means the start itself failed and cannot be confused with childMain's answers 0 to 4.
DWORD runChildMode(const std::string& mode) {
  SetEnvironmentVariableA(kChildVariable, mode.c_str());
  Child c;
  const bool ok = start(&c, selfPath().c_str(), "tests " + mode);
  // The child got its copy of the environment at the start, so clearing ours before waiting does
  // not disturb it.
  SetEnvironmentVariableA(kChildVariable, nullptr);
  EXPECT_TRUE(ok);
  return ok ? c.wait() : 99;
}

// A test's folder whose files get the mode they are written with.
struct ScratchFolder : testsupport::TempFolder {
  ScratchFolder() : TempFolder("tk_process_test") {}
  std::string write(const std::string& name, const std::string& text, mode_t mode) const {
    const std::string p = TempFolder::write(name, text);
    // chmod sets the bits exactly, whereas a mode given at creation would be reduced by the umask.
    // The tests depend on the execute bit being present or absent.
    chmod(p.c_str(), mode);
    return p;
  }
};

// A file that cannot be opened reads as an empty string, so the caller's comparison fails and
// shows what was expected.
std::string readFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProcessCommandLine, SplitAsTheCRuntimeSplitsIt) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
  // quote literal. So a\\\"b becomes a\"b, while in a\\\\"b c" four become two and the quote opens
  // a quoted part. Inside quotes, "" gives one quote and the quoting goes on, which is why a"b"" c
  // d is the single argument ab" c d. An empty pair of quotes is still an argument.
  const Case cases[] = {
      {R"(prog "a b c" d e)", {"prog", "a b c", "d", "e"}},
      {R"(prog "ab\"c" "\\" d)", {"prog", "ab\"c", "\\", "d"}},
      {R"(prog a\\\b d"e f"g h)", {"prog", R"(a\\\b)", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      {R"(prog a"b"" c d)", {"prog", "ab\" c d"}},
      {R"("C:\Program Files\tesk.exe" -server)", {R"(C:\Program Files\tesk.exe)", "-server"}},
      {"  prog \t \"\"  x ", {"prog", "", "x"}},
      {"tesk.exe -server -portNumber=20206", {"tesk.exe", "-server", "-portNumber=20206"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::splitCommandLine(c.line), c.args) << c.line;
}

// Python's subprocess quotes arguments for the Microsoft C runtime: splitting its command
// lines must give the arguments back.
TEST(ProcessCommandLine, SplitUndoesPythonsQuoting) {
  // Each output line is the quoted command line, a tab, then the plain arguments separated by
  // tabs. This works because no entry of parts holds a tab or a newline. The fixed seed makes a
  // failing line appear again on the next run with the same Python.
  const char* script =
      "import random, subprocess\n"
      "random.seed(7)\n"
      "parts = ['a', 'b c', '\\\\', '\\\\\\\\', '\"', ' ', 'x\\\\\"y', 'end\\\\', '', 'C:\\\\dir name\\\\']\n"
      "for n in range(300):\n"
      "    args = ['prog'] + [''.join(random.choice(parts) for _ in range(random.randint(0, 4)))\n"
      "                       for _ in range(random.randint(1, 4))]\n"
      "    print(subprocess.list2cmdline(args) + '\\t' + '\\t'.join(args[1:]))\n";
  if (std::system("python3 -c pass 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not available";
  ScratchFolder dir;
  const std::string file = dir.write("quote.py", script, 0644);
  const testsupport::CommandResult run = testsupport::runCommand("python3 " + testsupport::shellQuote(file));
  ASSERT_EQ(run.exitCode, 0);
  int checked = 0;
  // A last line without a newline is still handled: end becomes the output's size and the next
  // round stops.
  for (size_t at = 0, end; at < run.output.size(); at = end + 1) {
    end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    const std::string text = run.output.substr(at, end - at);
    std::vector<std::string> fields;
    size_t start = 0;
    // Two tabs in a row give an empty field, which must be kept because an empty argument is one
    // of the cases. The text after the last tab is added below, even when it is empty.
    for (size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(text.substr(start, tab - start));
    fields.push_back(text.substr(start));
    // The script prints args[1:], so the program name is put back here before comparing with the
    // split of fields[0].
    std::vector<std::string> expected{"prog"};
    expected.insert(expected.end(), fields.begin() + 1, fields.end());
    EXPECT_EQ(win32::splitCommandLine(fields[0]), expected) << fields[0];
    ++checked;
  }
  // Without this count, a script that printed too little would pass with few or no comparisons.
  EXPECT_EQ(checked, 300);
}

TEST(ThreadsProcess, ChildExitCodeAndHandles) {
  Child c;
  // With no application given, the program is the first word of the command line.
  ASSERT_TRUE(start(&c, nullptr, "/bin/sh -c \"exit 3\""));
  EXPECT_NE(c.pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(c.pi.hProcess), c.pi.dwProcessId);
  EXPECT_EQ(c.wait(), 3u);
  EXPECT_EQ(WaitForSingleObject(c.pi.hThread, 0), WAIT_OBJECT_0);
  // back() is the latest start, so it is read before the second process below adds its own record.
  const win32::StartedProcess s = win32::startedProcesses().back();
  EXPECT_EQ(s.processId, c.pi.dwProcessId);
  EXPECT_EQ(s.executable, "/bin/sh");
  EXPECT_EQ(s.arguments, (std::vector<std::string>{"/bin/sh", "-c", "exit 3"}));

  // A bare name is found along PATH; the wide form takes UTF-16.
  PROCESS_INFORMATION pi{};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // The string is not const because CreateProcessW, like the narrow form, takes a writable command
  // line.
  std::u16string line = u"sh -c \"exit 4\"";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 4u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST(ThreadsProcess, TerminateSetsTheExitCode) {
  Child c;
  // exec makes sleep replace the shell, so TerminateProcess hits the sleeping process itself and
  // no sleep is left running behind a dead shell.
  ASSERT_TRUE(start(&c, "/bin/sh", "sh -c \"exec sleep 20\""));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(c.pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(c.pi.hProcess, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(c.pi.hProcess, 77));
  EXPECT_EQ(c.wait(), 77u);
  // This follows the wait so that the process has surely ended; terminating it again is refused
  // and leaves the code 77 alone.
  EXPECT_FALSE(TerminateProcess(c.pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A child that crashes reports the Windows status of the fault.
  Child crash;
  // The shell expands $$ to its own process id, so it sends the signal to itself. SIGSEGV must
  // come back as the access violation status.
  ASSERT_TRUE(start(&crash, "/bin/sh", "sh -c \"kill -SEGV $$\""));
  EXPECT_EQ(crash.wait(), 0xC0000005u);
}

// The local render server's start: an application path, a command line whose first word
// is only a name, a working folder, a minimised window and an inherited variable.
TEST(ThreadsProcess, ServerStartWithFolderAndEnvironment) {
  ScratchFolder dir;
  // The script reports its argument count, two arguments, folder and variable. ran.txt is a
  // relative name, so finding it in the scratch folder also shows that the working folder was
  // applied.
  dir.write("tesk.exe",
            "#!/bin/sh\n"
            "printf '%s %s %s %s %s\\n' \"$#\" \"$1\" \"$2\" \"$(pwd)\" \"$TESK_ASSETS_PATH\" > ran.txt\n",
            0755);
  // The start below passes no environment block, so the child inherits this value. The semicolon
  // and backslashes must arrive unchanged.
  SetEnvironmentVariableA("TESK_ASSETS_PATH", "C:\\maps;D:\\more");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_MINIMIZE;
  Child c;
  const std::string exe = dir.path() + "/tesk.exe";
  ASSERT_TRUE(start(&c, exe.c_str(), "tesk.exe -server -portNumber=30000", FALSE, nullptr, 0, dir.path().c_str(), &si));
  EXPECT_EQ(c.wait(), 0u);
  SetEnvironmentVariableA("TESK_ASSETS_PATH", nullptr);
  // The count is 2 because the first word, tesk.exe, is the program's name and not an argument.
  EXPECT_EQ(readFile(dir.path() + "/ran.txt"), "2 -server -portNumber=30000 " + dir.path() + " C:\\maps;D:\\more\n");
  const win32::StartedProcess s = win32::startedProcesses().back();
  EXPECT_EQ(s.executable, exe);
  EXPECT_EQ(s.arguments[0], "tesk.exe");
  EXPECT_EQ(s.currentDirectory, dir.path());
  EXPECT_EQ(s.showWindow, SW_MINIMIZE);

  // Without an application name, a path without extension finds the ".exe".
  Child byName;
  ASSERT_TRUE(start(&byName, nullptr, dir.path() + "/tesk -x", FALSE, nullptr, 0, dir.path().c_str()));
  EXPECT_EQ(byName.wait(), 0u);
  EXPECT_EQ(win32::startedProcesses().back().executable, exe);
}

TEST(ThreadsProcess, StartFailures) {
  ScratchFolder dir;
  // Mode 0644 has no execute bit: the file is found but cannot be run, which must give a different
  // error from a missing file.
  const std::string plain = dir.write("plain.exe", "#!/bin/sh\n", 0644);
  struct Case {
    std::string app, line, folder;
    DWORD flags, error;
  };
  // An empty app or folder stands for a null pointer in the call below.
  const Case cases[] = {
      {"", dir.path() + "/missing.exe", "", 0, ERROR_FILE_NOT_FOUND},
      {"", "no-such-program-anywhere", "", 0, ERROR_FILE_NOT_FOUND},
      {plain, "plain.exe", "", 0, ERROR_ACCESS_DENIED},
      {"/bin/sh", "sh", dir.path() + "/no-folder", 0, ERROR_DIRECTORY},
      {"/bin/sh", "sh", "", CREATE_SUSPENDED, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    // A fresh Child for each case keeps started false after the failure, so its destructor closes
    // nothing.
    Child child;
    EXPECT_FALSE(start(&child, c.app.empty() ? nullptr : c.app.c_str(), c.line, FALSE, nullptr, c.flags,
                       c.folder.empty() ? nullptr : c.folder.c_str()))
        << c.line;
    EXPECT_EQ(GetLastError(), c.error) << c.line;
  }
}

TEST(ThreadsProcess, EnvironmentBlockHandlesAndStandardOutput) {
  // A wide block replaces the environment.
  const char16_t block[] = u"CODE=9\0OTHER=x\0";
  Child env;
  // The literal's own \0 and the terminator the compiler adds form the double zero that ends a
  // block. The flag marks the block as UTF-16. PATH is missing from it, which does no harm because
  // the application is given by its full path.
  ASSERT_TRUE(
      start(&env, "/bin/sh", "sh -c \"exit $CODE\"", FALSE, const_cast<char16_t*>(block), CREATE_UNICODE_ENVIRONMENT));
  EXPECT_EQ(env.wait(), 9u);

  // Open descriptors reach the child only with inheritHandles.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The probe exits with 0 when the descriptor number exists in the child and with 1 when it does
  // not.
  const std::string probe = "sh -c \"test -e /proc/self/fd/" + std::to_string(fds[0]) + "\"";
  Child closed, inherited;
  // Both children start while the pipe is still open here; closing it earlier would leave the
  // second one nothing to inherit.
  ASSERT_TRUE(start(&closed, "/bin/sh", probe, FALSE));
  ASSERT_TRUE(start(&inherited, "/bin/sh", probe, TRUE));
  EXPECT_EQ(closed.wait(), 1u);
  EXPECT_EQ(inherited.wait(), 0u);
  close(fds[0]);
  close(fds[1]);

  ScratchFolder dir;
  const std::string out = dir.path() + "/out.txt";
  HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // The start passes FALSE for inherit, yet this handle must still become the child's standard
  // output.
  si.hStdOutput = file;
  Child echo;
  ASSERT_TRUE(start(&echo, "/bin/sh", "sh -c \"echo hello\"", FALSE, nullptr, 0, nullptr, &si));
  EXPECT_EQ(echo.wait(), 0u);
  CloseHandle(file);
  EXPECT_EQ(readFile(out), "hello\n");
}

// ---------------------------------------------------------------------------------------

std::string uniqueName(const char* tag) {
  // The process id keeps test programs running at the same time apart, since other processes can
  // see these names. "Global\" is 7 characters long, which is what substr(7) removes in the next
  // test.
  return std::string("Global\\TkJxTest_") + tag + "_" + std::to_string(getpid());
}

TEST(ProcessMutex, NamesExistWhileAHandleIsOpen) {
  const std::string name = uniqueName("names");
  // A stale error is planted first, to show that creating a new name resets it to ERROR_SUCCESS.
  SetLastError(ERROR_ALREADY_EXISTS);
  HANDLE a = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The namespace prefix names the same object.
  const std::string local = "Local\\" + name.substr(7);
  HANDLE b = CreateMutexA(nullptr, TRUE, local.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(ReleaseMutex(b));  // an existing mutex is not taken by CreateMutex
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);  // one object: taken twice by its owner
  // The thread took the mutex twice, through a and c. Releases through b and a bring the count
  // from 2 to 0, whichever handle is used, so the third is refused.
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_FALSE(ReleaseMutex(a));
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);

  // With the last of the three handles closed the name is gone, and opening does not create it.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  struct stat st;
  // A named mutex has a file in this folder, called "mutex-" plus the name without its prefix. The
  // folder itself stays and is open to its owner alone.
  EXPECT_NE(stat((win32::namedObjectFolder() + "/mutex-" + name.substr(7)).c_str(), &st), 0);  // removed
  EXPECT_EQ(stat(win32::namedObjectFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A backslash is accepted as the end of the prefix but not inside the rest of the name.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Global\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, std::string(300, 'n').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(ThreadsMutex, OwnershipBetweenThreads) {
  // Unnamed and named mutexes must behave alike, so both run through the same steps.
  for (const bool named : {false, true}) {
    const std::string name = uniqueName("owner");
    HANDLE m = CreateMutexA(nullptr, TRUE, named ? name.c_str() : nullptr);
    ASSERT_NE(m, nullptr);
    DWORD other = 0;
    // The thread is joined at once, so other is written before it is read and needs no lock.
    std::thread([&] { other = WaitForSingleObject(m, 20); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT) << named;
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] {
      other = WaitForSingleObject(m, 1000);
      // The taker ends without releasing: the mutex is taken over.
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0) << named;
    // The result is WAIT_OBJECT_0 and not WAIT_ABANDONED, so the new owner is not told that the
    // last one ended without releasing.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0) << named;
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
  }
}

TEST(ThreadsMutex, SeenFromAnotherProcess) {
  const std::string name = uniqueName("cross");
  // The child creates the name itself and it vanishes when the child ends, so the next line starts
  // with a new mutex.
  EXPECT_EQ(runChildMode("exists:" + name), 1u);  // nobody holds it yet
  HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(runChildMode("exists:" + name), 0u);
  EXPECT_EQ(runChildMode("owned:" + name), 0u);  // owned by this process
  ReleaseMutex(m);
  EXPECT_EQ(runChildMode("owned:" + name), 1u);  // free: the child takes it
  CloseHandle(m);

  // A child holds a name; it disappears when the child is terminated.
  const std::string held = uniqueName("held");
  // runChildMode would wait for the child to end, so the variable is set by hand here and the
  // holder stays alive.
  SetEnvironmentVariableA(kChildVariable, ("hold:" + held).c_str());
  Child holder;
  ASSERT_TRUE(start(&holder, selfPath().c_str(), "tests hold"));
  SetEnvironmentVariableA(kChildVariable, nullptr);
  HANDLE seen = nullptr;
  // The child needs time to start, so the name is tried up to 1000 times, 10 ms apart. That is
  // about 10 seconds, well within the 30 the child holds it.
  for (int i = 0; i < 1000 && !seen; ++i) {
    seen = OpenMutexA(SYNCHRONIZE, FALSE, held.c_str());
    if (!seen) Sleep(10);
  }
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(WaitForSingleObject(seen, 0), WAIT_TIMEOUT);  // the child owns it
  HANDLE again = CreateMutexA(nullptr, FALSE, held.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Both handles of this process must be closed before the child ends. An open one would keep the
  // name alive, and the creation at the end would find it already existing.
  CloseHandle(again);
  CloseHandle(seen);
  EXPECT_TRUE(TerminateProcess(holder.pi.hProcess, 9));
  // The wait makes sure the child is gone before its name is tried again.
  EXPECT_EQ(holder.wait(), 9u);
  HANDLE fresh = CreateMutexA(nullptr, FALSE, held.c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
}

}  // namespace
