// The final image in every format the image writer offers, chosen by the -o extension: each
// file is read back by the library or tool that owns its format.
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cstdio>
#include <fstream>

#include "host/tests/hosttest.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

// Each format passes the same checks first (exit code, the reported name and size, a file that is
// not tiny) and then those its extension selects. A failed ASSERT leaves the whole test, so the
// formats after it are not tried.
TEST(HostImageFormats, EveryFormatOfTheWriterIsReadBack) {
  testsupport::TempFolder t;
  // The upper-case JPG passes only if the host picks the format without regard to case.
  const char* names[] = {"ball.tkimg", "ball.exr", "ball.tif", "ball.JPG", "ball.png", "ball.tga"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string out = t.file(name);
    HostRun r = runHost({example("image_formats.json"), "-o", out, "--passes", "2", "--time", "20", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Wrote " + out + " (96x64)"), std::string::npos) << r.output;
    std::string bytes;
    {
      std::ifstream in(out, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 32u);
    // The project's own format is checked by its first four bytes alone and skips the oiiotool
    // step.
    if (std::string(name).find(".tkimg") != std::string::npos) {
      EXPECT_EQ(bytes.substr(0, 4), "PMTK");
      continue;
    }
    if (std::string(name).find(".exr") != std::string::npos) {
      // OpenEXR's channel list iterates by name, so RGBA comes out as A, B, G, R.
      Imf::InputFile in(out.c_str());
      std::vector<std::string> channels;
      for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it)
        channels.push_back(it.name());
      EXPECT_EQ(channels, (std::vector<std::string>{"A", "B", "G", "R"}));
    }
    if (std::string(name).find(".png") != std::string::npos) {
      Image img;
      ASSERT_TRUE(readPng(out, img));
      // The sphere in the middle is lit warm: more red than blue.
      const Rgb m = img.meanRgb(40, 20, 56, 36);
      EXPECT_GT(m.r, m.b + 0.1) << m.r << " " << m.b;
    }
    // Without the tool the .tif, .JPG and .tga files get only the common checks; continue, unlike
    // a skip, still lets the refusal below run.
    if (!testsupport::haveTool("oiiotool")) continue;
    const auto res = testsupport::runCommand("oiiotool --info " + testsupport::shellQuote(out) + " 2>&1");
    EXPECT_EQ(res.exitCode, 0) << res.output;
    std::string compact = res.output;
    // oiiotool pads the numbers, so "96 x   64," has to become "96x64," before the search.
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    EXPECT_NE(compact.find(":96x64,"), std::string::npos) << res.output;
  }
  // An extension the writer lacks is refused with 2, the exit code of a bad option value.
  HostRun bad = runHost({example("image_formats.json"), "-o", t.file("ball.psd"), "--quiet"});
  EXPECT_EQ(bad.exitCode, 2) << bad.output;
  EXPECT_NE(bad.output.find("the image must be a .png, .exr, .tkimg"), std::string::npos) << bad.output;
}

}  // namespace
