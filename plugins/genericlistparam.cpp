// The cursor walk and getters of the generic list over host values.
#include "plugins/genericlistparam.h"

#include <vector>

#include "foundation/utf.h"

using namespace TUtils;

namespace {

// The components of a colour or point value, or null for other types.
const float* componentsOf(const FPValue& v) {
  // ptr shares its storage with the typed pointers of the value's union, so this one test covers
  // every case below.
  if (!v.ptr) return nullptr;
  switch (v.type) {
    case TYPE_RGBA_BV: return &(*v.clr)[0];
    case TYPE_POINT3_BV: return &(*v.p)[0];
    case TYPE_POINT4_BV: return &(*v.p4)[0];
    case TYPE_FRGBA_BV: return &(*v.aclr)[0];
    case TYPE_POINT2_BV: return &(*v.p2)[0];
    default: return nullptr;
  }
}

// The UTF-16 text of a string value, or null.
const WCHAR* textOf(const FPValue& v) {
  if (v.type == TYPE_STRING) return v.s;
  if (v.type == TYPE_TSTR) return v.tstr ? v.tstr->data() : nullptr;
  return nullptr;
}

// Elements alternate between names and values: entry k has its name at 2k and its value at 2k + 1,
// so entry 3 is elements 6 and 7. Comparing with 0 rather than 1 also works for negative e, where
// the remainder is -1.
bool isOdd(int e) { return e % 2 != 0; }

}  // namespace

DefGenericListParam::DefGenericListParam(const char* name)
    : DefListParamBase(name, 0),
      levels{{kParamList, 0, -1}, {kParamNone, -1, -1}, {kParamNone, -1, -1}},
      names(kListGrowStep),
      values(kListGrowStep),
      strings(kListGrowStep) {
  // The current level is levels[depth - 1], so depth 1 stands at the root list. An index of -1 in
  // a level means that no value has been entered.
  depth = 1;
}

DefGenericListParam::DefGenericListParam(const DefGenericListParam& other)
    : DefListParamBase(other),
      TeskSettableParamInterface(other),
      TeskCloneableParamInterface(other),
      levels{{kParamList, 2 * other.entryCount(), -1}, {kParamNone, -1, -1}, {kParamNone, -1, -1}},
      names(other.names.growStep()),
      values(other.values.growStep()),
      strings(other.strings.growStep()) {
  detail::copyTableExact(names, other.names);
  detail::copyTableExact(values, other.values);
  detail::copyTableExact(strings, other.strings);
  // The copy's cursor starts at the root, wherever the source's cursor stands.
  depth = 1;
}

DefGenericListParam::~DefGenericListParam() {
  strings.freeMem();
  values.freeMem();
  names.freeMem();
}

void DefGenericListParam::addValue(const char* name, const FPValue& value) {
  // Room in all three tables first, so that a failed allocation leaves them the same length.
  int n = values.count() + 1;
  detail::ensureCapacity(names, n, false);
  detail::ensureCapacity(values, n, false);
  detail::ensureCapacity(strings, n, false);
  // The value is copied before the first append, so an exception from the copy leaves all three
  // tables untouched.
  HostFPValue copy(value);
  names.append(CharString(name));
  values.append(copy);
  strings.append(CharString());
  // An entry adds two elements, its name and its value. The root level is updated even when the
  // cursor is deeper.
  levels[0].count += 2;
}

// Colours, points and tables answer with the type of one component, not kParamList; callers
// combine this with elementCount to tell a list from a single value.
TeskParameterType DefGenericListParam::parameterType(const FPValue* v) {
  if (!v) return kParamNone;
  switch (v->type) {
    case TYPE_FLOAT: return kParamFloat;
    case TYPE_INT: return kParamInt;
    case TYPE_BOOL: return kParamBool;
    case TYPE_STRING:
    case TYPE_TSTR: return kParamString;
    case TYPE_TEXMAP: return kParamPlugin;
    case TYPE_RGBA_BV:
    case TYPE_POINT3_BV:
    case TYPE_POINT4_BV:
    case TYPE_FRGBA_BV:
    case TYPE_POINT2_BV: return kParamFloat;
    case TYPE_INT_TAB_BV: return kParamInt;
    case TYPE_BOOL_TAB_BV: return kParamBool;
    default: return kParamNone;
  }
}

// Strings and unknown types give -1, meaning no countable components, while a missing table gives
// 0. Tables of int and bool are both counted through i_tab.
int DefGenericListParam::elementCount(const FPValue* v) {
  if (!v) return -1;
  switch (v->type) {
    case TYPE_FLOAT:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_TEXMAP: return 1;
    case TYPE_RGBA_BV:
    case TYPE_POINT3_BV: return 3;
    case TYPE_POINT4_BV:
    case TYPE_FRGBA_BV: return 4;
    case TYPE_POINT2_BV: return 2;
    case TYPE_INT_TAB_BV:
    case TYPE_BOOL_TAB_BV: return v->i_tab ? v->i_tab->Count() : 0;
    default: return -1;
  }
}

PluginInterface* DefGenericListParam::newInterface(uint64_t id) {
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
  return DefParamBase::newInterface(id);
}

const FPValue* DefGenericListParam::valueOf(int element) const {
  // The sign is tested separately because -1 / 2 is 0 and would select the first entry. A name and
  // its value reach the same entry: elements 4 and 5 both give entry 2.
  if (element < 0 || element / 2 >= values.count()) return nullptr;
  return values.data() + element / 2;
}

int DefGenericListParam::getCount(double) { return level().count; }

int DefGenericListParam::pushListIndex(int index) {
  // At the deepest level nothing is pushed, and the unchanged depth is the caller's sign of it.
  if (depth >= kMaxLevels) return depth;
  const Level& at = level();
  Level next;
  if (at.index != -1) {
    // A component of the value entered.
    next = {parameterType(valueOf(at.index)), -1, at.index};
  } else if (index >= 0 && isOdd(index)) {
    const FPValue* v = valueOf(index);
    int n = elementCount(v);
    // A colour at element 3 gives {kParamList, 3, 3}, a float at element 1 gives {kParamFloat, -1,
    // 1}. A table holding one item is entered like a single value, and an empty one keeps count 0
    // with its item type.
    next = {n >= 2 ? kParamList : parameterType(v), n == 1 ? -1 : n, index};
  } else if (index >= 0) {
    next = {kParamString, -1, -1};  // a name
  } else {
    next = {kParamNone, -1, -1};
  }
  levels[depth++] = next;
  return depth;
}

int DefGenericListParam::popListIndex() {
  // The root level stays, so surplus pops do no harm to the cursor.
  if (depth > 1) depth--;
  return depth;
}

TeskParameterType DefGenericListParam::getType(int index, double) {
  const Level& at = level();
  // Index -1 asks for the type of the current level itself.
  if (index == -1) return static_cast<TeskParameterType>(at.type);
  if (at.index != -1) return parameterType(valueOf(at.index));
  if (index < 0) return kParamNone;
  if (!isOdd(index)) return kParamString;
  const FPValue* v = valueOf(index);
  // Fewer than two components report the plain type, so a one-item int table is kParamInt and a
  // three-channel colour is kParamList. Past the last entry v is null, which gives kParamNone.
  return elementCount(v) < 2 ? parameterType(v) : kParamList;
}

int DefGenericListParam::getInt(int index, double) {
  const FPValue* v = valueOf(elementFor(index));
  if (!v) return 0;
  switch (v->type) {
    case TYPE_INT:
    case TYPE_BOOL: return v->i;
    case TYPE_INT_TAB_BV:
    case TYPE_BOOL_TAB_BV:
      // A value whose table is missing throws, whereas a missing value or an unsuitable type gives
      // 0.
      if (!v->i_tab) throw MaxSDK::Util::OutOfRangeException(TAB_OUT_OF_RANGE_TEXT);
      return (*static_cast<const Tab<int>*>(v->i_tab))[index];
    default: return 0;
  }
}

// Components are returned singly, not averaged as in DefParamBase: for a colour, index 2 gives the
// third channel and index 3 gives 0. An int value is not converted and gives 0.
float DefGenericListParam::getFloat(int index, double) {
  const FPValue* v = valueOf(elementFor(index));
  if (!v) return 0.0f;
  if (v->type == TYPE_FLOAT) return v->f;
  const float* components = componentsOf(*v);
  if (!components || index < 0 || index >= elementCount(v)) return 0.0f;
  return components[index];
}

const char* DefGenericListParam::getString(int index, double) {
  int e = elementFor(index);
  const FPValue* v = valueOf(e);
  if (!v) return nullptr;
  int entry = e / 2;
  // valueOf has already checked the range, and it holds for names and strings too because the
  // three tables keep the same length.
  if (!isOdd(e)) return names.data()[entry].ptr();
  const WCHAR* text = textOf(*v);
  if (!text) return nullptr;
  // The copy is made once: a text handed out stays valid for the life of the list.
  CharString& copy = strings.data()[entry];
  if (!copy.ptr()) {
    // The first call measures, the second converts. The vector starts zeroed, and its two spare
    // bytes leave room for a terminator after the measured length.
    int length = utf16ToUtf8(text, nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(length) + 2);
    utf16ToUtf8(text, buffer.data(), length + 2);
    copy = buffer.data();
  }
  return copy.ptr();
}

PluginBase* DefGenericListParam::getObject(int index, double, const char** outputName) {
  if (outputName) *outputName = nullptr;
  const FPValue* v = valueOf(elementFor(index));
  // ptr is untyped, so the cast back is valid for a pointer that was stored as PluginBase*, as
  // setObject does.
  return v && v->type == TYPE_TEXMAP ? static_cast<PluginBase*>(v->ptr) : nullptr;
}

void DefGenericListParam::setObject(PluginBase* plugin, int index, double) {
  int e = elementFor(index);
  // This check keeps e within the table before the writable access below. Values of other types
  // are left unchanged without notice.
  if (!valueOf(e)) return;
  FPValue& v = values.data()[e / 2];
  if (v.type == TYPE_TEXMAP) v.ptr = plugin;
}
