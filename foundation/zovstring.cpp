// The fluid-simulation plug-in's byte string.
#include "foundation/zovstring.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/utf.h"
#include "platform/win32/crt.h"

// Keeps a byte text in one heap block behind its header, so the object itself is a single pointer.
// Each constructor obtains a block through reserve before anything reads the header, because
// capacity and length lie in front of the text. Assignment and formatting end in setText and
// appending in appendBytes; both call ensureRoom, which calls reserve when the block is too small.
// Growth moves the block, so a pointer from c_str is good only until the next change. The UTF-16
// copy hangs from the header and is rebuilt on request, not kept in step with the text.
ZovString::ZovString() : data_(nullptr) { reserve(0); }

ZovString::ZovString(const char* s) : ZovString() { assign(s); }

ZovString::ZovString(const WCHAR* ws) : ZovString() { assign(ws); }

ZovString::ZovString(const ZovString& other) : data_(nullptr) {
  reserve(other.length());
  setText(other.data_, other.length());
}

ZovString ZovString::formatted(const char* fmt, ...) {
  ZovString r;
  va_list args;
  va_start(args, fmt);
  r.formatV(fmt, args);
  va_end(args);
  return r;
}

ZovString::~ZovString() {
  // The pointer to the wide copy lies inside the block, so the copy goes first.
  delete[] header()->wide;
  delete[](data_ - sizeof(Header));
}

ZovString& ZovString::operator=(const ZovString& other) {
  if (this != &other) setText(other.data_, other.length());
  return *this;
}

void ZovString::reserve(int n) {
  // The null test comes first because capacity() reads the header, which a string under
  // construction does not have yet.
  if (data_ && n < capacity()) return;
  int64_t need = std::max(n, 0);
  // The 17 is the 16-byte header plus the terminator. For n = 100 the block is 117 + 14 = 131
  // bytes and the capacity 114; for n = 0 it is 19 bytes and the capacity 2.
  int64_t size = need + 17 + (need + 17) / 8;
  if (size - 17 > INT32_MAX)
    throw TUtils::ExceptionMsg("[ZovString] %lld characters do not fit a string", (long long)n);
  char* block = new char[size_t(size)];
  Header* h = reinterpret_cast<Header*>(block);
  size_t kept = 0;
  if (data_) {
    // Header, text and terminator move together. The wide pointer moves with them, so the old
    // block is released without deleting the copy. Bytes beyond length are not carried over.
    kept = sizeof(Header) + size_t(length()) + 1;
    std::memcpy(block, data_ - sizeof(Header), kept);
    delete[](data_ - sizeof(Header));
  } else {
    h->wide = nullptr;
    h->length = 0;
  }
  // The spare room is zeroed, so that no byte of the block is ever undefined.
  std::memset(block + kept, 0, size_t(size) - kept);
  h->capacity = int32_t(size - 17);
  data_ = block + sizeof(Header);
}

// Afterwards the capacity is greater than n, so the terminator at index n fits. The 64-bit
// argument lets callers pass a sum of two lengths without overflow.
void ZovString::ensureRoom(int64_t n) {
  if (n > INT32_MAX) throw TUtils::ExceptionMsg("[ZovString] %lld characters do not fit a string", (long long)n);
  if (n >= capacity()) reserve(int(n));
}

// Compares addresses as integers, since ordering pointers into unrelated blocks is not defined.
// The upper bound is inclusive: it is the last byte of the block.
bool ZovString::ownsPointer(const char* p) const {
  auto a = reinterpret_cast<uintptr_t>(p), block = reinterpret_cast<uintptr_t>(data_ - sizeof(Header));
  return a >= block && a <= block + sizeof(Header) + size_t(capacity());
}

void ZovString::setText(const char* s, int64_t n) {
  if (ownsPointer(s)) {
    std::string copy(s, size_t(n));  // the block may move while growing
    setText(copy.data(), n);
    return;
  }
  ensureRoom(n);
  if (n > 0) std::memcpy(data_, s, size_t(n));
  data_[n] = 0;
  header()->length = int32_t(n);
}

// Appending a string to itself arrives here with a pointer into the block, which growth would
// release, so those bytes are copied aside first.
void ZovString::appendBytes(const char* s, int64_t n) {
  if (n <= 0) return;
  if (ownsPointer(s)) {
    std::string copy(s, size_t(n));
    appendBytes(copy.data(), n);
    return;
  }
  int64_t len = length();
  ensureRoom(len + n);
  std::memcpy(data_ + len, s, size_t(n));
  data_[len + n] = 0;
  header()->length = int32_t(len + n);
}

const WCHAR* ZovString::wide() {
  delete[] header()->wide;
  // Cleared before the allocation, so that a throwing new leaves no pointer to the deleted copy.
  header()->wide = nullptr;
  int units = TUtils::utf8ToUtf16(data_, nullptr, 0);
  // At least length + 1 units, zero-filled, even when multi-byte characters need fewer;
  // lastWideChar indexes by byte length and relies on this.
  int size = std::max(length() + 1, units + 1);
  WCHAR* w = new WCHAR[size_t(size)]();
  TUtils::utf8ToUtf16(data_, w, size);
  header()->wide = w;
  return w;
}

void ZovString::assign(const char* s) { setText(s ? s : "", s ? int64_t(std::strlen(s)) : 0); }

void ZovString::assign(const WCHAR* ws) {
  if (!ws) {
    setText("", 0);
    return;
  }
  int n = TUtils::utf16ToUtf8(ws, nullptr, 0);
  std::vector<char> buf(size_t(n) + 2);  // on the heap: a long text must not exhaust the stack
  TUtils::utf16ToUtf8(ws, buf.data(), n + 2);
  setText(buf.data(), n);
}

void ZovString::append(const char* s) {
  if (s) appendBytes(s, int64_t(strnlen(s, INT32_MAX)));
}

void ZovString::append(const ZovString& other) {
  // Stops at a zero byte inside the other text, so only the part before it is appended.
  appendBytes(other.data_, int64_t(strnlen(other.data_, size_t(other.length()))));
}

void ZovString::append(const WCHAR* ws) { append(ZovString(ws)); }

void ZovString::appendChar(char c) { appendBytes(&c, 1); }

void ZovString::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  formatV(fmt, args);
  va_end(args);
}

// A va_list can be walked only once, so measuring and printing each use their own copy. A null
// format or a failed measurement gives the empty text.
void ZovString::formatV(const char* fmt, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int n = fmt ? _vscprintf(fmt, measure) : -1;
  va_end(measure);
  if (n < 0) {
    setText("", 0);
    return;
  }
  // Formatted aside first: the arguments may point into this string.
  std::vector<char> buf(size_t(n) + 1);
  va_list copy;
  va_copy(copy, args);
  _vsnprintf(buf.data(), buf.size(), fmt, copy);
  va_end(copy);
  setText(buf.data(), n);
}

void ZovString::setLength(int n) {
  if (n == -1) n = int(strnlen(data_, size_t(capacity())));
  // The limit is capacity - 1, so the terminator stays inside the block. A length beyond the
  // present one takes in the bytes already there.
  n = std::clamp(n, 0, capacity() - 1);
  data_[n] = 0;
  header()->length = n;
}

void ZovString::truncate(int n) {
  if (n < length()) setLength(std::max(n, 0));
}

void ZovString::removeLast() {
  if (length() > 0) setLength(length() - 1);
}

void ZovString::erase(int pos, int n) {
  int64_t len = length();
  // In "abcdef", pos 1 and n 2 give end 4: "bcd" goes and "aef" remains. The sum is 64-bit so that
  // a large n cannot overflow.
  int64_t end = std::min(int64_t(pos) + n + 1, len);
  if (pos < 0 || pos >= end) return;
  std::memmove(data_ + pos, data_ + end, size_t(len - end) + 1);
  header()->length = int32_t(len - (end - pos));
}

void ZovString::insertChar(int pos, char c) {
  int len = length();
  int p = std::clamp(pos, 0, len);
  ensureRoom(int64_t(len) + 1);
  // The extra byte carries the terminator along.
  std::memmove(data_ + p + 1, data_ + p, size_t(len - p) + 1);
  data_[p] = c;
  header()->length = len + 1;
}

void ZovString::truncateAt(char c) {
  if (const char* p = std::strchr(data_, c)) truncate(int(p - data_));
}

void ZovString::trimLeft() {
  int len = length(), i = 0;
  while (i < len && static_cast<signed char>(data_[i]) <= 32) i++;
  if (i == 0) return;
  std::memmove(data_, data_ + i, size_t(len - i) + 1);
  header()->length = len - i;
}

void ZovString::trimRight() {
  int i = length() - 1;
  while (i >= 0 && static_cast<signed char>(data_[i]) <= 32) i--;
  // For three blanks the scan ends at -1 and the length becomes 1; an empty text stays empty.
  setLength(i >= 0 ? i + 1 : std::min(length(), 1));
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
void ZovString::toLower() {
  for (int i = 0; i < length(); i++)
    if (data_[i] >= 'A' && data_[i] <= 'Z') data_[i] = char(data_[i] + 32);
}

void ZovString::toUpper() {
  for (int i = 0; i < length(); i++)
    if (data_[i] >= 'a' && data_[i] <= 'z') data_[i] = char(data_[i] - 32);
}

int ZovString::replaceAll(const char* what, const char* with) {
  if (!what || !*what || !with) return 0;
  const std::string w(what), r(with);  // either may point into this string
  int count = 0;
  for (const char* p = std::strstr(data_, w.c_str()); p; p = std::strstr(p + w.size(), w.c_str())) count++;
  if (count == 0) return 0;
  if (w.size() == r.size()) {
    for (char* p = std::strstr(data_, w.c_str()); p; p = std::strstr(p + w.size(), w.c_str()))
      std::memcpy(p, r.data(), r.size());
    return count;
  }
  std::string out;
  // Two replacements of "X" by "--" in "aXbX" give 4 + 2 * (2 - 1) = 6 bytes.
  out.reserve(size_t(int64_t(length()) + int64_t(count) * (int64_t(r.size()) - int64_t(w.size()))));
  const char* from = data_;
  for (const char* p = std::strstr(from, w.c_str()); p; p = std::strstr(from, w.c_str())) {
    out.append(from, size_t(p - from)).append(r);
    from = p + w.size();
  }
  out.append(from);
  setText(out.data(), int64_t(out.size()));
  return count;
}

bool ZovString::equals(const char* s) const { return s ? std::strcmp(data_, s) == 0 : length() == 0; }

// An empty s matches at the start position if that is within the text or at its end. An s longer
// than the text makes the bound negative, and the loop does not run.
int ZovString::find(const char* s, int from) const {
  if (!s) return -1;
  int64_t n = int64_t(std::strlen(s));
  int64_t start = std::max(from, 0);
  for (int64_t i = start; i <= int64_t(length()) - n; i++)
    if (std::memcmp(data_ + i, s, size_t(n)) == 0) return int(i);
  return -1;
}

int ZovString::findChar(char c, int from) const {
  int start = std::max(from, 0);
  if (start >= length()) return -1;
  const void* p = std::memchr(data_ + start, c, size_t(length() - start));
  return p ? int(static_cast<const char*>(p) - data_) : -1;
}

int ZovString::findLastChar(char c) const {
  for (int i = length() - 1; i >= 0; i--)
    if (data_[i] == c) return i;
  return -1;
}

char ZovString::lastChar() const { return length() > 0 ? data_[length() - 1] : 0; }

WCHAR ZovString::lastWideChar() {
  if (length() == 0) return 0;
  return wide()[length() - 1];  // the copy holds at least length + 1 units
}

// A prefix longer than the text fails, because left then returns the whole text, which differs
// from it.
bool ZovString::startsWith(const ZovString& prefix) const { return left(prefix.length()).equals(prefix.c_str()); }

ZovString ZovString::substring(int pos, int n) const {
  ZovString r;
  int64_t p = std::max(pos, 0);
  // A negative pos becomes 0 without shortening n, so right(5) of "abc" asks for pos -2 and gets
  // the whole text.
  int64_t count = std::min(int64_t(n), int64_t(length()) - p);
  if (count >= 1) r.setText(data_ + p, count);
  return r;
}

bool ZovString::write(FILE* f) const {
  uint32_t n = uint32_t(length());
  unsigned char len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  return f && fwrite(len, 1, 4, f) == 4 && fwrite(data_, 1, n, f) == n;
}

bool ZovString::read(FILE* f) {
  setText("", 0);
  unsigned char len[4];
  if (!f || fread(len, 1, 4, f) != 4) return false;
  int32_t n = int32_t(uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24);
  // In steps, so that the memory follows the bytes that really arrive.
  for (int64_t done = 0; done < n;) {
    int64_t step = std::min<int64_t>(n - done, 1 << 16);
    ensureRoom(done + step);
    size_t got = fread(data_ + done, 1, size_t(step), f);
    done += int64_t(got);
    data_[done] = 0;
    // The length must follow each step, because reserve keeps only length + 1 bytes when the next
    // step makes the block grow. A text of 100000 bytes arrives as 65536 and then 34464.
    header()->length = int32_t(done);
    if (got < size_t(step)) {
      setText("", 0);
      return false;
    }
  }
  return true;
}

ZovString operator+(const char* a, const ZovString& b) {
  ZovString r(a);
  r.append(b);
  return r;
}

ZovString operator+(const ZovString& a, const ZovString& b) {
  ZovString r(a);
  r.append(b);
  return r;
}

ZovString operator+(const ZovString& a, const char* b) {
  ZovString r(a);
  r.append(b);
  return r;
}
