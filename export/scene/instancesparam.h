// The "instances" parameter of an Instancer plugin: one flat record per instance, read by the
// renderer core as a nested list through the list-index cursor. At the top level element 0 is
// the frame and element k (k >= 1) the list of record k - 1: its id, transform, velocity
// transform, optionally its extra-value flags and user-attribute text, and its Node plugin.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/matrix.h"
#include "foundation/table.h"
#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class InstancesParam : public TeskPluginParameter, public TeskSettableParamInterface {
 public:
  // Content flags value under which every record carries its extra-value flags.
  static constexpr int kContentExtraParams = 4;
  // Extra-value flag: the record's user-attribute text follows.
  static constexpr unsigned kExtraUserAttributes = 8;

  struct Instance {
    uint32_t id = 0;
    Transform transform{Matrix(Vector(), Vector(), Vector()), Vector()};
    Transform velocity{Matrix(Vector(), Vector(), Vector()), Vector()};
    PluginBase* node = nullptr;  // not owned
    uint32_t extraFlags = 0;
    CharString userAttributes;  // shared by reference count when records are copied
  };

  // Element kinds of one instance's list.
  enum Element { kNoElement = -1, kElemId, kElemTransform, kElemVelocity, kElemFlags, kElemText, kElemNode };

  // Reserves exactly reserveCount records; the table then doubles as it grows.
  InstancesParam(int timeValue, unsigned dataHash, int reserveCount, int contentFlags);
  InstancesParam(const InstancesParam&) = delete;
  InstancesParam& operator=(const InstancesParam&) = delete;
  ~InstancesParam() override;

  // Appends a record; the text is taken over from userAttributes, which is left empty.
  void addInstance(unsigned id, const Transform& transform, const Transform& velocity, PluginBase* node,
                   unsigned extraFlags, CharString& userAttributes);
  int getFrame() const { return timeValue; }
  unsigned getDataHash() const { return dataHash; }
  // The node of record i; null outside the records (on both sides).
  PluginBase* getInstanceNode(int i) const;
  int numInstances() const { return instances.count(); }
  const Instance& instance(int i) const { return instances.data()[i]; }
  int contentFlagsValue() const { return contentFlags; }

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return static_cast<TeskPluginParameter*>(this); }
  const char* getName() override { return "instances"; }
  int getCount(double time) override;
  int pushListIndex(int index) override;
  int popListIndex() override;
  int getInt(int index, double time) override;
  float getFloat(int index, double time) override { return static_cast<float>(getDouble(index, time)); }
  double getDouble(int index, double time) override;
  PreciseTransform getTransform(int index, double time) override;
  const char* getString(int index, double time) override;
  PluginBase* getObject(int index, double time, const char** outputName) override;
  TeskParameterType getType(int index, double time) override;

  // Replaces the current record's node when index names its node element.
  void setObject(PluginBase* plugin, int index, double time) override;

 private:
  // The current record, or null when the cursor stands on none (or on the time element).
  Instance* current();
  // What position index of record r holds.
  Element elementAt(const Instance& r, int index) const;
  int elementCount(const Instance& r) const;

  Table<Instance, -1> instances;
  int currentInstance = -1;
  int listDepth = 0;
  int contentFlags = 0;
  int timeValue = 0;
  unsigned dataHash = 0;
  int atTimeElement = 0;
};

}  // namespace TUtils
