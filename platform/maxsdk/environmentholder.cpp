// The scene's environment holder.
#include "platform/maxsdk/environmentholder.h"

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"

namespace {
// Kept until the scene is reset (never destroyed at exit, after the root it refers to).
SceneEnvironmentHolder* holder = nullptr;
}  // namespace

RefTargetHandle SceneEnvironmentHolder::GetReference(int i) { return i == 0 ? root_ : i == 1 ? settings_ : nullptr; }

void SceneEnvironmentHolder::SetReference(int i, RefTargetHandle target) {
  if (i == 0) root_ = target;
  if (i == 1) settings_ = target;
}

namespace MaxHost {

SceneEnvironmentHolder* environmentHolder() {
  if (!holder) {
    holder = new SceneEnvironmentHolder();
    holder->ReplaceReference(0, GetCOREInterface()->GetRootNode());
    holder->ReplaceReference(1, new SceneEnvironmentSettings());
  }
  return holder;
}

// The message starts at the settings rather than the holder, because the holder's NotifyRefChanged
// passes on only what comes from the settings and stops changes of the root.
void environmentChanged() {
  if (holder && holder->Settings()) holder->Settings()->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void resetEnvironmentHolder() {
  if (!holder) return;
  SceneEnvironmentHolder* h = holder;
  // Cleared first, so a call to environmentChanged during the teardown finds no holder.
  holder = nullptr;
  // Fetched before the references are dropped, since that empties settings_. AutoDelete deletes
  // nothing in either class, so both objects need an explicit delete.
  ReferenceTarget* settings = h->Settings();
  h->DeleteAllRefsToMe();
  h->DeleteAllRefsFromMe();
  delete h;
  if (settings) {
    settings->DeleteAllRefsToMe();
    delete settings;
  }
}

}  // namespace MaxHost
