// Key frames of the time-sampled parameters: the sample-count histogram, the key times and the
// walks that take or drop keys on every animated parameter of the plugin scene.
#include "session/keyframes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/teskplugin.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "plugins/contract/pluginmanager.h"
#include "plugins/paramregistry.h"
#include "plugins/sampledparams.h"
#include "session/corerenderer.h"
#include "session/sessionsetup.h"
#include "session/teskjxmax.h"

namespace {

// A walk over every animated parameter of every plugin (and the animated elements of list
// parameters); the kind says what happens to each.
class KeyFrameCb : public EnumPluginCallback, public TUtils::EnumParamCallback {
 public:
  KeyFrameCb(double frame, const KeyIntervalRecord& record, int onlySampleTimes)
      : frame(frame), record(record), onlySampleTimes(onlySampleTimes) {}
  virtual ~KeyFrameCb() = default;

  // The same object serves as plugin and parameter callback: enumParams calls back into the
  // overload below, and a plugin without a parameter list is passed over.
  int process(Plugin* plugin) override {
    if (auto* list = TUtils::queryInterface<TUtils::TeskParameterList>(plugin)) list->enumParams(this);
    return 1;
  }
  int process(TUtils::TeskPluginParameter* param) override {
    if (auto* a = TUtils::queryInterface<AnimatedParameterInterface>(param)) {
      apply(a);
      return 1;
    }
    // A parameter that is not animated itself may be a list, so its elements are looked up at
    // frame; null and non-animated elements are skipped.
    const int n = param->getCount(frame);
    for (int i = 0; i < n; i++)
      if (PluginBase* element = param->getObject(i, frame, nullptr))
        if (auto* a = TUtils::queryInterface<AnimatedParameterInterface>(element)) apply(a);
    return 1;
  }
  virtual void apply(AnimatedParameterInterface* param) = 0;

  int samplesOf(AnimatedParameterInterface* param) const {
    // Zero stands for the record's default. A negative count passes through: the histogram ignores
    // it and isSampleTime accepts every time for it.
    const int n = param->getNumSamples();
    return n ? n : record.defaultSamples;
  }

  double frame;
  KeyIntervalRecord record;
  int onlySampleTimes;
};

class CreateKeyFrameCb : public KeyFrameCb {
 public:
  using KeyFrameCb::KeyFrameCb;
  void apply(AnimatedParameterInterface* param) override {
    // The walk visits the times of all sample counts together, so each parameter picks out its
    // own: over ticks 0 to 160, one with two samples skips the key at 80 that another with three
    // needs.
    if (onlySampleTimes && !isSampleTime(frame, record, samplesOf(param))) return;
    try {
      param->createKeyFrame(frame);
    } catch (...) {
      // The host could not give the value: the parameter keeps what it sampled so far.
      param->detachFromHost();
    }
  }
};

class ClearKeyFrameCb : public KeyFrameCb {
 public:
  using KeyFrameCb::KeyFrameCb;
  void apply(AnimatedParameterInterface* param) override { param->clearKeyFrames(frame); }
};

class ListNSamplesCb : public KeyFrameCb {
 public:
  ListNSamplesCb(const KeyIntervalRecord& record, TUtils::Table<int>& histogram)
      : KeyFrameCb(0.0, record, 0), histogram(histogram) {}
  void apply(AnimatedParameterInterface* param) override {
    const int n = samplesOf(param);
    if (n < 0) return;
    const int old = histogram.count();
    // The table grows to the largest count met and new entries are zeroed: with two entries, n = 4
    // makes five, clears 2 to 4 and then sets 4.
    if (old < n + 1) {
      histogram.setCount(n + 1);
      for (int i = old; i <= n; i++) histogram[i] = 0;
    }
    histogram[n] = 1;
  }
  TUtils::Table<int>& histogram;
};

PluginManager* scenePlugins() { return theJxRenderer().getPluginManager(); }

// The division is done in doubles so that times between frames survive: at 160 ticks per frame,
// tick 80 is frame 0.5.
double toFrames(TimeValue t) { return double(t) / double(GetTicksPerFrame()); }

}  // namespace

bool isSampleTime(double frame, const KeyIntervalRecord& r, int n) {
  const double ticks = frame * double(GetTicksPerFrame());
  if (n > 1) {
    for (int k = 0; k < n; k++) {
      const double sample = double(k) * double(r.mbEnd - r.mbStart) / double(n - 1) + double(r.mbStart);
      // keyTimes cuts sample times to whole ticks, so the match allows nearly one tick: four
      // samples over 0 to 100 include 66.67, which arrives here as 66.
      if (std::fabs(ticks - sample) < 0.99999) return true;
    }
    return false;
  }
  if (n == 1) return std::fabs(ticks - double(r.time)) <= 1e-5;
  return true;
}

void keyTimes(const KeyIntervalRecord& r, const TUtils::Table<int>& histogram, TUtils::Table<int>& times,
              int motionBlurOn, int hasVelocityElement) {
  times.setCount(0);
  if (!motionBlurOn && hasVelocityElement) {
    times.append(r.time);
    times.append(int(float(r.time) + float(GetTicksPerFrame())));
    return;
  }
  std::vector<int> collected;
  if (histogram.count() > 1 && histogram[1]) collected.push_back(r.time);
  // Starting at 2 keeps the divisor n - 1 above zero. With entries 2 and 3 set over 0 to 160,
  // collected gets 0, 160, 0, 80, 160, which ends as 0, 80, 160.
  for (int n = 2; n < histogram.count(); n++) {
    if (!histogram[n]) continue;
    for (int k = 0; k < n; k++)
      collected.push_back(int(double(k) / double(n - 1) * double(r.mbEnd - r.mbStart) + double(r.mbStart)));
  }
  // Sorting puts equal times side by side, so comparing with the last one kept is enough to drop
  // repeats.
  std::sort(collected.begin(), collected.end());
  for (int t : collected)
    if (times.count() == 0 || times[times.count() - 1] != t) times.append(t);
}

void sampleCountHistogram(PluginManager* manager, const KeyIntervalRecord& record, TUtils::Table<int>& histogram) {
  histogram.setCount(0);
  ListNSamplesCb cb(record, histogram);
  if (manager) manager->enumPlugins(&cb);
}

void updateCameraTarget(TeskJxMax* r, TimeValue t) {
  INode* node = r ? r->cameraNode : nullptr;
  if (!node) return;
  Object* object = node->EvalWorldState(t).obj;
  if (object && object->SuperClassID() == CAMERA_CLASS_ID)
    if (auto* camera = dynamic_cast<GenCamera*>(object)) camera->UpdateTargDistance(t, node);
}

void createKeyFramesIn(PluginManager* manager, double frame, const KeyIntervalRecord& record, int onlySampleTimes) {
  CreateKeyFrameCb cb(frame, record, onlySampleTimes);
  if (manager) manager->enumPlugins(&cb);
}

void createKeyFrames(TeskJxMax* r, TimeValue t, const KeyIntervalRecord& record, int onlySampleTimes) {
  // The target distance is brought to t before the walk, so that a key taken from the camera
  // matches its time.
  updateCameraTarget(r, t);
  createKeyFramesIn(scenePlugins(), toFrames(t), record, onlySampleTimes);
}

void clearKeyFrames(TimeValue t) {
  ClearKeyFrameCb cb(toFrames(t), KeyIntervalRecord(), 0);
  if (PluginManager* pm = scenePlugins()) pm->enumPlugins(&cb);
}

void collectKeyFrames(TeskJxMax* r, const KeyIntervalRecord& record, int sampleAll) {
  if (!sampleAll) {
    // The filter is off, so every animated parameter is asked for this key, whatever its sample
    // count; the host's time is not moved.
    createKeyFrames(r, record.time, record, 0);
    return;
  }
  TUtils::Table<int> histogram(100);
  sampleCountHistogram(scenePlugins(), record, histogram);
  TUtils::Table<int> times;
  keyTimes(record, histogram, times, r->motionBlurOn, r->hasVelocityElement);

  Interface* ip = GetCOREInterface();
  const int wasStarted = r->sessionStarted;
  r->sessionStarted = 0;
  const TimeDisp wasMode = GetTimeDisplayMode();
  SetTimeDisplayMode(DISPTIME_FRAMETICKS);
  const Interval range = ip->GetAnimRange();
  bool widened = false;
  if (times.count() > 0) {
    const int first = times[0], last = times[times.count() - 1];
    // The new range also contains the old one: with 0 to 16000 and key times -80 to 80 it becomes
    // -80 to 16000.
    if (first < range.Start() || first > range.End() || last < range.Start() || last > range.End()) {
      ip->SetAnimRange(Interval(std::min({range.Start(), first, last}), std::max({range.End(), first, last})));
      widened = true;
    }
  }
  // Whatever a parameter does, the host comes back to the frame as it was.
  struct Restore {
    // Runs on an exception too. sessionStarted comes back last, so that the restoring SetTime
    // still happens with the flag off.
    ~Restore() {
      if (widened) ip->SetAnimRange(range);
      ip->SetTime(record.time, FALSE);
      SetTimeDisplayMode(wasMode);
      r->sessionStarted = wasStarted;
    }
    Interface* ip;
    bool widened;
    Interval range;
    const KeyIntervalRecord& record;
    TimeDisp wasMode;
    TeskJxMax* r;
    int wasStarted;
  } restore{ip, widened, range, record, wasMode, r, wasStarted};
  for (int t : times) {
    // Moving the host comes first, since the keys are taken from its state at t.
    ip->SetTime(t, FALSE);
    updateCameraTarget(r, t);
    createKeyFramesIn(scenePlugins(), toFrames(t), record, 1);
  }
}

void installKeyFrameCollection() {
  sessionSetupSlots().collectKeyFrames = [](TeskJxMax* r, int needTimeSamples) {
    // The frame's own key first: a parameter's keys follow each other in time.
    ParamRegistry::global().sampleNewParams();
    // Stored before the call because collectFrameKeyFrames reads it back from the renderer.
    r->needTimeSamples = needTimeSamples;
    collectFrameKeyFrames(r, GetCOREInterface()->GetTime());
  };
}

void collectFrameKeyFrames(TeskJxMax* r, TimeValue time) {
  KeyIntervalRecord record;
  record.time = time;
  // Both ends start at the frame's time, so an interval left untouched has no length; all its
  // sample times then coincide and keyTimes keeps one.
  TimeValue start = time, end = time;
  r->getMotionBlurInterval(time, start, end);
  record.mbStart = start;
  record.mbEnd = end;
  record.defaultSamples = r->getProdMotionBlurSamples();
  collectKeyFrames(r, record, r->needTimeSamples);
}
