// Equality tests of key-frame values and lists.
#include "plugins/keyframecompare.h"

#include <cmath>

namespace TUtils {

namespace {

// Matters only for small values: from about 1/64 upward neighbouring floats are already more than
// 1e-9 apart, so there only identical values pass.
constexpr float kKeyTolerance = 1e-9f;

// Neither less nor greater: exact equality in which a NaN equals anything.
bool notOrdered(float a, float b) { return !(a < b) && !(a > b); }

// Stops at the first difference. With n = 0 it answers true without touching either pointer, so
// empty lists may have null data.
template <class T, class Eq>
bool elementsEqual(const T* a, const T* b, int n, Eq eq) {
  for (int i = 0; i < n; i++)
    if (!eq(a[i], b[i])) return false;
  return true;
}

// On success newer takes the older values as well as the storage: an element that was 5e-10 away
// now reads exactly as in older.
template <class T>
bool shareIfEqualElements(PtrArray<T>& newer, const PtrArray<T>& older) {
  if (newer.count() != older.count()) return false;
  // The lambda is needed because the name of an overloaded function cannot be deduced as a
  // template argument.
  if (!elementsEqual(newer.data(), older.data(), newer.count(),
                     [](const T& a, const T& b) { return keyValuesEqual(a, b); }))
    return false;
  newer = older;
  return true;
}

}  // namespace

// The negated test lets NaN through as equal. Two infinities of the same sign also match, as their
// difference is NaN, while an infinity and a finite value differ.
bool keyFloatsEqual(float a, float b) { return !(std::fabs(a - b) > kKeyTolerance); }

bool keyValuesEqual(const Vector& a, const Vector& b) {
  return keyFloatsEqual(a.x, b.x) && keyFloatsEqual(a.y, b.y) && keyFloatsEqual(a.z, b.z);
}

bool keyValuesEqual(const Color& a, const Color& b) {
  return keyFloatsEqual(a.r, b.r) && keyFloatsEqual(a.g, b.g) && keyFloatsEqual(a.b, b.b);
}

bool keyValuesEqual(const AColor& a, const AColor& b) {
  return keyFloatsEqual(a.r, b.r) && keyFloatsEqual(a.g, b.g) && keyFloatsEqual(a.b, b.b) && keyFloatsEqual(a.a, b.a);
}

// Uses no tolerance, unlike vectors and colours: elements 0 and 1e-10 make two matrices differ,
// though the same vector components would be equal.
bool keyValuesEqual(const Matrix& a, const Matrix& b) {
  for (int c = 0; c < 3; c++)
    if (!notOrdered(a.f[c].x, b.f[c].x) || !notOrdered(a.f[c].y, b.f[c].y) || !notOrdered(a.f[c].z, b.f[c].z))
      return false;
  return true;
}

bool keyValuesEqual(const Transform& a, const Transform& b) {
  return keyValuesEqual(a.m, b.m) && notOrdered(a.offs.x, b.offs.x) && notOrdered(a.offs.y, b.offs.y) &&
         notOrdered(a.offs.z, b.offs.z);
}

// The counts are compared first, which keeps the element loop inside both tables.
bool keyTablesEqual(const Table<Vector>& a, const Table<Vector>& b) {
  return a.count() == b.count() && elementsEqual(a.data(), b.data(), a.count(),
                                                 [](const Vector& x, const Vector& y) { return keyValuesEqual(x, y); });
}

bool keyTablesEqual(const Table<int>& a, const Table<int>& b) {
  return a.count() == b.count() && elementsEqual(a.data(), b.data(), a.count(), [](int x, int y) { return x == y; });
}

bool shareIfEqual(PtrArray<int>& newer, const PtrArray<int>& older) { return shareIfEqualElements(newer, older); }

bool shareIfEqual(PtrArray<float>& newer, const PtrArray<float>& older) { return shareIfEqualElements(newer, older); }

bool shareIfEqual(PtrArray<Vector>& newer, const PtrArray<Vector>& older) { return shareIfEqualElements(newer, older); }

// The order of channels does not matter: newer 1, 2 matches older 2, 1 if their tables agree, and
// newer then takes the older order.
bool shareIfEqual(PtrArray<DefMapChannelsParam::MapChannel>& newer,
                  const PtrArray<DefMapChannelsParam::MapChannel>& older) {
  if (newer.count() != older.count()) return false;
  for (int i = 0; i < newer.count(); i++) {
    const DefMapChannelsParam::MapChannel& channel = newer.data()[i];
    const DefMapChannelsParam::MapChannel* match = nullptr;
    for (int j = 0; j < older.count() && !match; j++)
      if (older.data()[j].index == channel.index) match = &older.data()[j];
    if (!match || !keyTablesEqual(channel.vertices, match->vertices) || !keyTablesEqual(channel.faces, match->faces))
      return false;
  }
  newer = older;
  return true;
}

}  // namespace TUtils
