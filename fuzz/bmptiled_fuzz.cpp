// Fuzzes the tiling-type reader of TIFF and OpenEXR headers: any bytes give a value of the
// two tiling bits, read only from the bytes given (an exact heap copy lets ASan see
// overreads), and the file path gives the same answer as the buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/bmptiledtype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  int type = getBmpTiledTypeOfData(exact.empty() ? nullptr : exact.data(), exact.size());
  if (type < 0 || type > (kBmpTiled | kBmpTiledLevels) || type == kBmpTiledLevels) std::abort();
  static char path[64];
  if (!path[0]) std::snprintf(path, sizeof path, "/tmp/tk_bmptiled_fuzz_%d", static_cast<int>(getpid()));
  if (FILE* f = std::fopen(path, "wb")) {
    bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (written && getBmpTiledType(path) != type) std::abort();
  }
  return 0;
}
