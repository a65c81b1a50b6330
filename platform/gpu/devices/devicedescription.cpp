// The device description of a device library.
#include "platform/gpu/devices/devicedescription.h"

#include <climits>

namespace gpudevices {

namespace {

// The next line without its newline (and a carriage return before it); bad when it is too
// long or holds a zero byte. False at the end.
bool readLine(FILE* f, std::string& line, bool* bad) {
  line.clear();
  *bad = false;
  bool any = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\0') *bad = true;
    if (line.size() <= kMaxDescriptionLine) line.push_back(static_cast<char>(c));
  }
  if (line.size() > kMaxDescriptionLine) *bad = true;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace

std::vector<DescribedDevice> readDeviceDescription(FILE* f, int* skipped) {
  std::vector<DescribedDevice> out;
  *skipped = 0;
  if (!f) return out;
  std::string line;
  bool bad = false;
  while (readLine(f, line, &bad)) {
    if (!bad && (line.empty() || line[0] == '#')) continue;
    int displays = 0, used = 0;
    if (bad || std::sscanf(line.c_str(), "%d %n", &displays, &used) != 1 || displays < 0 ||
        used >= static_cast<int>(line.size()) || static_cast<int>(out.size()) == kMaxDescribedDevices) {
      ++*skipped;
      continue;
    }
    out.push_back({line.substr(static_cast<size_t>(used)), displays});
  }
  return out;
}

}  // namespace gpudevices
