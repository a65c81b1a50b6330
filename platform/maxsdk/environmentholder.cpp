// The scene's environment holder.
#include "platform/maxsdk/environmentholder.h"

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"

namespace {
// Kept until the scene is reset (never destroyed at exit, after the root it refers to).
SceneEnvironmentHolder* holder = nullptr;
}  // namespace

RefTargetHandle SceneEnvironmentHolder::GetReference(int i) { return i == 0 ? root_ : nullptr; }

void SceneEnvironmentHolder::SetReference(int i, RefTargetHandle target) {
  if (i == 0) root_ = target;
}

namespace MaxHost {

SceneEnvironmentHolder* environmentHolder() {
  if (!holder) {
    holder = new SceneEnvironmentHolder();
    holder->ReplaceReference(0, GetCOREInterface()->GetRootNode());
  }
  return holder;
}

void environmentChanged() {
  if (holder) holder->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void resetEnvironmentHolder() {
  if (!holder) return;
  SceneEnvironmentHolder* h = holder;
  holder = nullptr;
  h->DeleteAllRefsToMe();
  h->DeleteAllRefsFromMe();
  delete h;
}

}  // namespace MaxHost
