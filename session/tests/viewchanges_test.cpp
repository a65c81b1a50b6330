// The view of a running session: the comparison of view transforms, the projection to image
// pixels, and a moved viewport reaching the render view at the next flush while the camera
// plugin stays as it is.
#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/viewport.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/viewchanges.h"
#include "session/tests/sessionfixture.h"

namespace {

TEST(ViewTransformChanged, RotationAndTranslationThresholds) {
  struct Case {
    const char* what;
    Point3 row0;
    Point3 transA, transB;
    bool changed;
  } cases[] = {
      {"same", {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},
      {"rotation within 1e-5", {1.000009f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},
      {"rotation beyond 1e-5", {1.00002f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true},
      {"small move near the origin", {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {5e-5f, 0.0f, 0.0f}, false},
      {"move near the origin", {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {2e-4f, 0.0f, 0.0f}, true},
      // The translation test is relative to the distance from the origin.
      {"same move far away", {1.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f}, {1000.002f, 0.0f, 0.0f}, false},
      {"larger move far away", {1.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f}, {1000.5f, 0.0f, 0.0f}, true},
  };
  for (const Case& c : cases) {
    Matrix3 a(1), b(1);
    b.SetRow(0, c.row0);
    a.SetTrans(c.transA);
    b.SetTrans(c.transB);
    EXPECT_EQ(viewTransformChanged(a, b), c.changed) << c.what;
    EXPECT_EQ(viewTransformChanged(b, a), c.changed) << c.what << " (swapped)";
  }
}

class SessionViewTest : public sessiontest::SessionTest {
 protected:
  void startRendering() {
    loadLibrariesOnce();
    ASSERT_TRUE(host.Start(renderer));
    ASSERT_TRUE(waitFor([&] { return renderer->renderStarted && renderer->imageCompleted; }));
  }
  TUtils::TeskPlugin* renderView() { return PluginManagerUtils::global().getPlugin("renderView"); }
  std::string paramText(TUtils::TeskPlugin* p, const char* name) {
    theJxRenderer().lockScene();
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    std::string text = param ? TUtils::formatParamValue(param, PluginManagerUtils::global()) : "absent";
    theJxRenderer().unlockScene();
    return text;
  }
  static bool flushed() {
    flushPendingChanges();
    return waitFor([] { return !PendingSceneChanges::global().anyPending(); });
  }
};

TEST_F(SessionViewTest, PointsProjectToImagePixelsInPerspectiveAndOrthographicViews) {
  // Without a bitmap the image is 640 x 480 with square pixels.
  TeskJxMax* r = renderer;
  ASSERT_EQ(r->bitmap, nullptr);
  struct Case {
    int projType;
    float fov;
    Point3 p;
    float x, y;
  } cases[] = {
      // On the axis: the centre.
      {PROJ_PERSPECTIVE, 1.5707964f, {0, 0, -10}, 320, 240},
      // 90 degrees: s = -320; a point at x = z / 2 lands a quarter width off the centre.
      {PROJ_PERSPECTIVE, 1.5707964f, {5, 0, -10}, 480, 240},
      {PROJ_PERSPECTIVE, 1.5707964f, {0, 5, -10}, 320, 80},
      // The orthographic width 1 (x 400) over 640 pixels: 1.6 pixels a unit.
      {PROJ_PARALLEL, 1.0f, {100, 50, -3}, 480, 160},
  };
  for (const Case& c : cases) {
    r->viewParams.projType = c.projType;
    r->viewParams.fov = c.fov;
    Point2 out;
    projectToImage(r, out, c.p);
    EXPECT_NEAR(out.x, c.x, 1e-3) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_NEAR(out.y, c.y, 1e-3) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
}

TEST_F(SessionViewTest, AMovedViewportReachesTheRenderViewAtTheNextFlush) {
  startRendering();
  TUtils::TeskPlugin* view = renderView();
  ASSERT_NE(view, nullptr);
  const std::string before = paramText(view, "transform");
  const int commits = sceneCommits();

  ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
  Matrix3 moved;
  vpt.GetAffineTM(moved);
  moved.SetTrans(moved.GetTrans() + Point3(0.0f, 0.0f, -7.0f));
  vpt.SetAffineTM(moved);
  GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime());
  // Recorded: the camera settings and the render view, no camera plugin.
  const uint32_t dirty = PendingSceneChanges::global().dirty;
  EXPECT_TRUE(dirty & PendingSceneChanges::kDirtyRenderView);
  EXPECT_TRUE(dirty & PendingSceneChanges::kDirtyCameraSettings);
  EXPECT_FALSE(dirty & PendingSceneChanges::kDirtyCameraObject);
  ASSERT_TRUE(flushed());
  EXPECT_NE(paramText(renderView(), "transform"), before);
  EXPECT_EQ(sceneCommits(), commits + 1);

  // A redraw without a move changes nothing.
  GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime());
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  host.Stop();
  expectCleanEnd();
}

TEST_F(SessionViewTest, ASwitchFromCameraToUserViewIsFollowedOnlyWithTheActiveViewOn) {
  // A camera view at the start.
  auto* cam = new HostCamera(Class_ID(LOOKAT_CAM_CLASS_ID, 0), u"Target Camera");
  INode* camNode = new INode();
  camNode->SetName(u"cam");
  camNode->SetObjectRef(cam);
  GetCOREInterface()->GetRootNode()->AttachChild(camNode);
  ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
  vpt.SetViewCamera(camNode);
  vpt.SetViewType(VIEW_CAMERA);
  startRendering();
  ASSERT_EQ(renderer->recordedViewType, VIEW_CAMERA);

  for (bool activeView : {false, true}) {
    MaxHost::setUseActiveView(activeView);
    vpt.SetViewType(VIEW_PERSP_USER);
    vpt.SetViewCamera(nullptr);
    Matrix3 tm(1);
    tm.SetTrans(Point3(activeView ? 3.0f : 2.0f, 0.0f, -5.0f));
    vpt.SetAffineTM(tm);
    GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime());
    EXPECT_EQ((PendingSceneChanges::global().dirty & PendingSceneChanges::kDirtyRenderView) != 0, activeView)
        << "use active view " << activeView;
  }
  ASSERT_TRUE(flushed());
  host.Stop();
  MaxHost::setUseActiveView(true);
  vpt.SetViewType(VIEW_PERSP_USER);
  vpt.SetAffineTM(Matrix3(1));
  expectCleanEnd();
  camNode->DeleteMe();
}

}  // namespace
