// The standard library's bitmap buffers read their files through the image library, in every
// format it writes, and the bitmap texture shows the engine its buffer's mean colour.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "imageio/hdrcodec.h"
#include "imageio/imagesave.h"
#include "platform/core/bitmapbuffer.h"
#include "platform/core/teskplugin.h"
#include "plugins/plainparams.h"
#include "testsupport/tempfolder.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/contract/pluginmanager.h"

namespace {

using TUtils::AColor;

// Runs image files through the plugins: each test writes pictures into a temporary folder, has the
// plugin manager make a buffer plugin by type name, gives it the path as a parameter and reads
// pixels back through its bitmap interface. The core plugins are loaded before each test and every
// plugin is deleted after it. Parameters are handed over as raw pointers, so the fixture owns them
// and they outlive the plugins.
class CoreBitmapBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here keeps the test body from running, so no test goes on without the
    // plugins or the folder.
    ASSERT_TRUE(TUtils::loadPlugins(&pm_, TK_CORE_PLUGIN_DIR, "/tesk_*.dll", 0, nullptr));
    ASSERT_TRUE(dir_.ok());
  }
  void TearDown() override { pm_.deleteAllPlugins(); }

  TUtils::TeskPlugin* make(const char* type) {
    TUtils::TeskPlugin* p = TUtils::asTeskPlugin(pm_.newPlugin(type, nullptr, 0));
    EXPECT_NE(p, nullptr) << type;
    return p;
  }
  template <class Param, class... Args>
  void set(TUtils::TeskPlugin* p, Args... args) {
    // Stored before it is handed over. Setting the same name again adds another entry, so a
    // parameter given earlier stays valid.
    params_.push_back(std::make_unique<Param>(args...));
    p->setParameter(params_.back().get());
  }
  TUtils::BitmapBufferInterface* pixelsOf(TUtils::TeskPlugin* p) {
    return static_cast<TUtils::BitmapBufferInterface*>(p->newInterface(TUtils::BitmapBufferInterface::kInterfaceID));
  }
  TUtils::TeskPlugin* buffer(const std::string& file) {
    TUtils::TeskPlugin* p = make("BitmapBuffer");
    set<TUtils::DefStringParam>(p, "file", file.c_str(), 1);
    return p;
  }

  DefaultPluginManager pm_;
  testsupport::TempFolder dir_{"corebitmap"};
  std::vector<std::unique_ptr<TUtils::TeskPluginParameter>> params_;
};

constexpr int kWidth = 64, kHeight = 32;

// Blocks of 16 x 16: red, green, blue and white on the top row, grey 128 with alpha 128 below
// (blocks, so that JPEG keeps their colours).
std::vector<uint32_t> image() {
  // Each word is alpha, red, green, blue from the high byte down, so 0xFFFF0000 is opaque red; on
  // a little-endian machine its bytes lie in memory as B, G, R, A.
  const uint32_t top[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  std::vector<uint32_t> px;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) px.push_back(y < 16 ? top[x / 16] : 0x80808080u);
  return px;
}

IMGINFO imageInfo() {
  IMGINFO info;
  info.width = kWidth;
  info.height = kHeight;
  info.bitsPerPixel = 32;
  info.numChannels = info.bytesPerPixel = 4;
  return info;
}

TEST_F(CoreBitmapBuffer, ReadsEveryFormatTheLibraryWrites) {
  const std::vector<uint32_t> px = image();
  IMGINFO info = imageInfo();
  struct Case {
    const char* name;
    bool keepsAlpha;
    // Largest error allowed per colour channel: zero for the formats that keep 8-bit values
    // exactly, more for JPEG's lossy coding and for the shared exponent of .hdr.
    float tolerance;
  } cases[] = {{"t.png", true, 0}, {"t.bmp", false, 0},     {"t.tga", true, 0},     {"t.sgi", true, 0},
               {"t.pic", true, 0}, {"t.jpg", false, 0.08f}, {"t.hdr", false, 0.01f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.name);
    TUtils::ErrorCode result;
    if (std::string(c.name) == "t.hdr") {
      // The shifts 16, 8, 0, 24 take out red, green, blue, alpha in that order, so 0xFFFF0000
      // becomes 1, 0, 0, 1.
      std::vector<float> rgba;
      for (uint32_t p : px)
        for (int shift : {16, 8, 0, 24}) rgba.push_back(float((p >> shift) & 0xFF) / 255.0f);
      SaveImageFile(result, path.c_str(), &info, rgba.data());
    } else {
      SaveBGRA8ImageFile(result, path.c_str(), &info, px.data());
    }
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();

    TUtils::BitmapBufferInterface* pixels = pixelsOf(buffer(path));
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->load(), 0) << pixels->getLoadError();
    EXPECT_STREQ(pixels->getLoadError(), "");
    ASSERT_EQ(pixels->getWidth(), kWidth);
    ASSERT_EQ(pixels->getHeight(), kHeight);
    // Samples lie well inside their blocks, away from the edges where JPEG mixes neighbouring
    // colours: (8, 8) is in the red block, (60, 24) in the grey half.
    const AColor red = pixels->getPixel(8, 8), grey = pixels->getPixel(60, 24);
    EXPECT_NEAR(red.r, 1.0f, c.tolerance);
    EXPECT_NEAR(red.g, 0.0f, c.tolerance);
    EXPECT_NEAR(pixels->getPixel(40, 8).b, 1.0f, c.tolerance);
    EXPECT_NEAR(grey.g, 128 / 255.0f, c.tolerance + 0.002f);
    // A format that drops alpha must read back as opaque, not as 128 / 255.
    EXPECT_NEAR(grey.a, c.keepsAlpha ? 128 / 255.0f : 1.0f, 0.002f);
    // The last column is kWidth - 1, so this is one past the edge and must give transparent black.
    EXPECT_EQ(pixels->getPixel(kWidth, 0), AColor(0, 0, 0, 0));
  }
}

TEST_F(CoreBitmapBuffer, GammaMeanColourAndFailures) {
  const std::vector<uint32_t> px = image();
  IMGINFO info = imageInfo();
  const std::string path = dir_.file("g.png");
  TUtils::ErrorCode result;
  SaveBGRA8ImageFile(result, path.c_str(), &info, px.data());
  ASSERT_FALSE(result.error());

  // Gamma-encoded values with gamma 1 / 2.2: the buffer holds them linear.
  TUtils::TeskPlugin* encoded = buffer(path);
  set<TUtils::DefIntParam>(encoded, "color_space", 1, 1);
  set<TUtils::DefFloatParam>(encoded, "gamma", 1.0f / 2.2f, 1);
  TUtils::BitmapBufferInterface* pixels = pixelsOf(encoded);
  ASSERT_EQ(pixels->load(), 0);
  // 128 / 255 is about 0.502, and raised to 2.2 about 0.220.
  EXPECT_NEAR(pixels->getPixel(0, 20).r, std::pow(128 / 255.0f, 2.2f), 1e-4);
  // Alpha is coverage, not colour, so the gamma leaves it as stored.
  EXPECT_NEAR(pixels->getPixel(0, 20).a, 128 / 255.0f, 1e-4);
  const AColor mean = pixels->getMeanColor();
  // Of the eight blocks, green and white have full green and four are grey: (2 + 4 * 0.220) / 8,
  // about 0.36. Averaging the encoded values would give about 0.50.
  EXPECT_NEAR(mean.g, (1.0f + 1.0f + 4 * std::pow(128 / 255.0f, 2.2f)) / 8, 1e-4);

  // The texture shows its buffer's mean colour, and has no texture face without pixels.
  TUtils::TeskPlugin* tex = make("TexBitmap");
  set<TUtils::DefPluginParam>(tex, "bitmap", encoded, nullptr, 1);
  auto* face = static_cast<TUtils::TextureInterface*>(tex->newInterface(TUtils::TextureInterface::kInterfaceID));
  ASSERT_NE(face, nullptr);
  TUtils::ShadeContext sc;
  EXPECT_EQ(face->colorAt(&sc), mean);

  struct Failure {
    const char* name;
    std::string file;
    int code;
  } failures[] = {
      {"missing file", dir_.file("missing.png"), TUtils::IMG_ERROR_OPEN},
      {"not an image", path + ".txt", TUtils::IMG_ERROR_FORMAT},
  };
  {
    // The table above holds only the path; the file has to be written and closed before the loop
    // loads it.
    FILE* f = std::fopen((path + ".txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("words", f);
    std::fclose(f);
  }
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.name);
    TUtils::TeskPlugin* broken = buffer(c.file);
    EXPECT_EQ(pixelsOf(broken)->load(), c.code);
    // The interface is asked for anew on each line, so the error and the zero width must be kept
    // by the plugin between calls.
    EXPECT_STRNE(pixelsOf(broken)->getLoadError(), "");
    EXPECT_EQ(pixelsOf(broken)->getWidth(), 0);
    TUtils::TeskPlugin* brokenTex = make("TexBitmap");
    set<TUtils::DefPluginParam>(brokenTex, "bitmap", broken, nullptr, 1);
    EXPECT_EQ(brokenTex->newInterface(TUtils::TextureInterface::kInterfaceID), nullptr);
  }

  // A new file name is read at the next load.
  TUtils::TeskPlugin* moving = buffer(failures[0].file);
  EXPECT_NE(pixelsOf(moving)->load(), 0);
  // The same plugin, after a failed load, must recover once its path names a readable file.
  set<TUtils::DefStringParam>(moving, "file", path.c_str(), 1);
  EXPECT_EQ(pixelsOf(moving)->load(), 0);
  EXPECT_EQ(pixelsOf(moving)->getWidth(), kWidth);
}

}  // namespace
