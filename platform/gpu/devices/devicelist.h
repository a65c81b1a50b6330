// The GPU device list of the renderer core's device libraries (jx_opencl.dll for OpenCL,
// jx_cuda.dll for CUDA), loaded at run time: the table of devices a caller keeps, and the
// access object a library makes, which fills the table and takes the user's selection back.
// Both sides are built from this header; the two entry points are looked up by name.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/table.h"

namespace TUtils {

// One device (56 bytes, as the core lays it out).
struct OCLDeviceInfo {
  CharString name;
  int selected = 0;     // the device renders
  int numDisplays = 0;  // displays attached to it
  int computeUnits = 0;
  int platformIndex = 0;
  uint64_t memoryBytes = 0;
  int deviceIndex = 0;
  int reserved[5] = {0, 0, 0, 0, 0};
};
static_assert(sizeof(OCLDeviceInfo) == 56, "the core's device record");

// The engine a table is filled for.
enum OCLDeviceEngine : int { kDeviceEngineNone = 0, kDeviceEngineOpenCL = 1, kDeviceEngineCUDA = 2 };

struct OCLDeviceTable {
  Table<OCLDeviceInfo> devices;
  int engine = kDeviceEngineNone;
  int selectionChanged = 0;  // the selected flags differ from what the library was last told
};

// The access object of a library. Its operations (in this order) return 0 on success and may
// leave a message for the user; it is freed by the library's delete entry point.
class OCLDeviceListAccess {
 public:
  // Empties the table and fills it with the library's devices, each with its selected flag.
  virtual int enumerate(OCLDeviceTable* table, CharString* message, int flags) = 0;
  // Stores the selected flags of the table's devices for the engine.
  virtual int applySelection(OCLDeviceTable* table, CharString* message) = 0;

 protected:
  ~OCLDeviceListAccess() = default;
};

// The entry points of a device library, by name.
constexpr const char* kNewDeviceListAccessEntry = "newDefaultOCLDeviceListAccess";
constexpr const char* kDeleteDeviceListAccessEntry = "deleteDefaultOCLDeviceListAccess";
typedef OCLDeviceListAccess* (*NewDeviceListAccessFn)();
typedef void (*DeleteDeviceListAccessFn)(OCLDeviceListAccess*);

}  // namespace TUtils
