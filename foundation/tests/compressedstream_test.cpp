// The compressed memory buffer: round trips through both faces, the staging rules, the 2 MiB
// blocks, the zlib error paths, and an outside check of the compressed bytes by Python's zlib.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/compressedstream.h"
#include "foundation/filestream.h"
#include "foundation/memstream.h"
#include "foundation/tests/streams_testutil.h"

using streamtest::RecordingStream;

namespace {

constexpr int64_t kBlock = CompressedBufferState::kBlockData;

// Writes data in pieces of the given size through the ZStream face and closes it.
void compress(CompressedMemoryBuffer& buf, const std::string& data, size_t piece) {
  PStream* z = buf.getCompressedStream();
  ASSERT_EQ(z->open(), 0);
  for (size_t at = 0; at < data.size() || (data.empty() && at == 0); at += piece) {
    uint32_t n = uint32_t(std::min(piece, data.size() - at)), written = 0;
    ASSERT_EQ(z->write(data.data() + at, n, &written), 0);
    ASSERT_EQ(written, n);
    if (data.empty()) break;
  }
  ASSERT_EQ(z->close(), 0);
  EXPECT_EQ(z->size(), int64_t(data.size()));
}

// Reads everything back through the ZStream face in pieces of the given size.
std::string decompress(CompressedMemoryBuffer& buf, size_t piece, int* status = nullptr) {
  PStream* z = buf.getCompressedStream();
  EXPECT_EQ(z->open(), 0);
  std::string out, chunk(piece, '\0');
  int st = 0;
  for (;;) {
    uint32_t got = 0;
    st = z->read(chunk.data(), uint32_t(piece), &got);
    out.append(chunk.data(), got);
    if (st != 0 || got == 0) break;
  }
  if (status) *status = st;
  return out;
}

std::string rawBytes(CompressedMemoryBuffer& buf) {
  PStream* raw = buf.getRawStream();
  raw->open();
  std::string s(size_t(raw->size()), '\0');
  uint32_t got = 0;
  raw->read(s.data(), uint32_t(s.size()), &got);
  s.resize(got);
  return s;
}

void loadRaw(CompressedMemoryBuffer& buf, const std::string& bytes) {
  PBufStream src;
  src.setBuffer(const_cast<char*>(bytes.data()), int(bytes.size()));
  int64_t loaded = 0;
  ASSERT_EQ(buf.readFrom(&src, int64_t(bytes.size()), &loaded), 0);
  ASSERT_EQ(loaded, int64_t(bytes.size()));
}

TEST(CompressedStream, RoundTripsAcrossSizesAndPieces) {
  struct Case {
    size_t size;
    size_t writePiece, readPiece;
  } cases[] = {
      {0, 1, 10},
      {1, 1, 1},
      {2047, 2047, 2047},
      {2047, 100, 4096},
      {2048, 2048, 2048},
      {2048, 1, 3000},
      {4096, 4096, 1},
      {4096, 1000, 4096},
      {100000, 1500, 2047},
      {5 << 20, 5 << 20, 5 << 20},
      {5 << 20, 65536, 1000},
      {5 << 20, 999, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, pieces " << c.writePiece << "/" << c.readPiece);
    // Half the cases compress well, half barely: 5 MiB of noise spans three 2 MiB blocks.
    std::string data = streamtest::bytes(c.size, c.size + 1, c.writePiece % 2 ? 0x0F : 0xFF);
    CompressedMemoryBuffer buf;
    buf.create();
    compress(buf, data, c.writePiece);
    int status = 1;
    std::string back = decompress(buf, c.readPiece, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
    PStream* z = buf.getCompressedStream();
    EXPECT_EQ(z->eof(), 1);
    EXPECT_EQ(z->tell(), int64_t(data.size()));
    EXPECT_EQ(z->openCount(), 1);
    // The chain holds exactly one standard zlib stream.
    std::string raw = rawBytes(buf);
    std::vector<unsigned char> out(data.size() + 1);
    uLongf outLen = uLongf(out.size());
    ASSERT_EQ(uncompress(out.data(), &outLen, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size())), Z_OK);
    EXPECT_EQ(outLen, data.size());
  }
}

TEST(CompressedStream, EmptyBuffersAndTheEmptyStream) {
  CompressedMemoryBuffer buf;
  EXPECT_EQ(buf.getCompressedStream(), nullptr);  // not created yet
  EXPECT_EQ(buf.getRawStream(), nullptr);
  buf.create();
  PStream* z = buf.getCompressedStream();
  EXPECT_EQ(z->close(), 0);  // never written: nothing happens
  EXPECT_EQ(buf.getRawStream()->size(), 0);
  char c[10];
  uint32_t got = 9;
  EXPECT_EQ(z->read(c, 10, &got), kZStreamError);  // no stream at all
  EXPECT_EQ(got, 0u);

  buf.reset();
  uint32_t written = 7;
  EXPECT_EQ(z->write(c, 0, &written), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(z->close(), 0);
  EXPECT_EQ(rawBytes(buf), std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
  EXPECT_EQ(z->open(), 0);
  EXPECT_EQ(z->read(c, 10, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(z->eof(), 1);
}

TEST(CompressedStream, SmallWritesAreStagedIn4096BytePieces) {
  std::string data = streamtest::bytes(9500, 4, 0x3F);
  CompressedMemoryBuffer buf;
  buf.create();
  CompressedBufferState* s = buf.state();
  PStream* z = buf.getCompressedStream();
  uint32_t w = 0;
  z->write(data.data(), 1000, &w);
  EXPECT_EQ(s->stagingCount, 1000u);
  z->write(data.data() + 1000, 1500, &w);
  EXPECT_EQ(s->stagingCount, 2500u);
  EXPECT_EQ(buf.getRawStream()->size(), 0);  // nothing deflated yet
  z->write(data.data() + 2500, 2000, &w);    // fills 4096, deflates it, keeps 404
  EXPECT_EQ(s->stagingCount, 404u);
  EXPECT_EQ(s->deflater.total_in, 4096u);
  z->write(data.data() + 4500, 5000, &w);  // the 404 first, then the 5000 directly
  EXPECT_EQ(s->stagingCount, 0u);
  EXPECT_EQ(s->deflater.total_in, 9500u);
  EXPECT_EQ(z->tell(), 9500);
  EXPECT_EQ(z->close(), 0);
  std::string back(9500, '\0');
  EXPECT_EQ(z->open(), 0);
  uint32_t got = 0;
  EXPECT_EQ(z->read(back.data(), 9500, &got), 0);
  EXPECT_EQ(got, 9500u);
  EXPECT_TRUE(back == data);
}

TEST(CompressedStream, OutputAcrossBlocksReadsInOneCallAndCopiesPerBlock) {
  std::string data = streamtest::bytes(3 << 20, 8);  // noise: about 3 MiB compressed, two blocks
  CompressedMemoryBuffer buf;
  buf.create();
  compress(buf, data, data.size());
  PStream* raw = buf.getRawStream();
  int64_t compressed = raw->size();
  ASSERT_GT(compressed, kBlock);
  ASSERT_LT(compressed, 2 * kBlock);
  EXPECT_EQ(raw->open(), 0);
  std::string all(size_t(compressed), '\0');
  uint32_t got = 0;
  EXPECT_EQ(raw->read(all.data(), uint32_t(compressed) + 100, &got), 0);
  EXPECT_EQ(got, uint32_t(compressed));
  EXPECT_EQ(raw->eof(), 1);
  // The same bytes as zlib's own compress2 at the default level.
  std::vector<unsigned char> ref(compressBound(uLong(data.size())));
  uLongf refLen = uLongf(ref.size());
  ASSERT_EQ(compress2(ref.data(), &refLen, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()),
                      Z_DEFAULT_COMPRESSION),
            Z_OK);
  EXPECT_EQ(int64_t(refLen), compressed);
  EXPECT_EQ(std::memcmp(ref.data(), all.data(), refLen), 0);

  // writeTo: one write per block piece; the position advances by what was copied.
  raw->open();
  PMemStream sink(1 << 16);
  RecordingStream rec(&sink);
  int64_t written = 0;
  EXPECT_EQ(buf.writeTo(&rec, compressed + 10, &written), 0);
  EXPECT_EQ(written, compressed);
  EXPECT_EQ(rec.args("write"), (std::vector<int64_t>{kBlock, compressed - kBlock}));
  EXPECT_EQ(raw->tell(), compressed);
  // A part: from 100 bytes before the block end.
  raw->seek(kBlock - 100);
  rec.calls.clear();
  EXPECT_EQ(buf.writeTo(&rec, 300, &written), 0);
  EXPECT_EQ(rec.args("write"), (std::vector<int64_t>{100, 200}));
  // A null target only advances; a failing target reports 1 with what was copied.
  raw->open();
  EXPECT_EQ(buf.writeTo(nullptr, 1000, &written), 0);
  EXPECT_EQ(raw->tell(), 1000);
  RecordingStream failing(&sink);
  failing.failWritesAfter = 0;
  EXPECT_EQ(buf.writeTo(&failing, 10, &written), 1);
  EXPECT_EQ(written, 0);
  PBufStream small;
  char room[50];
  small.setBuffer(room, 50);
  EXPECT_EQ(buf.writeTo(&small, 100, &written), 1);  // short write
  EXPECT_EQ(written, 50);
  EXPECT_EQ(raw->tell(), 1050);

  // Loading the compressed bytes into a fresh buffer, from a source that delivers in odd
  // pieces, gives the data back.
  PBufStream src;
  src.setBuffer(all.data(), int(all.size()));
  RecordingStream pieces(&src);
  pieces.maxTransfer = 777777;
  CompressedMemoryBuffer copy;
  copy.create();
  int64_t loaded = 0;
  EXPECT_EQ(copy.readFrom(&pieces, compressed, &loaded), 0);
  EXPECT_EQ(loaded, compressed);
  EXPECT_EQ(copy.getRawStream()->size(), compressed);
  EXPECT_TRUE(decompress(copy, 1 << 20) == data);
}

TEST(CompressedStream, CorruptTruncatedAndTrailingBytesReportZlibErrors) {
  std::string data = streamtest::bytes(50000, 12, 0x07);
  CompressedMemoryBuffer good;
  good.create();
  compress(good, data, 50000);
  std::string raw = rawBytes(good);

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", raw.substr(0, raw.size() / 2)},
      {"no trailer", raw.substr(0, raw.size() - 2)},
      {"bad header", std::string("\x78\x00", 2).append(raw, 2)},
      {"trailing bytes", raw + "extra"},
      {"bad checksum", raw.substr(0, raw.size() - 1) + char(raw.back() ^ 1)},
      {"not zlib", std::string(1000, 'A')},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t(1), size_t(100), size_t(4096), size_t(60000)}) {
      CompressedMemoryBuffer buf;
      buf.create();
      loadRaw(buf, c.bytes);
      int status = 0;
      std::string back = decompress(buf, piece, &status);
      EXPECT_EQ(status, kZStreamError) << c.what << " in pieces of " << piece;
      EXPECT_LE(back.size(), data.size());
      EXPECT_EQ(back, data.substr(0, back.size())) << c.what;
    }
  }
}

TEST(CompressedStream, SeeksDecompressAgainOrSkip) {
  std::string data = streamtest::bytes(20000, 13, 0x1F);
  CompressedMemoryBuffer buf;
  buf.create();
  compress(buf, data, 20000);
  PStream* z = buf.getCompressedStream();
  z->open();
  char b[600];
  uint32_t got = 0;
  EXPECT_EQ(z->read(b, 500, &got), 0);
  EXPECT_EQ(z->seek(100), 0);  // backwards: from the start again
  EXPECT_EQ(z->tell(), 100);
  EXPECT_EQ(z->read(b, 10, &got), 0);
  EXPECT_EQ(std::memcmp(b, data.data() + 100, 10), 0);
  EXPECT_EQ(z->seek(15000), 0);  // forwards: decompress and drop
  EXPECT_EQ(z->tell(), 15000);
  EXPECT_EQ(z->read(b, 600, &got), 0);
  EXPECT_EQ(std::memcmp(b, data.data() + 15000, 600), 0);
  EXPECT_EQ(z->seekRelative(-600), 0);
  EXPECT_EQ(z->tell(), 15000);
  EXPECT_EQ(z->seekFromEnd(1000), 0);  // relative to the position: position - 1000
  EXPECT_EQ(z->tell(), 14000);
  EXPECT_EQ(z->seek(30000), 0);  // past the data: stops at its end
  EXPECT_EQ(z->tell(), 20000);
  EXPECT_EQ(z->eof(), 1);
  EXPECT_EQ(z->seek(0), 0);
  EXPECT_EQ(z->eof(), 0);

  // The compressed face clamps to the last byte.
  PStream* raw = buf.getRawStream();
  int64_t n = raw->size();
  EXPECT_EQ(raw->seek(n), 0);
  EXPECT_EQ(raw->tell(), n - 1);
  EXPECT_EQ(raw->read(b, 10, &got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(raw->eof(), 1);
  EXPECT_EQ(raw->seekFromEnd(5), 0);
  EXPECT_EQ(raw->tell(), n - 5);
  EXPECT_EQ(raw->seekRelative(-10), 0);
  EXPECT_EQ(raw->tell(), n - 15);
  EXPECT_EQ(raw->seek(-3), 0);
  EXPECT_EQ(raw->tell(), 0);
  CompressedMemoryBuffer empty;
  empty.create();
  EXPECT_EQ(empty.getRawStream()->seek(10), 0);
  EXPECT_EQ(empty.getRawStream()->tell(), 0);
  EXPECT_EQ(empty.getRawStream()->read(b, 10, &got), 0);
  EXPECT_EQ(got, 0u);
}

TEST(CompressedStream, LevelsRewritesAndClosingAfterReading) {
  CompressedMemoryBuffer buf;
  buf.create();
  EXPECT_EQ(buf.getLevel(), -1);
  buf.setLevel(12);
  EXPECT_EQ(buf.getLevel(), -1);
  buf.setLevel(-7);
  EXPECT_EQ(buf.getLevel(), -1);
  // Text-like data: words drawn from a small vocabulary.
  static const char* kWords[] = {"pixel ", "channel ", "region ", "buffer ", "stream ", "render ", "tile ", "zlib "};
  std::string data, pick = streamtest::bytes(20000, 14, 0x07);
  for (char c : pick) data += kWords[int(c)];
  int64_t sizes[3];
  int levels[3] = {0, 1, 9};
  for (int i = 0; i < 3; ++i) {
    buf.setLevel(levels[i]);
    EXPECT_EQ(buf.getLevel(), levels[i]);
    compress(buf, data, 100000);  // compressing again overwrites the chain from its start
    sizes[i] = buf.getRawStream()->size();
    EXPECT_TRUE(decompress(buf, 5000) == data);
  }
  EXPECT_GT(sizes[0], int64_t(data.size()));  // stored blocks: no compression
  EXPECT_LT(sizes[1], int64_t(data.size()) / 3);
  EXPECT_LT(sizes[2], sizes[1]);

  // Closing after reading leaves the written stream alone.
  std::string raw = rawBytes(buf);
  PStream* z = buf.getCompressedStream();
  z->open();
  char b[100];
  uint32_t got = 0;
  z->read(b, 100, &got);
  EXPECT_EQ(z->close(), 0);
  EXPECT_EQ(rawBytes(buf), raw);
  EXPECT_TRUE(decompress(buf, 3000) == data);

  // The compressed face writes and truncates; a null pointer reserves zeros.
  PStream* rf = buf.getRawStream();
  rf->open();
  uint32_t w = 0;
  EXPECT_EQ(rf->write("abc", 3, &w), 0);
  EXPECT_EQ(rf->size(), 3);
  EXPECT_EQ(rf->write(nullptr, 5, &w), 0);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(rawBytes(buf), std::string("abc\0\0\0\0\0", 8));

  // Handles move; release frees everything.
  CompressedMemoryBuffer moved(std::move(buf));
  EXPECT_FALSE(buf.isCreated());
  EXPECT_TRUE(moved.isCreated());
  moved.release();
  EXPECT_FALSE(moved.isCreated());
  EXPECT_EQ(moved.writeTo(nullptr, 1, nullptr), 1);
}

// Blocks that cannot be allocated: -100, and the whole buffer is dropped.
int g_blocksLeft = 0;
void* limitedBlocks(size_t bytes) { return g_blocksLeft-- > 0 ? std::malloc(bytes) : nullptr; }

struct BlockLimit {
  explicit BlockLimit(int blocks) {
    g_blocksLeft = blocks;
    CompressedBufferState::allocateBlock = limitedBlocks;
  }
  ~BlockLimit() {
    CompressedBufferState::allocateBlock = [](size_t n) { return std::malloc(n); };
  }
};

TEST(CompressedStream, OutOfMemoryResetsTheBuffer) {
  std::string data = streamtest::bytes(5 << 20, 17);  // noise: needs three blocks
  CompressedMemoryBuffer buf;
  buf.create();
  PStream* z = buf.getCompressedStream();
  {
    BlockLimit limit(2);
    uint32_t written = 99;
    EXPECT_EQ(z->write(data.data(), uint32_t(data.size()), &written), kZStreamNoMemory);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(z->tell(), 0);
    EXPECT_EQ(z->size(), 0);
    EXPECT_EQ(buf.getRawStream()->size(), 0);
    EXPECT_EQ(buf.state()->head, nullptr);
  }
  compress(buf, data, 1 << 20);  // usable again afterwards
  EXPECT_TRUE(decompress(buf, 1 << 20) == data);
  std::string raw = rawBytes(buf);

  // Loading compressed bytes: the head block fails at once, a later block resets the state.
  for (int blocks : {0, 1}) {
    CompressedMemoryBuffer in;
    in.create();
    BlockLimit limit(blocks);
    PBufStream src;
    src.setBuffer(raw.data(), int(raw.size()));
    int64_t loaded = 5;
    EXPECT_EQ(in.readFrom(&src, int64_t(raw.size()), &loaded), kZStreamNoMemory);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(in.getRawStream()->size(), 0);
    uint32_t written = 0;
    EXPECT_EQ(in.getRawStream()->write(raw.data(), uint32_t(raw.size()), &written), kZStreamNoMemory);
    EXPECT_EQ(in.getRawStream()->size(), 0);
  }
}

// The compressed bytes, copied to a file with writeTo, are inflated by Python's zlib; and a
// stream that Python's zlib made is read back through the ZStream face.
TEST(CompressedStream, IndependentZlibReadsAndWritesOurStreams) {
  if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  streamtest::TempDir dir;
  std::string data = streamtest::bytes(3 << 20, 15, 0x0F) + streamtest::bytes(1 << 20, 16);
  CompressedMemoryBuffer buf;
  buf.create();
  buf.setLevel(9);
  compress(buf, data, 10000);
  std::string zname = dir.file("data.z"), outName = dir.file("data.out"), inName = dir.file("data.in");
  {
    PFileStream f;
    ASSERT_EQ(f.openForWrite(zname.c_str(), 0), 0);
    buf.getRawStream()->open();
    int64_t written = 0;
    EXPECT_EQ(buf.writeTo(&f, buf.getRawStream()->size(), &written), 0);
    EXPECT_EQ(written, buf.getRawStream()->size());
  }
  std::string cmd =
      "python3 -c \"import zlib,sys; open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))\" '" +
      zname + "' '" + outName + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(streamtest::readFile(outName) == data);

  ASSERT_TRUE(streamtest::writeFile(inName, data));
  cmd =
      "python3 -c \"import zlib,sys; open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb').read(), 1))\" "
      "'" +
      inName + "' '" + zname + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  PFileStream f;
  ASSERT_EQ(f.openFile(zname.c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting), 0);
  CompressedMemoryBuffer in;
  in.create();
  int64_t loaded = 0;
  EXPECT_EQ(in.readFrom(&f, f.size(), &loaded), 0);
  EXPECT_EQ(loaded, f.size());
  int status = 1;
  EXPECT_TRUE(decompress(in, 65536, &status) == data);
  EXPECT_EQ(status, 0);
}

}  // namespace
