// File operations and system error texts.
#include "foundation/fileops.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debugprint.h"
#include "foundation/unistring.h"
#include "foundation/utf.h"
#include "platform/win32/replacementfile.h"
#include "platform/win32/text.h"
#include "platform/win32/windows.h"

namespace TUtils {

namespace {

// The UTF-16 form of a UTF-8 name (null counts as empty).
class WideName {
 public:
  explicit WideName(const char* name) : text_(name ? name : "") {}
  // Callers keep the WideName in a local variable, so it lives for the whole system call that uses
  // the pointer.
  const WCHAR* get() { return text_.getWide(); }

 private:
  UniString text_;
};

bool emptyName(const char* s) { return !s || !*s; }

ErrorCode winError(const char* name, DWORD code) {
  // The system text goes through "%s" so that a percent sign in it is not taken as a format.
  return ErrorCode(name, int(code), "%s", getWinErrorMessage(int(code)).ptr());
}

ErrorCode winError(const char* name, DWORD code, const char* subject) {
  return ErrorCode(name, int(code), "%s %s", subject, getWinErrorMessage(int(code)).ptr());
}

// format must contain exactly one %s, which receives the text of err.
ErrorCode errnoError(const char* name, int err, const char* format = "%s") {
  return ErrorCode(name, err, format, getErrnoMessage(err).ptr());
}

// The code -1 marks a refusal made here, not an error number from the system.
ErrorCode emptyArgument(const char* name) { return ErrorCode(name, -1, "Empty string argument"); }

}  // namespace

CharString getWinErrorMessage(int code) {
  if (code == 0) return CharString();
  char prefix[32];
  // The number goes first and stays even when the system has no text for the code.
  safeSnprintf(prefix, sizeof prefix, "(%i) ", code);
  CharString text(prefix);
  WCHAR* system = nullptr;
  // With the allocate flag the system stores the address of its own buffer in the pointer passed,
  // hence the cast and the LocalFree below. Ignoring inserts lets messages with placeholders be
  // fetched without arguments.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(code), 1033, reinterpret_cast<LPWSTR>(&system), 0, nullptr);
  if (n > 0 && system) text.append(system);
  if (system) LocalFree(system);
  return text;
}

CharString formatWinError(int code) { return getWinErrorMessage(code); }

CharString getErrnoMessage(int errnum) {
  char prefix[128];
  safeSnprintf(prefix, sizeof prefix, "(%i) ", errnum);
  CharString text(prefix);
  // For 0 the result is just the prefix "(0) ".
  if (errnum != 0) {
    WCHAR wide[128];
    char utf8[128];
    if (_wcserror_s(wide, 128, errnum) == 0) {
      int n = utf16ToUtf8(wide, utf8, sizeof utf8);
      // The index is limited to 127 so that the terminator lands inside the buffer.
      utf8[n < int(sizeof utf8) ? n : int(sizeof utf8) - 1] = 0;
      text.append(utf8);
    }
  }
  return text;
}

ErrorCode recycleFileOS(const char* fileName) {
  const char* op = "TUtils::recycleFileOS";
  if (emptyName(fileName)) return emptyArgument(op);
  // The shell wants the list of names ended by a second terminator.
  WCHAR names[MAX_PATH] = {};
  int units = utf8ToUtf16(fileName, nullptr, 0);
  // Two units are reserved for the two terminators, which the zero-filled array supplies.
  if (units > MAX_PATH - 2) return ErrorCode(op, -1, "Path length exceeds MAX_PATH");
  utf8ToUtf16(fileName, names, MAX_PATH - 1);
  SHFILEOPSTRUCTW shell = {};
  shell.wFunc = FO_DELETE;
  shell.pFrom = names;
  shell.fFlags = FOF_NOERRORUI | FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT;  // 0x0454
  int r = SHFileOperationW(&shell);
  if (r == 0) return ErrorCode();
  DWORD err = GetLastError();
  // Falls back on the shell's own result when no last error is set, so a failure still carries a
  // nonzero code.
  return winError(op, err ? err : DWORD(r));
}

ErrorCode deleteFile(const char* fileName) {
  WideName name(fileName);
  if (DeleteFileW(name.get())) return ErrorCode();
  return winError("TUtils::deleteFile", GetLastError());
}

ErrorCode moveFileOS(const char* src, const char* dst) {
  WideName from(src), to(dst);
  if (MoveFileW(from.get(), to.get())) return ErrorCode();
  // The error code is read before the wide names are destroyed, so their cleanup cannot change it.
  return winError("TUtils::moveFileOS", GetLastError(), src ? src : "");
}

ErrorCode copyFileOS(const char* src, const char* dst) {
  WideName from(src), to(dst);
  // FALSE allows an existing destination to be overwritten.
  if (CopyFileW(from.get(), to.get(), FALSE)) return ErrorCode();
  return winError("TUtils::copyFileOS", GetLastError(), src ? src : "");
}

ErrorCode copyFile(const char* src, const char* dst) {
  const char* op = "TUtils::copyFile";
  // The source is opened first, so a missing source is reported before anything is done at the
  // destination.
  FILE* in = uniFopen(src ? src : "", "rb");
  if (!in) return errnoError(op, errno, "Open error %s");
  // Refused onto the source itself (also under a second name): nothing would be copied.
  struct _stat64 a, b;
  WideName from(src), to(dst);
  // Equal device and file numbers mean the same file. A file number of 0 is treated as no
  // identity, and the comparison is then skipped.
  if (_wstat64(from.get(), &a) == 0 && _wstat64(to.get(), &b) == 0 && a.st_ino != 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    fclose(in);
    return errnoError(op, EINVAL, "Open error %s");
  }
  // The copy is written beside the destination and takes its place when complete, so a failed
  // copy never costs the file that was there.
  win32::ReplacementFile out;
  if (int err = out.open(win32::hostPath(std::string(dst ? dst : "")))) {
    fclose(in);
    return errnoError(op, err, "Open error %s");
  }
  ErrorCode result;
  char buf[1024];
  for (;;) {
    // A short block is either the end or an error, which ferror tells apart. A 2500-byte file
    // arrives as 1024, 1024, 452 and then 0, which ends the loop.
    size_t got = fread(buf, 1, sizeof buf, in);
    if (got < sizeof buf && ferror(in)) {
      result = errnoError(op, errno ? errno : EIO, "Read error %s");
      break;
    }
    if (got == 0) break;
    // Cleared so that a failed write does not report a value left by an earlier call; if it stays
    // 0, EIO is used.
    errno = 0;
    // A short write without the stream's error flag is not an error.
    if (fwrite(buf, 1, got, out.stream()) < got && ferror(out.stream())) {
      result = errnoError(op, errno ? errno : EIO, "Write error %s");
      break;
    }
  }
  fclose(in);
  if (result.error()) {
    // A copy that failed part-way onto a new name stays there as far as it was written; an
    // old destination stays as it was.
    out.keepWritten();
    return result;
  }
  // Reached only after the whole source was copied; until the commit succeeds the copy has not
  // replaced the destination.
  if (int err = out.commit()) result = errnoError(op, err, "Write error %s");
  return result;
}

// Creates the levels that end in a separator, from the top down. "C:\a\b" makes only C:\a, since
// the last part is taken as a file name, while "C:\a\b\" makes both.
ErrorCode createPath(const char* path) {
  const char* op = "TUtils::createPath";
  if (emptyName(path)) return emptyArgument(op);
  char buf[1024];
  size_t n = strnlen(path, sizeof buf);
  if (n >= MAX_PATH) return ErrorCode(op, -1, "Path length exceeds MAX_PATH");
  // The length check above guarantees that the text and its terminator fit.
  std::memcpy(buf, path, n + 1);
  for (char* p = buf; *p; p++)
    if (*p == '/') *p = '\\';

  size_t start = 0;
  // Roots are not created: scanning starts after "C:\", or after the server name of a
  // "\\server\share" path.
  if (n >= 3 && buf[1] == ':' && buf[2] == '\\') {
    start = 2;
  } else if (n >= 3 && buf[0] == '\\' && buf[1] == '\\') {
    start = 2;
    while (start < n && buf[start] != '\\') start++;  // past the server name
  }
  while (start < n && buf[start] == '\\') start++;

  // The first failure since the last level that succeeded. A later success clears it, because a
  // parent may be refused, for example for lack of rights, although the folders below it exist.
  DWORD remembered = 0;
  size_t rememberedLength = 0;
  for (size_t i = start; i < n; i++) {
    if (buf[i] != '\\') continue;
    // i is below n, so i + 1 is at most the terminator. The character is put back after the
    // attempt, and the next level then sees the full path again.
    char kept = buf[i + 1];
    buf[i + 1] = 0;  // the level, with its trailing separator
    DWORD code = 0;
    if (!isDirectory(buf)) {
      WideName level(buf);
      if (!CreateDirectoryW(level.get(), nullptr)) code = GetLastError();
    }
    if (code == 0 || code == ERROR_ALREADY_EXISTS) {
      remembered = 0;
    } else if (remembered == 0) {
      remembered = code;
      rememberedLength = i + 1;
    }
    buf[i + 1] = kept;
  }
  if (remembered == 0) return ErrorCode();
  // Cuts the path to the level that failed, which the error text then names.
  buf[rememberedLength] = 0;
  return winError(op, remembered, buf);
}

ErrorCode uniRemoveFile(const char* fileName) {
  if (emptyName(fileName)) return emptyArgument("TUtils::uniRemoveFile");
  WideName name(fileName);
  if (_wremove(name.get()) == 0) return ErrorCode();
  return errnoError("TUtils::uniRemoveFile", errno);
}

ErrorCode uniRemoveDir(const char* folder) {
  if (emptyName(folder)) return emptyArgument("TUtils::uniRemoveDir");
  WideName name(folder);
  if (_wrmdir(name.get()) == 0) return ErrorCode();
  return errnoError("TUtils::uniRemoveDir", errno);
}

ErrorCode uniMakeDir2(const char* folder) {
  WideName name(folder);
  if (_wmkdir(name.get()) == 0) return ErrorCode();
  // Both error values are saved before isDirectory, whose own system calls could change them. The
  // record carries errno as its code but the text of the system error.
  int err = errno;
  DWORD code = GetLastError();
  // "Already exists" is success only for a folder: a file of that name is an error.
  if (code == ERROR_ALREADY_EXISTS && isDirectory(folder)) return ErrorCode();
  return ErrorCode("TUtils::uniMakeDir2", err, "%s", getWinErrorMessage(int(code)).ptr());
}

bool uniMakeDir(const char* folder) { return !uniMakeDir2(folder).error(); }

bool uniFileExists(const char* path) {
  WideName name(path);
  // True for folders too; a path whose attributes cannot be read counts as missing.
  return GetFileAttributesW(name.get()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const char* path) {
  WideName name(path);
  DWORD a = GetFileAttributesW(name.get());
  // The invalid value has all bits set, so the folder bit alone would also be found for a missing
  // path.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
bool statOf(const char* path, struct _stat64* st) {
  WideName name(path);
  return _wstat64(name.get(), st) == 0;
}
}  // namespace

int64_t uniFileSize(const char* path) {
  struct _stat64 st;
  // 0 stands for an empty file as well as for one that cannot be queried.
  return statOf(path, &st) ? st.st_size : 0;
}

int64_t uniFileModTime(const char* path) {
  struct _stat64 st;
  return statOf(path, &st) ? st.st_mtime : 0;
}

int64_t uniFileAccessTime(const char* path) {
  struct _stat64 st;
  return statOf(path, &st) ? st.st_atime : 0;
}

bool setFileModTime(const char* path, int64_t t) {
  const int64_t kEpoch = 116444736000000000LL;  // 100-ns ticks from 1601 to 1970
  // Keeps t * 10000000 + kEpoch between 0 and INT64_MAX, so the sum below cannot overflow. The
  // lowest time accepted is -11644473600, the start of 1601.
  if (t < -kEpoch / 10000000 || t > (INT64_MAX - kEpoch) / 10000000) return false;
  WideName name(path);
  HANDLE h = CreateFileW(name.get(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);  // folders open too
  if (h == INVALID_HANDLE_VALUE) return false;
  // t = 0 gives kEpoch itself, and each second adds 10000000 ticks; the two halves are then stored
  // separately.
  uint64_t ticks = uint64_t(t * 10000000 + kEpoch);
  FILETIME ft;
  ft.dwLowDateTime = DWORD(ticks);
  ft.dwHighDateTime = DWORD(ticks >> 32);
  // The null arguments leave the creation and access times as they are.
  BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  return ok != FALSE;
}

// Asks the descriptor below the stream, so bytes still in the stream's write buffer are not
// counted until they are flushed.
int64_t fileLength(FILE* f) { return f ? _filelengthi64(_fileno(f)) : -1; }

}  // namespace TUtils
