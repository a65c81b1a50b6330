// The VR controllers: their descriptions, poll and dispatch rules and property reads.
#include "vrdisplay/vrcontrollers.h"

#include <cmath>

#include "platform/maxsdk/maxscript.h"

namespace {

// The draw thread's poll reads each device into current_ and notes in changed_ whether it differs
// from previous_, the state at the last dispatch. The UI thread's dispatch makes current_ the new
// previous_, clears the note and runs the script. Property reads from MAXScript answer from
// current_ and never touch the device. All three share one lock per controller, and nothing is
// polled or dispatched while the runtime pointer is null.
constexpr int kFloatTabByValue = TYPE_FLOAT_TAB + TYPE_BY_VAL;

// A table row's place gives its property id (first id of the range plus index), so reordering rows
// changes which id answers for which name.
struct PropertyBit {
  const MCHAR* name;
  int bit;
};

// Properties 6 to 22: button bits.
const PropertyBit kButtons[] = {
    {u"buttonA", 0},      {u"buttonB", 1},     {u"buttonRThumb", 2},  {u"buttonRShoulder", 3},
    {u"buttonX", 8},      {u"buttonY", 9},     {u"buttonLThumb", 10}, {u"buttonLShoulder", 11},
    {u"buttonUp", 16},    {u"buttonDown", 17}, {u"buttonLeft", 18},   {u"buttonRight", 19},
    {u"buttonEnter", 20}, {u"buttonBack", 21}, {u"buttonVolUp", 22},  {u"buttonVolDown", 23},
    {u"buttonHome", 24},
};
// Properties 23 to 36: touch bits.
const PropertyBit kTouches[] = {
    {u"touchA", 0},
    {u"touchB", 1},
    {u"touchRThumb", 2},
    {u"touchRThumbRest", 3},
    {u"touchRIndexTrigger", 4},
    {u"touchX", 8},
    {u"touchY", 9},
    {u"touchLThumb", 10},
    {u"touchLThumbRest", 11},
    {u"touchLIndexTrigger", 12},
    {u"touchRIndexPointing", 5},
    {u"touchRThumbUp", 6},
    {u"touchLIndexPointing", 13},
    {u"touchLThumbUp", 14},
};
// The tables are indexed by property id without a further check, so their lengths must match the
// id ranges: 23 - 6 = 17 buttons here, 36 + 1 - 23 = 14 touches below. The order of the rows is
// not checked.
static_assert(sizeof kButtons / sizeof kButtons[0] ==
              VRControllerMixinInterface::kFirstTouch - VRControllerMixinInterface::kFirstButton);
static_assert(sizeof kTouches / sizeof kTouches[0] ==
              VRControllerMixinInterface::kLastProperty + 1 - VRControllerMixinInterface::kFirstTouch);

// A value moved past the threshold, or reached or left exactly 0.
bool moved(float current, float previous, float threshold) {
  // The zero test catches small moves: with a threshold of 0.1, going from 0.05 to 0 counts as a
  // change, while 0.30 to 0.35 does not.
  return std::fabs(current - previous) > threshold || ((current == 0.0f) != (previous == 0.0f));
}

}  // namespace

// The ids registered here are the ones _dispatch_fn switches on, so a new property needs an entry
// in both places.
VRControllerMixinInterface::VRControllerMixinInterface(VRControllers*, unsigned typeBit, const MCHAR* descriptorName)
    : typeBit_(typeBit), desc_(Interface_ID(0xFFFFFFFF, 0xFFFFFFFF), descriptorName, 0, nullptr, FP_MIXIN) {
  desc_.AppendFunction(kSetNotifyCallback, u"setNotifyCallback", TYPE_VOID,
                       {{MSTR(u"callback"), TYPE_STRING}, {MSTR(u"threshold"), TYPE_FLOAT}});
  desc_.AppendProperty(kConnected, FP_NO_FUNCTION, u"connected", TYPE_bool);
  desc_.AppendProperty(kTimeInSeconds, FP_NO_FUNCTION, u"timeInSeconds", TYPE_DOUBLE);
  desc_.AppendProperty(kIndexTriggers, FP_NO_FUNCTION, u"indexTriggers", kFloatTabByValue);
  desc_.AppendProperty(kGripButtons, FP_NO_FUNCTION, u"gripButtons", kFloatTabByValue);
  desc_.AppendProperty(kThumbSticks, FP_NO_FUNCTION, u"thumbSticks", TYPE_POINT2_TAB_BV);
  for (int i = 0; i < kFirstTouch - kFirstButton; i++)
    desc_.AppendProperty(static_cast<FunctionID>(kFirstButton + i), FP_NO_FUNCTION, kButtons[i].name, TYPE_bool);
  // kLastProperty is itself a valid id, hence the <=: i runs from 0 to 13 and gives ids 23 to 36.
  for (int i = 0; i <= kLastProperty - kFirstTouch; i++)
    desc_.AppendProperty(static_cast<FunctionID>(kFirstTouch + i), FP_NO_FUNCTION, kTouches[i].name, TYPE_bool);
}

// An empty callback_ switches off the comparison in poll. A change already noted stays noted, so
// the next dispatch runs the new script for it.
void VRControllerMixinInterface::setNotifyCallback(const MCHAR* script, float threshold) {
  TUtils::CriticalSectionLock l(&lock_);
  callback_ = script ? script : u"";
  threshold_ = threshold;
}

bool VRControllerMixinInterface::poll(ovrSession session, unsigned connectedTypes) {
  TUtils::CriticalSectionLock l(&lock_);
  bool connected = false;
  // A failed read counts as disconnected, the same as a device missing from connectedTypes.
  if (session && (connectedTypes & typeBit_)) connected = OVR_SUCCESS(ovr_GetInputState(session, typeBit_, &current_));
  // Zeroing the state releases everything on disconnect, so a button held at that moment does not
  // stay pressed for scripts.
  if (!connected) current_ = ovrInputState{};
  if (!callback_.empty()) {
    // The |= keeps a change until dispatch clears it: a press and release between two dispatches
    // still runs the callback, though the last poll finds the buttons equal again. Touches are not
    // compared, so a touch alone raises no change.
    changed_ |= connected != connected_ || current_.Buttons != previous_.Buttons;
    for (int side = 0; side < 2; side++) {
      // previous_ moves only in dispatch, so slow movement adds up: from 0.30, polls of 0.36 and
      // then 0.42 pass a threshold of 0.1 at the second one.
      changed_ |= moved(current_.IndexTrigger[side], previous_.IndexTrigger[side], threshold_);
      changed_ |= moved(current_.HandTrigger[side], previous_.HandTrigger[side], threshold_);
      changed_ |= moved(current_.Thumbstick[side].x, previous_.Thumbstick[side].x, threshold_);
      changed_ |= moved(current_.Thumbstick[side].y, previous_.Thumbstick[side].y, threshold_);
    }
  }
  // Unlike previous_, connected_ is renewed by every poll, so a connection change is measured
  // against the poll before.
  connected_ = connected;
  return changed_;
}

void VRControllerMixinInterface::dispatch() {
  std::u16string script;
  {
    // Copying the script, taking the baseline and clearing the flag share one lock; a poll
    // slipping in between could have its change wiped out unreported.
    TUtils::CriticalSectionLock l(&lock_);
    if (changed_) script = callback_;
    previous_ = current_;
    changed_ = false;
  }
  // Outside the lock: the draw thread's poll must not wait for a script, and a script may
  // read this controller or end the session (which waits for the draw thread).
  if (!script.empty()) ExecuteMAXScriptScript(script.c_str(), FALSE, nullptr);
}

bool VRControllerMixinInterface::changed() {
  TUtils::CriticalSectionLock l(&lock_);
  return changed_;
}

// Returns a copy made under the lock, so the caller never sees a half-written state from a running
// poll.
ovrInputState VRControllerMixinInterface::currentState() {
  TUtils::CriticalSectionLock l(&lock_);
  return current_;
}

FPStatus VRControllerMixinInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* params) {
  // Handled ahead of the lock below because setNotifyCallback takes it itself.
  if (fid == kSetNotifyCallback) {
    const MCHAR* script = nullptr;
    // A missing or wrongly typed argument falls back: no script removes the callback, no threshold
    // gives 0.1.
    float threshold = kDefaultThreshold;
    if (params && params->Count() > 0 && (*params)[0].type == TYPE_STRING) script = (*params)[0].s;
    if (params && params->Count() > 1 && (*params)[1].type == TYPE_FLOAT) threshold = (*params)[1].f;
    setNotifyCallback(script, threshold);
    result.Free();
    return FPS_OK;
  }
  if (fid < 0 || fid > kLastProperty) return FPS_NO_SUCH_FUNCTION;
  TUtils::CriticalSectionLock l(&lock_);
  switch (fid) {
    case kConnected: result.Loadbool(connected_); return FPS_OK;
    case kTimeInSeconds: result.LoadDouble(current_.TimeInSeconds); return FPS_OK;
    case kIndexTriggers:
    case kGripButtons: {
      // Both members hold two floats, the left hand at index 0 and the right at 1.
      const float* v = fid == kIndexTriggers ? current_.IndexTrigger : current_.HandTrigger;
      floats_.SetCount(2);
      floats_[0] = v[0];
      floats_[1] = v[1];
      result.LoadFloatTab(floats_);
      return FPS_OK;
    }
    case kThumbSticks:
      points_.SetCount(2);
      points_[0] = Point2(current_.Thumbstick[0].x, current_.Thumbstick[0].y);
      points_[1] = Point2(current_.Thumbstick[1].x, current_.Thumbstick[1].y);
      result.LoadPoint2Tab(points_);
      return FPS_OK;
    default: break;
  }
  // Ids 0 to 5 have all returned by now. For example, id 10 is row 4, buttonX, and reads bit 8 of
  // Buttons.
  if (fid >= kFirstButton && fid < kFirstTouch) {
    result.Loadbool((current_.Buttons >> kButtons[fid - kFirstButton].bit) & 1u);
    return FPS_OK;
  }
  // Only ids 23 to 36 get this far; id 33 is row 10, touchRIndexPointing, which reads bit 5.
  result.Loadbool((current_.Touches >> kTouches[fid - kFirstTouch].bit) & 1u);
  return FPS_OK;
}

// ---- The process's controllers ----

VRControllers::VRControllers() {
  // The order of these four is the index order getVRController offers.
  controllers[0] = new VRControllerMixinInterface(this, ovrControllerType_LTouch, u"VRController_LTouch");
  controllers[1] = new VRControllerMixinInterface(this, ovrControllerType_RTouch, u"VRController_RTouch");
  controllers[2] = new VRControllerMixinInterface(this, ovrControllerType_Remote, u"VRController_Remote");
  controllers[3] = new VRControllerMixinInterface(this, ovrControllerType_XBox, u"VRController_XBox");
}

VRControllers::~VRControllers() {
  // Looping by reference lets the slot itself be nulled, not a copy of the pointer.
  for (VRControllerMixinInterface*& c : controllers) {
    delete c;
    c = nullptr;
  }
}

namespace {
VRControllers theControllers;
}  // namespace

VRControllers& vrControllers() { return theControllers; }

VRControllerMixinInterface* getVRController(int index) {
  return index >= 0 && index < VRControllers::kCount ? theControllers.controllers[index] : nullptr;
}

bool pollVRControllers() {
  // Loaded once, so the check and all the calls below use the same session even if the UI thread
  // clears the pointer meanwhile.
  auto* session = static_cast<ovrSession>(theControllers.runtime.load());
  if (!session) return false;
  const unsigned types = ovr_GetConnectedControllerTypes(session);
  bool any = false;
  // The |= polls every controller; a short-circuiting || would skip the rest after the first
  // change.
  for (VRControllerMixinInterface* c : theControllers.controllers) any |= c->poll(session, types);
  return any;
}

void dispatchVRControllerCallbacks() {
  if (!theControllers.runtime.load()) return;
  // Unchanged controllers are dispatched too, which renews their baseline without running a
  // script.
  for (VRControllerMixinInterface* c : theControllers.controllers) c->dispatch();
}
