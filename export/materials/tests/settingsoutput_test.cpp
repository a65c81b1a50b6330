// Output and frame-buffer settings: the sizes and region of a session, the stereo halving,
// the frame range and the production render's output file; the frame buffer's lens effects
// in their export order.
#include <gtest/gtest.h>

#include "export/materials/settingsoutput.h"
#include "export/materials/tests/settingstest.h"
#include "export/scene/rendersettings.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/folders.h"
#include "testsupport/host/nullrenderer.h"

namespace {

using TUtils::TeskPlugin;

// The interactive renderer whose reference 1 is the hidden production renderer.
class InteractiveRenderer : public testsupport::NullRenderer {
 public:
  // The hidden renderer is borrowed, not owned: the test below passes the fixture's production
  // renderer and goes on using it afterwards.
  explicit InteractiveRenderer(Renderer* hidden) : hidden_(hidden) {}
  Class_ID ClassID() override { return Class_ID(kInteractiveRendererClassA, kInteractiveRendererClassB); }
  int NumRefs() override { return 2; }
  // Index 1 alone yields the hidden renderer. Index 0 is counted by NumRefs but gives null, so
  // code walking the references has to accept an empty slot.
  RefTargetHandle GetReference(int i) override { return i == 1 ? hidden_ : nullptr; }
  void SetReference(int, RefTargetHandle) override {}

 private:
  Renderer* hidden_;
};

class SettingsOutput : public settingstest::SettingsTest {
 protected:
  // Exports with the replace switch, so a second call in the same test builds its plugin from the
  // values set since the first one. Without arguments there is neither a frame range nor a region;
  // region, when given, holds four doubles.
  TeskPlugin* output(int start = kNoFrame, int end = kNoFrame, const double* region = nullptr) {
    return exportSettingsOutput(start, end, replacing(), region);
  }
  // Joins the parameters in the order the caller lists them, not the plugin's own order. One that
  // the plugin lacks shows as <unset> in the text, so a missing value makes the comparison fail
  // instead of being passed over.
  std::string values(TeskPlugin* p, std::initializer_list<const char*> params) {
    std::string text;
    for (const char* n : params) text += std::string(n) + "=" + param(p, n) + "; ";
    return text;
  }
};

TEST_F(SettingsOutput, ASessionWithoutRegionRendersTheWholeImage) {
  session.running = true;
  session.width = 320;
  session.height = 240;
  TeskPlugin* p = output();
  // The exact list pins the export order and also shows what is absent: no frames, frame_start or
  // anim_ values, because output() was called without a range.
  EXPECT_EQ(names(p), (std::vector<std::string>{"rgn_left", "rgn_top", "rgn_width", "rgn_height", "bmp_width",
                                                "bmp_height", "r_left", "r_top", "r_width", "r_height", "img_width",
                                                "img_height", "frames_per_second"}));
  // No bitmap size is set here, so bmp_width and bmp_height take the session's 320 and 240. The
  // rgn_ values are floats and the r_ values ints, even where the numbers agree.
  EXPECT_EQ(values(p, {"rgn_left", "rgn_top", "rgn_width", "rgn_height", "bmp_width", "bmp_height", "r_left", "r_top",
                       "r_width", "r_height", "img_width", "img_height", "frames_per_second"}),
            "rgn_left=float 0; rgn_top=float 0; rgn_width=float 320; rgn_height=float 240; bmp_width=int 320; "
            "bmp_height=int 240; r_left=int 0; r_top=int 0; r_width=int 320; r_height=int 240; img_width=int 320; "
            "img_height=int 240; frames_per_second=float 1; ");
  EXPECT_EQ(factory().getRecord(block(15))->plugin, p);
}

// Two regions are in play and must not be mixed up: the doubles passed to the exporter become the
// rgn_ values, while the session's integer box becomes the r_ values. The bitmap size is a third
// source, apart from the session's width and height.
TEST_F(SettingsOutput, TheSessionsRegionAndRenderSize) {
  session.running = true;
  session.width = 320;
  session.height = 240;
  session.bmpWidth = 1280;
  session.bmpHeight = 720;
  session.hasRegion = true;
  // The box is two corners, x y x y, both counted as inside. The left is min(200, 100) = 100 and
  // the width 200 - 100 + 1 = 101; the top is min(150, 50) = 50 and the height 150 - 50 + 1 = 101.
  const int box[4] = {200, 150, 100, 50};  // right before left: the smaller x is the left
  std::copy(box, box + 4, session.region);
  // This array is ordered left, right, top, bottom, unlike the box above. The sizes are plain
  // differences without the extra one: 110.5 - 10.5 = 100 and 70 - 20 = 50.
  const double region[4] = {10.5, 110.5, 20.0, 70.0};
  TeskPlugin* p = output(kNoFrame, kNoFrame, region);
  EXPECT_EQ(values(p, {"rgn_left", "rgn_top", "rgn_width", "rgn_height", "bmp_width", "bmp_height", "r_left", "r_top",
                       "r_width", "r_height"}),
            "rgn_left=float 10.5; rgn_top=float 20; rgn_width=float 100; rgn_height=float 50; bmp_width=int 1280; "
            "bmp_height=int 720; r_left=int 100; r_top=int 50; r_width=int 101; r_height=int 101; ");
}

// Layout 1 halves the width, layout 2 the height, and layout 0 leaves both alone. The halving is
// an integer division that drops the remainder: 1281 becomes 640 and 721 becomes 360.
TEST_F(SettingsOutput, StereoLayoutsHalveTheRenderSize) {
  session.running = true;
  // Odd on purpose for the halving: layout 2 has to round 721 down, and the other layouts have to
  // pass it through unchanged.
  session.bmpHeight = 721;
  struct Case {
    int layout, bmpWidth;
    const char *width, *height;
  } cases[] = {
      {1, 1280, "int 640", "int 721"},
      {1, 1281, "int 640", "int 721"},
      {2, 1280, "int 1280", "int 360"},
      {0, 1281, "int 1281", "int 721"},
  };
  for (const Case& c : cases) {
    session.layout = c.layout;
    session.bmpWidth = c.bmpWidth;
    TeskPlugin* p = output();
    EXPECT_EQ(param(p, "bmp_width"), c.width) << c.layout;
    EXPECT_EQ(param(p, "bmp_height"), c.height) << c.layout;
  }
}

TEST_F(SettingsOutput, FramesOnlyWithARange) {
  // The session is not running in this test, so the image size comes from the host's render
  // settings and the rgn_, bmp_ and r_ groups are left out altogether.
  GetCOREInterface()->SetRendWidth(800);
  GetCOREInterface()->SetRendHeight(600);
  TeskPlugin* none = output();
  EXPECT_EQ(names(none), (std::vector<std::string>{"img_width", "img_height", "frames_per_second"}));
  EXPECT_EQ(param(none, "img_width"), "int 800");
  TeskPlugin* range = output(3, 12);
  // The range is a list holding one [start, end] pair, not a list of single frames. The same two
  // numbers appear again as doubles in frame_start, anim_start and anim_end.
  EXPECT_EQ(param(range, "frames"), "list [[3, 12]]");
  EXPECT_EQ(values(range, {"img_file_needFrameNumber", "frame_start", "anim_start", "anim_end"}),
            "img_file_needFrameNumber=int 1; frame_start=double 3; anim_start=double 3; anim_end=double 12; ");
  // An end without a start is no range, so no frames parameter is made.
  EXPECT_EQ(param(output(kNoFrame, 12), "frames"), "<unset>");
}

// The order of choice for the file: the raw file when its switch is on, else the separate-channels
// file, else the host's own. The name is split into img_file and img_dir, and the directory keeps
// its last separator in the style it was written, as in C:/out/ and D:\pics\.
TEST_F(SettingsOutput, TheProductionRendersOutputFile) {
  SceneExportState::forProduction = 1;
  IParamBlock2* out = block(15);
  IFileResolutionManager::GetInstance()->addResolution(u"frame.raw", 8, u"E:\\renders\\frame.raw");
  struct Case {
    const char* what;
    // These columns go to parameters 176, 189, 190, 225 and 254 of block 15. For a raw file, full
    // gives img_rawFileTFB 1, preview without full gives 2, and neither gives 0.
    int raw, full, preview, split, splitRGB;
    const char* expected;
  } cases[] = {
      {"raw file to the frame buffer", 1, 1, 1, 0, 1,
       "img_deepFile=int 1; img_rawFile=int 1; img_rawFileTFB=int 1; img_file=string \"frame.raw\"; "
       "img_dir=string \"E:\\\\renders\\\\\"; "},
      {"raw preview", 1, 0, 1, 0, 1, "img_rawFileTFB=int 2; "},
      {"raw without the frame buffer", 1, 0, 0, 0, 1, "img_rawFileTFB=int 0; "},
      {"separate channels without RGB", 0, 0, 0, 1, 0,
       "img_dontSaveRgbChannel=int 1; img_separateAlpha=int 0; img_file=string \"split.exr\"; "
       "img_dir=string \"C:/out/\"; "},
      {"the host's file", 0, 0, 0, 0, 1, "img_file=string \"host.png\"; img_dir=string \"D:\\\\pics\\\\\"; "},
  };
  // All three file names stay set through the whole loop, and the host's saving stays on. The rows
  // therefore choose between files by the switches, not by which name happens to be present.
  out->SetValue(177, 0, u"frame.raw");
  out->SetValue(304, 0, 1);
  out->SetValue(226, 0, u"C:/out/split.exr");
  out->SetValue(256, 0, 0);
  GetCOREInterface()->SetRendSaveFile(TRUE);
  GetCOREInterface()->GetRendFileBI().SetName(u"D:\\pics\\host.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out->SetValue(176, 0, c.raw);
    out->SetValue(189, 0, c.full);
    out->SetValue(190, 0, c.preview);
    out->SetValue(225, 0, c.split);
    out->SetValue(254, 0, c.splitRGB);
    TeskPlugin* p = output(0, 10);
    std::string text;
    // Walking names(p) keeps the plugin's order, so the text checks order as well as values. The
    // three names skipped depend on the image size and the frame range, not on the chosen file.
    for (const std::string& n : names(p))
      if (n.rfind("img_", 0) == 0 && n != "img_width" && n != "img_height" && n != "img_file_needFrameNumber")
        text += n + "=" + param(p, n.c_str()) + "; ";
    // The two raw rows without full share their file with the first row, so they are narrowed to
    // the one value in which they differ.
    if (c.raw && !c.full) text = "img_rawFileTFB=" + param(p, "img_rawFileTFB") + "; ";
    EXPECT_EQ(text, c.expected);
  }
  // Not for an interactive export.
  SceneExportState::forProduction = 0;
  // Block 15 and the host still hold the last row's values, for which a production export wrote
  // host.png. The flag is the one thing changed, so it alone takes the file away.
  EXPECT_EQ(param(output(0, 10), "img_file"), "<unset>");
}

// Block 15 belongs to the production renderer, which here is reachable just as a reference of the
// current one. Its raw file is then ignored in favour of the host's, and the block gets no record.
TEST_F(SettingsOutput, TheHiddenProductionRendererGivesNoOutputBlock) {
  SceneExportState::forProduction = 1;
  block(15)->SetValue(176, 0, 1);
  block(15)->SetValue(177, 0, u"ignored.raw");
  GetCOREInterface()->SetRendSaveFile(TRUE);
  GetCOREInterface()->GetRendFileBI().SetName(u"host.exr");
  InteractiveRenderer interactive(production);
  GetCOREInterface()->AssignCurRenderer(&interactive);
  TeskPlugin* p = output(0, 1);
  EXPECT_EQ(param(p, "img_file"), "string \"host.exr\"");
  EXPECT_EQ(param(p, "img_rawFile"), "<unset>");
  EXPECT_EQ(factory().getRecord(block(15)), nullptr);
  // The interactive renderer lives on this test's stack, so the host must let go of it before the
  // scope ends. Keep the checks above as EXPECT: a failing ASSERT would return early and leave the
  // host with a dangling pointer.
  GetCOREInterface()->AssignCurRenderer(production);
}

// Compared element by element, so a new parameter has to be entered at the place where it is
// exported. The order differs from the field list in the test below: here glare_mode comes before
// glare_type.
const char* const kTFBOrder[] = {"bloom_on",
                                 "bloom_fill_edges",
                                 "bloom_weight",
                                 "bloom_size",
                                 "bloom_shape",
                                 "bloom_mode",
                                 "bloom_mask_intensity_on",
                                 "bloom_mask_intensity",
                                 "bloom_mask_objid_on",
                                 "bloom_mask_objid",
                                 "bloom_mask_mtlid_on",
                                 "bloom_mask_mtlid",
                                 "glare_on",
                                 "glare_fill_edges",
                                 "glare_weight",
                                 "glare_size",
                                 "glare_mode",
                                 "glare_type",
                                 "glare_image_path",
                                 "glare_obstacle_image_path",
                                 "glare_diffraction_on",
                                 "glare_use_obstacle_image",
                                 "glare_cam_blades_on",
                                 "glare_cam_num_blades",
                                 "glare_cam_rotation",
                                 "glare_cam_fnumber",
                                 "glare_mask_intensity_on",
                                 "glare_mask_intensity",
                                 "glare_mask_objid_on",
                                 "glare_mask_objid",
                                 "glare_mask_mtlid_on",
                                 "glare_mask_mtlid",
                                 "interactive",
                                 "hardware_accelerated",
                                 "display_srgb"};

TEST_F(SettingsOutput, TheFrameBuffersLensEffectsInTheirOrder) {
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  TeskPlugin* defaults = exportSettingsTFB(tfb, fresh());
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(names(defaults), std::vector<std::string>(std::begin(kTFBOrder), std::end(kTFBOrder)));
  EXPECT_EQ(defaults->newInterface(TUtils::UniquePluginInterface::kInterfaceID), &uniquePluginMarker());
  std::string text = "-- defaults\n" + dump();

  // Every field its own value.
  TUtils::SettingsTFBParams p;
  // The counter runs on across both loops, so no two numbers are equal. The 24 ints get 101 to
  // 124, then the 9 floats get 25.5 to 33.5. Two swapped fields would therefore change the golden
  // text, and the halves are exact in a float.
  int k = 1;
  for (int* f : {&p.bloomOn,
                 &p.bloomFillEdges,
                 &p.bloomMode,
                 &p.bloomMaskIntensityOn,
                 &p.bloomMaskObjIdOn,
                 &p.bloomMaskObjId,
                 &p.bloomMaskMtlIdOn,
                 &p.bloomMaskMtlId,
                 &p.glareOn,
                 &p.glareFillEdges,
                 &p.glareType,
                 &p.glareMode,
                 &p.glareDiffractionOn,
                 &p.glareUseObstacleImage,
                 &p.glareMaskIntensityOn,
                 &p.glareMaskObjIdOn,
                 &p.glareMaskObjId,
                 &p.glareMaskMtlIdOn,
                 &p.glareMaskMtlId,
                 &p.interactive,
                 &p.hardwareAccelerated,
                 &p.glareCamBladesOn,
                 &p.glareCamNumBlades,
                 &p.displaySRGB})
    *f = 100 + k++;
  for (float* f : {&p.bloomWeight, &p.bloomSize, &p.bloomShape, &p.bloomMaskIntensity, &p.glareWeight, &p.glareSize,
                   &p.glareMaskIntensity, &p.glareCamRotation, &p.glareCamFNumber})
    *f = 0.5f + static_cast<float>(k++);
  p.glareImagePath = TUtils::CharString("C:\\glare.png");
  p.glareObstacleImagePath = TUtils::CharString("obstacle.png");
  tfb->setLensEffects(p);
  // Needs the replace switch: the defaults were exported above, and the second dump has to show
  // the changed values.
  exportSettingsTFB(tfb, replacing());
  text += "-- changed\n" + dump();
  expectGolden(text, "settings_tfb.txt");
  EXPECT_EQ(factory().getRecord(block(15)), nullptr);  // not recorded

  // No lens effects offered, or a fill that fails: no plugin.
  tfb->setLensEffectsFails(true);
  EXPECT_EQ(exportSettingsTFB(tfb, replacing()), nullptr);
  // Cleared before the next check, so that the null there comes from the effects not being offered
  // and not from the failing fill.
  tfb->setLensEffectsFails(false);
  tfb->setLensEffectsOffered(false);
  EXPECT_EQ(exportSettingsTFB(tfb, replacing()), nullptr);
  EXPECT_EQ(exportSettingsTFB(nullptr, replacing()), nullptr);
  TUtils::deleteDefaultTeskTFB(tfb);
}

}  // namespace
