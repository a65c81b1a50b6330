// Stream throughput: the compressed memory buffer against zlib's own compress2/uncompress on
// the same data and level, and small reads through PBufferedStream against a raw PFileStream.
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/bufferedstream.h"
#include "foundation/compressedstream.h"
#include "foundation/filestream.h"

namespace {

// 16 MiB of image-like bytes: smooth gradients with a little noise (compresses about 2.5:1).
const std::vector<unsigned char>& imageData() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(16u << 20);
    uint32_t x = 12345;
    for (size_t i = 0; i < d.size(); ++i) {
      x = x * 1103515245u + 12345u;
      double v = 127.5 + 100.0 * std::sin(double(i % 4096) / 300.0) * std::cos(double(i / 4096) / 200.0);
      d[i] = (unsigned char)(int(v) + int((x >> 16) & 1));
    }
    return d;
  }();
  return data;
}

int levelOf(const benchmark::State& state) { return int(state.range(0)); }

void BM_ZStreamCompress(benchmark::State& state) {
  const auto& data = imageData();
  CompressedMemoryBuffer buf;
  buf.create();
  buf.setLevel(levelOf(state));
  PStream* z = buf.getCompressedStream();
  for (auto _ : state) {
    z->open();
    uint32_t written = 0;
    for (size_t at = 0; at < data.size(); at += 1u << 20) z->write(data.data() + at, 1u << 20, &written);
    z->close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(data.size()) / double(buf.getRawStream()->size());
}

void BM_ZlibCompress2(benchmark::State& state) {
  const auto& data = imageData();
  std::vector<unsigned char> out(compressBound(uLong(data.size())));
  uLongf n = 0;
  for (auto _ : state) {
    n = uLongf(out.size());
    compress2(out.data(), &n, data.data(), uLong(data.size()), levelOf(state));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(data.size()) / double(n);
}

void BM_ZStreamDecompress(benchmark::State& state) {
  const auto& data = imageData();
  CompressedMemoryBuffer buf;
  buf.create();
  buf.setLevel(levelOf(state));
  PStream* z = buf.getCompressedStream();
  uint32_t n = 0;
  z->write(data.data(), uint32_t(data.size()), &n);
  z->close();
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    z->open();
    for (size_t at = 0; at < out.size(); at += 1u << 20) z->read(out.data() + at, 1u << 20, &n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibUncompress(benchmark::State& state) {
  const auto& data = imageData();
  std::vector<unsigned char> packed(compressBound(uLong(data.size())));
  uLongf packedSize = uLongf(packed.size());
  compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), levelOf(state));
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, packed.data(), packedSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// A 4 MiB file read in reads of range(0) bytes.
const std::string& smallReadFile() {
  static const std::string name = [] {
    std::string n = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tk_stream_bench.bin";
    FILE* f = std::fopen(n.c_str(), "wb");
    std::fwrite(imageData().data(), 1, 4u << 20, f);
    std::fclose(f);
    return n;
  }();
  return name;
}

void readAll(benchmark::State& state, PStream& s, size_t piece) {
  std::vector<char> buf(piece);
  uint32_t got = 0;
  int64_t total = 0;
  s.seek(0);
  while (s.read(buf.data(), uint32_t(piece), &got) == 0 && got > 0) total += got;
  if (total != (4 << 20)) state.SkipWithError("short read");
}

void BM_RawFileSmallReads(benchmark::State& state) {
  PFileStream f;
  f.openFile(smallReadFile().c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting);
  for (auto _ : state) readAll(state, f, size_t(state.range(0)));
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}

void BM_BufferedFileSmallReads(benchmark::State& state) {
  PFileStream f;
  f.openFile(smallReadFile().c_str(), GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting);
  PBufferedStream b(PBufferedStream::kRead, &f, 65536);
  for (auto _ : state) readAll(state, b, size_t(state.range(0)));
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}

}  // namespace

BENCHMARK(BM_ZStreamCompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZStreamDecompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFileSmallReads)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferedFileSmallReads)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
