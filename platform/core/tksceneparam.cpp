// Parameters read back from a tkscene file.
#include "platform/core/tksceneparam.h"

#include <algorithm>
#include <cmath>

#include "foundation/exceptions.h"

namespace TUtils {

// The stride of the flat numbers array, shared by the parser and the getters; a change here must
// match what element() pushes. A result of 0 marks kinds that keep no numbers.
int tksceneComponents(TeskParameterType t) {
  switch (t) {
    case kParamInt:
    case kParamFloat:
    case kParamDouble:
    case kParamBool: return 1;
    case kParamVector:
    case kParamColor: return 3;
    case kParamAColor: return 4;
    case kParamMatrix: return 9;
    case kParamTransform: return 12;
    default: return 0;
  }
}

int TksceneValue::elementCount() const {
  if (type == kParamList) return static_cast<int>(items.size());
  if (type == kParamString || type == kParamPlugin) return static_cast<int>(texts.size());
  const int c = tksceneComponents(type);
  // Kinds without numbers have 0 components, which would otherwise divide by zero. Six numbers of
  // a vector list give 6 / 3 = 2 elements.
  return c ? static_cast<int>(numbers.size()) / c : 0;
}

// Keeps keys_ sorted by time whatever order the keys come in; valueAt() relies on that.
void TksceneParam::addKey(double time, TksceneValue value) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                             [](const std::pair<double, TksceneValue>& k, double t) { return k.first < t; });
  // A second key at the same time replaces the first, so times stay distinct.
  if (at != keys_.end() && at->first == time)
    at->second = std::move(value);
  else
    keys_.insert(at, {time, std::move(value)});
}

PluginInterface* TksceneParam::newInterface(uint64_t id) {
  // Only a parameter with key frames is time-sampled.
  if (id == MyInterpolatingInterface::kInterfaceID && !keys_.empty())
    return static_cast<MyInterpolatingInterface*>(this);
  return TeskPluginParameter::newInterface(id);
}

// Throws on a bad index, unlike the value getters, which answer 0 or null.
double TksceneParam::getKeyFrameTime(int index) {
  if (index < 0 || index >= static_cast<int>(keys_.size())) throw ExceptionMsg("key frame index out of range");
  return keys_[static_cast<size_t>(index)].first;
}

// Follows the pushed indices down through nested lists: after pushing 1 and then 0 it returns
// items[1].items[0] of v. Null when a step meets something that is not a list of values or an
// index outside it.
const TksceneValue* TksceneParam::atCursor(const TksceneValue& v) const {
  const TksceneValue* at = &v;
  for (int i : cursor_) {
    if (at->type != kParamList || i < 0 || i >= static_cast<int>(at->items.size())) return nullptr;
    at = &at->items[static_cast<size_t>(i)];
  }
  return at;
}

const TksceneValue* TksceneParam::valueAt(double time, const TksceneValue** next, double* fraction) const {
  // Cleared first, so on every path without a second key the caller sees null and 0 and does not
  // blend.
  if (next) *next = nullptr;
  if (fraction) *fraction = 0.0;
  if (keys_.empty()) return atCursor(value_);
  // Times outside the keys take the nearest end key; nothing is extrapolated.
  if (time <= keys_.front().first) return atCursor(keys_.front().second);
  if (time >= keys_.back().first) return atCursor(keys_.back().second);
  // The two tests above leave time strictly between the first and last key, so there are at least
  // two keys and the search stops inside the array. With keys at 0, 10 and 20, time 15 gives k =
  // 2, the values of keys 10 and 20, and a fraction of 0.5.
  size_t k = 1;
  while (keys_[k].first < time) k++;
  const double t0 = keys_[k - 1].first, t1 = keys_[k].first;
  if (next) *next = atCursor(keys_[k].second);
  if (fraction) *fraction = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0;
  return atCursor(keys_[k - 1].second);
}

namespace {

// Item index of a list of values when it is a single element, else null.
const TksceneValue* singleItem(const TksceneValue* v, int index) {
  if (!v || v->type != kParamList || index < 0 || index >= static_cast<int>(v->items.size())) return nullptr;
  const TksceneValue& item = v->items[static_cast<size_t>(index)];
  // An item that is itself a list is not a single element; it has to be reached with
  // pushListIndex().
  return item.isList || item.type == kParamList ? nullptr : &item;
}

}  // namespace

// Makes a list of mixed values read like a plain one. For list [int 5, float 0.5] and index 1 it
// returns the float value and sets index to 0, since that value now stands alone. Otherwise index
// is unchanged and the value at the cursor is returned.
const TksceneValue* TksceneParam::elementValue(double time, int& index, const TksceneValue** next,
                                               double* fraction) const {
  const TksceneValue* v = valueAt(time, next, fraction);
  if (const TksceneValue* item = singleItem(v, index)) {
    // The next key's list may be shorter or hold a list at this place; next is then null and
    // nothing is blended.
    if (next) *next = singleItem(*next, index);
    index = 0;
    return item;
  }
  return v;
}

// The common path of the numeric getters: component c of element index. A missing value, a kind
// other than want or an index out of range gives 0.
double TksceneParam::number(int index, int c, double time, TeskParameterType want) const {
  const TksceneValue* next = nullptr;
  double f = 0.0;
  const TksceneValue* v = elementValue(time, index, &next, &f);
  if (!v || v->type != want) return 0.0;
  const int n = tksceneComponents(want);
  // A single value answers for every index.
  if (!v->isList) index = 0;
  // For element 2, component 1 of a vector list this is 2 * 3 + 1 = 7.
  const size_t at = static_cast<size_t>(index) * static_cast<size_t>(n) + static_cast<size_t>(c);
  if (index < 0 || at >= v->numbers.size()) return 0.0;
  double x = v->numbers[at];
  // Blends only when both keys hold the same kind and as many numbers, which also keeps at inside
  // next's array. From 4 to 8 at f = 0.25 the result is 5.
  if (next && f > 0.0 && next->type == want && next->numbers.size() == v->numbers.size())
    x += (next->numbers[at] - x) * f;
  return x;
}

int TksceneParam::getCount(double time) {
  const TksceneValue* v = valueAt(time, nullptr, nullptr);
  // -1 means not a list or a null list; an empty list gives 0.
  if (!v || !v->isList || v->isNull) return -1;
  return v->elementCount();
}

// The index is not checked here; a bad one shows up as a missing value in later reads. The cursor
// applies to every read until popListIndex(), so calls must be paired.
int TksceneParam::pushListIndex(int index) {
  cursor_.push_back(index);
  return 1;
}

int TksceneParam::popListIndex() {
  // 0 tells the caller that there was nothing to pop.
  if (cursor_.empty()) return 0;
  cursor_.pop_back();
  return 1;
}

// index is a copy, so the reset in elementValue() does not reach the caller.
TeskParameterType TksceneParam::getType(int index, double time) {
  const TksceneValue* v = elementValue(time, index, nullptr, nullptr);
  return v ? v->type : kParamNone;
}

namespace {

// The numbers of a list of type t as n-component elements made by make.
template <class T, class Make>
PtrArray<T> listView(const TksceneValue* v, TeskParameterType t, Make make) {
  // The kind has to match exactly; the list getters do not convert, and a mismatch gives an empty
  // array.
  if (!v || !v->isList || v->type != t) return PtrArray<T>();
  const int n = tksceneComponents(t);
  const int count = v->elementCount();
  PtrArray<T> out(count);
  // Each element starts n numbers after the one before: vector 2 begins at number 6.
  for (int i = 0; i < count; i++) out.data()[i] = make(v->numbers.data() + size_t(i) * size_t(n));
  return out;
}

}  // namespace

// Asks for no next key, so between two keys the earlier key's list is used without blending.
PtrArray<int> TksceneParam::getIntList(double time) {
  return listView<int>(valueAt(time, nullptr, nullptr), kParamInt,
                       [](const double* x) { return static_cast<int>(std::lround(x[0])); });
}

PtrArray<float> TksceneParam::getFloatList(double time) {
  return listView<float>(valueAt(time, nullptr, nullptr), kParamFloat,
                         [](const double* x) { return static_cast<float>(x[0]); });
}

PtrArray<Vector> TksceneParam::getVectorList(double time) {
  return listView<Vector>(valueAt(time, nullptr, nullptr), kParamVector, [](const double* x) {
    return Vector(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
  });
}

PtrArray<Color> TksceneParam::getColorList(double time) {
  return listView<Color>(valueAt(time, nullptr, nullptr), kParamColor, [](const double* x) {
    return Color(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
  });
}

int TksceneParam::getInt(int index, double time) {
  // A bool reads as 0 or 1; number() would give 0 for it if asked for an int.
  if (getType(index, time) == kParamBool) return number(index, 0, time, kParamBool) != 0.0;
  // Keyed ints are blended as doubles and then rounded: halfway from 2 to 5 is 3.5, which gives 4.
  return static_cast<int>(std::lround(number(index, 0, time, kParamInt)));
}

float TksceneParam::getFloat(int index, double time) { return static_cast<float>(number(index, 0, time, kParamFloat)); }

double TksceneParam::getDouble(int index, double time) { return number(index, 0, time, kParamDouble); }

bool TksceneParam::getBool(int index, double time) {
  // An int reads as a bool, true when it is not 0.
  if (getType(index, time) == kParamInt) return number(index, 0, time, kParamInt) != 0.0;
  return number(index, 0, time, kParamBool) != 0.0;
}

Vector TksceneParam::getVector(int index, double time) {
  // Each component is a lookup of its own through number(), so a value of another kind gives a
  // zero vector.
  auto c = [&](int k) { return static_cast<float>(number(index, k, time, kParamVector)); };
  return Vector(c(0), c(1), c(2));
}

Color TksceneParam::getColor(int index, double time) {
  // Drops the alpha. getColor() and getAColor() call each other only when the stored kind is the
  // other one, so the calls can't go round in circles.
  if (getType(index, time) == kParamAColor) {
    const AColor a = getAColor(index, time);
    return Color(a.r, a.g, a.b);
  }
  auto c = [&](int k) { return static_cast<float>(number(index, k, time, kParamColor)); };
  return Color(c(0), c(1), c(2));
}

AColor TksceneParam::getAColor(int index, double time) {
  if (getType(index, time) == kParamColor) {
    const Color c = getColor(index, time);
    // A color without alpha counts as fully opaque.
    return AColor(c.r, c.g, c.b, 1.0f);
  }
  auto c = [&](int k) { return static_cast<float>(number(index, k, time, kParamAColor)); };
  return AColor(c(0), c(1), c(2), c(3));
}

Matrix TksceneParam::getMatrix(int index, double time) {
  // A transform can be read as a matrix, as its first nine numbers are the columns. The kind must
  // be passed on, because elements are 12 numbers apart in a transform list and 9 in a matrix
  // list.
  const TeskParameterType t = getType(index, time) == kParamTransform ? kParamTransform : kParamMatrix;
  Matrix m;
  for (int col = 0; col < 3; col++)
    for (int row = 0; row < 3; row++) m.f[col][row] = static_cast<float>(number(index, col * 3 + row, time, t));
  return m;
}

// Takes only transform values; for a matrix every number comes back as 0.
PreciseTransform TksceneParam::getTransform(int index, double time) {
  PreciseTransform t;
  for (int col = 0; col < 3; col++)
    for (int row = 0; row < 3; row++)
      t.m.f[col][row] = static_cast<float>(number(index, col * 3 + row, time, kParamTransform));
  // The offset keeps double precision, while the matrix is narrowed to float.
  t.offs.x = number(index, 9, time, kParamTransform);
  t.offs.y = number(index, 10, time, kParamTransform);
  t.offs.z = number(index, 11, time, kParamTransform);
  return t;
}

// The pointer leads into the stored value, so it holds only while that value is unchanged. A null
// string gives null, an empty one gives "".
const char* TksceneParam::getString(int index, double time) {
  const TksceneValue* v = elementValue(time, index, nullptr, nullptr);
  if (!v || v->type != kParamString) return nullptr;
  if (!v->isList) index = 0;
  if (index < 0 || index >= static_cast<int>(v->texts.size()) || v->nulls[static_cast<size_t>(index)]) return nullptr;
  return v->texts[static_cast<size_t>(index)].c_str();
}

PluginBase* TksceneParam::getObject(int index, double time, const char** outputName) {
  // Cleared before any early return, so the caller never reads an old name.
  if (outputName) *outputName = nullptr;
  const TksceneValue* v = elementValue(time, index, nullptr, nullptr);
  if (!v || v->type != kParamPlugin) return nullptr;
  if (!v->isList) index = 0;
  if (index < 0 || index >= static_cast<int>(v->plugins.size())) return nullptr;
  const std::string& output = v->outputs[static_cast<size_t>(index)];
  if (outputName && !output.empty()) *outputName = output.c_str();
  // Null for a null reference, for a name the scene lacked, and before build() has resolved the
  // names.
  return v->plugins[static_cast<size_t>(index)];
}

}  // namespace TUtils
