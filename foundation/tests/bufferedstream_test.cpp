// The buffered stream, observed through a recording inner stream: which inner calls each
// operation costs, what reaches the inner stream, and how failures surface.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/bufferedstream.h"
#include "foundation/filestream.h"
#include "foundation/memstream.h"
#include "foundation/tests/streams_testutil.h"

using streamtest::RecordingStream;

namespace {

// Calls that move data or the position (size, tell and eof are queries).
int transfers(const RecordingStream& r) { return r.count("read") + r.count("write") + r.count("seek"); }

TEST(BufferedStream, ReadModeServesSeeksAndReadsInsideTheBlock) {
  std::string data = streamtest::bytes(200000, 2);
  PBufStream mem;
  mem.setBuffer(data.data(), int(data.size()));
  RecordingStream inner(&mem);
  PBufferedStream b(PBufferedStream::kRead, &inner, 65536);

  char buf[100];
  uint32_t got = 0;
  EXPECT_EQ(b.read(buf, 10, &got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::memcmp(buf, data.data(), 10), 0);
  EXPECT_EQ(inner.args("seek"), std::vector<int64_t>{0});
  EXPECT_EQ(inner.args("read"), std::vector<int64_t>{65536});

  // Inside the loaded block: no inner call at all.
  inner.calls.clear();
  EXPECT_EQ(b.seek(30000), 0);
  EXPECT_EQ(b.read(buf, 100, &got), 0);
  EXPECT_EQ(std::memcmp(buf, data.data() + 30000, 100), 0);
  EXPECT_EQ(b.seekRelative(-5000), 0);
  EXPECT_EQ(b.tell(), 25100);
  EXPECT_EQ(b.read(buf, 1, &got), 0);
  EXPECT_EQ(buf[0], data[25100]);
  EXPECT_EQ(b.eof(), 0);
  EXPECT_TRUE(inner.calls.empty());

  // 10 bytes at 70000 load the aligned block at 65536.
  EXPECT_EQ(b.seek(70000), 0);
  EXPECT_EQ(b.read(buf, 10, &got), 0);
  EXPECT_EQ(std::memcmp(buf, data.data() + 70000, 10), 0);
  EXPECT_EQ(inner.args("seek"), (std::vector<int64_t>{70000, 65536}));
  EXPECT_EQ(inner.args("read"), std::vector<int64_t>{65536});

  // A read across blocks, then the short last block and the end.
  std::vector<char> big(150000);
  EXPECT_EQ(b.seek(40000), 0);
  EXPECT_EQ(b.read(big.data(), 150000, &got), 0);
  EXPECT_EQ(got, 150000u);
  EXPECT_EQ(std::memcmp(big.data(), data.data() + 40000, 150000), 0);
  EXPECT_EQ(b.read(big.data(), 150000, &got), 0);
  EXPECT_EQ(got, 10000u);
  EXPECT_EQ(b.tell(), 200000);
  EXPECT_EQ(b.eof(), 1);
  EXPECT_EQ(b.read(buf, 10, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(b.size(), 200000);
  EXPECT_EQ(b.seekFromEnd(5), 0);  // the inner stream's rule: the last byte but four
  EXPECT_EQ(b.tell(), 199994);
  EXPECT_EQ(b.read(buf, 10, &got), 0);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::memcmp(buf, data.data() + 199994, 6), 0);
}

TEST(BufferedStream, SmallReadsOverAFileMatchAndCostOneLoadPerBlock) {
  streamtest::TempDir dir;
  std::string name = dir.file("small.bin");
  std::string data = streamtest::bytes(1 << 20, 4);
  ASSERT_TRUE(streamtest::writeFile(name, data));
  PFileStream f;
  ASSERT_EQ(f.openFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting), 0);
  RecordingStream inner(&f);
  PBufferedStream b(PBufferedStream::kRead, &inner, 65536);
  std::string back;
  char buf[7];
  uint32_t got = 0;
  while (b.read(buf, sizeof buf, &got) == 0 && got > 0) back.append(buf, got);
  EXPECT_TRUE(back == data);
  EXPECT_EQ(b.eof(), 1);
  // One load per block, then an empty load for each of the two reads that meet the end.
  EXPECT_EQ(inner.count("read"), 16 + 2);
}

TEST(BufferedStream, WriteModeSendsWholeBuffersAndKeepsTheRest) {
  const uint32_t kSize = 65536;
  std::string data = streamtest::bytes(3 * kSize + 10, 6);
  for (int ending = 0; ending < 3; ++ending) {
    PMemStream mem(4096);
    RecordingStream inner(&mem);
    {
      PBufferedStream b(PBufferedStream::kWrite, &inner, kSize);
      for (size_t at = 0; at < data.size(); at += 1000) {
        uint32_t n = uint32_t(std::min<size_t>(1000, data.size() - at)), written = 0;
        ASSERT_EQ(b.write(data.data() + at, n, &written), 0);
        ASSERT_EQ(written, n);
      }
      EXPECT_EQ(inner.args("write"), (std::vector<int64_t>{kSize, kSize, kSize}));
      EXPECT_EQ(b.tell(), int64_t(data.size()));
      EXPECT_EQ(mem.size(), 3 * kSize);
      if (ending == 0) {
        EXPECT_EQ(b.flush(), 0);
      } else if (ending == 1) {
        EXPECT_EQ(b.close(), 0);
        EXPECT_EQ(inner.count("close"), 1);
      }
    }  // ending 2: the destructor writes the last piece
    EXPECT_EQ(inner.args("write"), (std::vector<int64_t>{kSize, kSize, kSize, 10})) << "ending " << ending;
    EXPECT_EQ(inner.count("seek"), 0);  // sequential writes never re-position the inner stream
    std::string back(data.size(), '\0');
    mem.seek(0);
    uint32_t got = 0;
    mem.read(back.data(), uint32_t(back.size()), &got);
    EXPECT_TRUE(back == data) << "ending " << ending;
  }
}

TEST(BufferedStream, WriteModeSeeksBackToPatchAndContinues) {
  PMemStream mem(1000);
  RecordingStream inner(&mem);
  PBufferedStream b(PBufferedStream::kWrite, &inner, 64);
  uint32_t w = 0;
  std::string body = streamtest::bytes(100, 8);
  EXPECT_EQ(b.write("HEAD", 4, &w), 0);
  EXPECT_EQ(b.write(body.data(), 100, &w), 0);  // 64 reach the inner stream
  EXPECT_EQ(b.seek(0), 0);                      // outside the buffer: write out, re-position
  EXPECT_EQ(b.write("head", 4, &w), 0);
  EXPECT_EQ(b.seekFromEnd(0), 0);
  EXPECT_EQ(b.tell(), 104);
  EXPECT_EQ(b.writeString("tail"), 0);
  EXPECT_EQ(b.size(), 108);  // size writes the buffer out first
  EXPECT_EQ(b.eof(), 1);
  EXPECT_EQ(b.flush(), 0);
  std::string back(108, '\0');
  mem.seek(0);
  uint32_t got = 0;
  mem.read(back.data(), 108, &got);
  EXPECT_EQ(back, "head" + body + "tail");

  // Inside the loaded buffer a seek costs nothing; the patch lands on flush.
  inner.calls.clear();
  EXPECT_EQ(b.write("0123456789", 10, &w), 0);
  EXPECT_EQ(b.seek(110), 0);
  EXPECT_EQ(b.write("XY", 2, &w), 0);
  EXPECT_EQ(transfers(inner), 0);
  EXPECT_EQ(b.flush(), 0);
  mem.seek(108);
  char t[10];
  mem.read(t, 10, &got);
  EXPECT_EQ(std::string(t, got), "01XY456789");
}

TEST(BufferedStream, FailuresKeepTheCountOutAndReportOne) {
  // The inner stream takes 100 bytes: the second write-out is short.
  char small[100];
  PBufStream inner;
  inner.setBuffer(small, sizeof small);
  PBufferedStream b(PBufferedStream::kWrite, &inner, 64);
  std::string data = streamtest::bytes(200, 1);
  uint32_t written = 12345;
  EXPECT_EQ(b.write(data.data(), 200, &written), -1);
  EXPECT_EQ(written, 12345u);  // never a partial success

  PMemStream mem(100);
  RecordingStream failing(&mem);
  failing.failWritesAfter = 0;
  {
    PBufferedStream w(PBufferedStream::kWrite, &failing, 64);
    EXPECT_EQ(w.write("abc", 3, &written), 0);
    EXPECT_EQ(w.flush(), 1);  // the write-out failed; the bytes are dropped
    EXPECT_EQ(w.write("abc", 3, &written), 0);
    EXPECT_EQ(w.close(), 1);
    EXPECT_EQ(w.close(), 0);  // nothing pending any more
  }
  EXPECT_EQ(mem.size(), 0);

  // Read mode: a failing inner seek is returned with nothing read.
  PBufStream src;
  src.setBuffer(small, sizeof small);
  PBufferedStream r(PBufferedStream::kRead, &src, 64);
  EXPECT_EQ(r.seek(500), -1);
  uint32_t got = 77;
  EXPECT_EQ(r.read(small, 1, &got), -1);
  EXPECT_EQ(got, 77u);
}

TEST(BufferedStream, InitDropsPendingBytesAndWorksWithoutAnInnerStream) {
  PMemStream mem(100);
  PBufferedStream b;
  uint32_t n = 0;
  char c;
  EXPECT_EQ(b.read(&c, 1, &n), -1);
  EXPECT_EQ(b.write("x", 1, &n), -1);
  EXPECT_EQ(b.open(), -1);
  EXPECT_EQ(b.seek(0), -1);
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.openCount(), 0);
  EXPECT_EQ(b.eof(), 1);
  EXPECT_EQ(b.getStream(), nullptr);

  b.init(PBufferedStream::kWrite, &mem, 16);
  EXPECT_EQ(b.getStream(), &mem);
  EXPECT_EQ(b.write("dropped", 7, &n), 0);
  b.init(PBufferedStream::kWrite, &mem, 32);  // not written
  EXPECT_EQ(b.write("kept", 4, &n), 0);
  EXPECT_EQ(b.open(), 0);
  EXPECT_EQ(b.openCount(), 1);
  EXPECT_EQ(b.close(), 0);
  EXPECT_EQ(mem.size(), 4);
}

}  // namespace
