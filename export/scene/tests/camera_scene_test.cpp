// The scene camera: the physical and dome cameras against their dumps, the classes that give
// none, re-export without replace, and the parameters whose source depends on a switch.
#include <string>

#include <gtest/gtest.h>

#include "export/scene/camera_scene.h"
#include "export/scene/light_transform.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendercameras.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/tests/golden.h"

namespace {

using TUtils::TeskPlugin;
namespace P = TkPhysicalCamera;

// Gives the tests cameras that carry the renderer's parameter block and frees them afterwards.
// Each test sets values in a camera's block, exports the camera and reads the plugin's parameters
// back as text through value(). Time, log and the static switches are shared by the whole process,
// so SetUp and TearDown put them into a known state around each test.
class SceneCameraTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    // The film-width test compares the whole list of warnings, so messages left by earlier tests
    // would make it fail.
    TheLog()->clear();
    GetCOREInterface()->SetTime(0, FALSE);
  }
  void TearDown() override {
    // Both are statics that outlive the fixture; a value left here would change the exports of the
    // tests that follow.
    SceneExportState::motionBlur = 0;
    LightTranslators::texmap = nullptr;
    // The cameras go before the base class takes down its session.
    for (HostCamera* c : cameras_) c->DeleteMe();
    exporttest::ExportTest::TearDown();
  }
  // Every camera gets the renderer's block whatever its class, so tests can tell whether the
  // export decides by class or by block. The fixture owns the result; a test must not delete it.
  HostCamera* camera(Class_ID cid) {
    auto* c = new HostCamera(cid);
    AddRendererCameraBlock(c);
    cameras_.push_back(c);
    return c;
  }
  static NodeUpdateFlags flags(bool replace = false) {
    NodeUpdateFlags f;
    f.setFullExport();
    if (replace) f.nodeFlags |= NodeUpdateFlags::kReplace;
    return f;
  }
  // "absent" means that the parameter was never written or that there is no plugin, which differs
  // from "plugin null", a parameter written without a value.
  std::string value(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }

 private:
  // Plain pointers, owned here until TearDown deletes them.
  std::vector<HostCamera*> cameras_;
};

TEST_F(SceneCameraTest, SceneCameraPhysicalAndDomeMatchTheirDumps) {
  HostCamera* physical = camera(PHYSICAL_CAMERA_TK_CLASS_ID);
  physical->Block();  // the standard block is absent: block 0 is the described one
  IParamBlock2* pb = physical->GetParamBlock(0);
  ASSERT_NE(pb, nullptr);
  pb->SetValue(P::fov, 0, 90.0f);
  pb->SetValue(P::lens_file, 0, u"");
  TeskPlugin* p = exportPhysicalCamera(physical, nullptr, flags());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getPluginName(), "__theSceneCamera__");
  golden::expectText(TUtils::dumpPluginScene(factory()), "camera_physical.txt");
  EXPECT_EQ(value(p, "lens_file"), "string \"\"");
  EXPECT_TRUE(factory().getParamReports().empty());
  ASSERT_NE(factory().getRecord(physical), nullptr);
  EXPECT_EQ(factory().getRecord(physical)->category, kCategoryPhysicalCamera);
  // The physical camera's plugin is removed first, so that the dome camera's export makes its own
  // plugin and does not meet one of another type.
  factory().deletePluginAndParams(p, true);

  HostCamera* dome = camera(DOME_CAMERA_CLASS_ID);
  dome->GetParamBlock(0)->SetValue(TkDomeCamera::fov, 0, 200.0f);
  dome->GetParamBlock(0)->SetValue(TkDomeCamera::flip_y, 0, 1);
  TeskPlugin* d = exportPhysicalCamera(dome, nullptr, flags());
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(TUtils::pluginTypeName(d), "CameraDome");
  EXPECT_EQ(value(d, "fov"), "float 200");  // the host value, unconverted
  EXPECT_EQ(value(d, "flip_y"), "int 1");
  EXPECT_TRUE(factory().getParamReports().empty());
}

// These cameras carry the same renderer block as the accepted ones, so only their class can be the
// reason for the null result. The missing record shows that a refused camera leaves no trace in
// the factory.
TEST_F(SceneCameraTest, SceneCameraOtherClassesGiveNoneAndNoRecord) {
  for (Class_ID cid : {Class_ID(SIMPLE_CAM_CLASS_ID, 0), Class_ID(LOOKAT_CAM_CLASS_ID, 0), PHYSICAL_CAMERA_CLASS_ID}) {
    HostCamera* c = camera(cid);
    EXPECT_EQ(exportPhysicalCamera(c, nullptr, flags()), nullptr);
    EXPECT_EQ(factory().getRecord(c), nullptr);
  }
  // A null object must be refused before its class is read.
  EXPECT_EQ(exportPhysicalCamera(nullptr, nullptr, flags()), nullptr);
}

// Each case changes one switch on a fresh camera and checks the one parameter that depends on it.
// The setters capture nothing, which lets them be stored as plain function pointers.
TEST_F(SceneCameraTest, SceneCameraSwitchedSources) {
  struct Case {
    const char* label;
    void (*set)(IParamBlock2*);
    int motionBlur;
    const char* param;
    const char* expected;
  } cases[] = {
      {"targeted: the object's distance", [](IParamBlock2* b) { b->SetValue(P::targeted, 0, 1); }, 0, "target_distance",
       "float 321"},
      {"not targeted: the block's", [](IParamBlock2* b) { b->SetValue(P::targeted, 0, 0); }, 0, "target_distance",
       "float 200"},
      {"vignetting off", [](IParamBlock2* b) { b->SetValue(P::vignetting_on, 0, 0); }, 0, "vignetting", "float 0"},
      {"motion blur asked, scene without", [](IParamBlock2* b) { b->SetValue(P::use_moblur, 0, 1); }, 0, "use_moblur",
       "int 0"},
      {"motion blur asked, scene with", [](IParamBlock2* b) { b->SetValue(P::use_moblur, 0, 1); }, 1, "use_moblur",
       "int 1"},
      {"bitmap aperture off", [](IParamBlock2*) {}, 0, "bmpaperture_tex", "absent"},
      {"bitmap aperture on, no map", [](IParamBlock2* b) { b->SetValue(P::bmpaperture_enable, 0, 1); }, 0,
       "bmpaperture_tex", "plugin null"},
      {"no lens file", [](IParamBlock2*) {}, 0, "lens_file", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostCamera* cam = camera(PHYSICAL_CAMERA_TK_CLASS_ID);
    // The object's distance of 321 differs from the 200 expected from the block, so the exported
    // number tells which of the two was read.
    cam->SetTDist(0, 321.0f);
    c.set(cam->GetParamBlock(0));
    // Set in every round, so the case with motion blur does not carry over into the later ones.
    SceneExportState::motionBlur = c.motionBlur;
    TeskPlugin* p = exportPhysicalCamera(cam, nullptr, flags());
    EXPECT_EQ(value(p, c.param), c.expected);
    // An existing plugin keeps its parameters on re-export, so without this step the next case
    // would read the values of this one.
    factory().deletePluginAndParams(p, true);
  }
}

// The aperture number is changed to 2 between two exports without the replace flag. The second
// export returns the same plugin with the same number of parameters and still 8, so the new value
// is not taken over, while the camera has a record afterwards.
TEST_F(SceneCameraTest, SceneCameraExistingPluginKeepsItsParametersAndRenewsItsRecord) {
  HostCamera* cam = camera(PHYSICAL_CAMERA_TK_CLASS_ID);
  TeskPlugin* p = exportPhysicalCamera(cam, nullptr, flags());
  ASSERT_NE(p, nullptr);
  const int count = p->getNumParams();
  cam->GetParamBlock(0)->SetValue(P::f_number, 0, 2.0f);
  EXPECT_EQ(exportPhysicalCamera(cam, nullptr, flags()), p);
  EXPECT_EQ(p->getNumParams(), count);
  EXPECT_EQ(value(p, "f_number"), "float 8");
  EXPECT_NE(factory().getRecord(cam), nullptr);
}

// A film width of 0 cannot serve as a divisor for a field of view, yet the export must go on: the
// width is written as it is, and the focal length of 40 shows that the other parameters follow.
TEST_F(SceneCameraTest, SceneCameraZeroFilmWidthWarnsAndExportsTheRest) {
  HostCamera* cam = camera(PHYSICAL_CAMERA_TK_CLASS_ID);
  cam->GetParamBlock(0)->SetValue(P::film_width, 0, 0.0f);
  // The other tests pass no node; this one needs it because the warning names the camera by its
  // node.
  INode* n = node(u"Cam01");
  n->SetObjectRef(cam);
  TeskPlugin* p = exportPhysicalCamera(cam, n, flags());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(value(p, "film_width"), "float 0");
  EXPECT_EQ(value(p, "focal_length"), "float 40");
  // Comparing the full list also proves that the warning appears once and that no other joins it.
  EXPECT_EQ(TheLog()->texts(SYSLOG_WARN),
            std::vector<std::string>{
                "Physical camera \"Cam01\" has a film width of 0 or less; the view keeps its own field of view"});
}

}  // namespace
