// Byte streams over Win32 files: PFileStream (file handle), PMMFileStream (a mapped view)
// with its maker PFileMapping, and copyStream between any two streams.
#pragma once

#include <cstdint>

#include "foundation/pstream.h"
#include "platform/win32/windows.h"

// Mode bits of PFileStream: bits 0-1 choose the creation disposition (0 and 1 open an
// existing file, 2 opens or creates, 3 creates or truncates).
enum : DWORD {
  kFileModeOpenExisting = 0,
  kFileModeOpenAlways = 2,
  kFileModeCreateAlways = 3,
  kFileModeSequentialScan = 4,
  kFileModeWriteThrough = 8,
};

// openForWrite flags: 1 appends to an existing file, anything else in bits 0-1 creates or
// truncates; bit 3 writes through.
enum : DWORD {
  kOpenForWriteAppend = 1,
  kOpenForWriteThrough = 8,
};

// A stream over a Win32 file handle. File names are UTF-8; the system sees them in UTF-16.
class PFileStream : public PStream {
 public:
  PFileStream();
  ~PFileStream() override;
  PFileStream(const PFileStream&) = delete;
  PFileStream& operator=(const PFileStream&) = delete;

  // Opens the file set by setFile; -1 without a name or while a handle is held.
  int open() override;
  // Closes the handle (cleared whatever the outcome); without one, the system's
  // invalid-handle error.
  int close() override;
  // FlushFileBuffers: 0, or -1 on failure.
  int flush() override;
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  // The offset is added to the file size (Win32 rule): 0 is the end, negative moves back.
  int seekFromEnd(int64_t offset) override;
  // -1 on failure.
  int64_t size() override;
  int setEndOfFile() override;
  // -1 on failure.
  int64_t tell() override;
  int eof() override;
  int openCount() override;

  // setFile, then open.
  virtual int openFile(const char* name, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD share = FILE_SHARE_READ,
                       DWORD mode = kFileModeOpenAlways);
  // The size of the named file without opening it; -1 when it does not exist.
  virtual int64_t fileSize(const char* name);
  // Keeps a copy of name (null keeps none) and the open parameters; opens nothing.
  virtual int setFile(const char* name, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD share = FILE_SHARE_READ,
                      DWORD mode = kFileModeOpenAlways);
  // Opens name (null: the kept name) for reading and writing: flags & 3 == 1 appends,
  // anything else truncates. The parameters kept by setFile are neither used nor changed.
  virtual int openForWrite(const char* name, DWORD flags);

  const char* fileName() const { return fileName_; }

 protected:
  int openCount_;
  char* fileName_;
  DWORD access_;
  DWORD share_;
  DWORD mode_;
  HANDLE handle_;  // null when none
};

// A stream over one mapped view of a file, made by PFileMapping::createStream. It covers
// length bytes from the file offset given to mapView; it never grows.
class PMMFileStream : public PFileStream {
 public:
  PMMFileStream();
  ~PMMFileStream() override;

  // Maps length bytes at offset of the mapping. The view starts at the granule below the
  // offset, and the stream's data begins offset % granularity bytes into it.
  int mapView(HANDLE mapping, int64_t offset, int64_t length, bool readOnly);

  // 0 when a view is mapped, -1 otherwise.
  int open() override;
  int close() override;
  int flush() override;
  // All or nothing: -1 when the transfer would pass the end (and for writes to a view
  // mapped for reading only).
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  // The end itself cannot be reached this way: -1 unless 0 <= position < length.
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  // Position length - offset (0 reaches the end); -1 outside 0..length.
  int seekFromEnd(int64_t offset) override;
  int64_t size() override;
  int setEndOfFile() override;
  int64_t tell() override;
  int eof() override;

  int64_t fileSize(const char* name) override;
  int openForWrite(const char* name, DWORD flags) override;

 private:
  unsigned char* view_;
  uint64_t position_;
  uint64_t viewOffset_;
  int64_t length_;
  bool readOnly_;
};

// Holds a file and its mapping, and makes streams over views of it.
class PFileMapping {
 public:
  PFileMapping();
  ~PFileMapping();
  PFileMapping(const PFileMapping&) = delete;
  PFileMapping& operator=(const PFileMapping&) = delete;

  // Opens name (UTF-8) with access (GENERIC_READ and/or GENERIC_WRITE) and maps the whole
  // file; shared lets other openers read (and write, with write access).
  void open(const char* name, DWORD access, bool shared);
  bool isOpen() const;
  // A stream over length bytes at offset, or null; the caller owns it.
  PMMFileStream* createStream(int64_t offset, int64_t length);
  void destroyStream(PMMFileStream* stream);
  void close();

 private:
  HANDLE file_;
  HANDLE mapping_;
  bool readOnly_;
};

// Copies count bytes from src's position to dst's position in pieces of chunkSize bytes
// (32768 when not positive, at most 33554432). Stops after a short read (at the end of the
// source); a short write stops with -1. Returns 0 or the first failing status.
int copyStream(PStream* dst, PStream* src, int64_t count, int64_t* totalRead, int64_t* totalWritten, int chunkSize);

namespace TUtils {
using ::copyStream;
}
