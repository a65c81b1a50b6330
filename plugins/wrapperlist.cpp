// The wrapper list, its class descriptor, and the wrapper-list half of the plugin factory's
// records.
#include "plugins/wrapperlist.h"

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
    Tab<ReferenceTarget*>& refs;
    int i;
    RefTargetHandle target;
    ~StoreSlot() { refs[i] = target; }
  } store{refs, i, target};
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
    for (int i = 0; i < refs.Count(); i++) {
      if (refs[i] == target) {
        refs[i] = nullptr;
        break;
      }
    }
  }
  return REF_SUCCEED;
}

void TeskJxWrapperList::clearReferences() {
  HoldSuspendScope hold;
  PluginManagerUtils::global().clear();
  {
    SuppressScope suppress(this);
    for (int i = 0; i < refs.Count(); i++)
      if (refs[i]) ReplaceReference(i, nullptr, kDeleteOld);
  }
  refs.SetCount(0);
}

bool PluginManagerUtils::isInWrapperList(ReferenceTarget* object) {
  if (!wrapperList) return false;
  for (int i = 0; i < wrapperList->refs.Count(); i++)
    if (wrapperList->refs[i] == object) return true;
  return false;
}

void PluginManagerUtils::addToWrapperList(ReferenceTarget* object) {
  if (!wrapperList || !object || isInWrapperList(object)) return;
  TeskJxWrapperList* list = wrapperList;
  SuppressScope suppress(list);
  int slot = list->refs.Count();
  list->refs.SetCount(slot + 1);
  HoldSuspendScope hold;
  list->ReplaceReference(slot, object, kDeleteOld);
}

void PluginManagerUtils::removeFromWrapperList(ReferenceTarget* object) {
  if (!wrapperList || !object) return;
  TeskJxWrapperList* list = wrapperList;
  int slot = -1;
  for (int i = 0; i < list->NumRefs(); i++) {
    if (list->GetReference(i) == object) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;
  {
    SuppressScope suppress(list);
    HoldSuspendScope hold;
    list->ReplaceReference(slot, nullptr, kDeleteOld);
  }
  if (PluginRecord* rec = getRecord(object)) rec->deleted = 1;
}
