// Finding an image file's format: by its first bytes, by its file-name extension, and the
// bounded-retry open that every image file goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/charstring.h"
#include "foundation/exceptions.h"
#include "foundation/table.h"
#include "imageio/imagetypes.h"
#include "platform/win32/win32types.h"

// How many leading bytes content detection looks at.
constexpr int kImageDetectBytes = 1024;

// The type-table row whose signature the bytes carry, or -1. Bytes past size read as zero,
// as they do when a short file is read into a cleared buffer.
int detectImageTypeInBuffer(const uint8_t* data, size_t size);

// The type-table row of the file's content, or -1. With result null failures are silent;
// otherwise: 1 no name, the open error, 2 nothing could be read, 3 no format recognised.
int detectImageTypeInternal(TUtils::ErrorCode* result, const char* fileName);

namespace TUtils {
// The ImageType of the file's content, or -1; reports nothing.
int detectImageType(const char* fileName);
}  // namespace TUtils

// True when the name is longer than one of the "|"-separated entries of a type-table
// extensions text and ends with it, without regard to case.
bool hasExtensionFromList(const char* fileName, const char* list);

// The first file-filter row with an entry that begins with the name's extension (the text
// after its last ".", the whole name when it has none), without regard to case; -1 when
// none. With outExtension given, the row's main extension is copied into it (at most
// outSize - 1 characters, always terminated).
int findImageFilter(const char* fileName, char* outExtension = nullptr, int outSize = 0);
bool isSupportedImageFile(const char* fileName);
// The eleven filter rows' extensions texts in row order.
void getImageFilterExtensions(TUtils::Table<TUtils::CharString>& table);
// True for the tkimg row, and for the exr row when bit 0x100 of flags is set.
bool isMultichannelImageFile(const char* fileName, int flags);

// What openFileWithRetry calls; replaceable so that tests can drive the retry rules.
struct ImageFileOpenOps {
  FILE* (*open)(const char* fileName, const char* mode);  // sets errno and the last error
  DWORD (*lastError)();
  void (*sleep)(DWORD milliseconds);
  DWORD (*tickCount)();
};
extern const ImageFileOpenOps defaultImageFileOpenOps;

// Up to ten opens; after a failure it stops unless errno is 22 (invalid argument) and the
// last error is not 123 (invalid name), else sleeps retryDelayMs() and tries again.
FILE* openFileWithRetry(const char* fileName, const char* mode, const ImageFileOpenOps& ops = defaultImageFileOpenOps);
// 304 to 5000 ms, from the millisecond digits of the clock (GetTickCount, or the given count).
int retryDelayMs();
int retryDelayMs(DWORD tickCount);
// Error 1, "Failed to open file: <errno> (<system error>)", under the function's name.
void makeOpenFileError(TUtils::ErrorCode& result, const char* functionName);
