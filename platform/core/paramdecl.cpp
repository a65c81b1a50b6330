// Parameter declarations and the check against them.
#include "platform/core/paramdecl.h"

#include <cstring>

namespace TUtils {

// There is no default case, so a number outside the enumeration drops out of the switch to the "?"
// at the end. Callers can print the result without a null test, which paramTypeName does not
// allow.
const char* paramValueName(TeskParamValue value) {
  switch (value) {
    case kValueInt: return "int";
    case kValueFloat: return "float";
    case kValueDouble: return "double";
    case kValueColor: return "color";
    case kValueVector: return "vector";
    case kValueMatrix: return "matrix";
    case kValueTransform: return "transform";
    case kValueString: return "string";
    case kValuePlugin: return "plugin";
    case kValueTexColor: return "texture color";
    case kValueTexFloat: return "texture float";
    case kValueIntList: return "int list";
    case kValueFloatList: return "float list";
    case kValueVectorList: return "vector list";
    case kValueColorList: return "color list";
    case kValueStringList: return "string list";
    case kValuePluginList: return "plugin list";
    case kValueListOfLists: return "list of lists";
  }
  return "?";
}

const char* paramTypeName(TeskParameterType type) {
  switch (type) {
    case kParamInt: return "int";
    case kParamFloat: return "float";
    case kParamDouble: return "double";
    case kParamBool: return "bool";
    case kParamVector: return "vector";
    case kParamColor: return "color";
    case kParamAColor: return "acolor";
    case kParamMatrix: return "matrix";
    case kParamTransform: return "transform";
    case kParamString: return "string";
    case kParamPlugin: return "plugin";
    case kParamList: return "list";
    case kParamNone: return "none";
  }
  // Null leaves the wording to the caller; checkParam of the plugin scene prints "unknown" for it.
  return nullptr;
}

// Single and list declarations share a case because the caller passes the type code of the first
// value. A single int therefore also fits kValueIntList: this test cannot tell the two apart.
bool paramValueAccepts(TeskParamValue value, TeskParameterType t) {
  const bool colour = t == kParamColor || t == kParamAColor;
  switch (value) {
    case kValueInt:
    case kValueIntList: return t == kParamInt || t == kParamBool;
    case kValueFloat:
    case kValueFloatList: return t == kParamFloat;
    // Widening goes one way: a double declaration takes a float, but a float declaration refuses a
    // double.
    case kValueDouble: return t == kParamDouble || t == kParamFloat;
    case kValueColor:
    case kValueColorList: return colour;
    case kValueVector:
    case kValueVectorList: return t == kParamVector;
    case kValueMatrix: return t == kParamMatrix;
    case kValueTransform: return t == kParamTransform;
    case kValueString:
    case kValueStringList: return t == kParamString;
    case kValuePlugin:
    case kValuePluginList: return t == kParamPlugin;
    case kValueTexColor: return colour || t == kParamPlugin;
    case kValueTexFloat: return t == kParamFloat || t == kParamPlugin;
    case kValueListOfLists: return t == kParamList;
  }
  return false;
}

namespace {

// FNV-1a over the bytes of a text, without the terminator.
uint32_t nameHash(const char* s) {
  uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended into the hash, and the unsigned
  // product wraps modulo 2^32.
  for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return h;
}

}  // namespace

// The declarations are borrowed, not copied, so defs must outlive the table. A null defs or a
// negative count gives an empty table.
TeskParamDefTable::TeskParamDefTable(PluginBase* owner, const TeskParamDef* defs, int count)
    : owner_(owner), defs_(defs), count_(count < 0 || !defs ? 0 : count) {
  // findParamDef makes the same test; the two must agree, since a short table leaves slots_ empty
  // and there would be nothing to probe.
  if (count_ <= kScanLimit) return;
  // With 13 declarations the size grows 4, 8, 16, 32 and stops, as 32 is not below 26; 17
  // declarations need 64.
  size_t size = 4;
  while (size < 2 * static_cast<size_t>(count_)) size *= 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (int i = 0; i < count_; i++) {
    const char* name = defs_[i].name;
    // A declaration without a name cannot be looked up, but getParamDef still returns it by index.
    if (!name) continue;
    for (size_t s = nameHash(name) & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0) {
        slots_[s] = i + 1;
        break;
      }
      if (std::strcmp(defs_[slots_[s] - 1].name, name) == 0) break;  // an earlier declaration holds it
    }
  }
}

const TeskParamDef* TeskParamDefTable::findParamDef(const char* name) {
  if (!name) return nullptr;
  if (count_ <= kScanLimit) {
    for (int i = 0; i < count_; i++)
      if (defs_[i].name && std::strcmp(defs_[i].name, name) == 0) return &defs_[i];
    return nullptr;
  }
  const size_t mask = slots_.size() - 1;
  // The probe ends at the first free slot, and one exists because the constructor leaves at least
  // half of them free. With 32 slots the mask is 31, so slot 31 is followed by slot 0.
  for (size_t s = nameHash(name) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    const TeskParamDef& def = defs_[slots_[s] - 1];
    // Only named declarations were entered, so def.name needs no null test. The comparison is
    // needed because different names can meet in the same run of slots.
    if (std::strcmp(def.name, name) == 0) return &def;
  }
  return nullptr;
}

TeskParameterListDesc* getParameterListDesc(PluginDesc* desc) {
  return desc ? queryInterface<TeskParameterListDesc>(desc) : nullptr;
}

TeskParameterListDesc* getParameterListDesc(Plugin* plugin) {
  return plugin ? getParameterListDesc(plugin->getPluginDesc()) : nullptr;
}

ParamCheck checkDeclaredParam(Plugin* plugin, TeskPluginParameter* param) {
  if (!param || !param->getName()) return ParamCheck::kFits;
  TeskParameterListDesc* desc = getParameterListDesc(plugin);
  if (!desc) return ParamCheck::kFits;
  const TeskParamDef* def = desc->findParamDef(param->getName());
  if (!def) return ParamCheck::kUndeclared;
  // Only the first value at time 0 is judged; later elements of a list are not looked at.
  return paramValueAccepts(def->value, param->getType(0, 0.0)) ? ParamCheck::kFits : ParamCheck::kWrongType;
}

}  // namespace TUtils
