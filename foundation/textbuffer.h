// A growable 8-bit text built piece by piece: one heap block that grows in whole multiples
// of a block size, optionally faster by a growth factor, kept terminated after every
// operation.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/debugprint.h"
#include "foundation/table.h"

namespace TUtils {

struct HexDumpLayout;

class TextBuffer {
 public:
  // blockSize is at least 16; growth is 0 (off) or a factor above 1, at most 1024.
  explicit TextBuffer(int64_t blockSize = 256, float growth = 0.0f);
  // A non-empty text gets a block of the smallest multiple of the block size above its length.
  explicit TextBuffer(const char* text, int64_t blockSize = 256, float growth = 0.0f);
  explicit TextBuffer(const CharString& text, int64_t blockSize = 256, float growth = 0.0f);
  TextBuffer(const TextBuffer& other);
  TextBuffer& operator=(const TextBuffer& other);
  ~TextBuffer() { freeMem(); }

  // As operator=: a source without a block leaves this one without a block and with its
  // own settings.
  void copyFrom(const TextBuffer& other) { *this = other; }
  // Frees the block; the settings stay.
  void freeMem();

  int64_t setBlockSize(int64_t size);
  void setGrowth(float growth);
  int64_t getBlockSize() const { return blockSize; }
  float getGrowth() const { return growth; }
  const char* getData() const { return data; }
  char* getData() { return data; }
  int64_t getLength() const { return length; }
  int64_t getCapacity() const { return capacity; }
  bool isEmpty() const { return !data || length == 0 || data[0] == 0; }
  // A null string without a block, an empty one for an allocated empty text; at most
  // 2147483647 characters.
  CharString toCharString() const;

  // Grows the block so that it holds at least needed bytes: needed rounded up to the block
  // size, or growth times the capacity when that is more.
  void reserve(int64_t needed);
  // n < 0 drops -n characters from the end, 0 <= n < length cuts to n characters, and a
  // larger n only makes room for n bytes.
  void setLength(int64_t n);
  // Empties the text (allocating one block when there is none).
  void clear();

  // Each returns the buffer; what adds nothing leaves it untouched and allocates nothing.
  // A source may point into this buffer's own text.
  TextBuffer& append(const char* text);
  TextBuffer& append(const CharString& text);
  TextBuffer& append(const TextBuffer& other);
  TextBuffer& append(char c);
  TextBuffer& appendRepeated(char c, unsigned count);
  TextBuffer& appendN(const char* s, int n);
  TextBuffer& appendf(const char* format, ...) TK_PRINTF_FORMAT(2, 3);
  // Integers as the writers of numbertext.h produce them: radix 2 to 16, a sign only in
  // radix 10; another radix appends nothing.
  TextBuffer& appendInt(int value, int radix = 10);
  TextBuffer& appendUInt(unsigned value, int radix = 10);
  TextBuffer& appendInt64(int64_t value, int radix = 10);
  TextBuffer& appendUInt64(uint64_t value, int radix = 10);
  // The items with the separator between each two (a null item counts as empty); measures
  // everything first and grows at most once.
  TextBuffer& appendJoined(const char* const* items, int count, const char* separator);
  TextBuffer& appendJoined(const CharString* items, int count, const char* separator);
  TextBuffer& join(const Table<const char*>& items, const char* separator = "");
  TextBuffer& join(const Table<CharString>& items, const char* separator = "");

  // Two hexadecimal digits per byte, high nibble first. flags bit 0: upper-case digits;
  // bit 1: the bytes from the last to the first. Nothing for null bytes or count < 1.
  TextBuffer& appendHex(const unsigned char* bytes, int64_t count, int flags = 0);
  // The bytes laid out in groups and lines as layout describes (see hextext.h).
  TextBuffer& appendHexDump(const unsigned char* data, int64_t count, const HexDumpLayout* layout, uint8_t flags = 0);

  // Manipulators: buffer << f is f(buffer).
  TextBuffer& operator<<(TextBuffer& (*manipulator)(TextBuffer&)) { return manipulator(*this); }

 private:
  // Makes room for k more characters and their terminator. Returns the block it replaced,
  // which the caller frees once it has copied what it appends (the source may lie in it).
  char* growFor(int64_t k);
  // Allocates a block for needed bytes by the growth rule and copies the text into it;
  // returns the old block (not freed).
  char* regrow(int64_t needed);
  void put(const char* s, int64_t n);

  int64_t blockSize;
  float growth;
  int64_t capacity;  // bytes of the block, terminator room included; 0 without a block
  int64_t length;    // characters, terminator excluded
  char* data;
};

}  // namespace TUtils
