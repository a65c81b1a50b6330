// Copying a frame buffer's channel into a host bitmap.
#include <gtest/gtest.h>

#include <vector>

#include "output/pixelformats.h"
#include "output/regionchannel.h"
#include "platform/maxsdk/max.h"
#include "platform/prodrender/tfbcopy.h"

namespace {

// A small image with float RGBA channels: 0 colour (alias 126), 1 alpha (alias 125), 2 a
// render element (alias 7). Pixel (x, y) of channel c holds (c + x / 10, y / 10, 0.5, a).
class TestImage : public TUtils::PixelBufferInterface {
 public:
  // The size is all that is stored; getPixels computes each value from its coordinates, so a test
  // can work out the expected pixel by hand.
  TestImage(int w, int h) : w_(w), h_(h) {}
  PluginBase* getPlugin() override { return nullptr; }
  int getWidth() override { return w_; }
  int getHeight() override { return h_; }
  int getPixels(int color, int alpha, const ImageRegion* r, int format, int bufferSize, void* buffer, int, int,
                TUtils::PixelRowFilter**) override {
    // Logged before the checks below, so a refused row is recorded too.
    requests.push_back({color, alpha, r->y0});
    // The default refuseAt of -1 matches no row inside the image, so rows are refused on purpose
    // only after a test sets it.
    if (refuseAt == r->y0 || format != TUtils::kPixelRGBAFloat || color < 0 || color > 2) return 0;
    if (r->x0 < 0 || r->y0 < 0 || r->x1 > w_ || r->y1 > h_) return 0;
    // 16 is four floats of 4 bytes; a buffer too small for the region is refused before anything
    // is written.
    if (bufferSize < r->width * r->height * 16) return 0;
    float* out = static_cast<float*>(buffer);
    for (int y = r->y0; y < r->y1; ++y)
      for (int x = r->x0; x < r->x1; ++x) {
        *out++ = float(color) + float(x) / 10.0f;
        *out++ = float(y) / 10.0f;
        *out++ = 0.5f;
        *out++ = alpha == 1 ? 0.25f : 1.0f;
      }
    return 1;
  }
  int getNumChannels() override { return 3; }
  int getChannelInfo(int index, TUtils::ChannelInfo* out) override {
    static const int aliases[] = {126, 125, 7};
    if (index < 0 || index > 2) return 0;
    out->type = 6;
    out->name = index == 0 ? "RGB color" : index == 1 ? "Alpha" : "Element";
    out->alias = aliases[index];
    return 1;
  }
  // The inverse of the alias table in getChannelInfo; the two must change together.
  int findChannelByAlias(int alias) override { return alias == 126 ? 0 : alias == 125 ? 1 : alias == 7 ? 2 : -1; }

  struct Request {
    int color, alpha, y;
  };
  std::vector<Request> requests;
  int refuseAt = -1;

 private:
  int w_, h_;
};

// The caller owns the result and releases it with DeleteThis.
Bitmap* floatBitmap(int w, int h) {
  BitmapInfo bi;
  bi.SetWidth(WORD(w));
  bi.SetHeight(WORD(h));
  bi.SetType(BMM_FLOAT_RGBA_32);
  return TheManager->Create(&bi);
}

TEST(ProdTFBCopy, ColourChannelWithItsAlpha) {
  TestImage image(5, 4);
  Bitmap* bm = floatBitmap(5, 4);
  ASSERT_EQ(WriteTFBToMAXBitmap(&image, 0, bm), kTFBCopyOK);
  // One request for each of the 4 rows.
  ASSERT_EQ(image.requests.size(), 4u);
  EXPECT_EQ(image.requests[0].alpha, 1);
  BMM_Color_fl px;
  // Pixel (3, 2) of channel 0 holds 0 + 3 / 10 and 2 / 10; its 0.25 alpha appears only if channel
  // 1 was asked for as alpha.
  bm->GetPixels(3, 2, 1, &px);
  EXPECT_FLOAT_EQ(px.r, 0.3f);
  EXPECT_FLOAT_EQ(px.g, 0.2f);
  EXPECT_FLOAT_EQ(px.b, 0.5f);
  EXPECT_FLOAT_EQ(px.a, 0.25f);
  bm->DeleteThis();
}

TEST(ProdTFBCopy, ElementChannelOverTheSmallerSize) {
  TestImage image(6, 2);
  Bitmap* bm = floatBitmap(3, 5);
  // The image yields no value above 2.5 here, so a 9 marks a pixel the copy left alone.
  bm->Fill(BMM_Color_fl(9, 9, 9, 9));
  ASSERT_EQ(WriteTFBToMAXBitmap(&image, 2, bm), kTFBCopyOK);
  // The overlap of 6x2 and 3x5 is 3x2, hence two row requests.
  EXPECT_EQ(image.requests.size(), 2u);
  EXPECT_EQ(image.requests[0].alpha, -1);
  BMM_Color_fl px;
  bm->GetPixels(2, 1, 1, &px);
  // Channel 2 at x = 2 gives 2 + 2 / 10.
  EXPECT_FLOAT_EQ(px.r, 2.2f);
  EXPECT_FLOAT_EQ(px.a, 1.0f);
  bm->GetPixels(0, 2, 1, &px);  // below the image: untouched
  EXPECT_FLOAT_EQ(px.r, 9.0f);
  bm->DeleteThis();
}

TEST(ProdTFBCopy, Failures) {
  TestImage image(2, 2);
  Bitmap* bm = floatBitmap(2, 2);
  EXPECT_EQ(WriteTFBToMAXBitmap(nullptr, 0, bm), kTFBCopyNoImage);
  EXPECT_EQ(WriteTFBToMAXBitmap(&image, 0, nullptr), kTFBCopyNoImage);
  // 3 is one past the last channel index.
  EXPECT_EQ(WriteTFBToMAXBitmap(&image, 3, bm), kTFBCopyNoChannel);
  EXPECT_EQ(WriteTFBToMAXBitmap(&image, -1, bm), kTFBCopyNoChannel);
  // Row 0 is delivered and row 1 refused, so the copy fails midway.
  image.refuseAt = 1;
  EXPECT_EQ(WriteTFBToMAXBitmap(&image, 0, bm), kTFBCopyFailed);
  bm->DeleteThis();
}

}  // namespace
