// Fuzzes image format detection: any bytes give a type-table row or -1, and the detector
// reads only the bytes it is given (an exactly sized heap copy lets ASan catch overreads).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/imagedetect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  int row = detectImageTypeInBuffer(exact.empty() ? nullptr : exact.data(), exact.size());
  if (row < -1 || row >= kImageTypeCount) std::abort();
  // Detection looks at the first kilobyte only; what follows must not change the answer.
  if (size > size_t(kImageDetectBytes) && detectImageTypeInBuffer(exact.data(), size_t(kImageDetectBytes)) != row)
    std::abort();
  return 0;
}
