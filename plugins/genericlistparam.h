// A list of named host values of mixed types: the input parameters of a shader whose
// parameter set is known only at run time. Entry k is seen as two list elements, its name
// (element 2k) and its value (element 2k + 1); values of several components (colours,
// points, int tables) are lists of their own that the core enters with the list cursor.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/table.h"
#include "platform/maxsdk/fpinterface.h"
#include "plugins/listparams.h"

// A host value kept in storage from the host's heap.
struct HostFPValue : public FPValue, public MaxHeapOperators {
  HostFPValue() = default;
  explicit HostFPValue(const FPValue& v) : FPValue(v) {}
};

class DefGenericListParam : public TUtils::DefListParamBase,
                            public TUtils::TeskSettableParamInterface,
                            public TUtils::TeskCloneableParamInterface {
 public:
  // What one cursor level shows: the root, an entry, or a component of a value.
  struct Level {
    int32_t type;   // TeskParameterType
    int32_t count;  // getCount at this level
    int32_t index;  // the value element entered, -1 for the root and for names
  };
  static constexpr int kMaxLevels = 3;

  // The name is not copied.
  explicit DefGenericListParam(const char* name);
  // Reads like its source from the root: names and strings shared, values copied.
  DefGenericListParam(const DefGenericListParam& other);
  DefGenericListParam& operator=(const DefGenericListParam&) = delete;
  ~DefGenericListParam() override;

  // Appends an entry: a copy of the name and of the value.
  void addValue(const char* name, const FPValue& value);
  int entryCount() const { return values.count(); }

  // The parameter type a host value reads as, and its element count (-1 for a single
  // value that is not counted, such as a string).
  static TUtils::TeskParameterType parameterType(const FPValue* value);
  static int elementCount(const FPValue* value);

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }
  TUtils::TeskPluginParameter* clone() override { return new DefGenericListParam(*this); }

  int getCount(double time) override;
  // Enters an element; refused (the depth unchanged) below the third level.
  int pushListIndex(int index) override;
  // Never leaves the root level.
  int popListIndex() override;
  TUtils::TeskParameterType getType(int index, double time) override;
  // Ints and bools, or element index of an int or bool table; an index outside the table
  // throws the host's out-of-range exception.
  int getInt(int index, double time) override;
  bool getBool(int index, double time) override { return getInt(index, time) != 0; }
  // Floats, or component index of a colour or point (0 outside its components).
  float getFloat(int index, double time) override;
  double getDouble(int index, double time) override { return getFloat(index, time); }
  // Vectors and colours are read component by component.
  TUtils::Vector getVector(int, double) override { return TUtils::Vector(); }
  // A name, or a string value in UTF-8, converted on first read and kept with the entry.
  const char* getString(int index, double time) override;
  // The exported plugin of a texture value; outputName receives null.
  PluginBase* getObject(int index, double time, const char** outputName) override;

  // Replaces the plugin of a texture value. The other setters do nothing.
  void setObject(PluginBase* plugin, int index, double time) override;

 private:
  const Level& level() const { return levels[depth - 1]; }
  // The value element a getter addresses: the entered value inside one, else index.
  int elementFor(int index) const { return level().index != -1 ? level().index : index; }
  // The value of the entry of element e (e / 2), or null outside the list.
  const FPValue* valueOf(int element) const;

  Level levels[kMaxLevels];
  TUtils::Table<TUtils::CharString> names;
  TUtils::Table<HostFPValue> values;
  TUtils::Table<TUtils::CharString> strings;  // UTF-8 copies of string values
};
