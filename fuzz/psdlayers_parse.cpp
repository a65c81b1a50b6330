// Fuzzes the host stand-in's PSD layer-name reader: any bytes give names or false, reading
// only the bytes given (an exactly sized heap copy lets ASan catch overreads).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/maxsdk/bitmapio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> exact(data, data + size);
  std::vector<std::string> names;
  bool ok = readPsdLayerNamesFromBytes(exact.empty() ? nullptr : exact.data(), exact.size(), names);
  if (ok == names.empty()) std::abort();
  for (const std::string& n : names)
    if (n.size() > 255) std::abort();
  return 0;
}
