// The HDRI example rendered by tkjxhost: the environment image shows behind the scene in the
// directions its map gives (a 64 x 32 spherical image whose upper half holds four colours by
// longitude: red, green, blue, yellow from -X over -Y and +X to +Y; its lower half a dark
// ground), and turning the map by its horizontal angle turns the background with it.
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stored colour of every pixel, whatever its alpha: the background is uncovered (alpha 0),
// which an RGB read would composite to black.
bool readPngColours(const std::string& path, Image& out) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  out.width = int(image.width);
  out.height = int(image.height);
  out.rgb.clear();
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    for (size_t c = 0; c < 3; c++) out.rgb.push_back(float(bytes[i + c]) / 255.0f);
  return true;
}

// The 320 x 240 image looks along +Y: the sky's left half, right half, and the ground below
// the horizon beside the block.
struct Regions {
  Rgb left, right, ground;
};
Regions regions(const Image& img) {
  return {img.meanRgb(20, 20, 140, 100), img.meanRgb(180, 20, 300, 100), img.meanRgb(20, 150, 100, 220)};
}

// A colour of the image (8-bit, taken as linear by the map) as the written image shows it:
// sRGB-encoded.
Rgb shown(int r, int g, int b) {
  auto encode = [](int v) {
    const double c = v / 255.0;
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  };
  return {encode(r), encode(g), encode(b)};
}
const Rgb kGreen = shown(40, 200, 60), kBlue = shown(40, 70, 230), kYellow = shown(230, 210, 40),
          kGround = shown(60, 60, 60);

void expectColour(const Rgb& seen, const Rgb& want, const char* what) {
  EXPECT_NEAR(seen.r, want.r, 0.02) << what;
  EXPECT_NEAR(seen.g, want.g, 0.02) << what;
  EXPECT_NEAR(seen.b, want.b, 0.02) << what;
}

TEST(HostHDRI, TheBackgroundShowsTheImageInTheMappedDirections) {
  const std::string png = tempPath("hdri_environment.png");
  // The map's file name is relative to the source folder, as the README's demo runs.
  HostRun run = runHostIn(TK_SOURCE_ROOT, {"examples/hdri_environment.json", "-o", png, "--passes", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("Unsupported texture"), std::string::npos) << run.output;
  Image img;
  ASSERT_TRUE(readPngColours(png, img)) << png;
  ASSERT_EQ(img.width, 320);
  const Regions r = regions(img);
  // +Y is the border of blue (+X side, on the right) and yellow (-X side, on the left).
  expectColour(r.left, kYellow, "left of +Y: yellow");
  expectColour(r.right, kBlue, "right of +Y: blue");
  expectColour(r.ground, kGround, "the ground below the horizon");
  std::remove(png.c_str());
}

TEST(HostHDRI, TheHorizontalAngleTurnsTheBackground) {
  // The example turned a quarter round: +Y now sees what +X saw, between green and blue.
  std::string scene = readText(std::string(TK_SOURCE_ROOT) + "/examples/hdri_environment.json");
  scene = std::regex_replace(scene, std::regex("\"mapType\": 2"), "\"mapType\": 2, \"horizontalRotation\": 1.5707963");
  ASSERT_NE(scene.find("horizontalRotation"), std::string::npos);
  const std::string file = tempPath("hdri_turned.json"), png = tempPath("hdri_turned.png");
  std::ofstream(file) << scene;
  HostRun run = runHostIn(TK_SOURCE_ROOT, {file, "-o", png, "--passes", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  Image img;
  ASSERT_TRUE(readPngColours(png, img)) << png;
  const Regions r = regions(img);
  expectColour(r.left, kBlue, "left of +Y: blue");
  expectColour(r.right, kGreen, "right of +Y: green");
  expectColour(r.ground, kGround, "the ground below the horizon");
  std::remove(file.c_str());
  std::remove(png.c_str());
}

}  // namespace
