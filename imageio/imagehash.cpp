// Content-hash readers.
#include "imageio/imagehash.h"

#include <ImfHeader.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <tiffio.h>

#include <cstring>
#include <exception>

#include "foundation/fileops.h"
#include "imageio/exrfiles.h"
#include "imageio/exrthreadpool.h"
#include "imageio/imagedetect.h"
#include "imageio/tifflibrary.h"

namespace {
// Pulls a tagged hash text out of image metadata, picking the reader by file name first and by
// content second. getImageHash goes through the readHash pointers of imageTypeTable, which lead to
// readEXRHash and readTIFHash; both fetch one text field and leave the search and the copy to
// findHashText. A failure comes back as plain false, with no reason given.
constexpr char kHashMarker[] = "SHA-1=";
constexpr int kMarkerLength = 6;
constexpr int kMaxHashLength = 39;
constexpr int kMinHashBuffer = 41;
}  // namespace

bool findHashText(const char* text, char* out, int outSize) {
  if (!text || !out || outSize < 1) return false;
  const int length = int(std::strlen(text));
  if (length < kMarkerLength) return false;
  // Starts at the last position where a whole marker still fits, so memcmp stays inside the text.
  // "SHA-1=abcd" has length 10: the scan runs from 4 down to 0 and finds n = 4. A marker at the
  // very end gives n = 0, which is still true, with an empty out.
  for (int pos = length - kMarkerLength; pos >= 0; --pos) {
    if (std::memcmp(text + pos, kHashMarker, kMarkerLength) != 0) continue;
    int n = length - pos - kMarkerLength;
    if (n > kMaxHashLength) n = kMaxHashLength;
    if (n > outSize - 1) n = outSize - 1;
    std::memcpy(out, text + pos + kMarkerLength, size_t(n));
    out[n] = 0;
    return true;
  }
  return false;
}

bool readEXRHash(const char* fileName, char* out, int outSize) {
  if (!fileName || !out || outSize < kMinHashBuffer) return false;
  // Exceptions from the OpenEXR library must end here, since callers reach this through a plain
  // function pointer and expect only true or false.
  try {
    ensureEXRThreadPool();
    EXRInputFile file(fileName, Imf::globalThreadCount());
    const auto* comments = file.header().findTypedAttribute<Imf::StringAttribute>("comments");
    return comments && findHashText(comments->value().c_str(), out, outSize);
  } catch (...) {
    return false;
  }
}

bool readTIFHash(const char* fileName, char* out, int outSize) {
  if (!fileName || !out || outSize < kMinHashBuffer) return false;
  initTIFFLibrary();
  TIFF* tif = openTIFFWithRetry(fileName, "r");
  if (!tif) return false;
  char* description = nullptr;
  bool found =
      TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && findHashText(description, out, outSize);
  // The description belongs to the TIFF handle, so findHashText has to copy from it before the
  // close.
  TIFFClose(tif);
  return found;
}

bool getImageHash(const char* fileName, char* out, int outSize) {
  if (!fileName || !out || !TUtils::uniFileExists(fileName)) return false;
  int byName = -1;
  for (int row = 0; row < kImageTypeCount && byName < 0; ++row)
    if (hasExtensionFromList(fileName, imageTypeTable[row].extensions)) byName = row;
  if (byName >= 0 && imageTypeTable[byName].readHash && imageTypeTable[byName].readHash(fileName, out, outSize))
    return true;
  const int byContent = detectImageTypeInternal(nullptr, fileName);
  // The same row again would only repeat the attempt that has just failed.
  if (byContent < 0 || byContent == byName) return false;
  ReadImageHashFn reader = imageTypeTable[byContent].readHash;
  return reader && reader(fileName, out, outSize);
}
