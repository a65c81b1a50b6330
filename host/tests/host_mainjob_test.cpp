// The main job as a user meets it: aimed cameras and lights, what the engine shows of the
// scene (smooth shading, spot cones, the background, values above 1 in EXR), where the image
// goes, Ctrl-C, and the options. Images are read back with libpng and OpenEXR.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include "host/tests/hosttest.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

// An EXR read back with OpenEXR: linear RGBA floats.
struct ExrImage {
  int width = 0, height = 0;
  std::vector<Imf::Rgba> px;
  const Imf::Rgba& at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

bool readExr(const std::string& path, ExrImage& out) {
  try {
    Imf::RgbaInputFile in(path.c_str());
    const Imath::Box2i dw = in.dataWindow();
    out.width = dw.max.x - dw.min.x + 1;
    out.height = dw.max.y - dw.min.y + 1;
    Imf::Array2D<Imf::Rgba> px(out.height, out.width);
    in.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * out.width, 1, size_t(out.width));
    in.readPixels(dw.min.y, dw.max.y);
    out.px.assign(&px[0][0], &px[0][0] + size_t(out.width) * size_t(out.height));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The largest step of linear luminance between neighbouring pixels inside a disk (centre cx,
// cy, radius r), among pixels lit enough to count. Linear, so that the sRGB curve does not
// magnify the steps of the dim side.
float largestStepInside(const Image& img, float cx, float cy, float r) {
  auto linear = [&](int x, int y) {
    float sum = 0.0f;
    const float weights[3] = {0.2126f, 0.7152f, 0.0722f};
    for (int c = 0; c < 3; c++) {
      const float v = img.at(x, y, c);
      sum += weights[c] * (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f));
    }
    return sum;
  };
  auto inside = [&](int x, int y) {
    const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
    return dx * dx + dy * dy < r * r && linear(x, y) > 0.02f;
  };
  float largest = 0.0f;
  for (int y = 0; y + 1 < img.height; y++)
    for (int x = 0; x + 1 < img.width; x++) {
      if (!inside(x, y)) continue;
      if (inside(x + 1, y)) largest = std::max(largest, std::fabs(linear(x + 1, y) - linear(x, y)));
      if (inside(x, y + 1)) largest = std::max(largest, std::fabs(linear(x, y + 1) - linear(x, y)));
    }
  return largest;
}

// Renders scene to a PNG in t (quietly, with the options) and reads it back with libpng; the
// run, for its output, in *run when given.
::testing::AssertionResult renderPng(const testsupport::TempFolder& t, const std::string& scene,
                                     const std::vector<std::string>& options, Image& img, HostRun* run = nullptr) {
  const std::string png = t.file("render.png");
  std::vector<std::string> args = {dataFile(scene), "-o", png, "--time", "20", "--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  HostRun r = runHost(args);
  if (run) *run = r;
  if (r.exitCode != 0)
    return ::testing::AssertionFailure() << "tkjxhost exited with " << r.exitCode << ":\n" << r.output;
  if (!readPng(png, img)) return ::testing::AssertionFailure() << "libpng cannot read " << png;
  std::remove(png.c_str());
  return ::testing::AssertionSuccess();
}

std::string lineWith(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? end : end - begin - 1);
}

}  // namespace

// ---- What the image shows ----

// A target camera without a rotation looks at its target: the ball there is in the middle of
// the image. Without --camera the scene's first camera (aimed away from the ball) is used.
// Dummies and group heads are not geometry and bring no warning.
TEST(HostImage, ACameraAimedAtATargetSeesItInTheMiddle) {
  testsupport::TempFolder t;
  struct Case {
    std::vector<std::string> options;
    bool ballSeen;
  } cases[] = {{{"--camera", "Aimed Camera"}, true}, {{}, false}};
  for (const Case& c : cases) {
    std::vector<std::string> options = {"--passes", "4"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Image img;
    HostRun r;
    ASSERT_TRUE(renderPng(t, "aimed.json", options, img, &r));
    EXPECT_EQ(r.output.find("gives no mesh"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("0 error(s), 0 warning(s)"), std::string::npos) << r.output;
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < img.height; y++)
      for (int x = 0; x < img.width; x++)
        if (img.luminance(x, y) > 0.05f) sx += x + 0.5, sy += y + 0.5, n++;
    if (!c.ballSeen) {
      EXPECT_EQ(n, 0) << "the first camera looks away from the ball";
      continue;
    }
    ASSERT_GT(n, 50) << "the ball is not in view";
    EXPECT_NEAR(sx / n, img.width / 2.0, 1.5);
    EXPECT_NEAR(sy / n, img.height / 2.0, 1.5);
    EXPECT_GT(img.mean(img.width / 2 - 2, img.height / 2 - 2, img.width / 2 + 2, img.height / 2 + 2), 0.2f);
  }
}

// A 10/15 degree target spot above the floor and to the side, aimed at the point below the
// camera's target, lights an ellipse of about 30 units around it; the floor outside stays dark.
TEST(HostImage, ASpotLightsOnlyTheFloorInsideItsCone) {
  testsupport::TempFolder t;
  Image img;
  ASSERT_TRUE(renderPng(t, "spot.json", {"--passes", "4"}, img));
  const int cx = img.width / 2, cy = img.height / 2;
  EXPECT_GT(img.mean(cx - 2, cy - 2, cx + 2, cy + 2), 0.4f) << "the floor under the spot";
  float outside = 0.0f;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++)
      if (std::hypot(x - cx, y - cy) > 25.0) outside = std::max(outside, img.luminance(x, y));
  EXPECT_LT(outside, 0.02f) << "the floor outside the cone is lit";
}

// Two spheres of 24 segments side by side: the smooth one shades without steps between its
// faces, the faceted one shows them, which the same bound catches.
TEST(HostImage, ASmoothSphereShadesContinuously) {
  testsupport::TempFolder t;
  Image img;
  ASSERT_TRUE(renderPng(t, "spheres.json", {"--passes", "16"}, img));
  // 160 pixels over 2 * 300 tan(20 deg) units: the spheres' centres at x = 80 -+ 36.6, radius 33.
  const float scale = 80.0f / (300.0f * std::tan(20.0f * 3.14159265f / 180.0f));
  const float r0 = 45.0f * scale * 0.8f;
  const float smooth = largestStepInside(img, 80.0f - 50.0f * scale, 40.0f, r0);
  const float faceted = largestStepInside(img, 80.0f + 50.0f * scale, 40.0f, r0);
  // Smooth shading changes by at most about 0.035 a pixel at 0.8 of the radius (the cosine's
  // own slope there); a face of 15 degrees jumps by several times that.
  constexpr float kBound = 0.08f;
  EXPECT_LT(smooth, kBound) << "steps on the smooth sphere";
  EXPECT_GT(faceted, kBound) << "the faceted sphere must show its faces (smooth: " << smooth << ")";
}

// The renderer's material with a reflection colour shows a highlight: a small spot much
// brighter than the same sphere without one.
TEST(HostImage, AReflectiveMaterialShowsAHighlight) {
  testsupport::TempFolder t;
  Image img;
  ASSERT_TRUE(renderPng(t, "highlight.json", {"--passes", "8"}, img));
  auto brightest = [&](int x0, int x1, int* count) {
    float best = 0.0f;
    *count = 0;
    for (int y = 0; y < img.height; y++)
      for (int x = x0; x < x1; x++) {
        best = std::max(best, img.luminance(x, y));
        *count += img.luminance(x, y) > 0.9f;
      }
    return best;
  };
  int matteSpot = 0, glossySpot = 0;
  const float matte = brightest(0, img.width / 2, &matteSpot);
  const float glossy = brightest(img.width / 2, img.width, &glossySpot);
  EXPECT_GT(glossy, matte + 0.25f) << "matte " << matte;
  EXPECT_GT(glossySpot, 0);
  // The sphere covers about 3400 pixels; its highlight a tenth of that at most.
  EXPECT_LT(glossySpot, 340) << "a highlight, not a bright sphere";
  EXPECT_EQ(matteSpot, 0);
}

// EXR keeps what the engine renders: a wall beside a light of intensity 19 is far above 1, and
// the background has the scene's colour (linear, alpha 0 where nothing covers the pixel).
TEST(HostImage, ExrKeepsValuesAboveOneAndTheBackgroundColour) {
  testsupport::TempFolder t;
  const std::string exr = t.file("hdr.exr");
  HostRun r = runHost({dataFile("hdr_wall.json"), "-o", exr, "--passes", "4", "--time", "20", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExrImage img;
  ASSERT_TRUE(readExr(exr, img)) << exr;
  ASSERT_EQ(img.width, 80);
  ASSERT_EQ(img.height, 60);
  const Imf::Rgba& middle = img.at(40, 30);
  EXPECT_GT(float(middle.g), 5.0f) << "the lit wall";
  EXPECT_EQ(float(middle.a), 1.0f);
  for (auto [x, y] : {std::pair{0, 0}, {79, 0}, {0, 59}, {79, 59}}) {
    const Imf::Rgba& c = img.at(x, y);
    EXPECT_NEAR(float(c.r), 0.2f, 2e-3f) << x << "," << y;
    EXPECT_NEAR(float(c.g), 0.4f, 2e-3f) << x << "," << y;
    EXPECT_NEAR(float(c.b), 0.6f, 2e-3f) << x << "," << y;
    EXPECT_EQ(float(c.a), 0.0f) << x << "," << y;
  }
}

// ---- Where the image goes ----

// -o first, then the scene's render output file, then SCENE.png in the current folder; the
// chosen name is printed. A scene output that is not an image is refused before rendering.
TEST(HostOutputName, TheImageIsNeverThrownAway) {
  testsupport::TempFolder t;
  std::ifstream in(dataFile("litbox.json"));
  std::stringstream text;
  text << in.rdbuf();
  std::string withOutput = text.str();
  const std::string renderKey = "\"render\": {";
  ASSERT_NE(withOutput.find(renderKey), std::string::npos);
  auto sceneNaming = [&](const std::string& output) {
    std::string s = withOutput;
    s.insert(s.find(renderKey) + renderKey.size(), "\"outputFile\": \"" + output + "\", ");
    return s;
  };
  const std::string named = t.write("named.json", sceneNaming(t.file("from_scene.png")));
  const std::string notImage = t.write("text.json", sceneNaming(t.file("from_scene.txt")));
  struct Case {
    std::string scene;
    std::vector<std::string> options;
    int exitCode;
    std::string written, message;
  } cases[] = {
      {dataFile("litbox.json"), {}, 0, t.file("litbox.png"), "(no -o given and the scene names no output file)"},
      {named, {}, 0, t.file("from_scene.png"), "(the scene's output file)"},
      {named, {"-o", t.file("given.png")}, 0, t.file("given.png"), "Wrote " + t.file("given.png")},
      {notImage, {}, 1, "", "is not a .png, .exr, .tkimg"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.scene, "--passes", "2", "--time", "20", "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    HostRun r = runHostIn(t.path(), args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
    if (c.written.empty()) continue;
    Image img;
    EXPECT_TRUE(readPng(c.written, img)) << c.written << ":\n" << r.output;
    EXPECT_EQ(img.width, 160);
    std::remove(c.written.c_str());
  }
}

// ---- Ending a run from outside ----

// Ctrl-C after 2 s of a render that would go on for a minute: the session ends, the image so
// far is written whole and the exit code says the run was interrupted. A second Ctrl-C ends
// the process at once, without writing.
TEST(HostInterrupt, CtrlCKeepsTheImageSoFar) {
  testsupport::TempFolder t;
  const std::string png = t.file("interrupted.png");
  // The scene's noise threshold is 0: the image would refine for the whole minute.
  const std::vector<std::string> args = {
      dataFile("litbox_endless.json"), "-o", png, "--passes", "100000000", "--time", "60"};
  HostRun r = runHostSignalled(args, "INT", 2.0);
  EXPECT_EQ(r.exitCode, 130) << r.output;
  EXPECT_NE(r.output.find("[host] interrupted: ending the session"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Wrote " + png + " (160x120)"), std::string::npos) << r.output;
  EXPECT_NE(lineWith(r.output, "Done: ").find("(interrupted)"), std::string::npos) << r.output;
  Image img;
  ASSERT_TRUE(readPng(png, img)) << "the image must be a complete PNG";
  EXPECT_EQ(img.width, 160);
  EXPECT_EQ(img.height, 120);
  EXPECT_GT(img.mean(0, 0, img.width, img.height), 0.05f) << "the image so far shows the scene";

  const std::string term = t.file("terminated.png");
  HostRun termed = runHostSignalled(
      {dataFile("litbox_endless.json"), "-o", term, "--passes", "100000000", "--time", "60"}, "TERM", 2.0);
  EXPECT_EQ(termed.exitCode, 128 + 15) << termed.output;
  EXPECT_TRUE(readPng(term, img)) << termed.output;

  const std::string twice = t.file("twice.png");
  HostRun again = runHostSignalled(
      {dataFile("litbox_endless.json"), "-o", twice, "--passes", "100000000", "--time", "60"}, "INT", 2.0, 0.0);
  EXPECT_EQ(again.exitCode, 130) << again.output;
  // The second signal ends the host at once: no image, unless a loaded machine delivered it
  // only after the first one's image was written, which must then be whole.
  if (again.output.find("Wrote ") == std::string::npos) {
    EXPECT_FALSE(exists(twice)) << again.output;
  } else {
    EXPECT_TRUE(readPng(twice, img)) << again.output;
  }
}

// ---- The terminal ----

// On a terminal (script(1) gives the run one) the bar is one line that log lines scroll above:
// each log line starts a line of its own, the bar is taken off first. It is drawn at most ten
// times a second and shows the passes against --passes while they end the render first.
TEST(HostTerminal, LogLinesScrollAboveAnHonestBar) {
  if (!testsupport::haveTool("script")) GTEST_SKIP() << "script(1) is not installed";
  testsupport::TempFolder t;
  const std::string typescript = t.file("typescript");
  std::string cmd = testsupport::shellQuote(TKJXHOST_PATH);
  for (const std::string& a :
       std::vector<std::string>{dataFile("litbox_endless.json"), "-o", t.file("bar.png"), "--passes", "1000000",
                                "--time", "2", "--edits", dataFile("litbox_move.json")})
    cmd += " " + testsupport::shellQuote(a);
  HostRun r = testsupport::runCommand("script -qec " + testsupport::shellQuote(cmd) + " " +
                                      testsupport::shellQuote(typescript) + " >/dev/null 2>&1");
  ASSERT_EQ(r.exitCode, 0);
  std::ifstream in(typescript);
  std::stringstream text;
  text << in.rdbuf();
  const std::string out = text.str();
  const std::string bar = "\rRendering [";
  int draws = 0;
  for (size_t at = out.find(bar); at != std::string::npos; at = out.find(bar, at + 1)) draws++;
  EXPECT_GE(draws, 5) << out;
  EXPECT_LE(draws, 2 * 10 + 3) << "drawn more than ten times a second:\n" << out;
  // Every log line begins a line or follows the bar's erasure.
  int logLines = 0;
  for (const std::string& tag : std::vector<std::string>{"[info] ", "[host] ", "Session 1: ", "Wrote "})
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1), logLines++) {
      const bool lineStart = at == 0 || out[at - 1] == '\n' || out.compare(at >= 4 ? at - 4 : 0, 4, "\r\033[K") == 0;
      EXPECT_TRUE(lineStart) << "\"" << tag << "\" printed onto the bar: ..." << out.substr(at >= 60 ? at - 60 : 0, 80);
    }
  EXPECT_GT(logLines, 8);
  EXPECT_NE(out.find("/1000000 passes"), std::string::npos) << "the bar shows the engine's passes";
}

// ---- The options ----

TEST(HostOptions, HelpListsEveryOptionWithItsDefault) {
  HostRun r = runHost({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* option : {"-o, --output IMAGE", "--passes N",       "--time SECONDS",   "--size WxH",
                             "--frame N",          "--camera NAME",    "--threads N",      "--save-every SECONDS",
                             "--edits FILE",       "--random-edits N", "--seed N",         "--edit-time SECONDS",
                             "--save-edits FILE",  "--sessions N",     "--session-images", "--plugin-dir DIR",
                             "--core-plugins DIR", "--quiet",          "--verbose",        "--version",
                             "-h, --help"})
    EXPECT_NE(r.output.find(std::string("  ") + option + "\n"), std::string::npos) << option << " in:\n" << r.output;
  EXPECT_NE(r.output.find("(default: 20)"), std::string::npos) << "the time limit";
  EXPECT_NE(r.output.find("10000"), std::string::npos) << "the scene's paths per pixel";
  EXPECT_NE(r.output.find("only the last session's image is kept"), std::string::npos);
  // Every option with an argument or a switch says its default.
  std::istringstream lines(r.output);
  std::string line, option;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) == 0) option = line;
    const bool describesAnOption = line.rfind("      ", 0) == 0;
    const bool endsTheRun = option.find("--help") != std::string::npos ||
                            option.find("--version") != std::string::npos ||
                            option.find("--classes") != std::string::npos;
    if (describesAnOption && !endsTheRun) {
      EXPECT_NE(line.find("(default: "), std::string::npos) << option;
    }
  }

  HostRun v = runHost({"--version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.output.rfind("tkjxhost ", 0), 0u) << v.output;
}

TEST(HostOptions, BadValuesGetAClearMessage) {
  const std::string scene = dataFile("litbox.json");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{scene, "--size", "64"}, "--size needs WIDTHxHEIGHT"},
      {{scene, "--size", "0x10"}, "--size needs WIDTHxHEIGHT"},
      {{scene, "--size", "20000x20000"}, "at most 67108864 pixels"},
      {{scene, "--frame", "1.5"}, "--frame needs a whole frame number"},
      {{scene, "--threads", "0"}, "--threads needs a number from 1 to 1024"},
      {{scene, "--save-every", "0"}, "--save-every needs seconds"},
      {{scene, "--camera"}, "--camera needs NAME"},
      {{scene, "--camera", ""}, "--camera needs a camera node's name"},
  };
  for (const Case& c : cases) {
    HostRun r = runHost(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
  }
  // A camera the scene lacks, or a node that is not one: the message names the cameras there are.
  for (const char* name : {"Nobody", "Box01"}) {
    HostRun r = runHost({scene, "-o", tempPath("never.png"), "--camera", name, "--quiet"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("(its cameras: \"Camera01\")"), std::string::npos) << r.output;
  }
}

// --frame renders the scene at that frame: the box animated from one side to the other is
// elsewhere than at the scene's frame 0.
TEST(HostOptions, FrameRendersTheSceneAtThatFrame) {
  testsupport::TempFolder t;
  Image at0, at100;
  for (auto [frame, img] : {std::pair<const char*, Image*>{"0", &at0}, {"100", &at100}})
    ASSERT_TRUE(renderPng(t, "animated_box.json", {"--frame", frame, "--passes", "4"}, *img));
  // The box stands left of the middle at frame 0 and right of it at frame 100.
  const int cy = at0.height / 2;
  EXPECT_GT(at0.mean(20, cy - 5, 50, cy + 5), at0.mean(110, cy - 5, 140, cy + 5) + 0.1f);
  EXPECT_GT(at100.mean(110, cy - 5, 140, cy + 5), at100.mean(20, cy - 5, 50, cy + 5) + 0.1f);
}

// --threads sets the engine's render threads: the process holds two threads more with 3 than
// with 1 (the most it holds while rendering, sampled from /proc).
TEST(HostOptions, ThreadsSetsTheRenderThreads) {
  testsupport::TempFolder t;
  auto mostThreads = [&](const char* threads) {
    std::string cmd = testsupport::shellQuote(TKJXHOST_PATH);
    for (const std::string& a :
         std::vector<std::string>{dataFile("litbox_endless.json"), "-o", t.file("t.png"), "--passes", "100000000",
                                  "--time", "3", "--quiet", "--threads", threads})
      cmd += " " + testsupport::shellQuote(a);
    const std::string script = cmd +
                               " >/dev/null 2>&1 & pid=$!; most=0; while kill -0 $pid 2>/dev/null; do"
                               " n=$(ls /proc/$pid/task 2>/dev/null | wc -l); [ \"$n\" -gt \"$most\" ] && most=$n;"
                               " sleep 0.1; done; wait $pid; echo $? $most";
    std::istringstream out(testsupport::runCommand(script).output);
    int exitCode = -1, most = 0;
    out >> exitCode >> most;
    EXPECT_EQ(exitCode, 0) << threads;
    return most;
  };
  const int one = mostThreads("1"), three = mostThreads("3");
  EXPECT_GT(one, 1);
  EXPECT_EQ(three - one, 2) << "with 1: " << one << ", with 3: " << three;
}

// --size, --threads and --save-every change the run; the end summary gives passes,
// speed and times; an edit after the time limit is warned about.
TEST(HostOptions, TheRunFollowsTheOptions) {
  testsupport::TempFolder t;
  const std::string png = t.file("sized.png");
  const std::string lateEdits =
      t.write("late.json",
              "{\"edits\": [{\"at\": 0.1, \"op\": \"move\", \"node\": \"Box01\", \"position\": [0, 0, 5]},"
              " {\"at\": 30, \"op\": \"move\", \"node\": \"Box01\", \"position\": [0, 0, 0]}]}");
  HostRun r = runHost({dataFile("litbox_endless.json"), "-o", png, "--size", "64x40", "--threads", "2", "--passes",
                       "100000000", "--time", "2.5", "--save-every", "0.5", "--edits", lateEdits});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Image img;
  ASSERT_TRUE(readPng(png, img));
  EXPECT_EQ(img.width, 64);
  EXPECT_EQ(img.height, 40);
  EXPECT_NE(r.output.find("Session 1: ActiveShade 64x40"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Saved the image so far to " + png), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 of 2 edit(s) come after the time limit"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 of 2 edit(s) did not run"), std::string::npos) << r.output;
  const std::string done = lineWith(r.output, "Done: ");
  EXPECT_NE(done.find(" of 100000000 passes, "), std::string::npos) << r.output;
  EXPECT_NE(done.find("paths/s"), std::string::npos) << done;
  EXPECT_EQ(done.find("(interrupted)"), std::string::npos) << done;
}

// examples/README.md lists the classes as the program's class tables give them.
TEST(HostOptions, TheExamplesPageListsTheClassesAsTheTablesGiveThem) {
  HostRun r = runHost({"--classes"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("#### Target Spot"), std::string::npos) << r.output;
  std::ifstream in(std::string(TK_SOURCE_ROOT) + "/examples/README.md");
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const std::string begin = "<!-- class reference: made by `tkjxhost --classes`; do not edit -->\n";
  const std::string end = "<!-- end of class reference -->";
  const size_t from = text.find(begin), to = text.find(end);
  ASSERT_NE(from, std::string::npos) << "the page has no class reference";
  ASSERT_NE(to, std::string::npos);
  EXPECT_TRUE(text.compare(from + begin.size(), to - from - begin.size(), r.output) == 0)
      << "examples/README.md differs from tkjxhost --classes: run python3 scripts/gen_class_reference.py";
}
