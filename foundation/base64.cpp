// Base64 encoding and decoding with caller-chosen characters 62, 63 and padding.
#include "foundation/base64.h"

#include <cstdint>
#include <cstring>

namespace TUtils {

namespace {

// Per-thread tables: calls with different characters on different threads do not meet,
// and each call rebuilds its table, so characters of an earlier call never linger.
thread_local char t_encode[64];
thread_local unsigned char t_decode[256];

const char kFixed[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

const char* getBase64EncodeTable(char c62, char c63) {
  std::memcpy(t_encode, kFixed, 62);
  t_encode[62] = c62;
  t_encode[63] = c63;
  return t_encode;
}

const unsigned char* getBase64DecodeTable(char c62, char c63) {
  std::memset(t_decode, 0, sizeof t_decode);
  for (int i = 0; i < 62; i++) t_decode[static_cast<unsigned char>(kFixed[i])] = static_cast<unsigned char>(i);
  t_decode[static_cast<unsigned char>(c62)] = 62;
  t_decode[static_cast<unsigned char>(c63)] = 63;
  return t_decode;
}

int base64EncodedSize(int n) {
  if (n < 1) return 0;
  int64_t size = (int64_t(n) + 2) / 3 * 4;
  return size > INT32_MAX ? -1 : int(size);
}

int base64DecodedSize(int n) { return n / 4 * 3; }

int base64Encode(const unsigned char* src, int len, char* dst, int dstSize, char c62, char c63, char pad) {
  if (!src || len < 1) return 0;
  int size = base64EncodedSize(len);
  if (!dst || size < 0 || dstSize < size) return -1;
  const char* t = getBase64EncodeTable(c62, c63);
  int whole = len / 3 * 3;
  char* out = dst;
  for (int i = 0; i < whole; i += 3) {
    uint32_t v = uint32_t(src[i]) << 16 | uint32_t(src[i + 1]) << 8 | src[i + 2];
    *out++ = t[v >> 18];
    *out++ = t[(v >> 12) & 63];
    *out++ = t[(v >> 6) & 63];
    *out++ = t[v & 63];
  }
  if (len - whole == 1) {
    uint32_t v = uint32_t(src[whole]) << 16;
    *out++ = t[v >> 18];
    *out++ = t[(v >> 12) & 63];
    *out++ = pad;
    *out++ = pad;
  } else if (len - whole == 2) {
    uint32_t v = uint32_t(src[whole]) << 16 | uint32_t(src[whole + 1]) << 8;
    *out++ = t[v >> 18];
    *out++ = t[(v >> 12) & 63];
    *out++ = t[(v >> 6) & 63];
    *out++ = pad;
  }
  return int(out - dst);
}

int base64Decode(const char* src, int len, unsigned char* dst, int dstSize, char c62, char c63, char pad) {
  if (!src || !dst || len < 0 || len % 4 != 0 || dstSize < base64DecodedSize(len)) return -1;
  const unsigned char* t = getBase64DecodeTable(c62, c63);
  const auto* in = reinterpret_cast<const unsigned char*>(src);
  int n = base64DecodedSize(len);
  // The padding is counted first: in place, the decoded bytes can overwrite it.
  for (int i = len - 1; i >= 0 && n > 0 && src[i] == pad; i--) n--;
  // Group by group, each read whole before its bytes are written: safe when dst is src.
  for (int g = 0, o = 0; g < len; g += 4, o += 3) {
    unsigned a = t[in[g]], b = t[in[g + 1]], c = t[in[g + 2]], d = t[in[g + 3]];
    dst[o] = static_cast<unsigned char>(a << 2 | b >> 4);
    dst[o + 1] = static_cast<unsigned char>(b << 4 | c >> 2);
    dst[o + 2] = static_cast<unsigned char>(c << 6 | d);
  }
  return n;
}

int base64DecodeInPlace(char* buf, int len) {
  return base64Decode(buf, len, reinterpret_cast<unsigned char*>(buf), len, '+', '/', '=');
}

}  // namespace TUtils
