// Child processes over posix_spawn with a reaper thread per child, and mutexes whose names
// are shared between processes through lock files.
#include "platform/win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/files.h"
#include "platform/win32/seh.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/text.h"
#include "platform/win32/thread.h"

// Starts child processes with posix_spawn and provides mutexes that can be shared by name between
// processes. CreateProcess fills one SpawnRequest for either character type; spawn finds and
// starts the program, then leaves the pid to a reaper thread, which records the end and wakes
// waiters. A named mutex has one MutexState per process, shared by its handles through a table of
// weak pointers, and two lock files, one for presence and one for ownership. Where locks nest, the
// order is table lock, folder guard, then the state's own lock.
extern char** environ;

namespace win32 {

namespace {

// ---------------------------------------------------------------------------------------
// Processes.

struct ChildRecord {  // guarded by the dispatcher lock
  pid_t pid = 0;
  bool ended = false;
  // Stays STILL_ACTIVE until the reaper has the real status, which is what GetExitCodeProcess
  // reports for a running child.
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;
  // Kept here because a death by SIGKILL carries no exit code of its own.
  UINT terminateCode = 0;
};

// The process handle and the primary-thread handle of a child; both signal its end.
class ChildHandle : public Waitable {
 public:
  ChildHandle(std::shared_ptr<ChildRecord> r, bool thread) : record(std::move(r)), isThread(thread) {}
  bool signalledLocked() const override { return record->ended; }
  // Shared with the reaper and the other handle, so closing one handle leaves the record alive.
  const std::shared_ptr<ChildRecord> record;
  const bool isThread;
};

// Null for another kind of object, and for a thread handle where a process handle is wanted or the
// reverse.
ChildHandle* childOf(HANDLE h, bool wantThread) {
  auto* c = dynamic_cast<ChildHandle*>(handleObject(h));
  return c && c->isThread == wantThread ? c : nullptr;
}

// Turns a waitpid status into a Windows exit code. exit(3) gives 3, a SIGSEGV gives the
// access-violation status 0xC0000005, and SIGTERM, signal 15, gives 128 + 15 = 143.
DWORD exitCodeOf(int status, const ChildRecord& r) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return 1;
  const int sig = WTERMSIG(status);
  // Both conditions are needed: a child may crash or exit by itself after TerminateProcess marked
  // it but before the signal took effect.
  if (r.terminated && sig == SIGKILL) return r.terminateCode;
  switch (sig) {
    case SIGABRT: return 3;
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return 0xC0000094u;
    case SIGINT: return 0xC000013Au;
    default: return 128u + static_cast<DWORD>(sig);
  }
}

// Waits for the child on a thread of its own (not a stand-in thread: tests count those).
void startReaper(const std::shared_ptr<ChildRecord>& r) {
  // The lambda holds its own reference to the record, so the thread can finish after both handles
  // are closed. Nobody joins it, hence the detach.
  std::thread([r] {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(r->pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    {
      // ended and exitCode change under one lock, so no reader sees an ended child with
      // STILL_ACTIVE left over from before.
      DispatchLock g;
      r->ended = true;
      r->exitCode = got < 0 ? 1u : exitCodeOf(status, *r);
    }
    // Waiters look at ended when they wake, so it has to be set before this call.
    notifyWaiters();
  }).detach();
}

// Allocated once and never freed, so it can still be used while static objects are destroyed at
// exit.
std::mutex& startedLock() {
  static auto* m = new std::mutex;
  return *m;
}

// The caller holds startedLock while it uses the result.
std::deque<StartedProcess>& startedLocked() {
  static auto* d = new std::deque<StartedProcess>;
  return *d;
}

bool regularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path with ".exe" added, or empty when its last part already has a dot. "tools.d/run" becomes
// "tools.d/run.exe", because that dot lies before the slash; "run.bin" gives an empty text.
std::string withExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? std::string() : path + ".exe";
}

std::string ownFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so the string is built from the returned length.
  if (n <= 0) return std::string();
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

// The child changes to its own folder before the program is opened, so a relative path would be
// looked up in the wrong place.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The program to run: an application name as it is, or the command line's first word.
bool findProgram(const std::string& applicationName, const std::string& firstWord, std::string* path) {
  std::vector<std::string> candidates;
  // The name as given comes first, so "run" wins over "run.exe" in the same folder.
  auto addWithExe = [&](const std::string& p) {
    candidates.push_back(p);
    const std::string exe = withExtension(p);
    if (!exe.empty()) candidates.push_back(exe);
  };
  if (!applicationName.empty()) {
    candidates.push_back(hostPath(applicationName));
  } else if (firstWord.find_first_of("/\\:") != std::string::npos) {
    addWithExe(hostPath(firstWord));
  } else if (!firstWord.empty()) {
    const std::string own = ownFolder();
    // The folder of the running program is searched before PATH, as on Windows.
    if (!own.empty()) addWithExe(own + "/" + firstWord);
    const char* searchPath = getenv("PATH");
    std::string folders = searchPath ? searchPath : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
      // The min turns "not found" into the end of the text. For "/a:/b" the entries end at 2 and
      // 5, then start becomes 6 and the loop stops.
      const size_t end = std::min(folders.find(':', start), folders.size());
      const std::string folder = folders.substr(start, end - start);
      if (!folder.empty()) addWithExe(folder + "/" + firstWord);  // an empty entry would mean "."
      start = end + 1;
    }
  }
  for (const std::string& c : candidates) {
    // Folders are passed over and the next candidate is tried. Execute permission is not looked at
    // here; posix_spawn reports that.
    if (regularFile(c)) {
      *path = absolute(c);
      return true;
    }
  }
  return false;
}

// An environment block: "name=value" texts one after the other, ended by an empty one.
std::vector<std::string> environmentOf(LPVOID block, bool wide) {
  std::vector<std::string> out;
  if (wide) {
    for (auto* p = static_cast<const WCHAR*>(block); *p; p += wcslen16(p) + 1) out.push_back(narrowFileName(p));
  } else {
    for (auto* p = static_cast<const char*>(block); *p; p += strlen(p) + 1) out.emplace_back(p);
  }
  return out;
}

struct SpawnRequest {
  std::string applicationName;
  std::string commandLine;
  bool inheritHandles;
  DWORD flags;
  // Null lets the child take over this process's environment.
  LPVOID environment;
  std::string currentDirectory;
  DWORD startupFlags;
  int showWindow;
  // Input, output and error, so that the index is also the child's descriptor number.
  HANDLE stdHandles[3];
};

BOOL spawn(const SpawnRequest& req, LPPROCESS_INFORMATION info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // posix_spawn sets the child running at once, so a suspended start is refused rather than
  // ignored.
  if (req.flags & (CREATE_SUSPENDED | DEBUG_PROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<std::string> args = splitCommandLine(req.commandLine);
  if (args.empty() && req.applicationName.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string program;
  // An application name decides which file runs; the first word is then only what the child sees
  // as argv[0].
  if (!findProgram(req.applicationName, args.empty() ? std::string() : args[0], &program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (args.empty()) args.push_back(req.applicationName);
  const std::string folder = req.currentDirectory.empty() ? std::string() : hostPath(req.currentDirectory);
  // Checked before the spawn so that a bad folder gets its own error and not a general one from
  // posix_spawn.
  if (!folder.empty()) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }
  std::vector<std::string> env;
  if (req.environment) env = environmentOf(req.environment, (req.flags & CREATE_UNICODE_ENVIRONMENT) != 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (req.startupFlags & STARTF_USESTDHANDLES) {
    for (int i = 0; i < 3; ++i) {
      FileHandle* f = dynamic_cast<FileHandle*>(handleObject(req.stdHandles[i]));
      // dup2 gives a copy that stays open across exec even if the original is marked
      // close-on-exec. A handle that is not a file adds no action, and the child keeps what it
      // inherits at that number.
      if (f) posix_spawn_file_actions_adddup2(&actions, f->fd(), i);
    }
  }
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Without inherited handles the child gets only its three standard descriptors.
  if (!req.inheritHandles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals survive exec, so the child is given an empty mask and default
  // handling whatever this process has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The handling of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // posix_spawn uses an attribute only when its flag is set here.
  short attrFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (req.flags & CREATE_NEW_PROCESS_GROUP) {
    attrFlags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child the leader of a new group numbered by its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, attrFlags);

  // These pointers lead into the strings of args and env, which must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // The error comes back as the result, not in errno.
  const int err =
      posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), req.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    SetLastError(err == ENOEXEC ? ERROR_BAD_EXE_FORMAT : win32ErrorFromErrno(err));
    return FALSE;
  }

  auto record = std::make_shared<ChildRecord>();
  record->pid = pid;
  // A child that has already ended remains as a zombie until waitpid collects it, so even a very
  // short run is not missed.
  startReaper(record);
  // Two handles over one record: both become signalled together, and the caller closes each of
  // them.
  HandleObject* process = new ChildHandle(record, false);
  HandleObject* thread = new ChildHandle(record, true);
  *info = PROCESS_INFORMATION{process, thread, static_cast<DWORD>(pid), static_cast<DWORD>(pid)};
  {
    std::lock_guard<std::mutex> g(startedLock());
    // A show state of -1 means that the startup information gave none.
    startedLocked().push_back(StartedProcess{static_cast<DWORD>(pid), program, args, folder,
                                             (req.startupFlags & STARTF_USESHOWWINDOW) ? req.showWindow : -1,
                                             req.flags});
    // Only the latest 64 starts are kept; the 65th pushes out the oldest.
    if (startedLocked().size() > 64) startedLocked().pop_front();
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// ---------------------------------------------------------------------------------------
// Mutexes.

constexpr size_t kMaxNameLength = MAX_PATH;

// Ownership has two levels. The owner thread and recursion count settle it within this process,
// and the lock on ownerFd settles it between processes, since a file lock belongs to the open file
// and cannot tell threads apart.
struct MutexState {
  std::string key;  // empty: a mutex of this process alone
  std::string presencePath;
  std::string ownerPath;
  int presenceFd = -1;  // shared lock: this process holds the name
  int ownerFd = -1;     // exclusive lock: a thread of this process owns the mutex
  std::mutex lock;
  // The owning thread's id, or 0 when free; guarded by lock, as is recursion, which is at least 1
  // while there is an owner.
  DWORD owner = 0;
  int recursion = 0;
  ~MutexState();
};

std::mutex& tableLock() {
  static auto* m = new std::mutex;
  return *m;
}

// Weak pointers, so that the table does not keep a mutex alive after its last handle is closed.
// The caller holds tableLock.
std::map<std::string, std::weak_ptr<MutexState>>& tableLocked() {
  static auto* t = new std::map<std::string, std::weak_ptr<MutexState>>;
  return *t;
}

// Serialises the look-ups of names between processes: a holder is counted (or the lock
// files removed) only under this lock.
class FolderGuard {
 public:
  explicit FolderGuard(const std::string& folder) {
    fd_ = open((folder + "/.guard").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // Waits until the other holder is done; a wait broken by a signal is started again.
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderGuard() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

MutexState::~MutexState() {
  // Either an unnamed mutex or a failed opening, which has already closed what it opened.
  if (key.empty()) return;
  FolderGuard guard(namedObjectFolder());
  if (owner != 0) flock(ownerFd, LOCK_UN);
  // The last holder of the name anywhere removes its files.
  if (guard.ok() && flock(presenceFd, LOCK_EX | LOCK_NB) == 0) {
    unlink(presencePath.c_str());
    unlink(ownerPath.c_str());
  }
  close(presenceFd);
  close(ownerFd);
}

class MutexObject : public HandleObject {
 public:
  explicit MutexObject(std::shared_ptr<MutexState> s) : state(std::move(s)) {}
  ~MutexObject() override {
    std::lock_guard<std::mutex> g(tableLock());
    // Copied first, because dropping the reference may destroy the state. The entry goes only when
    // no other handle shares the state; an unnamed mutex has an empty key, which is never in the
    // table.
    const std::string key = state->key;
    state.reset();
    auto it = tableLocked().find(key);
    if (it != tableLocked().end() && it->second.expired()) tableLocked().erase(it);
  }
  // Other processes release the mutex without telling this one, so waits poll it.
  DWORD wait(DWORD ms) override;
  std::shared_ptr<MutexState> state;
};

// Linux lists the live threads of a process under /proc/self/task by kernel thread id, so tid has
// to be such an id.
bool threadAlive(DWORD tid) { return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

// Takes the mutex for the calling thread when it can. A mutex whose owner thread has
// ended is taken over.
bool tryTake(MutexState& s) {
  std::lock_guard<std::mutex> g(s.lock);
  const DWORD self = GetCurrentThreadId();
  // The owner may take the mutex again; each take needs its own ReleaseMutex.
  if (s.owner == self) {
    ++s.recursion;
    return true;
  }
  if (s.owner != 0 && threadAlive(s.owner)) return false;
  // Needed only when no thread here owned the mutex: after a dead owner, this process still holds
  // the file lock. LOCK_NB keeps the call from blocking with s.lock held. The lock of a process
  // that ends is dropped by the system, which frees the mutex for others.
  if (s.owner == 0 && !s.key.empty() && flock(s.ownerFd, LOCK_EX | LOCK_NB) != 0) return false;
  s.owner = self;
  s.recursion = 1;
  return true;
}

DWORD MutexObject::wait(DWORD ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  for (;;) {
    // Tried before the deadline is checked, so a wait of 0 ms still makes one attempt.
    if (tryTake(*state)) return WAIT_OBJECT_0;
    if (ms != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool startsWithNoCase(const std::u16string& s, const std::u16string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The name without its namespace prefix; false for a name Windows refuses.
bool objectKey(const std::u16string& name, std::string* key) {
  std::u16string rest = name;
  // At most one prefix is removed, and both lead to the same key: "Global\Demo" and "Local\Demo"
  // name one mutex. A backslash left after that makes the name invalid.
  for (const std::u16string prefix : {u"Global\\", u"Local\\"}) {
    if (startsWithNoCase(rest, prefix)) {
      rest = rest.substr(prefix.size());
      break;
    }
  }
  if (rest.empty() || rest.find(u'\\') != std::u16string::npos) return false;
  *key = narrowFileName(rest.c_str());
  return true;
}

// Bytes outside letters, digits, '.', '_' and '-' become %XX in the lock file's name.
std::string fileNameOf(const std::string& key) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "mutex-";
  // Unsigned, so that bytes from 0x80 up give an index of 8 to 15 and not a negative one.
  for (unsigned char c : key) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The lock-file folder, made when missing; refused unless it is this user's own folder.
bool checkedFolder(std::string* folder) {
  *folder = namedObjectFolder();
  if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow a link in the folder's place. Any right for group or others refuses the
  // folder: 0755 & 077 leaves 055, while 0700 leaves 0.
  return lstat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

HANDLE mutexHandle(const std::shared_ptr<MutexState>& s) {
  HandleObject* h = new MutexObject(s);
  return h;
}

HANDLE openOrCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, const std::u16string* name, bool openOnly) {
  if (security) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (!name || name->empty()) {
    if (openOnly) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto s = std::make_shared<MutexState>();
    // Cannot fail, since no other thread knows this state yet.
    if (initialOwner) tryTake(*s);
    SetLastError(ERROR_SUCCESS);
    return mutexHandle(s);
  }
  // Counts UTF-16 units of the whole name, with its prefix.
  if (name->size() > kMaxNameLength) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::string key;
  if (!objectKey(*name, &key)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  // Held to the end, so two threads cannot both miss the name and create separate states for it.
  std::lock_guard<std::mutex> g(tableLock());
  auto it = tableLocked().find(key);
  if (it != tableLocked().end()) {
    if (std::shared_ptr<MutexState> s = it->second.lock()) {
      // A mutex that already exists gives a valid handle together with ERROR_ALREADY_EXISTS, and
      // initialOwner has no effect on it.
      HANDLE h = mutexHandle(s);
      SetLastError(openOnly ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  std::string folder;
  if (!checkedFolder(&folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Covers the short time in which the presence lock is exclusive; without it another process
  // could take that test lock for an existing holder.
  FolderGuard guard(folder);
  if (!guard.ok()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto s = std::make_shared<MutexState>();
  s->presencePath = folder + "/" + fileNameOf(key);
  s->ownerPath = s->presencePath + ".owner";
  // Opening leaves out O_CREAT, so a missing file means that the mutex does not exist.
  s->presenceFd = open(s->presencePath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (openOnly ? 0 : O_CREAT), 0600);
  if (s->presenceFd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(errno));
    return nullptr;  // s has no key yet: its destructor touches nothing
  }
  // Every holder keeps a shared lock, so an exclusive one succeeds only for the first.
  const bool existed = flock(s->presenceFd, LOCK_EX | LOCK_NB) != 0;
  if (!existed && openOnly) {  // files left by a process that ended
    unlink(s->presencePath.c_str());
    unlink((s->presencePath + ".owner").c_str());
    close(s->presenceFd);
    s->presenceFd = -1;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Turns the exclusive lock of a first holder into a shared one, or joins the other holders,
  // whose shared locks do not stand in the way.
  flock(s->presenceFd, LOCK_SH);
  s->ownerFd = open(s->ownerPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (s->ownerFd < 0) {
    // Read before close, which may change errno.
    const DWORD e = win32ErrorFromErrno(errno);
    close(s->presenceFd);
    s->presenceFd = -1;
    SetLastError(e);
    return nullptr;
  }
  // Set only when both descriptors are open, because a key tells the destructor to unlock, remove
  // and close them.
  s->key = key;
  // Only the creator gets the mutex at once; a later caller has to wait for it.
  if (!existed && initialOwner) tryTake(*s);
  tableLocked()[key] = s;
  HANDLE h = mutexHandle(s);
  SetLastError(existed && !openOnly ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

// Splits by the Windows C run-time's quoting rules: run "a b" "" gives three texts, the last one
// empty. Blank input gives an empty list.
std::vector<std::string> splitCommandLine(const std::string& s) {
  std::vector<std::string> out;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && blank(s[i])) ++i;
  if (i >= n) return out;
  // The program name: quotes only group, backslashes are plain.
  std::string name;
  bool quoted = false;
  while (i < n && (quoted || !blank(s[i]))) {
    if (s[i] == '"')
      quoted = !quoted;
    else
      name += s[i];
    ++i;
  }
  out.push_back(name);
  for (;;) {
    while (i < n && blank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    quoted = false;
    while (i < n && (quoted || !blank(s[i]))) {
      if (s[i] == '\\') {
        size_t k = 0;
        while (i < n && s[i] == '\\') {
          ++k;
          ++i;
        }
        if (i < n && s[i] == '"') {
          // Before a quote, each pair of backslashes stands for one. Three and a quote give one
          // backslash and a literal quote; two and a quote give one backslash, and the next pass
          // lets the quote open or close a group.
          arg.append(k / 2, '\\');
          if (k % 2) {
            arg += '"';
            ++i;
          }
        } else {
          // Away from a quote backslashes are plain, so C:\dir stays as it is.
          arg.append(k, '\\');
        }
      } else if (s[i] == '"') {
        // A doubled quote inside a group is one literal quote and the group goes on: "a""b" gives
        // a"b.
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

std::vector<StartedProcess> startedProcesses() {
  std::lock_guard<std::mutex> g(startedLock());
  return std::vector<StartedProcess>(startedLocked().begin(), startedLocked().end());
}

std::string namedObjectFolder() {
  char temp[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof temp, temp);
  // A result as large as the buffer or larger means that the path did not fit, so /tmp/ is used
  // instead, as it is on failure.
  std::string folder = n > 0 && n < sizeof temp ? hostPath(std::string(temp, n)) : std::string("/tmp/");
  if (folder.empty() || folder.back() != '/') folder += '/';
  // The user id gives each user a separate folder, which checkedFolder requires.
  return folder + "tkjx-objects-" + std::to_string(getuid());
}

}  // namespace win32

namespace win32 {
namespace {

// Null becomes empty, which spawn reads as "not given". The two overloads let one template serve
// both character types.
std::string utf8(const char* s) { return s ? std::string(s) : std::string(); }
std::string utf8(const WCHAR* s) { return s ? narrowFileName(s) : std::string(); }

template <typename Char, typename StartupInfo>
BOOL createProcess(const Char* applicationName, const Char* commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                   const Char* currentDirectory, const StartupInfo* startupInfo,
                   LPPROCESS_INFORMATION processInformation) {
  if (processAttributes || threadAttributes || !startupInfo) {
    SetLastError(startupInfo ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Filled by position, so the order has to match the fields of SpawnRequest.
  const SpawnRequest req{utf8(applicationName),
                         utf8(commandLine),
                         inheritHandles != FALSE,
                         creationFlags,
                         environment,
                         utf8(currentDirectory),
                         startupInfo->dwFlags,
                         startupInfo->wShowWindow,
                         {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError}};
  return spawn(req, processInformation);
}

}  // namespace
}  // namespace win32

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  return win32::createProcess(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                              creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  return win32::createProcess(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                              creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This handle is not a ChildHandle, so it is compared before the look-up.
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  win32::ChildHandle* c = win32::childOf(process, false);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::DispatchLock g;
  *exitCode = c->record->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  win32::ChildHandle* c = win32::childOf(process, false);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    win32::DispatchLock g;
    if (c->record->ended) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Set under the lock that the reaper takes before it reads them, and before the signal is
    // sent, so the chosen code is there when the death is recorded.
    c->record->terminated = true;
    c->record->terminateCode = exitCode;
    // The reaper has not collected the child yet, so the pid still names it.
    kill(c->record->pid, SIGKILL);
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  if (process == GetCurrentProcess()) return GetCurrentProcessId();
  win32::ChildHandle* c = win32::childOf(process, false);
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Read without the lock, because the pid is set before the handles exist and does not change.
  return static_cast<DWORD>(c->record->pid);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
  const std::u16string n = name ? std::u16string(name) : std::u16string();
  return win32::openOrCreateMutex(security, initialOwner, name ? &n : nullptr, false);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  const std::u16string n = name ? win32::widenFileName(name) : std::u16string();
  return win32::openOrCreateMutex(security, initialOwner, name ? &n : nullptr, false);
}

// The access rights and the inherit flag are ignored; the handle works like one from CreateMutex.
HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  const std::u16string n = name ? std::u16string(name) : std::u16string();
  return win32::openOrCreateMutex(nullptr, FALSE, name ? &n : nullptr, true);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  const std::u16string n = name ? win32::widenFileName(name) : std::u16string();
  return win32::openOrCreateMutex(nullptr, FALSE, name ? &n : nullptr, true);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto* m = dynamic_cast<win32::MutexObject*>(win32::handleObject(mutex));
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::MutexState& s = *m->state;
  std::lock_guard<std::mutex> g(s.lock);
  // Also refuses a free mutex, whose owner is 0.
  if (s.owner != GetCurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--s.recursion == 0) {
    s.owner = 0;
    // Dropped while s.lock is still held: otherwise another thread here could take the mutex in
    // between and then lose its file lock to this call.
    if (!s.key.empty()) flock(s.ownerFd, LOCK_UN);
  }
  return TRUE;
}
