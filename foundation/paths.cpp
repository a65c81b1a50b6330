// Path text, current and temporary folders, unique temporary files.
#include "foundation/paths.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/debugprint.h"
#include "foundation/stringutils.h"
#include "foundation/sysinfo.h"
#include "foundation/unistring.h"
#include "foundation/utf.h"
#include "platform/win32/windows.h"

namespace TUtils {

namespace {

// Edits, splits, joins and compares path text, and asks Windows for folders and new temporary
// files. Splitting, joining and comparing first run their input through normalizePath, which folds
// separators and hands over to canonicalizePath, so later steps need to look only for '\'. The
// char-buffer functions edit in place instead, and a text not terminated within its size is left
// alone. createUniqueTempFile draws names from TempNameGenerator until Windows accepts one as new.
bool isSep(char c) { return c == '\\' || c == '/'; }

bool isDrive(const std::string& c) {
  return c.size() == 2 && c[1] == ':' && std::isalpha(static_cast<unsigned char>(c[0]));
}

// A null CharString becomes "", because building a std::string from a null pointer is undefined.
std::string normalized(const char* path) {
  CharString n = normalizePath(path);
  return n.ptr() ? n.ptr() : "";
}

// The characters of text up to its terminator, or -1 when it is not terminated within size.
int terminatedLength(const char* text, int size) {
  // A negative size has to stop here: cast to size_t it would become a huge limit.
  if (!text || size < 1) return -1;
  int n = int(strnlen(text, size_t(size)));
  return n < size ? n : -1;
}

}  // namespace

// ---- Normalising ----

CharString normalizePath(const char* path) {
  if (!path || !*path) return CharString("");
  std::string out;
  const char* p = path;
  if (isSep(p[0]) && isSep(p[1])) {
    out = "\\\\";
    p += 2;
  }
  while (*p) {
    if (isSep(*p)) {
      out += '\\';
      while (isSep(*p)) p++;
    } else {
      out += *p++;
    }
  }
  CharString result(out.c_str());
  canonicalizePath(result);
  return result;
}

// Splits at '\', then rebuilds the path on a stack of kept components. It expects '/' to be
// converted already, as normalizePath does; a '/' here counts as an ordinary character.
void canonicalizePath(CharString& path) {
  if (!path.ptr()) return;
  const std::string s = path.ptr();
  std::string prefix;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\')
    prefix = "\\\\";
  else if (!s.empty() && s[0] == '\\')
    prefix = "\\";
  i = prefix.size();

  std::vector<std::string> parts;  // the components after the prefix; a final "" is a final '\'
  for (size_t j = i;; j++) {
    if (j == s.size() || s[j] == '\\') {
      parts.push_back(s.substr(i, j - i));
      i = j + 1;
      if (j == s.size()) break;
    }
  }
  if (parts.size() == 1 && parts[0].empty()) parts.clear();  // nothing after the prefix

  std::vector<std::string> out;
  // ".." removes the component before it, unless there is none, it is "..", or a drive.
  auto dropPrevious = [&]() {
    // For C:\.. the stack holds only "C:", which must stay, so the ".." is kept and the path is
    // unchanged.
    if (out.empty() || out.back() == ".." || (out.size() == 1 && prefix.empty() && isDrive(out.back()))) return false;
    out.pop_back();
    return true;
  };
  for (size_t k = 0; k < parts.size(); k++) {
    const std::string& c = parts[k];
    const bool last = k + 1 == parts.size();
    const bool afterSeparator = k > 0 || !prefix.empty();
    if (c == ".") {
      if (last && !afterSeparator) out.push_back(c);  // the path "." itself
      continue;
    }
    if (c == "..") {
      if (!dropPrevious()) out.push_back(c);
      continue;
    }
    if (c.empty() && last && !(k > 0 && parts[k - 1].empty())) continue;  // a single final '\'
    out.push_back(c);
  }
  std::string result = prefix;
  for (size_t k = 0; k < out.size(); k++) result += (k ? "\\" : "") + out[k];
  path = result.c_str();
}

void removeTrailingSeparators(char* path, int size) {
  int n = terminatedLength(path, size);
  while (n > 1 && isSep(path[n - 1])) path[--n] = 0;
}

// n + 1 < size reserves the terminator's byte at each step, so a long name is cut: "a" plus
// "\b.txt" with size 5 gives "a\b.". A leading separator of name is skipped even when folder is
// empty.
void appendPath(char* folder, const char* name, int size) {
  int n = terminatedLength(folder, size);
  if (n < 0 || !name) return;
  if (n > 0 && !isSep(folder[n - 1]) && *name && n + 1 < size) folder[n++] = '\\';
  if (isSep(*name)) name++;
  while (*name && n + 1 < size) folder[n++] = *name++;
  folder[n] = 0;
}

void ensureTrailingSeparator(char* path, int size) {
  int n = terminatedLength(path, size);
  // Two bytes are needed, for the '\' and the moved terminator: a text of 3 characters needs size
  // 5.
  if (n < 1 || isSep(path[n - 1]) || n + 1 >= size) return;
  path[n] = '\\';
  path[n + 1] = 0;
}

int unifySeparators(char* path, char separator) {
  if (!path) return 0;
  if (!separator) separator = '\\';
  int changed = 0;
  for (char* p = path; *p; p++)
    if (isSep(*p) && *p != separator) {
      *p = separator;
      changed++;
    }
  // Starting at path + 1 spares a leading "\\"; the test on *path keeps that start inside the
  // text. max keeps a negative result out of the count.
  if (*path) changed += std::max(squeeze(path + 1, separator, nullptr, 0), 0);
  return changed;
}

int cleanPath(char* path) {
  if (!path) return 0;
  int total = trimSpaces(path);
  total += std::max(replaceChars(path, "/", '\\'), 0);
  if (*path) total += std::max(squeeze(path + 1, '\\', nullptr, 0), 0);
  // White space directly before a separator.
  char* out = path;
  for (char* p = path; *p; p++) {
    if (*p == '\\') {
      while (out > path && std::isspace(static_cast<unsigned char>(out[-1]))) {
        out--;
        total++;
      }
    }
    *out++ = *p;
  }
  *out = 0;
  if (*path) total += std::max(squeeze(path + 1, '\\', nullptr, 0), 0);
  return total;
}

void sanitizeName(const char* src, char* dst, int dstSize) {
  if (!dst || dstSize < 1) return;
  int n = 0;
  for (const char* p = src ? src : ""; *p && n + 1 < dstSize; p++) {
    // Works byte by byte, so a two-byte UTF-8 letter gives "__". The c < 128 test keeps the locale
    // from admitting other letters.
    unsigned char c = static_cast<unsigned char>(*p);
    dst[n++] = (c < 128 && std::isalnum(c)) ? char(c) : '_';
  }
  dst[n] = 0;
}

// ---- Splitting and joining ----

CharString getFileFolder(const char* path) {
  // Normalising drops a final '\', so "a\b\" has the folder "a" and the file name "b".
  std::string n = normalized(path);
  size_t sep = n.rfind('\\');
  if (sep == std::string::npos) return CharString();
  return CharString(n.substr(0, sep).c_str());
}

CharString getFileName(const char* path) {
  std::string n = normalized(path);
  size_t sep = n.rfind('\\');
  return CharString(sep == std::string::npos ? n.c_str() : n.c_str() + sep + 1);
}

CharString getFileExtension(const char* path) {
  CharString name = getFileName(path);
  const char* dot = name.ptr() ? std::strrchr(name.ptr(), '.') : nullptr;
  return dot ? CharString(dot + 1) : CharString();
}

CharString replaceExtension(const CharString& name, const CharString& ext) {
  if (!name.ptr()) return name;
  std::string s = name.ptr();
  // Stops at index 1, so the dot of ".profile" is not an extension dot here, although
  // getFileExtension returns "profile" for it. A dot at the very end or right after a separator
  // also leaves name unchanged.
  for (size_t i = s.size(); i-- > 1;) {
    if (s[i] != '.' && !isSep(s[i])) continue;
    // The first '.', '/' or '\' from the end decides.
    if (s[i] == '.' && i + 1 < s.size() && !isSep(s[i - 1]))
      return CharString(ext.empty() ? s.substr(0, i).c_str() : (s.substr(0, i + 1) + ext.ptr()).c_str());
    break;
  }
  return name;
}

CharString makeAbsolutePath(const char* baseFolder, const char* path) {
  bool noBase = !baseFolder || !*baseFolder, noPath = !path || !*path;
  if (noBase) return normalizePath(path);
  if (noPath) return normalizePath(baseFolder);
  if (isAbsolutePath(path)) return normalizePath(path);
  if (isSep(path[0])) {
    // A rooted path ("\\x", "/x") names a folder from the root of the base's drive, not
    // one below the base folder; Linux file names all come in this form.
    bool drive = baseFolder[0] && baseFolder[1] == ':';
    CharString rooted(((drive ? std::string(baseFolder, 2) : std::string()) + normalized(path)).c_str());
    canonicalizePath(rooted);
    return rooted;
  }
  // Both halves are normalised alone, so a leading ".." of path meets the base only now: C:\a with
  // ..\b joins to C:\a\..\b and resolves to C:\b.
  CharString joined((normalized(baseFolder) + "\\" + normalized(path)).c_str());
  canonicalizePath(joined);
  return joined;
}

bool pathsEqual(const char* a, const char* b) {
  if (!a || !b) return a == b;
  // Without this test "a\..", which normalises to an empty text, would equal "".
  if (!*a || !*b) return *a == *b;
  return strcasecmp(normalized(a).c_str(), normalized(b).c_str()) == 0;
}

bool copyPathIfExists(char* out, int outSize, const char* path) {
  if (!path || !*path || !out || outSize < 1) return false;
  UniString name(path);
  if (GetFileAttributesW(name.getWide()) == INVALID_FILE_ATTRIBUTES) return false;
  copyStringBounded(out, path, outSize);
  return true;
}

// ---- Folders ----

CharString getCurrentFolder() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return CharString();
  std::vector<WCHAR> buf(n);
  DWORD got = GetCurrentDirectoryW(n, buf.data());
  // The first call counts the terminator, the second does not: C:\a gives 5, then 4. A result of n
  // or more means the folder changed to a longer one in between.
  if (got == 0 || got >= n) return CharString();
  return UniString(buf.data()).getCharString();
}

void detail::readTempFolder(char* out) {
  DWORD n = GetTempPathW(0, nullptr);
  if (n > 0) {
    std::vector<WCHAR> wide(n);
    if (GetTempPathW(n, wide.data()) == n - 1) {
      int bytes = utf16ToUtf8(wide.data(), nullptr, 0);
      // This call only measures; the limit keeps the terminator written at out[bytes] inside the
      // 1041 bytes.
      if (bytes < 1040) {
        utf16ToUtf8(wide.data(), out, 1041);
        out[bytes] = 0;
        return;
      }
    }
  }
  std::strcpy(out, "C:\\Temp\\");
}

const char* getTempFolder() {
  static char folder[1041];
  static std::once_flag once;
  std::call_once(once, [] { detail::readTempFolder(folder); });
  return folder;
}

// The current folder belongs to the whole process, so relative paths in other threads change
// meaning too. Failures after the first test leave folder untouched.
bool chdirToFileFolder(const char* fileName, char* folder, int size) {
  if (!fileName || !*fileName) {
    if (folder && size > 0) folder[0] = 0;
    return false;
  }
  char full[1000], drive[_MAX_DRIVE], dir[_MAX_DIR], joined[260], absolute[260];
  DWORD n = GetFullPathNameA(fileName, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return false;
  _splitpath(full, drive, dir, nullptr, nullptr);
  if (safeSnprintf(joined, sizeof joined, "%s%s", drive, dir) < 0) return false;
  if (!_fullpath(absolute, joined, sizeof absolute) || _chdir(absolute) != 0) return false;
  if (folder && size > 0) copyStringBounded(folder, absolute, size);
  return true;
}

// ---- Temporary files ----

namespace {
const uint64_t kTempMultiplier = 0x6A5D39EAE116586DULL;

// Each step can be undone, so different inputs give different results and only zero gives zero.
uint64_t xorshift(uint64_t x) {
  x ^= x >> 20;
  x ^= x << 41;
  x ^= x >> 5;
  return x;
}
}  // namespace

TempNameGenerator::TempNameGenerator(uint64_t seed)
    : state_(xorshift(seed ^ 0x38ECAC5FB3251675ULL) * kTempMultiplier) {}

uint64_t TempNameGenerator::draw() {
  state_ = xorshift(state_);  // the state keeps the value before the multiplication
  return state_ * kTempMultiplier;
}

// Writes r in base 36, lowest digit first, without a terminator: 37 gives "bbaaaaa".
void TempNameGenerator::nextName(char out[7]) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t r = draw();
  for (int k = 0; k < 7; k++) {
    out[k] = kAlphabet[r % 36];
    r /= 36;
  }
}

bool createUniqueTempFile(CharString& out, const char* prefix, const char* suffix) {
  std::string name = std::string(prefix ? prefix : "") + "0000000" + (suffix ? suffix : "");
  size_t at = prefix ? std::strlen(prefix) : 0;
  // The seed counts whole seconds, so calls within one second draw the same names; the later one
  // moves on when CREATE_NEW refuses a taken name.
  TempNameGenerator names(uint64_t(_time64(nullptr)));
  for (int attempt = 0; attempt < 280000; attempt++) {
    // Overwrites just the seven zeros between prefix and suffix. The prefix must carry the folder,
    // or the file lands in the current one.
    names.nextName(&name[at]);
    UniString wide(name.c_str());
    HANDLE h = CreateFileW(wide.getWide(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // The empty file stays on disk and reserves the name; deleting it is up to the caller.
      CloseHandle(h);
      out = name.c_str();
      return true;
    }
    // Only a name that is taken is worth another try; a missing folder stays missing.
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  out = CharString();
  return false;
}

}  // namespace TUtils
