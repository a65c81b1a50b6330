// GPU device selection against the core's device libraries, copied into a test installation:
// the failure texts, the listed devices and their checks, the selection handed back, and the
// checks of a session start.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/notify.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/controls.h"
#include "session/gpudevices.h"
#include "session/rendererparams.h"
#include "session/tests/sessionfixture.h"
#include "session/tests/teskjxtest.h"
#include "testsupport/tempfolder.h"

namespace {

// An installation: its main folder, and the device libraries (with their descriptions) in
// the folder above it, where the session looks for them.
class Installation {
 public:
  // The variable names the "main" subfolder, while addLibrary copies into its parent. folder_ is a
  // member, so it exists before this body runs.
  Installation() {
    std::filesystem::create_directories(folder_.file("main"));
    setenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", folder_.file("main").c_str(), 1);
  }
  // The body of a destructor runs before its members are destroyed, so the variable is gone before
  // folder_ is.
  ~Installation() { unsetenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64"); }
  // Copies a library into the installation, replacing an earlier copy. Given a device text, it
  // also writes the description beside it under the same base name: jx_cuda.dll gets
  // jx_cuda.devices. The name must contain ".dll", because replace throws when rfind finds
  // nothing. With no device text, no description is written.
  void addLibrary(const char* name, const std::string& devices = std::string()) {
    std::filesystem::copy_file(std::string(TK_GPU_DEVICE_DIR) + "/" + name, folder_.file(name),
                               std::filesystem::copy_options::overwrite_existing);
    if (!devices.empty()) {
      std::string description = name;
      description.replace(description.rfind(".dll"), 4, ".devices");
      folder_.write(description, devices);
    }
  }
  bool ok() const { return folder_.ok(); }

 private:
  testsupport::TempFolder folder_{"tk-install-"};
};

class GpuDevicesTest : public TeskJxHostTest {
 protected:
  // The device table and the loaded libraries are shared by the whole process, so each test first
  // clears what an earlier one left. The installation is a member and has already set its variable
  // by now.
  void SetUp() override {
    TeskJxHostTest::SetUp();
    ASSERT_TRUE(install.ok());
    forgetDeviceLibraries();
    table().devices.setCount(0);
    table().engine = TUtils::kDeviceEngineNone;
    table().selectionChanged = 0;
    win32::registerStandardControls();
    win32::registerCommonControls();
    status = CreateWindowExW(0, WC_STATICW, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    renderer = createRenderer();
    ASSERT_NE(renderer, nullptr);
  }
  // Runs even when an assertion in SetUp stopped it early, hence the check for a renderer that was
  // never made. The shared table and libraries are cleared again for tests that do not use this
  // fixture.
  void TearDown() override {
    if (renderer) renderer->DeleteThis();
    DestroyWindow(status);
    table().devices.setCount(0);
    table().engine = TUtils::kDeviceEngineNone;
    forgetDeviceLibraries();
    TeskJxHostTest::TearDown();
  }
  static TUtils::OCLDeviceTable& table() { return gpuDeviceTable(); }
  // Reads at most 255 characters, since the buffer also holds the terminating null; longer texts
  // would be cut.
  std::string statusText() {
    char text[256] = {0};
    GetWindowTextA(status, text, sizeof text);
    return text;
  }
  struct Logged {
    std::u16string text;
    DWORD keep, colour, kind;
  };
  // Copies the entries, so a caller can go on comparing them after the renderer's log is cleared.
  std::vector<Logged> logged() {
    std::vector<Logged> out;
    for (const TeskJxLogEntry& e : renderer->log) out.push_back({e.text, e.keep, e.colour, e.kind});
    return out;
  }

  Installation install;
  HWND status = nullptr;
  TeskJxMax* renderer = nullptr;
};

TEST_F(GpuDevicesTest, MissingLibrariesShowTheirFailureTexts) {
  struct Case {
    int engine;
    const char* text;
  };
  for (const Case& c : {Case{TUtils::kDeviceEngineOpenCL, kOpenCLLoadFailedText},
                        Case{TUtils::kDeviceEngineCUDA, kCUDALoadFailedText}}) {
    table().engine = c.engine;
    // Emptied before each call, so that a text left by the step before cannot satisfy the next
    // check.
    SetWindowTextA(status, "");
    enumerateDevices(status);
    EXPECT_EQ(statusText(), c.text);
    EXPECT_EQ(table().devices.count(), 0);
    // A pending selection cannot be handed over either.
    table().selectionChanged = 1;
    SetWindowTextA(status, "");
    applyDeviceSelection(status);
    EXPECT_EQ(statusText(), c.text);
  }
  // Without the installation's variable nothing is loaded, even when a library of that name
  // lies in the current folder.
  install.addLibrary("jx_cuda.dll", "0 A device\n");
  unsetenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64");
  // The loop above already tried to load the libraries; forgetting them makes the next enumeration
  // start afresh with the variable unset.
  forgetDeviceLibraries();
  table().engine = TUtils::kDeviceEngineCUDA;
  enumerateDevices(status);
  EXPECT_EQ(statusText(), kCUDALoadFailedText);
}

TEST_F(GpuDevicesTest, TheRollupListsTheDevicesAndHandsTheChecksBack) {
  // Each line holds a flag and a device name. The 1 before Fake GTX shows up as the star in its
  // list row; Fake compute, with 0, gets none.
  install.addLibrary("jx_cuda.dll", "1 Fake GTX\n0 Fake compute\n");
  HWND owner = CreateWindowExW(0, WC_STATICW, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND list =
      CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES);
  OCLDeviceParamDlgUserProc proc(renderer, nullptr, TUtils::kDeviceEngineCUDA);
  proc.list = list;
  proc.status = status;
  proc.fillList();
  // SetUp left the engine at none, so it is fillList that put the dialog's engine into the table.
  EXPECT_EQ(table().engine, TUtils::kDeviceEngineCUDA);
  EXPECT_EQ(statusText(), "2 CUDA device(s) found.");
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(win32::listViewRow(list, 0)[0], u"* Fake GTX");  // a display is attached
  EXPECT_EQ(win32::listViewRow(list, 1)[0], u"Fake compute");
  EXPECT_TRUE(ListView_GetCheckState(list, 0));

  // Reading back untouched checks must not mark a selection as pending; only the toggle below may
  // do so.
  readDeviceChecks(&proc);
  EXPECT_EQ(table().selectionChanged, 0);  // nothing changed
  win32::userToggleCheck(list, 0);
  readDeviceChecks(&proc);
  EXPECT_EQ(table().selectionChanged, 1);
  EXPECT_EQ(table().devices[0].selected, 0);
  // Refilling hands the selection to the library first; it keeps it.
  proc.fillList();
  EXPECT_EQ(statusText(), "Using 1 of 2 CUDA device(s).");
  EXPECT_EQ(table().selectionChanged, 0);
  // The table's engine no longer matches the dialog's, as at the first fill. The refill must still
  // show row 0 unchecked and row 1 checked, the selection handed over before.
  table().engine = TUtils::kDeviceEngineNone;
  proc.fillList();
  EXPECT_FALSE(ListView_GetCheckState(list, 0));
  EXPECT_TRUE(ListView_GetCheckState(list, 1));
  // Destroying the owner also destroys its child list, so proc, which lives until the end of the
  // test, must not keep that handle.
  DestroyWindow(owner);
  proc.list = nullptr;
}

TEST_F(GpuDevicesTest, ClosingTheRenderSetupHandsAPendingSelectionOver) {
  install.addLibrary("jx_opencl.dll", "0 Card\n");
  table().engine = TUtils::kDeviceEngineOpenCL;
  // There is no status window here: enumeration and the handover must both work without one to
  // write to.
  enumerateDevices(nullptr);
  ASSERT_EQ(table().devices.count(), 1);
  table().devices[0].selected = 0;
  table().selectionChanged = 1;
  BroadcastNotification(NOTIFY_RENDER_SETUP_CLOSED);
  EXPECT_EQ(table().selectionChanged, 0);
  // A cleared flag alone would not show that the selection arrived, so the devices are enumerated
  // again and the first must still be unselected.
  enumerateDevices(nullptr);
  EXPECT_EQ(table().devices[0].selected, 0);
}

TEST_F(GpuDevicesTest, ASessionStartWarnsOfWhatItsDevicesCost) {
  install.addLibrary("jx_cuda.dll", "1 Fake GTX\n0 Fake compute\n");
  RendererParams p(renderer->pblock);
  struct Case {
    int engine;
    bool production, lowPriority, displaySelected;
    const char16_t* text;  // null: nothing logged
    DWORD keep;
  };
  // The first case meets both conditions, low priority and a selected display device, yet expects
  // only the priority text. The display text needs normal priority. A production render or the CPU
  // engine logs nothing, even with the conditions of the first case.
  for (const Case& c : {Case{jxparams::engineCUDA, false, true, true, kLowGpuPriorityText, 0},
                        Case{jxparams::engineCUDA, false, false, true, kDisplayDeviceText, 1},
                        Case{jxparams::engineCUDA, false, false, false, nullptr, 0},
                        Case{jxparams::engineCUDA, true, true, true, nullptr, 0},
                        Case{jxparams::engineCPU, false, true, true, nullptr, 0}}) {
    renderer->log.clear();
    p.setInt(jxparams::engine_type, c.engine);
    p.setInt(jxparams::lowGPUThreadPriority, c.lowPriority);
    table().engine = TUtils::kDeviceEngineNone;
    enumerateDevices(nullptr);  // nothing: the engine none
    table().engine = TUtils::kDeviceEngineCUDA;
    enumerateDevices(nullptr);
    ASSERT_EQ(table().devices.count(), 2);
    // Device 0 is the one described with the flag 1, so this switch decides whether a display
    // device is among the selected ones.
    table().devices[0].selected = c.displaySelected;
    checkGpuDevices(renderer, c.production);
    const std::vector<Logged> log = logged();
    if (!c.text) {
      EXPECT_TRUE(log.empty()) << c.engine << c.production << c.lowPriority;
      continue;
    }
    // Exactly one entry is required, so a second warning beside the expected one fails the case.
    ASSERT_EQ(log.size(), 1u) << c.engine << c.production << c.lowPriority;
    EXPECT_EQ(log[0].text, c.text);
    EXPECT_EQ(log[0].keep, c.keep);
    EXPECT_EQ(log[0].colour, static_cast<DWORD>(kDeviceWarningColour));
    EXPECT_EQ(log[0].kind, 1u);
    EXPECT_EQ(p.getInt(jxparams::inproc_rendering), 1);  // there are devices
  }
}

TEST_F(GpuDevicesTest, WithoutDevicesTheSessionRendersOutOfProcess) {
  // No library: the device list stays empty, in-process rendering goes off.
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::engine_type, jxparams::engineOpenCL);
  // The switch must start on, or finding it off after the check would prove nothing.
  ASSERT_EQ(p.getInt(jxparams::inproc_rendering), 1);
  checkGpuDevices(renderer, false);
  EXPECT_EQ(table().devices.count(), 0);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].text, kNoGpuDevicesText);
  EXPECT_EQ(logged()[0].keep, 1u);
  EXPECT_EQ(p.getInt(jxparams::inproc_rendering), 0);
  EXPECT_EQ(p.getInt(jxparams::inprocRenderingStored), 0);  // the saved switch
  // Already off: nothing more to say.
  renderer->log.clear();
  // The device list is still empty, but the switch is now 0, so the second check must not repeat
  // the message.
  checkGpuDevices(renderer, false);
  EXPECT_TRUE(logged().empty());
}

}  // namespace

namespace {

// A session started with a GPU engine and no device library renders out of process.
class SessionGpuDevicesTest : public sessiontest::SessionTest {};

TEST_F(SessionGpuDevicesTest, AStartWithoutDeviceLibrariesSaysSoAndTurnsInProcessOff) {
  loadLibrariesOnce();
  testsupport::TempFolder empty("tk-install-");
  std::filesystem::create_directories(empty.file("main"));
  setenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", empty.file("main").c_str(), 1);
  forgetDeviceLibraries();
  // This fixture does not share the SetUp above, so the test resets the table's engine itself
  // before the session start.
  gpuDeviceTable().engine = TUtils::kDeviceEngineNone;
  RendererParams p(renderer->pblock);
  p.setInt(jxparams::engine_type, jxparams::engineCUDA);
  ASSERT_TRUE(host.Start(renderer));
  bool said = false;
  // The log lines are UTF-8 and the message is UTF-16, so it is converted first. A line must equal
  // the whole text; containing it is not enough.
  for (const std::string& line : lines()) said = said || line == MSTR(kNoGpuDevicesText).ToUTF8();
  EXPECT_TRUE(said) << "the render-progress log tells why";
  EXPECT_EQ(p.getInt(jxparams::inproc_rendering), 0);
  EXPECT_EQ(renderer->inProcess, 0);  // the session reads the switch after the check
  host.Stop();
  // The engine and the in-process switch are set back after the stop, so that the changes made for
  // this start do not stay in the renderer's parameters.
  p.setInt(jxparams::engine_type, jxparams::engineCPU);
  p.setInt(jxparams::inproc_rendering, 1);
  unsetenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64");
  forgetDeviceLibraries();
}

}  // namespace
