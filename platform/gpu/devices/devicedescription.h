// The description of a machine's devices that a device library reads (the text file beside
// it): one device per line, "<displays attached> <name>"; '#' starts a comment line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gpudevices {

// The longest line and the most devices a description may give.
constexpr size_t kMaxDescriptionLine = 511;
constexpr int kMaxDescribedDevices = 64;

struct DescribedDevice {
  std::string name;
  int displays = 0;
};

// The devices of the description in f. A line that is too long, holds a zero byte or names
// no device, and devices past the limit, are skipped and counted in *skipped.
std::vector<DescribedDevice> readDeviceDescription(FILE* f, int* skipped);

}  // namespace gpudevices
