// The shell's delete operation: to the freedesktop trash ("recycle bin") or for good.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win32/fileapi.h"
#include "platform/win32/fileapi_internal.h"
#include "platform/win32/text.h"

namespace {

// The trash specification records paths as URIs: everything but unreserved characters
// and '/' is percent-encoded.
std::string percentEncode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~/", c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string deletionDate() {
  time_t now = time(nullptr);
  struct tm tm;
  char buf[32];
  localtime_r(&now, &tm);
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// The absolute name of an entry; links on the way are resolved, the entry itself is not
// followed (a link goes to the trash as a link). False for ".", ".." and the root.
bool absoluteName(std::string p, std::string* out) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return false;
  *out = std::string(real) + (std::strcmp(real, "/") ? "/" : "") + base;
  std::free(real);
  return true;
}

// A folder of ours that is not a link, made (0700) when it is missing.
bool ownFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool prepareTrash(const std::string& root) {
  return ownFolder(root) && ownFolder(root + "/files") && ownFolder(root + "/info");
}

// Moves the entry abs into the trash at root under a free name, after its .trashinfo
// record (which reserves the name) is written; recorded is the record's Path.
bool moveToTrash(const std::string& abs, const std::string& root, const std::string& recorded) {
  std::string base = abs.substr(abs.rfind('/') + 1);
  std::string text = "[Trash Info]\nPath=" + percentEncode(recorded) + "\nDeletionDate=" + deletionDate() + "\n";
  for (int n = 1; n < 100000; ++n) {
    std::string name = n == 1 ? base : base + "." + std::to_string(n);
    std::string info = root + "/info/" + name + ".trashinfo";
    std::string target = root + "/files/" + name;
    int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (close(fd) != 0) written = false;
    if (!written) {
      unlink(info.c_str());
      return false;
    }
    if (renameat2(AT_FDCWD, abs.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    unlink(info.c_str());
    if (err == EEXIST) continue;  // a stray entry without record holds the name
    return false;
  }
  return false;
}

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; empty when neither is known.
std::string homeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
  return std::string();
}

// The top folder of the file system that holds the folder dir.
std::string topFolder(std::string dir, dev_t dev) {
  while (dir != "/") {
    std::string parent = dir.substr(0, dir.rfind('/'));
    if (parent.empty()) parent = "/";
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
    dir = parent;
  }
  return dir;
}

bool trash(const std::string& host) {
  std::string abs;
  struct stat st;
  if (!absoluteName(host, &abs) || lstat(abs.c_str(), &st) != 0) return false;
  std::string home = homeTrash();
  struct stat hst;
  if (!home.empty() && makeFolders(home.substr(0, home.rfind('/'))) && prepareTrash(home) &&
      stat(home.c_str(), &hst) == 0 && hst.st_dev == st.st_dev)
    return moveToTrash(abs, home, abs);
  // Another file system: its shared trash ".Trash/<uid>" (a sticky folder that is not a
  // link), else ".Trash-<uid>", at its top folder; paths are recorded relative to it.
  std::string folder = abs.substr(0, abs.rfind('/'));
  std::string top = topFolder(folder.empty() ? "/" : folder, st.st_dev);
  std::string base = top == "/" ? std::string() : top;
  std::string uid = std::to_string(getuid());
  std::string recorded = abs.substr(base.size() + 1);
  struct stat shared;
  std::string sharedRoot = base + "/.Trash";
  if (lstat(sharedRoot.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
      prepareTrash(sharedRoot + "/" + uid) && moveToTrash(abs, sharedRoot + "/" + uid, recorded))
    return true;
  std::string own = base + "/.Trash-" + uid;
  return prepareTrash(own) && moveToTrash(abs, own, recorded);
}

}  // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW op) {
  if (!op || !op->pFrom || !op->pFrom[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return int(ERROR_INVALID_PARAMETER);
  }
  if (op->wFunc != FO_DELETE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return int(ERROR_NOT_SUPPORTED);
  }
  op->fAnyOperationsAborted = FALSE;
  for (LPCWSTR name = op->pFrom; *name; name += wcslen16(name) + 1) {
    std::string host = win32::hostPath(name);
    struct stat st;
    DWORD err = 0;
    if (lstat(host.c_str(), &st) != 0)
      err = win32::fileapi::errorFor(errno, host);
    else if (!((op->fFlags & FOF_ALLOWUNDO) && trash(host)))
      err = win32::fileapi::removeTree(host);  // no trash can take it: deleted for good
    if (err) {
      SetLastError(err);
      return int(err);
    }
  }
  SetLastError(ERROR_SUCCESS);
  return 0;
}
