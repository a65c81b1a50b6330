// Stream throughput: the compressed memory buffer against zlib's own compress2/uncompress on
// the same data and level, and small reads through PBufferedStream against a raw PFileStream.
// The data is 16 MiB of real files, mixed: the repository's sources and example scenes (text)
// and images (the test goldens, and the image corpus when TK_BENCH_CORPUS names it or it is
// at its shared place), whole files in name order, repeated to the size. Every round trip is
// checked byte for byte.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/bufferedstream.h"
#include "foundation/compressedstream.h"
#include "foundation/filestream.h"

#ifndef TK_SOURCE_ROOT
#define TK_SOURCE_ROOT "."
#endif

namespace {

namespace fs = std::filesystem;

// 16777216 bytes, exactly sixteen pieces of 1 MiB. The stream benchmarks below rely on that: they
// pass a full 1u << 20 for each piece without clamping the last one, so a size that is no multiple
// of 1 MiB would run past the vectors.
constexpr size_t kDataBytes = 16u << 20;

struct MixedData {
  std::vector<unsigned char> bytes;
  size_t textBytes = 0, imageBytes = 0;  // of the files read once
};

bool hasExtension(const fs::path& p, std::initializer_list<const char*> exts) {
  // The comparison is exact and includes the dot, so ".png" matches "a.png" but not "a.PNG".
  const std::string e = p.extension().string();
  return std::any_of(exts.begin(), exts.end(), [&](const char* x) { return e == x; });
}

// Regular files below root with one of the extensions, in name order.
std::vector<fs::path> filesBelow(const fs::path& root, std::initializer_list<const char*> exts,
                                 const std::vector<std::string>& skip) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With an error code a missing root gives false instead of an exception, so a machine without
  // the corpus just gets an empty list.
  if (!fs::is_directory(root, ec)) return out;
  // The walk ends at the first error and keeps what it found so far; increment(ec) is used because
  // ++ would throw.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The prefix test leaves out "build" as well as "build-release", and the dot test hidden
    // folders such as ".git".
    if (it->is_directory() &&
        (name.rfind("build", 0) == 0 || name[0] == '.' || std::find(skip.begin(), skip.end(), name) != skip.end())) {
      // This has to come before the increment that continue leads to, since that increment would
      // otherwise descend into the folder.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && hasExtension(it->path(), exts)) out.push_back(it->path());
  }
  // Directory iteration has no defined order; sorting makes the same tree give the same bytes on
  // each run.
  std::sort(out.begin(), out.end());
  return out;
}

// Appends the whole file and returns its size. A file that cannot be opened adds nothing and
// returns 0.
size_t append(std::vector<unsigned char>& to, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  to.insert(to.end(), b.begin(), b.end());
  return b.size();
}

const MixedData& mixedData() {
  // Built once, on the first call. The benchmarks make that call through haveData before their
  // loops, so reading the files is not timed.
  static const MixedData data = [] {
    MixedData d;
    std::vector<unsigned char> text, images;
    for (const fs::path& f : filesBelow(TK_SOURCE_ROOT, {".cpp", ".h", ".json", ".md", ".py", ".txt"}, {}))
      d.textBytes += append(text, f);
    const char* corpus = std::getenv("TK_BENCH_CORPUS");
    // An empty variable counts as unset.
    const fs::path corpusRoot = corpus && *corpus ? corpus : "/work/shared/corpus";
    for (const fs::path& f : filesBelow(TK_SOURCE_ROOT, {".png", ".exr", ".tif"}, {}))
      d.imageBytes += append(images, f);
    // The corpus's good files only: its damaged ones are not what a stream carries.
    for (const fs::path& f : filesBelow(
             corpusRoot,
             {".bmp", ".tga", ".psd", ".hdr", ".exr", ".png", ".jpg", ".dds", ".sgi", ".rgb", ".pic", ".tif"}, {"bad"}))
      d.imageBytes += append(images, f);
    // Text and images take turns in pieces of 64 KiB, so that every part of the data mixes them.
    constexpr size_t kPiece = 64u << 10;
    size_t t = 0, i = 0;
    // If both lists are empty the loop does not start and bytes stays empty, which is what
    // haveData looks for. With one list empty, the other fills the buffer alone.
    while (d.bytes.size() < kDataBytes && (!text.empty() || !images.empty())) {
      for (std::vector<unsigned char>* from : {&text, &images}) {
        if (from->empty()) continue;
        size_t& at = from == &text ? t : i;
        // A piece ends at the first of three limits: 64 KiB, the end of its list, or the room
        // left. A list of 100 KiB gives 64 KiB, then 36 KiB, then starts over at 0. If the text
        // has just filled the buffer, n is 0 for the images.
        const size_t n = std::min({kPiece, from->size() - at, kDataBytes - d.bytes.size()});
        d.bytes.insert(d.bytes.end(), from->begin() + static_cast<long>(at), from->begin() + static_cast<long>(at + n));
        // at refers to t or i, so each list keeps its own place between turns.
        at = (at + n) % from->size();
      }
    }
    return d;
  }();
  return data;
}

bool haveData(benchmark::State& state) {
  // The size is either exactly kDataBytes or 0. Each benchmark returns at once on false, before it
  // touches the data.
  if (mixedData().bytes.size() == kDataBytes) return true;
  state.SkipWithError("the repository's files were not found (TK_SOURCE_ROOT)");
  return false;
}

void reportData(benchmark::State& state) {
  const MixedData& d = mixedData();
  // The share is taken from the sizes of the files, not from the interleaved buffer. The divisor
  // is not zero after haveData has passed, as at least one list then has bytes.
  state.counters["text_share"] = double(d.textBytes) / double(d.textBytes + d.imageBytes);
}

int levelOf(const benchmark::State& state) { return int(state.range(0)); }

// Fails the benchmark when got is not data.
void checkRoundTrip(benchmark::State& state, const std::vector<unsigned char>& got) {
  // Vectors of different length are unequal too, so an emptied vector, which BM_ZlibCompress2
  // passes when uncompress fails, is reported here.
  if (got != mixedData().bytes) state.SkipWithError("the round trip changed the data");
}

// What the compressed buffer holds, read back through its stream.
std::vector<unsigned char> readBack(PStream* z, size_t size) {
  // Starts as zeros; whatever a short read does not fill stays zero for the comparison to find.
  std::vector<unsigned char> out(size);
  uint32_t n = 0;
  z->open();
  for (size_t at = 0; at < out.size(); at += 1u << 20)
    z->read(out.data() + at, uint32_t(std::min<size_t>(1u << 20, out.size() - at)), &n);
  return out;
}

void BM_ZStreamCompress(benchmark::State& state) {
  if (!haveData(state)) return;
  const auto& data = mixedData().bytes;
  CompressedMemoryBuffer buf;
  buf.create();
  buf.setLevel(levelOf(state));
  PStream* z = buf.getCompressedStream();
  // The close is timed along with the writes, so finishing the stream counts as it does inside
  // compress2.
  for (auto _ : state) {
    z->open();
    uint32_t written = 0;
    for (size_t at = 0; at < data.size(); at += 1u << 20) z->write(data.data() + at, 1u << 20, &written);
    z->close();
  }
  // Counts uncompressed bytes, as the zlib benchmarks do, so the rates can be compared directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(data.size()) / double(buf.getRawStream()->size());
  reportData(state);
  checkRoundTrip(state, readBack(z, data.size()));
}

void BM_ZlibCompress2(benchmark::State& state) {
  if (!haveData(state)) return;
  const auto& data = mixedData().bytes;
  // compressBound is the largest result zlib can produce for this length, so the output cannot run
  // out of room, even on data that does not compress.
  std::vector<unsigned char> out(compressBound(uLong(data.size())));
  uLongf n = 0;
  for (auto _ : state) {
    // n goes in as the capacity and comes out as the compressed size, so it is set again before
    // each call.
    n = uLongf(out.size());
    compress2(out.data(), &n, data.data(), uLong(data.size()), levelOf(state));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(data.size()) / double(n);
  std::vector<unsigned char> back(data.size());
  uLongf size = uLongf(back.size());
  if (uncompress(back.data(), &size, out.data(), n) != Z_OK || size != back.size()) back.clear();
  checkRoundTrip(state, back);
}

void BM_ZStreamDecompress(benchmark::State& state) {
  if (!haveData(state)) return;
  const auto& data = mixedData().bytes;
  CompressedMemoryBuffer buf;
  buf.create();
  buf.setLevel(levelOf(state));
  PStream* z = buf.getCompressedStream();
  uint32_t n = 0;
  // The data is compressed once, in a single write outside the timed loop; 16 MiB fits the 32-bit
  // count.
  z->write(data.data(), uint32_t(data.size()), &n);
  z->close();
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    z->open();
    for (size_t at = 0; at < out.size(); at += 1u << 20) z->read(out.data() + at, 1u << 20, &n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // Compares what the last pass left in out; the comparison itself is not timed.
  checkRoundTrip(state, out);
}

void BM_ZlibUncompress(benchmark::State& state) {
  if (!haveData(state)) return;
  const auto& data = mixedData().bytes;
  std::vector<unsigned char> packed(compressBound(uLong(data.size())));
  uLongf packedSize = uLongf(packed.size());
  compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), levelOf(state));
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    // In and out again: the room in out before the call, the bytes produced after it. packedSize
    // is passed by value and stays the same for all passes.
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, packed.data(), packedSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  checkRoundTrip(state, out);
}

// A 4 MiB file read in reads of range(0) bytes.
const std::string& smallReadFile() {
  // Written once per process, from the first 4 MiB of the mixed data, so haveData must have
  // succeeded before the first call.
  static const std::string name = [] {
    std::string n = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tk_stream_bench.bin";
    FILE* f = std::fopen(n.c_str(), "wb");
    std::fwrite(mixedData().bytes.data(), 1, 4u << 20, f);
    std::fclose(f);
    return n;
  }();
  return name;
}

// Reads the file whole in pieces, each compared with what was written.
void readAll(benchmark::State& state, PStream& s, size_t piece) {
  std::vector<unsigned char> buf(piece);
  const unsigned char* expect = mixedData().bytes.data();
  uint32_t got = 0;
  int64_t total = 0;
  bool same = true;
  // All passes share one stream, so each has to go back to the start; otherwise the second would
  // find the end and report a short read.
  s.seek(0);
  while (s.read(buf.data(), uint32_t(piece), &got) == 0 && got > 0) {
    // The length is tested before memcmp, so bytes beyond 4 MiB count as a difference without
    // being compared. This work is timed, but equally for the raw and the buffered stream.
    same = same && total + got <= (4 << 20) && std::memcmp(buf.data(), expect + total, got) == 0;
    total += got;
  }
  if (total != (4 << 20)) state.SkipWithError("short read");
  if (!same) state.SkipWithError("the reads did not give back the file");
}

void BM_RawFileSmallReads(benchmark::State& state) {
  if (!haveData(state)) return;
  PFileStream f;
  f.openFile(smallReadFile().c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting);
  for (auto _ : state) readAll(state, f, size_t(state.range(0)));
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}

void BM_BufferedFileSmallReads(benchmark::State& state) {
  if (!haveData(state)) return;
  PFileStream f;
  f.openFile(smallReadFile().c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting);
  // b is declared after f, whose address it takes, so it is destroyed while f still exists. At 16
  // bytes a read, 65536 bytes cover 4096 reads.
  PBufferedStream b(PBufferedStream::kRead, &f, 65536);
  for (auto _ : state) readAll(state, b, size_t(state.range(0)));
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}

}  // namespace

// The argument is the compression level, the same pair for the stream and for zlib so that their
// results line up.
BENCHMARK(BM_ZStreamCompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZStreamDecompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
// The argument is the read size in bytes: one pass over the 4 MiB makes 262144 reads at 16 and
// 16384 at 256.
BENCHMARK(BM_RawFileSmallReads)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferedFileSmallReads)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
