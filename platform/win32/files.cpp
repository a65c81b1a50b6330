// Win32 file handles of the stand-in: each handle owns a POSIX descriptor; a process-wide table
// of open files enforces the Windows share modes between handles of this process.
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/text.h"

namespace {

// Opens, reads, writes, seeks, sizes and time-stamps files through Win32 calls on POSIX
// descriptors. Both CreateFile forms meet in createFile, which opens the descriptor, checks it
// against the table of open files, truncates only once that check has passed, and registers a new
// FileHandle; the handle's destructor takes the entry out again. Reading, writing and flushing
// work on any IoHandle, while the pointer, size and time calls need a FileHandle. readBytes,
// writeBytes, flushBuffers and movePointer return Win32 codes, which the public functions turn
// into the last error and a failure value.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA;
// GENERIC_ALL is in both masks and so asks for reading and writing. An access value that meets
// neither mask is an open for attributes only.
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA;
// The 11644473600 seconds from 1601 to 1970, in 100-ns ticks.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

// Device and inode identify the file itself, so two spellings of a path, or two hard links, meet
// under the same key.
struct FileKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct OpenEntry {
  // Not owned; it serves as the identity by which the destructor finds its entry.
  const win32::FileHandle* handle;
  FileKey key;
  DWORD access;  // data access as the share check sees it (truncation counts as writing)
  DWORD share;
};

std::mutex& shareLock() {
  static std::mutex m;
  return m;
}
// Hold shareLock() while using the list. shareConflict does not take the lock itself, because
// createFile already holds it and the mutex is not recursive.
std::vector<OpenEntry>& openFiles() {
  static auto* v = new std::vector<OpenEntry>;  // never destroyed: handles may close at exit
  return *v;
}

// True when a new opener with (access, share) collides with a handle already open on key.
// Opens for attributes only take no part in sharing, on either side.
bool shareConflict(const FileKey& key, DWORD access, DWORD share) {
  if (!(access & (kReadAccess | kWriteAccess))) return false;
  for (const OpenEntry& e : openFiles()) {
    if (e.key.dev != key.dev || e.key.ino != key.ino) continue;
    if (!(e.access & (kReadAccess | kWriteAccess))) continue;
    // The check runs both ways: these two lines test the new access against what the open handle
    // shares, the next two the open handle's access against what the newcomer shares. If a writer
    // that shares everything is open, a reader sharing only FILE_SHARE_READ passes here but
    // collides on the last test.
    if ((access & kReadAccess) && !(e.share & FILE_SHARE_READ)) return true;
    if ((access & kWriteAccess) && !(e.share & FILE_SHARE_WRITE)) return true;
    if ((e.access & kReadAccess) && !(share & FILE_SHARE_READ)) return true;
    if ((e.access & kWriteAccess) && !(share & FILE_SHARE_WRITE)) return true;
  }
  return false;
}

HANDLE fail(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

BOOL failBool(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The Win32 code of a failed open: a missing folder on the way is ERROR_PATH_NOT_FOUND.
DWORD openError(int err, const std::string& path) {
  if (err != ENOENT) return win32ErrorFromErrno(err);
  size_t slash = path.find_last_of('/');
  // Without a folder part, or directly under the root, the parent is the current folder or "/", so
  // only the file can be missing.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string parent = path.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// A signal can interrupt open before it has done anything, so EINTR means trying again. mode
// matters only when oflag holds O_CREAT.
int openRetrying(const char* path, int oflag, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, oflag, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Returns a new handle, or INVALID_HANDLE_VALUE with the last error set. Each failure after the
// descriptor is open must close it, because no FileHandle owns it yet.
HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (flags & FILE_FLAG_OVERLAPPED) return fail(ERROR_NOT_SUPPORTED);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
  bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  // CREATE_ALWAYS passes without write access, which is why the truncation below has a second way
  // of working.
  if (disposition == TRUNCATE_EXISTING && !(access & kWriteAccess)) return fail(ERROR_INVALID_PARAMETER);

  bool wantRead = access & kReadAccess, wantWrite = access & kWriteAccess;
  // POSIX has no open mode without data access, so an open for attributes only starts out as
  // O_RDONLY.
  int oflag = O_CLOEXEC | (wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY);
  if (flags & FILE_FLAG_WRITE_THROUGH) oflag |= O_DSYNC;
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) oflag |= O_NOFOLLOW;
  // Applies only to a file created here. Even with 0444 the creating descriptor itself can still
  // write.
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  // Held from the open to the registration, so two threads cannot both pass the share check before
  // either is in the table.
  std::lock_guard<std::mutex> g(shareLock());
  // Open without creating first, so that OPEN_ALWAYS and CREATE_ALWAYS can tell whether the
  // file existed (Windows then reports ERROR_ALREADY_EXISTS with the handle).
  int fd = -1;
  bool existed = true;
  // Another process may create or delete the name between the two opens, so the pair is repeated,
  // at most 8 times.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (disposition == CREATE_NEW) {
      fd = openRetrying(path.c_str(), oflag | O_CREAT | O_EXCL, mode);
      existed = false;
      if (fd < 0) return fail(errno == EEXIST ? ERROR_FILE_EXISTS : openError(errno, path));
      break;
    }
    fd = openRetrying(path.c_str(), oflag, 0);
    // No data access (attributes only): the file need not be readable.
    if (fd < 0 && errno == EACCES && !wantRead && !wantWrite)
      fd = openRetrying(path.c_str(), (oflag & ~O_ACCMODE) | O_WRONLY, 0);
    if (fd >= 0) {
      existed = true;
      break;
    }
    // Only OPEN_ALWAYS and CREATE_ALWAYS go on to create the file, and only when the name is
    // missing.
    if (errno != ENOENT || disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
      return fail(openError(errno, path));
    // O_EXCL makes success prove that this call created the file, so existed can be trusted for
    // the result code.
    fd = openRetrying(path.c_str(), oflag | O_CREAT | O_EXCL, mode);
    existed = false;
    if (fd < 0 && errno != EEXIST) return fail(openError(errno, path));
    // EEXIST: another process created it in between; open it as existing.
  }
  if (fd < 0) return fail(ERROR_ACCESS_DENIED);  // the name kept appearing and vanishing

  struct stat st;
  if (fstat(fd, &st) != 0) {
    DWORD e = win32ErrorFromErrno(errno);
    ::close(fd);
    return fail(e);
  }
  if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    ::close(fd);
    return fail(ERROR_ACCESS_DENIED);
  }
  FileKey key{st.st_dev, st.st_ino};
  // CREATE_ALWAYS with GENERIC_READ alone still empties the file, so it must count as a writer in
  // the share check.
  DWORD shareAccess = access | (truncate ? GENERIC_WRITE : 0);
  if (shareConflict(key, shareAccess, share)) {
    ::close(fd);
    return fail(ERROR_SHARING_VIOLATION);
  }
  // Done after the share check instead of with O_TRUNC at the open, so a refused open leaves the
  // contents alone.
  if (truncate && existed && st.st_size != 0) {
    // ftruncate needs a descriptor open for writing; without write access the file is cut by name.
    int r = wantWrite ? ftruncate(fd, 0) : ::truncate(path.c_str(), 0);
    if (r != 0) {
      DWORD e = win32ErrorFromErrno(errno);
      ::close(fd);
      return fail(e);
    }
  }
  if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flags & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

  auto* h = new win32::FileHandle(fd, access, share, flags, path);
  // Stores shareAccess, not access, so later openers also see a truncating open as a writer.
  openFiles().push_back(OpenEntry{h, key, shareAccess, share});
  bool reportExisting = existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
  // Set on success too: callers read ERROR_ALREADY_EXISTS next to a valid handle, and no older
  // code may remain.
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Moves the pointer of f to base(method) + distance; the new position goes to out.
DWORD movePointer(win32::FileHandle* f, int64_t distance, DWORD method, int64_t* out) {
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = lseek(f->fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(f->fd(), &st) == 0 ? int64_t(st.st_size) : -1;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  // base is negative only after a failed lseek or fstat, so errno holds the reason.
  if (base < 0) return win32ErrorFromErrno(errno);
  int64_t target;
  // Both checks come before lseek, so a refused move leaves the pointer in place. From position
  // 100, a distance of -150 gives -50 and ERROR_NEGATIVE_SEEK. A target past the end is accepted.
  if (__builtin_add_overflow(base, distance, &target)) return ERROR_INVALID_PARAMETER;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (lseek(f->fd(), target, SEEK_SET) < 0) return win32ErrorFromErrno(errno);
  *out = target;
  return ERROR_SUCCESS;
}

bool fileSizeOf(win32::FileHandle* f, int64_t* size) {
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(win32ErrorFromErrno(errno));
    return false;
  }
  *size = st.st_size;
  return true;
}

timespec timeSpecOf(const FILETIME* ft) {
  // futimens skips an entry marked UTIME_OMIT, so returning ts early leaves that time unchanged.
  timespec ts{0, UTIME_OMIT};
  if (!ft) return ts;
  ULONGLONG v = (ULONGLONG(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  if (v == 0 || v == ~0ull) return ts;  // 0 leaves the time alone; all ones suspends updates
  int64_t s, ns;
  win32::unixFromFileTime(v, &s, &ns);
  ts.tv_sec = time_t(s);
  ts.tv_nsec = long(ns);
  return ts;
}

}  // namespace

namespace win32 {

// Takes over fd, which the destructor closes. path is kept for the delete on close.
FileHandle::FileHandle(int fd, DWORD access, DWORD share, DWORD flags, std::string path)
    : fd_(fd),
      access_(access),
      share_(share),
      readable_(access & kReadAccess),
      writable_(access & kWriteAccess),
      deleteOnClose_(flags & FILE_FLAG_DELETE_ON_CLOSE),
      path_(std::move(path)) {}

// The entry goes first, since entries are matched by address and a later handle could get this
// one. The inner block releases the lock before the file calls.
FileHandle::~FileHandle() {
  {
    std::lock_guard<std::mutex> g(shareLock());
    auto& v = openFiles();
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i].handle == this) {
        v.erase(v.begin() + long(i));
        break;
      }
    }
  }
  if (deleteOnClose_) ::unlink(path_.c_str());
  ::close(fd_);
}

// Reads on until count bytes are there, because one read may return fewer: 10000 bytes may arrive
// as 4096, 4096 and 1808. *got holds the bytes received even when an error ends the loop.
DWORD FileHandle::readBytes(void* data, DWORD count, DWORD* got) {
  *got = 0;
  if (!readable_) return ERROR_ACCESS_DENIED;
  auto* p = static_cast<char*>(data);
  while (*got < count) {
    ssize_t n = ::read(fd_, p + *got, count - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return win32ErrorFromErrno(errno);
    if (n == 0) break;  // end of file: success with fewer bytes
    *got += DWORD(n);
  }
  return ERROR_SUCCESS;
}

DWORD FileHandle::writeBytes(const void* data, DWORD count, DWORD* put) {
  *put = 0;
  if (!writable_) return ERROR_ACCESS_DENIED;
  auto* p = static_cast<const char*>(data);
  while (*put < count) {
    ssize_t n = ::write(fd_, p + *put, count - *put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return win32ErrorFromErrno(errno);
    // A write that takes nothing would keep the loop running for ever, so it ends as a full disk.
    if (n == 0) return ERROR_DISK_FULL;
    *put += DWORD(n);
  }
  return ERROR_SUCCESS;
}

DWORD FileHandle::flushBuffers() {
  if (!writable_) return ERROR_ACCESS_DENIED;
  return fsync(fd_) == 0 ? ERROR_SUCCESS : win32ErrorFromErrno(errno);
}

FileHandle* fileHandle(HANDLE h) {
  // dynamic_cast gives null both for a null object and for a handle of another kind.
  auto* f = dynamic_cast<FileHandle*>(handleObject(h));
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Drops what is finer than 100 ns: 1 second and 550 ns become 10000005 ticks after 1970.
ULONGLONG fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  return ULONGLONG(seconds * 10000000 + nanoseconds / 100) + kUnixEpochAsFileTime;
}

void unixFromFileTime(ULONGLONG fileTime, int64_t* seconds, int64_t* nanoseconds) {
  int64_t t = int64_t(fileTime - kUnixEpochAsFileTime);  // 100 ns units since 1970
  int64_t s = t / 10000000, r = t % 10000000;
  // Division rounds toward zero, so times before 1970 leave a negative rest. For t = -1, s = 0 and
  // r = -1 become s = -1 and r = 9999999, or 999999900 ns, which keeps nanoseconds in the range
  // futimens accepts.
  if (r < 0) {
    r += 10000000;
    --s;
  }
  *seconds = s;
  *nanoseconds = r * 100;
}

}  // namespace win32

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!name) return fail(ERROR_INVALID_PARAMETER);
  return createFile(win32::hostPath(std::string(name)), access, share, disposition, flags);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!name) return fail(ERROR_INVALID_PARAMETER);
  return createFile(win32::hostPath(name), access, share, disposition, flags);
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
  DWORD got = 0;
  // Cleared first, so the early failures below report 0 bytes.
  if (read) *read = 0;
  auto* io = dynamic_cast<win32::IoHandle*>(win32::handleObject(h));
  if (!io) return failBool(ERROR_INVALID_HANDLE);
  if (overlapped || (!buffer && count)) return failBool(ERROR_INVALID_PARAMETER);
  // A count of 0 never reaches the handle, so it succeeds even without read access or a buffer.
  DWORD e = count ? io->readBytes(buffer, count, &got) : ERROR_SUCCESS;
  if (read) *read = got;
  return e == ERROR_SUCCESS ? TRUE : failBool(e);
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  DWORD put = 0;
  if (written) *written = 0;
  auto* io = dynamic_cast<win32::IoHandle*>(win32::handleObject(h));
  if (!io) return failBool(ERROR_INVALID_HANDLE);
  if (overlapped || (!buffer && count)) return failBool(ERROR_INVALID_PARAMETER);
  DWORD e = count ? io->writeBytes(buffer, count, &put) : ERROR_SUCCESS;
  // Set on failure as well: if the disk fills after 4096 of 10000 bytes, the caller gets FALSE and
  // 4096.
  if (written) *written = put;
  return e == ERROR_SUCCESS ? TRUE : failBool(e);
}

DWORD SetFilePointer(HANDLE h, LONG distanceLow, PLONG distanceHigh, DWORD method) {
  win32::FileHandle* f = win32::fileHandle(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  // The unsigned casts keep a negative low half from overwriting the high one: high 1 with low
  // bits 0x80000000 gives 6442450944. Without a high half the low one is signed, so -10 moves back
  // ten bytes.
  int64_t distance =
      distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distanceLow)) : int64_t(distanceLow);
  if (!distanceHigh) {
    // Without a high half the result must fit 32 bits; check before moving.
    int64_t now = lseek(f->fd(), 0, SEEK_CUR);
    int64_t pos = 0;
    DWORD e = movePointer(f, distance, method, &pos);
    if (e != ERROR_SUCCESS) {
      SetLastError(e);
      return INVALID_SET_FILE_POINTER;
    }
    // 0xFFFFFFFF is the failure value, so 0xFFFFFFFE is the highest position that can be returned.
    // The pointer has already moved by now, and the next line puts it back.
    if (pos > int64_t(0xFFFFFFFEu)) {
      lseek(f->fd(), now, SEEK_SET);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    SetLastError(ERROR_SUCCESS);
    return DWORD(pos);
  }
  int64_t pos = 0;
  DWORD e = movePointer(f, distance, method, &pos);
  if (e != ERROR_SUCCESS) {
    SetLastError(e);
    return INVALID_SET_FILE_POINTER;
  }
  *distanceHigh = LONG(uint32_t(uint64_t(pos) >> 32));
  // With a high half, a low half of 0xFFFFFFFF is a valid result; the cleared last error is how
  // callers tell it from a failure.
  SetLastError(ERROR_SUCCESS);
  return DWORD(uint64_t(pos) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  win32::FileHandle* f = win32::fileHandle(h);
  if (!f) return FALSE;
  int64_t pos = 0;
  DWORD e = movePointer(f, distance.QuadPart, method, &pos);
  if (e != ERROR_SUCCESS) return failBool(e);
  if (newPosition) newPosition->QuadPart = pos;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  win32::FileHandle* f = win32::fileHandle(h);
  int64_t size;
  // size is set only if fileSizeOf succeeds, and both failures have already set the last error.
  if (!f || !fileSizeOf(f, &size)) return INVALID_FILE_SIZE;
  // Without sizeHigh the caller gets the low half alone: 5368709120 bytes are returned as
  // 1073741824, with the 1 of the high half lost.
  if (sizeHigh) *sizeHigh = DWORD(uint64_t(size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(uint64_t(size) & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  win32::FileHandle* f = win32::fileHandle(h);
  int64_t s;
  if (!f || !fileSizeOf(f, &s)) return FALSE;
  if (!size) return failBool(ERROR_INVALID_PARAMETER);
  size->QuadPart = s;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE h) {
  win32::FileHandle* f = win32::fileHandle(h);
  if (!f) return FALSE;
  if (!f->canWrite()) return failBool(ERROR_ACCESS_DENIED);
  // The current pointer becomes the file's end: at 1000 in a file of 4000 bytes, the last 3000 go.
  // A pointer past the end makes the file longer, filled with zeros.
  off_t pos = lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd(), pos) != 0) return failBool(win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto* io = dynamic_cast<win32::IoHandle*>(win32::handleObject(h));
  if (!io) return failBool(ERROR_INVALID_HANDLE);
  DWORD e = io->flushBuffers();
  return e == ERROR_SUCCESS ? TRUE : failBool(e);
}

BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  win32::FileHandle* f = win32::fileHandle(h);
  if (!f) return FALSE;
  // FILE_WRITE_ATTRIBUTES is enough, so a handle opened without data access can still set times.
  if (!(f->access() & (kWriteAccess | FILE_WRITE_ATTRIBUTES))) return failBool(ERROR_ACCESS_DENIED);
  // futimens expects the access time first, then the write time. The creation time argument is
  // ignored.
  timespec ts[2] = {timeSpecOf(lastAccess), timeSpecOf(lastWrite)};
  if (futimens(f->fd(), ts) != 0) return failBool(win32ErrorFromErrno(errno));
  return TRUE;
}
