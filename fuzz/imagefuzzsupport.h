// What the image readers' fuzz targets share: a destination that refuses huge images, the
// checks every reader's answer must pass, a C stream over the input, and the runs of a
// reader pair (image and header) over a stream or over memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "imageio/memoryimagesink.h"

namespace imagefuzz {

// More pixels than a fuzz run should hold; the readers see a failed allocation.
constexpr int64_t kMaxFuzzPixels = int64_t(1) << 20;

// Folds the pixels into a value the optimiser cannot drop.
inline void consume(const BGRA8ImageSink& sink) {
  static volatile uint32_t sum;
  uint32_t s = 0;
  const uint32_t* p = sink.pixels();
  for (int64_t i = 0, n = int64_t(sink.width()) * sink.height(); p && i < n; ++i) s += p[i] * uint32_t(i + 1);
  sum = sum + s;
}

// A reader's answer: an image error code; on success an image of the size it reports.
inline void check(const TUtils::ErrorCode& result, const IMGINFO& info, const BGRA8ImageSink& sink) {
  const int code = result.getErrorCode();
  if (code < 0 || code > TUtils::IMG_ERROR_WRITE) std::abort();
  if (!result.error() && (sink.width() != info.width || sink.height() != info.height || !sink.pixels())) std::abort();
  consume(sink);
}

// A header reader's answer: a code, and an all-zero record when it failed.
inline void checkHeader(const TUtils::ErrorCode& result, const IMGINFO& info) {
  const int code = result.getErrorCode();
  if (code < 0 || code > TUtils::IMG_ERROR_WRITE) std::abort();
  static const IMGINFO zero;
  if (result.error() && std::memcmp(&info, &zero, sizeof info) != 0) std::abort();
}

// A read-only C stream over an exactly sized copy of the input (so that ASan sees overreads);
// null for empty input.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : bytes_(data, data + size) {
    if (!bytes_.empty()) file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
  }
  ~MemoryFile() {
    if (file_) std::fclose(file_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  FILE* get() const { return file_; }
  // Back to the start for the next reader.
  void rewind() const {
    if (file_) std::rewind(file_);
  }

 private:
  std::vector<uint8_t> bytes_;
  FILE* file_ = nullptr;
};

// The image reader and then the header reader of a format over a stream of the input.
template <class ReadImage, class ReadHeader>
void runStreamReaders(const uint8_t* data, size_t size, ReadImage&& readImage, ReadHeader&& readHeader) {
  MemoryFile file(data, size);
  if (!file.get()) return;
  IMGINFO info, header;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(kMaxFuzzPixels);
  readImage(result, file.get(), &sink, &info);
  check(result, info, sink);
  file.rewind();
  readHeader(result, file.get(), &header);
  checkHeader(result, header);
}

// The memory readers of a format over an exactly sized copy of the input (null when empty).
template <class LoadArray, class LoadArrayHeader>
void runMemoryReaders(const uint8_t* data, size_t size, LoadArray&& loadArray, LoadArrayHeader&& loadArrayHeader) {
  std::vector<uint8_t> exact(data, data + size);
  const uint8_t* bytes = exact.empty() ? nullptr : exact.data();
  IMGINFO info, header;
  TUtils::ErrorCode result;
  BGRA8ImageSink sink(kMaxFuzzPixels);
  loadArray(result, bytes, size, &sink, &info);
  check(result, info, sink);
  loadArrayHeader(result, bytes, size, &header);
  checkHeader(result, header);
}

// A file of the process's own in TMPDIR (or /tmp) that every input of a run is written to,
// for readers that take a file name; its name starts with prefix.
inline const std::string& inputFile(const char* prefix) {
  static const std::string name = [prefix] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    return path;
  }();
  return name;
}

// Writes the input to inputFile(prefix); false when it cannot be written.
inline bool writeInputFile(const char* prefix, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(inputFile(prefix).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace imagefuzz
