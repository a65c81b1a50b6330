// The core's engine reads the exported light and render view: a box on a plane, lit from
// one side by an exported omni light and seen through an exported target camera, renders
// the lit side of the plane brighter than the side in the box's shadow. The scene export's
// test program needs the render output and foundation libraries linked for this file.
#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "export/scene/light_export.h"
#include "export/scene/renderview.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/lighttest.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/rendererlights.h"
#include "testsupport/engine/enginescene.h"

namespace {

using exporttest::ExportTest;

class LightEngineTest : public lighttest::LightNodeTest {
 protected:
  static NodeUpdateFlags fullFlags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  TUtils::TeskPlugin* exportOnce(INode* n) { return exportLight(n, fullFlags(), nullptr, nullptr); }
  void checkLitSide(Object* light, const Matrix3& axes = Matrix3(1));
};

// Renders the box on the plane lit by the light object placed to the right of the box, and
// compares the plane beside the light with the plane in the box's shadow.
void LightEngineTest::checkLitSide(Object* light, const Matrix3& axes) {
  auto s = std::make_unique<testsupport::EngineScene>();
  factory().configure(&s->pm, &ParamRegistry::global(), &s->queue);
  using testsupport::translation;
  TUtils::TeskPlugin* box = s->boxMesh("boxMesh", 1.0f);
  s->node("box", box, translation(0.0f, 1.0f, 0.0f), TUtils::Color(0.8f, 0.8f, 0.8f));
  s->node("plane", box,
          TUtils::PreciseTransform(
              TUtils::Matrix(TUtils::Vector(8, 0, 0), TUtils::Vector(0, 0.01f, 0), TUtils::Vector(0, 0, 8)),
              TUtils::PreciseVector(0, -0.01, 0)),
          TUtils::Color(0.8f, 0.8f, 0.8f));

  INode* lightAt = lightNode(u"Light", light, Point3(6.0f, 3.0f, 0.0f));
  Matrix3 placed = axes;
  placed.SetTrans(Point3(6.0f, 3.0f, 0.0f));
  lightAt->SetNodeTM(0, placed);
  ASSERT_NE(exportOnce(lightAt), nullptr);
  // A target camera above and in front, looking at the origin.
  auto* camera = own(new HostCamera(Class_ID(LOOKAT_CAM_CLASS_ID, 0)));
  camera->SetFOV(0, 1.2f);
  INode* cameraNode = node(u"Camera");
  cameraNode->SetObjectRef(camera);
  const Point3 eye(0.0f, 6.0f, 12.0f);
  const Point3 z = Normalize(eye);
  const Point3 x = Normalize(CrossProd(Point3(0, 1, 0), z));
  cameraNode->SetNodeTM(0, Matrix3(x, CrossProd(z, x), z, eye));
  ViewParams view;
  ASSERT_TRUE(getRenderViewParams(cameraNode, nullptr, 0, view));
  ASSERT_NE(exportRenderView(view, cameraNode, fullFlags(), nullptr, RenderViewStereoSettings()), nullptr);
  EXPECT_TRUE(factory().getParamReports().empty());
  s->scene.commitChanges();
  factory().commitChanges();

  constexpr int kW = 96, kH = 72;
  testsupport::RenderTarget target(kW, kH);
  ASSERT_EQ(target.begin(s->renderer, 2), 1);
  const std::vector<TUtils::AColor> image = target.render(*s, 1);

  // The pixel of a world point, by the view's own projection.
  const Matrix3 toView = view.affineTM;
  const float th = std::tan(1.2f * 0.5f);
  auto luminanceAt = [&](const Point3& world) {
    const Point3 p = world * toView;
    const float sx = p.x / -p.z / th, sy = p.y / -p.z / th * float(kW) / float(kH);
    const int px = int((sx + 1.0f) * 0.5f * kW), py = int((1.0f - sy) * 0.5f * kH);
    EXPECT_TRUE(px >= 0 && px < kW && py >= 0 && py < kH) << px << " " << py;
    const TUtils::AColor& c = image[size_t(std::clamp(py, 0, kH - 1) * kW + std::clamp(px, 0, kW - 1))];
    return (c.r + c.g + c.b) / 3.0f;
  };
  const float lit = luminanceAt(Point3(3.5f, 0.0f, 0.0f));        // the plane beside the light
  const float shadowed = luminanceAt(Point3(-3.5f, 0.0f, 0.0f));  // the plane in the box's shadow
  EXPECT_GT(lit, 0.1f);
  EXPECT_LT(shadowed, lit * 0.2f);
  s->renderer.abortRender();
  // The factory forgets the engine scene's plugins before they go with it.
  factory().clear();
  factory().freeMem();
  factory().configure(&pm, &ParamRegistry::global(), &queue());
  s.reset();
}

// An omni light casting shadows, without decay.
TEST_F(LightEngineTest, LightEngineOmniLitSideOfABoxIsBrighter) {
  HostLight* omni = standardLight(OMNI_LIGHT_CLASS_ID);
  omni->Switches()->SetValue(HostLight::shadows, 0, 1);
  checkLitSide(omni);
}

// A photometric light: its power falls off with the squared distance.
TEST_F(LightEngineTest, LightEnginePhotometricLitSideOfABoxIsBrighter) {
  auto* photometric = own(new HostPhotometricLight(PHOTOMETRIC_FREE_LIGHT_CLASS_ID));
  photometric->GetParamBlock(0)->SetValue(HostPhotometricLight::intensity, 0, 15.0f);
  checkLitSide(photometric);
}

// The renderer's own lights: a sphere, and a rectangle turned to shine down (-y here); both
// fall off with the squared distance and grow with their size.
TEST_F(LightEngineTest, LightEngineRendererAreaLightsLitSideOfABoxIsBrighter) {
  lighttest::OwnLightWriters writers;
  struct Case {
    int type;
    float size, multiplier;
  } cases[] = {{TkAreaLight::kSphere, 0.5f, 60.0f}, {TkAreaLight::kPlane, 0.5f, 60.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RendererLight* light = own(new RendererLight(TK_AREA_LIGHT_CLASS_ID));
    light->Block()->SetValue(TkAreaLight::type, 0, c.type);
    light->Block()->SetValue(TkAreaLight::size0, 0, c.size);
    light->Block()->SetValue(TkAreaLight::size1, 0, c.size);
    light->Block()->SetValue(TkAreaLight::multiplier, 0, c.multiplier);
    // Local -z (the rectangle's side that shines) along world -y.
    checkLitSide(light, Matrix3(Point3(1, 0, 0), Point3(0, 0, -1), Point3(0, 1, 0), Point3(0, 0, 0)));
  }
}

}  // namespace
