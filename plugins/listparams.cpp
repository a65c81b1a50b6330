// Out-of-line members of the list parameters.
#include "plugins/listparams.h"

#include <cmath>
#include <cstring>

namespace TUtils {

namespace {
// Elements of smaller magnitude read as false.
constexpr float kBoolThreshold = 1e-12f;

// A heap copy of text (operator new[]), or null.
const char* duplicateText(const char* text) {
  // The size includes the terminating zero. The destructor of the list of lists frees such copies
  // with delete[].
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}
}  // namespace

// The sign is ignored: -0.5 reads true, 1e-13 false. NaN reads false because its comparison fails.
bool DefFloatListParam::getBool(int index, double time) { return std::fabs(getFloat(index, time)) >= kBoolThreshold; }

// ---- Plugin list ----

DefPluginListParam::DefPluginListParam(const char* name, int copyName)
    : DefListParamBase(name, copyName), plugins(kListGrowStep), outputNames(kListGrowStep) {}

// Copies the plugin pointers, not the plugins, so both lists refer to the same objects.
DefPluginListParam::DefPluginListParam(const DefPluginListParam& other)
    : DefListParamBase(other),
      TeskSettableParamInterface(other),
      TeskCloneableParamInterface(other),
      plugins(other.plugins.growStep()),
      outputNames(other.outputNames.growStep()) {
  detail::copyTableExact(plugins, other.plugins);
  detail::copyTableExact(outputNames, other.outputNames);
}

// The casts select the matching base subobject, whose address can differ from this; other ids go
// to the base class.
PluginInterface* DefPluginListParam::newInterface(uint64_t id) {
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginBase* DefPluginListParam::getObject(int index, double, const char** outputName) {
  bool inside = index >= 0 && index < plugins.count();
  if (outputName) *outputName = inside ? outputNames.data()[index] : nullptr;
  return inside ? plugins.data()[index] : nullptr;
}

// An index outside the list appends, whatever its value: index 7 in a list of three becomes
// element 3, and -1 appends too.
void DefPluginListParam::setObjectWithOutput(PluginBase* plugin, const char* outputName, int index, double) {
  if (index >= 0 && index < plugins.count()) {
    plugins.data()[index] = plugin;
    outputNames.data()[index] = outputName;
    return;
  }
  // Room in both tables first, so that a failed allocation leaves them the same length.
  int n = plugins.count() + 1;
  detail::ensureCapacity(plugins, n, false);
  detail::ensureCapacity(outputNames, n, false);
  plugins.append(plugin);
  outputNames.append(outputName);
}

// Old entries are not kept, even when the list grows: every element becomes null. Room is made in
// both tables before either count changes, so a failed allocation cannot leave them with different
// lengths.
void DefPluginListParam::setCount(int count, double) {
  if (count < 0) return;
  detail::ensureCapacity(plugins, count, true);
  detail::ensureCapacity(outputNames, count, true);
  plugins.setCount(count);
  outputNames.setCount(count);
  for (int i = 0; i < count; i++) {
    plugins.data()[i] = nullptr;
    outputNames.data()[i] = nullptr;
  }
}

// ---- String list ----

DefStringListParam::DefStringListParam(const DefStringListParam& other)
    : DefListParamBase(other),
      TeskSettableParamInterface(other),
      TeskCloneableParamInterface(other),
      strings(other.strings.growStep()) {
  detail::copyTableExact(strings, other.strings);
}

PluginInterface* DefStringListParam::newInterface(uint64_t id) {
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
  return DefParamBase::newInterface(id);
}

const char* DefStringListParam::getString(int index, double) {
  if (index < 0 || index >= strings.count()) return nullptr;
  CharString& s = strings.data()[index];
  if (!s.ptr()) return nullptr;
  // Unsharing may move the text to another buffer, so the pointer is read again afterwards.
  s.unshare();
  return s.ptr();
}

// An index outside the list is ignored; unlike the plugin list, this one does not append here.
void DefStringListParam::setString(const char* text, int index, double) {
  if (index >= 0 && index < strings.count()) strings.data()[index] = text;
}

// ---- Lists of lists ----

template <class T>
DefListOfListsParam<T>::DefListOfListsParam(const char* listName, int copyName)
    : lists(1), depth(0), current(0), name(copyName ? duplicateText(listName) : listName), ownsName(copyName) {}

// Deep copy of the sublists that also takes over the cursor, so a clone made inside a sublist
// starts inside the same one. The destructor does not run when a constructor throws, hence the
// cleanup in the catch block.
template <class T>
DefListOfListsParam<T>::DefListOfListsParam(const DefListOfListsParam& other)
    : TeskPluginParameter(other),
      TeskCloneableParamInterface(other),
      TeskSettableParamInterface(other),
      lists(other.lists.growStep()),
      depth(other.depth),
      current(other.current),
      name(nullptr),
      ownsName(other.ownsName) {
  try {
    lists.setCount(other.lists.count(), true);
    // Null entries let freeLists run safely on a table that is only partly filled.
    for (int i = 0; i < lists.count(); i++) lists.data()[i] = nullptr;
    for (int i = 0; i < lists.count(); i++) {
      const SubList* from = other.lists.data()[i];
      if (!from) continue;
      SubList* copy = new SubList(from->growStep());
      // Stored before its elements are copied, so that freeLists also finds it if the copy throws.
      lists.data()[i] = copy;
      detail::copyTableExact(*copy, *from);
    }
    // Comes last: nothing after it can throw, so a duplicated name cannot leak.
    name = ownsName ? duplicateText(other.name) : other.name;
  } catch (...) {
    freeLists();
    throw;
  }
}

template <class T>
DefListOfListsParam<T>::~DefListOfListsParam() {
  freeLists();
  if (ownsName) delete[] name;
  name = nullptr;
}

template <class T>
PluginInterface* DefListOfListsParam<T>::newInterface(uint64_t id) {
  if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

// Null at the root, for an entered index outside the table and for a null entry. Depths beyond 1
// still give the entered list; callers that must refuse them test depth themselves.
template <class T>
typename DefListOfListsParam<T>::SubList* DefListOfListsParam<T>::currentList() const {
  if (depth < 1 || current < 0 || current >= lists.count()) return nullptr;
  return lists.data()[current];
}

template <class T>
T* DefListOfListsParam<T>::writableElement(int index) {
  SubList* list = depth == 1 ? currentList() : nullptr;
  if (!list || index < 0 || index >= list->count()) return nullptr;
  return list->data() + index;
}

template <class T>
int DefListOfListsParam<T>::getCount(double) {
  if (depth == 0) return lists.count();
  if (depth > 1) return -1;
  SubList* list = currentList();
  return list ? list->count() : -1;
}

// The depth grows even when the answer is 0, so every push needs its own pop. After push(2) and
// push(5) the depth is 2 and current is still 2. The index is not checked here but in currentList.
template <class T>
int DefListOfListsParam<T>::pushListIndex(int index) {
  depth++;
  if (depth != 1) return 0;
  current = index;
  return 1;
}

// Returns the depth that remains and stops at 0. The old current is left in place, as currentList
// ignores it at the root.
template <class T>
int DefListOfListsParam<T>::popListIndex() {
  if (depth >= 1) depth--;
  return depth;
}

// Inside a sublist, index -1 asks about the list itself and any other index about its elements.
template <class T>
TeskParameterType DefListOfListsParam<T>::getType(int index, double) {
  if (depth == 0 || (depth == 1 && index == -1)) return kParamList;
  return elementType();
}

// At the root this replaces all sublists by new empty ones; inside one it resizes only that list.
template <class T>
void DefListOfListsParam<T>::setCount(int count, double) {
  if (count < 0) return;
  if (depth == 0) {
    for (int i = 0; i < lists.count(); i++) delete lists.data()[i];
    // Drops the deleted pointers before growing, so that a failed allocation leaves none for
    // freeLists to delete twice.
    lists.setCount(0);
    lists.setCount(count, true);
    for (int i = 0; i < count; i++) lists.data()[i] = nullptr;
    for (int i = 0; i < count; i++) lists.data()[i] = new SubList(1);
  } else if (depth == 1) {
    if (SubList* list = currentList()) list->setCount(count, true);
  }
}

// The table owns the result. The pointer survives later additions, since growing moves only the
// pointers, and ends with a root setCount or the destructor.
template <class T>
typename DefListOfListsParam<T>::SubList* DefListOfListsParam<T>::addList() {
  SubList* list = new SubList(1);
  try {
    lists.append(list);
  } catch (...) {
    delete list;
    throw;
  }
  return list;
}

template <class T>
void DefListOfListsParam<T>::freeLists() {
  for (int i = 0; i < lists.count(); i++) delete lists.data()[i];
  lists.freeMem();
}

// The member templates are defined in this source file, so other element types need their own line
// here to link.
template class DefListOfListsParam<int>;
template class DefListOfListsParam<PluginBase*>;

int DefListOfListIntParam::getInt(int index, double) {
  SubList* list = currentList();
  return list ? detail::elementOr(*list, index) : 0;
}

PtrArray<int> DefListOfListIntParam::getIntList(double) {
  SubList* list = currentList();
  return list ? detail::viewOf(*list) : PtrArray<int>();
}

void DefListOfListIntParam::setInt(int value, int index, double) {
  if (int* slot = writableElement(index)) *slot = value;
}

// Sublists store no output names, so outputName receives null even when a plugin is found.
PluginBase* DefListOfListPluginParam::getObject(int index, double, const char** outputName) {
  if (outputName) *outputName = nullptr;
  SubList* list = currentList();
  return list ? detail::elementOr(*list, index, static_cast<PluginBase*>(nullptr)) : nullptr;
}

void DefListOfListPluginParam::setObjectWithOutput(PluginBase* plugin, const char*, int index, double) {
  if (PluginBase** slot = writableElement(index)) *slot = plugin;
}

}  // namespace TUtils
