// Faults of the file system for the tests of file writers, made without touching the machine's
// own files (header only: each test program that writes files takes what it needs): a child process with a file-size
// limit (the kernel refuses the write past it, or kills the writer there), a small or read-only file system that only a
// child process sees (a user and mount namespace over a test folder), and a device node inside a test folder.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>

namespace testsupport {

// How a child process ended, and the text its body returned (empty: all was as expected; the
// child then exits with 0, else with 1).
struct ChildResult {
  bool exited = false;
  int code = -1;
  int signal = 0;
  bool unavailable = false;  // the facility the child needed is not on this machine
  std::string message;
};

struct ChildLimits {
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1 for none
  bool killAtLimit = false;      // SIGXFSZ ends the child (a write cut off part-way) instead of failing with EFBIG
};

// The exit code of a child whose namespace or mount could not be made.
constexpr int kUnavailable = 125;

namespace detail {

inline bool writeText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

inline ChildResult runForked(const std::function<std::string()>& child) {
  ChildResult r;
  int fds[2];
  if (pipe(fds) != 0) {
    r.message = "pipe failed";
    return r;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    r.message = "fork failed";
    return r;
  }
  if (pid == 0) {
    close(fds[0]);
    const std::string text = child();
    if (!text.empty() && write(fds[1], text.data(), text.size()) < 0) _exit(3);
    _exit(text.empty() ? 0 : text.rfind("unavailable: ", 0) == 0 ? kUnavailable : 1);
  }
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.message.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.unavailable = r.exited && r.code == kUnavailable;
  return r;
}

}  // namespace detail

// Runs body in a child process under the limits.
inline ChildResult runInChild(const std::function<std::string()>& body, const ChildLimits& limits = {}) {
  return detail::runForked([&]() -> std::string {
    if (limits.fileSizeLimit >= 0) {
      const rlimit lim{rlim_t(limits.fileSizeLimit), rlim_t(limits.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return std::string("setrlimit failed: ") + std::strerror(errno);
    }
    signal(SIGXFSZ, limits.killAtLimit ? SIG_DFL : SIG_IGN);
    return body();
  });
}

// Runs body in a child process that sees a file system of its own at folder (an existing empty
// test folder): sizeBytes large, made read-only after setup ran when readOnly. The parent and the
// rest of the machine keep seeing the folder as it was. Needs user namespaces (result unavailable
// without them).
inline ChildResult runOnOwnFileSystem(const std::string& folder, long long sizeBytes, bool readOnly,
                                      const std::function<std::string()>& setup,
                                      const std::function<std::string()>& body) {
  return detail::runForked([&]() -> std::string {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unavailable: no user namespace (") + std::strerror(errno) + ")";
    detail::writeText("/proc/self/setgroups", "deny");
    if (!detail::writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !detail::writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return std::string("unavailable: cannot map the user (") + std::strerror(errno) + ")";
    // Nothing mounted here reaches the parent's view.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("unavailable: cannot make the mounts private (") + std::strerror(errno) + ")";
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0777";
    if (mount("tk_test_fs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      return std::string("unavailable: cannot mount a small file system (") + std::strerror(errno) + ")";
    if (setup) {
      std::string text = setup();
      if (!text.empty()) return "set-up: " + text;
    }
    if (readOnly &&
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
      return std::string("unavailable: cannot make the file system read-only (") + std::strerror(errno) + ")";
    return body();
  });
}

// A character device that takes no bytes (every write fails with ENOSPC), made at path; false
// when this process may not make device nodes.
inline bool makeFullDevice(const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of a folder other than those named in keep (the leftovers of a writer).
inline std::string otherEntries(const std::string& folder, std::initializer_list<const char*> keep) {
  std::string list;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      bool kept = name == "." || name == "..";
      for (const char* k : keep) kept = kept || name == k;
      if (!kept) list += (list.empty() ? "" : ", ") + name;
    }
    closedir(d);
  }
  return list;
}

}  // namespace testsupport
