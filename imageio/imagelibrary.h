// Small questions about the library itself: frame-numbered image names and the versions of
// the codec libraries it is built on.
#pragma once

#include "foundation/stringutils.h"
#include "foundation/table.h"

// The name copied into out (at most outSize - 1 characters); with addFrame, the frame number
// zero-padded to digits in place of its '#' characters or before its extension.
void makeImageFileName(const char* fileName, bool addFrame, int frame, int digits, char* out, int outSize);
// (library, version) pairs: libjpeg, libpng, libtiff (when its version text names one) and
// OpenEXR.
void getImageLibraryVersions(TUtils::Table<TUtils::CharStringPair>& table);
