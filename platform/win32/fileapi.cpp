// Search, attributes, full path names and changes of the file system by name.
#include "platform/win32/fileapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/fileapi_internal.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"

namespace win32 {
namespace fileapi {

namespace {

// Uses stat, so a link to a folder counts as a folder. A failed lookup counts as "no folder", and
// the call may overwrite errno.
bool isFolder(const std::string& hostName) {
  struct stat st;
  return stat(hostName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds hostName ("." for a bare name).
std::string parentOf(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing separators are gone by now, so "/a/b/" gives "/a". A slash at index 0 means the
  // parent is the root: "/a" gives "/", not an empty string.
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

// Linux reports ENOENT both for a missing file and for a missing folder on the way; Windows tells
// them apart. For "/a/b/c.txt" the result is ERROR_PATH_NOT_FOUND when /a/b is not a folder, else
// the plain mapping of ENOENT. The errno value comes in as an argument because the folder check
// can change errno itself.
DWORD errorFor(int err, const std::string& hostName) {
  if (err == ENOENT && !isFolder(parentOf(hostName))) return ERROR_PATH_NOT_FOUND;
  return win32ErrorFromErrno(err);
}

FILETIME fileTime(const struct timespec& t) {
  ULONGLONG ticks = fileTimeFromUnix(t.tv_sec, t.tv_nsec);
  FILETIME ft;
  ft.dwLowDateTime = DWORD(ticks);
  ft.dwHighDateTime = DWORD(ticks >> 32);
  return ft;
}

// Read-only means that no write bit is set for owner, group or others, whoever is asking.
// FILE_ATTRIBUTE_NORMAL is used only when no other bit applies, so a writable file gives 0x80 and
// a read-only folder gives 0x11.
DWORD attributes(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Works depth first, since rmdir only takes an empty folder. Returns 0 or the Win32 code of the
// first failure.
DWORD removeTree(const std::string& hostName) {
  struct stat st;
  // lstat keeps links from being followed: a link to a folder is unlinked as an entry, and the
  // contents of its target stay untouched.
  if (lstat(hostName.c_str(), &st) != 0) return errorFor(errno, hostName);
  if (!S_ISDIR(st.st_mode)) return unlink(hostName.c_str()) == 0 ? 0 : errorFor(errno, hostName);
  DIR* d = opendir(hostName.c_str());
  if (!d) return errorFor(errno, hostName);
  DWORD first = 0;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    DWORD r = removeTree(hostName + "/" + e->d_name);
    // A failure does not stop the loop, so the remaining entries are still removed; only the first
    // code is kept.
    if (r && !first) first = r;
  }
  closedir(d);
  // With an entry left behind rmdir would fail as "not empty" and hide the real cause, so the
  // earlier code is returned instead.
  if (first) return first;
  return rmdir(hostName.c_str()) == 0 ? 0 : errorFor(errno, hostName);
}

}  // namespace fileapi
}  // namespace win32

using win32::fileapi::errorFor;
using win32::fileapi::fail;

namespace {

// ---- Searching ----

// Windows name matching: '*' any run, '?' one unit, ASCII letters without regard to case.
bool matchName(const std::u16string& pattern, const std::u16string& name) {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  // Greedy match that remembers only the latest '*'. On a mismatch that star takes one more unit
  // and matching resumes behind it. With "*ab" against "aab", the star first takes nothing, 'b'
  // fails against the second 'a', the star then takes one 'a' and "ab" matches the rest.
  size_t p = 0, n = 0, starP = std::u16string::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, because a Linux file name may itself contain '*',
    // which would otherwise use up the wildcard as a plain character.
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here, and trailing stars were skipped as empty runs. Anything left in the
  // pattern has nothing to match, so "a?" does not match "a".
  return p == pattern.size();
}

// Fills the whole record, or returns false and leaves it untouched when the name does not fit. The
// longest name accepted is MAX_PATH - 1 units; the memset supplies its terminator.
bool fillFindData(const std::u16string& name, const struct stat& st, WIN32_FIND_DATAW* fd) {
  if (name.size() >= MAX_PATH) return false;  // cannot be reported without cutting the name
  std::memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = win32::fileapi::attributes(st);
  // struct stat has no creation time, so the status change time is reported in that field; a chmod
  // moves it too.
  fd->ftCreationTime = win32::fileapi::fileTime(st.st_ctim);
  fd->ftLastAccessTime = win32::fileapi::fileTime(st.st_atim);
  fd->ftLastWriteTime = win32::fileapi::fileTime(st.st_mtim);
  // Folders report size 0. Other sizes are split into two halves: 5 GiB is 0x140000000, giving
  // high 1 and low 0x40000000.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  fd->nFileSizeHigh = DWORD(size >> 32);
  fd->nFileSizeLow = DWORD(size);
  std::memcpy(fd->cFileName, name.data(), name.size() * sizeof(WCHAR));
  return true;
}

// A search is a snapshot: FindFirstFileW collects every match at once, and FindNextFileW only
// steps through the list, so later changes in the folder do not show. The object belongs to the
// caller until FindClose deletes it.
class FindHandle : public win32::HandleObject {
 public:
  std::vector<WIN32_FIND_DATAW> entries;
  // Index of the entry the next FindNextFileW call returns.
  size_t next = 0;
};

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW data) {
  if (!fileName || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string name = win32::narrowFileName(fileName);
  size_t sep = name.find_last_of("\\/");
  // The separator stays with the folder, so "\*" searches the root and not an empty name, which
  // would mean the current directory.
  std::string folder = sep == std::string::npos ? std::string() : name.substr(0, sep + 1);
  std::u16string pattern = win32::widenFileName(sep == std::string::npos ? name : name.substr(sep + 1));
  // Reached for an empty name and for one that ends with a separator, such as "src\".
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new FindHandle;
  std::string hostFolder = folder.empty() ? std::string(".") : win32::hostPath(folder);
  // Without wildcards the entry is looked up directly and the folder is not read. The name
  // reported is the one the caller passed.
  if (pattern.find_first_of(u"*?") == std::u16string::npos) {
    struct stat st;
    std::string host = win32::hostPath(name);
    WIN32_FIND_DATAW fd;
    // stat describes the target of a link. When that fails, lstat still finds a link whose target
    // is missing, and the link itself is described.
    if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) {
      DWORD err = errorFor(errno, host);
      delete h;
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    if (fillFindData(pattern, st, &fd)) h->entries.push_back(fd);
  } else {
    if (pattern == u"*.*") pattern.resize(1);  // "*.*" matches names without a dot too
    DIR* d = opendir(hostFolder.c_str());
    if (!d) {
      // The code is worked out before the handle is deleted, so that cleanup cannot change errno
      // first.
      DWORD err = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(errno);
      delete h;
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    size_t dots = 0;  // "." and ".." come first, as Windows lists them
    while (dirent* e = readdir(d)) {
      std::u16string entry = win32::widenFileName(e->d_name);
      struct stat st;
      WIN32_FIND_DATAW fd;
      if (!matchName(pattern, entry)) continue;
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;  // vanished meanwhile
      if (!fillFindData(entry, st, &fd)) continue;
      bool dot = entry == u"." || entry == u"..";
      // The dot entries are inserted at positions 0 and 1 whenever readdir delivers them; other
      // entries are appended. If "a" is read before ".", the list becomes ".", "a".
      h->entries.insert(h->entries.begin() + (dot ? dots++ : h->entries.size()), fd);
    }
    closedir(d);
  }
  // Also reached when the only match had a name too long for the record.
  if (h->entries.empty()) {
    delete h;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = h->entries[0];
  // Entry 0 has just been handed out.
  h->next = 1;
  return h;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  // The cast yields null for a handle object of another kind, so such a handle is refused.
  auto* h = dynamic_cast<FindHandle*>(win32::handleObject(find));
  if (!h || !data) return fail(ERROR_INVALID_HANDLE);
  // The index stays at the end, so further calls keep giving the same error.
  if (h->next >= h->entries.size()) return fail(ERROR_NO_MORE_FILES);
  *data = h->entries[h->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  auto* h = dynamic_cast<FindHandle*>(win32::handleObject(find));
  if (!h) return fail(ERROR_INVALID_HANDLE);
  delete h;
  return TRUE;
}

// ---- Attributes ----

DWORD GetFileAttributesW(LPCWSTR fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(fileName, GetFileExInfoStandard, &data) ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (!fileName || !info || level != GetFileExInfoStandard) return fail(ERROR_INVALID_PARAMETER);
  if (!fileName[0]) return fail(ERROR_PATH_NOT_FOUND);
  std::string host = win32::hostPath(fileName);
  struct stat st;
  if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) return fail(errorFor(errno, host));
  auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  WIN32_FIND_DATAW fd;
  // Reuses the search code so both report the same values. The empty name always passes the length
  // check, so the result needs no test.
  fillFindData(u"", st, &fd);
  d->dwFileAttributes = fd.dwFileAttributes;
  d->ftCreationTime = fd.ftCreationTime;
  d->ftLastAccessTime = fd.ftLastAccessTime;
  d->ftLastWriteTime = fd.ftLastWriteTime;
  d->nFileSizeHigh = fd.nFileSizeHigh;
  d->nFileSizeLow = fd.nFileSizeLow;
  return TRUE;
}

// ---- Full path names and the current directory ----

namespace {

// Doubles the buffer from 4096 bytes while getcwd reports ERANGE. On other failures errno is left
// for the caller to map.
bool currentDirectory(std::string* out) {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
  *out = buf.data();
  for (char& c : *out)
    if (c == '/') c = '\\';
  return true;
}

bool isSep(char c) { return c == '\\' || c == '/'; }

// The absolute Windows form of name (UTF-8), and in *filePart the index of its last
// component (npos when it ends with a separator). False for an empty name.
bool fullPath(const std::string& name, std::string* out, size_t* filePart) {
  if (name.empty()) return false;
  std::string cwd;
  std::string prefix, rest;
  bool unc = false;
  // Only an ASCII letter before ':' makes a drive; "1:x" is treated as a relative name.
  bool drive =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (name.size() >= 2 && isSep(name[0]) && isSep(name[1])) {
    // Network path: "\\server\share" is the root that ".." never leaves.
    size_t i = 2, parts = 0;
    unc = true;
    prefix = "\\\\";
    // Moves server and share into the prefix, out of reach of "..". "\\srv\share\a\.." leaves the
    // rest "\a\..", which resolves to nothing, and the result is "\\srv\share\".
    while (i < name.size() && parts < 2) {
      size_t j = i;
      while (j < name.size() && !isSep(name[j])) ++j;
      if (parts) prefix += '\\';
      prefix += name.substr(i, j - i);
      ++parts;
      i = j < name.size() ? j + 1 : j;
    }
    rest = name.substr(std::min(i, name.size()));
    if (!rest.empty() || isSep(name.back())) rest = "\\" + rest;
  } else if (drive) {
    prefix = name.substr(0, 2);
    rest = name.substr(2);
    if (rest.empty() || !isSep(rest[0])) {
      if (!currentDirectory(&cwd)) return false;
      rest = cwd + "\\" + rest;
    }
  } else if (isSep(name[0])) {
    rest = name;
  } else {
    if (!currentDirectory(&cwd)) return false;
    rest = cwd + "\\" + name;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string c = rest.substr(i, j - i);
    if (c == "..") {
      // A ".." with nothing left to remove is dropped, which keeps the result at or below the
      // root: "C:\..\x" gives "C:\x".
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j;
  }
  bool trailing = !rest.empty() && isSep(rest.back()) && !parts.empty();
  *out = prefix;
  *filePart = std::string::npos;
  // A bare root needs its separator: "C:\" and "\" keep it, while "\\srv\share" written without
  // one stays as it is.
  if (parts.empty() && (!unc || !rest.empty())) *out += '\\';
  for (const std::string& c : parts) {
    *out += '\\';
    *filePart = out->size();
    *out += c;
  }
  if (trailing) {
    *out += '\\';
    *filePart = std::string::npos;
  }
  return true;
}

template <typename Ch>
DWORD copyOutPath(const std::basic_string<Ch>& path, size_t part, DWORD size, Ch* buffer, Ch** filePart) {
  // The two results count differently. "\home" has 5 units: with size 5 it returns 6 and leaves
  // buffer and *filePart untouched, with size 6 it copies and returns 5.
  if (path.size() + 1 > size || !buffer) return DWORD(path.size() + 1);
  std::memcpy(buffer, path.data(), path.size() * sizeof(Ch));
  buffer[path.size()] = 0;
  if (filePart) *filePart = part == std::string::npos ? nullptr : buffer + part;
  return DWORD(path.size());
}

}  // namespace

DWORD GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart) {
  std::string path;
  size_t part;
  if (!fileName || !fullPath(fileName, &path, &part)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  return copyOutPath(path, part, size, buffer, filePart);
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  std::string path;
  size_t part;
  if (!fileName || !fullPath(win32::narrowFileName(fileName), &path, &part)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string wide = win32::widenFileName(path);
  // The index counts UTF-8 bytes but the buffer holds UTF-16 units, so the part before it is
  // widened and measured. For "\é\x" byte index 4 becomes unit index 3. The cut falls right after
  // a '\', so no character is split.
  size_t widePart = part == std::string::npos ? part : win32::widenFileName(path.substr(0, part)).size();
  return copyOutPath(wide, widePart, size, buffer, filePart);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::string cwd;
  if (!currentDirectory(&cwd)) {
    SetLastError(win32ErrorFromErrno(errno));
    return 0;
  }
  std::u16string wide = win32::widenFileName(cwd);
  // The character type is spelled out because it cannot be deduced from the nullptr argument.
  return copyOutPath<char16_t>(wide, std::string::npos, size, buffer, nullptr);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
  if (!pathName || !pathName[0]) return fail(ERROR_INVALID_PARAMETER);
  std::string host = win32::hostPath(pathName);
  if (chdir(host.c_str()) != 0) return fail(errno == ENOTDIR ? ERROR_DIRECTORY : errorFor(errno, host));
  return TRUE;
}

// ---- Changing the file system ----

namespace {

// write may take only part of the data, so the loop advances by what was accepted and retries
// after a signal. A result of 0 counts as failure, which rules out an endless loop.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The byte copy behind CopyFileW and a move between file systems; 0 or a Win32 code.
DWORD copyContents(const std::string& src, const std::string& dst, bool failIfExists, bool writeThrough) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errorFor(errno, src);
  struct stat sst;
  // Opening a folder read-only succeeds on Linux, so it has to be refused here.
  if (fstat(in, &sst) != 0 || S_ISDIR(sst.st_mode)) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  // Opened without truncation first, so that a copy onto the source itself is detected
  // before it destroys the file.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  int out = open(dst.c_str(), flags, sst.st_mode & 07777);
  if (out < 0) {
    // Mapped before the source is closed, since close may change errno.
    DWORD err = errno == EEXIST ? ERROR_FILE_EXISTS : errno == EISDIR ? ERROR_ACCESS_DENIED : errorFor(errno, dst);
    close(in);
    return err;
  }
  struct stat dst_st;
  // Device and inode together identify a file, so this also catches a copy onto a hard link or
  // through a symbolic link.
  if (fstat(out, &dst_st) == 0 && dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
    close(in);
    close(out);
    return ERROR_SHARING_VIOLATION;
  }
  DWORD err = 0;
  if (ftruncate(out, 0) != 0) err = win32ErrorFromErrno(errno);
  std::vector<char> buf(1 << 16);
  while (!err) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = win32ErrorFromErrno(errno);
    if (n <= 0) break;
    if (!writeAll(out, buf.data(), size_t(n))) err = errno ? win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
  }
  if (!err && writeThrough && fsync(out) != 0) err = win32ErrorFromErrno(errno);
  if (!err) {
    // The mode given to open was reduced by the umask and does not apply to an existing file, so
    // it is set again. The times follow the last write, which would otherwise move them.
    fchmod(out, sst.st_mode & 07777);
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    futimens(out, times);  // CopyFile keeps the last-write time
  }
  close(in);
  // Some file systems report a failed write only at close, so this result decides about success
  // too.
  if (close(out) != 0 && !err) err = win32ErrorFromErrno(errno);
  if (err) unlink(dst.c_str());
  return err;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName) {
  if (!fileName) return fail(ERROR_INVALID_PARAMETER);
  std::string host = win32::hostPath(fileName);
  struct stat st;
  // lstat lets a link to a folder pass, and the link itself is then deleted.
  if (fileName[0] && lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (!fileName[0] || unlink(host.c_str()) != 0)
    return fail(fileName[0] ? errorFor(errno, host) : ERROR_PATH_NOT_FOUND);
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
  return MoveFileExW(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
  if (!existingName || !newName || (flags & MOVEFILE_DELAY_UNTIL_REBOOT)) return fail(ERROR_INVALID_PARAMETER);
  std::string src = win32::hostPath(existingName), dst = win32::hostPath(newName);
  struct stat sst, dst_st;
  if (!existingName[0] || lstat(src.c_str(), &sst) != 0)
    return fail(existingName[0] ? errorFor(errno, src) : ERROR_PATH_NOT_FOUND);
  if (!newName[0]) return fail(ERROR_PATH_NOT_FOUND);
  bool exists = lstat(dst.c_str(), &dst_st) == 0;
  // Moving a name onto itself must not count as an existing destination. It takes the plain rename
  // below, as RENAME_NOREPLACE would refuse it with EEXIST.
  bool same = exists && dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino;
  if (exists && !same) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS);
    // Only reached with MOVEFILE_REPLACE_EXISTING; a folder on either side rules out replacement.
    if (S_ISDIR(dst_st.st_mode) || S_ISDIR(sst.st_mode)) return fail(ERROR_ACCESS_DENIED);
  }
  // Without replacement the rename itself must not replace a name created meanwhile.
  int r = (flags & MOVEFILE_REPLACE_EXISTING) || same
              ? rename(src.c_str(), dst.c_str())
              : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  // EINVAL also comes from moving a folder into itself; the plain rename then fails the same way
  // and the error is reported below.
  if (r != 0 && errno == EINVAL && !((flags & MOVEFILE_REPLACE_EXISTING) || same))
    r = rename(src.c_str(), dst.c_str());  // file system without RENAME_NOREPLACE: checked above
  if (r == 0) return TRUE;
  if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
  // The source was found a moment ago, so ENOENT is taken to concern the destination, and its
  // folder decides between the two "not found" codes.
  if (errno != EXDEV) return fail(errorFor(errno, errno == ENOENT ? dst : src));
  // Only EXDEV gets here. The fallback copies a single file, so folders cannot move between file
  // systems.
  if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(sst.st_mode)) return fail(ERROR_NOT_SAME_DEVICE);
  DWORD err = copyContents(src, dst, !(flags & MOVEFILE_REPLACE_EXISTING), flags & MOVEFILE_WRITE_THROUGH);
  if (err == ERROR_FILE_EXISTS) err = ERROR_ALREADY_EXISTS;
  // The source is removed only after the copy has fully succeeded.
  if (!err && unlink(src.c_str()) != 0) err = win32ErrorFromErrno(errno);
  return err ? fail(err) : TRUE;
}

BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
  if (!existingName || !newName) return fail(ERROR_INVALID_PARAMETER);
  if (!existingName[0] || !newName[0]) return fail(ERROR_PATH_NOT_FOUND);
  DWORD err = copyContents(win32::hostPath(existingName), win32::hostPath(newName), failIfExists, false);
  return err ? fail(err) : TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (!pathName) return fail(ERROR_INVALID_PARAMETER);
  if (!pathName[0]) return fail(ERROR_PATH_NOT_FOUND);
  std::string host = win32::hostPath(pathName);
  // For mkdir ENOENT means that a folder on the way is missing, so it maps directly. The mode 0777
  // is reduced by the umask.
  if (mkdir(host.c_str(), 0777) != 0) return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFor(errno, host));
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  if (!pathName) return fail(ERROR_INVALID_PARAMETER);
  if (!pathName[0]) return fail(ERROR_PATH_NOT_FOUND);
  std::string host = win32::hostPath(pathName);
  if (rmdir(host.c_str()) != 0) {
    // Saved because the stat below can overwrite errno.
    int err = errno;
    if (err == ENOTDIR) {
      struct stat st;
      // A missing folder on the way is "path not found"; the entry itself being a file is
      // "the directory name is invalid".
      return fail(stat(host.c_str(), &st) == 0 ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
    }
    return fail(errorFor(err, host));
  }
  return TRUE;
}
