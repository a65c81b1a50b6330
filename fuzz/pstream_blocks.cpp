// Arbitrary bytes read as a sequence of length-prefixed blocks and strings through a
// memory stream, with capacities taken from the input; the readers must never write
// past the caller's buffer and must leave every string terminated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const uint16_t capacity = static_cast<uint16_t>(data[0] | data[1] << 8);
  PBufStream s;
  std::vector<uint8_t> bytes(data + 2, data + size);
  s.setBuffer(bytes.data(), static_cast<int>(bytes.size()));
  s.seek(0);
  // Exactly capacity bytes, so that ASan sees any write beyond them.
  std::vector<char> buf(capacity ? capacity : 1);
  for (int round = 0; round < 64 && !s.eof(); ++round) {
    const int64_t before = s.tell();
    uint32_t got = 0;
    int status;
    if (round & 1) {
      uint16_t room = capacity;
      status = s.readString16(buf.data(), &room, &got);
      if (status == 0 && got > 2 && (room >= capacity || buf[room] != 0)) __builtin_trap();
    } else {
      uint16_t length = 0;
      status = s.readBlock16(buf.data(), &length, &got, capacity);
      if (length > capacity) __builtin_trap();
    }
    if (s.tell() - before != static_cast<int64_t>(got)) __builtin_trap();
    if (status != 0 && got == 0) break;
  }
  return 0;
}
