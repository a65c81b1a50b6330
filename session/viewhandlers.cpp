// Reference messages of the view's camera object, view node and camera settings block.
#include "session/viewhandlers.h"

#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"
#include "session/viewchanges.h"
#include "session/viewparams.h"

namespace {

// The mouse manager's report of a drag: its mode and state, and the button flag that marks
// a click rather than a drag.
constexpr int kMouseDragMode = 1, kMouseDragState = 2;
constexpr DWORD kMouseClickFlag = 0x10;
// The geometry and topology parts, and the part a node's transform change carries besides
// the host's transform part.
constexpr PartID kPartGeomTopo = 3, kPartNodeTransform = 0x1000;
constexpr float kMonoMergeAngle = 1.0471976f;  // pi/3

// A change that waits while an edit runs (in the record's deferred-change bit) and is applied
// when the edit ends.
bool editGated(RefMessage message, PartID part, PluginRecord* record, bool holdBack) {
  if (message == REFMSG_CHANGE && part == PART_ALL) {
    if (!holdBack) return true;
    record->pendingFlags |= 1;
    return false;
  }
  if (message == REFMSG_END_EDIT && (record->pendingFlags & 1)) {
    record->pendingFlags &= ~1;
    return true;
  }
  return false;
}

// The view lost its camera (the camera object or the view node is being deleted): the
// camera settings follow the viewport's field of view and the camera is dropped at the flush.
void viewLostCamera(TeskJxMax* r) {
  updateCameraSettings(r, nullptr, 0);
  r->updateCameraPlugin(nullptr, false);
}

}  // namespace

RenderViewStereoSettings readStereoParams(TeskJxMax* r, TimeValue t) {
  RenderViewStereoSettings stereo;
  stereo.layout = r->getStereoLayout();
  if (IParamBlock2* pb = r->pblock) {
    using namespace jxparams;
    stereo.focusMethod = pb->GetInt(stereo_focus, t);
    stereo.eyeDistance = pb->GetFloat(stereo_eye_distance, t);
    stereo.topMergeAngle = pb->GetFloat(top_merge_angle, t);
    stereo.bottomMergeAngle = pb->GetFloat(bottom_merge_angle, t);
  }
  return stereo;
}

RenderViewStereoSettings currentStereoParams() {
  Interface* ip = GetCOREInterface();
  Renderer* current = ip->GetCurrentRenderer(false);
  if (current && current->ClassID() == INTERACTIVE_RENDERER_CLASS_ID)
    return readStereoParams(static_cast<TeskJxMax*>(current), ip->GetTime());
  RenderViewStereoSettings mono;
  mono.topMergeAngle = mono.bottomMergeAngle = kMonoMergeAngle;
  return mono;
}

bool mouseDragInProgress() {
  MouseManager* mouse = GetCOREInterface()->GetMouseManager();
  return mouse && mouse->GetMouseMode() == kMouseDragMode && mouse->GetMouseState() == kMouseDragState &&
         !(mouse->ButtonFlags() & kMouseClickFlag);
}

void cameraObjectMessage(TeskJxMax* r, RefMessage message, PartID part, PluginRecord* record, ReferenceTarget* target,
                         int editingParams) {
  if (message == REFMSG_TARGET_DELETED) {
    viewLostCamera(r);
    // The caller deletes the object's plugin now or at the flush: it is not dropped twice.
    forgetDroppedCamera(target);
    return;
  }
  if (!editGated(message, part, record, editingParams || mouseDragInProgress())) return;
  updateCameraSettings(r, r->cameraNode, 0);
  r->updateCameraPlugin(r->cameraNode, false);
}

void renderViewMessage(TeskJxMax* r, RefMessage message, PartID part, ReferenceTarget* target) {
  if (message == REFMSG_TARGET_DELETED) {
    // The caller deletes the render view of the node; the viewport's makes it again.
    viewLostCamera(r);
    updateRenderView(r, nullptr, 0);
    return;
  }
  const bool viewPart = part == PART_ALL || part == kPartGeomTopo || part == kPartNodeTransform || part == PART_TM;
  if (message != REFMSG_CHANGE || !viewPart || target != r->cameraNode) return;
  INode* node = r->cameraNode;
  const TimeValue now = GetCOREInterface()->GetTime();
  node->EvalWorldState(now, TRUE);
  Matrix3 tm = node->GetObjTMAfterWSM(now);
  tm.NoScale();
  const bool changed = cameraChanged(r->viewParams, node, Inverse(tm));
  updateCameraSettings(r, node, 0);
  r->updateCameraPlugin(node, false);
  if (changed) updateRenderView(r, node, 0);
  // The node and its target evaluate anew for the next export.
  SessionChangeScope updating;
  node->InvalidateWS();
  if (INode* aim = node->GetTarget()) aim->InvalidateWS();
}

void cameraSettingsBlockMessage(TeskJxMax* r, RefMessage message, PartID part, PluginRecord* record,
                                int editingParams) {
  if (editGated(message, part, record, editingParams != 0)) updateCameraSettings(r, r->cameraNode, 0);
}
