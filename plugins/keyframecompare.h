// Equality of key-frame values, used to collapse runs of equal key frames. Float components
// differ only when they are more than 1e-9 apart (a NaN difference counts as equal); ints
// compare exactly. The list tests also make an equal newer list share the older one's
// storage, so that a run of identical lists keeps one copy of its data.
#pragma once

#include "foundation/matrix.h"
#include "foundation/table.h"
#include "foundation/vector.h"
#include "plugins/mapchannelparams.h"

namespace TUtils {

// True unless |a - b| > 1e-9 in single precision.
bool keyFloatsEqual(float a, float b);

inline bool keyValuesEqual(int a, int b) { return a == b; }
inline bool keyValuesEqual(float a, float b) { return keyFloatsEqual(a, b); }
bool keyValuesEqual(const Vector& a, const Vector& b);
bool keyValuesEqual(const Color& a, const Color& b);
bool keyValuesEqual(const AColor& a, const AColor& b);
// Exact per element, and a NaN element equals anything: neither is less or greater.
bool keyValuesEqual(const Matrix& a, const Matrix& b);
bool keyValuesEqual(const Transform& a, const Transform& b);

// Map-channel tables: same count and every element equal.
bool keyTablesEqual(const Table<Vector>& a, const Table<Vector>& b);
bool keyTablesEqual(const Table<int>& a, const Table<int>& b);

// List tests, newer list first. When equal, newer becomes a shared handle of older and the
// answer is true; otherwise nothing changes. Two empty lists are equal.
bool shareIfEqual(PtrArray<int>& newer, const PtrArray<int>& older);
bool shareIfEqual(PtrArray<float>& newer, const PtrArray<float>& older);
bool shareIfEqual(PtrArray<Vector>& newer, const PtrArray<Vector>& older);
// Channels are matched by number: every newer channel must find the first older channel of
// the same number with equal vertices and faces, and both lists hold as many channels.
bool shareIfEqual(PtrArray<DefMapChannelsParam::MapChannel>& newer,
                  const PtrArray<DefMapChannelsParam::MapChannel>& older);

}  // namespace TUtils
