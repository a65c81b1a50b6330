// List parameters: typed lists of ints, floats, colours and vectors, lists of plugin
// references and of strings, and lists of lists. Elements are read by index; the list
// getters hand out views into the parameter's own storage. The list-index cursor
// (pushListIndex/popListIndex) lets the core descend into an element: a single-level list
// then reads as a single value (getCount -1), a list of lists reads the chosen sub-list.
#pragma once

#include <climits>
#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/table.h"
#include "plugins/defparambase.h"

namespace TUtils {

// The grow step of every single-level list.
constexpr int kListGrowStep = 100;

// A constant parameter with a cursor depth: the pushListIndex calls not yet undone.
class DefListParamBase : public DefParamBase {
 public:
  DefListParamBase(const char* name, int copyName) : DefParamBase(name, copyName), depth(0) {}
  DefListParamBase(const DefListParamBase&) = default;

  // Counts the depth only; the getters keep taking the element index.
  int pushListIndex(int) override {
    depth++;
    return 0;
  }
  // Never below 0: an unmatched pop leaves the list at its top level.
  int popListIndex() override {
    if (depth > 0) depth--;
    return depth;
  }

 protected:
  int depth;
};

namespace detail {
// Copies the elements of from into to, in storage of exactly that many elements.
template <class T>
void copyTableExact(Table<T>& to, const Table<T>& from) {
  to.setCount(from.count(), true);
  for (int i = 0; i < from.count(); i++) to.data()[i] = from.data()[i];
}
// Sets the element at index when it exists, else appends value.
template <class T>
void setOrAppend(Table<T>& table, const T& value, int index) {
  if (index >= 0 && index < table.count())
    table.data()[index] = value;
  else
    table.append(value);
}
// The element at index, or a default value outside the list.
template <class T>
T elementOr(const Table<T>& table, int index, const T& fallback = T()) {
  return index >= 0 && index < table.count() ? table.data()[index] : fallback;
}
// The count becomes n, growing the storage to exactly n where needed; a negative n
// changes nothing.
template <class T>
void resizeExact(Table<T>& table, int n) {
  if (n >= 0) table.setCount(n, true);
}
// Storage for exactly n elements where needed, and no element.
template <class T>
void reserveExact(Table<T>& table, int n) {
  if (n < 0) return;
  table.setCount(n, true);
  table.setCount(0);
}
// Grows the storage to hold n elements (exactly n with exact) without changing the count,
// so that parallel tables can be made ready before any of them changes. Without exact the
// storage grows by half again at least: lists filled one element at a time (node lists of
// whole scenes) then cost linear time, not a copy of the list per grow step.
template <class T>
void ensureCapacity(Table<T>& table, int n, bool exact) {
  if (n <= table.capacity()) return;
  if (!exact) {
    const long long roomy = static_cast<long long>(table.capacity()) + table.capacity() / 2;
    if (roomy > n && roomy < INT_MAX / 2) n = static_cast<int>(roomy);
  }
  int count = table.count();
  table.setCount(n, exact);
  table.setCount(count);
}
// A view of the table's storage: it has no counter and lives as long as the storage.
template <class T>
PtrArray<T> viewOf(Table<T>& table) {
  return PtrArray<T>(table.data(), table.count());
}
}  // namespace detail

// A list of values of type T in one table (grow step 100), settable and cloneable.
template <class T>
class DefListParamBaseTyped : public DefListParamBase,
                              public TeskSettableParamInterface,
                              public TeskCloneableParamInterface {
 public:
  DefListParamBaseTyped(const char* name, int copyName) : DefListParamBase(name, copyName), values(kListGrowStep) {}
  // The copy's storage holds exactly its elements.
  DefListParamBaseTyped(const DefListParamBaseTyped& other)
      : DefListParamBase(other),
        TeskSettableParamInterface(other),
        TeskCloneableParamInterface(other),
        values(other.values.growStep()) {
    detail::copyTableExact(values, other.values);
  }
  DefListParamBaseTyped& operator=(const DefListParamBaseTyped&) = delete;

  PluginInterface* newInterface(uint64_t id) override {
    if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
    if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
    return DefParamBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  // Below the top level an element looks like a single value.
  int getCount(double) override { return depth == 0 ? values.count() : -1; }

  // Growth is exact; elements beyond the old count are undefined until set. A negative
  // count changes nothing.
  void setCount(int count, double) override { detail::resizeExact(values, count); }
  void reserve(int count, double) override { detail::reserveExact(values, count); }

  Table<T>& getValues() { return values; }

 protected:
  Table<T> values;
};

// Lists of one element type. Index -1 (or any index outside the list) appends; getters
// answer a zero value outside the list.
class DefIntListParam : public DefListParamBaseTyped<int> {
 public:
  DefIntListParam(const char* name, int copyName) : DefListParamBaseTyped(name, copyName) {}

  int getInt(int index, double) override { return detail::elementOr(values, index); }
  bool getBool(int index, double time) override { return getInt(index, time) != 0; }
  float getFloat(int index, double time) override { return static_cast<float>(getInt(index, time)); }
  double getDouble(int index, double time) override { return getInt(index, time); }
  PtrArray<int> getIntList(double) override { return detail::viewOf(values); }
  TeskParameterType getType(int, double) override { return kParamInt; }

  void setInt(int value, int index, double) override { detail::setOrAppend(values, value, index); }
  void setBool(int value, int index, double time) override { setInt(value, index, time); }
  void setFloat(float value, int index, double time) override { setInt(truncateToInt(value), index, time); }
  void setDouble(double value, int index, double time) override { setInt(truncateToInt(value), index, time); }

  TeskPluginParameter* clone() override { return new DefIntListParam(*this); }
};

class DefFloatListParam : public DefListParamBaseTyped<float> {
 public:
  DefFloatListParam(const char* name, int copyName) : DefListParamBaseTyped(name, copyName) {}

  float getFloat(int index, double) override { return detail::elementOr(values, index); }
  double getDouble(int index, double time) override { return getFloat(index, time); }
  int getInt(int index, double time) override { return truncateToInt(getFloat(index, time)); }
  bool getBool(int index, double time) override;
  PtrArray<float> getFloatList(double) override { return detail::viewOf(values); }
  TeskParameterType getType(int, double) override { return kParamFloat; }

  void setFloat(float value, int index, double) override { detail::setOrAppend(values, value, index); }
  void setDouble(double value, int index, double time) override { setFloat(static_cast<float>(value), index, time); }
  void setInt(int value, int index, double time) override { setFloat(static_cast<float>(value), index, time); }
  void setBool(int value, int index, double time) override { setFloat(static_cast<float>(value), index, time); }

  TeskPluginParameter* clone() override { return new DefFloatListParam(*this); }
};

// getFloat answers the mean of the element (DefParamBase's colour conversion).
class DefColorListParam : public DefListParamBaseTyped<Color> {
 public:
  DefColorListParam(const char* name, int copyName) : DefListParamBaseTyped(name, copyName) {}

  Color getColor(int index, double) override { return detail::elementOr(values, index); }
  AColor getAColor(int index, double time) override { return AColor(getColor(index, time), 1.0f); }
  PtrArray<Color> getColorList(double) override { return detail::viewOf(values); }
  TeskParameterType getType(int, double) override { return kParamColor; }

  void setColor(const Color& value, int index, double) override { detail::setOrAppend(values, value, index); }
  // Alpha is dropped.
  void setAColor(const AColor& value, int index, double time) override { setColor(value.color(), index, time); }

  TeskPluginParameter* clone() override { return new DefColorListParam(*this); }
};

// Vectors are not converted: getColor answers the zero colour.
class DefVectorListParam : public DefListParamBaseTyped<Vector> {
 public:
  DefVectorListParam(const char* name, int copyName) : DefListParamBaseTyped(name, copyName) {}

  Vector getVector(int index, double) override { return detail::elementOr(values, index); }
  PtrArray<Vector> getVectorList(double) override { return detail::viewOf(values); }
  TeskParameterType getType(int, double) override { return kParamVector; }

  void setVector(const Vector& value, int index, double) override { detail::setOrAppend(values, value, index); }

  TeskPluginParameter* clone() override { return new DefVectorListParam(*this); }
};

// Plugin references (not owned) with the name of the output meant for each (null: the
// default output). The names are not copied: whoever stores one keeps it alive as long as
// the parameter. A plugin list offers no texture views.
class DefPluginListParam : public DefListParamBase,
                           public TeskSettableParamInterface,
                           public TeskCloneableParamInterface {
 public:
  DefPluginListParam(const char* name, int copyName);
  DefPluginListParam(const DefPluginListParam& other);
  DefPluginListParam& operator=(const DefPluginListParam&) = delete;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }
  TeskPluginParameter* clone() override { return new DefPluginListParam(*this); }

  int getCount(double) override { return depth == 0 ? plugins.count() : -1; }
  TeskParameterType getType(int, double) override { return kParamPlugin; }
  // Outside the list: null, and a null output name.
  PluginBase* getObject(int index, double time, const char** outputName) override;

  void setObjectWithOutput(PluginBase* plugin, const char* outputName, int index, double time) override;
  void setObject(PluginBase* plugin, int index, double time) override {
    setObjectWithOutput(plugin, nullptr, index, time);
  }
  // count null entries (growth exact); a negative count changes nothing.
  void setCount(int count, double time) override;
  void reserve(int, double) override {}

  Table<PluginBase*>& getPlugins() { return plugins; }
  Table<const char*>& getOutputNames() { return outputNames; }

 private:
  Table<PluginBase*> plugins;
  Table<const char*> outputNames;  // parallel to plugins
};

// Strings shared by reference count. A string list does not append: setString replaces
// existing elements only.
class DefStringListParam : public DefListParamBase,
                           public TeskSettableParamInterface,
                           public TeskCloneableParamInterface {
 public:
  DefStringListParam(const char* name, int copyName) : DefListParamBase(name, copyName), strings(kListGrowStep) {}
  DefStringListParam(const DefStringListParam& other);
  DefStringListParam& operator=(const DefStringListParam&) = delete;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }
  TeskPluginParameter* clone() override { return new DefStringListParam(*this); }

  int getCount(double) override { return depth == 0 ? strings.count() : -1; }
  TeskParameterType getType(int, double) override { return kParamString; }
  // The element's text in a buffer of its own (a shared one is copied first), so that the
  // text handed out is not shared with other strings; null for a null element or outside
  // the list.
  const char* getString(int index, double time) override;

  // Only for an existing element; null releases its text.
  void setString(const char* text, int index, double time) override;
  // Growth is exact: new storage of null strings receives the old elements.
  void setCount(int count, double) override { detail::resizeExact(strings, count); }
  void reserve(int count, double) override { detail::reserveExact(strings, count); }

  Table<CharString>& getStrings() { return strings; }

 private:
  Table<CharString> strings;
};

// A list whose elements are lists of T (int or PluginBase*). Sub-lists are owned and may
// be null; both tables grow by one. pushListIndex at the top level chooses the sub-list
// that getCount and the getters then address; setters act only inside a sub-list (depth 1)
// and only on elements it already has. A list of lists offers no texture views.
template <class T>
class DefListOfListsParam : public TeskPluginParameter,
                            public TeskCloneableParamInterface,
                            public TeskSettableParamInterface {
 public:
  typedef Table<T> SubList;

  // Translators pass a literal and copyName 0.
  explicit DefListOfListsParam(const char* name, int copyName = 0);
  DefListOfListsParam(const DefListOfListsParam& other);
  DefListOfListsParam& operator=(const DefListOfListsParam&) = delete;
  ~DefListOfListsParam() override;

  const char* getName() override { return name; }
  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }

  // Top level: the number of sub-lists; inside one: its element count (-1 for a null or
  // missing sub-list); deeper: -1.
  int getCount(double time) override;
  // 1 when index chose the sub-list, 0 below that.
  int pushListIndex(int index) override;
  int popListIndex() override;
  // 12 at the top level and for a whole sub-list (index -1), else the element type.
  TeskParameterType getType(int index, double time) override;

  void setCount(int count, double time) override;
  void reserve(int count, double time) override { setCount(count, time); }

  // Appends an empty sub-list and returns it for filling.
  SubList* addList();
  // Deletes every sub-list and the table of them.
  void freeLists();

  Table<SubList*>& getLists() { return lists; }

 protected:
  // The sub-list the cursor chose at depth >= 1; null at the top level, for a null slot or
  // an index outside the list.
  SubList* currentList() const;
  // The element slot a setter may write: depth exactly 1 and an existing element.
  T* writableElement(int index);
  virtual TeskParameterType elementType() const = 0;

  Table<SubList*> lists;
  int depth;
  int current;
  const char* name;
  int ownsName;
};

class DefListOfListIntParam : public DefListOfListsParam<int> {
 public:
  using DefListOfListsParam::DefListOfListsParam;

  TeskPluginParameter* clone() override { return new DefListOfListIntParam(*this); }
  int getInt(int index, double time) override;
  PtrArray<int> getIntList(double time) override;

  void setInt(int value, int index, double) override;
  void setBool(int value, int index, double time) override { setInt(value, index, time); }
  void setFloat(float value, int index, double time) override { setInt(truncateToInt(value), index, time); }
  void setDouble(double value, int index, double time) override { setInt(truncateToInt(value), index, time); }

 protected:
  TeskParameterType elementType() const override { return kParamInt; }
};

class DefListOfListPluginParam : public DefListOfListsParam<PluginBase*> {
 public:
  using DefListOfListsParam::DefListOfListsParam;

  TeskPluginParameter* clone() override { return new DefListOfListPluginParam(*this); }
  // Elements carry no output name: outputName receives null.
  PluginBase* getObject(int index, double time, const char** outputName) override;

  // The output name is ignored.
  void setObjectWithOutput(PluginBase* plugin, const char*, int index, double) override;
  void setObject(PluginBase* plugin, int index, double time) override {
    setObjectWithOutput(plugin, nullptr, index, time);
  }

 protected:
  TeskParameterType elementType() const override { return kParamPlugin; }
};

extern template class DefListOfListsParam<int>;
extern template class DefListOfListsParam<PluginBase*>;

}  // namespace TUtils
