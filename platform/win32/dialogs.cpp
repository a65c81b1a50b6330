// The dialog manager: templates of modules, dialog windows and their procedures, modal
// loops, dialog items and message boxes.
#include "platform/win32/dialogs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/commctrl.h"
#include "platform/win32/controls.h"
#include "platform/win32/messages.h"
#include "platform/win32/messages_internal.h"
#include "platform/win32/text.h"

namespace win32 {

namespace {

// Guards the templates, dialog states, drivers, answers and message box records. It is not
// recursive, so code holding it must not call functions here that take it, such as EndDialog or
// findDialogTemplate.
std::mutex& registryMutex() {
  static auto* m = new std::mutex;  // used until exit
  return *m;
}

// Templates by module and number.
std::map<std::pair<HINSTANCE, int>, DialogTemplate>& templatesLocked() {
  static auto* t = new std::map<std::pair<HINSTANCE, int>, DialogTemplate>;
  return *t;
}

// What the dialog manager keeps of a dialog besides its window bytes.
struct DialogState {
  bool modal = false;
  // Set by EndDialog and read by createDialog and DialogBoxParamW, which then neither show the
  // dialog nor run a driver for it.
  bool ended = false;
  INT_PTR result = 0;
  int templateId = -1;
};

std::map<HWND, std::shared_ptr<DialogState>>& statesLocked() {
  static auto* t = new std::map<HWND, std::shared_ptr<DialogState>>;
  return *t;
}

// Returns a shared pointer, so the state outlives its map entry, which WM_NCDESTROY erases. Null
// for a window that has no entry, such as one that is not a dialog.
std::shared_ptr<DialogState> stateOf(HWND dialog) {
  std::lock_guard<std::mutex> g(registryMutex());
  auto it = statesLocked().find(dialog);
  return it == statesLocked().end() ? nullptr : it->second;
}

// A first-in, first-out queue that only modal dialogs consume; CreateDialogParamW leaves it alone.
std::deque<ModalDriver>& driversLocked() {
  static auto* d = new std::deque<ModalDriver>;
  return *d;
}

std::deque<int>& answersLocked() {
  static auto* a = new std::deque<int>;
  return *a;
}

std::vector<MessageBoxRecord>& boxesLocked() {
  static auto* b = new std::vector<MessageBoxRecord>;
  return *b;
}

// A template name as a number: MAKEINTRESOURCE, "#105" or "105"; -1 otherwise.
int templateNumber(LPCWSTR name) {
  if (!name) return -1;
  if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  const WCHAR* p = name;
  if (*p == u'#') ++p;
  if (!*p) return -1;
  int n = 0;
  for (; *p; ++p) {
    // Testing n before the multiplication keeps it at or below 65535 * 10 + 9, so a long digit
    // string cannot overflow it. "#105" runs through 1, 10 and 105; "70000" passes this test on
    // its last digit and is refused by the range check after the loop.
    if (*p < u'0' || *p > u'9' || n > 0xFFFF) return -1;
    n = n * 10 + (*p - u'0');
  }
  return n <= 0xFFFF ? n : -1;
}

// The dialog class's procedure: the dialog procedure first; what it leaves (answers FALSE)
// gets the default handling.
LRESULT CALLBACK dialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until createDialog stores the procedure, so messages sent while the window and its
  // controls are being made get the default handling.
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (proc) {
    const INT_PTR handled = proc(dialog, message, wParam, lParam);
    if (handled) {
      // WM_INITDIALOG answers whether to set the focus; the other handled messages answer
      // what the procedure left in DWLP_MSGRESULT.
      if (message == WM_INITDIALOG) return handled;
      // The procedure may have destroyed the dialog while handling the message, and then there are
      // no window bytes left to read.
      return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
  }
  switch (message) {
    case WM_CLOSE:
      // The close box is the Cancel button.
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(registryMutex());
      statesLocked().erase(dialog);
      return DefWindowProcW(dialog, message, wParam, lParam);
    }
    default: return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

void registerDialogClass() {
  // The initialiser of a local static runs once, even when several threads make their first dialog
  // together.
  static const bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dialogWindowProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = WC_DIALOG;
    RegisterClassExW(&wc);
    registerStandardControls();
    registerCommonControls();
    return true;
  }();
  (void)done;
}

HWND createDialog(HINSTANCE module, const DialogTemplate& t, int templateId, HWND parent, DLGPROC proc, LPARAM param,
                  bool modal) {
  registerDialogClass();
  // The template gives the client area; the window is as large as its frame needs.
  RECT r{t.x, t.y, t.x + t.cx, t.y + t.cy};
  // WS_VISIBLE is held back so the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run; the template's own style is consulted again at the end.
  const DWORD style = t.style & ~WS_VISIBLE;
  // A template at 10, 20 with size 200 by 100 gives the rectangle 10, 20, 210, 120, which this
  // call grows outwards by the frame and caption. The window's position therefore moves up and
  // left, and the client area keeps the template's place and size.
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND dialog = CreateWindowExW(0, WC_DIALOG, t.title.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                parent, nullptr, module, nullptr);
  if (!dialog) return nullptr;
  auto state = std::make_shared<DialogState>();
  state->modal = modal;
  state->templateId = templateId;
  {
    // The state is entered before WM_INITDIALOG is sent, because a procedure may call EndDialog
    // while handling that message and EndDialog fails without a state.
    std::lock_guard<std::mutex> g(registryMutex());
    statesLocked()[dialog] = state;
  }
  HWND focus = nullptr;
  for (const DialogItem& item : t.items) {
    HWND control = CreateWindowExW(0, item.className.c_str(), item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style,
                                   item.x, item.y, item.cx, item.cy, dialog,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), module, nullptr);
    if (!control) {
      // A template naming a class nobody registered cannot be shown, as on Windows.
      DestroyWindow(dialog);
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // The first item with WS_TABSTOP, in template order, becomes the wParam of WM_INITDIALOG; it
    // stays null when no item has the style.
    if (!focus && (item.style & WS_TABSTOP)) focus = control;
  }
  // Stored only after the controls are made, so the procedure can reach them all with GetDlgItem
  // when WM_INITDIALOG arrives.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
  // WM_INITDIALOG may have ended or even destroyed the dialog. The local shared pointer keeps the
  // state readable in both cases.
  if (IsWindow(dialog) && (t.style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOW);
  // A dialog destroyed by its own procedure during WM_INITDIALOG is reported as a failed creation,
  // which DialogBoxParamW turns into -1.
  return IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace

void registerDialogTemplate(HINSTANCE module, int id, DialogTemplate dialog) {
  std::lock_guard<std::mutex> g(registryMutex());
  // Registering a number again assigns into the existing map entry, so a pointer obtained earlier
  // from findDialogTemplate then shows the new template.
  templatesLocked()[{module, id}] = std::move(dialog);
}

const DialogTemplate* findDialogTemplate(HINSTANCE module, LPCWSTR name) {
  const int id = templateNumber(name);
  std::lock_guard<std::mutex> g(registryMutex());
  auto it = templatesLocked().find({module, id});
  // Entries are never removed, so the pointer stays valid.
  return it == templatesLocked().end() ? nullptr : &it->second;
}

void pushModalDriver(ModalDriver driver) {
  std::lock_guard<std::mutex> g(registryMutex());
  driversLocked().push_back(std::move(driver));
}

void clearModalDrivers() {
  std::lock_guard<std::mutex> g(registryMutex());
  driversLocked().clear();
}

size_t pendingModalDrivers() {
  std::lock_guard<std::mutex> g(registryMutex());
  return driversLocked().size();
}

void pushMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> g(registryMutex());
  answersLocked().push_back(answer);
}

void clearMessageBoxes() {
  std::lock_guard<std::mutex> g(registryMutex());
  answersLocked().clear();
  boxesLocked().clear();
}

std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard<std::mutex> g(registryMutex());
  return boxesLocked();
}

}  // namespace win32

HWND CreateDialogParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  const win32::DialogTemplate* t = win32::findDialogTemplate(module, templateName);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return win32::createDialog(module, *t, win32::templateNumber(templateName), parent, proc, param, false);
}

HWND CreateDialogIndirectParamW(HINSTANCE module, const win32::DialogTemplate& dialog, HWND parent, DLGPROC proc,
                                LPARAM param) {
  // A template passed directly has no number, hence -1.
  return win32::createDialog(module, dialog, -1, parent, proc, param, false);
}

INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  const win32::DialogTemplate* t = win32::findDialogTemplate(module, templateName);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  const int id = win32::templateNumber(templateName);
  // Remembered so that a parent which was already disabled, for instance by an outer modal dialog,
  // is not enabled when this one ends.
  const bool parentWasEnabled = parent && IsWindowEnabled(parent);
  if (parentWasEnabled) EnableWindow(parent, FALSE);
  HWND dialog = win32::createDialog(module, *t, id, parent, proc, param, true);
  if (!dialog) {
    if (parentWasEnabled) EnableWindow(parent, TRUE);
    return -1;
  }
  // Held until the return, because destroying the dialog removes its map entry while the result is
  // still needed.
  std::shared_ptr<win32::DialogState> state = win32::stateOf(dialog);
  if (!state->ended) ShowWindow(dialog, SW_SHOW);
  win32::ModalDriver driver;
  {
    // The driver is moved out under the lock but called after it is released, since a driver that
    // calls EndDialog or opens another dialog needs the same mutex. It is taken from the queue
    // even if WM_INITDIALOG has already ended the dialog, so the queue stays at one driver per
    // dialog made.
    std::lock_guard<std::mutex> g(win32::registryMutex());
    if (!win32::driversLocked().empty()) {
      driver = std::move(win32::driversLocked().front());
      win32::driversLocked().pop_front();
    }
  }
  if (driver && !state->ended) driver(dialog, id);
  // Messages the driver posted are handled before the check below, so a posted command can still
  // end the dialog with its own result.
  win32::dispatchPendingMessages();
  if (!state->ended && IsWindow(dialog)) {
    // The user closes what the driver left open.
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    win32::dispatchPendingMessages();
  }
  // A driver that leads to EndDialog(dialog, 7) yields 7. A dialog that ignored the cancel
  // command, or was destroyed without EndDialog, yields IDCANCEL.
  const INT_PTR result = state->ended ? state->result : IDCANCEL;
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (parentWasEnabled) EnableWindow(parent, TRUE);
  return result;
}

// Only records the result and hides the window. DialogBoxParamW destroys a modal dialog later, so
// the procedure that calls this can go on using its handle. A second call replaces the result of
// the first.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  std::shared_ptr<win32::DialogState> state = win32::stateOf(dialog);
  if (!state) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->ended = true;
  state->result = result;
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// When several children share an id, the first in the order of childWindows is found. The item
// functions below rely on this lookup and on the last error it sets for a missing control.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child : win32::childWindows(dialog))
    if (GetWindowLongPtrW(child, GWLP_ID) == id) return child;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWLP_ID)); }

// A missing control also gives 0, so the return value alone does not tell it from a control that
// answered 0.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextW(control, text) : FALSE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    // The buffer is made an empty string so that callers who ignore the count still read
    // terminated text. GetDlgItemInt depends on this in the narrow version.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, buffer, size));
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The longest text is "-2147483648", 11 characters and a terminator.
  char text[16];
  if (isSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  char text[64];
  GetDlgItemTextA(dialog, id, text, sizeof text);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look bad.
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  // The whole text must be a number: empty text leaves end at the start, and "12a" leaves it at
  // the a. "-5" is accepted when signed and returned as 4294967295 - 4, but refused when unsigned.
  // The wider long long lets both 32-bit ranges be checked exactly.
  const bool ok = end != text && *end == 0 && errno == 0 &&
                  (isSigned ? (v >= INT32_MIN && v <= INT32_MAX) : (v >= 0 && v <= UINT32_MAX));
  if (translated) *translated = ok ? TRUE : FALSE;
  // 0 stands for failure as well as for the number zero; only translated tells them apart.
  return ok ? static_cast<UINT>(v) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

namespace {

// Visits a child before its own children. A false from proc is passed up through all levels of the
// recursion, so no further window is visited.
bool enumChildren(HWND parent, WNDENUMPROC proc, LPARAM param) {
  for (HWND child : win32::childWindows(parent)) {
    if (!proc(child, param)) return false;
    if (!enumChildren(child, proc, param)) return false;
  }
  return true;
}

// The button a box answers when the user presses Enter: its first.
int firstButton(UINT type) {
  // The mask drops icon and modality bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x4
  // and so answers IDYES.
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  // The outcome of the walk is dropped, so the caller gets TRUE even when proc stopped it early.
  enumChildren(parent, proc, param);
  return TRUE;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // One lock covers taking the answer and recording the box, so boxes shown on several threads are
  // recorded in the order in which they took their answers.
  std::lock_guard<std::mutex> g(win32::registryMutex());
  int answer = firstButton(type);
  if (!win32::answersLocked().empty()) {
    // A scripted answer is returned as it stands, without a check that the box type has such a
    // button.
    answer = win32::answersLocked().front();
    win32::answersLocked().pop_front();
  }
  win32::boxesLocked().push_back({owner, text ? std::u16string(text) : std::u16string(),
                                  caption ? std::u16string(caption) : u"Error", type, answer});
  return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const std::u16string t = win32::wideText(text), c = win32::wideText(caption);
  // Null pointers are passed on as null rather than as empty strings, so MessageBoxW still gives a
  // missing caption its default.
  return MessageBoxW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}
