// lookup3's hashlittle and the property-name key set.
#include "foundation/hashmap.h"

#include <cwctype>

namespace TUtils {

namespace {

// lookup3's mix of (a, b, c) after each 12-byte block.
inline void lookup3Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  using detail::rot32;
  a -= c;
  a ^= rot32(c, 4);
  c += b;
  b -= a;
  b ^= rot32(a, 6);
  a += c;
  c -= b;
  c ^= rot32(b, 8);
  b += a;
  a -= c;
  a ^= rot32(c, 16);
  c += b;
  b -= a;
  b ^= rot32(a, 19);
  a += c;
  c -= b;
  c ^= rot32(b, 4);
  b += a;
}

// Four bytes as a little-endian word, whatever their alignment.
inline uint32_t load32(const uint8_t* k) {
  return k[0] | static_cast<uint32_t>(k[1]) << 8 | static_cast<uint32_t>(k[2]) << 16 |
         static_cast<uint32_t>(k[3]) << 24;
}

}  // namespace

// Reads the key byte by byte, so it never touches a byte past the end (the published code
// reads whole words there); the results are those of the published function.
uint32_t hashlittle(const void* key, size_t length, uint32_t initval) {
  const uint8_t* k = static_cast<const uint8_t*>(key);
  uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + static_cast<uint32_t>(length) + initval;
  while (length > 12) {
    a += load32(k);
    b += load32(k + 4);
    c += load32(k + 8);
    lookup3Mix(a, b, c);
    length -= 12;
    k += 12;
  }
  switch (length) {
    case 12: c += static_cast<uint32_t>(k[11]) << 24; [[fallthrough]];
    case 11: c += static_cast<uint32_t>(k[10]) << 16; [[fallthrough]];
    case 10: c += static_cast<uint32_t>(k[9]) << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += static_cast<uint32_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<uint32_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<uint32_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<uint32_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<uint32_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<uint32_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    case 0: return c;  // nothing left to mix in
  }
  return detail::lookup3Final(a, b, c);
}

bool PropertyKeySet::keyHash(const char16_t* text, size_t length, uint32_t& hash) {
  if (!text || length == 0) return false;
  size_t begin = 0, end = length;
  while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) begin++;
  while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) end--;
  if (begin == end) return false;
  // The units' bytes as they lie in memory: little-endian, as on Windows.
  hash = hashlittle(text + begin, 2 * (end - begin), 0);
  return true;
}

void PropertyKeySet::addKey(const char16_t* text, size_t length) {
  uint32_t h;
  if (keyHash(text, length, h)) addHash(h);
}

bool PropertyKeySet::containsKey(const char16_t* text, size_t length) const {
  uint32_t h;
  return keyHash(text, length, h) && keys_.contains(h);
}

}  // namespace TUtils
