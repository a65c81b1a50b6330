// The render-setup rollups driven by the messages a user's clicks send: the template of each
// view and role, the initialisation, the enable rules as a table, the view toggle keeping a
// closed rollup closed, the buttons, the device rollup that follows the engine, the tabs and
// the override settings kept alike in the session's renderer.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/customcontrols.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/commdlg.h"
#include "platform/win32/controls.h"
#include "platform/win32/gdi.h"
#include "platform/win32/shellapi.h"
#include "session/dialogresources.h"
#include "session/gpudevices.h"
#include "session/renderdialogs.h"
#include "session/rendererparams.h"
#include "session/tests/sessionfixture.h"
#include "testsupport/tempfolder.h"

namespace {

using namespace jxparams;

// Drives the render-setup rollups as a user would: a test opens a dialog for a renderer in a
// chosen role and view, sends clicks, selections and typed text to its controls, then checks the
// parameter block, the enable states and the list of rollups. open() gives the renderer its role
// and writes the view before it creates the dialog, because the two together pick the template.
// The fixture holds one dialog at a time in dlg, so a test that wants another deletes the first
// and sets dlg to null. The session test at the end has a fixture of its own and keeps its dialog
// locally.
class RenderDialogTest : public TeskJxHostTest {
 protected:
  // The file dialog, shell and modal driver records are shared by the whole process. They are
  // emptied here so that counts such as "one file dialog" see this test's entries alone.
  void SetUp() override {
    TeskJxHostTest::SetUp();
    renderer = createRenderer();
    ASSERT_NE(renderer, nullptr);
    win32::clearFileDialogs();
    win32::clearShellExecutes();
    win32::clearModalDrivers();
  }
  // The order matters: the dialog goes while its renderer still exists, then both roles are
  // released so that the host keeps no pointer to a renderer about to be deleted.
  void TearDown() override {
    if (dlg) dlg->DeleteThis();
    Interface* ip = GetCOREInterface();
    ip->AssignRenderer(RS_Production, nullptr);
    ip->AssignRenderer(RS_IReshade, nullptr);
    if (other) other->DeleteThis();
    renderer->DeleteThis();
    win32::clearFileDialogs();
    win32::clearShellExecutes();
    win32::clearModalDrivers();
    TeskJxHostTest::TearDown();
  }
  // Opens the dialog with the renderer in a role: the host's production renderer, or the
  // ActiveShade one.
  void open(bool production, int view = 0) {
    // Only the role asked for is assigned; the other one keeps its renderer. A test that goes from
    // production to ActiveShade therefore clears RS_Production itself.
    GetCOREInterface()->AssignRenderer(production ? RS_Production : RS_IReshade, renderer);
    RendererParams(renderer->pblock).setInt(jx_settings_ui_view, view);
    dlg = static_cast<TeskJxRendParamDlg*>(renderer->CreateParamDialog(&ir));
    ASSERT_NE(dlg, nullptr);
  }
  // Null without a dialog and also for a view without a template, where the dialog exists but has
  // no map.
  HWND page() const { return dlg && dlg->map ? dlg->map->GetHWnd() : nullptr; }
  HWND item(int id) const { return GetDlgItem(page(), id); }
  // Looked up from the current page at each call, so the index stays right when the view toggle
  // puts another template in place.
  int panel() { return ir.GetIRollup()->GetPanelIndex(page()); }
  // Asks the map by parameter and gives 0 or 1. It reads dlg->map unchecked, so it needs an open
  // dialog whose view has a template.
  int enabled(ParamID id) { return dlg->map->ControlsEnabled(id); }
  // Asks the window itself by control id, which is how the labels are checked, as they belong to
  // no parameter.
  bool controlEnabled(int id) { return IsWindowEnabled(item(id)) != FALSE; }
  // Copies the titles in the order of the rollups, so one comparison checks the count, the texts
  // and the order together.
  std::vector<std::u16string> rollupTitles() const {
    std::vector<std::u16string> out;
    for (const IRendParams::Rollup& r : ir.rollups()) out.push_back(r.title.data());
    return out;
  }

  // Holds the rollups the dialogs add. It has to outlive dlg, which is why the dialog is deleted
  // in TearDown and not left to the members' destruction.
  IRendParams ir;
  TeskJxMax* renderer = nullptr;
  // A second renderer for the test that needs one to run the session; null elsewhere, and deleted
  // by TearDown when set.
  TeskJxMax* other = nullptr;
  // Owned by the test. Whoever deletes it early must set it to null, or TearDown deletes it a
  // second time.
  TeskJxRendParamDlg* dlg = nullptr;
};

// Checks the choice of template first as a plain function, then through real dialogs. View 1 gives
// 106 in production and 103 in ActiveShade, while view 2 gives 0 in both roles, which stands for
// no rollup.
TEST_F(RenderDialogTest, EachViewAndRoleHasItsTemplate) {
  struct Case {
    int view;
    bool production;
    int templateId;
  };
  for (const Case& c : {Case{0, true, 110}, Case{0, false, 109}, Case{1, true, 106}, Case{1, false, 103},
                        Case{2, true, 0}, Case{2, false, 0}})
    EXPECT_EQ(mainRollupTemplate(c.view, c.production), c.templateId) << c.view << c.production;
  EXPECT_EQ(renderer->CreateParamDialog(&ir, TRUE), nullptr);  // no dialog for a progressive render

  open(false, 0);
  // The renderer points back to its open dialog; the pointer has to be null again once the dialog
  // is deleted, as checked below.
  EXPECT_EQ(renderer->paramDlg, dlg);
  EXPECT_EQ(rollupTitles(), (std::vector<std::u16string>{kMainRollupTitle}));
  EXPECT_EQ(ir.rollups()[0].category, kMainRollupCategory);
  EXPECT_NE(item(dlgres::kViewToggleDefault), nullptr);
  EXPECT_EQ(item(1016), nullptr);  // trace depth is an advanced setting
  dlg->DeleteThis();
  dlg = nullptr;
  EXPECT_EQ(renderer->paramDlg, nullptr);
  EXPECT_TRUE(ir.rollups().empty());

  // The production renderer's dialog also shows its hidden production renderer's settings.
  open(true, 1);
  EXPECT_NE(item(dlgres::kViewToggleAdvanced), nullptr);
  EXPECT_NE(item(1016), nullptr);
  EXPECT_EQ(ir.rollups().size(), 2u);
  dlg->DeleteThis();
  dlg = nullptr;
  EXPECT_EQ(rollupTitles(), std::vector<std::u16string>{});

  // A view without a template shows no rollup.
  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  open(false, 2);
  EXPECT_EQ(dlg->map, nullptr);
  EXPECT_TRUE(ir.rollups().empty());
}

TEST_F(RenderDialogTest, InitialisationSetsUpWhatTheMapCannot) {
  // Written before the dialog opens, so that the initialisation finds it. The engine is still the
  // CPU, so the bundle size spinner must show this 96.
  RendererParams(renderer->pblock).setInt(cpu_bundleSize, 96);
  open(true, 1);
  // The material button follows the switch and takes dropped materials to the renderer.
  EXPECT_EQ(enabled(overrideMtl_mtl), 0);
  ICustButton* b = GetICustButton(item(1035));
  ASSERT_NE(b, nullptr);
  // The cast matters: DADMgr is one of several bases of the renderer, and its address within the
  // object can differ from the renderer's own.
  EXPECT_EQ(b->GetDADMgr(), static_cast<DADMgr*>(renderer));
  ReleaseICustButton(b);
  // The GPU texture choices: three for the production renderer, as wide as the last text.
  HWND combo = item(dlgres::kGpuTextureCombo);
  EXPECT_EQ(win32::itemTexts(combo), (std::vector<std::u16string>{u"Full-size textures", u"Resize all textures",
                                                                  u"On-demand mip-mapped textures"}));
  HDC dc = GetDC(combo);
  SIZE size{};
  // 29 is the number of characters in the text.
  GetTextExtentPoint32W(dc, u"On-demand mip-mapped textures", 29, &size);
  ReleaseDC(combo, dc);
  // The expected width is the text plus both edges and the scroll bar, but at least 97. With a
  // text of 70 pixels, edges of 2 and a scroll bar of 17 the sum is 91, so 97 would apply.
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0),
            std::max<LRESULT>(size.cx + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL), 97));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  // The production renderer's spinners reset to the defaults; the bundle size shows the CPU's.
  ISpinnerControl* depth = GetISpinner(item(1017));
  EXPECT_FLOAT_EQ(depth->GetResetValue(), 5.0f);
  ReleaseISpinner(depth);
  ISpinnerControl* bundle = GetISpinner(item(1013));
  EXPECT_EQ(bundle->GetIVal(), 96);
  ReleaseISpinner(bundle);

  dlg->DeleteThis();
  dlg = nullptr;
  // The production role is given up first, because the role decides between three texture choices
  // and two, and whether the spinners get reset values.
  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  open(false, 1);
  EXPECT_EQ(win32::itemTexts(item(dlgres::kGpuTextureCombo)).size(), 2u);
  ISpinnerControl* plain = GetISpinner(item(1017));
  EXPECT_FLOAT_EQ(plain->GetResetValue(), 0.0f);  // only the production renderer's get defaults
  ReleaseISpinner(plain);
}

// Every row opens a fresh advanced dialog with its settings already in the block, calls
// updateDialogEnables directly and compares the controls with the row.
TEST_F(RenderDialogTest, TheEnableRulesFollowEngineStereoAndSession) {
  struct Case {
    bool production;
    int engine, stereo, followHeadset, distributed;
    bool enable;
    int proxies, engineType, textureSize, swap, layout, follow, motionBlur, inproc;
    bool gpuLabel, eyeLabel;
  };
  // Rows two and three differ only in the enable argument: the texture size and layout go grey,
  // but swapping the eyes and the eye distance stay enabled, as they follow the stereo type alone.
  // The row with distributed rendering greys only the in-process switch among the general
  // controls, and the production row greys motion blur.
  const Case cases[] = {
      //  prod eng st  fh dr  enable  prox type tex swap lay fol mb inproc gpuL eyeL
      {false, 0, 0, 0, 0, true, 1, 1, 0, 0, 0, 0, 1, 1, false, false},
      {false, 2, 1, 0, 0, true, 1, 1, 1, 1, 1, 0, 1, 1, true, true},
      {false, 2, 1, 0, 0, false, 0, 0, 0, 1, 0, 0, 0, 0, false, true},
      {false, 1, 9, 1, 0, false, 0, 0, 0, 1, 0, 1, 0, 0, false, true},
      {false, 1, 8, 0, 0, true, 1, 1, 1, 0, 0, 1, 1, 1, true, false},
      {false, 0, 8, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
      {false, 0, 7, 0, 0, true, 1, 1, 0, 0, 0, 0, 1, 1, false, false},
      {false, 0, 11, 0, 1, true, 1, 1, 0, 1, 1, 1, 1, 0, false, true},
      {true, 0, 0, 0, 0, true, 1, 1, 0, 0, 0, 0, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    // The previous row's dialog goes before the roles and parameters change, so it cannot react to
    // the next row's values.
    if (dlg) dlg->DeleteThis();
    dlg = nullptr;
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    GetCOREInterface()->AssignRenderer(RS_IReshade, nullptr);
    RendererParams p(renderer->pblock);
    p.setInt(engine_type, c.engine);
    p.setInt(stereo_type, c.stereo);
    p.setInt(stereo_followHeadset, c.followHeadset);
    p.setInt(distributed_rendering, c.distributed);
    open(c.production, 1);
    // Counted just before the call, since opening the dialog may already have invalidated the
    // control; the update must add exactly one.
    const int before = dlg->map->Invalidations(bundleSize);
    updateDialogEnables(renderer, c.enable);
    const std::string what = std::to_string(c.production) + "/" + std::to_string(c.engine) + "/" +
                             std::to_string(c.stereo) + "/" + std::to_string(c.enable);
    EXPECT_EQ(enabled(geometry_proxies), c.proxies) << what;
    EXPECT_EQ(enabled(engine_type), c.engineType) << what;
    EXPECT_EQ(enabled(opencl_textureSize), c.textureSize) << what;
    // Shares the texture size's expectation: both need a GPU engine and the enable argument.
    EXPECT_EQ(enabled(lowGPUThreadPriority), c.textureSize) << what;
    EXPECT_EQ(enabled(stereo_swapLR), c.swap) << what;
    EXPECT_EQ(enabled(stereo_eye_distance), c.swap) << what;
    EXPECT_EQ(enabled(output_layout), c.layout) << what;
    EXPECT_EQ(enabled(stereo_followHeadset), c.follow) << what;
    EXPECT_EQ(enabled(geometry_motionBlur), c.motionBlur) << what;
    EXPECT_EQ(enabled(inproc_rendering), c.inproc) << what;
    // Uses the expectation of the proxies, as both simply follow the enable argument here.
    EXPECT_EQ(enabled(distributed_rendering), c.proxies) << what;
    EXPECT_EQ(controlEnabled(dlgres::kLabelGpu), c.gpuLabel) << what;
    EXPECT_EQ(controlEnabled(dlgres::kLabelEyeDistance), c.eyeLabel) << what;
    EXPECT_EQ(controlEnabled(dlgres::kLabelStereo), c.enable) << what;
    EXPECT_EQ(dlg->map->Invalidations(bundleSize), before + 1) << what;  // its value may have changed
  }
}

// Value 3 of the production renderer's parameter 17 greys the GI depth and 0 frees it. Going 3, 0,
// 3 with the dialog open shows that the rollup follows in both directions.
TEST_F(RenderDialogTest, TheProductionGIEngineDecidesOnTheGIDepth) {
  RendererParams(renderer->pblock).setInt(engine_type, engineCUDA);
  IParamBlock2* gi = renderer->productionBlock(prodparams::giBlock);
  ASSERT_NE(gi, nullptr);
  open(true, 1);
  for (int giEngine : {3, 0, 3}) {
    // A change of the production renderer's GI engine refreshes the rollup (no session runs).
    gi->SetValue(17, 0, giEngine);
    EXPECT_EQ(enabled(gi_depth), giEngine == 3 ? 0 : 1) << giEngine;
    EXPECT_EQ(controlEnabled(dlgres::kLabelGIDepth), giEngine != 3) << giEngine;
  }
}

// Closes the panel, toggles to the advanced view and back, then repeats a toggle with the panel
// open, so that neither state is simply the default of a new rollup.
TEST_F(RenderDialogTest, TheViewToggleKeepsAClosedRollupClosed) {
  open(false, 0);
  IRollupWindow* rollups = ir.GetIRollup();
  rollups->SetPanelOpen(panel(), FALSE);
  const int layouts = ir.layoutUpdates();
  ASSERT_TRUE(win32::userClick(item(dlgres::kViewToggleDefault)));
  EXPECT_EQ(RendererParams(renderer->pblock).getInt(jx_settings_ui_view), 1);
  ASSERT_NE(item(dlgres::kViewToggleAdvanced), nullptr);  // the advanced view
  EXPECT_FALSE(rollups->IsPanelOpen(panel()));
  // The replaced page has another height, so the layout must be updated at least once; the exact
  // number is left open.
  EXPECT_GT(ir.layoutUpdates(), layouts);
  ASSERT_TRUE(win32::userClick(item(dlgres::kViewToggleAdvanced)));
  EXPECT_EQ(RendererParams(renderer->pblock).getInt(jx_settings_ui_view), 0);
  EXPECT_FALSE(rollups->IsPanelOpen(panel()));
  rollups->SetPanelOpen(panel(), TRUE);
  win32::userClick(item(dlgres::kViewToggleDefault));
  EXPECT_TRUE(rollups->IsPanelOpen(panel()));
  // The toggles replaced the page and did not add a second rollup beside it.
  EXPECT_EQ(ir.rollups().size(), 1u);
}

TEST_F(RenderDialogTest, TheButtonsOpenTheirDialogsAndPages) {
  open(false, 1);
  // The tkscene file: the chosen path is stored and shown; Cancel keeps the old one.
  RendererParams(renderer->pblock).block()->SetValue(tkscene_fileName, 0, u"C:\\scenes\\old.tkscene");
  // The answer has no extension, and the stored path below ends in .tkscene, which shows that the
  // default extension is applied. One answer serves one dialog, so the second click finds none
  // left.
  win32::pushFileDialogAnswer(std::u16string(u"/tmp/scenes/shot"));
  win32::userClick(item(dlgres::kTkSceneFileButton));
  EXPECT_EQ(RendererParams(renderer->pblock).getString(tkscene_fileName), MSTR(u"/tmp/scenes/shot.tkscene"));
  WCHAR shown[64];
  // 1023 is the edit field of tkscene_fileName; reading its window text shows that the page was
  // refreshed and not only the block.
  GetWindowTextW(item(1023), shown, 64);
  EXPECT_EQ(std::u16string(shown), u"/tmp/scenes/shot.tkscene");
  ASSERT_EQ(win32::fileDialogs().size(), 1u);
  const win32::FileDialogRecord& r = win32::fileDialogs()[0];
  EXPECT_EQ(r.title, kTkSceneDialogTitle);
  EXPECT_EQ(r.filter, (std::vector<std::u16string>{u"Tesk scene file (.tkscene)", u"*.tkscene"}));
  EXPECT_EQ(r.defaultExtension, u"tkscene");
  EXPECT_EQ(r.flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT));
  // The dialog starts from the path stored before the click.
  EXPECT_EQ(r.startName, u"C:\\scenes\\old.tkscene");
  EXPECT_EQ(r.maxFile, 512u);
  win32::userClick(item(dlgres::kTkSceneFileButton));  // nothing scripted: Cancel
  EXPECT_EQ(RendererParams(renderer->pblock).getString(tkscene_fileName), MSTR(u"/tmp/scenes/shot.tkscene"));

  // The distributed-rendering settings open over the rollup.
  int opened = 0;
  // Pushed before the click because the dialog is modal: the click returns only after the driver
  // has closed it with Cancel.
  win32::pushModalDriver([&](HWND d, int id) {
    opened = id;
    win32::userClick(GetDlgItem(d, IDCANCEL));
  });
  win32::userClick(item(dlgres::kDRSettingsButton));
  EXPECT_EQ(opened, dlgres::kDRSettingsDialog);

  // Help opens the page in the browser.
  win32::userClick(item(dlgres::kHelpAdvanced));
  ASSERT_EQ(win32::shellExecutes().size(), 1u);
  EXPECT_EQ(win32::shellExecutes()[0].operation, u"open");
  EXPECT_EQ(win32::shellExecutes()[0].file, kHelpPageAddress);
}

TEST_F(RenderDialogTest, TheDeviceRollupFollowsTheEngine) {
  testsupport::TempFolder install("tk-install-");
  std::filesystem::create_directories(install.file("main"));
  // The variable names the main folder, while the device libraries and their lists are placed one
  // level above it.
  setenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64", install.file("main").c_str(), 1);
  for (const char* lib : {"jx_cuda.dll", "jx_opencl.dll"})
    std::filesystem::copy_file(std::string(TK_GPU_DEVICE_DIR) + "/" + lib, install.file(lib));
  // Each line is one device. The one marked 1 is listed with a star in front of its name, the one
  // marked 0 without.
  install.write("jx_cuda.devices", "1 Fake GTX\n0 Fake compute\n");
  install.write("jx_opencl.devices", "0 Fake OpenCL card\n");
  // Libraries and the table outlive a test, so both are reset here; otherwise devices found
  // earlier could be shown instead of these.
  forgetDeviceLibraries();
  gpuDeviceTable().engine = TUtils::kDeviceEngineNone;

  open(false, 1);
  EXPECT_EQ(rollupTitles(), (std::vector<std::u16string>{kMainRollupTitle}));  // CPU: no device rollup
  ASSERT_TRUE(win32::userSelect(item(dlgres::kEngineCombo), engineCUDA));
  EXPECT_EQ(RendererParams(renderer->pblock).getInt(engine_type), engineCUDA);
  ASSERT_EQ(rollupTitles(), (std::vector<std::u16string>{kMainRollupTitle, kDeviceRollupTitle}));
  EXPECT_EQ(ir.rollups()[1].category, kDeviceRollupCategory);
  // Both handles are used again after the switches between CUDA and OpenCL, so the rollup must
  // refill its list in place and keep its window.
  HWND devices = ir.rollups()[1].hwnd;
  HWND list = GetDlgItem(devices, dlgres::kDeviceList);
  EXPECT_EQ(win32::listViewColumns(list)[0].title, u"Device name");
  EXPECT_EQ(win32::listViewColumns(list)[0].width, 280);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(win32::listViewRow(list, 0)[0], u"* Fake GTX");
  char status[128];
  GetDlgItemTextA(devices, dlgres::kDeviceStatus, status, sizeof status);
  EXPECT_EQ(std::string(status), "2 CUDA device(s) found.");

  // Unchecking a device and choosing another engine reads the checks back first.
  win32::userToggleCheck(list, 1);
  win32::userSelect(item(dlgres::kEngineCombo), engineOpenCL);
  EXPECT_EQ(ir.rollups().size(), 2u);
  ASSERT_EQ(ListView_GetItemCount(list), 1);
  EXPECT_EQ(win32::listViewRow(list, 0)[0], u"Fake OpenCL card");
  win32::userSelect(item(dlgres::kEngineCombo), engineCUDA);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_FALSE(ListView_GetCheckState(list, 1));  // the CUDA library kept the choice
  win32::userSelect(item(dlgres::kEngineCombo), engineCPU);
  EXPECT_EQ(rollupTitles(), (std::vector<std::u16string>{kMainRollupTitle}));
  EXPECT_EQ(openDeviceRollup(), nullptr);
  // Undoes the process-wide changes before the temporary folder disappears with its libraries.
  unsetenv("TESK30_JX_FOR_3DSMAX2013_MAIN_x64");
  forgetDeviceLibraries();
  gpuDeviceTable().engine = TUtils::kDeviceEngineNone;
  gpuDeviceTable().devices.setCount(0);
}

TEST_F(RenderDialogTest, TheRendererHasItsTabAndRefusesTwoOthers) {
  ITabbedDialog dialog;
  renderer->AddTabToDialog(&dialog, nullptr);
  ASSERT_EQ(dialog.pages().size(), 1u);
  EXPECT_EQ(dialog.pages()[0].title, MSTR(u"Tesk Jx"));
  EXPECT_EQ(dialog.pages()[0].id, Class_ID(0x4ED55C01, 0x217574A0));
  EXPECT_EQ(dialog.pages()[0].width, 222);
  struct Case {
    SClass_ID superClass;
    Class_ID id;
    int answer;
  };
  // The first tab is refused for its superclass, as the same class id is accepted under 0x1180 in
  // the third. The second is refused for its class id. 0 refuses and 2 accepts.
  for (const Case& c : {Case{0x1170, Class_ID(1, 1), 0}, Case{0x1180, Class_ID(0x4FA95E9B, 0x09A26E66), 0},
                        Case{0x1180, Class_ID(1, 1), 2}}) {
    ITabDialogPluginTab tab(c.superClass, c.id);
    EXPECT_EQ(renderer->AcceptTab(&tab), c.answer) << c.superClass;
  }
  EXPECT_EQ(renderer->GetInterface(TAB_DIALOG_INTERFACE_ID),
            static_cast<BaseInterface*>(static_cast<ITabDialogObject*>(renderer)));
}

// The renderer with the dialog is not the one that runs the session, so each change must show up
// in both blocks.
TEST_F(RenderDialogTest, OverrideSettingsReachTheSessionsRendererAndGreyTheHelper) {
  other = createRenderer();
  ASSERT_NE(other, nullptr);
  open(true, 1);
  // Kept to be put back at the end: TearDown deletes other, and activeRenderer must not point to
  // it then.
  TeskJxMax* session = activeRenderer;
  activeRenderer = other;  // another renderer runs the session
  IParamBlock2* pb = renderer->pblock;
  win32::userClick(item(1033));  // override on
  EXPECT_EQ(pb->GetInt(overrideMtl_on), 1);
  EXPECT_EQ(enabled(overrideMtl_mtl), 1);
  EXPECT_EQ(other->pblock->GetInt(overrideMtl_on), 1);
  EXPECT_EQ(IsWindowEnabled(item(MultiUIHelper::kListButton)), TRUE);  // the helper follows the switch
  win32::userSelect(item(20397), MultiUIHelper::kKindLayers);
  // The choice of kind reaches the session's renderer and also swaps the helper's controls: layers
  // enable the layer list and grey the list button.
  EXPECT_EQ(other->pblock->GetInt(overrideMtl_excl_type), MultiUIHelper::kKindLayers);
  EXPECT_EQ(IsWindowEnabled(item(MultiUIHelper::kLayerList)), TRUE);
  EXPECT_EQ(IsWindowEnabled(item(MultiUIHelper::kListButton)), FALSE);
  const MCHAR* layers[] = {u"Walls", u"Glass"};
  pb->Append(overrideMtl_excl_layers, 2, layers);
  // Writes the same text to index 0 only, yet two layers must arrive in the other block, so the
  // whole list is handed on and not just the changed entry.
  pb->SetValue(overrideMtl_excl_layers, 0, u"Walls", 0);  // a change the block tells of
  ASSERT_EQ(other->pblock->Count(overrideMtl_excl_layers), 2);
  EXPECT_EQ(MSTR(other->pblock->GetStr(overrideMtl_excl_layers, 0, 1)), MSTR(u"Glass"));
  win32::userSelect(item(20397), MultiUIHelper::kKindObjectIDs);
  // With object IDs chosen the layer list takes no input any more.
  EXPECT_FALSE(win32::userType(item(MultiUIHelper::kLayerList), u"x"));
  win32::userType(item(20398), u"3,5-7");
  EXPECT_EQ(MSTR(other->pblock->GetStr(overrideMtl_excl_objectIDs)), MSTR(u"3,5-7"));
  win32::userClick(item(1033));
  EXPECT_EQ(enabled(overrideMtl_mtl), 0);
  EXPECT_EQ(other->pblock->GetInt(overrideMtl_on), 0);
  activeRenderer = session;
}

// While a session runs, its renderer's rollup greys what cannot change under it.
class SessionRenderDialogTest : public sessiontest::SessionTest {};

// The dialog stays open while the session starts and stops, so the same map must grey its controls
// and free them again without being rebuilt.
TEST_F(SessionRenderDialogTest, ASessionGreysTheGeometryStereoEngineAndDistributedControls) {
  loadLibrariesOnce();
  GetCOREInterface()->AssignRenderer(RS_IReshade, renderer);
  RendererParams(renderer->pblock).setInt(jx_settings_ui_view, 1);
  IRendParams ir;
  RendParamDlg* dlg = renderer->CreateParamDialog(&ir);
  ASSERT_NE(dlg, nullptr);
  IParamMap2* map = renderer->paramDlg->map;
  const ParamID greyed[] = {geometry_proxies, geometry_xrefs, geometry_particles,   geometry_displacement,
                            stereo_type,      engine_type,    distributed_rendering};
  // Without this first pass, controls that were grey from the beginning would also satisfy the
  // check after the start.
  for (ParamID id : greyed) EXPECT_EQ(map->ControlsEnabled(id), 1) << id;
  ASSERT_TRUE(host.Start(renderer));
  for (ParamID id : greyed) EXPECT_EQ(map->ControlsEnabled(id), 0) << id;
  EXPECT_EQ(map->ControlsEnabled(traceDepth), 1);  // changes reach the engine at once
  host.Stop();
  for (ParamID id : greyed) EXPECT_EQ(map->ControlsEnabled(id), 1) << id;
  // The dialog goes before the role is released and before the local ir it was created with leaves
  // scope.
  dlg->DeleteThis();
  GetCOREInterface()->AssignRenderer(RS_IReshade, nullptr);
}

}  // namespace
