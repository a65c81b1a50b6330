// Parameter declarations and the check against them.
#include "platform/core/paramdecl.h"

#include <cstring>

namespace TUtils {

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
  return nullptr;
}

bool paramValueAccepts(TeskParamValue value, TeskParameterType t) {
  const bool colour = t == kParamColor || t == kParamAColor;
  switch (value) {
    case kValueInt:
    case kValueIntList: return t == kParamInt || t == kParamBool;
    case kValueFloat:
    case kValueFloatList: return t == kParamFloat;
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

const TeskParamDef* TeskParamDefTable::findParamDef(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < count_; i++)
    if (std::strcmp(defs_[i].name, name) == 0) return &defs_[i];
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
  return paramValueAccepts(def->value, param->getType(0, 0.0)) ? ParamCheck::kFits : ParamCheck::kWrongType;
}

}  // namespace TUtils
