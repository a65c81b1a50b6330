// File sizes, buffered reading, size limits and written-file closing for the codecs.
#include "imageio/codecsupport.h"

#include <cstring>

#include "imageio/imagedetect.h"

// Gives the codecs shared argument checks, buffered input, and file opening and closing; the
// checks return false after filling the caller's ErrorCode, so a reader can simply return.
// FileByteReader keeps a window of the stream: blockStart_ is where the window begins, pos_ the
// next unread byte and end_ the count loaded, and fill and seek must change them together. The C
// stream itself stands at the end of that window, so other code must not move it between reads.
int64_t streamFileSize(FILE* f) {
  if (!f) return -1;
  off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(f);
  if (fseeko(f, here, SEEK_SET) != 0) return -1;
  return end;
}

bool checkImageSize(TUtils::ErrorCode& result, const char* name, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) {
    result = TUtils::makeImgError(name, TUtils::IMG_ERROR_FORMAT, "image size %lld x %lld", (long long)width,
                                  (long long)height);
    return false;
  }
  // The side tests run first, so the product is formed only for sides already within
  // kMaxImageSide.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    result = TUtils::makeImgError(name, TUtils::IMG_ERROR_MEMORY, "image of %lld x %lld pixels is too large",
                                  (long long)width, (long long)height);
    return false;
  }
  return true;
}

FileByteReader::FileByteReader(FILE* f) : file_(f) {
  if (file_) {
    // The stream may already have been read from; starting at its present position keeps
    // position() and seek absolute.
    off_t at = ftello(file_);
    blockStart_ = at > 0 ? uint64_t(at) : 0;
  }
}

bool FileByteReader::fill() {
  // The old length must be added before end_ is cleared: a full block at 0 is followed by one at
  // 65536.
  blockStart_ += end_;
  pos_ = end_ = 0;
  if (!file_) return false;
  end_ = std::fread(buffer_, 1, kBlockSize, file_);
  return end_ > 0;
}

int FileByteReader::slowByte() {
  if (pos_ >= end_ && !fill()) return -1;
  return buffer_[pos_++];
}

size_t FileByteReader::readUpTo(void* out, size_t n) {
  auto* dst = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (n > 0) {
    if (pos_ >= end_ && !fill()) break;
    // With 10 bytes left in the block and n = 25, this pass copies 10 and the next one refills and
    // copies 15.
    size_t take = end_ - pos_ < n ? end_ - pos_ : n;
    std::memcpy(dst, buffer_ + pos_, take);
    pos_ += take;
    dst += take;
    done += take;
    n -= take;
  }
  return done;
}

bool FileByteReader::seek(uint64_t position) {
  // The block's end counts as inside, because the next read then refills from where the stream
  // already stands.
  if (position >= blockStart_ && position <= blockStart_ + end_) {
    pos_ = size_t(position - blockStart_);
    return true;
  }
  // Positions that would turn negative as off_t are refused. fseeko accepts a place past the end,
  // so a skip too far shows only at the next read.
  if (!file_ || position > uint64_t(INT64_MAX) || fseeko(file_, off_t(position), SEEK_SET) != 0) return false;
  blockStart_ = position;
  pos_ = end_ = 0;
  return true;
}

bool closeWrittenFile(UniqueFile& file) {
  // release empties the holder, so its deleter cannot close the stream a second time.
  FILE* f = file.release();
  if (!f) return false;
  bool ok = std::ferror(f) == 0;
  // fclose flushes what is still buffered, so a full disk may show up only here.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool checkFileHolds(TUtils::ErrorCode& result, const char* name, uint64_t needed, int64_t available) {
  // The sign is tested before the cast, which would turn streamFileSize's -1 into a huge count
  // that passes.
  if (available >= 0 && needed <= uint64_t(available)) return true;
  result = TUtils::makeImgError(name, TUtils::IMG_ERROR_READ, "the file holds less than its header says");
  return false;
}

bool allocateSink(TUtils::ErrorCode& result, const char* name, ImageSink* dest, int width, int height) {
  if (!dest) {
    result = TUtils::makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "no image destination");
    return false;
  }
  dest->allocate(width, height);
  if (dest->isAllocated()) return true;
  result = TUtils::makeImgError(TUtils::IMG_ERROR_MEMORY);
  return false;
}

bool checkSaveArguments(TUtils::ErrorCode& result, const char* name, const IMGINFO* info, const void* pixels,
                        int maxSide) {
  if (info && pixels && info->width > 0 && info->height > 0 && info->width <= maxSide && info->height <= maxSide)
    return true;
  result = TUtils::makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "no image to save");
  return false;
}

bool checkPixelBuffer(TUtils::ErrorCode& result, const char* name, const void* pb) {
  if (pb) return true;
  result = TUtils::makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "no pixel buffer");
  return false;
}

bool checkMemoryInput(TUtils::ErrorCode& result, const char* name, const void* data, size_t size, const char* format) {
  if (data && size) return true;
  result = TUtils::makeImgError(name, TUtils::IMG_ERROR_MEMORY, "Can't read NULL %s data", format);
  return false;
}

UniqueFile openImageFile(TUtils::ErrorCode& result, const char* fileName, const char* mode, const char* name) {
  UniqueFile f(openFileWithRetry(fileName, mode));
  if (!f) makeOpenFileError(result, name);
  return f;
}
