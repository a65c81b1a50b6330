// Fuzzes the multichannel OpenEXR render-image reader over a file of the input: ReadFile
// answers 0 or one of its codes, and every channel it hands over holds the elements of the
// resolution it reported, each channel once, in the kinds it described.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagefiles/exrfile.h"
#include "imagefiles/rifilecallback.h"
#include "output/chunkedarray.h"

namespace {

// More pixels than a fuzz run should hold: the callback ends the walk before they are made.
constexpr int64_t kMaxFuzzPixels = int64_t(1) << 20;

const std::string& file() {
  static const std::string name = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tkfuzz-exrfile-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    return path;
  }();
  return name;
}

class Checker : public RIFileCallback {
 public:
  bool onResolution(int w, int h, float) override {
    if (w < 1 || h < 1) std::abort();
    width_ = w, height_ = h;
    return int64_t(w) * h <= kMaxFuzzPixels;
  }
  bool onChannelCount(int count) override {
    if (count < 0) std::abort();
    kinds_.assign(size_t(count), 0);
    seen_.assign(size_t(count), false);
    return true;
  }
  bool onChannelInfo(int index, int type, int, const char* name) override {
    if (index < 0 || size_t(index) >= kinds_.size() || !name) std::abort();
    if (type != 1 && type != 2 && type != 3 && type != 5) std::abort();
    kinds_[size_t(index)] = type;
    return true;
  }
  bool onChannelData(TUtils::ChunkedArray* buffer, int count, int index, int, int, int w, int h, int, int) override {
    if (index < 0 || size_t(index) >= kinds_.size() || seen_[size_t(index)]) std::abort();
    seen_[size_t(index)] = true;
    const int kind = kinds_[size_t(index)];
    const int elementSize = kind == 1 ? 4 : kind == 3 ? 8 : 12;
    if (w != width_ || h != height_ || count != w * h || buffer->elementSize() != elementSize ||
        buffer->capacity() < count)
      std::abort();
    std::vector<unsigned char> all(size_t(count) * size_t(elementSize));
    buffer->copyElements(all.data(), 0, count);
    static volatile unsigned sum;
    unsigned s = 0;
    for (unsigned char b : all) s += b;
    sum = sum + s;
    return true;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<int> kinds_;
  std::vector<bool> seen_;
};

}  // namespace

// OpenEXR 3.1 itself loses memory when opening some damaged files fails.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOpenEXR"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(file().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ExrFile exr(kExrSinglePart);
  if (exr.Open(file().c_str(), nullptr).error()) return 0;
  Checker checker;
  const int code = exr.ReadFile(&checker);
  if (code != 0 && code != kExrReadTooLarge && code != kExrReadFailed && code != kExrReadRefused) std::abort();
  exr.Close();
  return 0;
}
