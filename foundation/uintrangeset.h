// Sets of unsigned 32-bit values kept as sorted closed ranges, read and written as text such
// as "1,3-5,7" (distributed-rendering port ranges, render-mask object ids).
#pragma once

#include <cstdint>

#include "foundation/table.h"

namespace TUtils {
class CharString;
}

// One closed range lo..hi, lo <= hi.
struct UIntRange {
  uint32_t lo;
  uint32_t hi;
};

// The ranges stay sorted by lo and neither overlap nor touch (b.lo > a.hi + 1 for consecutive
// ranges a and b), so every set has exactly one representation.
class UIntRangeSet {
 public:
  // Position of a walk over the values, kept by the caller.
  struct IterationState {
    uint32_t value;
    int rangeIndex;
  };

  // Replaces the set with the values written in text, each clamped to [min, max]. Numbers are
  // separated by ',' or blanks, and "a-b" is a range (either order). Returns the number of
  // values (at most INT_MAX), 0 for a null text, or -1 for malformed text, which leaves the
  // set empty.
  int parse(const char* text, unsigned min, unsigned max);

  // Writes the set as "lo" or "lo-hi" items joined by ","; an empty set leaves out null.
  void toString(TUtils::CharString& out) const;

  // Adds min(a, b) to max(a, b), merging with the ranges it overlaps or touches.
  void addRange(unsigned a, unsigned b);

  // Whether the two sets share a value.
  bool intersects(const UIntRangeSet& other) const;

  // Whether v is in the set.
  bool contains(unsigned v) const;

  // The i-th range; false (outputs untouched) when there is none.
  bool getRange(int i, unsigned& lo, unsigned& hi) const;
  int rangeCount() const { return ranges_.count(); }
  bool empty() const { return ranges_.count() == 0; }
  void clear() { ranges_.setCount(0); }

  // Walks the values in increasing order: nextValue gives one value per call and false at the
  // end (also when the set has shrunk under the walk).
  void beginIteration(IterationState& state) const;
  bool nextValue(IterationState& state, unsigned& out) const;

 private:
  TUtils::Table<UIntRange> ranges_;
};
