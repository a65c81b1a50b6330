// Win32 file handles over POSIX descriptors: CreateFile, ReadFile, WriteFile, file pointer,
// size, end of file, flush and last-write time.
#pragma once

#include <string>

#include "platform/win32/handles.h"

// Desired access.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u

// Share modes.
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Attributes and flags.
#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#endif
#ifndef FILE_ATTRIBUTE_DIRECTORY
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
// The name itself is opened, never what a link there leads to: a link fails to open.
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

// File pointer origins and failure values.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32u
#endif

// Only null is accepted for these; they are declared so that Windows signatures compile.
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
typedef LARGE_INTEGER* PLARGE_INTEGER;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
// With high null the distance is the signed 32-bit low value and the result must fit 32 bits.
// Failure returns INVALID_SET_FILE_POINTER with a non-zero last error; success clears it.
DWORD SetFilePointer(HANDLE h, LONG distanceLow, PLONG distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// Failure returns INVALID_FILE_SIZE with a non-zero last error; success clears it.
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size);
BOOL SetEndOfFile(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);
// Sets the last-access and last-write times given (null leaves one as it is); the creation
// time has no Linux counterpart and is ignored.
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

namespace win32 {

// A handle that ReadFile, WriteFile and FlushFileBuffers reach: files here, consoles and
// pipes in other parts of the stand-in. Each operation returns ERROR_SUCCESS or a Win32
// error code and reports the bytes moved.
class IoHandle : public HandleObject {
 public:
  virtual DWORD readBytes(void* data, DWORD count, DWORD* got) = 0;
  virtual DWORD writeBytes(const void* data, DWORD count, DWORD* put) = 0;
  virtual DWORD flushBuffers() { return ERROR_INVALID_FUNCTION; }
};

// An open file: a descriptor with the access and share modes it was opened with.
class FileHandle : public IoHandle {
 public:
  FileHandle(int fd, DWORD access, DWORD share, DWORD flags, std::string path);
  ~FileHandle() override;

  DWORD readBytes(void* data, DWORD count, DWORD* got) override;
  DWORD writeBytes(const void* data, DWORD count, DWORD* put) override;
  DWORD flushBuffers() override;

  int fd() const { return fd_; }
  bool canRead() const { return readable_; }
  bool canWrite() const { return writable_; }
  DWORD access() const { return access_; }
  DWORD share() const { return share_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  DWORD access_;
  DWORD share_;
  bool readable_;
  bool writable_;
  bool deleteOnClose_;
  std::string path_;
};

// The file behind h, or null (last error ERROR_INVALID_HANDLE) when h is not an open file.
FileHandle* fileHandle(HANDLE h);

// Unix seconds and nanoseconds to FILETIME (100 ns units since 1601-01-01) and back.
ULONGLONG fileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
void unixFromFileTime(ULONGLONG fileTime, int64_t* seconds, int64_t* nanoseconds);

}  // namespace win32
