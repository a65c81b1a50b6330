// The wrapper list, its class descriptor, and the wrapper-list half of the plugin factory's
// records.
#include "plugins/wrapperlist.h"

#include <algorithm>

#include "foundation/debugprint.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hold.h"
#include "platform/maxsdk/node.h"
#include "platform/win32/windows.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"

namespace {

// The list's references are weak: letting go of one must never make the host delete an
// object that only the list was watching (a scene node or a material the user still has).
constexpr BOOL kDeleteOld = FALSE;

// The program's own change of the list: the session is not told of it.
class SuppressScope {
 public:
  explicit SuppressScope(TeskJxWrapperList* list) : list_(list) { list_->suppressDepth = list_->suppressDepth * 2 + 1; }
  ~SuppressScope() { list_->suppressDepth >>= 1; }
  SuppressScope(const SuppressScope&) = delete;
  SuppressScope& operator=(const SuppressScope&) = delete;

 private:
  TeskJxWrapperList* list_;
};

// Suspends the undo system for its life when it is holding: the list's own changes are no
// user action to undo.
class HoldSuspendScope {
 public:
  HoldSuspendScope() : suspended_(theHold.Holding()) {
    if (suspended_) theHold.Suspend();
  }
  ~HoldSuspendScope() {
    if (suspended_) theHold.Resume();
  }
  HoldSuspendScope(const HoldSuspendScope&) = delete;
  HoldSuspendScope& operator=(const HoldSuspendScope&) = delete;

 private:
  bool suspended_;
};

class TeskJxWrapperListClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return new TeskJxWrapperList; }
  const MCHAR* ClassName() override { return u"TeskJxWrapperList"; }
  const MCHAR* InternalName() override { return u"TeskJxWrapperList"; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  Class_ID ClassID() override { return TESKJX_WRAPPER_LIST_CLASS_ID; }
  const MCHAR* Category() override { return u""; }
  // The module this descriptor lives in: the plug-in.
  HINSTANCE HInstance() override {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&getTeskJxWrapperListClassDesc), &module);
    return module;
  }
};

TeskJxWrapperListClassDesc classDesc;

}  // namespace

ClassDesc2* getTeskJxWrapperListClassDesc() { return &classDesc; }

TeskJxWrapperList::~TeskJxWrapperList() { refs.SetCount(0); }

void TeskJxWrapperList::storeSlot(int i, ReferenceTarget* target) {
  ReferenceTarget* old = refs[i];
  if (old == target) return;
  refs[i] = target;
  if (Held* h = old ? held_.find(old) : nullptr) {
    if (--h->count == 0) {
      held_.erase(old);
    } else if (h->first == i) {
      // Another slot holds it too: the next one from here on is its first now.
      int next = i + 1;
      while (next < refs.Count() && refs[next] != old) next++;
      h->first = next;
    }
  }
  if (target) {
    bool added = false;
    Held& h = held_.insert(target, Held{i, 0}, &added);
    h.count++;
    if (!added && i < h.first) h.first = i;
  }
}

int TeskJxWrapperList::firstSlotOf(ReferenceTarget* target) const {
  const Held* h = held_.find(target);
  return h ? h->first : -1;
}

void TeskJxWrapperList::appendSlot(ReferenceTarget* target) {
  SuppressScope suppress(this);
  const int slot = refs.Count();
  // The slots grow by half again, so that a session's additions copy the table a few times
  // rather than once per object.
  if (slot + 1 > refs.Capacity()) refs.Resize(std::max(16, refs.Capacity() + refs.Capacity() / 2));
  refs.SetCount(slot + 1);
  HoldSuspendScope hold;
  ReplaceReference(slot, target, kDeleteOld);
}

void TeskJxWrapperList::DeleteThis() {
  if (wrapperList == this) wrapperList = nullptr;
  TUtils::debugPrintf("[TeskJxWrapperList::DeleteThis] Setting wrapperList to NULL.\n");
  delete this;
}

RefTargetHandle TeskJxWrapperList::GetReference(int i) { return i >= 0 && i < refs.Count() ? refs[i] : nullptr; }

void TeskJxWrapperList::SetReference(int i, RefTargetHandle target) {
  if (i < 0) return;
  if (i >= refs.Count()) refs.SetCount(i + 1);  // new slots are null
  // The slot is stored however the session's handler returns: the host has already moved
  // the dependency.
  struct StoreSlot {
    TeskJxWrapperList* list;
    int i;
    RefTargetHandle target;
    ~StoreSlot() { list->storeSlot(i, target); }
  } store{this, i, target};
  if (suppressDepth != 0 || !currentJxRenderer) return;
  if (target) {
    SessionChangeScope depth;
    if (target->SuperClassID() == BASENODE_CLASS_ID)
      currentJxRenderer->reexportNode(static_cast<INode*>(target), GetCOREInterface()->GetTime(), 1);
    return;
  }
  ReferenceTarget* old = refs[i];
  if (!old || !PluginManagerUtils::global().getRecord(old)) return;
  SessionChangeScope depth;
  if (old->SuperClassID() == BASENODE_CLASS_ID) notifyObjectChanged(nullptr, old);
}

RefResult TeskJxWrapperList::NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                              RefMessage message) {
  if (currentJxRenderer) currentJxRenderer->NotifyRefChanged(changeInt, target, partID, message);
  if (message == REFMSG_TARGET_DELETED) {
    const int slot = firstSlotOf(target);
    if (slot >= 0) storeSlot(slot, nullptr);
  }
  return REF_SUCCEED;
}

void TeskJxWrapperList::clearReferences() {
  HoldSuspendScope hold;
  PluginManagerUtils::global().clear();
  {
    SuppressScope suppress(this);
    // Last slot first: the host drops the newest of a maker's links fastest.
    for (int i = refs.Count() - 1; i >= 0; i--)
      if (refs[i]) ReplaceReference(i, nullptr, kDeleteOld);
  }
  refs.SetCount(0);
  held_.clear();
}

bool PluginManagerUtils::isInWrapperList(ReferenceTarget* object) { return wrapperList && wrapperList->holds(object); }

void PluginManagerUtils::addToWrapperList(ReferenceTarget* object) {
  if (!wrapperList || !object || wrapperList->holds(object)) return;
  wrapperList->appendSlot(object);
}

void PluginManagerUtils::removeFromWrapperList(ReferenceTarget* object) {
  if (!wrapperList || !object) return;
  TeskJxWrapperList* list = wrapperList;
  const int slot = list->firstSlotOf(object);
  if (slot < 0) return;
  {
    SuppressScope suppress(list);
    HoldSuspendScope hold;
    list->ReplaceReference(slot, nullptr, kDeleteOld);
  }
  if (PluginRecord* rec = getRecord(object)) rec->deleted = 1;
}
