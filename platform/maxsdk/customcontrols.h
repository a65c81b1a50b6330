// The host's custom controls that rollups use: the spinner (a number with limits, a scale, a
// reset value and a linked edit field) and the custom button (a text and a drag-and-drop
// manager). They are window classes of the Win32 stand-in; the faces are handles onto a
// control's state, got with GetISpinner / GetICustButton and given back with the Release
// functions.
//
// A spinner tells its parent of every change the user makes with CC_SPINNER_CHANGE (wParam:
// the control's id; lParam: its window). What the user does is played by the functions in
// namespace maxsdk below.
#pragma once

#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/strings.h"
#include "platform/win32/window.h"

class DADMgr;

#define SPINNERWINDOWCLASS u"SpinnerControl"
#define CUSTBUTTONWINDOWCLASS u"CustButton"

// Messages to a spinner's parent.
#define CC_SPINNER_CHANGE (WM_USER + 0x600)
#define CC_SPINNER_BUTTONDOWN (WM_USER + 0x601)
#define CC_SPINNER_BUTTONUP (WM_USER + 0x602)

class ISpinnerControl {
 public:
  virtual ~ISpinnerControl() = default;
  virtual float GetFVal() = 0;
  virtual int GetIVal() = 0;
  // notify: tell the parent as a user's change would.
  virtual void SetValue(float v, int notify) = 0;
  virtual void SetValue(int v, int notify) = 0;
  // The value is held to the limits (with limitCurValue also the present one).
  virtual void SetLimits(float min, float max, int limitCurValue = TRUE) = 0;
  virtual void SetLimits(int min, int max, int limitCurValue = TRUE) = 0;
  virtual float GetMin() = 0;
  virtual float GetMax() = 0;
  virtual void SetScale(float s) = 0;
  virtual float GetScale() = 0;
  // What a right click on the spinner sets.
  virtual void SetResetValue(float v) = 0;
  virtual void SetResetValue(int v) = 0;
  virtual float GetResetValue() = 0;
  // The edit field that shows the value (integers, or numbers with decimals).
  virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
  virtual void Enable(BOOL enable = TRUE) = 0;
  virtual void Disable() { Enable(FALSE); }
  virtual BOOL IsEnabled() = 0;
};

ISpinnerControl* GetISpinner(HWND spinner);  // null for a window that is not a spinner
void ReleaseISpinner(ISpinnerControl* spinner);

class ICustButton {
 public:
  virtual ~ICustButton() = default;
  virtual void SetText(const MCHAR* text) = 0;
  virtual MSTR GetText() = 0;
  virtual void SetDADMgr(DADMgr* mgr) = 0;
  virtual DADMgr* GetDADMgr() = 0;
  virtual void Enable(BOOL enable = TRUE) = 0;
  virtual void Disable() { Enable(FALSE); }
  virtual BOOL IsEnabled() = 0;
};

ICustButton* GetICustButton(HWND button);  // null for a window that is not a custom button
void ReleaseICustButton(ICustButton* button);

// Registers the custom control classes (once per process).
void InitCustomControls(HINSTANCE instance);

namespace maxsdk {

// The user drags a spinner to value (held to its limits): CC_SPINNER_CHANGE to the parent.
bool userSpin(HWND spinner, float value);
// The user right-clicks a spinner: it takes its reset value, and tells the parent.
bool userResetSpinner(HWND spinner);

}  // namespace maxsdk
