// The load dispatch over the type table.
#include "imageio/imageload.h"

#include "foundation/fileops.h"
#include "imageio/imagedetect.h"
#include "imageio/psdcompositor.h"

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

// Loads an image or just its header by choosing a row of imageTypeTable, from the file name first
// and from the content second. Both public loaders clear the result and info, make sure that the
// file exists, and hand dispatch a lambda that runs the reader of a given row. dispatch alone
// decides the order of the attempts and which error the caller gets to see.
int extensionRow(const char* fileName) {
  for (int row = 0; row < kImageTypeCount; ++row)
    if (hasExtensionFromList(fileName, imageTypeTable[row].extensions)) return row;
  return -1;
}

void reportNoReader(ErrorCode& result, int row, const char* name) {
  result = makeImgError(name, TUtils::IMG_ERROR_UNSUPPORTED, "no reader for %s files", imageTypeTable[row].extensions);
}

// A failure to find the file, as both loaders report it.
bool fileMissing(ErrorCode& result, const char* fileName, const char* name) {
  // A null name counts as a missing file, so the code after this check can rely on a non-null
  // name.
  if (fileName && TUtils::uniFileExists(fileName)) return false;
  result = makeImgError(name, TUtils::IMG_ERROR_OPEN, "Failed to open file: no such file");
  return true;
}

// The extension's reader first; when it fails, the content's reader, unless it is the same.
template <class Read>
void dispatch(ErrorCode& result, const char* fileName, IMGINFO* info, Read&& read) {
  const int byName = extensionRow(fileName);
  // Kept apart from result, so that a failure of the first reader stays available until the
  // content has been examined.
  ErrorCode first;
  if (byName >= 0) {
    read(first, byName);
    if (!first.error()) {
      result = first;
      return;
    }
  }
  ErrorCode detection;
  const int byContent = detectImageTypeInternal(&detection, fileName);
  if (byContent < 0) {
    // An unrecognised content reports the detection error, even when the extension's reader had
    // failed with one of its own.
    result = detection;
    return;
  }
  // byContent is not negative here, so equality means that byName was valid and first holds that
  // reader's error. Running the same reader again would gain nothing.
  if (byContent == byName) {
    result = first;
    return;
  }
  // The failed reader may have filled in part of info; the second one must start from zeros again.
  if (info) *info = IMGINFO();
  read(result, byContent);
}

}  // namespace

void LoadImageHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
  result.clear();
  if (info) *info = IMGINFO();
  if (fileMissing(result, fileName, "LoadImageHeader")) return;
  dispatch(result, fileName, info, [&](ErrorCode& r, int row) {
    if (LoadImageHeaderFn reader = imageTypeTable[row].loadHeader)
      reader(r, fileName, info);
    else
      reportNoReader(r, row, "LoadImageHeader");
  });
}

void LoadImageFile(ErrorCode& result, const char* fileName, const char* psdOption1, const char* psdOption2,
                   ImageSink* dest, IMGINFO* info) {
  result.clear();
  if (info) *info = IMGINFO();
  if (fileMissing(result, fileName, "LoadImageFile")) return;
  dispatch(result, fileName, info, [&](ErrorCode& r, int row) {
    // The PSD row's whole-image reader takes the layer options, so it is not in the type table.
    if (imageTypeTable[row].typeId == IMAGE_PSD) {
      LoadPSDFile(r, fileName, psdOption1, psdOption2, dest, info);
    } else if (LoadImageFileFn reader = imageTypeTable[row].loadFile) {
      reader(r, fileName, dest, info);
    } else {
      reportNoReader(r, row, "LoadImageFile");
    }
  });
}

void LoadImageFile(ErrorCode& result, const char* fileName, ImageSink* dest, IMGINFO* info) {
  LoadImageFile(result, fileName, nullptr, nullptr, dest, info);
}
