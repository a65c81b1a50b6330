// PStream: the positioned byte-stream interface of files, buffers, memory and
// compressed memory, with the persisted 16-bit length-prefixed block and string form.
//
// Every operation returns a status: 0 for success, a Win32 error code (positive) where the
// operation reached the system, -1 for the library's own failures (not open, out of
// range, short transfer). Positions and sizes are signed 64-bit, byte counts 32-bit.
//
// Block and string form: a 2-byte little-endian length L, then L bytes (no terminator).
// The declaration order of the virtual operations is part of the interface.
#pragma once

#include <cstdint>

class PStream {
 public:
  // The largest block or string of the length-prefixed form.
  static constexpr uint32_t kMaxBlock16 = 65535;

  virtual ~PStream() = default;

  virtual int open() = 0;
  virtual int close() = 0;
  virtual int flush() = 0;
  // Writes count bytes; written receives the number written.
  virtual int write(const void* data, uint32_t count, uint32_t* written) = 0;
  // Writes the text's bytes without the terminator through write().
  virtual int writeString(const char* text) = 0;
  // Writes the 2-byte length and the bytes; written counts both (2 + length).
  virtual int writeBlock16(const void* data, uint16_t length, uint32_t* written);
  // Reads up to count bytes; bytesRead receives the number read.
  virtual int read(void* data, uint32_t count, uint32_t* bytesRead) = 0;
  // Reads a block into data, which holds capacity bytes. A stored length above the
  // capacity returns -1 with only the two length bytes consumed. length receives the
  // stored length, bytesRead the bytes consumed (2 + length).
  virtual int readBlock16(void* data, uint16_t* length, uint32_t* bytesRead, uint32_t capacity = kMaxBlock16);
  // Reads a string into text. On entry capacity is the buffer size including the
  // terminator; a stored length not below it returns -1 (only the length bytes
  // consumed). On success the text is terminated and capacity receives its length. A
  // stored length of 0 leaves text and capacity as they were.
  virtual int readString16(char* text, uint16_t* capacity, uint32_t* bytesRead);
  virtual int seek(int64_t position) = 0;
  virtual int seekRelative(int64_t distance) = 0;
  // Each stream has its own rule for the offset.
  virtual int seekFromEnd(int64_t offset) = 0;
  virtual int64_t size() = 0;
  // Not supported by default: -1.
  virtual int setEndOfFile();
  virtual int64_t tell() = 0;
  virtual int eof() = 0;
  virtual int openCount() = 0;
};
