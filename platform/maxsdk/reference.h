// References between host objects: makers hold targets in numbered slots, targets know their
// dependents and tell them of changes with reference messages. The bookkeeping (dependents, loop
// test, deletion, auto-deletion) is the host's; makers only store and hand out their slots.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/maxsdk/animatable.h"
#include "platform/maxsdk/flatpointermap.h"
#include "platform/maxsdk/interval.h"

class ReferenceMaker;
class ReferenceTarget;
class ISave;
class ILoad;
typedef ReferenceTarget* RefTargetHandle;
typedef ReferenceMaker* RefMakerHandle;

// Answers of RefEnumProc::proc and DependentEnumProc::proc.
#define REF_ENUM_CONTINUE 0
#define REF_ENUM_HALT 1
#define REF_ENUM_SKIP 2
#define DEP_ENUM_CONTINUE 0
#define DEP_ENUM_HALT 1
#define DEP_ENUM_SKIP 2

// Visits the makers of a reference hierarchy.
class RefEnumProc : public MaxHeapOperators {
 public:
  virtual ~RefEnumProc() = default;
  virtual int proc(ReferenceMaker* rm) = 0;
  virtual void BeginEnumeration() {}
  virtual void EndEnumeration() {}
};

// Visits the dependents of a target, transitively.
class DependentEnumProc : public MaxHeapOperators {
 public:
  virtual ~DependentEnumProc() = default;
  virtual int proc(ReferenceMaker* rmaker) = 0;
};

// Maps originals to clones while a hierarchy is cloned, so that shared targets are cloned once.
class RemapDir : public MaxHeapOperators {
 public:
  virtual ~RemapDir() = default;
  virtual RefTargetHandle FindMapping(RefTargetHandle from) = 0;
  virtual void AddEntry(RefTargetHandle from, RefTargetHandle to) = 0;
  // The clone of target made in this operation (made now when there is none yet).
  virtual RefTargetHandle CloneRef(RefTargetHandle target);
  virtual void DeleteThis() { delete this; }
};
RemapDir* NewRemapDir(BOOL useWorkFlag = FALSE);

// The targets a maker was registered with as a dependent, one entry per slot. Their order
// means nothing, so a long list (one maker watching every exported object) is kept as counts
// by target, and an entry leaves in constant time whichever end it was added at.
class HeldTargetSet {
 public:
  void add(ReferenceTarget* t);
  // Removes one entry of t; false when there is none.
  bool removeOne(ReferenceTarget* t);
  // Calls f(t) once per entry.
  template <class F>
  void forEach(F&& f) const {
    if (counts_) {
      counts_->forEach([&](ReferenceTarget* t, int n) {
        for (int i = 0; i < n; i++) f(t);
      });
    } else {
      for (ReferenceTarget* t : list_) f(t);
    }
  }
  void clear();

 private:
  static constexpr size_t kListLimit = 32;
  std::vector<ReferenceTarget*> list_;                             // while short
  std::unique_ptr<FlatPointerMap<ReferenceTarget*, int>> counts_;  // once long
};

class ReferenceMaker : public Animatable {
 public:
  ReferenceMaker() = default;
  ~ReferenceMaker() override;

  // Virtual operations in the host's table order.
  virtual int NumRefs() { return 0; }
  virtual RefTargetHandle GetReference(int /*i*/) { return nullptr; }
  // Stores a slot. Only the host calls it: through ReplaceReference, or when it undoes a change.
  virtual void SetReference(int /*i*/, RefTargetHandle /*target*/) {}
  virtual IOResult Save(ISave* /*isave*/) { return IO_OK; }
  virtual IOResult Load(ILoad* /*iload*/) { return IO_OK; }
  // A weak (not real) dependency does not keep its target alive.
  virtual BOOL IsRealDependency(ReferenceTarget* /*target*/) { return TRUE; }
  virtual BOOL ShouldPersistWeakReference(RefTargetHandle /*target*/) { return FALSE; }
  virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                     RefMessage message);
  virtual BOOL IsRefMaker() { return TRUE; }
  virtual BOOL IsRefTarget() { return FALSE; }

  // Host operations.
  // Puts target into slot which (null clears it), keeping the dependents of the old and new target
  // right. A target that already depends on this maker is refused (REF_FAIL). delOld lets the old
  // target delete itself when no real dependent is left.
  RefResult ReplaceReference(int which, RefTargetHandle target, BOOL delOld = TRUE);
  RefResult DeleteReference(int which) { return ReplaceReference(which, nullptr, TRUE); }
  RefResult DeleteAllRefsFromMe();
  // Deletes the object the host's way: dependents get REFMSG_TARGET_DELETED and lose their slots,
  // the object drops its own references, then DeleteThis.
  void DeleteMe();
  // Slot index of target, or -1.
  int FindRef(RefTargetHandle target);
  // Depth-first walk of this maker and everything it references. Returns false when proc halted it.
  bool EnumRefHierarchy(RefEnumProc& proc, bool includeCustAttribs = true, bool includeIndirectRefs = true,
                        bool includeNonPersistentRefs = true, bool preventDuplicatesViaFlag = true);

 private:
  friend class ReferenceTarget;
  // Targets this maker was registered with as a dependent, one entry per slot.
  HeldTargetSet heldTargets;
};

class ReferenceTarget : public ReferenceMaker {
 public:
  ReferenceTarget() = default;
  ~ReferenceTarget() override;

  BOOL IsRefTarget() override { return TRUE; }
  // Called when the last real dependent went away; the default deletes the object (DeleteMe).
  virtual RefResult AutoDelete();
  virtual RefTargetHandle Clone(RemapDir& /*remap*/) { return nullptr; }
  virtual void BaseClone(ReferenceTarget* /*from*/, ReferenceTarget* /*to*/, RemapDir& /*remap*/) {}
  // Sends message to every dependent; each dependent that does not answer REF_STOP passes it on
  // to its own dependents when propagate is set (REFMSG_TARGET_DELETED never propagates).
  virtual RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                     SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE,
                                     RefTargetHandle target = nullptr);
  // Walks the dependents, transitively, each once. Returns 1 when proc halted the walk.
  int DoEnumDependents(DependentEnumProc* proc);

  // Deletes the object when it has no real dependent (and is not being deleted).
  RefResult MaybeAutoDelete();
  // Clears every slot that refers to this object (the makers' SetReference with null).
  RefResult DeleteAllRefsToMe();
  // Dependents, one entry per slot that refers to this object.
  const std::vector<ReferenceMaker*>& Dependents() const { return dependents; }
  int NumDependents() const { return int(dependents.size()); }
  bool HasRealDependents();
  // True when target (or what it references) refers to this object: the loop ReplaceReference refuses.
  bool ReferencesThroughTo(ReferenceMaker* maker);
  bool IsBeingDeleted() const { return deleting; }

 private:
  friend class ReferenceMaker;
  void RemoveDependent(ReferenceMaker* m);
  // Every change of the list goes through these, counted in dependentEdits.
  void addDependent(ReferenceMaker* m);
  void eraseDependent(ReferenceMaker* m);
  void clearDependents();
  std::vector<ReferenceMaker*> dependents;
  uint64_t dependentEdits = 0;
  bool deleting = false;
};

// Observes every reference message the host delivers (tests install one; null removes it).
typedef std::function<void(ReferenceMaker* maker, ReferenceTarget* target, PartID part, RefMessage msg)>
    RefMessageObserver;
void SetRefMessageObserver(RefMessageObserver observer);

// A maker with any number of slots that records every message it receives: the probe tests and the
// host use to watch targets.
class RefMessageRecorder : public ReferenceMaker {
 public:
  struct Entry {
    ReferenceTarget* target;
    PartID part;
    RefMessage message;
  };
  ~RefMessageRecorder() override;
  int NumRefs() override { return int(slots.size()); }
  RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? slots[size_t(i)] : nullptr; }
  void SetReference(int i, RefTargetHandle t) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // Watches target in a new slot (weak: it does not keep the target alive).
  int Watch(RefTargetHandle target);
  BOOL IsRealDependency(ReferenceTarget*) override { return weak ? FALSE : TRUE; }
  int Count(RefMessage message) const;
  std::vector<Entry> log;
  bool weak = true;
  RefResult answer = REF_SUCCEED;

 private:
  std::vector<RefTargetHandle> slots;
};

// A custom attribute: a reference target with parameter blocks, attached to another object.
class CustAttrib : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return CUST_ATTRIB_CLASS_ID; }
  virtual const MCHAR* GetName() { return u""; }
};

// The custom attributes of an object, held as references.
class ICustAttribContainer : public ReferenceTarget {
 public:
  int GetNumCustAttribs() { return int(attribs.size()); }
  CustAttrib* GetCustAttrib(int i) { return i >= 0 && i < GetNumCustAttribs() ? attribs[size_t(i)] : nullptr; }
  void AppendCustAttrib(CustAttrib* ca) { ReplaceReference(GetNumCustAttribs(), ca); }
  void RemoveCustAttrib(int i);
  int NumRefs() override { return GetNumCustAttribs(); }
  RefTargetHandle GetReference(int i) override { return GetCustAttrib(i); }
  void SetReference(int i, RefTargetHandle t) override;
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x5ddb3626, 0x23b708db); }

 private:
  std::vector<CustAttrib*> attribs;
};
