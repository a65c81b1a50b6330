// Base64 with caller-chosen characters, checked against coreutils base64 and basenc.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "foundation/tests/text_testutil.h"

using namespace TUtils;

namespace {

// The string gets exactly the predicted size, so each call also checks that base64EncodedSize and
// the count returned by base64Encode agree. A mismatch is reported without stopping the test.
std::string encode(const std::string& bytes, char c62 = '+', char c63 = '/', char pad = '=') {
  std::string out(size_t(base64EncodedSize(int(bytes.size()))), '?');
  int n = base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), out.data(),
                       int(out.size()), c62, c63, pad);
  EXPECT_EQ(n, int(out.size()));
  return out;
}

std::string coreutils(const std::string& command, const std::string& bytes) {
  return texttest::runOnBytes(command, bytes.data(), bytes.size());
}

}  // namespace

TEST(Base64, KnownEncodings) {
  EXPECT_EQ(encode("abc"), "YWJj");
  EXPECT_EQ(encode("ab"), "YWI=");
  EXPECT_EQ(encode("a"), "YQ==");
  // The bits 11111011 11111111 split into 62, 63 and 60, so this short input reaches both
  // caller-chosen characters; 60 is '8'.
  EXPECT_EQ(encode("\xFB\xFF", '-', '_'), "-_8=");
  EXPECT_EQ(encode("\xFB\xFF"), "+/8=");
  EXPECT_EQ(encode("a", '+', '/', '.'), "YQ..");
}

TEST(Base64, Sizes) {
  // Encoding rounds up to whole groups of 3 bytes (4 gives 8), decoding rounds down to whole
  // groups of 4 characters (5 gives 3), and a negative size gives 0.
  struct {
    int n, encoded, decoded;
  } cases[] = {{0, 0, 0}, {1, 4, 0}, {3, 4, 0}, {4, 8, 3}, {5, 8, 3}, {8, 12, 6}, {-3, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64EncodedSize(c.n), c.encoded) << c.n;
    EXPECT_EQ(base64DecodedSize(c.n), c.decoded) << c.n;
  }
  // The largest size that fits: 536870911 groups of 3 bytes give 4 * 536870911 characters. One
  // more byte would need 2147483648, just past INT_MAX.
  EXPECT_EQ(base64EncodedSize(1610612733), 2147483644);
  EXPECT_EQ(base64EncodedSize(1610612734), -1);  // would not fit an int
}

TEST(Base64, EncodeRefusesShortOrMissingDestination) {
  const unsigned char src[4] = {1, 2, 3, 4};
  char dst[8] = "#######";
  // Four bytes need 8 characters, so 7 is one short.
  EXPECT_EQ(base64Encode(src, 4, dst, 7, '+', '/', '='), -1);
  EXPECT_STREQ(dst, "#######");  // nothing written
  EXPECT_EQ(base64Encode(src, 4, nullptr, 8, '+', '/', '='), -1);
  EXPECT_EQ(base64Encode(nullptr, 4, dst, 8, '+', '/', '='), 0);
  EXPECT_EQ(base64Encode(src, 0, dst, 8, '+', '/', '='), 0);
  EXPECT_EQ(base64Encode(src, 4, dst, 8, '+', '/', '='), 8);
}

TEST(Base64, DecodeWritesPaddingPositionsAndCountsPadding) {
  unsigned char out[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(base64Decode("YWI=", 4, out, 3, '+', '/', '='), 2);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
  EXPECT_EQ(out[2], 0);  // the padding position is written too
  EXPECT_EQ(out[3], 9);
  // Four padding characters outnumber the 3 bytes of the group, yet the result is 0 and not
  // negative.
  EXPECT_EQ(base64Decode("====", 4, out, 3, '+', '/', '='), 0);
  EXPECT_EQ(base64Decode("YWJjYQ==", 8, out, 6, '+', '/', '='), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "abca");
  EXPECT_EQ(base64Decode("-_8=", 4, out, 3, '-', '_', '='), 2);
  EXPECT_EQ(out[0], 0xFB);
  EXPECT_EQ(out[1], 0xFF);
}

TEST(Base64, DecodeRefusesBadLengthsAndShortDestinations) {
  unsigned char out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(base64Decode("YWJjY", 5, out, 8, '+', '/', '='), -1);
  EXPECT_EQ(base64Decode("YWJjYWJj", 8, out, 5, '+', '/', '='), -1);
  // -4 is a multiple of 4, so only its sign can get it refused.
  EXPECT_EQ(base64Decode("YWJj", -4, out, 8, '+', '/', '='), -1);
  EXPECT_EQ(base64Decode(nullptr, 4, out, 8, '+', '/', '='), -1);
  EXPECT_EQ(base64Decode("YWJj", 4, nullptr, 8, '+', '/', '='), -1);
  for (unsigned char b : out) EXPECT_EQ(b, 7);  // nothing written
}

TEST(Base64, UrlSafeCharactersDoNotLeakIntoStandardDecoding) {
  unsigned char out[3];
  // This call has to come first: entries for '-' and '_' left over from it would show up in the
  // standard decoding that follows.
  ASSERT_EQ(base64Decode("-_8=", 4, out, 3, '-', '_', '='), 2);
  // '-' and '_' are outside the standard alphabet and decode as 0 again.
  ASSERT_EQ(base64Decode("-_8=", 4, out, 3, '+', '/', '='), 2);
  // The values 0, 0, 60 give the bits 000000 000000 111100, hence the bytes 0x00 and 0x0F.
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x0F);
  const unsigned char* t = getBase64DecodeTable('+', '/');
  EXPECT_EQ(t[int('-')], 0);
  EXPECT_EQ(t[int('+')], 62);
  EXPECT_EQ(std::string(getBase64EncodeTable('-', '_'), 64).substr(60), "89-_");
}

TEST(Base64, DecodeInPlace) {
  char buf[] = "aGVsbG8gd29ybGQ=";
  int n = base64DecodeInPlace(buf, 16);
  ASSERT_EQ(n, 11);
  EXPECT_EQ(std::string(buf, 11), "hello world");
  char one[] = "YQ==";
  EXPECT_EQ(base64DecodeInPlace(one, 4), 1);
  EXPECT_EQ(one[0], 'a');
  EXPECT_EQ(base64DecodeInPlace(one, 3), -1);
}

TEST(Base64, AgreesWithCoreutilsOnRandomData) {
  // The fixed seed repeats the same sizes and bytes on each run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  std::vector<int> sizes = {0, 1, 2, 3, 4, 5, 6, 7, 255, 256, 1000, 4095, 10240};
  for (int i = 0; i < 12; i++) sizes.push_back(int(rng() % 10241));
  for (int size : sizes) {
    std::string bytes(size_t(size), '\0');
    for (char& c : bytes) c = char(rng());
    std::string standard = encode(bytes);
    ASSERT_EQ(standard, coreutils("base64 -w0", bytes)) << size;
    // basenc keeps the '=' padding with this alphabet, so the outputs can be compared whole.
    ASSERT_EQ(encode(bytes, '-', '_'), coreutils("basenc -w0 --base64url", bytes)) << size;
    // And back.
    std::vector<unsigned char> back(size_t(base64DecodedSize(int(standard.size()))) + 1);
    // The spare byte in back keeps its pointer valid for size 0. Stopping on a wrong count
    // protects the range built from size below.
    ASSERT_EQ(base64Decode(standard.data(), int(standard.size()), back.data(), int(back.size()), '+', '/', '='), size);
    EXPECT_EQ(std::string(back.begin(), back.begin() + size), bytes);
  }
}
