// Validity intervals of host values: [start, end] in ticks, with the host's FOREVER and NEVER.
#pragma once

#include <algorithm>

#include "platform/maxsdk/maxtypes.h"

class Interval : public MaxHeapOperators {
 public:
  Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
  // A default interval is empty (NEVER), as the host's.
  Interval() : start(TIME_NegInfinity), end(TIME_NegInfinity) {}

  TimeValue Start() const { return start; }
  TimeValue End() const { return end; }
  void Set(TimeValue s, TimeValue e) {
    start = s;
    end = e;
  }
  void SetStart(TimeValue s) { start = s; }
  void SetEnd(TimeValue e) { end = e; }
  void SetInfinite() {
    start = TIME_NegInfinity;
    end = TIME_PosInfinity;
  }
  void SetEmpty() {
    start = TIME_NegInfinity;
    end = TIME_NegInfinity;
  }
  void SetInstant(TimeValue t) { start = end = t; }
  bool Empty() const { return start == TIME_NegInfinity && end == TIME_NegInfinity; }
  bool IsInfinite() const { return start == TIME_NegInfinity && end == TIME_PosInfinity; }
  // NEVER holds no time: it is (INT_MIN, INT_MIN) and answers false everywhere.
  bool InInterval(TimeValue t) const { return !Empty() && start <= t && t <= end; }
  bool InInterval(const Interval& i) const { return InInterval(i.start) && InInterval(i.end); }
  // Ticks covered; saturates at INT_MAX (FOREVER) and is 0 for NEVER.
  TimeValue Duration() const {
    if (Empty()) return 0;
    int64_t d = int64_t(end) - int64_t(start) + 1;
    return d > INT32_MAX ? INT32_MAX : TimeValue(d);
  }
  bool operator==(const Interval& i) const { return start == i.start && end == i.end; }
  bool operator!=(const Interval& i) const { return !(*this == i); }
  // Intersection: how every host read narrows the caller's validity. Disjoint gives NEVER.
  Interval operator&(const Interval& i) const {
    if (Empty() || i.Empty()) return Interval();
    TimeValue s = std::max(start, i.start), e = std::min(end, i.end);
    if (s > e) return Interval();
    return Interval(s, e);
  }
  Interval& operator&=(const Interval& i) { return *this = *this & i; }
  // Widens to contain t.
  Interval& operator+=(TimeValue t) {
    if (Empty())
      start = end = t;
    else {
      start = std::min(start, t);
      end = std::max(end, t);
    }
    return *this;
  }

 private:
  TimeValue start, end;
};

#define FOREVER Interval(TIME_NegInfinity, TIME_PosInfinity)
#define NEVER Interval(TIME_NegInfinity, TIME_NegInfinity)
