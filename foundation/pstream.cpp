// The shared length-prefixed block and string operations of PStream.
#include "foundation/pstream.h"

namespace {

// Reads the 2-byte little-endian length: 0 with the length, the read's status, or -1
// when fewer than two bytes arrived.
int readLength16(PStream& s, uint16_t* length, uint32_t* consumed) {
  unsigned char b[2];
  uint32_t got = 0;
  int status = s.read(b, 2, &got);
  *consumed = got;
  if (status != 0) return status;
  if (got < 2) return -1;
  *length = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return 0;
}

}  // namespace

int PStream::writeBlock16(const void* data, uint16_t length, uint32_t* written) {
  uint32_t local = 0;
  if (!written) written = &local;
  const unsigned char b[2] = {static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8)};
  int status = write(b, 2, written);
  if (status != 0) return status;
  if (*written < 2) return -1;
  if (length == 0) return 0;
  status = write(data, length, written);
  // A short data write without an error of the stream is still a failure.
  const bool shortWrite = *written < length;
  *written += 2;
  if (status == 0 && shortWrite) return -1;
  return status;
}

int PStream::readBlock16(void* data, uint16_t* length, uint32_t* bytesRead, uint32_t capacity) {
  uint32_t local = 0;
  if (!bytesRead) bytesRead = &local;
  *length = 0;
  uint16_t stored = 0;
  int status = readLength16(*this, &stored, bytesRead);
  if (status != 0) return status;
  if (stored == 0) return 0;
  // The length comes from the stream: never read more than the caller has room for.
  if (stored > capacity) return -1;
  status = read(data, stored, bytesRead);
  const bool shortRead = *bytesRead < stored;
  *bytesRead += 2;
  if (status == 0 && shortRead) return -1;  // L would claim bytes that never arrived
  *length = stored;
  return status;
}

int PStream::readString16(char* text, uint16_t* capacity, uint32_t* bytesRead) {
  uint32_t local = 0;
  if (!bytesRead) bytesRead = &local;
  uint16_t stored = 0;
  int status = readLength16(*this, &stored, bytesRead);
  if (status != 0) return status;
  if (stored == 0) return 0;
  if (stored >= *capacity) return -1;
  status = read(text, stored, bytesRead);
  const uint32_t got = *bytesRead < stored ? *bytesRead : stored;
  text[got] = 0;  // the buffer always holds a terminated text
  *bytesRead += 2;
  if (status == 0 && got < stored) return -1;
  *capacity = stored;
  return status;
}

int PStream::setEndOfFile() { return -1; }
