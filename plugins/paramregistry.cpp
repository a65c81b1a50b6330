// Registration and deletion of parameter objects.
#include "plugins/paramregistry.h"

#include "plugins/plainparams.h"

ParamRegistry::~ParamRegistry() { deleteAllParams(); }

TUtils::TeskPluginParameter* ParamRegistry::insert(TUtils::TeskPluginParameter* param) {
  if (param) params_.insert(RegisteredParamKey{param});
  return param;
}

void ParamRegistry::deleteAllParams() {
  for (auto it = params_.begin(); it != params_.end(); ++it) delete it.key().param;
  params_.clear();
}

TUtils::TeskPluginParameter* ParamRegistry::newIntParam(const char* name, int value) {
  return insert(new TUtils::DefIntParam(name, value, 1));
}

TUtils::TeskPluginParameter* ParamRegistry::newFloatParam(const char* name, float value) {
  return insert(new TUtils::DefFloatParam(name, value, 1));
}

TUtils::TeskPluginParameter* ParamRegistry::newStringParam(const char* name, const char* text) {
  return insert(new TUtils::DefStringParam(name, text, 1));
}
