// The Oculus input devices offered to MAXScript while an Oculus headset mode runs: four
// controllers (left Touch, right Touch, Remote, XBox controller) as function-published mixin
// interfaces with their buttons, touches, triggers and thumbsticks as read-only properties,
// and a change callback. The headset draw thread polls them every frame; when something
// changed, the headset window runs each changed controller's callback on the UI thread.
#pragma once

#include <atomic>
#include <string>

#include "foundation/locks.h"
#include "platform/headsets/libovr.h"
#include "platform/maxsdk/fpinterface.h"

class VRControllers;

class VRControllerMixinInterface : public FPMixinInterface {
 public:
  // Function and property ids of the description.
  enum : FunctionID {
    kConnected = 0,
    kSetNotifyCallback = 1,
    kTimeInSeconds = 2,
    kIndexTriggers = 3,
    kGripButtons = 4,
    kThumbSticks = 5,
    kFirstButton = 6,  // buttonA .. buttonHome: 6 to 22
    kFirstTouch = 23,  // touchA .. touchLThumbUp: 23 to 36
    kLastProperty = 36,
  };
  static constexpr float kDefaultThreshold = 0.1f;

  VRControllerMixinInterface(VRControllers* owner, unsigned typeBit, const MCHAR* descriptorName);
  Interface_ID GetID() override { return Interface_ID(0xFFFFFFFF, 0xFFFFFFFF); }
  FPInterfaceDesc* GetDesc() override { return &desc_; }

  // Keeps a copy of script (none for an empty or missing one) and the change threshold.
  void setNotifyCallback(const MCHAR* script, float threshold);
  // Reads the device into the current state; true when a callback is set and the state
  // changed beyond the threshold since the last dispatch.
  bool poll(ovrSession session, unsigned connectedTypes);
  // Runs the callback when the state changed, then takes the current state as the previous.
  void dispatch();

  unsigned typeBit() const { return typeBit_; }
  bool changed();
  ovrInputState currentState();

 protected:
  FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;

 private:
  unsigned typeBit_;
  FPInterfaceDesc desc_;
  bool changed_ = false;
  bool connected_ = false;
  TUtils::CriticalSection lock_;
  ovrInputState current_{};
  ovrInputState previous_{};
  std::u16string callback_;  // empty: none
  float threshold_ = kDefaultThreshold;
  Tab<float> floats_;
  Tab<Point2> points_;
};

class VRControllers {
 public:
  static constexpr int kCount = 4;
  VRControllers();
  ~VRControllers();
  VRControllers(const VRControllers&) = delete;
  VRControllers& operator=(const VRControllers&) = delete;

  VRControllerMixinInterface* controllers[kCount];
  // The Oculus session while an Oculus view runs: set and cleared by the stereo display on
  // the UI thread, read by the draw thread's poll.
  std::atomic<void*> runtime{nullptr};
};

// The controller of index 0 to 3 (left Touch, right Touch, Remote, XBox), null otherwise.
VRControllerMixinInterface* getVRController(int index);
// The process's controllers.
VRControllers& vrControllers();
// Polls every controller (the draw thread); true when any reports a change.
bool pollVRControllers();
// Runs the callbacks of the changed controllers (the UI thread).
void dispatchVRControllerCallbacks();
