// The plain stereo windows' resamplers: bilinear scaling of 32-bit blue-green-red pixels in
// 16.16 fixed point, into every destination row or every other one, and an interleaved
// variant that fills every other pixel of each row (the checkerboard). The fourth byte of a
// destination pixel is 0.
#pragma once

#include <cstdint>

namespace stereo {

// Scales the srcW x srcH image src to dstW x dstH into dst (rows of dstW pixels). With
// everyOtherRow, a destination row is skipped after each written one (dst then spans
// 2 × dstH − 1 rows).
void resizeImageBilinear(bool everyOtherRow, int srcW, int srcH, int dstW, int dstH, const uint32_t* src,
                         uint32_t* dst);

// Scales src into every other pixel of the dstW x dstH image dst: row k starts at column 1
// when startAtOddColumn + k is odd, else at column 0. Each row is resampled from its full
// source row with as many samples as it has pixels of its parity.
void resizeImageBilinearInterleaved(bool startAtOddColumn, int srcW, int srcH, int dstW, int dstH, const uint32_t* src,
                                    uint32_t* dst);

}  // namespace stereo
