// The wrapper list: a hidden host reference target that holds a reference to every host
// object the exporters made a plugin from, so that the host's change messages for those
// objects reach the session. It writes nothing when the scene is saved.
#pragma once

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/flatpointermap.h"
#include "platform/maxsdk/reference.h"
#include "platform/maxsdk/tab.h"

#define TESKJX_WRAPPER_LIST_CLASS_ID Class_ID(0x31c3df9, 0x31f14790)

class TeskJxWrapperList : public ReferenceTarget {
 public:
  TeskJxWrapperList() = default;
  // Frees the slots.
  ~TeskJxWrapperList() override;

  // Clears the process-wide pointer to the list, then deletes it.
  void DeleteThis() override;
  Class_ID ClassID() override { return TESKJX_WRAPPER_LIST_CLASS_ID; }
  int NumRefs() override { return refs.Count(); }
  // Null for an index out of range.
  RefTargetHandle GetReference(int i) override;
  // Called by the host's reference machinery (ReplaceReference, undo, redo). Unless the
  // program itself is changing the list, a scene node put into a slot is re-exported and a
  // registered scene node taken out of one is handed to the session's pending-change
  // collector. Slots beyond the end are added first.
  void SetReference(int i, RefTargetHandle target) override;
  // Passes every message on to the session's renderer; a deleted target leaves the first
  // slot that holds it. Always REF_SUCCEED.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // Nothing is saved, and the references are weak.
  IOResult Save(ISave*) override { return IO_OK; }
  BOOL IsRealDependency(ReferenceTarget*) override { return FALSE; }
  BOOL ShouldPersistWeakReference(RefTargetHandle) override { return FALSE; }

  // Drops every record of the plugin factory and every reference; the list is left empty.
  void clearReferences();

  // The program's own changes of the list raise it (doubled plus 1) and restore it (shifted
  // right by 1), a nesting count held as a stack of bits; while it is not 0 the session is
  // not told of slot changes.
  int suppressDepth = 0;
  Tab<ReferenceTarget*> refs;

  // Whether a slot holds target, and the first slot that does (-1 for none), without a scan.
  bool holds(ReferenceTarget* target) const { return held_.find(target) != nullptr; }
  int firstSlotOf(ReferenceTarget* target) const;
  // Appends a slot for target (the program's own addition, not told to the session).
  void appendSlot(ReferenceTarget* target);

 private:
  // Puts target into slot i (which exists), keeping the index of held targets right.
  void storeSlot(int i, ReferenceTarget* target);

  // Every target the slots hold: the lowest slot that holds it and how many slots do. A target
  // held twice only comes from the host's own slot changes (undo); the common case is one.
  struct Held {
    int first;
    int count;
  };
  FlatPointerMap<ReferenceTarget*, Held> held_;
};

// The class descriptor of the wrapper list (the plug-in library's second class).
ClassDesc2* getTeskJxWrapperListClassDesc();
