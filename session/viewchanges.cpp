// View changes of a running session: the redraw and viewport-change handlers, the view
// updates they record and the flush applies, and the view comparisons.
#include "session/viewchanges.h"

#include <cmath>
#include <vector>

#include "export/scene/pendingchanges.h"
#include "export/scene/renderview.h"
#include "foundation/debugprint.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "session/corerenderer.h"
#include "session/pluginupdate.h"
#include "session/sessionsettings.h"
#include "session/sessionsetup.h"
#include "session/teskjxmax.h"
#include "session/viewhandlers.h"
#include "session/viewparams.h"

namespace {

// The view types the session tells apart: a user's perspective view and a camera's.
constexpr int kUserView = VIEW_PERSP_USER;
constexpr int kCameraView = VIEW_CAMERA;

void markView(uint32_t bits) { PendingSceneChanges::global().dirty |= bits; }

// The render view and camera settings follow the renderer's view record: its viewport's
// field of view without a node, what the camera or light gives now with one.
void readViewRecord(TeskJxMax* r, INode* viewNode) {
  if (viewNode)
    readViewParams(viewNode, r->viewParams, GetCOREInterface()->GetTime());
  else if (r->viewExp)
    r->viewParams.fov = r->viewExp->GetFOV();
}

}  // namespace

bool viewTransformChanged(const Matrix3& a, const Matrix3& b) {
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      if (std::fabs(a[row][col] - b[row][col]) > 1e-5f) return true;
  const Point3 ta = a.GetTrans(), tb = b.GetTrans();
  const double dx = double(ta.x) - tb.x, dy = double(ta.y) - tb.y, dz = double(ta.z) - tb.z;
  const double lengthA = double(ta.x) * ta.x + double(ta.y) * ta.y + double(ta.z) * ta.z;
  return (dx * dx + dy * dy + dz * dz) / (lengthA + 1.0) > 1e-8;
}

void projectToImage(TeskJxMax* r, Point2& out, const Point3& p) {
  float width = 640.0f, height = 480.0f, aspect = 1.0f;
  if (Bitmap* bm = r->bitmap) {
    if (bm->Storage()) {
      width = float(bm->Width());
      height = float(bm->Height());
      aspect = bm->Aspect();
    } else {
      width = height = aspect = 0.0f;
    }
  }
  const ViewParams& v = r->viewParams;
  if (v.projType == PROJ_PERSPECTIVE) {
    const float s = -(1.0f / std::tan(v.fov * 0.5f)) * width * 0.5f;
    const float z = p.z == 0.0f ? 1e-6f : p.z;
    out.x = s * p.x / z + width * 0.5f;
    out.y = -(s * aspect) * p.y / z + height * 0.5f;
  } else {
    // The record's field of view holds the orthographic width of a parallel view.
    const float s = width / (v.fov * 400.0f);
    out.x = s * p.x + width * 0.5f;
    out.y = -(s * aspect) * p.y + height * 0.5f;
  }
}

void updateCameraSettings(TeskJxMax* r, INode* viewNode, int apply) {
  readViewRecord(r, viewNode);
  if (!apply) {
    markView(PendingSceneChanges::kDirtyCameraSettings);
    return;
  }
  PendingSceneChanges::global().dirty &= ~PendingSceneChanges::kDirtyCameraSettings;
  SessionChangeScope updating;
  exportSessionCameraSettings(r);
}

void updateRenderView(TeskJxMax* r, INode* viewNode, int apply) {
  readViewRecord(r, viewNode);
  if (!apply) {
    markView(PendingSceneChanges::kDirtyRenderView);
    r->cameraNode = viewNode;
    return;
  }
  const RenderViewStereoSettings stereo = currentStereoParams();
  SessionChangeScope updating;
  PendingSceneChanges::global().dirty &= ~PendingSceneChanges::kDirtyRenderView;
  TUtils::TeskPlugin* plugin = exportSessionRenderView(r, stereo);
  if (plugin) PluginManagerUtils::global().rescanPlugin(plugin, false);
}

// The scene camera of the view. With a node, apply exports its plugin again (the engine
// renders through it; a camera that gives no plugin any more loses the old one); recording
// marks it for the flush. Without a node, recording drops the current camera for the flush,
// and apply deletes every camera dropped since the last flush. A camera plugin that appears
// or disappears changes the colour mapping, which reads it.
void TeskJxMax::updateCameraPlugin(INode* node, bool apply) {
  PendingSceneChanges& pending = PendingSceneChanges::global();
  SessionChangeScope updating;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  if (node) {
    Object* object = node->EvalWorldState(GetCOREInterface()->GetTime(), TRUE).obj;
    if (!apply) {
      markView(PendingSceneChanges::kDirtyCameraObject);
    } else {
      pending.dirty &= ~PendingSceneChanges::kDirtyCameraObject;
      const SessionSetupSlots& slots = sessionSetupSlots();
      TUtils::TeskPlugin* made = slots.exportPhysicalCamera ? slots.exportPhysicalCamera(this, node) : nullptr;
      // The engine always gets the result, so that it never keeps a camera plugin that was
      // deleted.
      theJxRenderer().setCameraPlugin(made);
      if (made) {
        replaceUpdatedPlugin(cameraPlugin, made);
      } else if (cameraPlugin) {
        deleteObjectPlugin(cameraPlugin,
                           cameraObject && factory.isInWrapperList(cameraObject) ? cameraObject : nullptr);
      }
      if ((made == nullptr) != (cameraPlugin == nullptr)) environmentSettingsChanged(this, kCategoryColorMapping);
      cameraPlugin = made;
    }
    cameraNode = node;
    cameraObject = object;
    return;
  }
  if (!apply) {
    markView(PendingSceneChanges::kDirtyCameraObject);
    if (cameraPlugin) pending.droppedCameras.push_back({cameraPlugin, cameraObject});
  } else {
    pending.dirty &= ~PendingSceneChanges::kDirtyCameraObject;
    const std::vector<PendingSceneChanges::DroppedCamera> dropped = std::move(pending.droppedCameras);
    pending.droppedCameras.clear();
    for (const PendingSceneChanges::DroppedCamera& d : dropped) {
      if (d.plugin == cameraPlugin) cameraPlugin = nullptr;
      if (factory.getPluginInfo(d.plugin))
        deleteObjectPlugin(d.plugin, d.object && factory.isInWrapperList(d.object) ? d.object : nullptr);
    }
    // As above.
    theJxRenderer().setCameraPlugin(nullptr);
    if (!dropped.empty()) environmentSettingsChanged(this, kCategoryColorMapping);
  }
  cameraPlugin = nullptr;
  cameraNode = nullptr;
  cameraObject = nullptr;
}

void forgetDroppedCamera(ReferenceTarget* object) {
  auto& dropped = PendingSceneChanges::global().droppedCameras;
  std::erase_if(dropped, [object](const PendingSceneChanges::DroppedCamera& d) { return d.object == object; });
}

void applyPendingViewUpdates(TeskJxMax* r) {
  const uint32_t dirty = PendingSceneChanges::global().dirty;
  if (!(dirty & PendingSceneChanges::kDirtyViewMask)) return;
  // The view record as it is now; the camera settings adapt it before the render view is made.
  getRenderViewParams(r->cameraNode, r->viewExp, GetCOREInterface()->GetTime(), r->viewParams);
  if (dirty & PendingSceneChanges::kDirtyCameraSettings) updateCameraSettings(r, r->cameraNode, 1);
  if (dirty & PendingSceneChanges::kDirtyCameraObject) r->updateCameraPlugin(r->cameraNode, true);
  if (dirty & PendingSceneChanges::kDirtyRenderView) updateRenderView(r, r->cameraNode, 1);
}

void recordSessionView(TeskJxMax* r) {
  r->recordedViewType = r->viewExp ? r->viewExp->GetViewType() : -1;
  if (r->viewExp) r->viewExp->GetAffineTM(r->lastViewTM);
}

void onRedrawViews(TeskJxMax* r, Interface* ip) {
  if (!r || !ip || r->productionMode || activeRenderer != r || !r->sessionStarted) return;
  try {
    ViewExp& vpt = ip->GetActiveViewExp();
    if (!vpt.IsAlive()) return;
    const int type = vpt.GetViewType();
    Matrix3 tm;
    vpt.GetAffineTM(tm);
    if (!viewTransformChanged(tm, r->lastViewTM)) return;
    const bool sameType = type == r->recordedViewType && type != kCameraView;
    const bool cameraToUser = r->recordedViewType == kCameraView && type == kUserView && ip->GetUseActiveView();
    if (!sameType && !cameraToUser) return;
    r->viewParams.affineTM = tm;
    updateCameraSettings(r, r->cameraNode, 0);
    updateRenderView(r, r->cameraNode, 0);
    if (!changesDeferred()) applyPendingViewUpdates(r), commitSceneChanges(r, 1, 0);
    r->lastViewTM = tm;
  } catch (...) {
    TUtils::debugPrintf("[TkJRedrawViews::proc] The view change could not be followed.\n");
  }
}

void onViewportChanged(TeskJxMax* r) {
  Interface* ip = GetCOREInterface();
  if (!r || !ip->GetUseActiveView()) return;
  ViewExp& vpt = ip->GetActiveViewExp();
  if (!vpt.IsAlive()) return;
  const int type = vpt.GetViewType();
  if (type != r->recordedViewType) {
    const bool userCamera = (type == kUserView && r->recordedViewType == kCameraView) ||
                            (type == kCameraView && r->recordedViewType == kUserView);
    if (!userCamera) return;
  }
  Matrix3 tm;
  vpt.GetAffineTM(tm);
  INode* camera = vpt.GetViewCamera();
  if (camera != r->cameraNode) {
    // A camera view looks through the camera; a user view through the viewport.
    if (!camera) r->SetViewExp(&vpt);
    r->recordedViewType = type;
    updateCameraSettings(r, camera, 0);
    r->updateCameraPlugin(camera, false);
    updateRenderView(r, camera, 0);
  } else if (!camera && (viewTransformChanged(r->viewParams.affineTM, tm) ||
                         std::fabs(r->viewParams.fov - vpt.GetFOV()) > 1e-5f)) {
    r->SetViewExp(&vpt);
    updateCameraSettings(r, nullptr, 0);
    r->updateCameraPlugin(nullptr, false);
    updateRenderView(r, nullptr, 0);
  } else {
    return;
  }
  r->viewParams.affineTM = tm;
  r->lastViewTM = tm;
  if (!changesDeferred()) applyPendingViewUpdates(r), commitSceneChanges(r, 1, 0);
}

TUtils::TeskPlugin* exportSessionRenderView(TeskJxMax* r, const RenderViewStereoSettings& stereo) {
  if (!r->cameraNode && !r->viewExp) return nullptr;
  NodeUpdateFlags flags;
  flags.nodeFlags = NodeUpdateFlags::kReplace;
  flags.setLevel(1);
  flags.partFlags = NodeUpdateFlags::kFullExportParts;
  return exportRenderView(r->viewParams, r->cameraNode, flags, nullptr, stereo);
}
