// Registration and deletion of parameter objects.
#include "plugins/paramregistry.h"

#include "plugins/plainparams.h"
#include "plugins/sampledparams.h"

ParamRegistry::~ParamRegistry() { deleteAllParams(); }

TUtils::TeskPluginParameter* ParamRegistry::insert(TUtils::TeskPluginParameter* param) {
  if (!param) return param;
  const uintptr_t address = reinterpret_cast<uintptr_t>(param);
  // An address above highest_ belongs to no registered parameter, so the duplicate search is
  // skipped. With 0x1000 and 0x2000 registered, 0x3000 takes this path, while 0x1800 goes through
  // the checked insert.
  if (address > highest_) {
    params_.insertAbsent(RegisteredParamKey{param});
    highest_ = address;
  } else if (!params_.insert(RegisteredParamKey{param})) {
    return param;  // registered already
  }
  if (TUtils::queryInterface<AnimatedParameterInterface>(param)) unsampled_.push_back(param);
  return param;
}

void ParamRegistry::deleteAllParams() {
  // The pointers in unsampled_ are not owned and would dangle after the sweep.
  unsampled_.clear();
  for (auto it = params_.begin(); it != params_.end(); ++it) delete it.key().param;
  params_.clear();
  highest_ = 0;
}

int ParamRegistry::sampleNewParams() {
  std::vector<TUtils::TeskPluginParameter*> todo;
  // Swapped out first, so a parameter registered during the sampling waits for the next call and
  // does not disturb the loop.
  todo.swap(unsampled_);
  if (todo.empty()) return 0;
  const double now = keyframes::toFrames(keyframes::hostNow());
  int sampled = 0;
  for (TUtils::TeskPluginParameter* p : todo) {
    // Not null here, because insert queues only parameters that answer this interface.
    AnimatedParameterInterface* a = TUtils::queryInterface<AnimatedParameterInterface>(p);
    try {
      a->createKeyFrame(now);
      sampled++;
    } catch (...) {
      // The host could not give the value: the parameter reads as its type's zero rather
      // than try again from whatever thread reads it next.
      a->detachFromHost();
    }
  }
  return sampled;
}

// The registry owns the new parameter; callers must not delete it, since deleteAllParams will.
TUtils::TeskPluginParameter* ParamRegistry::newIntParam(const char* name, int value) {
  return insert(new TUtils::DefIntParam(name, value, 1));
}

TUtils::TeskPluginParameter* ParamRegistry::newFloatParam(const char* name, float value) {
  return insert(new TUtils::DefFloatParam(name, value, 1));
}

TUtils::TeskPluginParameter* ParamRegistry::newStringParam(const char* name, const char* text) {
  return insert(new TUtils::DefStringParam(name, text, 1));
}
