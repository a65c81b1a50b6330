// UTF-8 <-> UTF-16 conversion speed against glibc's iconv on the same valid mixed text.
// Throughput counts the UTF-8 bytes in both directions.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/utf.h"

namespace {

// Appends one code point as one to four bytes, the lead byte's high bits giving the length. U+0416
// gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x16 = 0x96. Surrogates and values past U+10FFFF aren't
// checked for, so the caller has to pass valid code points.
void putUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(char(cp));
  } else if (cp < 0x800) {
    s.push_back(char(0xC0 | (cp >> 6)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(char(0xE0 | (cp >> 12)));
    s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80: the shifts by 18, 12, 6 and 0 leave 0, 0x1F, 0x18 and 0.
    s.push_back(char(0xF0 | (cp >> 18)));
    s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// About 1 MiB of words: mostly ASCII path and node names, with accented Latin, Cyrillic,
// CJK and emoji mixed in, the way names in a scene look.
const std::string& mixedText() {
  static const std::string text = [] {
    std::mt19937 rng(42);
    std::string s;
    // The size is tested only between words. A word takes at most 10 letters of 4 bytes and a
    // separator, so the text ends no more than 40 bytes past 1 MiB.
    while (s.size() < (1u << 20)) {
      // Drawn once per word, so the script changes only at word boundaries; six of the ten values
      // give ASCII.
      unsigned kind = rng() % 10;
      int letters = 3 + int(rng() % 8);
      for (int i = 0; i < letters; ++i) {
        uint32_t cp;
        if (kind < 6)
          cp = 'a' + rng() % 26;
        else if (kind == 6)
          cp = 0xC0 + rng() % 0x40;  // Latin-1 letters
        else if (kind == 7)
          cp = 0x410 + rng() % 0x40;  // Cyrillic
        else if (kind == 8)
          cp = 0x4E00 + rng() % 0x5000;  // CJK
        else
          cp = 0x1F600 + rng() % 0x50;  // emoji
        putUtf8(s, cp);
      }
      s.push_back(rng() % 4 ? ' ' : '/');
    }
    return s;
  }();
  return text;
}

const std::u16string& mixedWide() {
  static const std::u16string wide = [] {
    const std::string& s = mixedText();
    // The call with a null destination only measures. The extra unit leaves room for the
    // terminator, which pop_back drops so that size() counts text alone.
    std::u16string w(size_t(TUtils::utf8ToUtf16(s.c_str(), nullptr, 0)) + 1, u'\0');
    TUtils::utf8ToUtf16(s.c_str(), w.data(), int(w.size()));
    w.pop_back();
    return w;
  }();
  return wide;
}

void Utf8ToUtf16_Tesk(benchmark::State& state) {
  const std::string& s = mixedText();
  // Enough for any input: sequences of one to three bytes give one UTF-16 unit, and four bytes
  // give two.
  std::vector<WCHAR> out(s.size() + 1);
  for (auto _ : state) {
    int n = TUtils::utf8ToUtf16(s.c_str(), out.data(), int(out.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void Utf8ToUtf16_Iconv(benchmark::State& state) {
  const std::string& s = mixedText();
  // ASCII is the worst case, one byte growing to two.
  std::vector<char> out(2 * s.size() + 2);
  // Naming the byte order keeps iconv from writing a byte order mark.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    // iconv advances the pointers and lowers the counts it is given, so all four are set again for
    // each pass.
    char* src = const_cast<char*>(s.data());
    size_t srcLeft = s.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // A call with null buffers puts the descriptor back in its initial state before the next pass.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void Utf16ToUtf8_Tesk(benchmark::State& state) {
  const std::u16string& w = mixedWide();
  // The wide text came from mixedText(), so converting it back needs exactly that many bytes and a
  // terminator.
  std::vector<char> out(mixedText().size() + 1);
  for (auto _ : state) {
    int n = TUtils::utf16ToUtf8(w.c_str(), out.data(), int(out.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mixedText().size()));
}

void Utf16ToUtf8_Iconv(benchmark::State& state) {
  const std::u16string& w = mixedWide();
  std::vector<char> out(mixedText().size() + 16);
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state) {
    // iconv works on bytes, hence the cast here and the doubled length below; reading the units as
    // UTF-16LE assumes a little-endian host.
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(w.data()));
    size_t srcLeft = w.size() * 2;
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mixedText().size()));
}

// Measuring only (the first half of every allocating conversion).
void Utf8ToUtf16_TeskMeasure(benchmark::State& state) {
  const std::string& s = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(TUtils::utf8ToUtf16(s.c_str(), nullptr, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

}  // namespace

BENCHMARK(Utf8ToUtf16_Tesk);
BENCHMARK(Utf8ToUtf16_Iconv);
BENCHMARK(Utf16ToUtf8_Tesk);
BENCHMARK(Utf16ToUtf8_Iconv);
BENCHMARK(Utf8ToUtf16_TeskMeasure);
