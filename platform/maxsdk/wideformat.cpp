// Wide printf over the C library: literal text is copied, each conversion is formatted on its
// own with the narrow printf (text arguments are converted first).
#include "platform/maxsdk/wideformat.h"

#include "platform/maxsdk/strings.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace maxsdk {

// The host string class does the UTF conversions.
std::u16string utf8ToUtf16(const std::string& s) { return WStr::FromUTF8(s).str(); }
std::string utf16ToUtf8(const std::u16string& s) { return WStr(s).ToUTF8(); }

// Null becomes an empty string here, because building a u16string from a null pointer is
// undefined.
std::string utf16ToUtf8(const char16_t* s) { return s ? utf16ToUtf8(std::u16string(s)) : std::string(); }

namespace {

// Formats one numeric conversion with the narrow printf.
template <typename T>
std::string formatOne(const std::string& spec, T value) {
  // Texts of up to 127 characters fit here with their terminator. snprintf returns the full length
  // even when it cuts the text, so a longer one is formatted again into a buffer of exactly that
  // size plus one, and the terminator is then trimmed.
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), spec.c_str(), value);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

// Reads from its own copy of the argument list, leaving the caller's position alone. Arguments are
// taken strictly in format order, so a branch that read the wrong type would upset the conversions
// after it. A null format returns before the copy is made.
std::u16string formatWide(const char16_t* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  va_list ap;
  va_copy(ap, args);
  for (const char16_t* p = format; *p;) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    // Remembers the percent sign so that an incomplete or unknown conversion can be copied out as
    // written.
    const char16_t* start = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    // Flags, width, precision, length, conversion; '*' takes an int argument.
    std::string spec = "%";
    while (*p && std::u16string(u"-+ #0").find(*p) != std::u16string::npos) spec.push_back(static_cast<char>(*p++));
    // A star is replaced by the digits of its argument, so the narrow printf later needs one value
    // only: "%*d" with 6 becomes "%6d". A width of -6 adds a minus sign, which the text branch
    // below also takes as the left-align flag.
    auto digitsOrStar = [&]() {
      if (*p == u'*') {
        spec += std::to_string(va_arg(ap, int));
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') spec.push_back(static_cast<char>(*p++));
      }
    };
    digitsOrStar();
    int precision = -1;
    if (*p == u'.') {
      spec.push_back('.');
      ++p;
      size_t mark = spec.size();
      digitsOrStar();
      // A dot with no digits means precision 0, which cuts text to nothing; -1 means no limit.
      precision = spec.size() > mark ? std::atoi(spec.c_str() + mark) : 0;
    }
    std::string length;
    while (*p == u'h' || *p == u'l' || *p == u'L' || *p == u'z' || *p == u'j' || *p == u't' || *p == u'I' ||
           *p == u'q') {
      length.push_back(static_cast<char>(*p++));
    }
    if (length == "I64") length = "ll";
    if (length == "I") length = "z";
    char16_t conv = *p;
    // The format ended inside a conversion: what was read is kept as text and no value is taken.
    if (!conv) {
      out.append(start, p);
      break;
    }
    ++p;
    switch (conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o':
      case u'c': {
        std::string s = spec;
        if (conv == u'c') {
          // A character argument arrives promoted to int and goes out as one UTF-16 unit, with no
          // trip through UTF-8.
          int c = va_arg(ap, int);
          out.push_back(static_cast<char16_t>(c));
          break;
        }
        // The length is rewritten as ll so that the spec matches the long long read from the list.
        if (length == "ll" || length == "q" || length == "j") {
          s += "ll";
          s.push_back(static_cast<char>(conv));
          out += utf8ToUtf16(formatOne(s, va_arg(ap, long long)));
        } else if (length == "l" || length == "z" || length == "t") {
          s += "l";
          s.push_back(static_cast<char>(conv));
          out += utf8ToUtf16(formatOne(s, va_arg(ap, long)));
        } else {
          // Short types are passed as int, so they are read as int and printf narrows them: "%hhd"
          // with 300 prints 44.
          s += length == "hh" ? "hh" : (length == "h" ? "h" : "");
          s.push_back(static_cast<char>(conv));
          out += utf8ToUtf16(formatOne(s, va_arg(ap, int)));
        }
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        std::string s = spec;
        s.push_back(static_cast<char>(conv));
        out += utf8ToUtf16(formatOne(s, va_arg(ap, double)));
        break;
      }
      case u'p': {
        out += utf8ToUtf16(formatOne(spec + "p", va_arg(ap, void*)));
        break;
      }
      case u's':
      case u'S': {
        // Wide printf: %s and %ls are wide, %hs and %S narrow.
        bool narrow = (conv == u'S' && length != "l") || length == "h";
        std::u16string text;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          // The replacement for a null pointer is still cut and padded like other text.
          text = utf8ToUtf16(s ? s : "(null)");
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          text = s ? std::u16string(s) : std::u16string(u"(null)");
        }
        // The cut comes before the padding: "%5.2s" with "abc" gives three spaces and "ab".
        if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
        // Width and the '-' flag, counted in UTF-16 units.
        size_t width = 0;
        bool left = spec.find('-') != std::string::npos;
        // The scan stops at the dot so that precision digits are not taken for a width, and it
        // skips a leading 0 flag: "%-08s" has width 8.
        for (size_t i = 1; i < spec.size() && spec[i] != '.'; ++i)
          if (spec[i] >= '1' && spec[i] <= '9') {
            width = static_cast<size_t>(std::atoi(spec.c_str() + i));
            break;
          }
        // The comparison comes first because the subtraction is unsigned and would wrap for text
        // longer than the width.
        std::u16string pad(text.size() < width ? width - text.size() : 0, u' ');
        out += left ? text + pad : pad + text;
        break;
      }
      default:
        out.append(start, p);  // unknown conversion: kept as written
        break;
    }
  }
  va_end(ap);
  return out;
}

std::u16string formatWideArgs(const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string s = formatWide(format, ap);
  va_end(ap);
  return s;
}

}  // namespace maxsdk
