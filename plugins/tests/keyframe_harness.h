// Key-frame harness for the time-sampled parameter tests: plays the interactive session's
// part (clear at the start of the motion-blur interval, set the host time, take a key frame
// per sample time) and reads back what the renderer core reads (key-frame times through the
// interpolating interface, values through the typed getters). Also a scripted host value
// whose reads and validity each test sets.
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/maxsdk/maxtime.h"
#include "plugins/animatedparams.h"
#include "plugins/sampledparams.h"

namespace keyframetest {

inline TimeValue ticksOf(double frame) { return TimeValue(std::lround(frame * GetTicksPerFrame())); }

inline AnimatedParameterInterface* animatedOf(PluginBase* p) {
  return TUtils::queryInterface<AnimatedParameterInterface>(p);
}
inline TUtils::MyInterpolatingInterface* interpolatingOf(PluginBase* p) {
  return TUtils::queryInterface<TUtils::MyInterpolatingInterface>(p);
}

// The key-frame times the core sees; empty when the interpolating interface is not offered.
inline std::vector<double> keyTimes(PluginBase* p) {
  std::vector<double> times;
  if (TUtils::MyInterpolatingInterface* i = interpolatingOf(p))
    for (int k = 0; k < i->getNumKeyFrames(); k++) times.push_back(i->getKeyFrameTime(k));
  return times;
}

class KeyframeHarness {
 public:
  KeyframeHarness() { MaxTime::Reset(); }
  ~KeyframeHarness() { MaxTime::Reset(); }
  KeyframeHarness(const KeyframeHarness&) = delete;
  KeyframeHarness& operator=(const KeyframeHarness&) = delete;

  void add(PluginBase* p) { params.push_back(p); }

  // Start of a frame's motion-blur interval.
  void clear(double start) {
    for (PluginBase* p : params)
      if (AnimatedParameterInterface* a = animatedOf(p)) a->clearKeyFrames(start);
  }
  // One sample: the host time first, then every parameter.
  void sample(double frame) {
    MaxTime::SetCurrent(ticksOf(frame));
    for (PluginBase* p : params)
      if (AnimatedParameterInterface* a = animatedOf(p)) a->createKeyFrame(frame);
  }
  // A whole frame: clear at start, then samples spread evenly over [start, end].
  void frame(double start, double end, int samples) {
    clear(start);
    for (int i = 0; i < samples; i++) sample(sampleTime(start, end, i, samples));
  }
  // The same with per-object sample counts: a parameter whose getNumSamples is not 0 is
  // sampled only at the times of its own count; the host time still moves forward only.
  void frameWithOwnCounts(double start, double end, int sceneSamples) {
    clear(start);
    std::vector<double> times;
    for (PluginBase* p : params) {
      int n = countOf(p, sceneSamples);
      for (int i = 0; i < n; i++) times.push_back(sampleTime(start, end, i, n));
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (double t : times) {
      MaxTime::SetCurrent(ticksOf(t));
      for (PluginBase* p : params) {
        AnimatedParameterInterface* a = animatedOf(p);
        int n = countOf(p, sceneSamples);
        for (int i = 0; a && i < n; i++)
          if (sampleTime(start, end, i, n) == t) a->createKeyFrame(t);
      }
    }
  }

  static double sampleTime(double start, double end, int i, int n) {
    return n > 1 ? start + (end - start) * i / (n - 1) : start;
  }

 private:
  static int countOf(PluginBase* p, int sceneSamples) {
    AnimatedParameterInterface* a = animatedOf(p);
    int own = a ? a->getNumSamples() : 0;
    return own > 0 ? own : sceneSamples;
  }

  std::vector<PluginBase*> params;
};

// A host value the test scripts: what the next reads return and how long the host says it
// stays valid (by default the single instant read, so that every sample time reads again).
struct HostScript {
  std::vector<float> values{0.0f};
  bool instant = true;
  Interval validity = FOREVER;  // used when instant is false
  bool throwOnRead = false;
  int reads = 0;
  std::vector<double> readTimes;  // host time of each read, in frames

  void narrow(Interval& v) {
    if (instant)
      v.SetInstant(MaxTime::Current());
    else
      v &= validity;
  }
  void read() {
    if (throwOnRead) throw std::runtime_error("host read failed");
    reads++;
    readTimes.push_back(double(MaxTime::Current()) / GetTicksPerFrame());
  }
};

class ScriptedFloatParam : public DefAnimatedFloatParamBase {
 public:
  ScriptedFloatParam(HostScript& s, bool animated, Type2TypeFunc<float>* converter = identityType2TypeFunc<float>())
      : DefAnimatedFloatParamBase("scripted", converter), script(s) {
    setAnimated(animated);
  }
  float readHost(double, Interval& validity) override {
    script.read();
    script.narrow(validity);
    return script.values.empty() ? 0.0f : script.values[0];
  }
  HostScript& script;
};

class ScriptedIntParam : public DefAnimatedIntParamBase {
 public:
  ScriptedIntParam(HostScript& s, bool animated)
      : DefAnimatedIntParamBase("scripted_int", identityType2TypeFunc<int>()), script(s) {
    setAnimated(animated);
  }
  int readHost(double, Interval& validity) override {
    script.read();
    script.narrow(validity);
    return script.values.empty() ? 0 : int(script.values[0]);
  }
  HostScript& script;
};

// A float list read whole from the script; getFloatList answers the nearest key frame's
// list, or the blend of the two around the time when they are of the same length.
class ScriptedFloatListParam : public DefInterpolatedTListParamBase<float> {
 public:
  ScriptedFloatListParam(HostScript& s, bool animated)
      : DefInterpolatedTListParamBase<float>("scripted_list", 0), script(s) {
    setAnimated(animated);
  }
  void readHost(ListKeyFrame<float>& key, Interval& validity) override {
    script.read();
    script.narrow(validity);
    key.values.init(int(script.values.size()));
    for (size_t i = 0; i < script.values.size(); i++) key.values.data()[i] = script.values[i];
  }
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamFloat; }
  TUtils::PtrArray<float> getFloatList(double t) override {
    bool blend = false;
    float f = 0.0f;
    int k = findKeyFrame(t, 0, blend, f);
    if (k < 0) return TUtils::PtrArray<float>();
    if (!blend) return keyFrames[k]->values;
    const TUtils::PtrArray<float>& a = keyFrames[k - 1]->values;
    const TUtils::PtrArray<float>& b = keyFrames[k]->values;
    TUtils::PtrArray<float> out(a.count());
    for (int i = 0; i < a.count(); i++) out.data()[i] = keyframes::blendFloat(a.data()[i], b.data()[i], f);
    return out;
  }
  HostScript& script;
};

}  // namespace keyframetest
