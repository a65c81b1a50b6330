// Frame buffer to host bitmap.
#include "platform/prodrender/tfbcopy.h"

#include <vector>

#include "output/pixelformats.h"
#include "output/regionchannel.h"
#include "platform/maxsdk/bitmap.h"

namespace {
// Copies one image channel into a bitmap through a one-row buffer, choosing the alpha source by
// the channel's alias.
constexpr int kColorAlias = 126;
constexpr int kAlphaAlias = 125;
}  // namespace

int WriteTFBToMAXBitmap(TUtils::PixelBufferInterface* image, int channel, Bitmap* bitmap) {
  if (!image || !bitmap) return kTFBCopyNoImage;
  TUtils::ChannelInfo info{};
  if (channel < 0 || !image->getChannelInfo(channel, &info)) return kTFBCopyNoChannel;
  // With -1 as the alpha channel no separate alpha is requested; an image without an alpha channel
  // may yield the same for colour.
  const int alpha = info.alias == kColorAlias ? image->findChannelByAlias(kAlphaAlias) : -1;
  const int w = image->getWidth() < bitmap->Width() ? image->getWidth() : bitmap->Width();
  const int h = image->getHeight() < bitmap->Height() ? image->getHeight() : bitmap->Height();
  // An empty overlap counts as success, and returning here keeps a negative width from becoming a
  // huge vector size.
  if (w <= 0 || h <= 0) return kTFBCopyOK;
  static_assert(sizeof(BMM_Color_fl) == 16, "a float RGBA pixel is 16 bytes");
  std::vector<BMM_Color_fl> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    ImageRegion region;
    // The end coordinates are exclusive, so y to y + 1 is a single row.
    region.set(0, y, w, y + 1);
    if (!image->getPixels(channel, alpha, &region, TUtils::kPixelRGBAFloat, int(row.size() * sizeof(BMM_Color_fl)),
                          row.data(), 0, 0, nullptr))
      return kTFBCopyFailed;
    // A failure here or above leaves the rows already written in the bitmap.
    if (!bitmap->PutPixels(0, y, w, row.data())) return kTFBCopyFailed;
  }
  return kTFBCopyOK;
}
