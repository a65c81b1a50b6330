// The render view: a target camera and viewports against their dumps, and the table of
// projection, clipping, geometry samples, field-of-view and stereo cases.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/renderview.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/viewport.h"
#include "platform/prodrender/entry.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendprog.h"
#include "plugins/tests/golden.h"

namespace {

using exporttest::ExportTest;
using TUtils::TeskPlugin;

// Views are exported to a render-view plugin and its parameters are compared as text. A test
// either fills ViewParams from a camera node or viewport with getRenderViewParams or sets the
// fields by hand, then passes them to exportRenderView and reads the plugin back through value()
// or a whole-scene dump. The current renderer, the motion blur switch and the render log listener
// are shared outside the fixture, so a test that changes one has to restore it. Cases that run in
// a loop delete their plugin before the next one starts.
class RenderViewTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    GetCOREInterface()->SetTime(0, FALSE);
  }
  // The motion blur switch is static and is reset here too, because a failed ASSERT leaves a test
  // before its own reset. The cameras are deleted before the base class tears the scene down.
  void TearDown() override {
    SceneExportState::motionBlur = 0;
    for (ReferenceTarget* o : owned_) o->DeleteMe();
    ExportTest::TearDown();
  }
  // The fixture keeps ownership and deletes the camera in TearDown, so tests must not delete it
  // themselves.
  HostCamera* camera() {
    auto* c = new HostCamera(Class_ID(LOOKAT_CAM_CLASS_ID, 0), u"Target Camera");
    owned_.push_back(c);
    return c;
  }
  // Each call makes a new node, but the name is the same every time; the warning texts further
  // down quote it.
  INode* cameraNode(HostCamera* c) {
    INode* n = node(u"Camera001");
    n->SetObjectRef(c);
    // The rows are the camera's axes in world space, then its position. A camera looks along its
    // negative Z axis, here the opposite of (0, -1, 0), so this one stands at Y = -200 and looks
    // towards positive Y.
    n->SetNodeTM(0, Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, -200, 50)));
    return n;
  }
  // A null plugin and a missing parameter both give "absent", so a test that expects "absent"
  // should first make sure that the plugin exists.
  std::string value(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  // This always asks for a full export and passes no validity interval; the dump test calls
  // exportRenderView directly because it checks that interval.
  TeskPlugin* exportView(ViewParams& view, INode* node, const RenderViewStereoSettings& stereo = {}) {
    NodeUpdateFlags flags;
    flags.setFullExport();
    return exportRenderView(view, node, flags, nullptr, stereo);
  }
  static void expectGolden(const std::string& text, const std::string& file) { golden::expectText(text, file); }

 private:
  std::vector<ReferenceTarget*> owned_;
};

TEST_F(RenderViewTest, RenderViewTargetCameraMatchesItsDump) {
  HostCamera* c = camera();
  c->SetFOV(0, 0.9f);
  c->SetTDist(0, 250.0f);
  INode* n = cameraNode(c);
  ViewParams view;
  ASSERT_TRUE(getRenderViewParams(n, nullptr, 0, view));
  EXPECT_FLOAT_EQ(view.fov, 0.9f);
  // Starting from NEVER shows that the export sets the interval itself: intersecting with an empty
  // interval could never give FOREVER, the result expected for a camera without animation.
  Interval validity = NEVER;
  NodeUpdateFlags flags;
  flags.setFullExport();
  TeskPlugin* p = exportRenderView(view, n, flags, &validity, RenderViewStereoSettings());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(validity, FOREVER);
  expectGolden(TUtils::dumpPluginScene(factory()), "renderview_camera.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
  // The factory's record ties the node to the plugin made for it and files it under the
  // render-view category.
  PluginRecord* record = factory().getRecord(n);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->plugin, p);
  EXPECT_EQ(record->category, kCategoryRenderView);

  // With manual clipping the camera's planes; with stereo its target distance is the focus.
  c->GetParamBlockByID(0)->SetValue(HostCamera::manual_clip, 0, 1);
  c->GetParamBlockByID(0)->SetValue(HostCamera::near_clip, 0, 5.0f);
  c->GetParamBlockByID(0)->SetValue(HostCamera::far_clip, 0, 500.0f);
  ASSERT_TRUE(getRenderViewParams(n, nullptr, 0, view));
  // The view's distance is moved away from the camera's 250, so the focus distance of 250 below
  // can only come from the camera's target distance.
  view.distance = 10.0f;
  RenderViewStereoSettings stereo;
  stereo.layout = 2;
  stereo.eyeDistance = 6.5f;
  TeskPlugin* q = exportView(view, n, stereo);
  EXPECT_EQ(value(q, "clipping"), "int 1");
  EXPECT_EQ(value(q, "clipping_near"), "float 5");
  EXPECT_EQ(value(q, "clipping_far"), "float 500");
  EXPECT_EQ(value(q, "stereo_on"), "int 2");
  EXPECT_EQ(value(q, "stereo_specify_focus"), "int 1");
  EXPECT_EQ(value(q, "stereo_focus_distance"), "float 250");
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(RenderViewTest, RenderViewViewportCases) {
  // The parallel case turns a field of view of 0.5 into a width of 200 and a focal distance of 1
  // in place of 42. Clipping is off when yon is negative or equal to hither. A yon of 2e18 is
  // limited to 1e18, which prints as 9.99999984e+17 because that is the nearest float.
  struct Case {
    int projType;
    float fov, hither, yon, distance;
    const char* ortho;
    const char* width;
    const char* focal;
    const char* clipping;
    const char* far;
  } cases[] = {
      {PROJ_PERSPECTIVE, 0.8f, 0.1f, 100.0f, 42.0f, "absent", "absent", "float 42", "int 1", "float 100"},
      {PROJ_PARALLEL, 0.5f, 0.1f, 100.0f, 42.0f, "int 1", "float 200", "float 1", "int 1", "float 100"},
      {PROJ_PERSPECTIVE, 0.8f, 0.1f, -1e30f, 42.0f, "absent", "absent", "float 42", "int 0", "absent"},
      {PROJ_PERSPECTIVE, 0.8f, 0.1f, 2e18f, 42.0f, "absent", "absent", "float 42", "int 1", "float 9.99999984e+17"},
      {PROJ_PERSPECTIVE, 0.8f, 3.0f, 3.0f, 42.0f, "absent", "absent", "float 42", "int 0", "absent"},
  };
  for (const Case& c : cases) {
    ViewParams view;
    view.projType = c.projType;
    view.fov = c.fov;
    view.hither = c.hither;
    view.yon = c.yon;
    view.distance = c.distance;
    TeskPlugin* p = exportView(view, nullptr);
    // Without this check a null plugin would satisfy the "absent" expectations below.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(value(p, "orthographic"), c.ortho) << c.projType << " " << c.yon;
    EXPECT_EQ(value(p, "orthographicWidth"), c.width);
    EXPECT_EQ(value(p, "focalDistance"), c.focal);
    EXPECT_EQ(value(p, "clipping"), c.clipping);
    EXPECT_EQ(value(p, "clipping_far"), c.far);
    // No node was passed, so there are no user properties to take a sample count from.
    EXPECT_EQ(value(p, "frame_samples"), "absent");
    EXPECT_EQ(value(p, "use_scene_offset"), "int 0");
    EXPECT_EQ(value(p, "stereo_on"), "absent");
    // The next case starts from a new plugin: a kept one holds the parameters written before.
    factory().deletePlugin(p);
  }
  // A viewport's own view: its world-to-view matrix, field of view and projection.
  ViewExp viewport;
  viewport.SetFocalDist(75.0f);
  ViewParams view;
  ASSERT_TRUE(getRenderViewParams(nullptr, &viewport, 0, view));
  EXPECT_EQ(view.fov, viewport.GetFOV());
  EXPECT_EQ(view.distance, 75.0f);
  // With neither a node nor a viewport there is no source for the view, and the call reports
  // failure.
  EXPECT_FALSE(getRenderViewParams(nullptr, nullptr, 0, view));
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(RenderViewTest, RenderViewGeometrySamplesFromUserProperties) {
  // The count is used only when the default flag is false and a count is given. A count of 1 is
  // raised to 2 and a 5 stays 5; a false flag without a count writes nothing.
  struct Case {
    const char16_t* props;
    const char* frameSamples;
  } cases[] = {
      {u"", "absent"},
      {u"Tesk_MoBlur_DefaultGeomSamples = true\r\nTesk_MoBlur_GeomSamples = 5", "absent"},
      {u"Tesk_MoBlur_DefaultGeomSamples = false\r\nTesk_MoBlur_GeomSamples = 1", "int 2"},
      {u"Tesk_MoBlur_DefaultGeomSamples = false\r\nTesk_MoBlur_GeomSamples = 5", "int 5"},
      {u"Tesk_MoBlur_DefaultGeomSamples = false", "absent"},
  };
  for (const Case& c : cases) {
    // Every case gets its own camera and node, so no properties are left from the case before.
    INode* n = cameraNode(camera());
    n->SetUserPropBuffer(MSTR(c.props));
    ViewParams view;
    getRenderViewParams(n, nullptr, 0, view);
    TeskPlugin* p = exportView(view, n);
    EXPECT_EQ(value(p, "frame_samples"), c.frameSamples);
    factory().deletePlugin(p);
  }
  // A moving camera under motion blur: animated with the raw count.
  INode* n = cameraNode(camera());
  n->SetUserPropBuffer(MSTR(u"Tesk_MoBlur_DefaultGeomSamples = false\r\nTesk_MoBlur_GeomSamples = 1"));
  n->SetNodeTMKey(0, Matrix3(1));
  Matrix3 moved(1);
  moved.SetTrans(Point3(100, 0, 0));
  // The second key, ten frames later and 100 units along X, makes the node move from frame 0 on.
  // With one key there would be no motion to sample.
  n->SetNodeTMKey(10 * GetTicksPerFrame(), moved);
  ViewParams view;
  getRenderViewParams(n, nullptr, 0, view);
  SceneExportState::motionBlur = 1;
  TeskPlugin* p = exportView(view, n);
  auto* transform = dynamic_cast<AnimatedParameterInterface*>(p->getParam("transform"));
  ASSERT_NE(transform, nullptr);
  EXPECT_TRUE(transform->isAnimated());
  // The transform keeps the raw count of 1, while frame_samples on the same plugin is raised to 2.
  // The two values are not interchangeable.
  EXPECT_EQ(transform->numSamples, 1);
  EXPECT_EQ(value(p, "frame_samples"), "int 2");
  // The node still has its keys; switching blur off is enough to make the exported transform a
  // single value again.
  SceneExportState::motionBlur = 0;
  p = exportView(view, n);
  EXPECT_FALSE(dynamic_cast<AnimatedParameterInterface*>(p->getParam("transform"))->isAnimated());
  EXPECT_TRUE(factory().getParamReports().empty());
}

// The production renderer's camera block: the default geometry samples and the field-of-view
// override.
TEST_F(RenderViewTest, RenderViewProductionRendererDefaults) {
  // The renderer is made current so that the export finds its camera block; it must stop being
  // current before it is deleted at the end.
  auto* production = new TkProductionRenderer();
  GetCOREInterface()->AssignCurRenderer(production);
  IParamBlock2* cameraBlock = production->GetParamBlockByID(10);
  ASSERT_NE(cameraBlock, nullptr);
  // Parameter 76 is the renderer's own sample count, used here for cameras without user
  // properties. A count of 2 writes nothing, 0 is raised to 2 and 7 is written as it is.
  struct Case {
    int samples;
    const char* frameSamples;
  } cases[] = {{2, "absent"}, {0, "int 2"}, {7, "int 7"}};
  for (const Case& c : cases) {
    cameraBlock->SetValue(76, 0, c.samples);
    INode* n = cameraNode(camera());
    ViewParams view;
    getRenderViewParams(n, nullptr, 0, view);
    TeskPlugin* p = exportView(view, n);
    EXPECT_EQ(value(p, "frame_samples"), c.frameSamples) << c.samples;
    EXPECT_EQ(value(p, "fov"), "float 0.785398006");  // the camera's own, 0.785398
    factory().deletePlugin(p);
  }
  cameraBlock->SetValue(98, 0, 1);
  cameraBlock->SetValue(99, 0, 30.0f);
  ViewParams view;
  // The view's own 1.0 must lose to the override: 30 degrees are 30 * pi / 180 = 0.5235988
  // radians.
  view.fov = 1.0f;
  EXPECT_EQ(value(exportView(view, nullptr), "fov"), "float 0.52359879");
  // The core interface has to let go of the renderer before DeleteMe, or it would be left with a
  // pointer to a deleted object.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  production->DeleteMe();
}

// The conversion needs no scene, so this test does without the fixture. Zero is compared exactly;
// the other angles allow for float rounding.
TEST(RenderViewFOV, RenderViewFOVFuncDegreesToRadians) {
  EXPECT_NEAR(FOVFunc::instance()->convert(180.0f), 3.1415927f, 1e-6f);
  EXPECT_EQ(FOVFunc::instance()->convert(0.0f), 0.0f);
  EXPECT_NEAR(FOVFunc::instance()->convert(45.0f), 0.785398f, 1e-6f);
}

}  // namespace

namespace {

struct LoggedWarnings {
  std::vector<std::string> texts;
  // The log takes a plain function and a pointer, so this is static and gets its object back from
  // self.
  static void listener(void* self, int, int level, const char* text) {
    // Only levels from kWarningLimit up to, but not including, kInfoLevel are kept, so errors on
    // one side and information on the other do not disturb the comparisons.
    if (level < TkMAXRendProg::kWarningLimit || level >= TkMAXRendProg::kInfoLevel) return;
    // A null text is stored as an empty string, and line ends are stripped so that the expected
    // texts can be written without them.
    std::string t = text ? text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    static_cast<LoggedWarnings*>(self)->texts.push_back(t);
  }
};

// A view that can show nothing renders black; the render log says why.
TEST_F(RenderViewTest, ADegenerateViewIsWarnedInTheRenderLog) {
  // The library is started before the listener is set, and the end of the test undoes both in
  // reverse order.
  LibInitialize();
  LoggedWarnings logged;
  tkSetRendProgLogListener(&LoggedWarnings::listener, &logged);
  // Only the three axes are zero; the position is the ordinary one, so the warning is due to the
  // missing inverse alone.
  const Matrix3 zero(Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, -200, 50));
  const Matrix3 ordinary(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, -200, 50));
  const std::string noInverse =
      "The camera \"Camera001\" has a transform without an inverse (a zero scale); "
      "the render shows nothing";
  // Angles are given in radians but reported in degrees: -0.5 * 180 / pi = -28.6479. The ordinary
  // camera has an empty list, so a warning for a valid view fails as well.
  struct Case {
    const char* what;
    Matrix3 tm;
    float fov;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a zero matrix", zero, 0.8f, {noInverse}},
      {"no field of view",
       ordinary,
       0.0f,
       {"The camera \"Camera001\" has a field of view of 0 degrees; the render shows nothing"}},
      {"a negative one",
       ordinary,
       -0.5f,
       {"The camera \"Camera001\" has a field of view of -28.6479 degrees; the render shows nothing"}},
      {"an ordinary camera", ordinary, 0.8f, {}},
  };
  for (const Case& c : cases) {
    HostCamera* cam = camera();
    cam->SetFOV(0, c.fov);
    INode* n = cameraNode(cam);
    n->SetNodeTM(0, c.tm);
    ViewParams view;
    ASSERT_TRUE(getRenderViewParams(n, nullptr, 0, view));
    factory().deletePlugin(exportView(view, n));
    // Whole lists are compared, so an extra, repeated or misplaced warning fails too. The list is
    // then cleared, or this case's texts would count against the next.
    EXPECT_EQ(logged.texts, c.warnings) << c.what;
    logged.texts.clear();
  }
  // The production renderer's override angle is what the view renders with: no warning then.
  auto* production = new TkProductionRenderer();
  GetCOREInterface()->AssignCurRenderer(production);
  production->GetParamBlockByID(10)->SetValue(98, 0, 1);
  production->GetParamBlockByID(10)->SetValue(99, 0, 45.0f);
  HostCamera* unset = camera();
  // A field of view of 0 would warn by itself, as in the table above; the override of 45 degrees
  // has to be applied before the check for the log to stay empty.
  unset->SetFOV(0, 0.0f);
  INode* overridden = cameraNode(unset);
  ViewParams withOverride;
  ASSERT_TRUE(getRenderViewParams(overridden, nullptr, 0, withOverride));
  factory().deletePlugin(exportView(withOverride, overridden));
  EXPECT_EQ(logged.texts, std::vector<std::string>());
  GetCOREInterface()->AssignCurRenderer(nullptr);
  production->DeleteMe();

  // This view is filled by hand and exported without a node, so the texts say "The viewport" and
  // name no camera. Both faults are present at once, and the transform is reported before the
  // field of view.
  ViewParams viewport;
  viewport.projType = PROJ_PERSPECTIVE;
  viewport.fov = 0.0f;
  viewport.affineTM = zero;
  exportView(viewport, nullptr);
  EXPECT_EQ(logged.texts,
            (std::vector<std::string>{
                "The viewport has a transform without an inverse (a zero scale); the render shows nothing",
                "The viewport has a field of view of 0 degrees; the render shows nothing"}));
  // The listener points at the local logged, so it is removed before that object goes out of
  // scope.
  tkSetRendProgLogListener(nullptr, nullptr);
  LibShutdown();
}

}  // namespace
