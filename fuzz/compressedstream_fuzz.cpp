// Arbitrary bytes as the compressed contents of a CompressedMemoryBuffer, read back through the
// ZStream face in pieces of several sizes, with seeks; the compressed face is copied out too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/compressedstream.h"
#include "foundation/memstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  CompressedMemoryBuffer buf;
  buf.create();
  // Load through readFrom (from a stream) or through the compressed face's write.
  if (mode & 1) {
    PBufStream src;
    src.setBuffer(const_cast<uint8_t*>(data), int(size));
    int64_t loaded = 0;
    buf.readFrom(&src, int64_t(size), &loaded);
    if (loaded != int64_t(size)) __builtin_trap();
  } else {
    uint32_t written = 0;
    buf.getRawStream()->write(data, uint32_t(size), &written);
  }

  static const uint32_t kPieces[] = {1, 7, 100, 2047, 2048, 4096, 65536, 1u << 20};
  const uint32_t piece = kPieces[(mode >> 1) & 7];
  std::vector<uint8_t> out(piece);
  PStream* z = buf.getCompressedStream();
  z->open();
  uint64_t total = 0, sum = 0;
  for (;;) {
    uint32_t got = 0;
    int status = z->read(out.data(), piece, &got);
    if (got > piece) __builtin_trap();
    for (uint32_t i = 0; i < got; ++i) sum = sum * 31 + out[i];
    total += got;
    if (status != 0 || got == 0 || total > (64u << 20)) break;
  }
  if (z->tell() != int64_t(total)) __builtin_trap();
  if (mode & 0x10) {  // backwards (decompress again) then forwards
    z->seek(int64_t(total / 2));
    uint32_t got = 0;
    z->read(out.data(), piece, &got);
    z->seekRelative(int64_t(piece));
  }
  if (mode & 0x20) {  // the compressed face: positions and a copy out
    PStream* raw = buf.getRawStream();
    raw->seek(int64_t(mode) * 37);
    PMemStream sink(4096);
    int64_t copied = 0;
    buf.writeTo(&sink, int64_t(size), &copied);
    if (copied > int64_t(size)) __builtin_trap();
  }
  volatile uint64_t keep = sum;
  (void)keep;
  return 0;
}
