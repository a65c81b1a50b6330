// A device library of the renderer core for one engine (built once as jx_opencl.dll, once as
// jx_cuda.dll). The devices of this machine are data: the text file beside the library with
// its name and the extension ".devices" (devicedescription.h). Without that file the machine
// has no device of the engine. The selection the
// user makes is kept for the process, by device name; devices never selected are selected.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu/devices/devicedescription.h"
#include "platform/gpu/devices/devicelist.h"

#ifndef TK_GPU_ENGINE
#error "TK_GPU_ENGINE names the engine (OpenCL or CUDA)"
#endif
#define TK_GPU_TEXT2(x) #x
#define TK_GPU_TEXT(x) TK_GPU_TEXT2(x)

namespace {

constexpr const char* kEngineName = TK_GPU_TEXT(TK_GPU_ENGINE);
std::mutex& selectionMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, int>& selection() {
  static std::map<std::string, int> s;
  return s;
}

// The description beside this library.
std::string descriptionPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&descriptionPath), &info) || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".devices";
}

std::vector<gpudevices::DescribedDevice> readDevices(int* skipped) {
  FILE* f = std::fopen(descriptionPath().c_str(), "r");
  std::vector<gpudevices::DescribedDevice> out = gpudevices::readDeviceDescription(f, skipped);
  if (f) std::fclose(f);
  return out;
}

class DeviceListAccess final : public TUtils::OCLDeviceListAccess {
 public:
  int enumerate(TUtils::OCLDeviceTable* table, TUtils::CharString* message, int) override {
    if (!table) return -1;
    int skipped = 0;
    const std::vector<gpudevices::DescribedDevice> devices = readDevices(&skipped);
    table->devices.setCount(0);
    std::lock_guard<std::mutex> g(selectionMutex());
    for (size_t i = 0; i < devices.size(); ++i) {
      TUtils::OCLDeviceInfo d;
      d.name = devices[i].name.c_str();
      d.numDisplays = devices[i].displays;
      auto it = selection().find(devices[i].name);
      d.selected = it == selection().end() ? 1 : it->second;
      d.deviceIndex = static_cast<int>(i);
      table->devices.append(d);
    }
    char text[160];
    if (devices.empty())
      std::snprintf(text, sizeof text, "No %s devices found.", kEngineName);
    else
      std::snprintf(text, sizeof text, "%d %s device(s) found.", static_cast<int>(devices.size()), kEngineName);
    if (message) {
      *message = text;
      if (skipped) {
        std::snprintf(text, sizeof text, " %d line(s) of the device description skipped.", skipped);
        message->append(text);
      }
    }
    return 0;
  }

  int applySelection(TUtils::OCLDeviceTable* table, TUtils::CharString* message) override {
    if (!table) return -1;
    int used = 0;
    std::lock_guard<std::mutex> g(selectionMutex());
    for (int i = 0; i < table->devices.count(); ++i) {
      const TUtils::OCLDeviceInfo& d = table->devices[i];
      selection()[d.name.ptr() ? d.name.ptr() : ""] = d.selected ? 1 : 0;
      used += d.selected ? 1 : 0;
    }
    char text[160];
    std::snprintf(text, sizeof text, "Using %d of %d %s device(s).", used, table->devices.count(), kEngineName);
    if (message) *message = text;
    return 0;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TUtils::OCLDeviceListAccess* newDefaultOCLDeviceListAccess() {
  return new DeviceListAccess();
}

extern "C" __attribute__((visibility("default"))) void deleteDefaultOCLDeviceListAccess(
    TUtils::OCLDeviceListAccess* access) {
  delete static_cast<DeviceListAccess*>(access);
}
