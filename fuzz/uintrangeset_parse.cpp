// Fuzzes the range-set text reader: any input either fails cleanly with an empty set or gives
// a canonical set whose text form reads back to the same set.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/charstring.h"
#include "foundation/uintrangeset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint32_t min, max;
  std::memcpy(&min, data, 4);
  std::memcpy(&max, data + 4, 4);
  std::string text(reinterpret_cast<const char*>(data + 8), size - 8);

  UIntRangeSet set;
  int n = set.parse(text.c_str(), min, max);
  if (n < 0 && !set.empty()) std::abort();

  uint64_t sum = 0;
  unsigned lo, hi, prevHi = 0;
  for (int i = 0; set.getRange(i, lo, hi); i++) {
    if (lo > hi) std::abort();
    if (min <= max ? lo < min || hi > max : lo != max || hi != max) std::abort();  // clamped
    if (i && uint64_t(lo) <= uint64_t(prevHi) + 1) std::abort();
    prevHi = hi;
    sum += uint64_t(hi) - lo + 1;
  }
  if (n >= 0 && uint64_t(n) != (sum > INT32_MAX ? INT32_MAX : sum)) std::abort();

  TUtils::CharString out;
  set.toString(out);
  UIntRangeSet back;
  back.parse(out.ptr(), 0, 0xFFFFFFFFu);
  TUtils::CharString again;
  back.toString(again);
  if ((out.ptr() == nullptr) != (again.ptr() == nullptr)) std::abort();
  if (out.ptr() && std::strcmp(out.ptr(), again.ptr()) != 0) std::abort();
  return 0;
}
