// The shader and colour-pipeline example rendered by tkjxhost: the LUT box shows its warm
// checker, the OCIO ball its blue ramp, the OSL box mid grey (named once in the log), and the
// written scene holds the shader's parameters and the MDL material. Its shader, LUT and OCIO
// files do not exist: the plugins name them as the host holds them and the render completes.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

class HostShaderPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    png = tempPath("shader_pipeline.png");
    tkscene = tempPath("shader_pipeline.tkscene");
    const std::string root = TK_SOURCE_ROOT;
    render =
        new HostRun(runHostIn(root, {"examples/shader_pipeline.json", "-o", png, "--passes", "6", "--time", "30"}));
    written = new HostRun(runHostIn(
        root, {"examples/shader_pipeline.json", "-o", tempPath("unused.png"), "--tkscene", tkscene, "--time", "30"}));
  }
  static void TearDownTestSuite() {
    delete render;
    delete written;
    std::remove(png.c_str());
    std::remove(tkscene.c_str());
  }
  static inline HostRun* render = nullptr;
  static inline HostRun* written = nullptr;
  static inline std::string png, tkscene;
};

TEST_F(HostShaderPipeline, EachMapShowsWhatTheEngineModels) {
  ASSERT_EQ(render->exitCode, 0) << render->output;
  EXPECT_NE(render->output.find("0 error(s), 0 warning(s)"), std::string::npos) << render->output;
  EXPECT_EQ(render->output.find("Unsupported texture"), std::string::npos) << render->output;
  const std::string note = "Textures of type TexOSL are shown as mid grey.";
  const size_t at = render->output.find(note);
  ASSERT_NE(at, std::string::npos) << render->output;
  EXPECT_EQ(render->output.find(note, at + 1), std::string::npos);
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  ASSERT_EQ(img.width, 320);
  const Rgb lut = img.meanRgb(40, 100, 70, 140), ocio = img.meanRgb(145, 80, 175, 105),
            osl = img.meanRgb(250, 100, 280, 140);
  // The checker between orange and yellow: red over green over blue.
  EXPECT_GT(lut.r, lut.g * 1.2);
  EXPECT_GT(lut.g, lut.b * 2.0);
  // The ramp from deep to light blue.
  EXPECT_GT(ocio.b, ocio.r * 2.0);
  EXPECT_GT(ocio.b, ocio.g * 1.2);
  // The shader map: grey.
  EXPECT_NEAR(osl.r, osl.g, 0.02);
  EXPECT_NEAR(osl.g, osl.b, 0.02);
}

TEST_F(HostShaderPipeline, TheWrittenSceneHoldsTheShadersAndTheirFiles) {
  ASSERT_EQ(written->exitCode, 0) << written->output;
  std::ifstream in(tkscene);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_EQ(
      missingInOrder(s, {"TexOSL \"Bricks@", "  shader_file: string \"shaders/bricks.osl\"",
                         "  input_parameters: list [string \"brick_color\", float list [0.699999988, "
                         "0.200000003, 0.100000001], string \"mortar_width\", float 0.0500000007, string \"rows\", "
                         "int 8, string \"noise\", plugin \"Noise@"}),
      "")
      << s;
  EXPECT_EQ(missingInOrder(s, {"MtlMDL \"Car paint@", "  mdl_module: string \"::vehicles::carpaint\"",
                               "  mdl_path_list: string \"mdl\\\\vehicles\""}),
            "")
      << s;
  EXPECT_EQ(missingInOrder(s, {"TexOCIO \"Display@", "  context_keys: string list [\"SHOT\"]",
                               "  context_values: string list [\"sh010\"]"}),
            "")
      << s;
  EXPECT_EQ(missingInOrder(s, {"TexLut \"Film LUT@", "  use_logspace: int 1", "  file: string \"luts/film.cube\""}), "")
      << s;
}

}  // namespace
