// System error texts (FormatMessage) and the C runtime's wide-name file and time calls.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win32/fileapi.h"
#include "platform/win32/fileapi_internal.h"
#include "platform/win32/text.h"

// ---- System error texts ----

namespace {

// Turns Win32 error codes into text and offers the C runtime's file, path and time calls on top of
// POSIX. A message request runs in two steps: messageText picks or copies the text as UTF-8, then
// deliver puts it in the caller's buffer or in a new block that LocalFree releases. The stat,
// remove, mkdir, rmdir and chdir calls first translate their path to a host name, and when the
// system call fails they set both errno and the Win32 last error. _localtime64 hands out a
// per-thread record, so its result lasts only until the next call on that thread.
struct MessageText {
  DWORD code;
  const char* text;
};

// English texts of the codes the stand-in reports, as the system words them.
const MessageText kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {32, "The process cannot access the file because it is being used by another process."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {267, "The directory name is invalid."},
    {1223, "The operation was canceled by the user."},
};

// The text FormatMessage produces (UTF-8), or false with the last error set.
bool messageText(DWORD flags, LPCVOID source, DWORD id, std::string* out) {
  // The system table is tried first, so it wins when FORMAT_MESSAGE_FROM_STRING is set as well.
  if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    const char* text = nullptr;
    // The loop has no break, which is harmless while each code stands in the table once; with a
    // duplicate the later entry would win.
    for (const MessageText& m : kMessages)
      if (m.code == id) text = m.text;
    if (!text) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return false;
    }
    *out = text;
    // With all the width bits set the text stays on one line; otherwise a line end is added. Code
    // 5 then gives 17 + 2 = 19 characters.
    if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != FORMAT_MESSAGE_MAX_WIDTH_MASK) *out += "\r\n";
    return true;
  }
  // A caller's string is copied as it stands, and only when inserts are to be ignored, because no
  // insert is ever replaced here.
  if ((flags & FORMAT_MESSAGE_FROM_STRING) && (flags & FORMAT_MESSAGE_IGNORE_INSERTS) && source) {
    *out = static_cast<const char*>(source);
    return true;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Hands text to the caller and returns its length in Ch units without the terminator. 0 means
// failure with the last error set.
template <typename Ch>
DWORD deliver(DWORD flags, const std::basic_string<Ch>& text, Ch* buffer, DWORD size) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // In this mode buffer is really the address of a Ch pointer, passed under the plain type, and it
  // receives the new block. The caller owns the block and frees it with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here size is a minimum, not a limit: a text of 19 characters with size 0 gets 20 units, with
    // size 64 it gets 64. calloc zeroes the block, so the terminator is already in place after the
    // copy.
    size_t units = std::max<size_t>(text.size() + 1, size);
    auto* block = static_cast<Ch*>(std::calloc(units, sizeof(Ch)));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text.data(), text.size() * sizeof(Ch));
    *reinterpret_cast<Ch**>(buffer) = block;
    return DWORD(text.size());
  }
  // The terminator must fit too: 19 characters need a size of 20. A smaller buffer is left
  // untouched rather than given a cut text.
  if (text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(Ch));
  buffer[text.size()] = 0;
  return DWORD(text.size());
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
  std::string text;
  if (!messageText(flags, source, messageId, &text)) return 0;
  return deliver(flags, text, buffer, size);
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*) {
  std::string text;
  std::string narrowSource;
  // messageText reads source as narrow text, so a wide string is converted first. narrowSource is
  // declared outside this block because source points into it until messageText has made its copy.
  if ((flags & FORMAT_MESSAGE_FROM_STRING) && source) {
    narrowSource = win32::narrowFileName(static_cast<const WCHAR*>(source));
    source = narrowSource.c_str();
  }
  if (!messageText(flags, source, messageId, &text)) return 0;
  return deliver(flags, win32::widenFileName(text), buffer, size);
}

// Matches the calloc in deliver, so the blocks it hands out must be released here. Null is
// allowed, and the null result is the Win32 sign of success.
HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}

// ---- C runtime files ----

namespace {

// Sets errno and the Win32 last error of a failed call, as the Windows runtime does.
int crtFail(int err, const std::string& host) {
  // errno is written last, so nothing done while working out the Win32 code can disturb it. The -1
  // lets callers return this call's result directly.
  SetLastError(win32::fileapi::errorFor(err, host));
  errno = err;
  return -1;
}

// The host name of a runtime call's path; false (errno set) for a null or empty path.
bool crtName(const WCHAR* path, std::string* host) {
  // A null path sets errno alone; an empty one goes through crtFail and sets the last error as
  // well.
  if (!path) {
    errno = EINVAL;
    return false;
  }
  *host = win32::hostPath(path);
  if (!path[0]) {
    crtFail(ENOENT, *host);
    return false;
  }
  return true;
}

// Shared body of the two stat calls, whose records differ in the type of st_size. buffer is not
// written until all checks have passed, so a failed call leaves it as it was.
template <typename Record>
int statInto(const WCHAR* path, Record* buffer, bool narrowSize) {
  std::string host;
  struct stat st;
  if (!buffer) {
    errno = EINVAL;
    return -1;
  }
  if (!crtName(path, &host)) return -1;
  if (stat(host.c_str(), &st) != 0) return crtFail(errno, host);
  // The narrow record holds the size in 32 bits, so a file of 2147483648 bytes fails with
  // EOVERFLOW instead of showing a negative size.
  if (narrowSize && st.st_size > INT32_MAX) return crtFail(EOVERFLOW, host);
  // Clears whatever is not assigned below, including any part of the times finer than a second.
  std::memset(buffer, 0, sizeof *buffer);
  buffer->st_dev = uint64_t(st.st_dev);
  buffer->st_ino = uint64_t(st.st_ino);
  // File type and permission bits fit in 16 bits: a plain file with mode 0644 is octal 100644, or
  // 33188.
  buffer->st_mode = static_cast<unsigned short>(st.st_mode);
  buffer->st_nlink = static_cast<short>(st.st_nlink);
  buffer->st_rdev = unsigned(st.st_rdev);
  // Folders report size 0, whatever the host file system says.
  buffer->st_size = decltype(buffer->st_size)(S_ISDIR(st.st_mode) ? 0 : st.st_size);
  buffer->st_atim.tv_sec = st.st_atim.tv_sec;
  buffer->st_mtim.tv_sec = st.st_mtim.tv_sec;
  buffer->st_ctim.tv_sec = st.st_ctim.tv_sec;
  return 0;
}

}  // namespace

int _wstat64i32(const WCHAR* path, struct _stat64i32* buffer) { return statInto(path, buffer, true); }

int _wstat64(const WCHAR* path, struct _stat64* buffer) { return statInto(path, buffer, false); }

int _wremove(const WCHAR* path) {
  std::string host;
  if (!crtName(path, &host)) return -1;
  struct stat st;
  // Folders are refused with EACCES; _wrmdir removes those. lstat does not follow links, so a link
  // to a folder is removed as a link.
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return crtFail(EACCES, host);
  return unlink(host.c_str()) == 0 ? 0 : crtFail(errno, host);
}

int _wmkdir(const WCHAR* path) {
  std::string host;
  if (!crtName(path, &host)) return -1;
  if (mkdir(host.c_str(), 0777) == 0) return 0;
  // Saved at once, since the calls below could change errno before it is restored for the caller.
  int err = errno;
  // CreateDirectory's codes: 183 for an existing name, 3 for a missing parent.
  SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : win32::fileapi::errorFor(err, host));
  errno = err;
  return -1;
}

int _wrmdir(const WCHAR* path) {
  std::string host;
  if (!crtName(path, &host)) return -1;
  return rmdir(host.c_str()) == 0 ? 0 : crtFail(errno, host);
}

// Reports bad arguments through its return value and leaves errno to the caller. A text that is
// too long is cut, and the call still returns 0.
errno_t _wcserror_s(WCHAR* buffer, size_t size, int errnum) {
  if (!buffer || size == 0) return EINVAL;
  char text[256];
  const char* t;
  if (errnum == 0) {
    t = "No error";
  } else {
    t = strerror_r(errnum, text, sizeof text);  // GNU form: returns the text
    // The C library adds the number to unknown codes, as in "Unknown error 9999"; comparing the
    // first 13 characters drops it.
    if (!t || !std::strncmp(t, "Unknown error", 13)) t = "Unknown error";
  }
  std::u16string w = win32::widenFileName(t);
  // Leaves room for the terminator: with size 5, "No error" becomes "No e".
  size_t n = std::min(w.size(), size - 1);
  std::memcpy(buffer, w.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return 0;
}

// ---- C runtime names ----

namespace {

// Skips a null dst, so callers can ask for just some parts. size must be at least 1, or size - 1
// would wrap round.
void copyCut(char* dst, const std::string& s, size_t size) {
  if (!dst) return;
  size_t n = std::min(s.size(), size - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

}  // namespace

// Cuts by position only and never looks at the disk. For C:\dir\a.tar.gz, start is 2, nameStart 7
// and dot 12, which gives "C:", "\dir\", "a.tar" and ".gz".
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  std::string p = path ? path : "";
  size_t start = p.size() >= 2 && p[1] == ':' ? 2 : 0;
  size_t sep = p.find_last_of("\\/");
  size_t nameStart = sep == std::string::npos || sep < start ? start : sep + 1;
  size_t dot = p.rfind('.');
  // A dot before the name belongs to a folder: a.b\c has no extension, so dot moves to the end and
  // ext comes out empty.
  if (dot == std::string::npos || dot < nameStart) dot = p.size();
  copyCut(drive, p.substr(0, start), _MAX_DRIVE);
  copyCut(dir, p.substr(start, nameStart - start), _MAX_DIR);
  copyCut(fname, p.substr(nameStart, dot - nameStart), _MAX_FNAME);
  copyCut(ext, p.substr(dot), _MAX_EXT);
}

char* _fullpath(char* absPath, const char* relPath, size_t maxLength) {
  const char* name = relPath && *relPath ? relPath : ".";
  // With no buffer the call returns the size needed, terminator included, so need can be used
  // directly for malloc and for the limit check.
  DWORD need = GetFullPathNameA(name, 0, nullptr, nullptr);
  if (need == 0) {
    errno = EINVAL;
    return nullptr;
  }
  // A null absPath asks for a new block, which the caller must free; maxLength plays no part then.
  if (!absPath) {
    auto* block = static_cast<char*>(std::malloc(need));
    if (!block) {
      errno = ENOMEM;
      return nullptr;
    }
    GetFullPathNameA(name, need, block, nullptr);
    return block;
  }
  if (need > maxLength) {
    errno = ERANGE;
    return nullptr;
  }
  GetFullPathNameA(name, DWORD(maxLength), absPath, nullptr);
  return absPath;
}

int _chdir(const char* dirName) {
  // Must come before the std::string is built, which may not be made from a null pointer.
  if (!dirName) {
    errno = EINVAL;
    return -1;
  }
  std::string host = win32::hostPath(std::string(dirName));
  if (!*dirName) return crtFail(ENOENT, host);
  return chdir(host.c_str()) == 0 ? 0 : crtFail(errno, host);
}

int64_t _filelengthi64(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

LONG _filelength(int fd) {
  int64_t n = _filelengthi64(fd);
  // A failed query gives -1, which passes this test and is returned with the errno that fstat set.
  if (n > INT32_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  return LONG(n);
}

int _fileno(FILE* stream) {
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  return fileno(stream);
}

// ---- C runtime time ----

__time64_t _time64(__time64_t* t) {
  __time64_t now = __time64_t(time(nullptr));
  if (t) *t = now;
  return now;
}

struct tm* _localtime64(const __time64_t* t) {
  static thread_local struct tm result;
  // Null and times outside 0 to 32535215999 are refused before the conversion.
  if (!t || *t < 0 || *t > 32535215999LL) {
    errno = EINVAL;
    return nullptr;
  }
  time_t v = time_t(*t);
  return localtime_r(&v, &result);
}
