// The preview builder: one channel of a render region (a chunked channel buffer) turned into
// an 8-bit RGB picture of a given size, scaled by separate x and y factors, presented by the
// channel's type, optionally as a stereo anaglyph or interleave, clamped or marked when out of
// range, as grey, or colour-corrected (on several threads for large previews). Also the
// fixed-point scaler of 32-bit pixels that resizes stored previews.
#pragma once

#include <cstdint>

#include "foundation/parallelfor.h"
#include "output/pixelformats.h"

namespace TUtils {
class ChunkedArray;
class ThreadManager;
}  // namespace TUtils

// Colour corrections are the caller's pixel-row filters: process(colours, second values or
// null, count, x, y, context != 0) corrects count colours of source row y from column x in
// place; begin(context, threaded) and end(context) enclose a preview. Between them process
// may be called from several threads at once.
using ColorCorrection = TUtils::PixelRowFilter;

// Flag bits of createCCPreview.
enum PreviewFlags : int {
  kPreviewGrey = 0x1,            // types 2 and 6: a grey picture of the components the mask selects
  kPreviewClamp = 0x2,           // values clamped to 0..1 before quantising
  kPreviewMarkOutOfRange = 0x4,  // colours below 0 black, at or above 1 white, others mid grey
  kPreviewBoxFilter = 0x8,       // the mean of the covered elements when a scale factor exceeds 1
};
// The stereo presentation of a side-by-side image is (flags >> kPreviewStereoShift) & 3.
inline constexpr int kPreviewStereoShift = 4;

enum PreviewStereo : int {
  kStereoPlain = 0,
  kStereoRedCyan = 1,
  kStereoGreenMagenta = 2,
  kStereoInterleaved = 3,
};

// Draws one channel into dest (destWidth x destHeight pixels of 3 bytes in the order red,
// green, blue). Without fullImage the rectangle (x0, y0, width, height) of a source of
// sourceWidth x sourceHeight fills dest; with it, dest shows the whole sourceWidth x
// sourceHeight image and the source holds only that rectangle, which is drawn where it lies
// (the pixels around it are left as they are). alias is the channel's render-channel id:
// alpha channels (2, 125) are only clamped, never corrected. second (may be null) is a
// second channel of the same layout whose colours reach the corrections. Answers 0, or -1
// for no source, a type of 3 or from 7 up, or a source that does not hold the elements the
// geometry reads. A type below 1 draws nothing.
int createCCPreview(int fullImage, int channelType, int alias, const TUtils::ChunkedArray* source,
                    const TUtils::ChunkedArray* second, int sourceWidth, int sourceHeight, int x0, int y0, int width,
                    int height, unsigned char* dest, int destWidth, int destHeight, const unsigned char mask[3],
                    int flags, ColorCorrection* const* corrections, int correctionCount, int context,
                    TUtils::ThreadManager* threadManager);

// Resamples 32-bit pixels (blue, green, red bytes, alpha in the high byte) in 16.16 fixed
// point, bilinearly, weighting each pixel's colour by its alpha.
void scaleRGBA(int sourceWidth, int sourceHeight, int destWidth, int destHeight, const uint32_t* source,
               uint32_t* dest);
