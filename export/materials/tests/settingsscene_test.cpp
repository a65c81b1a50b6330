// Units, options, current frame and camera settings: the host's units and frame rate, the
// photometric scale from the exposure control, the options with the baking rule, the frame
// of the time slider and the camera pair with the view it adapts.
#include <gtest/gtest.h>

#include <cmath>

#include "export/materials/settingsscene.h"
#include "export/materials/tests/settingstest.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/maxsdk/viewport.h"

namespace {

using settingstest::SourceRow;
using TUtils::TeskPlugin;

class SettingsScene : public settingstest::SettingsTest {
 protected:
  // The order matters: the host drops its pointer to the exposure control before the control is
  // deleted, and the base class cleans up last.
  void TearDown() override {
    GetToneOperatorInterface()->SetToneOperator(nullptr);
    exposure_->DeleteMe();
    MaxTime::Reset();
    SettingsTest::TearDown();
  }
  // Sets the scale first and then installs the control as the host's current one. It stays
  // installed until a test or TearDown sets null.
  void exposure(float scale) {
    exposure_->SetPhysicalUnit(scale);
    GetToneOperatorInterface()->SetToneOperator(exposure_);
  }
  // Each call adds another camera node under the scene root. The ortho flag sits on the camera
  // object, not on the node.
  INode* cameraNode(bool ortho) {
    auto* cam = new HostCamera(Class_ID(SIMPLE_CAM_CLASS_ID, 0));
    cam->SetOrtho(ortho);
    INode* n = node(u"Camera01", GetCOREInterface()->GetRootNode());
    n->SetObjectRef(cam);
    return n;
  }
  // Made anew for each test with the fixture and deleted in TearDown, even when the test never
  // installs it.
  ToneOperator* exposure_ = new ToneOperator();
};

// The list follows the export order as far as ray_max_intensity. After that the plugin has its
// fixed values, so an index into this list no longer matches one into the plugin's names.
const std::vector<SourceRow> kOptions = {
    {"geom_displacement", 'i', 14, 153},
    {"light_doLights", 'i', 14, 154},
    {"light_doDefaultLights", 'i', 14, 156},
    {"light_doHiddenLights", 'i', 14, 227},
    {"light_doShadows", 'i', 14, 155},
    {"light_onlyGI", 'i', 14, 220},
    {"gi_dontRenderImage", 'i', 14, 188},
    {"mtl_reflectionRefraction", 'i', 14, 157},
    {"mtl_limitDepth", 'i', 14, 158},
    {"mtl_maxDepth", 'i', 14, 159},
    {"mtl_doMaps", 'i', 14, 160},
    {"mtl_filterMaps", 'i', 14, 161},
    {"mtl_filterMapsForSecondaryRays", 'i', 14, 284},
    {"mtl_transpMaxLevels", 'i', 14, 186},
    {"mtl_transpCutoff", 'f', 14, 187},
    {"mtl_override_on", 'i', 14, 218},
    {"mtl_glossy", 'i', 14, 240},
    {"geom_backfaceCull", 'i', 14, 283},
    {"ray_bias", 'f', 14, 231},
    {"ray_max_intensity_on", 'i', 14, 312},
    {"ray_max_intensity", 'f', 14, 313},
    {"gi_texFilteringMultiplier", 'f', 14, 338},
    {"probabilistic_lights_on", 'i', 14, 326},
    {"num_probabilistic_lights", 'i', 14, 327},
};

TEST_F(SettingsScene, UnitsFollowTheHostsUnitsAndFrameRate) {
  // meters_scale is the unit's length in metres times the system scale, so metres at scale 2 give
  // 2. seconds_scale is one over the frame rate: 1 / 25 = 0.04. The long decimals are the nearest
  // floats, printed with nine digits.
  struct Case {
    int unit;
    float scale;
    int fps;
    const char* meters;
    const char* seconds;
  } cases[] = {
      {UNITS_CENTIMETERS, 1.0f, 30, "float 0.00999999978", "float 0.0333333351"},
      {UNITS_INCHES, 1.0f, 25, "float 0.0253999997", "float 0.0399999991"},
      {UNITS_METERS, 2.0f, 24, "float 2", "float 0.0416666679"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetSystemUnits(c.unit, c.scale));
    SetFrameRate(c.fps);
    TeskPlugin* units = exportSettingsUnitsInfo(replacing());
    EXPECT_EQ(param(units, "meters_scale"), c.meters);
    EXPECT_EQ(param(units, "seconds_scale"), c.seconds);
    EXPECT_EQ(param(units, "frames_scale"), "float " + std::to_string(c.fps));
  }
  TeskPlugin* units = exportSettingsUnitsInfo(replacing());
  EXPECT_EQ(names(units), (std::vector<std::string>{"meters_scale", "photometric_scale", "seconds_scale",
                                                    "frames_scale", "scene_upDir", "rgb_color_space"}));
  EXPECT_EQ(param(units, "scene_upDir"), "vector (0 0 1)");
  EXPECT_EQ(factory().getRecord(block(14))->plugin, units);
  // An unknown unit and a zero scale are both refused with a false return.
  EXPECT_FALSE(SetSystemUnits(99, 1.0f));
  EXPECT_FALSE(SetSystemUnits(UNITS_METERS, 0.0f));
}

// With the photometric switch on, the value is pi divided by the control's physical scale: pi /
// 1000 = 0.00314159. With it off the value is 1, whatever the control says. A missing control
// counts as 1500 silently; a zero, negative or NaN scale also becomes 1500, but with a warning.
TEST_F(SettingsScene, ThePhotometricScaleStaysDefinedWhateverTheExposureControl) {
  enum Source { kNoInterface, kNoControl, kControl };
  struct Case {
    int photometric;
    Source source;
    float scale;
    const char* value;
    bool warns;
  } cases[] = {
      {0, kControl, 10.0f, "float 1", false},
      {1, kNoControl, 0.0f, "float 0.00209439523", false},  // 1500 without an exposure control
      {1, kNoInterface, 0.0f, "float 0.00209439523", false},
      {1, kControl, 1000.0f, "float 0.00314159272", false},
      {1, kControl, 0.0f, "float 0.00209439523", true},
      {1, kControl, -5.0f, "float 0.00209439523", true},
      {1, kControl, std::nanf(""), "float 0.00209439523", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << c.scale);
    // Warnings pile up across rows, so they are cleared to let each row see just its own.
    settingstest::warningTexts().clear();
    block(14)->SetValue(286, 0, c.photometric);
    // Removes the control that an earlier row may have installed; the two rows without one depend
    // on this.
    GetToneOperatorInterface()->SetToneOperator(nullptr);
    if (c.source == kNoInterface)
      UnRegisterCOREInterface(GetToneOperatorInterface());
    else if (c.source == kControl)
      exposure(c.scale);
    EXPECT_EQ(param(exportSettingsUnitsInfo(replacing()), "photometric_scale"), c.value);
    EXPECT_EQ(warned("the exposure control's physical scale is"), c.warns);
    // Puts the interface back after the row that took it away, since the control rows that follow
    // have to find it.
    RegisterCOREInterface(GetToneOperatorInterface());
  }
  EXPECT_EQ(getPhysicalScale(nullptr, 0), 1500.0f);
}

TEST_F(SettingsScene, TheColourSpaceIsTheCurrentRenderers) {
  production->setRGBColorSpace(2);
  EXPECT_EQ(param(exportSettingsUnitsInfo(fresh()), "rgb_color_space"), "int 2");
  // Without a production renderer: 1, and no record, but a plugin.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  EXPECT_EQ(getRendererColorSpace(), 1);
  TeskPlugin* units = exportSettingsUnitsInfo(replacing());
  EXPECT_EQ(param(units, "rgb_color_space"), "int 1");
  // Without block 14 there is no photometric switch to read, and the result is pi / 1500 as if it
  // were on, not the 1 of a switched-off block.
  EXPECT_EQ(param(units, "photometric_scale"), "float 0.00209439523");
}

// Besides the values read from block 14 the plugin carries five constants for assets and their
// cache, which no host parameter changes here.
TEST_F(SettingsScene, OptionsComeFromTheirSourcesWithTheFixedValues) {
  setSources(kOptions, 4);
  TeskPlugin* options = exportSettingsOptions(nullptr, fresh(), false);
  expectSources(options, kOptions, 4);
  for (auto [n, v] : {std::pair{"misc_transferAssets", "int 1"},
                      {"misc_useCachedAssets", "int 1"},
                      {"dr_assetsCacheLimitType", "int 2"},
                      {"dr_assetsCacheLimitValue", "float 100"},
                      {"dr_overwriteLocalCacheSettings", "int 1"}})
    EXPECT_EQ(param(options, n), v) << n;
  // 24 rows of kOptions and the five fixed values.
  EXPECT_EQ(names(options).size(), 29u);
  // These two positions pin the order: ray_bias is at 18 as in kOptions, while 21 is the first
  // fixed value, ahead of gi_texFilteringMultiplier.
  EXPECT_EQ(names(options)[18], "ray_bias");
  EXPECT_EQ(names(options)[21], "misc_transferAssets");
  EXPECT_EQ(factory().getRecord(block(14))->plugin, options);
}

TEST_F(SettingsScene, ABakeWithoutRayBiasGetsOne) {
  // The replacement applies when both conditions hold: a zero bias while baking becomes 0.001.
  // Zero without baking stays zero, and a bias of 0.5 is kept in a bake.
  struct Case {
    float bias;
    bool baking;
    const char* value;
  } cases[] = {{0.0f, true, "float 0.00100000005"}, {0.0f, false, "float 0"}, {0.5f, true, "float 0.5"}};
  for (const Case& c : cases) {
    block(14)->SetValue(231, 0, c.bias);
    EXPECT_EQ(param(exportSettingsOptions(nullptr, replacing(), c.baking), "ray_bias"), c.value);
  }
  // While live the group only marks itself.
  TeskPlugin* options = factory().getPlugin("settingsOptions");
  PendingSceneChanges::global().active = 1;
  // The plugin passed in comes straight back, in spite of the replace switch, and is noted in the
  // slot for the options group.
  EXPECT_EQ(exportSettingsOptions(options, replacing(), false), options);
  EXPECT_EQ(PendingSettingsChanges::global().value(kSettingsOptions), options);
}

TEST_F(SettingsScene, TheCurrentFrameIsTheSlidersFrame) {
  // Times are in ticks, 4800 to the second, so a frame at 30 per second is 160 ticks. The division
  // drops the fraction toward zero: 4800 gives 30 and -320 gives -2, but -100 gives 0, where
  // rounding down would give -1.
  struct Case {
    TimeValue time;
    const char* frame;
  } cases[] = {{4800, "int 30"}, {-100, "int 0"}, {-320, "int -2"}, {159, "int 0"}};
  for (const Case& c : cases) {
    GetCOREInterface()->SetTime(c.time);
    TeskPlugin* p = exportSettingsCurrentFrame(replacing());
    EXPECT_EQ(param(p, "current_frame"), c.frame) << c.time;
    EXPECT_EQ(p->newInterface(TUtils::DontExportInterface::kInterfaceID), &dontExportMarker());
  }
  EXPECT_EQ(factory().getRecord(block(14)), nullptr);
  // Under production settings this exporter makes no plugin at all, so the call returns null.
  SceneExportState::useProductionSettings = 1;
  EXPECT_EQ(exportSettingsCurrentFrame(replacing()), nullptr);
}

const std::vector<SourceRow> kDof = {
    {"on", 'i', 10, 11},         {"aperture", 'f', 10, 13},  {"center_bias", 'f', 10, 221}, {"sides_on", 'i', 10, 222},
    {"sides_num", 'i', 10, 223}, {"rotation", 'f', 10, 224}, {"anisotropy", 'f', 10, 248},  {"subdivs", 'i', 10, 14},
};
const std::vector<SourceRow> kCamera = {
    {"height", 'f', 10, 100}, {"dist", 'f', 10, 102}, {"curve", 'f', 10, 103}, {"auto_fit", 'f', 10, 101}};

TEST_F(SettingsScene, TheCameraPairFromItsSources) {
  // Both lists read block 10. The second argument of setSources has to be repeated in the matching
  // expectSources, as done with 10 for the camera.
  setSources(kDof);
  setSources(kCamera, 10);
  block(10)->SetValue(83, 0, 2);
  block(10)->SetValue(12, 0, 321.0f);
  ViewParams view;
  view.fov = 0.9f;
  TeskPlugin* camera = nullptr;
  // One call makes two plugins: the depth of field comes back as the result, the camera through
  // the reference argument. The view is changed as well, taking the block's focal distance of 321
  // as its own distance.
  TeskPlugin* dof = exportSettingsCamera(false, 0.0f, nullptr, camera, 0.9f, view, replacing());
  EXPECT_EQ(name(dof), "settingsCameraDOF");
  EXPECT_EQ(name(camera), "settingsCamera");
  expectSources(dof, kDof);
  expectSources(camera, kCamera, 10);
  EXPECT_EQ(param(dof, "focal_dist"), "float 321");
  EXPECT_EQ(view.distance, 321.0f);
  EXPECT_EQ(param(camera, "type"), "int 2");
  EXPECT_EQ(param(camera, "fov"), "float 0.899999976");
  EXPECT_EQ(names(dof), (std::vector<std::string>{"on", "aperture", "center_bias", "focal_dist", "sides_on",
                                                  "sides_num", "rotation", "anisotropy", "subdivs"}));
  EXPECT_EQ(names(camera), (std::vector<std::string>{"type", "fov", "height", "dist", "curve", "auto_fit"}));
  // The block has one record, and it belongs to the depth-of-field plugin, not to the camera.
  EXPECT_EQ(factory().getRecord(block(10))->plugin, dof);
}

// The focal distance has several sources. An orthographic camera keeps the view's own 40, a
// perspective camera node with the focus switch on gives 77, and a parallel viewport with host
// type 0 gives 120. The remaining rows use the block's 250.
TEST_F(SettingsScene, TheCameraAdaptsTheView) {
  struct Case {
    const char* what;
    bool node, ortho, parallel, fromCamera, override;
    // Type 0 turns into 7 for a parallel viewport or an orthographic camera. A spherical type,
    // here 1, is kept even in a parallel viewport, and then the distance and field of view stay
    // those of the perspective case.
    int hostType;
    const char* type;
    float focal;
    const char* fov;
  } cases[] = {
      {"perspective viewport", false, false, false, false, false, 0, "int 0", 250.0f, "float 0.600000024"},
      {"parallel viewport", false, false, true, false, false, 0, "int 7", 120.0f, "float 1.57079637"},
      {"parallel viewport of a spherical camera", false, false, true, false, false, 1, "int 1", 250.0f,
       "float 0.600000024"},
      {"focus from the camera", true, false, false, true, false, 0, "int 0", 77.0f, "float 0.600000024"},
      {"focus from the block", true, false, false, false, false, 0, "int 0", 250.0f, "float 0.600000024"},
      {"orthographic camera", true, true, false, true, false, 0, "int 7", 40.0f, "float 0.600000024"},
      {"override at 90 degrees", false, false, false, false, true, 0, "int 0", 250.0f, "float 1.57079637"},
  };
  block(10)->SetValue(12, 0, 250.0f);
  // The override angle is given in degrees and exported in radians: 90 becomes 1.5708. It stays
  // set for all rows, and parameter 98 decides whether it counts.
  block(10)->SetValue(99, 0, 90.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    block(10)->SetValue(56, 0, c.fromCamera ? 1 : 0);
    block(10)->SetValue(83, 0, c.hostType);
    block(10)->SetValue(98, 0, c.override ? 1 : 0);
    ViewParams view;
    view.projType = c.parallel ? PROJ_PARALLEL : PROJ_PERSPECTIVE;
    view.fov = 0.6f;
    view.distance = 40.0f;
    TeskPlugin* camera = nullptr;
    // 77 is passed in every row, so the rows that expect another distance also show that the
    // camera's own distance was left aside.
    TeskPlugin* dof = exportSettingsCamera(c.node, 77.0f, c.node ? cameraNode(c.ortho) : nullptr, camera, view.fov,
                                           view, replacing());
    EXPECT_EQ(param(camera, "type"), c.type);
    // An ASSERT, because the next line reads through this pointer.
    ASSERT_NE(dof->getParam("focal_dist"), nullptr);
    EXPECT_FLOAT_EQ(dof->getParam("focal_dist")->getFloat(0, 0.0), c.focal);
    // The view has to end up with the same distance as the plugin, not with the 40 it came in
    // with, except where 40 is the result.
    EXPECT_FLOAT_EQ(view.distance, c.focal);
    EXPECT_EQ(param(camera, "fov"), c.fov);
    if (c.override) {
      // The override is written back into the view too, so later users of the view see the same
      // angle as the exported camera.
      EXPECT_FLOAT_EQ(view.fov, 1.5707964f);
    }
  }
}

TEST_F(SettingsScene, WithoutTheCameraBlockThereAreNoCameraSettings) {
  GetCOREInterface()->AssignCurRenderer(nullptr);
  ViewParams view;
  // The view's address serves as a recognisable non-null value. It is compared but never read
  // through as a plugin, and it shows that the exporter leaves the reference alone when it gives
  // up, rather than setting it to null.
  TeskPlugin* camera = reinterpret_cast<TeskPlugin*>(&view);  // left as it was
  EXPECT_EQ(exportSettingsCamera(false, 0.0f, nullptr, camera, 0.5f, view, replacing()), nullptr);
  EXPECT_EQ(camera, reinterpret_cast<TeskPlugin*>(&view));
  EXPECT_EQ(exportSettingsOptions(nullptr, fresh(), false), nullptr);
  EXPECT_EQ(factory().getPluginCount(), 0);
}

}  // namespace
