// ExceptionMsg, error chains and image error codes.
#include "foundation/exceptions.h"

#include <cstdlib>
#include <cstring>

#include "foundation/memory.h"
#include "platform/win32/crt.h"

namespace TUtils {

ExceptionMsg::ExceptionMsg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Qualified with this because the parameter of the same name hides the method.
  this->format(format, args);
  va_end(args);
}

ExceptionMsg::ExceptionMsg(const ExceptionMsg& other) { std::memcpy(message, other.message, sizeof message); }

ExceptionMsg& ExceptionMsg::operator=(const ExceptionMsg& other) {
  std::memcpy(message, other.message, sizeof message);
  return *this;
}

ExceptionMsg::~ExceptionMsg() {}

const char* ExceptionMsg::getMessage() const { return message; }

void ExceptionMsg::format(const char* format, va_list args) {
  message[0] = 0;
  if (format) _vsnprintf(message, sizeof message - 1, format, args);
  // _vsnprintf writes no terminator when it fills its limit, so the last byte is set here in every
  // case.
  message[sizeof message - 1] = 0;
}

// At the call the record's texts and code are still readable, but its next is already null.
void (*errorRecordFreeHook)(const ErrorRecord* record) = nullptr;

namespace {

// Formats a record's message: at most 511 characters, always terminated.
void formatMessage(char (&message)[512], const char* format, va_list args) {
  message[0] = 0;
  if (format) _vsnprintf(message, sizeof message - 1, format, args);
  message[sizeof message - 1] = 0;
}

// The new record starts with one reference, which belongs to the caller. It also takes over the
// caller's reference to next, so next's count is not raised.
ErrorRecord* newRecord(const char* name, int code, ErrorRecord* next) {
  auto* r = static_cast<ErrorRecord*>(allocateOrThrow(sizeof(ErrorRecord)));
  r->name = name;
  r->message[0] = 0;
  r->code = code;
  r->next = next;
  r->refcount = 1;
  return r;
}

// Drops one reference; a record that loses its last one is freed and releases its cause
// in turn. A loop rather than recursion, so that a long chain cannot exhaust the stack.
void release(ErrorRecord* r) {
  // Each record holds one reference to its cause. If A is freed and its cause B is also held by
  // another handle, B's count drops from 2 to 1 and the loop stops there.
  while (r && --r->refcount <= 0) {
    ErrorRecord* next = r->next;
    r->next = nullptr;
    if (errorRecordFreeHook) errorRecordFreeHook(r);
    std::free(r);
    r = next;
  }
}

}  // namespace

ErrorCode::ErrorCode(const ErrorCode& other) noexcept : head_(other.head_) {
  // Both handles now share the same records. The counts are plain ints, so threads must not copy
  // or clear handles of one chain at the same time.
  if (head_) ++head_->refcount;
}

ErrorCode::ErrorCode(const char* name, int code, const char* format, ...) : head_(nullptr) {
  va_list args;
  va_start(args, format);
  push(name, code, format, args);
  va_end(args);
}

ErrorCode::ErrorCode(ErrorCode& cause, const char* name, int code, const char* format, ...) : head_(nullptr) {
  // The record is made before the chain is taken over, so a failed allocation loses nothing.
  ErrorRecord* r = newRecord(name, code, cause.head_);
  // The reference moves from cause to the new record, so no count changes.
  cause.head_ = nullptr;
  va_list args;
  va_start(args, format);
  formatMessage(r->message, format, args);
  va_end(args);
  head_ = r;
}

ErrorCode& ErrorCode::operator=(const ErrorCode& other) noexcept {
  // Covers self-assignment and two handles that already share a chain.
  if (head_ == other.head_) return *this;
  ErrorRecord* old = head_;
  head_ = other.head_;
  // The new chain is counted before the old one is released, because it may be a tail of the old
  // one and would otherwise be freed with it.
  if (head_) ++head_->refcount;
  release(old);
  return *this;
}

ErrorCode& ErrorCode::operator=(ErrorCode&& other) noexcept {
  if (this != &other) {
    ErrorRecord* old = head_;
    head_ = other.head_;
    other.head_ = nullptr;
    release(old);
  }
  return *this;
}

void ErrorCode::clear() noexcept {
  release(head_);
  head_ = nullptr;
}

// The handle's reference to the old head passes to the new record. Other handles on the old chain
// do not see the addition, since they still point at the old head.
void ErrorCode::push(const char* name, int code, const char* format, va_list args) {
  ErrorRecord* r = newRecord(name, code, head_);
  formatMessage(r->message, format, args);
  head_ = r;
}

void ErrorCode::addError(const char* name, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  push(name, code, format, args);
  va_end(args);
}

void ErrorCode::addError(const char* name, int code, const char* format, va_list args) {
  push(name, code, format, args);
}

ErrorCode& ErrorCode::addError(int code) {
  // The message stays empty, so in getErrorString() this record adds no text of its own.
  head_ = newRecord(nullptr, code, head_);
  return *this;
}

int ErrorCode::getErrorCode(int index) const {
  if (index < 0) return 0;
  const ErrorRecord* r = head_;
  for (; r && index > 0; --index) r = r->next;
  // A result of 0 can also be the code of an existing record; use error() to ask whether there is
  // an error.
  return r ? r->code : 0;
}

CharString ErrorCode::getErrorString() const {
  if (!head_) return CharString("No error");
  CharString text("");
  for (const ErrorRecord* r = head_; r; r = r->next) {
    if (r != head_) text.append(" | ");
    if (r->name) {
      text.append("[");
      text.append(r->name);
      text.append("] ");
    }
    text.append(r->message);
  }
  return text;
}

void ErrorCode::getErrorString(char* buf, int size) const {
  if (size < 1) return;
  // The temporary string lives until the end of this statement, so its pointer is valid throughout
  // the copy.
  copyStringBounded(buf, getErrorString().ptr(), size);
}

ErrorCode makeImgError(ImgErrorCode code) {
  // error() tests only for a record, not for its code, so a record with code 0 would count as an
  // error.
  if (code == IMG_ERROR_NONE) return ErrorCode();
  ErrorCode err;
  err.addError(nullptr, int(code), "%s", imgErrorText(code));
  return err;
}

ErrorCode makeImgError(const char* name, int code, const char* format, ...) {
  char text[512] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    // Formatted here first because a va_list cannot be handed on to the variadic constructor.
    _vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
  }
  return ErrorCode(name, code, "%s", text);
}

const char* imgErrorText(ImgErrorCode code) {
  // Indexed by the value of ImgErrorCode: a new code needs its text at the same position.
  static const char* const texts[] = {"no error",
                                      "cannot open file",
                                      "error reading file",
                                      "error in file format",
                                      "cannot allocate memory",
                                      "format is not supported",
                                      "internal error",
                                      "error writing file"};
  // As unsigned, a negative code becomes a large number and fails the same upper-bound test.
  unsigned i = unsigned(code);
  return i < sizeof texts / sizeof texts[0] ? texts[i] : "unknown error";
}

// Looks at the latest record only; an empty chain has code 0 and gives "no error". The answer
// makes sense only if that record carries an image code, since an errno value of 2 would read as
// "error reading file".
const char* imgErrorText(const ErrorCode& err) { return imgErrorText(ImgErrorCode(err.getErrorCode(0))); }

}  // namespace TUtils
