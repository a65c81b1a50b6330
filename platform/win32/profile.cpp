// Initialisation files over UTF-8 text files.
#include "platform/win32/profile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/messages_internal.h"
#include "platform/win32/text.h"

namespace {

// The first call returns the size including the closing NUL, so the text is n - 1 bytes long. The
// second call writes that NUL over the string's own terminator. A null pointer or a failed
// conversion gives an empty string.
std::string narrow(LPCWSTR s) {
  if (!s) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Folds ASCII letters only. The bytes of other UTF-8 characters stay as they are, so section and
// key names with accented letters match only in the same case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A file that can't be opened gives no lines: lookups then find nothing, and a write starts from
// an empty file.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "[name]" gives the name; other lines nothing.
bool sectionName(const std::string& line, std::string* name) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = trim(t.substr(1, t.size() - 2));
  return true;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines whose first visible
// character is ';' are comments and give false.
bool keyOf(const std::string& line, std::string* key, std::string* value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos || trim(line).rfind(';', 0) == 0) return false;
  *key = trim(line.substr(0, eq));
  if (value) *value = trim(line.substr(eq + 1));
  return true;
}

// The first matching key wins, and a section that appears twice is searched in both places. keyOf
// fills *value for each key it passes, so after a false result *value may hold another key's text
// and must not be used.
bool findValue(LPCWSTR section, LPCWSTR key, LPCWSTR fileName, std::string* value) {
  if (!section || !key || !fileName) return false;
  const std::string want = lower(narrow(section)), wantKey = lower(narrow(key));
  bool inSection = false;
  for (const std::string& line : readLines(win32::hostPath(fileName))) {
    std::string name, k;
    if (sectionName(line, &name)) {
      inSection = lower(name) == want;
    } else if (inSection && keyOf(line, &k, value) && lower(k) == wantKey) {
      return true;
    }
  }
  return false;
}

}  // namespace

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  std::string value;
  if (!findValue(section, key, fileName, &value)) return static_cast<UINT>(defaultValue);
  int v = 0;
  // Reads leading digits only: "12abc" gives 12, while "abc" or an empty value gives the default.
  if (std::sscanf(value.c_str(), "%d", &v) != 1) return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(v);
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
  if (!buffer || size == 0) return 0;
  std::string value;
  const std::u16string text = findValue(section, key, fileName, &value) ? win32::wideText(value.c_str())
                              : defaultValue                            ? std::u16string(defaultValue)
                                                                        : std::u16string();
  // One unit is kept for the terminator: "hello" with size 4 stores "hel" and returns 3.
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// Rebuilds the whole file in memory, then overwrites it. A null key removes the section, and a
// null value removes the key. Kept lines stay in order, but all line ends become CRLF.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section || !fileName) return FALSE;
  const std::string path = win32::hostPath(fileName);
  std::vector<std::string> lines = readLines(path);
  const std::string want = lower(narrow(section)), wantKey = lower(narrow(key));
  const std::string entry = narrow(key) + "=" + narrow(value);
  std::vector<std::string> out;
  bool inSection = false, found = false, done = false;
  for (const std::string& line : lines) {
    std::string name, k;
    if (sectionName(line, &name)) {
      // The key goes at the end of its section when it was not there.
      if (inSection && !done && key && value) {
        out.push_back(entry);
        done = true;
      }
      inSection = lower(name) == want;
      found = found || inSection;
      if (inSection && !key) continue;  // the section goes
    } else if (inSection) {
      if (!key) continue;
      if (keyOf(line, &k, nullptr) && lower(k) == wantKey) {
        if (value && !done) out.push_back(entry);
        // Set for a removal too, so that nothing is added later. Further duplicates of the key are
        // dropped, leaving one entry at the place of the first.
        done = true;
        continue;
      }
    }
    out.push_back(line);
  }
  // Reached with the key still unplaced when its section runs to the end of the file or doesn't
  // exist; only the latter needs a new header.
  if (key && value && !done) {
    if (!found) out.push_back("[" + narrow(section) + "]");
    out.push_back(entry);
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  for (const std::string& line : out) f << line << "\r\n";
  return f.good() ? TRUE : FALSE;
}
