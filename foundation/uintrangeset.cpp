// Parsing, writing and merging of unsigned range sets.
#include "foundation/uintrangeset.h"

#include <climits>
#include <cstdio>

#include "foundation/charstring.h"

namespace {

bool isScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skipBlanks(const char* p) {
  while (*p == ' ') p++;
  return p;
}

// Reads an unsigned number as sscanf's "%u" does: white space, an optional sign, then decimal
// digits, a minus sign negating modulo 2^32. A number past 4294967295 reads as 4294967295
// (sscanf leaves that undefined). Returns the characters consumed, 0 when there is no number.
size_t scanUnsigned(const char* text, uint32_t& out) {
  const char* p = text;
  while (isScanSpace(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > UINT32_MAX) v = UINT64_C(1) << 32;  // saturated; further digits cannot lower it
  }
  if (v > UINT32_MAX)
    out = UINT32_MAX;
  else
    out = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  return static_cast<size_t>(p - text);
}

}  // namespace

int UIntRangeSet::parse(const char* text, unsigned min, unsigned max) {
  ranges_.setCount(0);
  if (!text) return 0;
  const char* p = text;
  bool dashPending = false;
  uint32_t start = 0, v = 0;
  while (size_t used = scanUnsigned(p, v)) {
    if (v < min) v = min;
    if (v > max) v = max;
    p = skipBlanks(p + used);
    if (*p == '-') {
      if (dashPending) {
        ranges_.setCount(0);
        return -1;
      }
      p = skipBlanks(p + 1);
      dashPending = true;
      start = v;
      continue;
    }
    if (*p == ',') p = skipBlanks(p + 1);
    addRange(dashPending ? start : v, v);
    dashPending = false;
  }
  // A trailing dash without a number adds nothing. The text may end at its terminator, a
  // control character or a non-ASCII byte.
  unsigned char c = static_cast<unsigned char>(*skipBlanks(p));
  if (c >= 32 && c < 128) {
    ranges_.setCount(0);
    return -1;
  }
  // Counted in 64 bits and capped, so that a set of 2^31 values or more never reads as an
  // error or as empty.
  uint64_t sum = 0;
  for (const UIntRange& r : ranges_) sum += static_cast<uint64_t>(r.hi) - r.lo + 1;
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

void UIntRangeSet::toString(TUtils::CharString& out) const {
  out.freeMem();
  char item[32];
  for (int i = 0; i < ranges_.count(); i++) {
    const UIntRange& r = ranges_.data()[i];
    if (r.lo == r.hi)
      std::snprintf(item, sizeof item, i ? ",%u" : "%u", r.lo);
    else
      std::snprintf(item, sizeof item, i ? ",%u-%u" : "%u-%u", r.lo, r.hi);
    out.append(item);
  }
}

// Bounds are compared in 64 bits, so a range ending at 4294967295 neither wraps hi + 1 to 0
// nor touches everything.
void UIntRangeSet::addRange(unsigned a, unsigned b) {
  uint32_t lo = a < b ? a : b;
  uint32_t hi = a < b ? b : a;
  uint64_t after = static_cast<uint64_t>(hi) + 1;
  int n = ranges_.count();
  UIntRange* r = ranges_.data();

  // The first range that lies wholly after the new one, or that overlaps or touches it.
  int i = 0;
  for (; i < n; i++) {
    if (r[i].lo > after) {
      ranges_.insert(i, UIntRange{lo, hi});
      return;
    }
    if (static_cast<uint64_t>(r[i].hi) + 1 >= lo) {
      if (lo < r[i].lo) r[i].lo = lo;
      break;
    }
  }
  if (i == n) {
    ranges_.append(UIntRange{lo, hi});
    return;
  }

  // The last range that joins as well; ranges i + 1 .. j fold into range i.
  int j = i + 1;
  while (j < n && r[j].hi < hi) j++;
  if (j == n)
    j = n - 1;
  else if (r[j].lo > after)
    j--;
  r[i].hi = hi > r[j].hi ? hi : r[j].hi;
  ranges_.erase(i + 1, j - i);
}

bool UIntRangeSet::intersects(const UIntRangeSet& other) const {
  const UIntRange* a = ranges_.data();
  const UIntRange* b = other.ranges_.data();
  int na = ranges_.count(), nb = other.ranges_.count();
  int i = 0, j = 0;
  while (i < na && j < nb) {
    if (a[i].lo > b[j].hi)
      j++;
    else if (b[j].lo > a[i].hi)
      i++;
    else
      return true;
  }
  return false;
}

bool UIntRangeSet::contains(unsigned v) const {
  const UIntRange* r = ranges_.data();
  int lo = 0, hi = ranges_.count();
  while (lo < hi) {  // first range whose hi is >= v
    int mid = lo + (hi - lo) / 2;
    if (r[mid].hi < v)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < ranges_.count() && r[lo].lo <= v;
}

bool UIntRangeSet::getRange(int i, unsigned& lo, unsigned& hi) const {
  if (i < 0 || i >= ranges_.count()) return false;
  lo = ranges_.data()[i].lo;
  hi = ranges_.data()[i].hi;
  return true;
}

void UIntRangeSet::beginIteration(IterationState& state) const {
  state.rangeIndex = 0;
  state.value = ranges_.count() > 0 ? ranges_.data()[0].lo : 0;
}

bool UIntRangeSet::nextValue(IterationState& state, unsigned& out) const {
  int n = ranges_.count();
  if (state.rangeIndex < 0 || state.rangeIndex >= n) return false;
  const UIntRange& r = ranges_.data()[state.rangeIndex];
  out = state.value;
  if (state.value < r.hi) {
    state.value++;
  } else if (++state.rangeIndex < n) {
    state.value = ranges_.data()[state.rangeIndex].lo;
  }
  return true;
}
