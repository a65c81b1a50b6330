// File streams: opening rules, append against truncate, the block form on disk, large files,
// mapped views and copyStream.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/filestream.h"
#include "foundation/memstream.h"
#include "foundation/tests/streams_testutil.h"

using streamtest::RecordingStream;
using streamtest::TempDir;

namespace {

long long diskSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

TEST(FileStream, DefaultModeCreatesAndCountsOpens) {
  TempDir dir;
  std::string name = dir.file("new.bin");
  PFileStream s;
  EXPECT_EQ(s.open(), -1);  // no name yet
  EXPECT_EQ(s.setFile(name.c_str()), 0);
  EXPECT_EQ(diskSize(name), -1);  // setFile opens nothing
  EXPECT_EQ(s.open(), 0);         // mode 2: created when missing
  EXPECT_EQ(diskSize(name), 0);
  EXPECT_EQ(s.openCount(), 1);
  EXPECT_EQ(s.open(), -1);  // already holding a handle
  EXPECT_EQ(s.openCount(), 1);
  EXPECT_EQ(s.writeString("abc"), 0);
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.openCount(), 0);
  EXPECT_EQ(s.close(), int(ERROR_INVALID_HANDLE));  // nothing held: the system's error
  EXPECT_EQ(s.openCount(), 0);
  EXPECT_EQ(diskSize(name), 3);

  // Mode 0 opens an existing file only; mode 3 truncates.
  PFileStream m;
  EXPECT_EQ(m.openFile(dir.file("missing").c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting),
            int(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(m.openCount(), 0);
  EXPECT_EQ(m.openFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, 1), 0);
  EXPECT_EQ(m.size(), 3);
  EXPECT_EQ(m.flush(), -1);  // a read-only handle cannot be flushed: -1, not the Win32 code
  EXPECT_EQ(m.close(), 0);
  EXPECT_EQ(m.openFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, kFileModeCreateAlways), 0);
  EXPECT_EQ(m.size(), 0);
  EXPECT_EQ(m.flush(), 0);
  EXPECT_EQ(m.fileSize(name.c_str()), 0);
  EXPECT_EQ(m.fileSize(dir.file("missing").c_str()), -1);
}

TEST(FileStream, OpenForWriteAppendsOnlyWithFlagOne) {
  TempDir dir;
  struct Case {
    DWORD flags;
    const char* expect;
  } cases[] = {{0, "new"}, {1, "oldnew"}, {2, "new"}, {3, "new"}, {1 | 8, "oldnew"}, {8, "new"}};
  for (const Case& c : cases) {
    std::string name = dir.file(std::string(1, char('a' + c.flags)));
    ASSERT_TRUE(streamtest::writeFile(name, "old"));
    PFileStream s;
    s.setFile(nullptr, GENERIC_READ, 0, kFileModeOpenExisting);
    EXPECT_EQ(s.openForWrite(name.c_str(), c.flags), 0);
    EXPECT_EQ(s.openCount(), 1);
    EXPECT_EQ(s.writeString("new"), 0);
    EXPECT_EQ(s.close(), 0);
    EXPECT_EQ(streamtest::readFile(name), c.expect) << "flags " << c.flags;
    // The name is kept for a later call without one.
    EXPECT_EQ(s.openForWrite(nullptr, 1), 0);
    EXPECT_EQ(s.tell(), (long long)std::strlen(c.expect));
    s.close();
  }
  PFileStream none;
  EXPECT_EQ(none.openForWrite(nullptr, 0), -1);
  EXPECT_EQ(none.openForWrite(dir.file("no/such/dir").c_str(), 0), int(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(none.openCount(), 0);
}

TEST(FileStream, BlocksAndStringsOnDiskAreByteExact) {
  TempDir dir;
  std::string name = dir.file("blocks.bin");
  std::string big = streamtest::bytes(65535, 7);
  std::string data300 = streamtest::bytes(300, 3);
  {
    PFileStream s;
    ASSERT_EQ(s.openFile(name.c_str()), 0);
    uint32_t written = 99;
    EXPECT_EQ(s.writeBlock16(nullptr, 0, &written), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(s.writeBlock16(data300.data(), 300, &written), 0);
    EXPECT_EQ(written, 302u);
    EXPECT_EQ(s.writeBlock16(big.data(), 65535, &written), 0);
    EXPECT_EQ(written, 65537u);
    EXPECT_EQ(s.writeBlock16("hello", 5, &written), 0);
  }  // the destructor closes
  std::string disk = streamtest::readFile(name);
  std::string expect =
      std::string("\x00\x00\x2C\x01", 4) + data300 + "\xFF\xFF" + big + std::string("\x05\x00hello", 7);
  ASSERT_EQ(disk.size(), expect.size());
  EXPECT_TRUE(disk == expect);

  PFileStream s;
  ASSERT_EQ(s.openFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting), 0);
  std::vector<char> buf(65535);
  uint16_t length = 77;
  uint32_t got = 0;
  EXPECT_EQ(s.readBlock16(buf.data(), &length, &got), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(s.readBlock16(buf.data(), &length, &got), 0);
  EXPECT_EQ(std::string(buf.data(), length), data300);
  EXPECT_EQ(s.readBlock16(buf.data(), &length, &got), 0);
  EXPECT_EQ(length, 65535);
  EXPECT_TRUE(std::string(buf.data(), length) == big);
  // A string of 5 needs a capacity of 6; with 5 only the length bytes are consumed.
  char text[6];
  uint16_t capacity = 5;
  EXPECT_EQ(s.readString16(text, &capacity, &got), -1);
  EXPECT_EQ(s.tell(), (long long)disk.size() - 5);
  EXPECT_EQ(s.seekRelative(-2), 0);
  capacity = 6;
  EXPECT_EQ(s.readString16(text, &capacity, &got), 0);
  EXPECT_EQ(capacity, 5);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(s.eof(), 1);
  EXPECT_EQ(s.readBlock16(buf.data(), &length, &got), -1);  // nothing left: short read
}

TEST(FileStream, HundredMegabytesRoundTrip) {
  TempDir dir;
  std::string name = dir.file("big.bin");
  const uint32_t chunk = 1 << 20;
  const int chunks = 100;
  std::string block = streamtest::bytes(chunk, 11);
  // Each chunk differs from the others by its first bytes, so misplaced chunks show.
  auto chunkAt = [&](int i) {
    std::string c = block;
    std::memcpy(c.data(), &i, sizeof i);
    return c;
  };
  {
    PFileStream s;
    ASSERT_EQ(s.openForWrite(name.c_str(), 0), 0);
    for (int i = 0; i < chunks; ++i) {
      std::string c = chunkAt(i);
      uint32_t written = 0;
      ASSERT_EQ(s.write(c.data(), chunk, &written), 0);
      ASSERT_EQ(written, chunk);
    }
    EXPECT_EQ(s.size(), int64_t(chunk) * chunks);
    EXPECT_EQ(s.close(), 0);
  }
  EXPECT_EQ(diskSize(name), (long long)chunk * chunks);
  // An independent writer of the same bytes, compared with cmp.
  std::string ref = dir.file("ref.bin");
  FILE* f = fopen(ref.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < chunks; ++i) fwrite(chunkAt(i).data(), 1, chunk, f);
  fclose(f);
  EXPECT_EQ(std::system(("cmp -s '" + name + "' '" + ref + "'").c_str()), 0);

  PFileStream r;
  ASSERT_EQ(r.openFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting | kFileModeSequentialScan),
            0);
  std::vector<char> buf(chunk);
  for (int i = 0; i < chunks; ++i) {
    uint32_t got = 0;
    ASSERT_EQ(r.read(buf.data(), chunk, &got), 0);
    ASSERT_EQ(got, chunk);
    ASSERT_EQ(std::memcmp(buf.data(), chunkAt(i).data(), chunk), 0) << "chunk " << i;
  }
  uint32_t got = 1;
  EXPECT_EQ(r.read(buf.data(), chunk, &got), 0);  // at the end: success, nothing read
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(r.eof(), 1);
}

TEST(FileStream, SeeksUse64BitPositionsAndTheWin32EndRule) {
  TempDir dir;
  std::string name = dir.file("seek.bin");
  PFileStream s;
  ASSERT_EQ(s.openFile(name.c_str()), 0);
  EXPECT_EQ(s.writeString("0123456789"), 0);
  EXPECT_EQ(s.seekFromEnd(-3), 0);  // the offset is added to the size
  EXPECT_EQ(s.tell(), 7);
  char c[4] = {};
  uint32_t got = 0;
  EXPECT_EQ(s.read(c, 3, &got), 0);
  EXPECT_STREQ(c, "789");
  EXPECT_EQ(s.eof(), 1);
  EXPECT_EQ(s.seekRelative(-5), 0);
  EXPECT_EQ(s.tell(), 5);
  EXPECT_EQ(s.eof(), 0);
  EXPECT_EQ(s.seek(-1), int(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(s.tell(), 5);
  EXPECT_EQ(s.setEndOfFile(), 0);
  EXPECT_EQ(s.size(), 5);

  // Past 4 GiB (sparse): both halves of position and size.
  const int64_t far = (int64_t(5) << 30) + 3;
  EXPECT_EQ(s.seek(far), 0);
  EXPECT_EQ(s.tell(), far);
  EXPECT_EQ(s.writeString("x"), 0);
  EXPECT_EQ(s.size(), far + 1);
  EXPECT_EQ(s.fileSize(name.c_str()), far + 1);
  EXPECT_EQ(s.seekFromEnd(0), 0);
  EXPECT_EQ(s.tell(), far + 1);
  EXPECT_EQ(s.seekFromEnd(-(far + 1)), 0);
  EXPECT_EQ(s.tell(), 0);
  s.close();
  // Without a handle: the system's error for seeks, -1 for size and tell.
  EXPECT_EQ(s.seek(0), int(ERROR_INVALID_HANDLE));
  EXPECT_EQ(s.size(), -1);
  EXPECT_EQ(s.tell(), -1);
  EXPECT_EQ(s.read(c, 1, &got), int(ERROR_INVALID_HANDLE));
}

class MappedFileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.file("mapped.bin");
    data_ = streamtest::bytes(200000, 5);
    ASSERT_TRUE(streamtest::writeFile(name_, data_));
  }
  TempDir dir_;
  std::string name_, data_;
};

TEST_F(MappedFileStream, ViewAtAnUngranularOffsetReadsThatOffsetFirst) {
  PFileMapping map;
  map.open(name_.c_str(), GENERIC_READ, true);
  ASSERT_TRUE(map.isOpen());
  // 70000 is not a multiple of the 65536 granularity.
  PMMFileStream* s = map.createStream(70000, 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->openCount(), 1);
  EXPECT_EQ(s->open(), 0);
  EXPECT_EQ(s->size(), 1000);
  char buf[1000];
  uint32_t got = 0;
  EXPECT_EQ(s->read(buf, 1000, &got), 0);
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(std::memcmp(buf, data_.data() + 70000, 1000), 0);
  EXPECT_EQ(s->eof(), 1);
  EXPECT_EQ(s->read(buf, 0, &got), 0);  // zero bytes at the end
  EXPECT_EQ(s->read(buf, 1, &got), -1);
  EXPECT_EQ(got, 0u);

  // The end cannot be reached by seek, only by seekFromEnd(0).
  EXPECT_EQ(s->seek(1000), -1);
  EXPECT_EQ(s->seek(999), 0);
  EXPECT_EQ(s->seekFromEnd(0), 0);
  EXPECT_EQ(s->tell(), 1000);
  EXPECT_EQ(s->eof(), 1);
  EXPECT_EQ(s->seekFromEnd(1001), -1);
  EXPECT_EQ(s->seekFromEnd(-1), -1);
  EXPECT_EQ(s->seekFromEnd(10), 0);
  // All or nothing: 20 bytes do not fit in the last 10.
  EXPECT_EQ(s->read(buf, 20, &got), -1);
  EXPECT_EQ(s->tell(), 990);
  EXPECT_EQ(s->seekRelative(-990), 0);
  EXPECT_EQ(s->read(buf, 4, &got), 0);
  EXPECT_EQ(std::memcmp(buf, data_.data() + 70000, 4), 0);
  // A view mapped for reading refuses writes instead of faulting.
  uint32_t written = 9;
  EXPECT_EQ(s->write("abcd", 4, &written), -1);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(s->fileSize(name_.c_str()), -1);
  EXPECT_EQ(s->openForWrite(name_.c_str(), 0), -1);
  EXPECT_EQ(s->setEndOfFile(), -1);
  EXPECT_EQ(s->close(), 0);
  EXPECT_EQ(s->openCount(), 0);
  EXPECT_EQ(s->open(), -1);
  EXPECT_EQ(s->eof(), 1);
  EXPECT_EQ(s->size(), -1);
  EXPECT_EQ(s->close(), 0);
  map.destroyStream(s);

  // Views beyond the file, or of negative length, are not made.
  EXPECT_EQ(map.createStream(190000, 20000), nullptr);
  EXPECT_EQ(map.createStream(0, -1), nullptr);
  map.destroyStream(nullptr);
}

TEST_F(MappedFileStream, WritableViewChangesTheFile) {
  PFileMapping map;
  map.open(name_.c_str(), GENERIC_READ | GENERIC_WRITE, false);
  ASSERT_TRUE(map.isOpen());
  // Not shared: no one else may open the file meanwhile.
  PFileStream other;
  EXPECT_EQ(other.openFile(name_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0),
            int(ERROR_SHARING_VIOLATION));
  PMMFileStream* s = map.createStream(131072 + 5, 100);
  ASSERT_NE(s, nullptr);
  uint32_t written = 0;
  EXPECT_EQ(s->write("mapped", 6, &written), 0);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(s->seekFromEnd(3), 0);
  EXPECT_EQ(s->write("end", 3, &written), 0);
  EXPECT_EQ(s->write("x", 1, &written), -1);  // never grows
  EXPECT_EQ(s->flush(), 0);
  map.destroyStream(s);  // closes: flushes and unmaps
  map.close();
  std::string expect = data_;
  std::memcpy(expect.data() + 131077, "mapped", 6);
  std::memcpy(expect.data() + 131077 + 97, "end", 3);
  EXPECT_TRUE(streamtest::readFile(name_) == expect);

  PMMFileStream loose;
  EXPECT_EQ(loose.mapView(nullptr, 0, 10, true), -1);
  EXPECT_EQ(loose.mapView(INVALID_HANDLE_VALUE, 0, 10, true), -1);
  EXPECT_EQ(loose.flush(), -1);
  EXPECT_EQ(loose.tell(), -1);

  PFileMapping missing;
  missing.open(dir_.file("none").c_str(), GENERIC_READ, true);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.createStream(0, 1), nullptr);
}

TEST(CopyStream, ChunksShortSourcesAndShortTargets) {
  std::string data = streamtest::bytes(100000, 9);
  PBufStream src;
  src.setBuffer(data.data(), int(data.size()));
  PMemStream dst(1000);
  RecordingStream rsrc(&src);
  int64_t totalRead = -5, totalWritten = -5;
  // chunkSize 0: at most 32768 per read.
  EXPECT_EQ(copyStream(&dst, &rsrc, 70000, &totalRead, &totalWritten, 0), 0);
  EXPECT_EQ(totalRead, 70000);
  EXPECT_EQ(totalWritten, 70000);
  EXPECT_EQ(rsrc.args("read"), (std::vector<int64_t>{32768, 32768, 4464}));

  // A source shorter than count: stops after the short read with totals of what there was.
  rsrc.calls.clear();
  EXPECT_EQ(copyStream(&dst, &rsrc, 50000, &totalRead, &totalWritten, 20000), 0);
  EXPECT_EQ(totalRead, 30000);
  EXPECT_EQ(totalWritten, 30000);
  EXPECT_EQ(rsrc.count("read"), 2);
  std::string back(100000, '\0');
  dst.seek(0);
  uint32_t got = 0;
  dst.read(back.data(), 100000, &got);
  EXPECT_EQ(got, 100000u);
  EXPECT_TRUE(back == data);

  // Huge chunk sizes are capped; count <= 0 copies nothing.
  src.seek(0);
  rsrc.calls.clear();
  PMemStream sink(65536);
  EXPECT_EQ(copyStream(&sink, &rsrc, 100000, &totalRead, &totalWritten, 1 << 30), 0);
  EXPECT_EQ(rsrc.args("read"), (std::vector<int64_t>{100000}));
  EXPECT_EQ(copyStream(&sink, &rsrc, 0, &totalRead, &totalWritten, 0), 0);
  EXPECT_EQ(totalRead, 0);

  // A target that takes fewer bytes than it was given ends the copy with -1.
  src.seek(0);
  char small[1000];
  PBufStream full;
  full.setBuffer(small, sizeof small);
  EXPECT_EQ(copyStream(&full, &src, 5000, &totalRead, &totalWritten, 600), -1);
  EXPECT_EQ(totalRead, 1200);
  EXPECT_EQ(totalWritten, 1000);
  // A failing target's status is returned.
  src.seek(0);
  PMemStream mem(100);
  RecordingStream failing(&mem);
  failing.failWritesAfter = 0;
  EXPECT_EQ(copyStream(&failing, &src, 5000, &totalRead, &totalWritten, 0), 5);
  EXPECT_EQ(totalWritten, 0);
}

}  // namespace
