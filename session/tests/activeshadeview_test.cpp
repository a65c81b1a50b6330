// The view the host gives the ActiveShade face: a viewport (perspective, parallel, or looking
// through a camera) or a node fills the renderer's view record and the view objects are
// evaluated for; the render view's stereo record comes from the current interactive renderer.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/viewport.h"
#include "session/rendererparams.h"
#include "session/tests/teskjxtest.h"
#include "session/viewhandlers.h"
#include "session/viewparams.h"

namespace {

// Each test gets its own renderer, made after the host base is set up and released before the base
// is torn down, so the renderer never outlives the host state it was created in.
class ActiveShadeViewTest : public TeskJxHostTest {
 protected:
  void SetUp() override {
    TeskJxHostTest::SetUp();
    renderer = createRenderer();
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown checks the pointer before releasing it.
    ASSERT_NE(renderer, nullptr);
  }
  void TearDown() override {
    if (renderer) renderer->DeleteThis();
    TeskJxHostTest::TearDown();
  }
  // Compares the three rotation and scale rows and the translation row element by element, with an
  // absolute tolerance of 1e-4, because inverted matrices rarely match bit for bit.
  static bool same(const Matrix3& a, const Matrix3& b) {
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 3; c++)
        if (std::fabs(a[r][c] - b[r][c]) > 1e-4f) return false;
    return true;
  }
  TeskJxMax* renderer = nullptr;
};

TEST_F(ActiveShadeViewTest, AViewportFillsTheRecordAndTheObjectsView) {
  auto* camera = new HostCamera();
  // Differs from the 0.9 given to each viewport below, so a record holding 0.6 must have taken its
  // field of view from the camera.
  camera->SetFOV(0, 0.6f);
  INode* camNode = placeNode(camera, Point3(0.0f, 0.0f, 40.0f));
  Matrix3 moved(1);
  moved.SetTrans(Point3(3.0f, -2.0f, -50.0f));
  struct Case {
    const char* what;
    bool perspective;
    INode* camera;
    int projType;
    float fov;  // a parallel view's record holds its orthographic width
  } cases[] = {
      {"perspective", true, nullptr, PROJ_PERSPECTIVE, 0.9f},
      // 0.05 units a pixel over 640 pixels: 32 units wide, 400 times 0.08.
      {"parallel", false, nullptr, PROJ_PARALLEL, 0.08f},
      {"through a camera", true, camNode, PROJ_PERSPECTIVE, 0.6f},
  };
  for (const Case& c : cases) {
    // A fresh viewport per case keeps the camera and view type of one case from leaking into
    // another.
    ViewExp vpt;
    vpt.SetSize(640, 480);
    vpt.SetAffineTM(moved);
    vpt.SetFOV(0.9f);
    vpt.SetPerspective(c.perspective);
    vpt.SetScale(0.05f);
    if (c.camera) {
      vpt.SetViewCamera(c.camera);
      vpt.SetViewType(VIEW_CAMERA);
    }
    // Seeds a near clip that the call must overwrite; without it, a value left by the previous
    // case could satisfy the check.
    renderer->viewParams.hither = 5.0f;
    renderer->SetViewExp(&vpt);
    const ViewParams& v = renderer->viewParams;
    EXPECT_EQ(renderer->GetViewExp(), &vpt) << c.what;
    EXPECT_EQ(v.projType, c.projType) << c.what;
    EXPECT_NEAR(v.fov, c.fov, 1e-5f) << c.what;
    EXPECT_EQ(v.hither, kViewNoClipNear) << c.what;
    EXPECT_EQ(v.yon, kViewNoClipFar) << c.what;
    Matrix3 expected = moved;
    // Through a camera, the record follows the node's inverted world transform at time 0, and the
    // viewport's own matrix is not expected there.
    if (c.camera) expected = Inverse(c.camera->GetObjTMAfterWSM(0));
    EXPECT_TRUE(same(v.affineTM, expected)) << c.what;
    // The remembered matrix is compared with what the viewport itself reports, not with the
    // record, since the two may differ when looking through a camera.
    Matrix3 seen;
    vpt.GetAffineTM(seen);
    EXPECT_TRUE(same(renderer->lastViewTM, seen)) << c.what;
    // The objects' view: the interactive image, looking as the record says.
    const MyView& view = renderer->view;
    // The size comes from the interactive image, not from the 640 by 480 viewport.
    EXPECT_EQ(view.screenW, float(TeskJxMax::getImageWidth())) << c.what;
    EXPECT_EQ(view.screenH, float(TeskJxMax::getImageHeight())) << c.what;
    EXPECT_TRUE(same(view.worldToView, v.affineTM)) << c.what;
    EXPECT_EQ(view.projType, c.projType) << c.what;
    EXPECT_EQ(view.fov, v.fov) << c.what;
  }
  // Without a viewport the record stays as it is.
  renderer->viewParams.fov = 0.3f;
  renderer->SetViewExp(nullptr);
  EXPECT_EQ(renderer->viewParams.fov, 0.3f);
}

TEST_F(ActiveShadeViewTest, AViewNodeFillsTheRecordAndANullOneKeepsIt) {
  auto* spot = new HostLight(FSPOT_LIGHT_CLASS_ID, u"Free Spot");
  spot->OldBlock()->SetValue(HostLight::spot_hotsize, 0, 40.0f);
  INode* spotNode = placeNode(spot, Point3(0.0f, 0.0f, 70.0f));
  renderer->SetViewINode(spotNode);
  EXPECT_EQ(renderer->GetViewINode(), spotNode);
  // The light stores its hotspot in degrees and the record holds radians: 40 becomes about 0.698.
  EXPECT_NEAR(renderer->viewParams.fov, 40.0f * float(M_PI) / 180.0f, 1e-5f);
  EXPECT_EQ(renderer->view.fov, renderer->viewParams.fov);
  EXPECT_TRUE(same(renderer->view.worldToView, Inverse(spotNode->GetObjTMAfterWSM(0))));
  // Null clears the stored node, yet the field of view taken from the spot stays at about 0.698.
  renderer->SetViewINode(nullptr);
  EXPECT_EQ(renderer->GetViewINode(), nullptr);
  EXPECT_NEAR(renderer->viewParams.fov, 40.0f * float(M_PI) / 180.0f, 1e-5f);
}

TEST_F(ActiveShadeViewTest, TheRenderViewTakesTheCurrentInteractiveRenderersStereo) {
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::stereo_type, 1);
  p.setInt(jxparams::output_layout, 1);
  p.setInt(jxparams::stereo_focus, 2);
  p.setFloat(jxparams::stereo_eye_distance, 6.5f);
  p.setFloat(jxparams::top_merge_angle, 0.5f);
  p.setFloat(jxparams::bottom_merge_angle, 0.25f);
  const RenderViewStereoSettings own = readStereoParams(renderer, 0);
  // The layout is not the raw parameter: output layout 1 with stereo type 1 reads back as 2, while
  // the focus value 2 passes through unchanged.
  EXPECT_EQ(own.layout, 2);
  EXPECT_EQ(own.focusMethod, 2);
  EXPECT_FLOAT_EQ(own.eyeDistance, 6.5f);
  EXPECT_FLOAT_EQ(own.topMergeAngle, 0.5f);
  EXPECT_FLOAT_EQ(own.bottomMergeAngle, 0.25f);

  Interface* ip = GetCOREInterface();
  // Saved because the loop changes the host's current renderer, which is shared state; it is put
  // back before the fixture releases its own renderer.
  Renderer* before = ip->GetCurrentRenderer(false);
  struct Case {
    const char* what;
    Renderer* current;
    int layout;
    float eyes, top;
  } cases[] = {
      {"interactive renderer", renderer, 2, 6.5f, 0.5f},
      {"none", nullptr, 0, 0.0f, 1.0471976f},
  };
  for (const Case& c : cases) {
    ip->AssignCurRenderer(c.current);
    const RenderViewStereoSettings s = currentStereoParams();
    EXPECT_EQ(s.layout, c.layout) << c.what;
    EXPECT_FLOAT_EQ(s.eyeDistance, c.eyes) << c.what;
    EXPECT_FLOAT_EQ(s.topMergeAngle, c.top) << c.what;
    // The layout doubles as the case switch: 2 expects the 0.25 set above, 0 expects the fallback
    // angle.
    EXPECT_FLOAT_EQ(s.bottomMergeAngle, c.layout ? 0.25f : 1.0471976f) << c.what;
  }
  ip->AssignCurRenderer(before);
}

}  // namespace
