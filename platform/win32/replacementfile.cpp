// Files written whole or not at all.
#include "platform/win32/replacementfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace win32 {

namespace {

// Links followed before the name counts as a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;
// The temporary file's name keeps this much of the destination's, so that it stays a valid name.
constexpr size_t kKeptNameBytes = 200;

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the links of path to the entry that receives the bytes. 0 with *exists false when
// nothing is there (a dangling link leads to the name of its target).
int resolve(const std::string& path, std::string* target, struct stat* st, bool* exists) {
  std::string p = path;
  for (int links = 0;; ++links) {
    if (lstat(p.c_str(), st) != 0) {
      if (errno != ENOENT) return errno;
      *exists = false;
      *target = p;
      return 0;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      *target = p;
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
    if (n < 0) return errno;
    if (size_t(n) >= sizeof buf) return ENAMETOOLONG;
    const std::string link(buf, size_t(n));
    p = link[0] == '/' ? link : folderOf(p) + "/" + link;
  }
}

// A name for the temporary file, new for every call in this process.
std::string temporaryName(const std::string& target) {
  static std::atomic<uint32_t> counter{0};
  const uint64_t mix = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       (uint64_t(getpid()) << 32) ^ (uint64_t(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  char tag[24];
  std::snprintf(tag, sizeof tag, "%012llx", static_cast<unsigned long long>(mix & 0xFFFFFFFFFFFFull));
  return folderOf(target) + "/." + baseOf(target).substr(0, kKeptNameBytes) + "." + tag + ".tmp";
}

// Makes the rename itself last: a folder that cannot be synced is left as the system keeps it.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int ReplacementFile::open(const std::string& path) {
  abandon();
  existed_ = false;
  target_.clear();
  if (path.empty()) return ENOENT;
  struct stat st;
  bool exists = false;
  if (int err = resolve(path, &target_, &st, &exists)) return err;
  existed_ = exists;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe takes the bytes itself; there is no file to keep.
    stream_ = std::fopen(target_.c_str(), "wb");
    return stream_ ? 0 : errno;
  }
  if (exists) {
    // The permission bits decide even for a process that could write anyway: a file marked
    // read-only is not replaced behind its owner's back.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  }
  const mode_t mode = exists ? (st.st_mode & 0777) : 0666;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = temporaryName(target_);
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    temporary_.clear();
    return err;
  }
  if (exists) {
    // Created under the umask: give the new file the old one's bits and, where allowed, owner.
    // Both are best effort: a file the process may not give away stays its own.
    const int bits = fchmod(fd, mode), owner = fchown(fd, st.st_uid, st.st_gid);
    (void)bits, (void)owner;
  }
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int err = errno;
    close(fd);
    unlink(temporary_.c_str());
    temporary_.clear();
    return err;
  }
  return 0;
}

int ReplacementFile::commit() {
  if (!stream_) return EBADF;
  errno = 0;
  int err = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno ? errno : EIO;
  // A file system that cannot sync (EINVAL) keeps the data as it keeps any other.
  if (!err && !temporary_.empty() && fsync(fileno(stream_)) != 0 && errno != EINVAL) err = errno;
  errno = 0;
  if (std::fclose(stream_) != 0 && !err) err = errno ? errno : EIO;
  stream_ = nullptr;
  if (temporary_.empty()) return err;
  if (!err && rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
  if (err)
    unlink(temporary_.c_str());
  else
    syncFolder(folderOf(target_));
  temporary_.clear();
  return err;
}

int ReplacementFile::keepWritten() {
  if (existed_ || temporary_.empty() || !stream_) {
    abandon();
    return 0;
  }
  std::fflush(stream_);  // what still fits
  std::fclose(stream_);
  stream_ = nullptr;
  int err = rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
  if (err) unlink(temporary_.c_str());
  temporary_.clear();
  return err;
}

void ReplacementFile::abandon() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace win32
