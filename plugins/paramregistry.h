// The parameter registry: the set of every parameter object the exporters create, so that
// all of them can be deleted in one sweep when the session frees its plugin scene, whatever
// plugins they were attached to.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/hashmap.h"
#include "platform/core/paramfactory.h"
#include "plugins/contract/paraminterfaces.h"

// A registered parameter as a key of the registry's set. Parameters are made one after the
// other, so their addresses mostly ascend: hashed by address (alignment bits dropped) rather
// than mixed, consecutive registrations fill neighbouring buckets, and growing, filling and
// emptying a set of a million parameters walks memory in order instead of missing the cache
// on nearly every one.
struct RegisteredParamKey {
  TUtils::TeskPluginParameter* param;
};

namespace TUtils {
template <>
struct HashKeyTraits<RegisteredParamKey> {
  static uint32_t hash(RegisteredParamKey k) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.param) >> 4);
  }
  static bool equal(RegisteredParamKey a, RegisteredParamKey b) { return a.param == b.param; }
  static RegisteredParamKey store(RegisteredParamKey k) { return k; }
  static void release(RegisteredParamKey) {}
};
}  // namespace TUtils

class ParamRegistry : public TUtils::TeskParamFactory {
 public:
  // An empty set of 13 buckets.
  ParamRegistry() = default;
  ParamRegistry(const ParamRegistry&) = delete;
  ParamRegistry& operator=(const ParamRegistry&) = delete;
  // Deletes every parameter still registered.
  virtual ~ParamRegistry();

  // The process-wide registry.
  static ParamRegistry& global();
  // Registers param in the process-wide registry and hands it back, so that the call can
  // stand inside the creation of a parameter: setParameter(ParamRegistry::add(new ...)).
  template <class P>
  static P* add(P* param) {
    global().insert(param);
    return param;
  }
  // Deletes every parameter of the process-wide registry.
  static void deleteAll() { global().deleteAllParams(); }

  // Takes ownership of param unless it is registered already (then nothing changes); null
  // is ignored. Answers param.
  TUtils::TeskPluginParameter* insert(TUtils::TeskPluginParameter* param);
  // Deletes every parameter through its virtual destructor, bucket by bucket and each chain
  // from its head, then empties the set back to 13 buckets.
  void deleteAllParams();

  // Takes the first key frame, at the host's current time, of every time-sampled parameter
  // registered since the last call, so that the renderer reads sampled values and never the
  // host objects behind them. Runs on the host's main thread while the session holds the
  // scene lock (or before the render thread starts). A parameter whose host read throws is
  // detached from the host without a key frame (it reads as its type's zero); the others
  // are still sampled. Answers how many were sampled.
  int sampleNewParams();
  // Time-sampled parameters registered and not sampled yet.
  int unsampledCount() const { return static_cast<int>(unsampled_.size()); }

  bool contains(TUtils::TeskPluginParameter* param) const { return params_.contains(RegisteredParamKey{param}); }
  int count() const { return params_.count(); }
  int bucketCount() const { return params_.bucketCount(); }

  // Parameters of the renderer core's own plugins, registered like the exporters' ones.
  // Their names come from the core and are copied.
  TUtils::TeskPluginParameter* newIntParam(const char* name, int value) override;
  TUtils::TeskPluginParameter* newFloatParam(const char* name, float value) override;
  TUtils::TeskPluginParameter* newStringParam(const char* name, const char* text) override;

 private:
  TUtils::HashSet<RegisteredParamKey> params_;
  std::vector<TUtils::TeskPluginParameter*> unsampled_;  // registered, owned by params_
  // The highest address registered: a parameter above it cannot be registered yet, and new
  // parameters mostly come from fresh memory above it.
  uintptr_t highest_ = 0;
};
