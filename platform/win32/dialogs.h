// Dialog boxes of the stand-in: dialog templates as data, registered as the resources of a
// module, the dialog manager that makes a dialog window and its controls from a template and
// calls the dialog procedure, modal dialogs with their own message loop, the dialog-item
// functions, and message boxes.
//
// Template coordinates are pixels (the stand-in's dialog base units are 1 by 1). A modal
// dialog runs its loop on the calling thread until EndDialog; a test or a scripted host
// takes the user's part through a modal driver, called once the dialog has been initialised,
// that sends the dialog what the user's clicks would send and may end it. Without a driver a
// modal dialog ends at once with IDCANCEL, as if the user closed it. Message boxes answer from
// a script of answers (the first button when none is scripted) and are recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A resource named by a number.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)

// The dialog's window bytes: the message result, the procedure and a user value.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 24

// Dialog styles.
#define DS_MODALFRAME 0x80u
#define DS_SETFONT 0x40u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u

// The window class of dialogs.
#define WC_DIALOG u"#32770"

// Standard command ids.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Message boxes.
#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_ABORTRETRYIGNORE 0x2u
#define MB_YESNOCANCEL 0x3u
#define MB_YESNO 0x4u
#define MB_RETRYCANCEL 0x5u
#define MB_TYPEMASK 0xFu
#define MB_ICONERROR 0x10u
#define MB_ICONQUESTION 0x20u
#define MB_ICONWARNING 0x30u
#define MB_ICONINFORMATION 0x40u
#define MB_TASKMODAL 0x2000u

#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#define ERROR_CONTROL_ID_NOT_FOUND 1421u

namespace win32 {

// One control of a template: its window class ("Button", "Edit", "Static", "ComboBox",
// "ListBox", "SysListView32", a registered custom class), text, id, style and rectangle.
struct DialogItem {
  std::u16string className;
  std::u16string text;
  int id = 0;
  DWORD style = 0;  // WS_CHILD and WS_VISIBLE are added
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  std::u16string title;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::vector<DialogItem> items;
};

// Makes template a resource of module under the number id, replacing one of that number.
void registerDialogTemplate(HINSTANCE module, int id, DialogTemplate dialog);
// The resource named by name (a number from MAKEINTRESOURCE, or a text "#105" or "105");
// null when the module has none.
const DialogTemplate* findDialogTemplate(HINSTANCE module, LPCWSTR name);

// The user's part in modal dialogs: called on the dialog's thread once WM_INITDIALOG has been
// handled, with the dialog and its template number (-1 for a named template). Drivers are
// taken from the front of a queue, one per modal dialog; an empty queue cancels.
using ModalDriver = std::function<void(HWND dialog, int templateId)>;
void pushModalDriver(ModalDriver driver);
void clearModalDrivers();
size_t pendingModalDrivers();

// What a message box showed, and the script of its answers (one per box, taken in order).
struct MessageBoxRecord {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  int answer;
};
void pushMessageBoxAnswer(int answer);
void clearMessageBoxes();  // the script and the record
// A copy: boxes may be shown on other threads meanwhile.
std::vector<MessageBoxRecord> messageBoxes();

}  // namespace win32

// Makes the dialog and its controls (hidden unless the template's style has WS_VISIBLE),
// sends WM_INITDIALOG with the focus control and param, and returns it; null with
// ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such template.
HWND CreateDialogParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamW(HINSTANCE module, const win32::DialogTemplate& dialog, HWND parent, DLGPROC proc,
                                LPARAM param);
// Runs the dialog modally (the parent is disabled meanwhile) and returns what EndDialog was
// given; -1 when the dialog cannot be made. A dialog its driver leaves open gets WM_CLOSE
// (which the dialog manager turns into the IDCANCEL command) and, still open after it, ends
// with IDCANCEL.
INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
// Ends a modal dialog after its procedure returns; a modeless one is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// All child windows of parent (and theirs), depth first; stops when proc answers FALSE.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND hwnd, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The names without A or W, as in a Unicode build.
inline HWND CreateDialogParam(HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogParamW(module, name, parent, proc, param);
}
inline INT_PTR DialogBoxParam(HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogBoxParamW(module, name, parent, proc, param);
}
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}
inline BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) { return SetDlgItemTextW(dialog, id, text); }
inline UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int size) {
  return GetDlgItemTextW(dialog, id, buffer, size);
}
inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}
