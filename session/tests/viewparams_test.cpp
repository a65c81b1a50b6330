// The view record of the node the image is rendered from: a camera's clipping, field of view
// and environment range, a light's beam as the view, other objects keeping the record's view;
// and when a camera counts as changed.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/viewport.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/object.h"
#include "session/viewparams.h"

namespace {

// Nodes of a camera (scaled), a free spot, a directional light and a mesh object, each placed
// and turned.
class ViewParamsTest : public ::testing::Test {
 protected:
  // The slot of each node matters, since node() maps its names to these indexes: 0 camera, 1 free
  // spot, 2 directional light, 3 box.
  void SetUp() override {
    camera = new HostCamera();
    camera->SetFOV(0, 40.0f * float(M_PI) / 180.0f);
    spot = new HostLight(FSPOT_LIGHT_CLASS_ID, u"Free Spot");
    // The hotspot is in degrees, unlike the camera's field of view in radians. Aspect 4 makes its
    // square root exactly 2, the factor of the rectangular case in the light test.
    spot->OldBlock()->SetValue(HostLight::spot_hotsize, 0, 30.0f);
    spot->OldBlock()->SetValue(HostLight::spot_aspect, 0, 4.0f);
    // Only the camera is scaled, so a view that kept the node's scale would fail the comparison
    // with unscaledView().
    nodes[0] = place(camera, Point3(0.0f, -100.0f, 20.0f), 2.0f);
    nodes[1] = place(spot, Point3(10.0f, 0.0f, 50.0f), 1.0f);
    nodes[2] = place(new HostLight(DIR_LIGHT_CLASS_ID, u"Directional"), Point3(0.0f, 0.0f, 80.0f), 1.0f);
    nodes[3] = place(new HostGeomObject(BOX_CLASS_ID, u"Box"), Point3(5.0f, 5.0f, 5.0f), 1.0f);
  }
  // The scene goes with its nodes and their objects.
  void TearDown() override { MaxHost::reset(); }
  INode* place(Object* object, const Point3& at, float scale) {
    INode* n = new INode();
    n->SetObjectRef(object);
    Matrix3 tm = RotateXMatrix(1.2f);
    tm.Scale(Point3(scale, scale, scale));
    // Set last, so the node stands exactly at the given point whatever the rotation and scale
    // before it.
    tm.SetTrans(at);
    n->SetNodeTM(0, tm);
    GetCOREInterface()->GetRootNode()->AttachChild(n);
    return n;
  }
  INode* node(const char* name) {
    const std::string n = name;
    // Any name other than the first three gives the box, a misspelt one included.
    return nodes[n == "Cam" ? 0 : n == "Spot" ? 1 : n == "Sun" ? 2 : 3];
  }
  // The inverse of the node's unscaled object transform.
  Matrix3 unscaledView(INode* n) {
    Matrix3 tm = n->GetObjTMAfterWSM(0);
    // The scale has to go before the inversion: the camera's factor 2 would otherwise come back as
    // 0.5 in the view's axes.
    tm.NoScale();
    return Inverse(tm);
  }
  static bool same(const Matrix3& a, const Matrix3& b) {
    // Row 3 is the translation, held to the same absolute tolerance as the axes.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 3; c++)
        if (std::fabs(a[r][c] - b[r][c]) > 1e-4f) return false;
    return true;
  }
  // Kept so that tests can edit the objects after placing them; the nodes hold them, and the
  // pointers are dead once TearDown has reset the host.
  HostCamera* camera = nullptr;
  HostLight* spot = nullptr;
  INode* nodes[4] = {};
};

TEST_F(ViewParamsTest, ACameraGivesItsClippingFieldOfViewAndRange) {
  ViewParams record;
  ASSERT_TRUE(readViewParams(node("Cam"), record, 0));
  EXPECT_TRUE(same(record.affineTM, unscaledView(node("Cam"))));
  EXPECT_NEAR(record.fov, 40.0f * float(M_PI) / 180.0f, 1e-5f);
  EXPECT_EQ(record.hither, kViewNoClipNear);
  EXPECT_EQ(record.yon, kViewNoClipFar);
  EXPECT_EQ(record.projType, PROJ_PERSPECTIVE);

  camera->Block()->SetValue(HostCamera::manual_clip, 0, 1);
  camera->Block()->SetValue(HostCamera::near_clip, 0, 5.0f);
  camera->Block()->SetValue(HostCamera::far_clip, 0, 900.0f);
  camera->Block()->SetValue(HostCamera::far_env, 0, 250.0f);
  // Read into the same record, so the no-clip values of the first read have to be replaced.
  ASSERT_TRUE(readViewParams(node("Cam"), record, 0));
  EXPECT_EQ(record.hither, 5.0f);
  EXPECT_EQ(record.yon, 900.0f);
  EXPECT_EQ(record.farRange, 250.0f);
}

TEST_F(ViewParamsTest, ALightLooksAlongItsBeam) {
  struct Case {
    int shape;
    float fov;  // 2 atan(tan(hotspot / 2) sqrt(aspect)); the aspect counts for a rectangle only
  };
  // tan(15°) is about 0.268, which gives the circle its 30° back; doubled to 0.536 for the
  // rectangle it gives about 56.4°.
  const float half = std::tan(30.0f * float(M_PI) / 180.0f * 0.5f);
  for (Case c : {Case{CIRCLE_LIGHT, 2.0f * std::atan(half)}, Case{RECT_LIGHT, 2.0f * std::atan(half * 2.0f)}}) {
    spot->Switches()->SetValue(HostLight::spot_shape, 0, c.shape);
    ViewParams record;
    // A value the read has to overwrite: a light's range is expected as 0 to 500 whatever the
    // record held.
    record.nearRange = 7.0f;
    ASSERT_TRUE(readViewParams(node("Spot"), record, 0));
    EXPECT_NEAR(record.fov, c.fov, 1e-5f) << c.shape;
    EXPECT_EQ(record.projType, PROJ_PERSPECTIVE);
    EXPECT_TRUE(same(record.affineTM, unscaledView(node("Spot"))));
    EXPECT_EQ(record.hither, kViewNoClipNear);
    EXPECT_EQ(record.nearRange, 0.0f);
    EXPECT_EQ(record.farRange, 500.0f);
  }
  ViewParams parallel;
  ASSERT_TRUE(readViewParams(node("Sun"), parallel, 0));
  EXPECT_EQ(parallel.projType, PROJ_PARALLEL);
}

TEST_F(ViewParamsTest, AnotherObjectKeepsTheViewAndANodeWithoutObjectChangesNothing) {
  ViewParams record;
  // Values set by hand, so that a view left alone can be told from one written by the read; the
  // range is reset all the same.
  record.fov = 1.25f;
  record.affineTM.SetTrans(Point3(1, 2, 3));
  record.nearRange = 9.0f;
  ASSERT_TRUE(readViewParams(node("Box"), record, 0));
  EXPECT_EQ(record.fov, 1.25f);
  EXPECT_EQ(record.affineTM.GetTrans(), Point3(1, 2, 3));
  EXPECT_EQ(record.nearRange, 0.0f);
  EXPECT_EQ(record.farRange, 500.0f);
  EXPECT_FALSE(readViewParams(nullptr, record, 0));
}

TEST_F(ViewParamsTest, ACameraChangesByItsTransformClippingOrFieldOfView) {
  INode* cam = node("Cam");
  ViewParams record;
  ASSERT_TRUE(readViewParams(cam, record, 0));
  // Passing the record's own transform rules out a move, so the answer depends on the camera's
  // settings alone.
  EXPECT_FALSE(cameraChanged(record, cam, record.affineTM));
  Matrix3 moved = record.affineTM;
  // The view's z is between 64 and 128 in size, where floats are about 7.6e-6 apart, so this step
  // survives the addition as the smallest possible change. viewTransformChanged() would let it
  // pass as no move.
  moved.SetTrans(moved.GetTrans() + Point3(0.0f, 0.0f, 1e-5f));
  EXPECT_TRUE(cameraChanged(record, cam, moved));
  camera->SetFOV(0, 0.5f);
  EXPECT_TRUE(cameraChanged(record, cam, record.affineTM));
  // Takes the new field of view into the record; without it the next check would be true even if
  // clipping were ignored.
  ASSERT_TRUE(readViewParams(cam, record, 0));
  camera->Block()->SetValue(HostCamera::manual_clip, 0, 1);
  EXPECT_TRUE(cameraChanged(record, cam, record.affineTM));
  // Only a camera's settings count.
  ViewParams light;
  ASSERT_TRUE(readViewParams(node("Spot"), light, 0));
  // Far from the beam's angle of about 0.52, so a comparison of the field of view would report a
  // change.
  light.fov = 3.0f;
  EXPECT_FALSE(cameraChanged(light, node("Spot"), light.affineTM));
}

}  // namespace
