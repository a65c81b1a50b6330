// Undo hold and SuspendAll of the host stand-in.
#include "platform/maxsdk/hold.h"

// Collects undo objects while a Begin is open and keeps the finished steps on two stacks. Put adds
// to open_, the outermost Accept turns open_ into a step on undo_, and Undo and Redo move steps
// between undo_ and redo_. A super-hold remembers the height of undo_ and later merges or rolls
// back what lies above it. SuspendAll raises a depth count for each chosen system and also
// suspends theHold, which makes Put drop what it is given. Begin, Suspend and SuperBegin are
// counters, so each needs its matching closing call.
Hold theHold;

Hold::~Hold() { reset(); }

void Hold::Begin() { ++beginDepth_; }

BOOL Hold::Holding() const { return beginDepth_ > 0 && suspendCount_ == 0 ? TRUE : FALSE; }

void Hold::Put(RestoreObj* rob) {
  if (!rob) return;
  // Ownership is taken before the Holding() test, so the early return below deletes the object
  // instead of leaking it.
  std::unique_ptr<RestoreObj> owned(rob);
  if (!Holding()) return;
  open_.push_back(std::move(owned));
}

void Hold::fileStep(const char16_t* name) {
  Step step;
  step.name = name ? name : u"";
  // EndHold runs while the objects are still in open_, before they move into the step.
  for (auto& o : open_) o->EndHold();
  step.objects = std::move(open_);
  open_.clear();
  undo_.push_back(std::move(step));
  redo_.clear();  // a new change forgets what was undone
}

void Hold::Accept(const char16_t* name) {
  if (beginDepth_ == 0) return;
  // An inner Accept only lowers the depth, so its name is discarded and its objects wait for the
  // outermost call.
  if (--beginDepth_ > 0) return;
  if (!open_.empty()) fileStep(name);
}

void Hold::Cancel() {
  if (beginDepth_ == 0) return;
  if (--beginDepth_ > 0) return;
  // The depth is already 0 here, so Holding() is false and a Put made from a Restore callback is
  // dropped.
  Restore();
}

void Hold::Restore() {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) (*it)->Restore(TRUE);
  open_.clear();
}

void Hold::Release() {
  // beginDepth_ stays as it is, so the Begin remains open and still needs its Accept or Cancel.
  for (auto& o : open_) o->EndHold();
  open_.clear();
}

void Hold::SuperBegin() {
  if (superDepth_++ == 0) superMark_ = undo_.size();
}

void Hold::SuperAccept(const char16_t* name) {
  if (superDepth_ == 0 || --superDepth_ > 0) return;
  // Nothing was filed since SuperBegin, so no empty step is added.
  if (undo_.size() <= superMark_) return;
  Step merged;
  merged.name = name ? name : u"";
  // Oldest step first keeps the objects in recording order, which Undo relies on when it walks
  // backwards. With a mark of 2 and 5 steps, steps 2 to 4 become one and the stack ends with 3.
  for (size_t i = superMark_; i < undo_.size(); ++i)
    for (auto& o : undo_[i].objects) merged.objects.push_back(std::move(o));
  undo_.resize(superMark_);
  undo_.push_back(std::move(merged));
}

void Hold::SuperCancel() {
  if (superDepth_ == 0 || --superDepth_ > 0) return;
  while (undo_.size() > superMark_) {
    Step& s = undo_.back();
    for (auto it = s.objects.rbegin(); it != s.objects.rend(); ++it) (*it)->Restore(TRUE);
    undo_.pop_back();
  }
}

void Hold::Resume() {
  ++resumeCalls_;
  // An unmatched Resume is counted for the recorder but cannot push the suspension below zero.
  if (suspendCount_ > 0) --suspendCount_;
}

int Hold::Size() const {
  int n = 0;
  for (const auto& o : open_) n += o->Size();
  return n;
}

bool Hold::Undo() {
  if (undo_.empty() || beginDepth_ > 0) return false;
  Step s = std::move(undo_.back());
  undo_.pop_back();
  // The counter is changed directly, not through Suspend() and Resume(), so the recorder's call
  // counts stay untouched.
  ++suspendCount_;  // restoring must not record new undo objects
  for (auto it = s.objects.rbegin(); it != s.objects.rend(); ++it) (*it)->Restore(TRUE);
  --suspendCount_;
  redo_.push_back(std::move(s));
  return true;
}

bool Hold::Redo() {
  if (redo_.empty() || beginDepth_ > 0) return false;
  Step s = std::move(redo_.back());
  redo_.pop_back();
  ++suspendCount_;
  // Redo replays oldest first, the reverse of Undo.
  for (auto& o : s.objects) o->Redo();
  --suspendCount_;
  // Pushed directly because fileStep would clear the steps still waiting in redo_.
  undo_.push_back(std::move(s));
  return true;
}

std::u16string Hold::UndoName(int i) const {
  if (i < 0 || i >= static_cast<int>(undo_.size())) return u"";
  // With 3 steps, i = 0 reads index 2 and i = 2 reads index 0.
  return undo_[undo_.size() - 1 - static_cast<size_t>(i)].name;
}

void Hold::reset() {
  // The objects are deleted without Restore or EndHold, so recorded changes stay in the scene.
  open_.clear();
  undo_.clear();
  redo_.clear();
  beginDepth_ = 0;
  suspendCount_ = 0;
  superDepth_ = 0;
  superMark_ = 0;
  suspendCalls_ = 0;
  resumeCalls_ = 0;
}

namespace {
int gSuspendDepth[MaxSuspend::kSystemCount] = {};
}

namespace MaxSuspend {
int depth(System s) { return s >= 0 && s < kSystemCount ? gSuspendDepth[s] : 0; }
bool suspended(System s) { return depth(s) > 0; }
void reset() {
  for (int& d : gSuspendDepth) d = 0;
}
}  // namespace MaxSuspend

SuspendAll::SuspendAll(BOOL holdSuspend, BOOL macroRecorder, BOOL animateSuspend, BOOL setKeyModeSuspend,
                       BOOL autoBackupSuspend, BOOL xrefLoadSuspend, BOOL refMsgsSuspend)
    : flags_{holdSuspend != 0,       macroRecorder != 0,   animateSuspend != 0, setKeyModeSuspend != 0,
             autoBackupSuspend != 0, xrefLoadSuspend != 0, refMsgsSuspend != 0} {
  // The flag index doubles as the MaxSuspend::System value, so the initializer order above must
  // follow that enum.
  for (int i = 0; i < MaxSuspend::kSystemCount; ++i)
    if (flags_[i]) ++gSuspendDepth[i];
  if (flags_[MaxSuspend::kHold]) {
    theHold.Suspend();
  }
}

SuspendAll::~SuspendAll() { Resume(); }

void SuspendAll::Resume() {
  // An explicit Resume followed by the destructor must lower each count only once.
  if (!active_) return;
  active_ = false;
  for (int i = 0; i < MaxSuspend::kSystemCount; ++i)
    if (flags_[i] && gSuspendDepth[i] > 0) --gSuspendDepth[i];
  if (flags_[MaxSuspend::kHold]) theHold.Resume();
}
