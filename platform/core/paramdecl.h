// Parameter declarations of core plugin types: the name and value type of each parameter a
// type takes, the description that a type's descriptor answers, and the check that the
// plugin scene runs on every parameter attached to one of its plugins.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/contract/paraminterfaces.h"
#include "plugins/contract/plugindesc.h"

namespace TUtils {

// The value type a declared parameter takes, as the type code that the attached parameter
// reports for its first value (getType(0, 0)). Lists are declared by their element type;
// colours with and without alpha stand in for each other, as the core converts them.
enum TeskParamValue : uint8_t {
  kValueInt,  // int or bool
  kValueFloat,
  kValueDouble,  // double or float
  kValueColor,   // colour, with or without alpha
  kValueVector,
  kValueMatrix,
  kValueTransform,
  kValueString,
  kValuePlugin,    // a plugin reference (possibly to nothing)
  kValueTexColor,  // a constant colour or a texture plugin
  kValueTexFloat,  // a constant float or a texture plugin
  kValueIntList,
  kValueFloatList,
  kValueVectorList,
  kValueColorList,
  kValueStringList,
  kValuePluginList,
  kValueListOfLists,  // map channels and other nested lists
};

// The text of a value type ("int", "color", "texture float" ...), for reports.
const char* paramValueName(TeskParamValue value);
// The text of a reported type code ("int", "acolor" ...), null for an unknown code.
const char* paramTypeName(TeskParameterType type);
// Whether a parameter reporting type code t fits the declaration.
bool paramValueAccepts(TeskParamValue value, TeskParameterType t);

struct TeskParamDef {
  const char* name;
  TeskParamValue value;
};

// The parameter description of a plugin type, answered by the type's descriptor for this
// interface id. A type without a description takes any parameter.
class TeskParameterListDesc : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7776FFFEu, "EXT_PARAMETER_LIST_DESC")

  // The declaration of the parameter of that name, or null when the type declares none.
  virtual const TeskParamDef* findParamDef(const char* name) = 0;
  virtual int getNumParamDefs() = 0;
  // Null for an index out of range.
  virtual const TeskParamDef* getParamDef(int index) = 0;
};

// A description over a static table of declarations; its owner is the descriptor. Every
// parameter attached to a plugin of the type is looked up here, so the names are indexed
// by hash once at construction (the first of equal names wins, as in a scan in table order);
// a short table is scanned, which is quicker than hashing the name.
class TeskParamDefTable : public TeskParameterListDesc {
 public:
  TeskParamDefTable(PluginBase* owner, const TeskParamDef* defs, int count);

  PluginBase* getPlugin() override { return owner_; }
  void release() override {}
  const TeskParamDef* findParamDef(const char* name) override;
  int getNumParamDefs() override { return count_; }
  const TeskParamDef* getParamDef(int index) override { return index >= 0 && index < count_ ? &defs_[index] : nullptr; }

 private:
  PluginBase* owner_;
  const TeskParamDef* defs_;
  int count_;
  static constexpr int kScanLimit = 12;
  // Open addressing over a power-of-two table at most half full: index + 1 into defs_, 0 free
  // (empty for a short table).
  std::vector<int> slots_;
};

// The parameter description of a descriptor's type, or null when it declares none.
TeskParameterListDesc* getParameterListDesc(PluginDesc* desc);
// The parameter description of a plugin's type (through its descriptor), or null.
TeskParameterListDesc* getParameterListDesc(Plugin* plugin);

// Why a parameter does not fit its plugin's type.
enum class ParamCheck { kFits, kUndeclared, kWrongType };
// Checks param against the declarations of plugin's type; kFits for a type without
// declarations and for a parameter without a name.
ParamCheck checkDeclaredParam(Plugin* plugin, TeskPluginParameter* param);

}  // namespace TUtils
