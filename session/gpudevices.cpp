// GPU device selection.
#include "session/gpudevices.h"

#include <algorithm>
#include <string>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/render.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/modules.h"
#include "platform/win32/window.h"
#include "session/dialogresources.h"
#include "session/rendererparams.h"
#include "session/sessionstart.h"
#include "session/teskjxmax.h"

namespace {

// The loader record of one device library (process-wide; libraries are never unloaded).
struct DeviceLibrary {
  const char* fileName;
  const char* failedText;
  HMODULE module = nullptr;
  TUtils::NewDeviceListAccessFn make = nullptr;
  TUtils::DeleteDeviceListAccessFn free = nullptr;
  // Set before the load is attempted, so a failure is remembered too and later calls answer null
  // without trying the file again.
  bool tried = false;
};

DeviceLibrary openCLLibrary{"jx_opencl.dll", kOpenCLLoadFailedText};
DeviceLibrary cudaLibrary{"jx_cuda.dll", kCUDALoadFailedText};

// Cleared by WM_DESTROY or the destructor only while it still points to that object, so an old
// rollup going away does not drop a newer one.
OCLDeviceParamDlgUserProc* deviceRollup = nullptr;

DeviceLibrary* libraryOf(int engine) {
  switch (engine) {
    case TUtils::kDeviceEngineOpenCL: return &openCLLibrary;
    case TUtils::kDeviceEngineCUDA: return &cudaLibrary;
    default: return nullptr;
  }
}

// The library of the engine with both entry points, or null (tried once per library). It is
// looked for in the installation's parent folder; without the installation nothing is loaded
// (a bare name would be looked for along the search path).
DeviceLibrary* loadLibrary(int engine) {
  DeviceLibrary* lib = libraryOf(engine);
  if (!lib) return nullptr;
  if (!lib->tried) {
    lib->tried = true;
    char main[1024];
    if (readInstallPath(kMainPathVariable, main, sizeof main)) {
      // The library lies beside the folder named by main: with main "C:\Jx\main" the path leads to
      // C:\Jx\jx_cuda.dll.
      const std::string path = std::string(main) + "\\..\\" + lib->fileName;
      lib->module = LoadLibraryA(path.c_str());
      if (lib->module) {
        lib->make = reinterpret_cast<TUtils::NewDeviceListAccessFn>(
            reinterpret_cast<void*>(GetProcAddress(lib->module, TUtils::kNewDeviceListAccessEntry)));
        lib->free = reinterpret_cast<TUtils::DeleteDeviceListAccessFn>(
            reinterpret_cast<void*>(GetProcAddress(lib->module, TUtils::kDeleteDeviceListAccessEntry)));
      }
    }
  }
  // A library that loaded but lacks one of the two entries counts as failed, because an access
  // object that can be made must also be freed.
  return lib->make && lib->free ? lib : nullptr;
}

// A null window is allowed: the session start and the closing notification have no status line to
// write to.
void showStatus(HWND statusWnd, const char* text) {
  if (statusWnd) SetWindowTextA(statusWnd, text ? text : "");
}

const char* failedText(int engine) {
  DeviceLibrary* lib = libraryOf(engine);
  return lib ? lib->failedText : "";
}

// Runs without a status line, so a failure shows no text. The engine test keeps a table of another
// engine from being handed on.
void onRenderSetupClosed(void*, NotifyInfo*) {
  const int engine = gpuDeviceTable().engine;
  if (engine == TUtils::kDeviceEngineOpenCL || engine == TUtils::kDeviceEngineCUDA) applyDeviceSelection(nullptr);
}

}  // namespace

TUtils::OCLDeviceTable& gpuDeviceTable() {
  static TUtils::OCLDeviceTable table;
  return table;
}

void enumerateDevices(HWND statusWnd) {
  TUtils::OCLDeviceTable& table = gpuDeviceTable();
  // Emptied before the library is tried, so that a failure leaves no devices of the previous
  // engine behind; checkGpuDevices takes a count of 0 as no device.
  table.devices.setCount(0);
  DeviceLibrary* lib = loadLibrary(table.engine);
  if (!lib) {
    showStatus(statusWnd, failedText(table.engine));
    return;
  }
  TUtils::OCLDeviceListAccess* access = lib->make();
  if (!access) {
    showStatus(statusWnd, failedText(table.engine));
    return;
  }
  TUtils::CharString message;
  access->enumerate(&table, &message, 1);
  showStatus(statusWnd, message.ptr());
  // The list has just been filled anew, so no change made to the old one is pending any more.
  table.selectionChanged = 0;
  lib->free(access);
}

void applyDeviceSelection(HWND statusWnd) {
  TUtils::OCLDeviceTable& table = gpuDeviceTable();
  // Without a change the library is not even loaded.
  if (!table.selectionChanged) return;
  DeviceLibrary* lib = loadLibrary(table.engine);
  TUtils::OCLDeviceListAccess* access = lib ? lib->make() : nullptr;
  // selectionChanged stays set on this path, so the selection is still pending at the next call.
  if (!access) {
    showStatus(statusWnd, failedText(table.engine));
    return;
  }
  TUtils::CharString message;
  access->applySelection(&table, &message);
  showStatus(statusWnd, message.ptr());
  table.selectionChanged = 0;
  lib->free(access);
}

// No access object outlives the call that made it, so dropping the entry points here leaves none
// that could no longer be freed.
void forgetDeviceLibraries() {
  for (DeviceLibrary* lib : {&openCLLibrary, &cudaLibrary}) {
    lib->tried = false;
    lib->module = nullptr;
    lib->make = nullptr;
    lib->free = nullptr;
  }
}

// ---- The device rollup ----

OCLDeviceParamDlgUserProc::~OCLDeviceParamDlgUserProc() {
  if (deviceRollup == this) deviceRollup = nullptr;
}

void OCLDeviceParamDlgUserProc::fillList() {
  if (!list) return;
  ListView_DeleteAllItems(list);
  // Must come before the engine is switched: the pending selection belongs to the table's present
  // engine, and enumerateDevices would clear the change mark.
  applyDeviceSelection(status);
  TUtils::OCLDeviceTable& table = gpuDeviceTable();
  if (table.engine != engine) {
    table.engine = engine;
    enumerateDevices(status);
  }
  for (int i = 0; i < table.devices.count(); ++i) {
    const TUtils::OCLDeviceInfo& d = table.devices[i];
    std::string label = d.numDisplays > 0 ? "* " : "";
    label += d.name.ptr() ? d.name.ptr() : "";
    MSTR text = MSTR::FromUTF8(label);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // The row number is the device's index in the table; readDeviceChecks relies on this when it
    // maps the boxes back.
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(text.data());
    const int row = ListView_InsertItem(list, &item);
    ListView_SetCheckState(list, row, d.selected ? TRUE : FALSE);
  }
}

INT_PTR OCLDeviceParamDlgUserProc::DlgProc(TimeValue, IParamMap2*, HWND hWnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      deviceRollup = this;
      list = GetDlgItem(hWnd, dlgres::kDeviceList);
      status = GetDlgItem(hWnd, dlgres::kDeviceStatus);
      ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES);
      ListView_DeleteAllItems(list);
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 280;
      col.pszText = const_cast<LPWSTR>(u"Device name");
      ListView_InsertColumn(list, 0, &col);
      fillList();
      return TRUE;
    }
    case WM_DESTROY:
      // The parent gets WM_DESTROY before its child windows are destroyed, so the check boxes can
      // still be read here. The handles are cleared afterwards, which makes later calls of
      // fillList and readDeviceChecks return at once.
      readDeviceChecks(this);
      list = status = nullptr;
      if (deviceRollup == this) deviceRollup = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

OCLDeviceParamDlgUserProc* openDeviceRollup() { return deviceRollup; }

void readDeviceChecks(OCLDeviceParamDlgUserProc* proc) {
  if (!proc || !proc->list) return;
  TUtils::OCLDeviceTable& table = gpuDeviceTable();
  if (table.engine != proc->engine) return;  // the list shows another engine's devices
  const int n = std::min(ListView_GetItemCount(proc->list), table.devices.count());
  for (int i = 0; i < n; ++i) {
    // The state image number sits from bit 12 up: 1 is an unchecked box, 2 a checked one. A state
    // of 0x2000 gives 2, so selected becomes 1; with 0, where there is no box, the old value is
    // kept.
    const UINT image = ListView_GetItemState(proc->list, i, LVIS_STATEIMAGEMASK) >> 12;
    int& selected = table.devices[i].selected;
    const int now = image == 2 ? 1 : image == 1 ? 0 : selected;
    if (now != selected) {
      selected = now;
      table.selectionChanged = 1;
    }
  }
}

// ---- Session start ----

void checkGpuDevices(TeskJxMax* r, bool production) {
  const RendererParams p(r->pblock);
  const int engine = p.getInt(jxparams::engine_type);
  if (production || engine == jxparams::engineCPU) return;
  // The boxes are read and applied while the table still holds the engine they belong to; only
  // then may the table change to the session's engine.
  readDeviceChecks(openDeviceRollup());
  applyDeviceSelection(nullptr);
  TUtils::OCLDeviceTable& table = gpuDeviceTable();
  if (table.engine != engine) {
    table.engine = engine;
    enumerateDevices(nullptr);
  }
  // The low priority warning takes the place of the display warning, so at most one of the two is
  // logged.
  if (p.getBool(jxparams::lowGPUThreadPriority)) {
    r->logMessage(kLowGpuPriorityText, 1, 0, 0, kDeviceWarningColour, 1);
  } else {
    for (int i = 0; i < table.devices.count(); ++i)
      if (table.devices[i].selected && table.devices[i].numDisplays > 0) {
        r->logMessage(kDisplayDeviceText, 1, 1, 0, kDeviceWarningColour, 1);
        break;
      }
  }
  // Counts the devices present, not the selected ones: a list with every box cleared does not turn
  // in-process rendering off.
  if (table.devices.count() == 0 && p.getBool(jxparams::inproc_rendering)) {
    r->logMessage(kNoGpuDevicesText, 1, 1, 0, kDeviceWarningColour, 1);
    if (r->pblock) r->pblock->SetValue(jxparams::inproc_rendering, GetCOREInterface()->GetTime(), 0);
  }
}

void registerDeviceSelectionNotification(bool on) {
  if (on)
    RegisterNotification(onRenderSetupClosed, nullptr, NOTIFY_RENDER_SETUP_CLOSED);
  else
    UnRegisterNotification(onRenderSetupClosed, nullptr, NOTIFY_RENDER_SETUP_CLOSED);
}
