// Change notifications: waitable objects fed by one process-wide inotify reader thread.
#include "platform/win32/changenotify.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win32/sync.h"
#include "platform/win32/text.h"

namespace win32 {

namespace {

// Provides the Win32 folder change handles on top of inotify. Opening a handle registers its
// folder, and for a subtree the folders below, in a shared table of watches; a detached reader
// thread, started by the first open, translates kernel events into Win32 filter kinds and signals
// the handles that asked for them. A signal stays set until FindNextChangeNotification re-arms the
// handle. The notifier's lock guards the table and the dispatcher lock guards the signal flags;
// where both are held, the notifier's is taken first.
constexpr DWORD kKnownFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr DWORD kEveryKind = kKnownFilters;
// Every watch asks for all events the filters use; each handle picks its own kinds.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The kinds that entries appearing in a folder stand for.
constexpr DWORD kContentKinds = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// Once a handle has this many, folders still waiting to be scanned get no watches below them, and
// the handle goes on with those it has.
constexpr size_t kMaxSubtreeWatches = 8192;  // per handle: a bound for huge trees

class ChangeNotification : public Waitable {
 public:
  ChangeNotification(DWORD filter, bool subtree) : filter(filter), subtree(subtree) {}
  ~ChangeNotification() override;
  bool signalledLocked() const override { return signalled; }

  const DWORD filter;
  const bool subtree;
  std::vector<int> watches;  // guarded by the notifier's lock
  bool signalled = false;    // guarded by the dispatcher lock
  bool pending = false;      // a change after the signal, before the re-arm
};

// One kernel watch shared by the handles on the same folder. The path is kept because events carry
// only the entry's name, and the full path is needed to watch a new subfolder.
struct Watch {
  std::string path;
  std::vector<ChangeNotification*> users;
};

struct Notifier {
  std::mutex lock;
  int fd = -1;
  bool readerStarted = false;
  std::unordered_map<int, Watch> watches;
};

Notifier& notifier() {
  static auto* n = new Notifier;  // the reader thread uses it until the process ends
  return *n;
}

// Translates an event mask into filter kinds. A new file gives FILE_NAME and CREATION; a new
// folder has IN_ISDIR set as well and gives DIR_NAME and CREATION.
DWORD kindsOf(uint32_t mask) {
  // These concern the watch itself, not one entry, so they match any filter; findFirst accepts no
  // handle with an empty one.
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) return kEveryKind;
  const bool folder = (mask & IN_ISDIR) != 0;
  const DWORD name = folder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
  DWORD kinds = 0;
  if (mask & IN_MODIFY) kinds |= FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
  // inotify does not tell a changed timestamp from changed permissions, so the event counts as all
  // three kinds.
  if (mask & IN_ATTRIB)
    kinds |= FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY;
  if (mask & IN_CREATE) kinds |= name | FILE_NOTIFY_CHANGE_CREATION;
  if (mask & IN_MOVED_TO) kinds |= name | FILE_NOTIFY_CHANGE_LAST_WRITE;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) kinds |= name;
  if (mask & IN_ACCESS) kinds |= FILE_NOTIFY_CHANGE_LAST_ACCESS;
  return kinds;
}

// Called under the notifier's lock; takes the dispatcher lock for the signal alone.
void signal(ChangeNotification& n) {
  DispatchLock g;
  // A change that arrives while the handle is still signalled is remembered, so that the next
  // re-arm does not lose it.
  if (n.signalled)
    n.pending = true;
  else
    n.signalled = true;
}

// Adds a watch of path for n; the error code, or 0.
DWORD addWatchLocked(Notifier& s, ChangeNotification* n, const std::string& path) {
  uint32_t mask = kWatchMask;
  if (n->filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS | IN_MASK_ADD;
  const int wd = inotify_add_watch(s.fd, path.c_str(), mask);
  if (wd < 0) {
    switch (errno) {
      // kWatchMask contains IN_ONLYDIR, which makes the kernel refuse a path that is not a folder
      // with this code.
      case ENOTDIR: return ERROR_DIRECTORY;
      case ENOSPC: return ERROR_NOT_ENOUGH_QUOTA;
      default: return win32ErrorFromErrno(errno);
    }
  }
  // For a folder already watched the kernel returns the same descriptor, so this finds the
  // existing entry and adds a user to it.
  Watch& w = s.watches[wd];
  if (w.path.empty()) w.path = path;
  // A new subfolder can be found both by a scan and by its own queued event; a handle is still
  // listed only once.
  for (ChangeNotification* u : w.users)
    if (u == n) return ERROR_SUCCESS;
  w.users.push_back(n);
  n->watches.push_back(wd);
  return ERROR_SUCCESS;
}

// Watches the folders below path for a subtree handle (not through symbolic links).
void addSubtreeLocked(Notifier& s, ChangeNotification* n, const std::string& path) {
  std::vector<std::string> todo{path};
  while (!todo.empty() && n->watches.size() < kMaxSubtreeWatches) {
    const std::string folder = todo.back();
    todo.pop_back();
    DIR* d = opendir(folder.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = folder + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // The watch is added before the child is listed, so a folder made in between is caught by
      // the listing or by an event.
      if (addWatchLocked(s, n, child) == ERROR_SUCCESS) todo.push_back(child);
    }
    closedir(d);
  }
}

bool hasEntries(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  closedir(d);
  return any;
}

// Drops one handle from a watch, and the kernel watch with its last user. It leaves n->watches
// alone, because the destructor is iterating over that list when it calls this.
void removeWatchLocked(Notifier& s, int wd, ChangeNotification* n) {
  auto it = s.watches.find(wd);
  if (it == s.watches.end()) return;
  std::vector<ChangeNotification*>& users = it->second.users;
  for (size_t i = 0; i < users.size(); ++i) {
    if (users[i] == n) {
      users.erase(users.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (users.empty()) {
    inotify_rm_watch(s.fd, wd);
    s.watches.erase(it);
  }
}

void handleEventLocked(Notifier& s, const inotify_event& e, bool* changed) {
  // An overflow event belongs to no watch, so it has to be handled before the lookup by
  // descriptor.
  if (e.mask & IN_Q_OVERFLOW) {  // events were lost: everybody looks again
    for (auto& [wd, w] : s.watches)
      for (ChangeNotification* n : w.users) signal(*n);
    *changed = true;
    return;
  }
  auto it = s.watches.find(e.wd);
  // Events already queued can still arrive after their watch was removed; they are ignored.
  if (it == s.watches.end()) return;
  const DWORD kinds = kindsOf(e.mask);
  // Copies, because addWatchLocked changes the table and its user lists while the loop runs.
  const std::vector<ChangeNotification*> users = it->second.users;
  const std::string path = it->second.path;
  for (ChangeNotification* n : users) {
    if (n->filter & kinds) {
      signal(*n);
      *changed = true;
    }
    // A folder made below a subtree watch is watched from now on. What was put into it
    // before its watch began counts as a change.
    if (n->subtree && (e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO)) && e.len > 0) {
      const std::string child = path + "/" + e.name;
      if (addWatchLocked(s, n, child) == ERROR_SUCCESS) {
        addSubtreeLocked(s, n, child);
        // A handle that filters on file names alone is not signalled by the new folder itself, but
        // it must be for a file written there before the watch existed.
        if ((n->filter & kContentKinds) && hasEntries(child)) {
          signal(*n);
          *changed = true;
        }
      }
    }
  }
  if (e.mask & IN_IGNORED) {  // the kernel dropped the watch (the folder is gone)
    // The descriptor leaves each handle's list too. After an erase, i-- and the loop's ++i cancel
    // out, even at 0, where the unsigned index wraps round and back.
    for (ChangeNotification* n : users)
      for (size_t i = 0; i < n->watches.size(); ++i)
        if (n->watches[i] == e.wd) n->watches.erase(n->watches.begin() + static_cast<std::ptrdiff_t>(i--));
    s.watches.erase(it);
  }
}

void readerMain(Notifier* s) {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd p{s->fd, POLLIN, 0};
  for (;;) {
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
    const ssize_t n = read(s->fd, buffer, sizeof buffer);
    // The descriptor is non-blocking, so after an interrupted poll the read just fails and the
    // loop waits again.
    if (n <= 0) continue;
    bool changed = false;
    {
      std::lock_guard<std::mutex> g(s->lock);
      // Events vary in length: a 16-byte header and then len bytes of padded name, so an event
      // with len 16 moves at on by 32.
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        handleEventLocked(*s, *e, &changed);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    // Waiters are woken once per batch, after the notifier's lock has been released.
    if (changed) notifyWaiters();
  }
}

ChangeNotification::~ChangeNotification() {
  Notifier& s = notifier();
  std::lock_guard<std::mutex> g(s.lock);
  for (int wd : watches) removeWatchLocked(s, wd, this);
}

HANDLE findFirst(const std::string& windowsPath, BOOL subtree, DWORD filter) {
  if (filter == 0 || (filter & ~kKnownFilters) || windowsPath.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = hostPath(windowsPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  Notifier& s = notifier();
  auto* n = new ChangeNotification(filter, subtree != FALSE);
  DWORD error;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.fd < 0) s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) {
      error = ERROR_TOO_MANY_OPEN_FILES;
    } else {
      if (!s.readerStarted) {
        std::thread(readerMain, &s).detach();
        s.readerStarted = true;
      }
      error = addWatchLocked(s, n, path);
      // Only the top folder decides success; subfolders that cannot be watched are passed over.
      if (error == ERROR_SUCCESS && n->subtree) addSubtreeLocked(s, n, path);
    }
  }
  if (error != ERROR_SUCCESS) {
    // Must stay outside the locked block: the destructor takes the same lock, which is not
    // recursive.
    delete n;
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // Converts to the base class first, so the HANDLE carries the HandleObject address.
  HandleObject* h = n;
  return h;
}

ChangeNotification* notificationOf(HANDLE h) {
  auto* n = dynamic_cast<ChangeNotification*>(handleObject(h));
  if (!n) SetLastError(ERROR_INVALID_HANDLE);
  return n;
}

}  // namespace

// Counts watched folders, not handles: two handles on one folder count once.
size_t changeWatchCount() {
  Notifier& s = notifier();
  std::lock_guard<std::mutex> g(s.lock);
  return s.watches.size();
}

}  // namespace win32

HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter) {
  // A null path becomes an empty one, which findFirst refuses with ERROR_INVALID_PARAMETER.
  return win32::findFirst(pathName ? win32::narrowFileName(pathName) : std::string(), watchSubtree, notifyFilter);
}

HANDLE FindFirstChangeNotificationA(LPCSTR pathName, BOOL watchSubtree, DWORD notifyFilter) {
  return win32::findFirst(pathName ? pathName : "", watchSubtree, notifyFilter);
}

BOOL FindNextChangeNotification(HANDLE changeHandle) {
  win32::ChangeNotification* n = win32::notificationOf(changeHandle);
  if (!n) return FALSE;
  win32::DispatchLock g;
  // Re-arms the handle. If a change came after the signal, it stays signalled and the next wait
  // returns at once; otherwise the signal is cleared.
  n->signalled = n->pending;
  n->pending = false;
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE changeHandle) {
  // Handles of other kinds are refused here and not closed.
  if (!win32::notificationOf(changeHandle)) return FALSE;
  return CloseHandle(changeHandle);
}
