// Fuzzes the image file list reader: any bytes load or fail without reading out of bounds,
// every sequence position names a kept image, and the frame lookup stays in range in every
// end mode.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/memstream.h"
#include "imageio/imagefilelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  PBufStream stream;
  stream.setBuffer(exact.empty() ? nullptr : exact.data(), int(exact.size()));
  stream.open();
  ImageFileList list;
  list.load("fuzz/list.ifl", nullptr, &stream);
  if (list.frames.count() > ImageFileList::kMaxFrames) std::abort();
  for (int index : list.frames)
    if (index < 0 || index >= list.names.count() || list.names[index].empty()) std::abort();
  const int frames[] = {-100000, -1, 0, 1, 7, 1000, 2147483647, -2147483647 - 1};
  for (int mode = 0; mode < 3; mode++) {
    list.endMode = mode;
    list.frameStep = 1 + (size % 3);
    for (int f : frames) {
      int position = -1;
      const char* name = list.getFrameFileName(f, &position);
      if (list.frames.count() == 0) {
        if (name) std::abort();
      } else if (!name || position < 0 || position >= list.frames.count()) {
        std::abort();
      }
    }
  }
  return 0;
}
