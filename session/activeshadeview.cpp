// The view the host gives the ActiveShade face: a node to look from, or a viewport. Either
// fills the renderer's view record and the view that the scene's objects are evaluated for.
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/viewport.h"
#include "session/teskjxmax.h"
#include "session/viewparams.h"

namespace {

// The width in pixels over which a viewport's scale is given: the record's orthographic width
// is the viewport's world width divided by it (the render view's width is 400 times it).
constexpr float kOrthoScalePixels = 400.0f;

// The view objects are evaluated for: the interactive image, looking as the record says.
void fillView(TeskJxMax& r) {
  MyView& v = r.view;
  v.screenW = float(TeskJxMax::getImageWidth());
  v.screenH = float(TeskJxMax::getImageHeight());
  v.worldToView = r.viewParams.affineTM;
  v.projType = r.viewParams.projType;
  v.fov = r.viewParams.fov;
  v.pixelSize = 1.0f;
  v.flags = 1;
}

// The viewport's pixels per world unit over kOrthoScalePixels pixels.
float viewportScale(ViewExp& vpt) {
  const float worldWidth = vpt.GetVPWorldWidth(Point3(0.0f, 0.0f, 0.0f));
  return worldWidth > 0.0f ? kOrthoScalePixels / worldWidth : 0.0f;
}

}  // namespace

void TeskJxMax::SetViewINode(INode* node) {
  viewNode = node;
  if (!node) return;
  try {
    if (readViewParams(node, viewParams, GetCOREInterface()->GetTime())) fillView(*this);
  } catch (...) {
    // The host's call lets nothing out; the view stays as it was.
  }
}

void TeskJxMax::SetViewExp(ViewExp* vpt) {
  viewExp = vpt;
  if (!vpt) return;
  try {
    if (INode* camera = vpt->GetViewCamera()) {
      readViewParams(camera, viewParams, GetCOREInterface()->GetTime());
    } else {
      ViewParams& v = viewParams;
      vpt->GetAffineTM(v.affineTM);
      v.prevAffineTM = v.affineTM;
      v.projType = vpt->IsPerspView() ? PROJ_PERSPECTIVE : PROJ_PARALLEL;
      // A parallel view's record holds its orthographic width where a perspective one holds
      // its field of view.
      const float scale = v.projType == PROJ_PARALLEL ? viewportScale(*vpt) : 0.0f;
      v.fov = scale > 0.0f ? 1.0f / scale : vpt->GetFOV();
      v.hither = kViewNoClipNear;
      v.yon = kViewNoClipFar;
    }
    vpt->GetAffineTM(lastViewTM);
    fillView(*this);
  } catch (...) {
    // As above.
  }
}
