// End-to-end runs of tkjxhost as a user runs it: the program on a scene file, its exit code,
// its terminal output and the image it writes, read back with libpng and OpenEXR.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include "host/tests/hosttest.h"
#include "testsupport/filefaults.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

// Google Test builds a new fixture object for each test, so the shared run lives in static
// members. The tests of this suite use the image at png as their reference and write their own
// images to other paths, which keeps them independent of the order they run in.
class HostSession : public ::testing::Test {
 protected:
  // One run of the lit box; shared by the tests that only read its results.
  static void SetUpTestSuite() {
    png = tempPath("litbox.png");
    // Later tests search this run's output for log lines, so the options given here decide what
    // they can find. An edit to the pass count must be matched in the moved-box test, which
    // compares its image with this one.
    first = new HostRun(
        runHost({dataFile("litbox.json"), "-o", png, "--passes", "8", "--time", "120", "--quiet", "--verbose"}));
  }
  // Clearing the pointer lets the suite be set up again in the same process, as with a repeated
  // test run.
  static void TearDownTestSuite() {
    delete first;
    first = nullptr;
    std::remove(png.c_str());
  }
  // The shared run ended well; a failed main job fails every test that reads its results.
  static ::testing::AssertionResult sessionRan() {
    // Returning an AssertionResult makes a failed ASSERT_TRUE(sessionRan()) print the host's exit
    // code and output. It reads first without a null check, so it may only be called between suite
    // set-up and tear-down.
    if (first->exitCode == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tkjxhost exited with " << first->exitCode << ":\n" << first->output;
  }
  static inline HostRun* first = nullptr;
  static inline std::string png;
};

}  // namespace

// ---- Bad input: a clear message and a failing exit code, nothing written ----

TEST(HostErrors, BadInputGetsAClearMessage) {
  const std::string png = tempPath("never.png");
  const std::string badScene = tempPath("bad.json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the host opens it. The text is well-formed JSON whose node name is a number: it parses
  // and fails only as a scene.
  std::ofstream(badScene) << "{\"version\": 1, \"nodes\": [ {\"name\": 3} ]}";
  const std::string brokenJson = tempPath("broken.json");
  std::ofstream(brokenJson) << "{\"version\": 1,\n  \"nodes\": [\n";
  struct Case {
    std::vector<std::string> args;
    // Code 2 stands for a command line that is refused, code 1 for a run that fails on its scene,
    // plug-in folder or image path.
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "no scene file given"},
      {{"--bogus", dataFile("litbox.json")}, 2, "unknown option --bogus"},
      {{dataFile("litbox.json"), "-o", tempPath("x.txt")}, 2, "must be a .png, .exr, .tkimg, .tif, .jpg"},
      {{"/nonexistent/scene.json", "-o", png}, 1, "cannot read the scene file \"/nonexistent/scene.json\""},
      {{badScene, "-o", png}, 1, badScene},
      {{brokenJson, "-o", png}, 1, "line 3"},
      {{dataFile("litbox.json"), "-o", png, "--plugin-dir", "/nonexistent"},
       1,
       "cannot find the plug-in library \"/nonexistent/tkrender2013.dlr\""},
      {{dataFile("litbox.json"), "-o", "/nonexistent/dir/out.png"},
       1,
       "cannot write the image \"/nonexistent/dir/out.png\""},
  };
  for (const Case& c : cases) {
    HostRun r = runHost(c.args);
    // EXPECT lets the loop go on after a mismatch, so one run of the test reports each failing
    // case.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
    EXPECT_FALSE(exists(png)) << "nothing is written for a failed run";
  }
  std::remove(badScene.c_str());
  std::remove(brokenJson.c_str());
}

// ---- Whole sessions ----

TEST_F(HostSession, TheImageShowsTheLitBox) {
  ASSERT_TRUE(sessionRan());
  Image img;
  ASSERT_TRUE(readPng(png, img)) << png;
  EXPECT_EQ(img.width, 160);
  EXPECT_EQ(img.height, 120);
  // The starting values are swapped on purpose: the first pixel with a luminance between 0 and 1
  // replaces both. An image of one luminance ends with a difference of 0.
  float lo = 1, hi = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      lo = std::min(lo, img.luminance(x, y));
      hi = std::max(hi, img.luminance(x, y));
    }
  EXPECT_GT(hi - lo, 0.2f) << "the image is not uniform";
  // The light stands to the right: the box's right face and the ground right of it are lit,
  // its left face and its shadow are dark.
  const int cx = img.width / 2, cy = img.height / 2;
  // At 160 x 120 the centre is (80, 60), so the two regions span x 50 to 78 and x 82 to 110, both
  // over y 50 to 80. The strip between them is left out, so the edge between light and dark counts
  // for neither side.
  const float left = img.mean(cx - 30, cy - 10, cx - 2, cy + 20);
  const float right = img.mean(cx + 2, cy - 10, cx + 30, cy + 20);
  EXPECT_GT(right, left + 0.05f) << "lit side " << right << " against shadow " << left;
}

TEST_F(HostSession, TheLogHoldsTheSessionsStepsInOrder) {
  ASSERT_TRUE(sessionRan());
  // An empty result is the pass. The error count stands last in the list, so it has to follow the
  // image steps.
  EXPECT_EQ(missingInOrder(first->output, {"Loading Tesk plugins...", "Translating scene for Tesk...",
                                           "Building scene command queue...", "Waiting for image data...",
                                           "0 error(s), 0 warning(s)"}),
            "")
      << first->output;
}

TEST_F(HostSession, EveryRegistrationWithTheHostIsUndone) {
  ASSERT_TRUE(sessionRan());
  const std::string before = "Host registrations before the session: ";
  const std::string after = "Host registrations after the session: ";
  size_t b = first->output.find(before), a = first->output.find(after);
  // Both searches must succeed before line() is used: npos plus a prefix length of 39 wraps round
  // to 38 and would cut text from an unrelated place.
  ASSERT_NE(b, std::string::npos) << first->output;
  ASSERT_NE(a, std::string::npos) << first->output;
  // Returns the rest of the line after its prefix. The two prefixes differ in length by one
  // character, so each call passes its own.
  auto line = [&](size_t at, size_t skip) {
    size_t end = first->output.find('\n', at);
    // If no line break follows, end is npos and the length stays huge; substr then stops at the
    // end of the output.
    return first->output.substr(at + skip, end - at - skip);
  };
  // The texts are compared as they stand, so the test does not depend on how many registrations
  // the host starts with.
  EXPECT_EQ(line(b, before.size()), line(a, after.size()));
  EXPECT_EQ(first->output.find("left registrations behind"), std::string::npos) << first->output;
}

TEST_F(HostSession, ASecondSessionLoadsNoLibrariesAgain) {
  ASSERT_TRUE(sessionRan());
  // Both sessions run inside one host process, since libraries loaded by a separate process would
  // tell nothing about the second session.
  HostRun r = runHost({dataFile("litbox.json"), "-o", tempPath("second.png"), "--passes", "2", "--time", "60",
                       "--sessions", "2", "--quiet", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Session 2: 0 library load(s)"), std::string::npos) << r.output;
  // This guards the check above: a counter stuck at 0 would satisfy that one but fails here.
  EXPECT_EQ(r.output.find("Session 1: 0 library load(s)"), std::string::npos) << "the first session loads them";
}

TEST_F(HostSession, AnEditMovingTheBoxChangesTheImage) {
  ASSERT_TRUE(sessionRan());
  const std::string moved = tempPath("moved.png");
  // Scene, pass count and time limit equal those of the shared run, so the edit script is what
  // sets the two images apart.
  HostRun r = runHost({dataFile("litbox.json"), "-o", moved, "--edits", dataFile("litbox_move.json"), "--passes", "8",
                       "--time", "120", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("edit 1 of 1 applied"), std::string::npos) << r.output;
  Image a, b;
  ASSERT_TRUE(readPng(png, a));
  ASSERT_TRUE(readPng(moved, b));
  // The loop reads both images with the width and height of a, so the amounts of pixel data have
  // to agree first.
  ASSERT_EQ(a.rgb.size(), b.rgb.size());
  int differing = 0;
  // Each comparison adds 0 or 1, which makes the sum a count of pixels whose luminance moved by
  // more than 0.1.
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) differing += std::abs(a.luminance(x, y) - b.luminance(x, y)) > 0.1f;
  // For 160 x 120 pixels the bound is 19200 / 50 = 384, two percent of the image, so a few noisy
  // pixels do not pass for a moved box.
  EXPECT_GT(differing, a.width * a.height / 50) << "the moved box must show in the final image";
  std::remove(moved.c_str());
}

TEST_F(HostSession, TheImageCanBeWrittenAsOpenExr) {
  ASSERT_TRUE(sessionRan());
  const std::string exr = tempPath("litbox.exr");
  HostRun r = runHost({dataFile("litbox.json"), "-o", exr, "--passes", "2", "--time", "10", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The constructor throws if the file is absent or is no OpenEXR image, which Google Test reports
  // as a failure of this test.
  Imf::RgbaInputFile in(exr.c_str());
  const Imath::Box2i dw = in.dataWindow();
  // Both corners of a data window are inclusive, hence the + 1: columns 0 to 159 make 160.
  EXPECT_EQ(dw.max.x - dw.min.x + 1, 160);
  EXPECT_EQ(dw.max.y - dw.min.y + 1, 120);
  // Array2D takes the rows first, so the pixel at (x, y) is px[y][x].
  Imf::Array2D<Imf::Rgba> px(120, 160);
  // The strides count pixels, not bytes: 1 to the next column, 160 to the next row. The base
  // pointer stands for pixel (0, 0), so this layout fits a data window that starts at the origin.
  in.setFrameBuffer(&px[0][0], 1, 160);
  in.readPixels(dw.min.y, dw.max.y);
  // OpenEXR pixels are not confined to 0 to 1, so the search starts from far wider limits than in
  // the PNG test.
  float lo = 1e9f, hi = -1e9f;
  for (int y = 0; y < 120; y++)
    for (int x = 0; x < 160; x++) {
      // The channels are of type half; the cast gives std::min two arguments of the same type.
      lo = std::min(lo, float(px[y][x].g));
      hi = std::max(hi, float(px[y][x].g));
    }
  EXPECT_GT(hi - lo, 0.05f) << "the EXR is not uniform";
  std::remove(exr.c_str());
}

// A scene without lights is lit by the viewport's default light, which the host hands over.
TEST_F(HostSession, ASceneWithoutLightsIsLitByTheDefaultLight) {
  ASSERT_TRUE(sessionRan());
  const std::string unlit = tempPath("unlit.png");
  HostRun r = runHost({dataFile("unlit_box.json"), "-o", unlit, "--passes", "4", "--time", "10", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Image img;
  ASSERT_TRUE(readPng(unlit, img));
  // Only the lower half of the image is averaged, so a dark background above the ground cannot
  // pull the mean down.
  EXPECT_GT(img.mean(0, img.height / 2, img.width, img.height), 0.1f) << "the ground is lit";
  std::remove(unlit.c_str());
}

// ---- Textures: a bitmap map's file, in each format the image library reads ----

namespace {

// A 16 x 16 Softimage PIC of one colour, uncompressed (no outside tool writes the format).
std::string solidPic(uint8_t r, uint8_t g, uint8_t b) {
  // The explicit lengths matter: these byte strings can hold NUL characters, at which a conversion
  // from a plain literal would stop. This first part is 4 + 84 + 4 = 92 bytes long.
  std::string f = std::string("\x53\x80\xF6\x34", 4) + std::string(84, '\0') + "PICT";
  f += std::string("\x00\x10\x00\x10\x3F\x80\x00\x00\x00\x03\x00\x00", 12);
  f += std::string("\x00\x08\x00\xE0", 4);  // one packet: 8 bits, uncompressed, red green blue
  // 256 pixels of 3 bytes add 768 bytes. The casts are needed because a braced list does not
  // accept the narrowing from uint8_t to char.
  for (int i = 0; i < 16 * 16; i++) f += std::string({char(r), char(g), char(b)});
  return f;
}

// The path is pasted into the JSON without escaping, so it must hold no quote or backslash. The
// box's diffuse colour is equal in all three channels and adds no tint of its own, which leaves
// the map as the source of the hue that the test measures.
std::string texturedBoxScene(const std::string& file) {
  return R"({"version": 1, "render": {"width": 160, "height": 120},
  "maps": {"Paint": {"class": "Bitmap", "params": {"fileName": ")" +
         file + R"("}}},
  "materials": {"Grey": {"class": "Standard", "params": {"diffuse": [0.7, 0.7, 0.7]}},
    "Painted": {"class": "Standard", "params": {"diffuse": [0.7, 0.7, 0.7], "maps": {"1": "Paint"},
      "mapEnables": {"1": true}}}},
  "nodes": [
    {"name": "Camera01", "object": {"class": "Target Camera", "params": {"fov": 50, "targetDistance": 215}},
     "position": [0, -200, 80], "rotation": [73.3, 0, 0], "target": "Camera01.Target"},
    {"name": "Camera01.Target", "position": [0, 0, 20]},
    {"name": "Sun", "object": {"class": "Omni", "params": {"intensity": 1.5}}, "position": [300, -60, 120]},
    {"name": "Box01", "object": {"class": "Box", "params": {"length": 40, "width": 40, "height": 40}},
     "material": "Painted", "rotation": [0, 0, 45]},
    {"name": "Ground", "object": {"class": "Plane", "params": {"length": 600, "width": 600}}, "material": "Grey"}]})";
}

}  // namespace

TEST(HostTextures, ABitmapInEveryFormatColoursTheBox) {
  testsupport::TempFolder t;
  // An orange texture: the engine shows a bitmap by its image's mean colour.
  std::vector<std::string> files = {t.write("paint.pic", solidPic(230, 60, 20))};
  // The PIC file is built by the test itself and is tried on every machine; the other formats join
  // in only where the tool is installed.
  if (testsupport::haveTool("convert")) {
    for (const char* name : {"paint.png", "paint.jpg", "paint.bmp", "paint.tga", "paint.sgi", "paint.hdr"}) {
      const std::string path = t.file(name);
      // The colour is in single quotes because the shell would otherwise interpret its
      // parentheses.
      ASSERT_EQ(
          testsupport::runCommand("convert -size 16x16 'xc:rgb(230,60,20)' " + testsupport::shellQuote(path)).exitCode,
          0)
          << name;
      files.push_back(path);
    }
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string scene = t.write("scene.json", texturedBoxScene(file)), png = t.file("out.png");
    HostRun r = runHost({scene, "-o", png, "--passes", "4", "--time", "20", "--quiet"});
    // out.png is reused for each format. Stopping here on a failed run keeps the image of the
    // previous format from being read as this one's result.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A bitmap that is not found gives a warning and still exit code 0, so the log has to be
    // checked as well.
    EXPECT_EQ(r.output.find("[warning]"), std::string::npos) << r.output;
    Image img;
    ASSERT_TRUE(readPng(png, img));
    // The middle of the box: red well above green, green above blue.
    double rgb[3] = {0, 0, 0};
    // The block is 10 x 10 pixels around the centre (80, 60), hence the division by 100.
    for (int y = 55; y < 65; y++)
      for (int x = 75; x < 85; x++)
        for (int c = 0; c < 3; c++) rgb[c] += img.at(x, y, c) / 100.0;
    // In the texture red is about 3.8 times green (230 to 60). The bound of 1.4 leaves wide room
    // for shading and for lossy formats.
    EXPECT_GT(rgb[0], 1.4 * rgb[1]) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    EXPECT_GT(rgb[1], rgb[2]);
  }
}

// ---- Writing the image: a failed write keeps the image that was there ----

// A disk that fills up (a file-size limit on the host's process), a host killed while it writes
// and a read-only image, for both formats.
TEST(HostOutput, AFailedWriteKeepsThePreviousImage) {
  testsupport::TempFolder t;
  struct Case {
    const char* name;
    // The cases that set no file-size limit give -1.
    long long limit;
    bool killed;
    bool readOnly;
  } cases[] = {
      {"old.png", 1024, false, false}, {"old.png", 1024, true, false}, {"old.png", -1, false, true},
      {"old.exr", 1024, false, false}, {"old.exr", 1024, true, false}, {"old.exr", -1, false, true},
  };
  for (const Case& c : cases) {
    // Each case writes the old content anew. The read-only case comes last for each file name,
    // because a later case of that name would have to write over a file without write permission.
    const std::string path = t.write(c.name, "previous image");
    if (c.readOnly) chmod(path.c_str(), 0444);
    const testsupport::ChildLimits limits{c.limit, c.killed};
    // The limit is set in a child process so that it does not bind the test program. The lambda
    // returns its finding as text, empty for success, since a failed expectation inside the child
    // would not reach this process's test results.
    testsupport::ChildResult r = testsupport::runInChild(
        [&]() -> std::string {
          HostRun h = runHost({dataFile("litbox.json"), "-o", path, "--passes", "1", "--quiet"});
          // A killed host cannot explain itself, so no message is asked for: it must end with a
          // non-zero code and must not have claimed to have written the image.
          if (c.killed) return h.exitCode != 0 && h.output.find("Wrote") == std::string::npos ? "" : h.output;
          // The read-only case knows its reason in full. For the size limit the expected text ends
          // after the colon, leaving the system's reason open.
          const std::string want = c.readOnly ? "cannot write the image \"" + path + "\": Permission denied"
                                              : "tkjxhost: cannot write \"" + path + "\": ";
          return h.exitCode == 1 && h.output.find(want) != std::string::npos
                     ? ""
                     : "expected \"" + want + "\" in:\n" + h.output;
        },
        limits);
    EXPECT_TRUE(r.exited && r.code == 0) << c.name << (c.killed ? " (killed)" : "") << ": " << r.message;
    // The content is read after the child has ended and for every case, so a killed host is held
    // to the same rule as one that reports its failure.
    EXPECT_EQ(testsupport::readFile(path), "previous image") << c.name;
  }
}

// An image written through a link replaces the file the link leads to; the link stays.
TEST(HostOutput, ALinkedImageStaysALink) {
  testsupport::TempFolder t;
  mkdir(t.file("renders").c_str(), 0777);
  t.write("renders/shot.png", "previous image");
  // A relative link target is resolved from the link's own folder, so this works whatever the
  // working directory is.
  ASSERT_EQ(symlink("renders/shot.png", t.file("latest.png").c_str()), 0);
  HostRun r = runHost({dataFile("litbox.json"), "-o", t.file("latest.png"), "--passes", "1", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  struct stat st;
  // lstat describes the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  ASSERT_EQ(lstat(t.file("latest.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  Image img;
  // The old content was plain text and no PNG, so a readable image here proves that the new one
  // arrived at the link's target.
  EXPECT_TRUE(readPng(t.file("renders/shot.png"), img));
  EXPECT_EQ(img.width, 160);
  // Nothing but the image may remain in the target folder, such as a temporary file from the
  // write.
  EXPECT_EQ(testsupport::otherEntries(t.file("renders"), {"shot.png"}), "");
}

// ---- Hostile scenes: a clear error or a warning, never a crash ----

namespace {

// A small lit scene seen by a free camera; a case changes the parts it is about.
struct HostileScene {
  // The fields are JSON fragments pasted in unchecked, which lets a case supply broken or absurd
  // values. The defaults together form a valid scene.
  std::string render = "{\"width\": 80, \"height\": 60}";
  std::string camera = "{\"fov\": 50}";
  // The first three rows of the transform; text() adds the position as the fourth. The third axis
  // points to -y, away from the box, and the camera looks against it from y = -200.
  std::string cameraAxes = "[1, 0, 0], [0, 0, 1], [0, -1, 0]";
  std::string boxMaterial;  // a material name for the box
  std::string moreNodes;    // ", {...}, ..."
  std::string sections;     // ", \"maps\": ..."
  // moreNodes and sections follow a finished value and so must bring their own leading comma.
  // Camera, light and box take indexes 0 to 2; the first added node is $.nodes[3], on which the
  // expected messages rely.
  std::string text() const {
    return "{\"render\": " + render + sections + ", \"nodes\": [{\"name\": \"Camera01\", \"object\": {\"class\": " +
           "\"Free Camera\", \"params\": " + camera + "}, \"transform\": [" + cameraAxes +
           ", [0, -200, 20]]}, {\"name\": \"Sun\", \"object\": {\"class\": \"Omni\"}, \"position\": [300, -60, "
           "120]}, " +
           "{\"name\": \"Box01\", \"object\": " + kBox +
           (boxMaterial.empty() ? "" : ", \"material\": \"" + boxMaterial + "\"") + "}" + moreNodes + "]}";
  }
  static inline const std::string kBox =
      "{\"class\": \"Box\", \"params\": {\"length\": 40, \"width\": 40, \"height\": 40}}";
};

// Opens all levels first and closes them afterwards, without recursion, so the depth costs the
// test no stack. Two levels give n1 with a children list that holds n2, followed by a single
// closing "]}".
std::string nestedNodes(int levels) {
  std::string text;
  for (int i = 1; i <= levels; i++)
    text += (i == 1 ? ", " : "") + std::string("{\"name\": \"n") + std::to_string(i) + "\"" +
            (i < levels ? ", \"children\": [" : "}");
  // The innermost node has closed itself and has no children list, so one closing pair fewer than
  // there are levels is needed.
  for (int i = 1; i < levels; i++) text += "]}";
  return text;
}

// The same depth as a flat list, in which each node names the one before it as its parent. Node n1
// lands at index 3, so n1001 is at $.nodes[1003], the place the error must name.
std::string parentChain(int levels) {
  std::string text;
  for (int i = 1; i <= levels; i++)
    text += ", {\"name\": \"n" + std::to_string(i) + "\"" +
            (i > 1 ? ", \"parent\": \"n" + std::to_string(i - 1) + "\"" : "") + "}";
  return text;
}

// Takes a plain function pointer, so the lambdas in the table cannot capture anything; they reach
// the box text through the static kBox.
HostileScene with(void (*change)(HostileScene&)) {
  HostileScene s;
  change(s);
  return s;
}

}  // namespace

TEST(HostErrors, HostileScenesGetAClearErrorOrWarning) {
  testsupport::TempFolder t;
  struct Case {
    const char* name;
    HostileScene scene;
    int exitCode;
    std::string message;
  } cases[] = {
      {"huge coordinates", with([](HostileScene& s) {
         // 3e38 still fits a float, whose largest value is about 3.4e38, but doubling it already
         // overflows to infinity. The run must still end with a written image.
         s.moreNodes = ", {\"name\": \"Far\", \"object\": " + HostileScene::kBox +
                       ", \"position\": [3e38, -3e38, 3e38]}, {\"name\": \"Huge\", \"object\": " + HostileScene::kBox +
                       ", \"scale\": [3e38, 3e38, 3e38]}";
       }),
       0, "Wrote "},
      {"an absurd message delay", with([](HostileScene& s) {
         s.sections = ", \"renderers\": {\"activeshade\": {\"class\": \"Tesk Jx\", \"params\": {\"msg_delay\": 2e9}}}";
       }),
       1, "$.renderers.activeshade.params.msg_delay: expected a number from 0 to 86400, found 2000000000.0"},
      {"50,000 nested children", with([](HostileScene& s) { s.moreNodes = nestedNodes(50000); }), 1,
       "expected a hierarchy of at most 1000 levels (node \"n1001\" would be below level 1000)"},
      {"a chain of 20,000 parents", with([](HostileScene& s) { s.moreNodes = parentChain(20000); }), 1,
       "$.nodes[1003].parent: expected a hierarchy of at most 1000 levels (node \"n1001\" would be below level 1000)"},
      {"a render of 32768 x 32768", with([](HostileScene& s) { s.render = "{\"width\": 32768, \"height\": 32768}"; }),
       1,
       "$.render.width: expected a render size of at most 67108864 pixels (32768x32768 has 1073741824), found 32768"},
      {"a NUL in a name", with([](HostileScene& s) { s.moreNodes = ", {\"name\": \"Box\\u0000Two\"}"; }), 1,
       "$.nodes[3].name: expected a text without NUL characters"},
      {"a key given twice", with([](HostileScene& s) { s.camera = "{\"fov\": 50, \"fov\": 0}"; }), 1,
       "$.nodes[0].object.params.fov: duplicate key (an object gives each key once)"},
      {"a camera with a zero matrix", with([](HostileScene& s) { s.cameraAxes = "[0, 0, 0], [0, 0, 0], [0, 0, 0]"; }),
       0,
       "[warning] The camera \"Camera01\" has a transform without an inverse (a zero scale); the render shows nothing"},
      {"a camera without a field of view", with([](HostileScene& s) { s.camera = "{\"fov\": 0}"; }), 0,
       "[warning] The camera \"Camera01\" has a field of view of 0 degrees; the render shows nothing"},
      {"a bitmap by its file name", with([](HostileScene& s) {
         // Here mapEnables is a list of twelve flags, of which index 1 is true to match map slot
         // "1"; the textured box scene gives the same setting as an object with the key "1".
         s.sections =
             ", \"maps\": {\"Wood\": {\"class\": \"Bitmap\", \"params\": {\"fileName\": "
             "\"/nonexistent/wood.png\"}}}, \"materials\": {\"Painted\": {\"class\": \"Standard\", "
             "\"params\": {\"maps\": {\"1\": \"Wood\"}, \"mapEnables\": [false, true, false, false, false, false, "
             "false, false, false, false, false, false]}}}";
         // The box has to name the material, or the map would belong to nothing that is rendered.
         s.boxMaterial = "Painted";
       }),
       0, "[warning] Bitmap file \"/nonexistent/wood.png\" of map \"Wood\" was not found"},
  };
  for (const Case& c : cases) {
    const std::string path = t.write("scene.json", c.scene.text());
    HostRun r = runHost({path, "-o", t.file("out.png"), "--passes", "1", "--quiet"});
    // The output is cut to 2000 characters because the deeply nested cases could otherwise flood
    // the test log.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ":\n" << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": expected \"" << c.message << "\" in:\n"
                                                           << r.output.substr(0, 2000);
  }
}
