// The length-prefixed block and string form of PStream, through a small memory stream.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/pstream.h"

namespace {

// Bytes in a vector; writes may be made to fail or to stop short, for the error paths.
class VectorStream : public PStream {
 public:
  std::vector<unsigned char> bytes;
  size_t pos = 0;
  int failWrites = 0;         // status returned by every write when non-zero
  uint32_t writeLimit = ~0u;  // a write stores at most this many bytes

  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 0; }
  int write(const void* data, uint32_t count, uint32_t* written) override {
    *written = 0;
    if (failWrites) return failWrites;
    uint32_t n = count < writeLimit ? count : writeLimit;
    const auto* p = static_cast<const unsigned char*>(data);
    if (bytes.size() < pos + n) bytes.resize(pos + n);
    std::memcpy(bytes.data() + pos, p, n);
    pos += n;
    *written = n;
    return 0;
  }
  int writeString(const char* text) override {
    uint32_t w;
    return write(text, static_cast<uint32_t>(std::strlen(text)), &w);
  }
  int read(void* data, uint32_t count, uint32_t* got) override {
    size_t n = pos >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - pos);
    if (n) std::memcpy(data, bytes.data() + pos, n);
    pos += n;
    *got = static_cast<uint32_t>(n);
    return 0;  // a short read is no error of this stream
  }
  int seek(int64_t p) override {
    pos = static_cast<size_t>(p);
    return 0;
  }
  int seekRelative(int64_t d) override { return seek(static_cast<int64_t>(pos) + d); }
  int seekFromEnd(int64_t d) override { return seek(static_cast<int64_t>(bytes.size()) + d); }
  int64_t size() override { return static_cast<int64_t>(bytes.size()); }
  int64_t tell() override { return static_cast<int64_t>(pos); }
  int eof() override { return pos >= bytes.size(); }
  int openCount() override { return 1; }
};

using Bytes = std::vector<unsigned char>;

TEST(PStreamBlock, EmptyBlockIsTwoZeroBytes) {
  VectorStream s;
  uint32_t written = 99;
  EXPECT_EQ(s.writeBlock16("ignored", 0, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(s.bytes, (Bytes{0, 0}));

  s.seek(0);
  unsigned char data[4] = {7, 7, 7, 7};
  uint16_t length = 5;
  uint32_t got = 0;
  EXPECT_EQ(s.readBlock16(data, &length, &got), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(data[0], 7);
}

TEST(PStreamBlock, LengthIsLittleEndian) {
  VectorStream s;
  std::vector<char> data(300, 'q');
  uint32_t written = 0;
  EXPECT_EQ(s.writeBlock16(data.data(), 300, &written), 0);
  EXPECT_EQ(written, 302u);
  ASSERT_EQ(s.bytes.size(), 302u);
  EXPECT_EQ(s.bytes[0], 0x2C);
  EXPECT_EQ(s.bytes[1], 0x01);
  EXPECT_EQ(s.bytes[2], 'q');
}

TEST(PStreamBlock, LargestBlockRoundTrips) {
  VectorStream s;
  std::vector<unsigned char> data(65535);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  uint32_t written = 0;
  EXPECT_EQ(s.writeBlock16(data.data(), 65535, &written), 0);
  EXPECT_EQ(written, 65537u);
  EXPECT_EQ(s.bytes[0], 0xFF);
  EXPECT_EQ(s.bytes[1], 0xFF);

  s.seek(0);
  std::vector<unsigned char> back(65535);
  uint16_t length = 0;
  uint32_t got = 0;
  EXPECT_EQ(s.readBlock16(back.data(), &length, &got), 0);
  EXPECT_EQ(length, 65535);
  EXPECT_EQ(got, 65537u);
  EXPECT_EQ(back, data);
}

TEST(PStreamBlock, StoredLengthAboveTheCapacityIsRefused) {
  VectorStream s;
  s.bytes = {5, 0, 'a', 'b', 'c', 'd', 'e'};
  unsigned char data[4] = {};
  uint16_t length = 9;
  uint32_t got = 0;
  EXPECT_EQ(s.readBlock16(data, &length, &got, sizeof data), -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(s.tell(), 2);  // only the length was consumed
  EXPECT_EQ(data[0], 0);
}

TEST(PStreamBlock, TruncatedInputFails) {
  struct Case {
    Bytes stored;
    uint32_t consumed;
  } cases[] = {
      {{}, 0},                // nothing
      {{4}, 1},               // half a length
      {{4, 0, 'a', 'b'}, 4},  // fewer data bytes than the length claims
  };
  for (const Case& c : cases) {
    VectorStream s;
    s.bytes = c.stored;
    unsigned char data[8];
    uint16_t length = 77;
    uint32_t got = 0;
    EXPECT_EQ(s.readBlock16(data, &length, &got), -1) << c.stored.size();
    EXPECT_EQ(length, 0);  // never a length of bytes that did not arrive
    EXPECT_EQ(got, c.consumed);
  }
}

TEST(PStreamBlock, WriteFailuresAreReported) {
  VectorStream failing;
  failing.failWrites = 112;  // disk full, as the system reports it
  uint32_t written = 0;
  EXPECT_EQ(failing.writeBlock16("abc", 3, &written), 112);

  VectorStream shortLength;
  shortLength.writeLimit = 1;
  EXPECT_EQ(shortLength.writeBlock16("abc", 3, &written), -1);

  VectorStream shortData;
  shortData.writeLimit = 2;
  EXPECT_EQ(shortData.writeBlock16("abc", 3, &written), -1);
  EXPECT_EQ(written, 4u);  // two length bytes and two of the data
}

TEST(PStreamString, CapacityBoundsTheStoredLength) {
  VectorStream s;
  uint32_t written;
  s.writeBlock16("hello", 5, &written);
  // Stored length equal to the capacity: no room for the terminator.
  {
    s.seek(0);
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    uint16_t capacity = 5;
    uint32_t got = 0;
    EXPECT_EQ(s.readString16(text, &capacity, &got), -1);
    EXPECT_EQ(capacity, 5);
    EXPECT_EQ(s.tell(), 2);
    EXPECT_EQ(text[0], 'x');
  }
  // One more byte of room: the terminator lands in the last byte.
  {
    s.seek(0);
    char text[6];
    std::memset(text, 'x', sizeof text);
    uint16_t capacity = 6;
    uint32_t got = 0;
    EXPECT_EQ(s.readString16(text, &capacity, &got), 0);
    EXPECT_EQ(capacity, 5);
    EXPECT_EQ(got, 7u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(text[5], 0);
  }
}

TEST(PStreamString, EmptyStringLeavesBufferAndCapacity) {
  VectorStream s;
  s.bytes = {0, 0};
  char text[4] = {'k', 'e', 'e', 'p'};
  uint16_t capacity = 4;
  uint32_t got = 0;
  EXPECT_EQ(s.readString16(text, &capacity, &got), 0);
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::memcmp(text, "keep", 4), 0);
}

TEST(PStreamString, TruncatedTextIsTerminatedAndFails) {
  VectorStream s;
  s.bytes = {6, 0, 'a', 'b', 'c'};
  char text[16];
  std::memset(text, 'x', sizeof text);
  uint16_t capacity = 16;
  uint32_t got = 0;
  EXPECT_EQ(s.readString16(text, &capacity, &got), -1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(capacity, 16);
}

TEST(PStreamString, WriteStringAndBaseEndOfFile) {
  VectorStream s;
  EXPECT_EQ(s.writeString("abc"), 0);
  EXPECT_EQ(s.bytes, (Bytes{'a', 'b', 'c'}));  // no terminator
  PStream& base = s;
  EXPECT_EQ(base.setEndOfFile(), -1);
}

}  // namespace
