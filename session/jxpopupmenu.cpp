// The renderer's frame-buffer popup menu.
#include "session/jxpopupmenu.h"

#include "export/scene/pendingchanges.h"
#include "platform/core/jxengine.h"
#include "session/teskjxmax.h"

// Passes each menu operation on to the renderer or its engine control and does nothing, or returns
// null, while there is none; markChanged instead writes straight to the global pending changes.
void JxCustomPopupMenu::setPaused(bool pause) {
  paused = pause;
  if (renderer && renderer->engineControl) renderer->engineControl->setPaused(pause);
}

void JxCustomPopupMenu::reinitialize() {
  if (renderer && renderer->engineControl) renderer->engineControl->resumeProgress();
}

void JxCustomPopupMenu::markChanged(int bits) {
  PendingSceneChanges& pending = PendingSceneChanges::global();
  // The old view bits are cleared first, so a call replaces them: bits 5 goes in as 5 << 6 = 320.
  pending.dirty = (pending.dirty & ~PendingSceneChanges::kDirtyViewMask) | ((static_cast<uint32_t>(bits) & 7u) << 6);
}

INode* JxCustomPopupMenu::pickNode(int x, int y, double* depth) {
  return renderer ? renderer->pickNode(x, y, depth) : nullptr;
}

INode* JxCustomPopupMenu::getCameraNode() { return renderer ? renderer->cameraNode : nullptr; }

void JxCustomPopupMenu::showMessage(const char* text) {
  if (!renderer || !text) return;
  renderer->logMessage(MSTR::FromUTF8(text).data(), 1, 0, 1, -1, 0);
}
