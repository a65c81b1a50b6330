// GPU device selection: the core's device libraries of the OpenCL and CUDA engines, loaded at
// run time from the installation's parent folder (once per library), the process-wide table of
// devices, the device rollup of the render-setup dialog that lists them with check boxes, and
// the checks a session start makes of the devices it will render on.
#pragma once

#include "platform/gpu/devices/devicelist.h"
#include "platform/maxsdk/parammap2.h"

class TeskJxMax;
class IRendParams;

// Texts the device selection shows.
constexpr const char* kOpenCLLoadFailedText =
    "Failed to load jx_opencl.dll. Probably there is no OpenCL runtime installed.";
constexpr const char* kCUDALoadFailedText = "Failed to load jx_cuda.dll. Probably there is no CUDA runtime installed.";
constexpr const char16_t* kLowGpuPriorityText =
    u"Low GPU thread priority enabled, rendering performance might be reduced.";
constexpr const char16_t* kDisplayDeviceText =
    u"Using GPU device with display attached for rendering. UI might be sluggish.";
constexpr const char16_t* kNoGpuDevicesText = u"No GPU devices present. Disabling In-process Jx engine.";
// The colour of the device warnings (0xRRGGBB).
constexpr int kDeviceWarningColour = 0xFF4040;

// The process-wide table of devices, with the engine it was filled for.
TUtils::OCLDeviceTable& gpuDeviceTable();

// Fills the table for its engine through the engine's library, showing the library's message
// (or the failure text when the library or its entry points are missing) in statusWnd.
void enumerateDevices(HWND statusWnd);
// Hands a changed selection to the library of the table's engine.
void applyDeviceSelection(HWND statusWnd);
// Forgets which libraries were tried (a test's other installation); loaded ones stay loaded.
void forgetDeviceLibraries();

// The device rollup's part: the list view (check boxes, one column) and the status line of
// the devices of one engine.
class OCLDeviceParamDlgUserProc : public ParamMap2UserDlgProc {
 public:
  OCLDeviceParamDlgUserProc(TeskJxMax* renderer, IRendParams* ir, int engine)
      : renderer(renderer), ir(ir), engine(engine) {}
  ~OCLDeviceParamDlgUserProc() override;
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override { delete this; }
  // Applies a pending selection, enumerates when the table is another engine's, and lists
  // the devices ("* " before one with a display attached), checked when selected.
  void fillList();

  TeskJxMax* renderer;
  IRendParams* ir;
  int engine;
  HWND list = nullptr;
  HWND status = nullptr;
};

// The open device rollup, or null.
OCLDeviceParamDlgUserProc* openDeviceRollup();
// Reads the list's check boxes back into the table; a change marks the selection changed.
void readDeviceChecks(OCLDeviceParamDlgUserProc* proc);

// At a session start (nothing for production rendering or the CPU engine): applies the
// selection of an open device rollup, enumerates when the table is another engine's, warns of
// low GPU priority or a display device, and turns in-process rendering off when there is no
// device.
void checkGpuDevices(TeskJxMax* renderer, bool production);

// Host notification 82 (the render-setup dialog closed) applies a pending selection; the
// plug-in registers it while it is initialised.
void registerDeviceSelectionNotification(bool on);
