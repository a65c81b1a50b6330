// References: dependents bookkeeping, messages, deletion and hierarchy walks.
#include "platform/maxsdk/reference.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace {
// Keeps the two sides of each reference in step: a target's dependents and a maker's heldTargets
// both get one entry per slot. ReplaceReference is the usual way in; it refuses loops, updates
// both lists around SetReference and may let the old target delete itself. DeleteMe announces the
// deletion, clears the slots that point at the object, drops the object's own references and frees
// it last. Messages climb from a target through its dependents, while hierarchy walks descend
// through slots, and MetSet keeps shared objects from being handled twice. The message observer is
// one process-wide function, created on first use.
RefMessageObserver& observer() {
  static RefMessageObserver o;
  return o;
}

// Removes the last occurrence: the newest links go first, so tearing down many makers of
// one shared target stays linear instead of searching from the front each time.
template <class T>
bool eraseOne(std::vector<T>& v, const T& x) {
  auto it = std::find(v.rbegin(), v.rend(), x);
  if (it == v.rend()) return false;
  // A reverse iterator's base() lies one past its element, so the step forward comes first. For
  // {A, B, A} and x = A, the search stops at index 2 and that same index is erased, leaving {A,
  // B}.
  v.erase(std::next(it).base());
  return true;
}

// The makers a walk has met: a short list scanned while it is short (a walk of one object's
// hierarchy meets a handful), a hash set once long; nothing is allocated for a short walk.
class MetSet {
 public:
  // True when m is new.
  bool insert(ReferenceMaker* m) {
    if (big_) return big_->insert(m).second;
    for (int i = 0; i < count_; i++)
      if (small_[i] == m) return false;
    if (count_ < kSmall) {
      small_[count_++] = m;
      return true;
    }
    // Reached by the 33rd distinct maker: the 32 in the array are copied to the set, and from then
    // on only the set is consulted.
    big_ = std::make_unique<std::unordered_set<ReferenceMaker*>>(small_, small_ + count_);
    return big_->insert(m).second;
  }

 private:
  static constexpr int kSmall = 32;
  // Left uninitialised on purpose of cost; only the first count_ entries may be read.
  ReferenceMaker* small_[kSmall];
  int count_ = 0;
  std::unique_ptr<std::unordered_set<ReferenceMaker*>> big_;
};

class DefaultRemapDir : public RemapDir {
 public:
  RefTargetHandle FindMapping(RefTargetHandle from) override {
    auto it = map.find(from);
    return it == map.end() ? nullptr : it->second;
  }
  // A second entry for the same original replaces the first.
  void AddEntry(RefTargetHandle from, RefTargetHandle to) override { map[from] = to; }

 private:
  std::map<RefTargetHandle, RefTargetHandle> map;
};
}  // namespace

// ---- HeldTargetSet ----

void HeldTargetSet::add(ReferenceTarget* t) {
  if (counts_) {
    counts_->insert(t, 0)++;
    return;
  }
  list_.push_back(t);
  // The entry that crosses the limit is already in the list, so the conversion counts it too: the
  // 33rd add moves all 33 entries. Duplicates become a count, so a target held by two slots ends
  // up with 2. The set stays in this form until clear, even if it shrinks.
  if (list_.size() <= kListLimit) return;
  counts_ = std::make_unique<FlatPointerMap<ReferenceTarget*, int>>();
  for (ReferenceTarget* held : list_) counts_->insert(held, 0)++;
  list_.clear();
  list_.shrink_to_fit();
}

bool HeldTargetSet::removeOne(ReferenceTarget* t) {
  if (!counts_) return eraseOne(list_, t);
  int* n = counts_->find(t);
  if (!n) return false;
  // A target leaves the map with its last entry, so a later removeOne for it returns false rather
  // than counting below zero.
  if (--*n == 0) counts_->erase(t);
  return true;
}

void HeldTargetSet::clear() {
  list_.clear();
  counts_.reset();
}

void SetRefMessageObserver(RefMessageObserver o) { observer() = std::move(o); }

// Gives back the earlier clone if this directory has one, so two slots sharing a target also share
// its copy. A null result from Clone is not recorded, and the next request tries again.
RefTargetHandle RemapDir::CloneRef(RefTargetHandle target) {
  if (!target) return nullptr;
  if (RefTargetHandle done = FindMapping(target)) return done;
  RefTargetHandle copy = target->Clone(*this);
  if (copy) AddEntry(target, copy);
  return copy;
}

// The caller owns the directory and ends it with DeleteThis.
RemapDir* NewRemapDir(BOOL) { return new DefaultRemapDir(); }

// ---- ReferenceMaker ----

ReferenceMaker::~ReferenceMaker() {
  // A maker destroyed without DeleteMe must not stay listed as a dependent.
  heldTargets.forEach([this](ReferenceTarget* t) { t->eraseDependent(static_cast<ReferenceMaker*>(this)); });
  heldTargets.clear();
}

RefResult ReferenceMaker::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) {
  return REF_SUCCEED;
}

// The order matters: the loop test comes before any change, so a refusal leaves the slot and both
// lists untouched. A target equal to this maker is refused as well. Exactly one entry is removed
// for the old target, so if another slot still holds it, the maker stays its dependent.
RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle target, BOOL delOld) {
  if (which < 0) return REF_FAIL;
  if (target && target->ReferencesThroughTo(this)) return REF_FAIL;
  RefTargetHandle old = which < NumRefs() ? GetReference(which) : nullptr;
  if (old == target) {
    // The slot already holds it; make sure the maker stores it (a slot past NumRefs).
    if (!target) SetReference(which, nullptr);
    return REF_SUCCEED;
  }
  if (old) {
    old->eraseDependent(this);
    heldTargets.removeOne(old);
  }
  SetReference(which, target);
  if (target) {
    target->addDependent(this);
    heldTargets.add(target);
  }
  // Comes last because the old target counts its remaining dependents: this maker must already be
  // off its list, or a real dependency on it would keep the target alive.
  if (old && delOld) old->MaybeAutoDelete();
  return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
  for (int i = 0; i < NumRefs(); ++i)
    if (GetReference(i)) DeleteReference(i);
  return REF_SUCCEED;
}

void ReferenceMaker::DeleteMe() {
  if (IsRefTarget()) {
    auto* self = static_cast<ReferenceTarget*>(this);
    if (self->deleting) return;
    // Set before anyone is told, so a dependent that reacts by calling DeleteMe or dropping its
    // reference cannot start a second deletion: DeleteMe returns early and MaybeAutoDelete
    // refuses.
    self->deleting = true;
    SetAFlag(A_IS_DELETED);
    // Sent while the dependents are still listed and their slots still filled, so they can see
    // which target is going.
    self->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
    self->DeleteAllRefsToMe();
  }
  // May cascade: each target left without a real dependent deletes itself in turn. DeleteThis
  // follows because the slots must still be readable here.
  DeleteAllRefsFromMe();
  DeleteThis();
}

int ReferenceMaker::FindRef(RefTargetHandle target) {
  for (int i = 0; i < NumRefs(); ++i)
    if (GetReference(i) == target) return i;
  return -1;
}

namespace {
struct HierarchyWalk {
  RefEnumProc& proc;
  bool custAttribs, noDuplicates;
  MetSet seen;
  bool halted = false;

  void visit(ReferenceMaker* rm) {
    if (!rm || halted) return;
    // With duplicates allowed, an object reached by two paths is visited, along with all below it,
    // once per path.
    if (noDuplicates && !seen.insert(rm)) return;
    int r = proc.proc(rm);
    if (r == REF_ENUM_HALT) {
      halted = true;
      return;
    }
    // Skip leaves out what this maker references and its custom attributes; the walk goes on with
    // its siblings.
    if (r == REF_ENUM_SKIP) return;
    for (int i = 0; i < rm->NumRefs() && !halted; ++i) visit(rm->GetReference(i));
    if (custAttribs && !halted)
      if (ICustAttribContainer* cc = rm->GetCustAttribContainer()) visit(cc);
  }
};
}  // namespace

bool ReferenceMaker::EnumRefHierarchy(RefEnumProc& proc, bool includeCustAttribs, bool, bool,
                                      bool preventDuplicatesViaFlag) {
  HierarchyWalk walk{proc, includeCustAttribs, preventDuplicatesViaFlag, {}};
  proc.BeginEnumeration();
  walk.visit(this);
  // Runs after a halted walk too, so proc can pair it with BeginEnumeration.
  proc.EndEnumeration();
  return !walk.halted;
}

// ---- ReferenceTarget ----

ReferenceTarget::~ReferenceTarget() {
  // Dependents of a target destroyed without DeleteMe keep a stale slot; at least forget them.
  for (ReferenceMaker* m : dependents) m->heldTargets.removeOne(this);
  clearDependents();
}

RefResult ReferenceTarget::AutoDelete() {
  DeleteMe();
  return REF_SUCCEED;
}

bool ReferenceTarget::HasRealDependents() {
  for (ReferenceMaker* m : dependents)
    if (m->IsRealDependency(this)) return true;
  return false;
}

RefResult ReferenceTarget::MaybeAutoDelete() {
  // Weak dependents do not count: a target watched only by them is deleted, and DeleteMe then
  // tells them and clears their slots.
  if (deleting || HasRealDependents()) return REF_FAIL;
  return AutoDelete();
}

RefResult ReferenceTarget::DeleteAllRefsToMe() {
  // A copy, since the loop erases from dependents. A maker with two slots on this object appears
  // twice; its first turn clears both slots and the second is skipped by the search below.
  std::vector<ReferenceMaker*> makers = dependents;
  for (ReferenceMaker* m : makers) {
    if (std::find(dependents.begin(), dependents.end(), m) == dependents.end()) continue;
    for (int i = 0; i < m->NumRefs(); ++i) {
      if (m->GetReference(i) != this) continue;
      // Both lists are updated before SetReference, which is called directly: going through
      // ReplaceReference would also consider deleting this object.
      eraseDependent(m);
      m->heldTargets.removeOne(this);
      m->SetReference(i, nullptr);
    }
  }
  // Makers that did not show the slot any more.
  for (ReferenceMaker* m : dependents) m->heldTargets.removeOne(this);
  clearDependents();
  return REF_SUCCEED;
}

void ReferenceTarget::addDependent(ReferenceMaker* m) {
  dependents.push_back(m);
  dependentEdits++;
}

void ReferenceTarget::eraseDependent(ReferenceMaker* m) {
  if (eraseOne(dependents, m)) dependentEdits++;
}

void ReferenceTarget::clearDependents() {
  dependents.clear();
  dependentEdits++;
}

void ReferenceTarget::RemoveDependent(ReferenceMaker* m) {
  eraseDependent(m);
  m->heldTargets.removeOne(this);
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle) {
  // Each maker once, even when it refers to this object from several slots.
  std::vector<ReferenceMaker*> makers;
  makers.reserve(dependents.size());
  MetSet listed;
  for (ReferenceMaker* m : dependents)
    if (listed.insert(m)) makers.push_back(m);
  // The edit count changes with each add, erase or clear of the list, so comparing it avoids a
  // search per maker while nothing has changed.
  const uint64_t edits = dependentEdits;
  for (ReferenceMaker* m : makers) {
    // A maker may have dropped this object (or been deleted) while earlier ones were told;
    // the list is searched only once it has changed.
    if (dependentEdits != edits && std::find(dependents.begin(), dependents.end(), m) == dependents.end()) continue;
    // A maker filtered out by class also ends the message's path: its own dependents are not
    // reached through it.
    if (sclass != NOTIFY_ALL && m->SuperClassID() != sclass) continue;
    // A fresh copy for each maker, because NotifyRefChanged may alter it. The altered value
    // travels on to that maker's dependents but not to the next maker in this loop.
    PartID part = partID;
    if (observer()) observer()(m, this, part, message);
    RefResult r = m->NotifyRefChanged(changeInt, this, part, message);
    if (r == REF_STOP || !propagate || message == REFMSG_TARGET_DELETED) continue;
    if (m->IsRefTarget())
      static_cast<ReferenceTarget*>(m)->NotifyDependents(changeInt, part, message, sclass, propagate);
  }
  return REF_SUCCEED;
}

namespace {
bool enumDependents(ReferenceTarget* t, DependentEnumProc* proc, MetSet& seen) {
  // A copy, so proc may add or drop references during the walk.
  std::vector<ReferenceMaker*> makers = t->Dependents();
  for (ReferenceMaker* m : makers) {
    // The set is shared by the whole recursion: a maker reached through two targets is passed to
    // proc once.
    if (!seen.insert(m)) continue;
    int r = proc->proc(m);
    if (r == DEP_ENUM_HALT) return true;
    if (r == DEP_ENUM_SKIP) continue;
    if (m->IsRefTarget() && enumDependents(static_cast<ReferenceTarget*>(m), proc, seen)) return true;
  }
  return false;
}
}  // namespace

int ReferenceTarget::DoEnumDependents(DependentEnumProc* proc) {
  if (!proc) return 0;
  MetSet seen;
  return enumDependents(this, proc, seen) ? 1 : 0;
}

bool ReferenceTarget::ReferencesThroughTo(ReferenceMaker* maker) {
  if (maker == this) return true;
  // A path to maker ends in a slot that holds it: a maker nothing refers to closes no loop
  // (one watching many objects would otherwise walk each object's hierarchy).
  if (!maker || !maker->IsRefTarget() || static_cast<ReferenceTarget*>(maker)->dependents.empty()) return false;
  MetSet seen;
  // An explicit stack instead of recursion, so a deep hierarchy does not use up the call stack.
  // Null slots are not pushed.
  std::vector<ReferenceMaker*> stack{this};
  while (!stack.empty()) {
    ReferenceMaker* rm = stack.back();
    stack.pop_back();
    if (rm == maker) return true;
    if (!seen.insert(rm)) continue;
    for (int i = 0; i < rm->NumRefs(); ++i)
      if (RefTargetHandle t = rm->GetReference(i)) stack.push_back(t);
  }
  return false;
}

// ---- RefMessageRecorder ----

RefMessageRecorder::~RefMessageRecorder() {
  // Done here because the slots belong to this class and are gone by the time the base destructor
  // runs. Passing FALSE keeps the end of a recorder from deleting what it watched.
  for (int i = 0; i < NumRefs(); ++i)
    if (slots[size_t(i)]) ReplaceReference(i, nullptr, FALSE);
}

void RefMessageRecorder::SetReference(int i, RefTargetHandle t) {
  if (i < 0) return;
  if (size_t(i) >= slots.size()) slots.resize(size_t(i) + 1, nullptr);
  slots[size_t(i)] = t;
}

RefResult RefMessageRecorder::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID& partID,
                                               RefMessage message) {
  // The target pointer is kept for comparison only: an entry stays in the log after its target has
  // been deleted.
  log.push_back({target, partID, message});
  return answer;
}

int RefMessageRecorder::Watch(RefTargetHandle target) {
  // The index one past the end; SetReference grows the list to take it. With 2 slots the new one
  // is 2. A null target also succeeds and leaves an empty slot, while a refused target gives -1
  // and adds none.
  int i = NumRefs();
  return ReplaceReference(i, target) == REF_SUCCEED ? i : -1;
}

int RefMessageRecorder::Count(RefMessage message) const {
  return int(std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.message == message; }));
}

// ---- Custom attributes ----

void ICustAttribContainer::SetReference(int i, RefTargetHandle t) {
  if (i < 0) return;
  if (size_t(i) >= attribs.size()) attribs.resize(size_t(i) + 1, nullptr);
  // An unchecked cast: whatever is put in a slot must be a CustAttrib.
  attribs[size_t(i)] = static_cast<CustAttrib*>(t);
}

void ICustAttribContainer::RemoveCustAttrib(int i) {
  if (i < 0 || i >= GetNumCustAttribs()) return;
  // Release first, then close the gap: erasing alone would leave the container listed as a
  // dependent. Later attributes move down by one, so with three attributes, removing index 0 turns
  // 1 and 2 into 0 and 1.
  DeleteReference(i);
  attribs.erase(attribs.begin() + i);
}

// ---- Animatable ----

Animatable::~Animatable() { DeleteCustAttribContainer(); }

BaseInterface* Animatable::GetInterface(Interface_ID id) {
  auto it = faces.find(id);
  return it == faces.end() ? nullptr : it->second;
}

void* Animatable::GetInterface(ULONG id) {
  auto it = oldFaces.find(id);
  return it == oldFaces.end() ? nullptr : it->second;
}

void Animatable::AllocCustAttribContainer() {
  if (!custAttribs) custAttribs = new ICustAttribContainer();
}

void Animatable::DeleteCustAttribContainer() {
  if (custAttribs) {
    ICustAttribContainer* cc = custAttribs;
    // Cleared before DeleteMe, so code that runs during the deletion finds no container instead of
    // one half gone.
    custAttribs = nullptr;
    cc->DeleteMe();
  }
}
