// Fuzzes the OpenEXR readers over a file of the input: the header reader, the whole-image and
// packed readers, the mip-level reader and the texture header give an image error code or an
// image of the size they report, never a write outside the buffers the window sizes them by.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/imagefuzzsupport.h"
#include "imageio/exrcodec.h"
#include "imageio/mipmaptileloaderparams.h"

namespace {

class Texture : public MipMapTileLoaderParams {
 public:
  void loadTile(TUtils::ErrorCode&, int, int, int, ImageSink*) override {}
  void closeFile() override {}
};

}  // namespace

// OpenEXR 3.1 itself loses memory when opening some damaged deep files fails; its leaks are not
// this reader's findings.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOpenEXR"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!imagefuzz::writeInputFile("tkfuzz-exr", data, size)) return 0;
  const char* name = imagefuzz::inputFile("tkfuzz-exr").c_str();

  IMGINFO header, info;
  TUtils::ErrorCode result;
  LoadEXRHeader(result, name, &header);
  imagefuzz::checkHeader(result, header);
  if (result.error()) return 0;

  BGRA8ImageSink sink(imagefuzz::kMaxFuzzPixels);
  LoadEXRFile(result, name, &sink, &info);
  imagefuzz::check(result, info, sink);

  if (int64_t(header.width) * header.height <= imagefuzz::kMaxFuzzPixels && header.width > 0 && header.height > 0) {
    std::vector<uint32_t> packed(size_t(header.width) * size_t(header.height));
    LoadEXRFile(result, name, packed.data(), nullptr);
  }
  Texture texture;
  LoadEXRHeaderEx(result, name, &texture);
  for (int level = 0; level < 2; ++level) {
    BGRA8ImageSink levelSink(imagefuzz::kMaxFuzzPixels);
    LoadEXRLevel(result, name, &levelSink, &info, level);
    imagefuzz::check(result, info, levelSink);
  }
  return 0;
}
