// Hex digit runs and hex dumps of the text buffer.
#include "foundation/hextext.h"

#include <algorithm>

namespace TUtils {

TextBuffer& TextBuffer::appendHex(const unsigned char* bytes, int64_t count, int flags) {
  if (!bytes || count < 1) return *this;
  const char* digits = (flags & 1) ? "0123456789ABCDEF" : "0123456789abcdef";
  bool reversed = flags & 2;
  char* old = growFor(2 * count);
  char* out = data + length;
  for (int64_t i = 0; i < count; i++) {
    unsigned char b = bytes[reversed ? count - 1 - i : i];
    *out++ = digits[b >> 4];
    *out++ = digits[b & 15];
  }
  length += 2 * count;
  data[length] = 0;
  delete[] old;
  return *this;
}

namespace {

struct DumpWriter {
  TextBuffer& out;
  const HexDumpLayout& layout;
  int flags;

  void indent() {
    if (layout.indentCount && layout.indentChar) out.appendRepeated(layout.indentChar, layout.indentCount);
  }
  void startLine(int64_t line, int64_t done) {
    indent();
    if (layout.lineCallback) layout.lineCallback(out, line, done);
  }
  void group(const unsigned char* bytes, int64_t n) {
    out.append(layout.groupPrefix).appendHex(bytes, n, flags).append(layout.groupSuffix);
  }
  // n whole groups from bytes, with the separator between each two.
  void groups(const unsigned char* bytes, int64_t n) {
    for (int64_t g = 0; g < n; g++) {
      if (g > 0) out.append(layout.groupSeparator);
      group(bytes + g * layout.bytesPerGroup, layout.bytesPerGroup);
    }
  }
};

}  // namespace

TextBuffer& TextBuffer::appendHexDump(const unsigned char* bytes, int64_t count, const HexDumpLayout* layout,
                                      uint8_t flags) {
  if (!bytes || count < 1 || !layout) return *this;
  const HexDumpLayout& l = *layout;
  if (l.bytesPerGroup < 1) return appendHex(bytes, count, flags);
  const int64_t bpg = l.bytesPerGroup;
  const int64_t G = count / bpg;
  const int64_t L = l.groupsPerLine >= 1 ? G / l.groupsPerLine : 0;

  // One reservation for the whole dump. Signed 64-bit: a separator longer than the
  // indentation makes the per-line term negative instead of wrapping around.
  int64_t P = l.groupPrefix.length(), S = l.groupSuffix.length(), E = l.groupSeparator.length();
  int64_t W = l.lineCallback ? l.lineHeaderWidth : 0;
  int64_t estimate = std::max<int64_t>((P + S + E) * G + 2 * count + (int64_t(l.indentCount) - E + 1 + W) * L, 0);
  if (!data || length + estimate >= capacity) reserve(length + estimate + 1);

  DumpWriter w{*this, l, flags};
  int64_t done = 0;
  for (int64_t i = 0; i < L; i++) {
    w.startLine(i, done);
    w.groups(bytes + done * bpg, l.groupsPerLine);
    done += l.groupsPerLine;
    if (!(i == L - 1 && done == G)) append('\n');
  }
  int64_t R = G - done;
  if (R > 0) {
    w.startLine(L > 0 ? L - 1 : 0, done);  // the number of the last full line (0 without one)
    w.groups(bytes + done * bpg, R);
    done += R;
  }
  if (G * bpg < count) {
    if (R == 0 && L > 0) {
      append('\n');
      w.startLine(L - 1, done);
    } else if (G > 0) {
      append(l.groupSeparator);
    }
    w.group(bytes + G * bpg, count - G * bpg);
  }
  return *this;
}

}  // namespace TUtils
