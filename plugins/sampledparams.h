// Time-sampled parameters: a table of key frames, each a host value read at one moment with
// the host's validity interval of that value, answered at any time by lookup and blending.
// The session adds and drops key frames through AnimatedParameterInterface (this is what
// carries motion blur); the renderer core learns the key-frame times through
// TUtils::MyInterpolatingInterface. A derived class supplies the host read (and, for single
// values, the blend of two values).
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/table.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtime.h"
#include "plugins/contract/interpolating.h"
#include "plugins/defparambase.h"
#include "plugins/keyframecompare.h"
#include "plugins/mapchannelparams.h"

// Changes a sampled host value into the value the renderer expects (never owned by the
// parameters that use it).
template <class T>
class Type2TypeFunc {
 public:
  virtual T convert(T value) = 0;

 protected:
  ~Type2TypeFunc() = default;
};

template <class T>
class IdentityType2TypeFunc : public Type2TypeFunc<T> {
 public:
  T convert(T value) override { return value; }
};

// The process-wide identity converter of T.
template <class T>
Type2TypeFunc<T>* identityType2TypeFunc() {
  static IdentityType2TypeFunc<T> instance;
  return &instance;
}

// How the session drives sampling: clear at the start of each frame's motion-blur
// interval, then one key frame per sample time, the host's current time set to it first.
class AnimatedParameterInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2006091101u, "EXT_ANIMATEDPARAM")
  // Drops the key frames older than time (frames).
  virtual void clearKeyFrames(double time) = 0;
  // Takes a key frame at the host's current time; time (frames) finds an existing one.
  virtual void createKeyFrame(double time) = 0;
  virtual void setAnimated(bool animated) = 0;
  virtual bool isAnimated() = 0;
  virtual int getNumSamples() { return numSamples; }

  // The host object the parameter reads is going away: no key frame is taken from it again,
  // and the values sampled so far stay.
  void detachFromHost() { hostDetached = true; }
  bool isDetachedFromHost() const { return hostDetached; }

  // The parameter's own motion-blur sample count; 0 means the scene default.
  int numSamples = 0;

 protected:
  bool hostDetached = false;
};

namespace keyframes {

// Key times closer than this are the same moment (single precision widened, as stored).
inline constexpr double kSameTime = double(1e-12f);
// List key frames within this of the clear time are kept.
inline constexpr double kListTolerance = double(1e-6f);
// A clear time above this drops every list key frame.
inline constexpr double kDropAll = double(1e29f);

// The host's current time and the same moment in frames.
inline TimeValue hostNow() { return GetCOREInterface()->GetTime(); }
inline double toFrames(TimeValue ticks) { return double(ticks) / double(GetTicksPerFrame()); }

}  // namespace keyframes

// One entry of a single-value key-frame table.
template <class T>
struct KeyFrame {
  T value;
  double time;        // frames
  Interval validity;  // empty until filled
};

// One value per key frame.
template <class T>
class DefInterpolatedTParamBase : public TUtils::DefParamBase,
                                  public TUtils::MyInterpolatingInterface,
                                  public AnimatedParameterInterface {
 public:
  DefInterpolatedTParamBase(const char* name, Type2TypeFunc<T>* converter, int copyName)
      : DefParamBase(name, copyName), converter(converter), keyFrames(1), animated(0), lastRunEqual(false) {}
  DefInterpolatedTParamBase(const DefInterpolatedTParamBase&) = delete;
  DefInterpolatedTParamBase& operator=(const DefInterpolatedTParamBase&) = delete;

  // The animated interface always; the interpolating one only while animated with a key.
  PluginInterface* newInterface(uint64_t id) override {
    if (id == AnimatedParameterInterface::kInterfaceID) return static_cast<AnimatedParameterInterface*>(this);
    if (id == TUtils::MyInterpolatingInterface::kInterfaceID && animated && keyFrames.count() > 0)
      return static_cast<TUtils::MyInterpolatingInterface*>(this);
    return DefParamBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  const char* getName() override { return name; }
  int getCount(double) override { return -1; }

  // The value at fraction t between a and b.
  virtual T interpolate(const T& a, const T& b, double t) = 0;
  // The host value at the host's current time; narrows validity.
  virtual T readHost(double time, Interval& validity) = 0;

  int getNumKeyFrames() override { return keyFrames.count(); }
  double getKeyFrameTime(int index) override { return keyFrames[index].time; }

  void setAnimated(bool on) override { animated = on ? 1 : 0; }
  bool isAnimated() override { return animated != 0; }

  void createKeyFrame(double t) override {
    int n = keyFrames.count();
    if ((!animated && n > 0) || hostDetached) return;
    int found = -1;
    for (int i = 0; i < n && found < 0; i++)
      if (std::fabs(keyFrames[i].time - t) < keyframes::kSameTime) found = i;
    TimeValue now = keyframes::hostNow();
    if (n > 0 && keyFrames[n - 1].validity.InInterval(now)) return;
    // Read first, so that a host read that throws leaves the table as it was.
    Interval validity = FOREVER;
    T value = readHost(t, validity);
    if (converter) value = converter->convert(value);
    int index = found;
    if (index < 0) {
      keyFrames.setCount(n + 1);
      index = n;
    }
    KeyFrame<T>& key = keyFrames[index];
    key.value = value;
    key.time = keyframes::toFrames(now);
    key.validity = validity;
    // A run is the newest keys: a key read again in place (a frame's keys sampled a second
    // time) starts none, and collapsing then would drop the key before the newest.
    if (found < 0) collapseRun();
  }

  // Keeps the newest key frame whatever its time.
  void clearKeyFrames(double t) override {
    if (!animated || keyFrames.count() < 2) return;
    for (int i = 0; i < keyFrames.count() - 1;) {
      if (keyFrames[i].time < t - keyframes::kSameTime)
        keyFrames.erase(i);
      else
        i++;
    }
  }

  // The value at time t (frames): the nearest end outside the key frames, else the blend of
  // the two key frames around t. Without a key frame the host is read first; in a session
  // that never happens off the main thread, which samples every parameter before the render
  // side can see it (ParamRegistry::sampleNewParams).
  T valueAt(double t) {
    if (keyFrames.count() == 0) createKeyFrame(t);
    int n = keyFrames.count();
    if (n == 0) return T();
    const KeyFrame<T>* keys = keyFrames.data();
    if (!animated || t <= keys[0].time) return keys[0].value;
    if (t >= keys[n - 1].time) return keys[n - 1].value;
    int k = 1;
    while (keys[k].time < t) k++;
    double fraction = (t - keys[k - 1].time) / (keys[k].time - keys[k - 1].time);
    return interpolate(keys[k - 1].value, keys[k].value, fraction);
  }

  // Read-only view of the key frames, for tests and diagnostics.
  const TUtils::Table<KeyFrame<T>, 1>& getKeyFrames() const { return keyFrames; }

 protected:
  Type2TypeFunc<T>* converter;
  TUtils::Table<KeyFrame<T>, 1> keyFrames;
  int animated;
  bool lastRunEqual;

 private:
  // A run of equal samples keeps only its first and its last key frame.
  void collapseRun() {
    int n = keyFrames.count();
    if (n < 2) return;
    if (TUtils::keyValuesEqual(keyFrames[n - 1].value, keyFrames[n - 2].value)) {
      if (lastRunEqual) {
        keyFrames[n - 2] = keyFrames[n - 1];
        keyFrames.setCount(n - 1);
      }
      lastRunEqual = true;
    } else {
      lastRunEqual = false;
    }
  }
};

// One entry of a list key-frame table; two entries may share one list buffer.
template <class T>
struct ListKeyFrame {
  TUtils::PtrArray<T> values;
  double time = 0.0;  // frames
  Interval validity;  // empty until filled
};

namespace keyframes {

// The interface parts of a list parameter answer getPlugin with null.
class ListInterpolatingPart : public TUtils::MyInterpolatingInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
};
class ListAnimatedPart : public AnimatedParameterInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
};

}  // namespace keyframes

// One list per key frame.
template <class T>
class DefInterpolatedTListParamBase : public TUtils::DefParamBase,
                                      public keyframes::ListInterpolatingPart,
                                      public keyframes::ListAnimatedPart {
 public:
  DefInterpolatedTListParamBase(const char* name, int copyName)
      : DefParamBase(name, copyName), keyFrames(1), lastRunEqual(false), replaceLast(false), animated(false) {}
  DefInterpolatedTListParamBase(const DefInterpolatedTListParamBase&) = delete;
  DefInterpolatedTListParamBase& operator=(const DefInterpolatedTListParamBase&) = delete;
  ~DefInterpolatedTListParamBase() override {
    for (ListKeyFrame<T>* key : keyFrames) delete key;
    keyFrames.freeMem();
  }

  PluginInterface* newInterface(uint64_t id) override {
    if (id == AnimatedParameterInterface::kInterfaceID) return static_cast<AnimatedParameterInterface*>(this);
    if (id == TUtils::MyInterpolatingInterface::kInterfaceID && animated && keyFrames.count() > 0)
      return static_cast<TUtils::MyInterpolatingInterface*>(this);
    return DefParamBase::newInterface(id);
  }
  const char* getName() override { return name; }
  // The element count of the nearest key frame; 0 when the host could not be read.
  int getCount(double t) override {
    bool blend = false;
    float fraction = 0.0f;
    int k = findKeyFrame(t, 1, blend, fraction);
    return k < 0 ? 0 : keyFrames[k]->values.count();
  }

  // Fills key.values with the host list at the host's current time; narrows validity.
  virtual void readHost(ListKeyFrame<T>& key, Interval& validity) = 0;

  int getNumKeyFrames() override { return keyFrames.count(); }
  double getKeyFrameTime(int index) override { return keyFrames[index]->time; }

  void setAnimated(bool on) override { animated = on; }
  bool isAnimated() override { return animated; }

  // A key frame of the same moment is not taken again.
  void createKeyFrame(double t) override {
    int n = keyFrames.count();
    if ((!animated && n > 0) || hostDetached) return;
    for (int i = 0; i < n; i++)
      if (std::fabs(keyFrames[i]->time - t) < keyframes::kSameTime) return;
    TimeValue now = keyframes::hostNow();
    if (n > 0 && keyFrames[n - 1]->validity.InInterval(now)) return;
    ListKeyFrame<T>* key = new ListKeyFrame<T>();
    key->time = keyframes::toFrames(now);
    key->validity = FOREVER;
    try {
      readHost(*key, key->validity);
      keyFrames.append(key);
    } catch (...) {
      delete key;
      throw;
    }
    collapseRun();
  }

  // Drops old key frames but the newest; when that one is old too it becomes stale and the
  // next key frame replaces it.
  void clearKeyFrames(double t) override {
    if (!animated) return;
    int before = keyFrames.count();
    replaceLast = dropOld(t, true);
    if (keyFrames.count() < 2 || keyFrames.count() != before) lastRunEqual = false;
  }

  // The key frame to read at t: in nearest mode (non-zero) the nearer of the two around t;
  // otherwise blend is set when the caller is to blend key frames k - 1 and k by fraction.
  // Lists of different lengths never blend. -1 when there is no key frame.
  int findKeyFrame(double t, int nearest, bool& blend, float& fraction) {
    if (keyFrames.count() == 0) createKeyFrame(t);
    blend = false;
    int n = keyFrames.count();
    if (n == 0) return -1;
    if (!animated || n < 2) return 0;
    ListKeyFrame<T>* const* keys = keyFrames.data();
    if (t <= keys[0]->time) return 0;
    if (t >= keys[n - 1]->time) return n - 1;
    int k = 1;
    while (keys[k]->time < t) k++;
    float f = float((t - keys[k - 1]->time) / (keys[k]->time - keys[k - 1]->time));
    if (nearest || keys[k - 1]->values.count() != keys[k]->values.count()) f = f >= 0.5f ? 1.0f : 0.0f;
    if (std::fabs(f - 1.0f) < 1e-6f) return k;
    if (std::fabs(f) < 1e-6f) return k - 1;
    blend = true;
    fraction = f;
    return k;
  }

  const TUtils::Table<ListKeyFrame<T>*, 1>& getKeyFrames() const { return keyFrames; }

 protected:
  TUtils::Table<ListKeyFrame<T>*, 1> keyFrames;
  bool lastRunEqual;
  bool replaceLast;
  bool animated;

 private:
  // Removes the entry at index i, releasing its list reference.
  void removeAt(int i) {
    delete keyFrames[i];
    keyFrames.erase(i);
  }

  void collapseRun() {
    int n = keyFrames.count();
    if (n >= 2 && replaceLast) {
      removeAt(n - 2);
      n--;
      replaceLast = false;
    }
    if (n >= 2 && TUtils::shareIfEqual(keyFrames[n - 1]->values, keyFrames[n - 2]->values)) {
      if (lastRunEqual) removeAt(n - 2);
      lastRunEqual = true;
    } else {
      lastRunEqual = false;
    }
  }

  // Drops key frames older than t (within the list tolerance) from the front. True when
  // only the newest is left and it is old as well.
  bool dropOld(double t, bool keepLast) {
    if (t > keyframes::kDropAll) keepLast = false;
    int n = keyFrames.count();
    int limit = keepLast ? n - 1 : n;
    int dropped = 0;
    while (dropped < limit && keyFrames[dropped]->time + keyframes::kListTolerance < t) delete keyFrames[dropped++];
    bool stale = keepLast && n > 0 && dropped == n - 1 && keyFrames[n - 1]->time + keyframes::kListTolerance < t;
    if (dropped > 0) keyFrames.erase(0, dropped);
    return stale;
  }
};

extern template class DefInterpolatedTParamBase<int>;
extern template class DefInterpolatedTParamBase<float>;
extern template class DefInterpolatedTParamBase<TUtils::Color>;
extern template class DefInterpolatedTParamBase<TUtils::AColor>;
extern template class DefInterpolatedTParamBase<TUtils::Matrix>;
extern template class DefInterpolatedTParamBase<TUtils::Transform>;
extern template class DefInterpolatedTListParamBase<int>;
extern template class DefInterpolatedTListParamBase<float>;
extern template class DefInterpolatedTListParamBase<TUtils::Vector>;
extern template class DefInterpolatedTListParamBase<TUtils::DefMapChannelsParam::MapChannel>;
