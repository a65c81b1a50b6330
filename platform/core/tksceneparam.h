// The parameters of a plugin scene read back from a tkscene file: a value of one kind (a
// single element, a list of elements, or a list of such values), optionally with key frames
// that the engine finds through the interpolating interface as it finds them on the
// program's own time-sampled parameters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/contract/interpolating.h"
#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

// One value as the file writes it.
struct TksceneValue {
  TeskParameterType type = kParamNone;
  bool isList = false;  // a list of elements (or, for kParamList, of values)
  bool isNull = false;  // "list null"
  // The elements' components in order: 1 for int, float, double and bool, 3 for vectors and
  // colours, 4 for acolors, 9 for matrices (column by column), 12 for transforms (the matrix,
  // then the offset).
  std::vector<double> numbers;
  // Per element of a string or plugin value: its text or plugin name, whether it is null,
  // the plugin output ("" for the default) and the plugin once the scene is read.
  std::vector<std::string> texts;
  std::vector<uint8_t> nulls;
  std::vector<std::string> outputs;
  std::vector<PluginBase*> plugins;
  // The values of a list of lists.
  std::vector<TksceneValue> items;

  // Elements (or values) of a list; 1 for a single element.
  int elementCount() const;
};

// How many numbers one element of type t takes (0 for strings, plugins, lists and none).
int tksceneComponents(TeskParameterType t);

class TksceneParam : public TeskPluginParameter, public MyInterpolatingInterface {
 public:
  TksceneParam(std::string name, TksceneValue value) : name_(std::move(name)), value_(std::move(value)) {}

  // A key frame at time (frames); keys are kept in time order, one per time.
  void addKey(double time, TksceneValue value);
  TksceneValue& value() { return value_; }
  std::vector<std::pair<double, TksceneValue>>& keys() { return keys_; }

  PluginBase* getPlugin() override { return static_cast<TeskPluginParameter*>(this); }
  PluginInterface* newInterface(uint64_t id) override;
  void release() override {}

  const char* getName() override { return name_.c_str(); }
  int getCount(double time) override;
  int pushListIndex(int index) override;
  int popListIndex() override;
  int getInt(int index, double time) override;
  float getFloat(int index, double time) override;
  double getDouble(int index, double time) override;
  bool getBool(int index, double time) override;
  Vector getVector(int index, double time) override;
  Color getColor(int index, double time) override;
  AColor getAColor(int index, double time) override;
  Matrix getMatrix(int index, double time) override;
  PreciseTransform getTransform(int index, double time) override;
  const char* getString(int index, double time) override;
  PluginBase* getObject(int index, double time, const char** outputName) override;
  // A list of values answers element getters and getType for its single values by index (as
  // a map channel gives its number); the list views are copies of the numbers.
  TeskParameterType getType(int index, double time) override;
  PtrArray<int> getIntList(double time) override;
  PtrArray<float> getFloatList(double time) override;
  PtrArray<Vector> getVectorList(double time) override;
  PtrArray<Color> getColorList(double time) override;

  int getNumKeyFrames() override { return static_cast<int>(keys_.size()); }
  double getKeyFrameTime(int index) override;

 private:
  // The value under the list cursor in v, or null when the cursor leads nowhere.
  const TksceneValue* atCursor(const TksceneValue& v) const;
  // The value under the cursor at time: outside the keys the nearest end, between two keys
  // the earlier one (*next and *fraction tell the blend for numbers).
  const TksceneValue* valueAt(double time, const TksceneValue** next, double* fraction) const;
  // The value under the cursor at time, or its single value at index when it is a list of
  // values (index then becomes 0).
  const TksceneValue* elementValue(double time, int& index, const TksceneValue** next, double* fraction) const;
  // Component c of element index at time, numbers blended between keys of equal length.
  double number(int index, int c, double time, TeskParameterType want) const;

  std::string name_;
  TksceneValue value_;
  std::vector<std::pair<double, TksceneValue>> keys_;
  std::vector<int> cursor_;
};

}  // namespace TUtils
