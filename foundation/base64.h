// Base64 (RFC 4648 alphabet and bit layout) with the 63rd and 64th characters and the
// padding character chosen by the caller: "+", "/", "=" for the standard form, "-", "_"
// for the URL-safe one.
#pragma once

namespace TUtils {

// The 64-character encoding table (not terminated) with c62 and c63 in the last two places.
// The tables belong to the calling thread and stay valid until its next call for a table.
const char* getBase64EncodeTable(char c62, char c63);
// The 256-entry decoding table: the alphabet's characters to 0..63, every other byte to 0.
const unsigned char* getBase64DecodeTable(char c62, char c63);

// 4 * ceil(n / 3), the characters n bytes encode to; 0 for n < 1, -1 when it exceeds an int.
int base64EncodedSize(int n);
// (n / 4) * 3, the bytes n characters decode to before the padding is subtracted.
int base64DecodedSize(int n);

// Writes base64EncodedSize(len) characters to dst, without terminator, and returns their
// number. Writes nothing and returns 0 for a null src or len < 1, and -1 when dst is null or
// dstSize is smaller than the encoded size.
int base64Encode(const unsigned char* src, int len, char* dst, int dstSize, char c62, char c63, char pad);

// Decodes len characters (a multiple of 4) into dst and returns the byte count: all
// (len / 4) * 3 bytes are written, padding positions included, and the result is that
// minus the padding characters at the end. Characters outside the alphabet decode as 0.
// -1, writing nothing, for a null src or dst, a len that is negative or not a multiple of
// 4, or a dstSize below (len / 4) * 3.
int base64Decode(const char* src, int len, unsigned char* dst, int dstSize, char c62, char c63, char pad);
// The same in place with "+", "/" and "=" (the output never overtakes the input).
int base64DecodeInPlace(char* buf, int len);

}  // namespace TUtils
