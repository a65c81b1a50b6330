// ActiveShade session hand-over of the host stand-in.
#include "platform/maxsdk/activeshade.h"

#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"

// Runs one interactive render session at a time through the renderer's IInteractiveRender face.
// Start connects that face to the window, bitmap, scene and callbacks before BeginSession, and
// Stop calls EndSession before it takes them down. A non-null face_ marks a running session, so a
// second Start fails and a repeated Stop does nothing, which lets the destructor call Stop
// unconditionally.
ActiveShadeHost::~ActiveShadeHost() { Stop(); }

bool ActiveShadeHost::Start(Renderer* renderer, INode* viewNode, DefaultLight* lights, int numLights, int bitmapType) {
  if (face_ || !renderer) return false;
  auto* face = static_cast<IInteractiveRender*>(renderer->GetInterface(ULONG(I_RENDER_ID)));
  if (!face) return false;
  Interface* ip = GetCOREInterface();
  ip->AssignRenderer(RS_IReshade, renderer);
  renderer_ = renderer;
  face_ = face;

  BitmapInfo bi;
  bi.SetWidth(static_cast<WORD>(ip->GetRendWidth()));
  bi.SetHeight(static_cast<WORD>(ip->GetRendHeight()));
  bi.SetType(bitmapType);
  bitmap_ = TheManager->Create(&bi);
  if (bitmap_) bitmap_->SetWindow(ip->GetActiveShadeHWnd());
  mgr_.SetHWnd(ip->GetActiveShadeHWnd());
  mgr_.SetActive(true);

  face->SetOwnerWnd(ip->GetActiveShadeHWnd());
  face->SetIIRenderMgr(&mgr_);
  face->SetBitmap(bitmap_);
  face->SetSceneINode(ip->GetRootNode());
  face->SetUseViewINode(viewNode != nullptr);
  if (viewNode)
    face->SetViewINode(viewNode);
  else
    face->SetViewExp(&GetCOREInterface14()->GetActiveViewExp());
  Box2 region;
  region.SetEmpty();
  face->SetRegion(region);
  face->SetDefaultLights(lights, numLights);
  face->SetProgressCallback(&progress_);
  face->BeginSession();
  return true;
}

void ActiveShadeHost::Stop() {
  if (!face_) return;
  face_->EndSession();
  face_ = nullptr;
  mgr_.SetActive(false);
  Interface* ip = GetCOREInterface();
  if (ip->GetRenderer(RS_IReshade, false) == renderer_) ip->AssignRenderer(RS_IReshade, nullptr);
  renderer_ = nullptr;
  // After ReleaseBitmap the caller owns the bitmap, so only an unreleased one is deleted here.
  // This waits until after EndSession because the face was given the same pointer.
  if (bitmap_ && !released_) bitmap_->DeleteThis();
  bitmap_ = nullptr;
  released_ = false;
}
