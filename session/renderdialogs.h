// The renderer's part of the host's Render Setup dialog: the main rollup of the interactive
// settings (a default and an advanced view, different for the host's production renderer and
// for any other instance), the device rollup of a GPU engine, the buttons that open the
// distributed-rendering settings, the tkscene save dialog and the help page, and the rules
// that enable or grey the controls by engine, stereo mode and whether a session runs.
#pragma once

#include "platform/maxsdk/parammap2.h"
#include "platform/maxsdk/render.h"
#include "platform/prodrender/multiuihelper.h"

class TeskJxMax;
class TeskJxMaxParamDlgUserProc;

// The main rollup's title and category, and the device rollup's.
constexpr const char16_t* kMainRollupTitle = u"Tesk Jx";
constexpr int kMainRollupCategory = 4005;
constexpr const char16_t* kDeviceRollupTitle = u"Tesk Jx Render Devices Select";
constexpr int kDeviceRollupCategory = 4006;
// The render-setup tab of the renderer.
#define TESKJX_TAB_PAGE_CLASS_ID Class_ID(0x4ED55C01, 0x217574A0)
constexpr int kTabPageWidth = 222;
// Tabs the renderer does not want beside its own.
constexpr SClass_ID kRejectedTabSuperClass = 0x1170;
#define TESKJX_REJECTED_TAB_CLASS_ID Class_ID(0x4FA95E9B, 0x09A26E66)
// The help page the help buttons open.
constexpr const char16_t* kHelpPageAddress = u"https://docs.tesk-renderer.com/jx/render-settings";
// The tkscene save dialog.
constexpr const char16_t* kTkSceneDialogTitle = u"Save Tesk scene file";

// The template of the main rollup for a view of jx_settings_ui_view (0 default, 1 advanced)
// and the renderer's role; 0 for a view without one.
int mainRollupTemplate(int view, bool production);

// The render-setup dialog of a renderer: its main rollup and, for the host's production
// renderer, the hidden production renderer's dialog in the same render-setup dialog.
class TeskJxRendParamDlg : public RendParamDlg {
 public:
  TeskJxRendParamDlg(TeskJxMax* renderer, IRendParams* ir);
  ~TeskJxRendParamDlg() override;
  TeskJxRendParamDlg(const TeskJxRendParamDlg&) = delete;
  TeskJxRendParamDlg& operator=(const TeskJxRendParamDlg&) = delete;
  void AcceptParams() override {}
  void RejectParams() override {}
  void DeleteThis() override { delete this; }

  // With create, rebuilds the main rollup for view, closed exactly when the present one is
  // closed (taken as open when its panel is not found); without, takes it away.
  void switchRollupView(int view, bool create);

  TeskJxMax* renderer;
  IRendParams* ir;
  IParamMap2* map = nullptr;                      // the main rollup, null when none
  TeskJxMaxParamDlgUserProc* mainProc = nullptr;  // its procedure (the map owns it)
  RendParamDlg* productionDlg = nullptr;
};

// The main rollup's procedure. Every message first goes to the exclusion helper.
class TeskJxMaxParamDlgUserProc : public ParamMap2UserDlgProc {
 public:
  TeskJxMaxParamDlgUserProc(TeskJxMax* renderer, IRendParams* ir, TeskJxRendParamDlg* owner);
  ~TeskJxMaxParamDlgUserProc() override;
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DeleteThis() override { delete this; }

  TeskJxMax* renderer;
  IRendParams* ir;
  TeskJxRendParamDlg* owner;
  IParamMap2* map = nullptr;        // the main rollup's map
  IParamMap2* deviceMap = nullptr;  // the device rollup, null when none
  MultiUIHelper exclusions;
};

// Creates, refills for another engine or removes (CPU) the device rollup of the main one.
void refreshDeviceList(TeskJxMaxParamDlgUserProc* proc);

// Enables or greys the settings rollup's controls (enable: no session runs): the rollup of
// the renderer when it is the host's production renderer, else that of the host's ActiveShade
// renderer when it is a Tesk Jx renderer.
void updateDialogEnables(TeskJxMax* renderer, bool enable);
// The same on one map of owner's settings.
void applyDialogEnables(IParamMap2* map, TeskJxMax* owner, bool enable, MultiUIHelper* exclusions);
// After a change of the override material's switch or exclusions (paramId): the material
// button follows the switch, the session's renderer gets the same values, the exclusion cache
// is cleared and the helper greys its controls.
void syncOverrideSettings(TeskJxMax* renderer, ParamID paramId);
// The dialog's part of a change of the renderer's block.
void rendererParamChanged(TeskJxMax* renderer, ParamID paramId);
