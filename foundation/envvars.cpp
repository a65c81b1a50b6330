// Environment references, replace-all and setting variables.
#include "foundation/envvars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/utf.h"
#include "platform/win32/windows.h"

namespace TUtils {

int findVarReference(const char* text, const char** start, const char** end) {
  const char* s = nullptr;
  const char* e = text ? std::strchr(text, '}') : nullptr;
  if (e) {
    for (const char* p = std::strstr(text, "${"); p && p < e; p = std::strstr(p + 1, "${")) s = p;
  }
  if (!s) e = nullptr;
  if (start) *start = s;
  if (end) *end = e;
  return s ? 1 : 0;
}

void expandEnvVars(CharString& text) {
  for (int pass = 0; pass < kMaxEnvVarPasses && text.length() <= kMaxEnvVarTextLength; pass++) {
    const char *start, *end;
    if (!findVarReference(text.ptr(), &start, &end)) return;
    std::string name(start + 2, size_t(end - start - 2));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    CharString reference(start, int(end - start + 1));
    replaceAll(text, reference, CharString(value ? value : ""));
  }
}

void replaceAll(CharString& str, const CharString& what, const CharString& with) {
  if (!str.ptr() || what.empty()) return;
  // One left-to-right scan over a view; strstr per match would rescan the tail each time.
  std::string_view text(str.ptr()), w(what.ptr());
  std::string result;
  size_t cursor = 0;
  for (size_t p = text.find(w); p != std::string_view::npos; p = text.find(w, cursor)) {
    result.append(text, cursor, p - cursor);
    if (with.ptr()) result.append(with.ptr());
    cursor = p + w.size();
  }
  if (cursor == 0) return;  // nothing found
  result.append(text.substr(cursor));
  str = result.c_str();
}

void replaceInBuffer(char* buf, int bufSize, const char* what, const char* with) {
  if (!buf || bufSize < 1 || !what || !*what) return;
  if (!with) with = "";
  buf[bufSize - 1] = 0;  // a text not terminated within the buffer is cut at its last byte
  if (!*buf) return;
  const int64_t W = int64_t(std::strlen(what)), R = int64_t(std::strlen(with));
  const int64_t last = bufSize - 1;  // index of the buffer's last byte
  for (char* p = std::strstr(buf, what); p;) {
    const int64_t at = p - buf;
    if (W == R) {
      std::memcpy(p, with, size_t(R));
    } else {
      const int64_t tail = int64_t(std::strlen(p + W)) + 1;  // with the terminator
      const int64_t n = std::min(tail, last - at - R);
      if (n >= 1) {
        std::memmove(p + R, p + W, size_t(n));
        std::memcpy(p, with, size_t(R));
        buf[at + R + n - (n == tail ? 1 : 0)] = 0;
      } else {
        std::memcpy(p, with, size_t(std::min(R, last - at)));
        buf[last] = 0;
      }
    }
    const int64_t next = at + R;
    if (next >= int64_t(std::strlen(buf))) break;
    p = std::strstr(buf + next, what);
  }
}

int setEnv(const char* name, const char* value) {
  if (!name || !*name) return -1;
  if (!value) value = "";
  // On the heap: the texts come from the caller and may be long.
  std::vector<WCHAR> wname(size_t(utf8ToUtf16(name, nullptr, 0)) + 2);
  std::vector<WCHAR> wvalue(size_t(utf8ToUtf16(value, nullptr, 0)) + 2);
  utf8ToUtf16(name, wname.data(), int(wname.size()));
  utf8ToUtf16(value, wvalue.data(), int(wvalue.size()));
  return _wputenv_s(wname.data(), wvalue.data());
}

}  // namespace TUtils
