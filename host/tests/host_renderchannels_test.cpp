// The render-channel example through tkjxhost's session and production render into OpenEXR
// files of each layout, read back with OpenEXR (and exrheader, oiiotool where installed): the channels the
// render elements ask for, named after them, with depth growing with distance, unit normals
// and the nodes' ids.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfTiledInputPart.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace hosttest;

constexpr int kW = 160, kH = 120;

std::string example(const char* name) { return std::string(TK_TEST_DATA) + "/../../../examples/" + name; }

// Every channel of every part of the files, read as floats over the display window.
struct ExrChannels {
  std::map<std::string, std::vector<float>> values;
  std::map<std::string, Imf::PixelType> types;
  int parts = 0;
  bool tiled = false;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  float at(const std::string& name, int x, int y) const { return values.at(name)[size_t(y) * kW + size_t(x)]; }

  void read(const std::string& path) {
    Imf::MultiPartInputFile file(path.c_str());
    parts += file.parts();
    for (int p = 0; p < file.parts(); p++) {
      const Imf::Header& h = file.header(p);
      const Imath::Box2i dw = h.dataWindow();
      ASSERT_EQ(dw.max.x - dw.min.x + 1, kW) << path;
      ASSERT_EQ(dw.max.y - dw.min.y + 1, kH) << path;
      Imf::FrameBuffer fb;
      std::vector<std::string> names;
      for (auto c = h.channels().begin(); c != h.channels().end(); ++c) names.push_back(c.name());
      // A part of a layer names its channels without the layer ("X" of the part "Normals").
      const std::string layer = h.hasName() && !h.name().empty() && h.name() != "other" ? h.name() + "." : "";
      for (const std::string& n : names) {
        const std::string full = layer + n;
        values[full].assign(size_t(kW) * kH, 0.0f);
        types[full] = h.channels().findChannel(n)->type;
        fb.insert(n, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values[full].data()), 4, size_t(kW) * 4));
      }
      if (h.hasTileDescription()) {
        tiled = true;
        Imf::TiledInputPart in(file, p);
        in.setFrameBuffer(fb);
        in.readTiles(0, in.numXTiles() - 1, 0, in.numYTiles() - 1);
      } else {
        Imf::InputPart in(file, p);
        in.setFrameBuffer(fb);
        in.readPixels(dw.min.y, dw.max.y);
      }
    }
  }
};

// What every layout holds: the channels, the depth along the ground, unit normals, the ids.
void expectRenderChannels(const ExrChannels& exr) {
  for (const char* name :
       {"R", "G", "B", "A", "Z", "Normals.X", "Normals.Y", "Normals.Z", "RenderID", "ObjectID", "diffuseFilter.R",
        "diffuseFilter.G", "diffuseFilter.B", "lighting.R", "lighting.G", "lighting.B"})
    ASSERT_TRUE(exr.has(name)) << name;
  EXPECT_EQ(exr.types.at("RenderID"), Imf::UINT);
  EXPECT_EQ(exr.types.at("ObjectID"), Imf::UINT);
  // A column right of the box sees only the ground: up the image it recedes, so the depth grows.
  const int x = 130;
  float previous = 0.0f;
  int groundRows = 0;
  for (int y = kH - 1; y >= 0; y--) {
    const float z = exr.at("Z", x, y);
    if (z <= 0.0f) break;
    EXPECT_GT(z, previous) << "row " << y;
    previous = z;
    groundRows++;
    EXPECT_EQ(exr.at("ObjectID", x, y), 3.0f) << "row " << y;
  }
  EXPECT_GT(groundRows, 20);
  int covered = 0, box = 0;
  std::set<float> renderIds;
  for (int y = 0; y < kH; y++)
    for (int xx = 0; xx < kW; xx++) {
      if (exr.at("Z", xx, y) <= 0.0f) continue;
      covered++;
      const float nx = exr.at("Normals.X", xx, y), ny = exr.at("Normals.Y", xx, y), nz = exr.at("Normals.Z", xx, y);
      EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0f, 0.01f) << xx << "," << y;
      renderIds.insert(exr.at("RenderID", xx, y));
      auto onBox = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < kW && py < kH && exr.at("ObjectID", px, py) == 7.0f;
      };
      // Inside the box (its edges mix what their samples saw), the diffuse colour is its red paint.
      if (onBox(xx, y) && onBox(xx - 1, y) && onBox(xx + 1, y) && onBox(xx, y - 1) && onBox(xx, y + 1)) {
        box++;
        EXPECT_NEAR(exr.at("diffuseFilter.R", xx, y), 0.8f, 0.01f);
        EXPECT_NEAR(exr.at("diffuseFilter.G", xx, y), 0.1f, 0.01f);
      }
    }
  EXPECT_GT(covered, kW * kH / 3);
  EXPECT_GT(box, 200);
  // The box and the ground have render ids of their own.
  EXPECT_EQ(renderIds.size(), 2u);
  EXPECT_EQ(renderIds.count(0.0f), 0u);
  // The lit ground: its lighting is the beauty's colour there (diffuse materials only).
  EXPECT_GT(exr.at("lighting.R", x, kH - 1), 0.01f);
  EXPECT_NEAR(exr.at("lighting.R", x, kH - 1), exr.at("R", x, kH - 1), 0.01f);
}

TEST(HostRenderChannels, TheActiveShadeImageHoldsTheRenderElements) {
  testsupport::TempFolder folder("tkhostchannels");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.file("session.exr");
  HostRun r = runHost({example("render_channels.json"), "--passes", "4", "-o", path, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExrChannels exr;
  exr.read(path);
  expectRenderChannels(exr);
  // A tkimg output lists the channels in its channel table.
  const std::string tkimg = folder.file("session.tkimg");
  r = runHost({example("render_channels.json"), "--passes", "2", "-o", tkimg, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream in(tkimg, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* name : {"Depth", "Normals", "RenderID", "ObjectID", "diffuseFilter", "lighting"})
    EXPECT_NE(bytes.find(name), std::string::npos) << name;
  // The element example's depth and normals reach its file too.
  const std::string elements = folder.file("elements.exr");
  r = runHost({example("render_elements.json"), "--passes", "2", "-o", elements, "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Imf::MultiPartInputFile file(elements.c_str());
  for (const char* name : {"Z", "Normals.X", "Normals.Y", "Normals.Z"})
    EXPECT_NE(file.header(0).channels().findChannel(name), nullptr) << name;
}

TEST(HostRenderChannels, ProductionExrLayoutsHoldTheRenderElements) {
  testsupport::TempFolder folder("tkhostchannels");
  ASSERT_TRUE(folder.ok());
  const struct {
    const char* layout;
    int parts;
    bool tiled;
    const char* headerLine;  // exrheader's lines for the layout
    const char* normalsLine;
  } cases[] = {
      {"single", 1, false, "scanline", "Normals.X, 16-bit floating-point"},
      // The parts: the image with the depth, the normals, the diffuse filter, the lighting and the
      // ids ("other").
      {"multipart", 5, false, "scanline", "name (type string): \"Normals\""},
      {"tiled", 1, true, "tiles (type tiledesc):\n    single level", "Normals.X, 16-bit floating-point"},
      {"perchannel", 7, false, "scanline", "R, 16-bit floating-point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string base = folder.file(std::string(c.layout) + ".exr");
    HostRun r = runHost({example("render_channels.json"), "--production", "--passes", "4", "--exr-layout", c.layout,
                         "-o", base, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string frame = folder.file(std::string(c.layout) + "0000.exr");
    ExrChannels exr;
    exr.read(frame);
    if (std::string(c.layout) == "perchannel") {
      // The image is the colour's file; each channel has a file named after it, which holds the
      // channel as its colour.
      EXPECT_FALSE(exr.has("Z"));
      for (const char* name : {"Normals", "RenderID", "ObjectID", "diffuseFilter", "lighting"})
        exr.read(folder.file(std::string(c.layout) + "0000." + name + ".exr"));
      ExrChannels depth;
      depth.read(folder.file(std::string(c.layout) + "0000.Depth.exr"));
      exr.parts += depth.parts;
      ASSERT_TRUE(depth.has("R"));
      EXPECT_GT(depth.at("R", 130, kH / 2), depth.at("R", 130, kH - 1));
      EXPECT_GT(depth.at("R", 130, kH - 1), 0.0f);
    } else {
      expectRenderChannels(exr);
    }
    EXPECT_EQ(exr.parts, c.parts);
    EXPECT_EQ(exr.tiled, c.tiled);
    if (testsupport::haveTool("exrheader")) {
      const auto res = testsupport::runCommand("exrheader " + testsupport::shellQuote(frame) + " 2>&1");
      EXPECT_EQ(res.exitCode, 0) << res.output;
      EXPECT_NE(res.output.find(c.headerLine), std::string::npos) << res.output;
      EXPECT_NE(res.output.find(c.normalsLine), std::string::npos) << res.output;
    }
    if (testsupport::haveTool("oiiotool")) {
      const auto res = testsupport::runCommand("oiiotool --info -v -a " + testsupport::shellQuote(frame) + " 2>&1");
      EXPECT_EQ(res.exitCode, 0) << res.output;
      if (std::string(c.layout) != "perchannel") {
        EXPECT_NE(res.output.find("ObjectID"), std::string::npos) << res.output;
      }
    }
  }
}

}  // namespace
