// Copying a channel of a rendered image (a frame buffer's pixel-buffer face) into a host bitmap.
#pragma once

#include "platform/prodrender/tkrenderapi.h"

class Bitmap;
namespace TUtils {
class PixelBufferInterface;
}

// Results of WriteTFBToMAXBitmap.
enum {
  kTFBCopyOK = 0,
  kTFBCopyNoImage = 1,    // a null image or bitmap
  kTFBCopyNoChannel = 2,  // no such channel
  kTFBCopyFailed = 3,     // the image refused a row or the bitmap did not take it
};

// Copies channel (an index of the image's channels) row by row as float RGBA into the
// bitmap, over the smaller of the two sizes. The colour channel (alias 126) takes the
// image's alpha channel (alias 125) as its alpha; other channels have alpha 1.
TK_PRODRENDER_API int WriteTFBToMAXBitmap(TUtils::PixelBufferInterface* image, int channel, Bitmap* bitmap);
