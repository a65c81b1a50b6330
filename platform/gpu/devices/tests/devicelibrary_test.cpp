// The device libraries as the session loads them: the two entry points (and nothing else
// exported), the devices of the description beside the library, and the selection kept by name.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/devices/devicelist.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

struct Library {
  TUtils::NewDeviceListAccessFn make = nullptr;
  TUtils::DeleteDeviceListAccessFn free = nullptr;
};

// A copy of a built library in folder, so that the description beside it is the test's. The
// library stays loaded (as the session keeps it): the device names it made live in it.
Library loadCopy(const std::string& name, const testsupport::TempFolder& folder) {
  const std::string path = folder.file(name);
  std::filesystem::copy_file(std::string(TK_GPU_DEVICE_DIR) + "/" + name, path,
                             std::filesystem::copy_options::overwrite_existing);
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(h, nullptr) << dlerror();
  Library lib;
  if (!h) return lib;
  lib.make = reinterpret_cast<TUtils::NewDeviceListAccessFn>(dlsym(h, TUtils::kNewDeviceListAccessEntry));
  lib.free = reinterpret_cast<TUtils::DeleteDeviceListAccessFn>(dlsym(h, TUtils::kDeleteDeviceListAccessEntry));
  return lib;
}

std::string text(const TUtils::CharString& s) { return s.ptr() ? s.ptr() : ""; }

TEST(DeviceLibrary, ListsTheDescribedDevicesAndKeepsTheSelection) {
  testsupport::TempFolder folder("tk-gpu-");
  ASSERT_TRUE(folder.ok());
  Library lib = loadCopy("jx_cuda.dll", folder);
  ASSERT_TRUE(lib.make && lib.free);
  TUtils::OCLDeviceListAccess* access = lib.make();
  ASSERT_NE(access, nullptr);
  TUtils::OCLDeviceTable table;
  TUtils::CharString message;

  // No description: a machine without such devices.
  EXPECT_EQ(access->enumerate(&table, &message, 1), 0);
  EXPECT_EQ(table.devices.count(), 0);
  EXPECT_EQ(text(message), "No CUDA devices found.");

  folder.write("jx_cuda.devices", "# two cards\n1 Fake GTX with display\n0 Fake compute card\n\n" +
                                      std::string(600, 'x') + "\nnot a device\n");
  EXPECT_EQ(access->enumerate(&table, &message, 1), 0);
  ASSERT_EQ(table.devices.count(), 2);
  EXPECT_EQ(text(table.devices[0].name), "Fake GTX with display");
  EXPECT_EQ(table.devices[0].numDisplays, 1);
  EXPECT_EQ(table.devices[1].numDisplays, 0);
  EXPECT_EQ(table.devices[0].selected, 1);  // never chosen: selected
  EXPECT_EQ(text(message), "2 CUDA device(s) found. 2 line(s) of the device description skipped.");

  table.devices[0].selected = 0;
  EXPECT_EQ(access->applySelection(&table, &message), 0);
  EXPECT_EQ(text(message), "Using 1 of 2 CUDA device(s).");
  // A new access object of the same library sees the stored choice.
  lib.free(access);
  access = lib.make();
  TUtils::OCLDeviceTable again;
  access->enumerate(&again, &message, 1);
  ASSERT_EQ(again.devices.count(), 2);
  EXPECT_EQ(again.devices[0].selected, 0);
  EXPECT_EQ(again.devices[1].selected, 1);
  EXPECT_NE(access->enumerate(nullptr, &message, 1), 0);
  lib.free(access);
}

TEST(DeviceLibrary, EachEngineHasItsLibraryAndExportsOnlyItsEntryPoints) {
  testsupport::TempFolder folder("tk-gpu-");
  ASSERT_TRUE(folder.ok());
  for (const char* name : {"jx_opencl.dll", "jx_cuda.dll"}) {
    std::vector<testsupport::NmSymbol> symbols;
    ASSERT_TRUE(testsupport::listSymbols("-D --defined-only", std::string(TK_GPU_DEVICE_DIR) + "/" + name, &symbols));
    std::vector<std::string> exported;
    for (const testsupport::NmSymbol& s : symbols)
      if (s.type == 'T') exported.push_back(s.name);
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"deleteDefaultOCLDeviceListAccess", "newDefaultOCLDeviceListAccess"}))
        << name;
  }
  Library lib = loadCopy("jx_opencl.dll", folder);
  ASSERT_TRUE(lib.make);
  TUtils::OCLDeviceListAccess* access = lib.make();
  TUtils::OCLDeviceTable table;
  TUtils::CharString message;
  access->enumerate(&table, &message, 1);
  EXPECT_EQ(text(message), "No OpenCL devices found.");
  lib.free(access);
}

}  // namespace
