// The plug-in's dialog templates.
#include "session/dialogresources.h"

#include "platform/maxsdk/customcontrols.h"
#include "platform/prodrender/multiuihelper.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialogs.h"

namespace {

using win32::DialogItem;
using win32::DialogTemplate;

// Builds every dialog of the plug-in in memory as a DialogTemplate and hands each to
// win32::registerDialogTemplate under its dlgres id. The main rollup comes from RollupBuilder,
// which keeps a running y position: a row's controls are added from left to right and its last one
// moves the position down. The other dialogs are short enough to list their controls with fixed
// coordinates. registerDialogResources calls the template functions and holds no state between
// calls, so a control is added or moved in the template function alone, plus an id in the header
// if other code must reach it.
constexpr DWORD kRollupStyle = WS_CHILD | DS_CONTROL;
constexpr int kRollupWidth = 217;
// The step from one row to the next: a control 14 high leaves 4 free below it, a push button 16
// high leaves 2.
constexpr int kRow = 18;

// Lays controls out top-down in rows of a rollup.
class RollupBuilder {
 public:
  void check(int id, const char16_t* text) {
    add({WC_BUTTONW, text, id, BS_AUTOCHECKBOX | WS_TABSTOP, 8, y_, 200, 14});
  }
  // Leaves the row open: y_ stays put so that the field beside the label lands on the same row.
  // The text starts 2 lower and is 12 high, so it ends at y_ + 14, level with the bottom of a
  // 14-high edit field. A label used alone needs a gap() or another row after it to move on.
  void label(int id, const char16_t* text) { item({WC_STATICW, text, id, SS_LEFT, 8, y_ + 2, 100, 12}); }
  // The edit field spans 112 to 172 and the spinner starts at 173, so the two look like one
  // control. Only the spinner goes through add(), which closes the row; adding it before the
  // others would put them one row too low.
  void spinner(int labelId, const char16_t* text, int edit, int spin) {
    label(labelId, text);
    item({WC_EDITW, u"", edit, ES_AUTOHSCROLL | WS_TABSTOP, 112, y_, 60, 14});
    add({SPINNERWINDOWCLASS, u"", spin, 0, 173, y_, 10, 14});
  }
  // The height of 80 takes in the opened drop-down list, as Win32 counts it for this style. The
  // closed box is far lower, so the row still advances by kRow only.
  void combo(int labelId, const char16_t* text, int id) {
    label(labelId, text);
    add({WC_COMBOBOXW, u"", id, CBS_DROPDOWNLIST | WS_TABSTOP, 112, y_, 97, 80});
  }
  void button(int id, const char16_t* text) { add({WC_BUTTONW, text, id, BS_PUSHBUTTON | WS_TABSTOP, 8, y_, 200, 16}); }
  // Two buttons share a row: the left one ends at 106, the right one runs from 110 to 208, the
  // same right edge that the 200-wide controls starting at 8 have.
  void buttons(int left, const char16_t* leftText, int right, const char16_t* rightText) {
    item({WC_BUTTONW, leftText, left, BS_PUSHBUTTON | WS_TABSTOP, 8, y_, 98, 16});
    add({WC_BUTTONW, rightText, right, BS_PUSHBUTTON | WS_TABSTOP, 110, y_, 98, 16});
  }
  void edit(int id, int buttonId, const char16_t* buttonText) {
    item({WC_EDITW, u"", id, ES_AUTOHSCROLL | WS_TABSTOP, 8, y_, 170, 14});
    add({WC_BUTTONW, buttonText, buttonId, BS_PUSHBUTTON, 180, y_, 28, 14});
  }
  // For window classes without a helper of their own; the caller names the class, and the control
  // gets style 0 and the full row.
  void custom(int id, const char16_t* cls, const char16_t* text) { add({cls, text, id, 0, 8, y_, 200, 14}); }
  // A list is taller than a row, so y_ moves by its height plus 4 instead of kRow: a height of 40
  // moves the next row down by 44.
  void list(int id, int height) {
    item({WC_LISTBOXW, u"", id, LBS_NOTIFY, 8, y_, 200, height});
    y_ += height + 4;
  }
  void gap() { y_ += 6; }
  // Call it once, last: the height is taken from the final y_ and the items are moved out of the
  // builder. The default view shows the sum: ten rows of 18 and two gaps of 6 from a start of 4
  // give y_ = 196 after nine and a button pair's worth of rows less one, then 214 with the button
  // row, and a height of 218.
  DialogTemplate done(const char16_t* title) {
    DialogTemplate t;
    t.title = title;
    t.style = kRollupStyle;
    t.cx = kRollupWidth;
    t.cy = y_ + 4;
    t.items = std::move(items_);
    return t;
  }

 private:
  void item(DialogItem i) { items_.push_back(std::move(i)); }
  // Places the last control of a row and moves on; item() is for those before it.
  void add(DialogItem i) {
    item(std::move(i));
    y_ += kRow;
  }
  std::vector<DialogItem> items_;
  int y_ = 4;
};

// The rows both views have: the engine, stereo and distributed rendering, the limits, the
// override material.
void commonRows(RollupBuilder& b) {
  b.combo(1099, u"Engine:", dlgres::kEngineCombo);
  b.combo(dlgres::kLabelStereo, u"Stereo:", 786);
  b.check(1051, u"Distributed rendering");
  b.check(1065, u"In-process Jx rendering");
  b.button(dlgres::kDRSettingsButton, u"Distributed rendering settings...");
  b.gap();
  b.spinner(1100, u"Time limit (min):", 1039, 1040);
  b.spinner(1101, u"Max paths/pixel:", 1057, 1058);
  b.check(1018, u"Show statistics");
  b.gap();
  b.check(1033, u"Override material");
  b.custom(1035, CUSTBUTTONWINDOWCLASS, u"None");
}

// Both views start with the same rows, so a change in commonRows shows in each. Only the advanced
// view adds the long middle part, and each view ends with its own pair of buttons.
DialogTemplate mainRollup(bool advanced) {
  RollupBuilder b;
  commonRows(b);
  if (advanced) {
    // The override material's exclusions, through the production plug-in's helper.
    b.combo(1102, u"Exclude:", 20397);
    b.button(MultiUIHelper::kListButton, u"Include/Exclude...");
    b.list(MultiUIHelper::kLayerList, 40);
    b.label(1103, u"Object IDs:");
    b.custom(20398, WC_EDITW, u"");
    b.label(MultiUIHelper::kSummary, u"");
    b.gap();
    b.spinner(1104, u"Trace depth:", 1016, 1017);
    b.spinner(dlgres::kLabelGIDepth, u"GI depth:", 1020, 1021);
    b.spinner(1105, u"Noise threshold:", 1043, 1044);
    b.spinner(1106, u"Bundle size:", 1012, 1013);
    b.spinner(1107, u"Rays/pixel:", 1014, 1015);
    b.check(1064, u"Progressive rays per pixel");
    b.check(1111, u"Undersampling");
    b.gap();
    b.label(dlgres::kLabelGeometry, u"Geometry:");
    b.gap();
    b.check(1030, u"Proxies");
    b.check(1032, u"X-Refs");
    b.check(1034, u"Particles");
    b.check(1060, u"Displacement");
    b.check(1063, u"Motion blur");
    b.gap();
    b.combo(dlgres::kLabelLayout, u"Layout:", 790);
    b.check(1029, u"Swap left and right");
    b.spinner(dlgres::kLabelEyeDistance, u"Eye distance:", 1027, 1028);
    b.check(1113, u"Follow VR headset");
    b.gap();
    // This label has no field beside it. It ends 14 below the row's start; the two gaps move down
    // by 12, and the next label begins 2 lower still, just where this one ends.
    b.label(dlgres::kLabelGpu, u"GPU engines:");
    b.gap();
    b.gap();
    b.spinner(dlgres::kLabelGpuTextureSize, u"GPU texture size:", 1037, 1038);
    b.combo(dlgres::kLabelTextures, u"Textures:", dlgres::kGpuTextureCombo);
    b.combo(1108, u"Texture format:", 788);
    b.check(1112, u"Low GPU thread priority");
    b.gap();
    b.check(1054, u"Warn unsupported");
    b.check(1053, u"Warn non-physical");
    b.spinner(1109, u"Message delay (s):", 1041, 1056);
    b.check(1059, u"Auto-update bitmaps");
    b.check(1061, u"Use 32 bit frame buffer");
    b.check(1114, u"Fit to TFB");
    b.gap();
    b.check(1022, u"Export tkscene file");
    b.edit(1023, dlgres::kTkSceneFileButton, u"...");
    b.check(1025, u"Don't render");
    b.buttons(dlgres::kViewToggleAdvanced, u"Default view", dlgres::kHelpAdvanced, u"Help");
  } else {
    // The toggle's id names the view it sits in and its text the view it leads to. The ids differ
    // between the views, so the dialog procedure has to handle both pairs.
    b.buttons(dlgres::kViewToggleDefault, u"Advanced view", dlgres::kHelpDefault, u"Help");
  }
  return b.done(u"Tesk Jx");
}

// The list ends at 114 and the status line runs from 118 to 136, which leaves a margin of 4 in the
// height of 140. kDeviceStatus has the same number as kLabelGIDepth of the main rollup; this works
// because control ids are looked up within one dialog.
DialogTemplate deviceRollup() {
  DialogTemplate t;
  t.title = u"Tesk Jx Render Devices Select";
  t.style = kRollupStyle;
  t.cx = kRollupWidth;
  t.cy = 140;
  t.items = {{WC_LISTVIEWW, u"", dlgres::kDeviceList, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER, 4, 4, 209, 110},
             {WC_STATICW, u"", dlgres::kDeviceStatus, SS_LEFT, 4, 118, 209, 18}};
  return t;
}

// kServerFrame and kRemoveServer are both 1028. A lookup by id returns the first match in template
// order, hence the frame, while a click on the remove button still reports 1028 as its command.
// Moving the frame down the list would make the lookup find the button, whose right edge is 224
// instead of 305.
DialogTemplate drSettingsDialog() {
  DialogTemplate t;
  t.title = u"Tesk interactive renderer DR settings";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME;
  t.cx = 384;
  t.cy = 261;
  // The frame comes first: it is the control its id names for the dialog's minimum width.
  t.items = {
      {WC_BUTTONW, u"Servers", dlgres::kServerFrame, BS_GROUPBOX, 5, 2, 300, 40},
      {WC_BUTTONW, u"Add server", dlgres::kAddServer, BS_PUSHBUTTON | WS_TABSTOP, 12, 16, 68, 20},
      {WC_BUTTONW, u"Edit server", dlgres::kEditServer, BS_PUSHBUTTON | WS_TABSTOP, 84, 16, 68, 20},
      {WC_BUTTONW, u"Remove server", dlgres::kRemoveServer, BS_PUSHBUTTON | WS_TABSTOP, 156, 16, 68, 20},
      {WC_BUTTONW, u"Resolve", dlgres::kResolve, BS_PUSHBUTTON | WS_TABSTOP, 228, 16, 68, 20},
      {WC_LISTVIEWW, u"", dlgres::kServerList, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 5, 48, 374,
       158},
      {WC_BUTTONW, u"Use local host", dlgres::kUseLocalHost, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 212, 160, 14},
      {WC_BUTTONW, u"Render region warning", dlgres::kRegionWarning, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 230, 160, 14},
      {WC_BUTTONW, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 244, 234, 65, 22},
      {WC_BUTTONW, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 314, 234, 65, 22}};
  return t;
}

// No style is set here, so the template keeps the default of DialogTemplate. Both fields and the
// Cancel button end at 252, 8 short of the width.
DialogTemplate addServerDialog() {
  DialogTemplate t;
  t.title = u"Add render server";
  t.cx = 260;
  t.cy = 92;
  t.items = {{WC_STATICW, u"Server:", 1200, SS_LEFT, 8, 10, 70, 12},
             {WC_EDITW, u"", dlgres::kServerName, ES_AUTOHSCROLL | WS_TABSTOP, 80, 8, 172, 14},
             {WC_STATICW, u"Port range:", 1201, SS_LEFT, 8, 32, 70, 12},
             {WC_EDITW, u"", dlgres::kServerPorts, ES_AUTOHSCROLL | WS_TABSTOP, 80, 30, 172, 14},
             {WC_BUTTONW, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 118, 62, 65, 22},
             {WC_BUTTONW, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 187, 62, 65, 22}};
  return t;
}

// Proceed and Abort carry IDOK and IDCANCEL, so Enter and Escape work as in any dialog: Enter
// proceeds by default and Escape aborts.
DialogTemplate regionWarningDialog() {
  DialogTemplate t;
  t.title = u"Tesk";
  t.cx = 300;
  t.cy = 104;
  t.items = {{WC_STATICW, u"Render region is present! Are you sure you want to proceed with distributed rendering?",
              dlgres::kRegionWarningText, SS_LEFT, 10, 10, 280, 30},
             {WC_BUTTONW, u"Do not show again. (You may enable it in DR Settings)", dlgres::kRegionWarningDontShow,
              BS_AUTOCHECKBOX | WS_TABSTOP, 10, 46, 280, 14},
             {WC_BUTTONW, u"Proceed", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 72, 65, 22},
             {WC_BUTTONW, u"Abort", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 225, 72, 65, 22}};
  return t;
}

}  // namespace

void registerDialogResources(HINSTANCE module) {
  // The views of the main rollup look the same for both roles of the renderer; the dialog
  // procedure adds what only the production renderer offers.
  win32::registerDialogTemplate(module, dlgres::kMainDefaultActiveShade, mainRollup(false));
  // Each call of mainRollup builds a new template, so the four registrations share no items
  // although they have only two layouts.
  win32::registerDialogTemplate(module, dlgres::kMainDefaultProduction, mainRollup(false));
  win32::registerDialogTemplate(module, dlgres::kMainAdvancedActiveShade, mainRollup(true));
  win32::registerDialogTemplate(module, dlgres::kMainAdvancedProduction, mainRollup(true));
  win32::registerDialogTemplate(module, dlgres::kDeviceRollup, deviceRollup());
  win32::registerDialogTemplate(module, dlgres::kDRSettingsDialog, drSettingsDialog());
  win32::registerDialogTemplate(module, dlgres::kAddServerDialog, addServerDialog());
  win32::registerDialogTemplate(module, dlgres::kRegionWarningDialog, regionWarningDialog());
}
