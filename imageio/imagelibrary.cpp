// Frame-numbered names and library versions.
#include "imageio/imagelibrary.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>

#include "foundation/framenames.h"

namespace {

// Produces short texts for callers: a file name with an optional frame number, and a table of
// codec library names with their versions. Texts are built in fixed-size buffers and cut to fit
// rather than refused, so an overlong name gives a shorter result and no error.
constexpr int kFrameNameSize = 512;
constexpr int kMaxVersionLength = 127;

// Null text gives an empty string; a null or zero-sized out is left untouched.
void copyBounded(char* out, int outSize, const char* text) {
  if (!out || outSize < 1) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n > size_t(outSize - 1)) n = size_t(outSize - 1);
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

void append(TUtils::Table<TUtils::CharStringPair>& table, const char* name, const char* version) {
  TUtils::CharStringPair pair;
  pair.key = TUtils::CharString(name);
  pair.value = TUtils::CharString(version);
  table.append(pair);
}

}  // namespace

void makeImageFileName(const char* fileName, bool addFrame, int frame, int digits, char* out, int outSize) {
  copyBounded(out, outSize, fileName);
  if (!addFrame || !out || outSize < 1) return;
  char numbered[kFrameNameSize];
  // Reads the name back from out, so a name already cut to outSize is numbered in its cut form.
  // The result needs a buffer of its own because out is the input here.
  TUtils::makeFrameFileName(out, digits, frame, numbered, kFrameNameSize, true);
  copyBounded(out, outSize, numbered);
}

void getImageLibraryVersions(TUtils::Table<TUtils::CharStringPair>& table) {
  table.setCount(0);
  append(table, "libjpeg", "6b");
  char text[64];
  const png_uint_32 v = png_access_version_number();
  // libpng packs its version as major * 10000 + minor * 100 + release: 10637 becomes "1.6.37".
  std::snprintf(text, sizeof text, "%d.%d.%d", int(v / 10000), int(v % 10000 / 100), int(v % 100));
  append(table, "libpng", text);
  if (const char* tiff = TIFFGetVersion()) {
    if (const char* at = std::strstr(tiff, "Version")) {
      at += std::strlen("Version");
      while (*at == ' ') ++at;
      char version[kMaxVersionLength + 1];
      int n = 0;
      // The version text goes on after the number, so the copy stops at the first blank or line
      // end.
      while (at[n] && at[n] != ' ' && at[n] != '\t' && at[n] != '\n' && at[n] != '\r' && n < kMaxVersionLength) {
        version[n] = at[n];
        ++n;
      }
      version[n] = 0;
      append(table, "libtiff", version);
    }
  }
  std::snprintf(text, sizeof text, "EXR_VERSION %d", 2);
  append(table, "OpenEXR", text);
}
