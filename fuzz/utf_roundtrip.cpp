// Fuzzes the UTF-8/UTF-16 converters: any byte text survives UTF-16 and back unchanged,
// measuring agrees with converting, and a short destination is never overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int room = data[0];  // a destination size to try, from the first byte
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // up to the first zero byte, as the converters read it

  int units = TUtils::utf8ToUtf16(text.c_str(), nullptr, 0);
  std::vector<WCHAR> wide(size_t(units) + 1);
  if (TUtils::utf8ToUtf16(text.c_str(), wide.data(), units + 1) != units) std::abort();
  int bytes = TUtils::utf16ToUtf8(wide.data(), nullptr, 0);
  std::vector<char> back(size_t(bytes) + 1);
  if (TUtils::utf16ToUtf8(wide.data(), back.data(), bytes + 1) != bytes) std::abort();
  if (text != back.data()) std::abort();

  // Exactly-sized heap buffers let ASan catch a write past the given size.
  std::vector<WCHAR> shortWide(size_t(room ? room : 1));
  if (TUtils::utf8ToUtf16(text.c_str(), shortWide.data(), room) > units) std::abort();
  std::vector<char> shortBytes(size_t(room ? room : 1));
  if (TUtils::utf16ToUtf8(wide.data(), shortBytes.data(), room) > bytes) std::abort();
  return 0;
}
