// Memory streams: the fixed block, the block chain against a model, the concatenation, and
// the length-prefixed block and string form as bytes in memory.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/memstream.h"
#include "foundation/tests/streams_testutil.h"

using streamtest::RecordingStream;

namespace {

// Reads the whole stream from the start and puts the position back, so a test can look at the
// bytes between two writes without disturbing them. The text is cut to what was read, so a short
// read shows as a difference.
std::string contents(PMemStream& m) {
  std::string s(size_t(m.size()), '\0');
  int64_t at = m.tell();
  m.seek(0);
  uint32_t got = 0;
  m.read(s.data(), uint32_t(s.size()), &got);
  m.seek(at);
  s.resize(got);
  return s;
}

TEST(MemStreamBlocks, LengthPrefixedFormIsByteExact) {
  PMemStream m(1000);
  uint32_t written = 0;
  EXPECT_EQ(m.writeBlock16("ignored", 0, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(contents(m), std::string("\0\0", 2));
  std::string d300 = streamtest::bytes(300, 1);
  EXPECT_EQ(m.writeBlock16(d300.data(), 300, &written), 0);
  // The count includes the two length bytes: 2 + 300.
  EXPECT_EQ(written, 302u);
  EXPECT_EQ(contents(m).substr(2, 2), "\x2C\x01");  // 300, little-endian
  // 65535 is the largest length the 16-bit prefix can hold. With blocks of 1000 bytes the data
  // also crosses many block borders.
  std::string big = streamtest::bytes(65535, 2);
  EXPECT_EQ(m.writeBlock16(big.data(), 65535, &written), 0);
  EXPECT_EQ(written, 65537u);
  // Strings: stored without a terminator.
  const char* text = "abcdefghi";  // 9 characters
  for (int i = 0; i < 3; ++i) {
    uint16_t n = 9;
    const unsigned char len[2] = {uint8_t(n), 0};
    m.write(len, 2, &written);
    m.write(text, 9, &written);
  }
  EXPECT_EQ(m.size(), 2 + 302 + 65537 + 3 * 11);

  m.seek(0);
  std::vector<char> buf(65535, 'z');
  // A value that must be overwritten: the empty block sets the length to 0 and still counts its
  // two prefix bytes as read.
  uint16_t length = 55;
  uint32_t got = 0;
  EXPECT_EQ(m.readBlock16(buf.data(), &length, &got), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(m.readBlock16(buf.data(), &length, &got), 0);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(got, 302u);
  EXPECT_EQ(std::string(buf.data(), 300), d300);
  // A stored length above the caller's room is refused with only the length consumed.
  EXPECT_EQ(m.readBlock16(buf.data(), &length, &got, 1000), -1);
  // The refused block starts at 2 + 302 = 304, and only its two length bytes are consumed.
  // Stepping back by 2 lets the same block be read again with enough room.
  EXPECT_EQ(m.tell(), 304 + 2);
  m.seekRelative(-2);
  EXPECT_EQ(m.readBlock16(buf.data(), &length, &got), 0);
  EXPECT_EQ(length, 65535);
  EXPECT_TRUE(std::string(buf.data(), length) == big);

  char str[12];
  std::memset(str, '#', sizeof str);
  // The capacity goes in as the room including the terminator and comes out as the text length.
  // Nine characters need 10 bytes, so 9 is refused, with capacity and buffer left as they were.
  uint16_t capacity = 9;  // stored length equal to the capacity: refused
  EXPECT_EQ(m.readString16(str, &capacity, &got), -1);
  EXPECT_EQ(capacity, 9);
  EXPECT_EQ(str[0], '#');
  m.seekRelative(9);  // skip the unread text
  capacity = 10;      // capacity - 1: fits, terminator in the last byte
  EXPECT_EQ(m.readString16(str, &capacity, &got), 0);
  EXPECT_EQ(capacity, 9);
  EXPECT_EQ(got, 11u);
  EXPECT_STREQ(str, "abcdefghi");
  // The terminator went into str[9]; the byte after it must stay untouched.
  EXPECT_EQ(str[10], '#');

  // A stored length of 0 leaves text and capacity alone.
  PMemStream z(16);
  z.write("\0\0", 2, &written);
  z.seek(0);
  std::memset(str, '#', sizeof str);
  capacity = 12;
  EXPECT_EQ(z.readString16(str, &capacity, &got), 0);
  EXPECT_EQ(capacity, 12);
  EXPECT_EQ(str[0], '#');
  // The position is now 2, the end of the stream, so not even a length can be read; this gives -1,
  // unlike the stored length 0 above.
  EXPECT_EQ(z.readString16(str, &capacity, &got), -1);  // short: no length left
}

TEST(MemStreamBuf, FixedBlockNeverGrowsAndNeverLeavesItsBlock) {
  // A 10-byte caller block between guard bytes.
  char mem[14];
  // Two guard bytes lie before and two after the 10-byte block, so a write outside it would change
  // a 'G'.
  std::memset(mem, 'G', sizeof mem);
  char* block = mem + 2;
  PBufStream s;
  EXPECT_EQ(s.setBuffer(block, 10), 0);
  EXPECT_EQ(s.getBuffer(), block);
  uint32_t written = 99;
  // A write that does not fit is cut to the room left and still returns 0. Callers have to compare
  // the written count, which is 0 once the block is full.
  EXPECT_EQ(s.write("0123456789ABCDE", 15, &written), 0);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(s.write("x", 1, &written), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(s.eof(), 1);

  char c = 0;
  uint32_t got = 9;
  EXPECT_EQ(s.seekFromEnd(0), 0);  // the last byte, not the end
  EXPECT_EQ(s.read(&c, 1, &got), 0);
  EXPECT_EQ(c, '9');
  EXPECT_EQ(s.seek(10), 0);
  EXPECT_EQ(s.read(&c, 1, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s.seek(11), -1);
  EXPECT_EQ(s.seek(-1), -1);
  // seekFromEnd(n) goes to size - 1 - n, here 10 - 1 - 11 = -2, which is refused. An offset of -1
  // would give 10 and is refused too, although seek(10) is accepted.
  EXPECT_EQ(s.seekFromEnd(11), -1);
  EXPECT_EQ(s.seekFromEnd(-1), -1);

  // seekFromEnd(size) is one before the first byte: transfers there fail and touch nothing.
  EXPECT_EQ(s.seekFromEnd(10), 0);
  EXPECT_EQ(s.tell(), -1);
  EXPECT_EQ(s.write("zz", 2, &written), -1);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(s.read(&c, 1, &got), -1);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(std::string(mem, 14), "GG0123456789GG");

  // setBuffer keeps the position, allocBuffer resets it and owns the block.
  s.seek(4);
  s.setBuffer(block, 8);
  EXPECT_EQ(s.tell(), 4);
  EXPECT_EQ(s.size(), 8);
  EXPECT_EQ(s.getSize(), 8);
  s.allocBuffer(100);
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(s.size(), 100);
  EXPECT_NE(s.getBuffer(), block);
  EXPECT_EQ(s.writeString("owned"), 0);
  EXPECT_EQ(std::memcmp(s.getBuffer(), "owned", 5), 0);
  // Opens nest on this stream: each is counted and a close takes one back. The block chain below
  // refuses a second open instead.
  EXPECT_EQ(s.open(), 0);
  EXPECT_EQ(s.open(), 0);
  EXPECT_EQ(s.openCount(), 2);
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.openCount(), 1);
  EXPECT_EQ(s.flush(), 0);
  EXPECT_EQ(s.setEndOfFile(), -1);
}

TEST(MemStreamChain, BlocksAreAddedAsWritesReachThem) {
  PMemStream m(1000);
  std::string data = streamtest::bytes(2500, 3);
  uint32_t written = 0;
  EXPECT_EQ(m.write(data.data(), 2500, &written), 0);
  EXPECT_EQ(written, 2500u);
  EXPECT_EQ(m.size(), 2500);
  EXPECT_EQ(m.blockCount(), 3);

  PMemStream exact(1000);
  EXPECT_EQ(exact.write(data.data(), 1000, &written), 0);
  // A write that fills a block exactly already adds the next one, so the single byte written
  // afterwards needs no new block.
  EXPECT_EQ(exact.blockCount(), 2);  // the next, empty block is there at once
  EXPECT_EQ(exact.write(data.data(), 1, &written), 0);
  EXPECT_EQ(exact.blockCount(), 2);

  // On this stream the offset is added to the size, 2500 - 10 = 2490, so it must be zero or
  // negative. The fixed block counts the other way, from its last byte.
  EXPECT_EQ(m.seekFromEnd(-10), 0);
  EXPECT_EQ(m.tell(), 2490);
  EXPECT_EQ(m.seekFromEnd(10), -1);
  EXPECT_EQ(m.seekFromEnd(0), 0);
  EXPECT_EQ(m.eof(), 1);
  EXPECT_EQ(m.seek(2501), -1);
  EXPECT_EQ(m.seek(-1), -1);
  EXPECT_EQ(m.seek(2450), 0);
  char buf[100];
  uint32_t got = 0;
  EXPECT_EQ(m.read(buf, 100, &got), 0);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(std::memcmp(buf, data.data() + 2450, 50), 0);
  EXPECT_EQ(m.read(buf, 100, &got), 0);
  EXPECT_EQ(got, 0u);

  EXPECT_EQ(m.open(), 0);
  // Opening rewinds to the start, while the data stays. The refused second open leaves the count
  // at 1, so one close is enough.
  EXPECT_EQ(m.tell(), 0);
  EXPECT_EQ(m.open(), -1);
  EXPECT_EQ(m.openCount(), 1);
  EXPECT_EQ(m.close(), 0);
  EXPECT_EQ(m.openCount(), 0);
  EXPECT_EQ(m.size(), 2500);  // close keeps the data
  EXPECT_EQ(m.setEndOfFile(), -1);

  // writeTo: one write per block piece, in order.
  PMemStream target(4096);
  RecordingStream rec(&target);
  EXPECT_EQ(m.writeTo(&rec), 0);
  EXPECT_EQ(rec.args("write"), (std::vector<int64_t>{1000, 1000, 500}));
  EXPECT_EQ(contents(target), data);
  RecordingStream failing(&target);
  // The first piece brings the total to 1000 and passes; the second would reach 2000 and fails.
  // writeTo returns the failing status and does not try the third piece, hence two writes.
  failing.failWritesAfter = 1500;
  EXPECT_EQ(m.writeTo(&failing), 5);
  EXPECT_EQ(failing.count("write"), 2);

  // clear without freeing reuses the chain; with freeing drops it.
  EXPECT_EQ(m.clear(false), 0);
  EXPECT_EQ(m.size(), 0);
  // The size is back to 0 but the three blocks stay for later writes, which start again at
  // position 0.
  EXPECT_EQ(m.blockCount(), 3);
  EXPECT_EQ(m.writeString("again"), 0);
  EXPECT_EQ(contents(m), "again");
  EXPECT_EQ(m.blockCount(), 3);
  EXPECT_EQ(m.clear(true), 0);
  EXPECT_EQ(m.blockCount(), 0);
  // With no block left, position 0 must still be accepted, and the next write has to create the
  // first block again.
  EXPECT_EQ(m.seek(0), 0);
  EXPECT_EQ(m.writeString("fresh"), 0);
  EXPECT_EQ(contents(m), "fresh");
  EXPECT_EQ(m.writeTo(&rec), 0);
}

TEST(MemStreamChain, RandomOperationsMatchAModel) {
  std::mt19937 rng(12345);
  // With 1 every byte is on a block border, with 7 most transfers span several blocks, and with
  // 1000 most stay inside one. The fixed seed makes a failure repeatable.
  for (int blockSize : {1, 7, 1000}) {
    PMemStream m(blockSize);
    std::string model;
    int64_t pos = 0;
    for (int step = 0; step < 3000; ++step) {
      int op = int(rng() % 4);
      if (op == 0) {  // write
        std::string d = streamtest::bytes(rng() % 40, rng());
        uint32_t written = 0;
        ASSERT_EQ(m.write(d.data(), uint32_t(d.size()), &written), 0);
        ASSERT_EQ(written, d.size());
        // The model grows only when a write runs past its end: with 10 bytes and position 8, a
        // write of 5 makes it 13. An overwrite in the middle keeps the length.
        if (size_t(pos) + d.size() > model.size()) model.resize(size_t(pos) + d.size());
        model.replace(size_t(pos), d.size(), d);
        pos += int64_t(d.size());
      } else if (op == 1) {  // read
        uint32_t n = rng() % 50, got = 0;
        std::string buf(n, '\0');
        ASSERT_EQ(m.read(buf.data(), n, &got), 0);
        // The position never exceeds the size, because seeks beyond it are refused, so the
        // difference cannot be negative. At the end the read gives 0 bytes with status 0.
        uint32_t expect = uint32_t(std::min<int64_t>(n, int64_t(model.size()) - pos));
        ASSERT_EQ(got, expect);
        ASSERT_EQ(buf.substr(0, got), model.substr(size_t(pos), got));
        pos += got;
      } else {  // seek, sometimes out of range
        // Gives positions from -3 to size + 6, so both kinds of bad seek occur. Such a seek must
        // leave the position alone, which the tell check after the step confirms.
        int64_t p = int64_t(rng() % (model.size() + 10)) - 3;
        int status = m.seek(p);
        if (p < 0 || p > int64_t(model.size())) {
          ASSERT_EQ(status, -1);
        } else {
          ASSERT_EQ(status, 0);
          pos = p;
        }
      }
      ASSERT_EQ(m.tell(), pos);
      ASSERT_EQ(m.size(), int64_t(model.size()));
    }
    EXPECT_EQ(contents(m), model) << "block size " << blockSize;
  }
  PMemStream fallback(0);  // a block size below 1 falls back to a usable one
  EXPECT_EQ(fallback.writeString("ok"), 0);
  EXPECT_EQ(contents(fallback), "ok");
}

TEST(MemStreamConcat, PartsReadAsOneStream) {
  char a[5], b[7];
  std::memcpy(a, "01234", 5);
  std::memcpy(b, "56789AB", 7);
  PBufStream pa, pb;
  pa.setBuffer(a, 5);
  pb.setBuffer(b, 7);
  PConcatStream c;
  // The recorders sit between the concatenation and the real parts, so the opens and closes that
  // reach each part can be counted.
  RecordingStream ra(&pa), rb(&pb);
  EXPECT_EQ(c.addStream(&ra), 0);
  EXPECT_EQ(c.addStream(&rb), 0);
  EXPECT_EQ(c.size(), 12);
  EXPECT_EQ(c.open(), 0);
  EXPECT_EQ(c.openCount(), 1);
  EXPECT_EQ(ra.count("open"), 1);
  EXPECT_EQ(rb.count("open"), 1);

  char buf[20];
  uint32_t got = 0;
  EXPECT_EQ(c.seek(3), 0);
  // From position 3, two bytes come from the first part ("34") and four from the second ("5678").
  EXPECT_EQ(c.read(buf, 6, &got), 0);  // across the two parts
  EXPECT_EQ(std::string(buf, got), "345678");
  EXPECT_EQ(c.tell(), 9);
  EXPECT_EQ(c.read(buf, 20, &got), 0);
  EXPECT_EQ(std::string(buf, got), "9AB");
  EXPECT_EQ(c.eof(), 1);
  EXPECT_EQ(c.read(buf, 20, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(c.seek(100), 0);  // no check
  EXPECT_EQ(c.read(buf, 20, &got), 0);
  EXPECT_EQ(got, 0u);

  EXPECT_EQ(c.seekFromEnd(0), 0);
  EXPECT_EQ(c.tell(), 11);
  // The target is size - 1 - offset: 12 - 1 - 13 = -2 is refused, while an offset of 12 gives -1
  // and is accepted further down.
  EXPECT_EQ(c.seekFromEnd(13), -1);
  c.seek(3);
  // 3 - 20 would be negative; a relative seek stops at 0 and succeeds instead of failing.
  EXPECT_EQ(c.seekRelative(-20), 0);
  EXPECT_EQ(c.tell(), 0);
  EXPECT_EQ(c.seekFromEnd(12), 0);  // one before the first byte: reads fail and touch nothing
  EXPECT_EQ(c.read(buf, 5, &got), -1);
  EXPECT_EQ(got, 0u);

  uint32_t written = 9;
  // Writing reports success with 0 bytes written, and setEndOfFile below also answers 0. Neither
  // changes the parts.
  EXPECT_EQ(c.write("x", 1, &written), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(c.flush(), 0);
  EXPECT_EQ(c.setEndOfFile(), 0);
  EXPECT_EQ(std::string(b, 7), "56789AB");
  EXPECT_EQ(c.close(), 0);
  EXPECT_EQ(c.openCount(), 0);
  EXPECT_EQ(rb.count("close"), 1);
  EXPECT_EQ(ra.count("close"), 1);
}

// A part that logs its opens and closes and can refuse them.
struct LoggingPart : PBufStream {
  LoggingPart(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  int open() override {
    // Logged before the refusal is decided, so a failed call also leaves its line. The parts share
    // one log, which gives the order across them.
    log->push_back("open " + name);
    return fail ? fail : PBufStream::open();
  }
  int close() override {
    log->push_back("close " + name);
    return fail ? fail : PBufStream::close();
  }
  std::vector<std::string>* log;
  std::string name;
  int fail = 0;
};

TEST(MemStreamConcat, PartsOpenAndCloseFromTheLastAndStopAtAFailure) {
  std::vector<std::string> log;
  LoggingPart p0(&log, "0"), p1(&log, "1"), p2(&log, "2");
  PConcatStream c;
  c.addStream(&p0);
  c.addStream(&p1);
  c.addStream(&p2);
  EXPECT_EQ(c.open(), 0);
  EXPECT_EQ(c.close(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"open 2", "open 1", "open 0", "close 2", "close 1", "close 0"}));
  log.clear();
  p1.fail = 7;
  EXPECT_EQ(c.open(), 7);
  EXPECT_EQ(c.openCount(), 0);
  // close passes on to the parts even though the open count is 0, and it stops at the same failing
  // part.
  EXPECT_EQ(c.close(), 7);
  // The failed open does not close part 2 again: no "close 2" appears until the caller's own
  // close. Part 0 is reached by neither call.
  EXPECT_EQ(log, (std::vector<std::string>{"open 2", "open 1", "close 2", "close 1"}));
  // Many parts: the array grows as needed.
  PConcatStream many;
  // Sized in full at the start: the concatenation keeps pointers to the elements, and a vector
  // that grew would move them.
  std::vector<PBufStream> parts(100);
  char byte = 'q';
  for (PBufStream& p : parts) {
    p.setBuffer(&byte, 1);
    many.addStream(&p);
  }
  EXPECT_EQ(many.size(), 100);
  std::string all(100, '\0');
  uint32_t got = 0;
  // A single read collects one byte from each of the 100 parts, all showing the same byte, and it
  // works without an open.
  EXPECT_EQ(many.read(all.data(), 100, &got), 0);
  EXPECT_EQ(all, std::string(100, 'q'));
}

}  // namespace
