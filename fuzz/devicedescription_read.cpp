// Fuzzes the device description a GPU device library reads: whatever the file holds, at most
// the limit of devices comes back, each with a name of the line's length at most and no
// negative display count, and every line is either a device, skipped, blank or a comment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gpu/devices/devicedescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  int skipped = -1;
  const std::vector<gpudevices::DescribedDevice> devices = gpudevices::readDeviceDescription(f, &skipped);
  fclose(f);
  if (skipped < 0 || static_cast<int>(devices.size()) > gpudevices::kMaxDescribedDevices) std::abort();
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
  if (devices.size() + static_cast<size_t>(skipped) > lines) std::abort();
  for (const gpudevices::DescribedDevice& d : devices) {
    if (d.displays < 0 || d.name.empty() || d.name.size() > gpudevices::kMaxDescriptionLine) std::abort();
    if (std::memchr(d.name.data(), '\0', d.name.size()) || std::memchr(d.name.data(), '\n', d.name.size()))
      std::abort();
  }
  return 0;
}
