// The standard controls of the stand-in: buttons (push buttons, check boxes, radio buttons,
// group boxes), edit fields, static texts, combo boxes and list boxes, with the messages a
// dialog procedure sends them and the notifications they send their parent (WM_COMMAND with
// the control's id and the code in the high word of wParam).
//
// Nothing is drawn. What a user does is played by the functions in namespace win32 below:
// they change the control as the user's click, pick or typing would and send the same
// notifications, and do nothing on a disabled or hidden control.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

// Class names.
#define WC_BUTTONW u"Button"
#define WC_EDITW u"Edit"
#define WC_STATICW u"Static"
#define WC_COMBOBOXW u"ComboBox"
#define WC_LISTBOXW u"ListBox"

// Button styles (the low four bits are the kind).
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u
#define BS_CHECKBOX 0x2u
#define BS_AUTOCHECKBOX 0x3u
#define BS_RADIOBUTTON 0x4u
#define BS_3STATE 0x5u
#define BS_AUTO3STATE 0x6u
#define BS_GROUPBOX 0x7u
#define BS_AUTORADIOBUTTON 0x9u
#define BS_TYPEMASK 0xFu

// Button messages, states and notifications.
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_GETSTATE 0x00F2u
#define BM_CLICK 0x00F5u
#define BST_UNCHECKED 0x0u
#define BST_CHECKED 0x1u
#define BST_INDETERMINATE 0x2u
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5

// Edit fields.
#define ES_LEFT 0x0u
#define ES_MULTILINE 0x4u
#define ES_AUTOHSCROLL 0x80u
#define ES_READONLY 0x800u
#define ES_NUMBER 0x2000u
#define EM_SETLIMITTEXT 0x00C5u
#define EM_LIMITTEXT EM_SETLIMITTEXT
#define EM_GETLIMITTEXT 0x00D5u
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// Static texts.
#define SS_LEFT 0x0u
#define SS_RIGHT 0x2u
#define SS_ETCHEDFRAME 0x12u

// Combo boxes.
#define CBS_DROPDOWN 0x2u
#define CBS_DROPDOWNLIST 0x3u
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143u
#define CB_DELETESTRING 0x0144u
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u
#define CB_GETLBTEXT 0x0148u
#define CB_GETLBTEXTLEN 0x0149u
#define CB_INSERTSTRING 0x014Au
#define CB_RESETCONTENT 0x014Bu
#define CB_FINDSTRINGEXACT 0x0158u
#define CB_SETCURSEL 0x014Eu
#define CB_GETITEMDATA 0x0150u
#define CB_SETITEMDATA 0x0151u
#define CB_GETDROPPEDWIDTH 0x015Fu
#define CB_SETDROPPEDWIDTH 0x0160u
#define CBN_SELCHANGE 1
#define CBN_DROPDOWN 7

// List boxes.
#define LBS_NOTIFY 0x1u
#define LBS_EXTENDEDSEL 0x0800u
#define LB_ERR (-1)
#define LB_ADDSTRING 0x0180u
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_FINDSTRINGEXACT 0x01A2u
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

namespace win32 {

// Registers the standard control classes (once per process; the dialog manager does it).
void registerStandardControls();

// The user clicks a button (a push button, or a check box or radio button, which an
// automatic one checks first): BN_CLICKED to the parent.
bool userClick(HWND button);
// The user picks item index in a combo box or list box: the selection changes and
// CBN_SELCHANGE or LBN_SELCHANGE goes to the parent.
bool userSelect(HWND comboOrList, int index);
// The user types text into an edit field (replacing what it held, cut to its limit):
// EN_CHANGE to the parent.
bool userType(HWND edit, const std::u16string& text);

// The item texts of a combo box or list box, in order.
std::vector<std::u16string> itemTexts(HWND comboOrList);

// Whether a user can reach a control: it and every window it sits in are enabled.
bool userCanReach(HWND control);

// ---- For control classes of their own (the host's custom controls) ----

// Registers a class whose windows keep a state object in their first window bytes.
void registerControlClass(LPCWSTR name, WNDPROC proc);
template <class State>
State* controlState(HWND hwnd) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
}
// Makes the state at WM_NCCREATE and deletes it at WM_NCDESTROY; true (with the answer)
// for those two messages.
template <class State>
bool controlLifetime(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new State));
  } else if (message == WM_NCDESTROY) {
    delete controlState<State>(hwnd);
    SetWindowLongPtrW(hwnd, 0, 0);
  } else {
    return false;
  }
  *answer = DefWindowProcW(hwnd, message, wParam, lParam);
  return true;
}
// The window procedure of a control class: the state's lifetime, then handle for every other
// message (a window without its state gets the default handling).
template <class State, LRESULT (*Handle)(HWND, State&, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer;
  if (controlLifetime<State>(hwnd, message, wParam, lParam, &answer)) return answer;
  State* s = controlState<State>(hwnd);
  return s ? Handle(hwnd, *s, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace win32
