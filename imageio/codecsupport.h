// What the codecs share: the size of an open file, a buffered reader over a C stream, the
// size test of a header against the library's limits, buffers that report a failed
// allocation instead of throwing, and the guard that keeps exceptions inside a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

// The size of an open file in bytes, its position kept; -1 when it cannot be told.
int64_t streamFileSize(FILE* f);

// True when width x height is a size the readers accept: both above 0 (else
// IMG_ERROR_FORMAT) and within kMaxImageSide and kMaxImagePixels (else IMG_ERROR_MEMORY).
// A refusal goes into result under the reader's name.
bool checkImageSize(TUtils::ErrorCode& result, const char* name, int64_t width, int64_t height);

// True when the file has needed bytes left of available; otherwise IMG_ERROR_READ under the
// reader's name: a header that claims more than the file holds is refused before anything
// is allocated for it.
bool checkFileHolds(TUtils::ErrorCode& result, const char* name, uint64_t needed, int64_t available);

// Allocates the reader's destination; false with IMG_ERROR_INTERNAL when there is none and
// IMG_ERROR_MEMORY when it got no storage.
bool allocateSink(TUtils::ErrorCode& result, const char* name, ImageSink* dest, int width, int height);

// The arguments of a writer: an image of width and height 1 to maxSide with its pixels, or a
// pixel buffer. False with IMG_ERROR_INTERNAL otherwise.
bool checkSaveArguments(TUtils::ErrorCode& result, const char* name, const IMGINFO* info, const void* pixels,
                        int maxSide = int(kMaxImageSide));
bool checkPixelBuffer(TUtils::ErrorCode& result, const char* name, const void* pb);
// The input of a memory reader: false with IMG_ERROR_MEMORY ("Can't read NULL <format> data")
// for a null buffer or a size of 0.
bool checkMemoryInput(TUtils::ErrorCode& result, const char* name, const void* data, size_t size, const char* format);

// A buffer of n elements, or null when n is negative or the memory cannot be had.
template <class T>
std::unique_ptr<T[]> allocBuffer(int64_t n) {
  if (n < 0 || uint64_t(n) > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(n ? n : 1)]);
}

// Sequential reading of a C stream through a block of memory, with seeks that stay inside
// the loaded block costing nothing. The stream is not owned.
class FileByteReader {
 public:
  explicit FileByteReader(FILE* f);
  FileByteReader(const FileByteReader&) = delete;
  FileByteReader& operator=(const FileByteReader&) = delete;

  // Reads n bytes; false when the stream ends first (what there was is consumed).
  bool read(void* out, size_t n) { return readUpTo(out, n) == n; }
  // Reads up to n bytes; the count read, short only at the end of the stream.
  size_t readUpTo(void* out, size_t n);
  // The next byte, or -1 at the end.
  int byte() { return pos_ < end_ ? buffer_[pos_++] : slowByte(); }
  bool skip(uint64_t n) { return seek(position() + n); }
  // To an absolute position; false when the stream cannot go there.
  bool seek(uint64_t position);
  uint64_t position() const { return blockStart_ + pos_; }

 private:
  static constexpr size_t kBlockSize = 65536;
  int slowByte();
  bool fill();

  FILE* file_;
  uint64_t blockStart_ = 0;  // stream position of buffer_[0]
  size_t pos_ = 0;
  size_t end_ = 0;
  uint8_t buffer_[kBlockSize];
};

// Where a literal stretch of a run-length row that starts at i ends: the first position
// after i where three equal pixels start (same(a, b) compares two), or width when none does.
template <class Same>
int literalStretchEnd(int i, int width, Same&& same) {
  for (int k = i + 1; k < width - 2; ++k)
    if (same(k, k + 1) && same(k, k + 2)) return k;
  return width;
}

// Runs body, turning an exception that escapes it into IMG_ERROR_INTERNAL under name: no
// exception leaves the library's readers and writers.
template <class Body>
void guardImageCall(TUtils::ErrorCode& result, const char* name, Body&& body) {
  try {
    body();
  } catch (const TUtils::ExceptionMsg& e) {
    result = TUtils::makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "%s", e.getMessage());
  } catch (...) {
    result = TUtils::makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "unexpected exception");
  }
}

// A C stream closed when the holder goes.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// An image file opened with the bounded retry; null after reporting the failure under name.
UniqueFile openImageFile(TUtils::ErrorCode& result, const char* fileName, const char* mode, const char* name);
// Closes a stream that was written; false when a buffered write or the close failed.
bool closeWrittenFile(UniqueFile& file);

// A reader's public entry: clears result, opens the file and runs read on it, under the
// guard and the reader's name.
template <class Read>
void readImageFile(TUtils::ErrorCode& result, const char* fileName, const char* name, Read&& read) {
  result.clear();
  guardImageCall(result, name, [&] {
    if (UniqueFile f = openImageFile(result, fileName, "rb", name)) read(f.get());
  });
}
