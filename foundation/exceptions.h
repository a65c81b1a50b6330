// The program's exception object, reference-counted error chains and the image library's
// error codes.
#pragma once

#include <cstdarg>

#include "foundation/charstring.h"
#include "foundation/debugprint.h"

namespace TUtils {

// Thrown by value for conditions after which the caller cannot go on.
class ExceptionMsg {
 public:
  // printf-style; the message is cut to 1023 characters and always terminated.
  explicit ExceptionMsg(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  ExceptionMsg(const ExceptionMsg& other);
  ExceptionMsg& operator=(const ExceptionMsg& other);
  virtual ~ExceptionMsg();
  virtual const char* getMessage() const;

 protected:
  ExceptionMsg() { message[0] = 0; }
  // For derived formatting front ends: formats into message as the constructor does.
  void format(const char* format, va_list args);

  char message[1024];
};

// One error of a chain. Records are malloc'ed and free'd (the C heap is shared with the
// renderer core, which hands back chains by value), so the layout is fixed.
struct ErrorRecord {
  const char* name;   // reporter ("TUtils::uniMakeDir2"); stored, not copied; may be null
  char message[512];  // at most 511 characters, terminated
  int code;           // ImgErrorCode, errno or system error number; 0 when none
  ErrorRecord* next;  // the error that caused this one, or null
  int refcount;       // owners: handles and the records in front of it
};

// A shared handle to a chain of error records, the latest first; empty means no error.
class ErrorCode {
 public:
  ErrorCode() noexcept : head_(nullptr) {}
  ErrorCode(const ErrorCode& other) noexcept;
  ErrorCode(ErrorCode&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
  // A chain of one record; a null format gives an empty message.
  ErrorCode(const char* name, int code, const char* format, ...) TK_PRINTF_FORMAT(4, 5);
  // Takes over cause's chain (cause becomes empty) and puts the new record in front of it.
  ErrorCode(ErrorCode& cause, const char* name, int code, const char* format, ...) TK_PRINTF_FORMAT(5, 6);
  ~ErrorCode() { clear(); }

  ErrorCode& operator=(const ErrorCode& other) noexcept;
  ErrorCode& operator=(ErrorCode&& other) noexcept;
  // Releases the chain; records whose count reaches 0 are freed.
  void clear() noexcept;

  bool error() const { return head_ != nullptr; }
  // Puts a new record in front; the previous head becomes its cause.
  void addError(const char* name, int code, const char* format, ...) TK_PRINTF_FORMAT(4, 5);
  void addError(const char* name, int code, const char* format, va_list args);
  // A record with only a code.
  ErrorCode& addError(int code);

  // Code of the index-th record from the head (0 = latest); 0 past the end of the chain.
  int getErrorCode(int index = 0) const;
  // "[name] message | [name] message ..." from the latest error; "No error" when empty.
  CharString getErrorString() const;
  // The same text cut to size - 1 characters and terminated; nothing for size < 1.
  void getErrorString(char* buf, int size) const;

  // The latest record, for code that walks the chain itself.
  const ErrorRecord* head() const { return head_; }

 private:
  void push(const char* name, int code, const char* format, va_list args);

  ErrorRecord* head_;
};

// Called with every record just before it is freed; for tests that count releases.
extern void (*errorRecordFreeHook)(const ErrorRecord* record);

// Error codes of the image library.
enum ImgErrorCode : int {
  IMG_ERROR_NONE = 0,
  IMG_ERROR_OPEN = 1,
  IMG_ERROR_READ = 2,
  IMG_ERROR_FORMAT = 3,
  IMG_ERROR_MEMORY = 4,
  IMG_ERROR_UNSUPPORTED = 5,
  IMG_ERROR_INTERNAL = 6,
  IMG_ERROR_WRITE = 7,
};

// Code 0 gives an empty chain; any other a record with no name, the code and its text.
ErrorCode makeImgError(ImgErrorCode code);
// A record with the name, the code and the formatted text (at most 511 characters), which
// is stored as it is (a percent sign in it stays).
ErrorCode makeImgError(const char* name, int code, const char* format, ...) TK_PRINTF_FORMAT(3, 4);
// "no error", "cannot open file", ...; "unknown error" for other values.
const char* imgErrorText(ImgErrorCode code);
const char* imgErrorText(const ErrorCode& err);

}  // namespace TUtils
