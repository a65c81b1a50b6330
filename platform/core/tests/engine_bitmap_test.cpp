// A box whose material takes its colour from a bitmap texture renders in the colour of the
// texture's file, in every format the image library reads and writes.
#include <string>
#include <vector>

#include "imageio/imagesave.h"
#include "testsupport/engine/enginescene.h"
#include "testsupport/tempfolder.h"

namespace {

using testsupport::AColor;
using testsupport::EngineScene;
using testsupport::RenderTarget;

constexpr int kW = 64, kH = 32;

// The mean of a square of pixels around (cx, cy).
AColor meanAround(const std::vector<AColor>& img, int cx, int cy) {
  AColor sum(0, 0, 0, 0);
  int n = 0;
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x, ++n) sum = sum + img[size_t(y) * kW + size_t(x)];
  return sum * (1.0f / float(n));
}

TEST(ThreadsBitmapTexture, ATexturedBoxShowsItsFilesColour) {
  testsupport::TempFolder dir("bitmaptexture");
  ASSERT_TRUE(dir.ok());
  // An orange image: red well above green, green above blue.
  const std::vector<uint32_t> orange(16 * 16, 0xFFE68019u);
  std::vector<float> orangeFloats;
  for (size_t i = 0; i < orange.size(); ++i) orangeFloats.insert(orangeFloats.end(), {0.9f, 0.5f, 0.1f, 1.0f});
  IMGINFO info;
  info.width = info.height = 16;
  info.bitsPerPixel = 32;
  info.numChannels = info.bytesPerPixel = 4;
  for (const char* name : {"t.png", "t.jpg", "t.bmp", "t.tga", "t.sgi", "t.pic", "t.hdr"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    TUtils::ErrorCode result;
    if (std::string(name) == "t.hdr")
      SaveImageFile(result, path.c_str(), &info, orangeFloats.data());
    else
      SaveBGRA8ImageFile(result, path.c_str(), &info, orange.data());
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();

    EngineScene s;
    s.buildTwoBoxes();
    TUtils::TeskPlugin* buffer = s.make("orangeBuffer", "BitmapBuffer");
    buffer->setParameter(s.own(new TUtils::DefStringParam("file", path.c_str(), 1)));
    TUtils::TeskPlugin* tex = s.make("orangeTexture", "TexBitmap");
    tex->setParameter(s.own(new TUtils::DefPluginParam("bitmap", buffer, nullptr, 0)));
    TUtils::TeskPlugin* brdf = s.scene.getPlugin("leftBox@brdf");
    ASSERT_NE(brdf, nullptr);
    brdf->setParameter(s.own(new TUtils::DefPluginParam("color_tex", tex, nullptr, 0)));
    s.scene.commitChanges();

    RenderTarget target(kW, kH);
    ASSERT_EQ(target.begin(s.renderer, 1), 1);
    const std::vector<AColor> img = target.render(s, 4);
    ASSERT_EQ(img.size(), size_t(kW * kH));
    const AColor left = meanAround(img, 15, kH / 2), right = meanAround(img, kW - 16, kH / 2);
    // The left box is lit orange, the right one stays grey.
    EXPECT_GT(left.r, 1.5f * left.g) << left.r << " " << left.g << " " << left.b;
    EXPECT_GT(left.g, 2.0f * left.b);
    EXPECT_NEAR(right.r, right.g, 0.02f * (right.r + 1e-3f) + 1e-3f);
  }
}

}  // namespace
