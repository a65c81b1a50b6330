// The distributed-rendering settings dialog and its add/edit dialog.
#include "session/serverdialog.h"

#include <algorithm>
#include <cstdio>

#include "foundation/utf.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/profile.h"
#include "platform/win32/text.h"
#include "session/dialogresources.h"
#include "session/pluginentry.h"
#include "session/serverlist.h"

namespace {

// Size in characters of the buffers for cells and edit fields, closing zero included, so longer
// text is cut to 511 characters.
constexpr int kTextChars = 512;
// Exactly 64 ports pass without a question and 65 ask. kManyPortsText names the same number, so
// the two change together.
constexpr int kPortsAskedAbove = 64;

// The columns of the server list: title and width.
struct Column {
  const char16_t* title;
  int width;
};
// The index is the column number, so the order has to match ServerListColumn. The loop in
// initSettings counts these entries with a literal 4.
constexpr Column kColumns[] = {{u"Server name", 100}, {u"IP address", 100}, {u"Port range", 100}, {u"Status", 300}};

// Empty when the host interface or its folder is not available. Loading then keeps the defaults
// and saving does nothing.
std::u16string placementPath() {
  Interface* ip = GetCOREInterface();
  const MCHAR* dir = ip ? ip->GetDir(APP_PLUGCFG_DIR) : nullptr;
  if (!dir || !*dir) return std::u16string();
  return std::u16string(dir) + u"\\" + std::u16string(MSTR::FromUTF8(kPlacementFileName).data());
}

std::u16string cell(HWND list, int row, int column) {
  WCHAR text[kTextChars] = {0};
  ListView_GetItemText(list, row, column, text, kTextChars);
  return text;
}

// The first call only measures. The buffer gets one more byte for the closing zero, which the last
// resize drops again.
std::string utf8(const std::u16string& s) {
  const int n = TUtils::utf16ToUtf8(s.c_str(), nullptr, 0);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  TUtils::utf16ToUtf8(s.c_str(), out.data(), n + 1);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Folds A to Z only. Names that differ in the case of other letters still count as different in
// editServer's duplicate test.
std::u16string lowerAscii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Both ends of a range count: "20206,20210-20211,30100-30103" gives 1 + 2 + 4 = 7.
unsigned portCount(const UIntRangeSet& ports) {
  unsigned n = 0, lo = 0, hi = 0;
  for (int i = 0; ports.getRange(i, lo, hi); ++i) n += hi - lo + 1;
  return n;
}

// ---- The add/edit dialog ----

struct ServerTexts {
  // Carries the texts into the add/edit dialog and back. It lives on editServer's stack, which is
  // enough because the dialog is modal.
  std::u16string name, ports;
};

// Moves text between the fields and the caller's ServerTexts and checks nothing; editServer judges
// the result. Only OK writes the texts back and ends with 1, while Cancel and closing end with 0
// and leave them as they were.
INT_PTR CALLBACK addServerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      auto* texts = reinterpret_cast<ServerTexts*>(lParam);
      SetDlgItemTextW(dialog, dlgres::kServerName, texts->name.c_str());
      SetDlgItemTextW(dialog, dlgres::kServerPorts, texts->ports.c_str());
      // The port field explains its form.
      HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, dialog, nullptr,
                                 hInstance, nullptr);
      if (tip) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // With TTF_IDISHWND the uId below is a window handle instead of a number. TTF_SUBCLASS
        // lets the tooltip watch the field's mouse messages itself, so this procedure has none to
        // relay.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = dialog;
        ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, dlgres::kServerPorts));
        ti.lpszText = const_cast<LPWSTR>(kPortsTooltip);
        SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        // A tooltip breaks its text at the line ends only once a maximum width is set; without
        // this the examples would run together on one line.
        SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 10000);
        // Milliseconds on screen, growing with the text: its 60 characters give 50 * (60 + 99) =
        // 7950. The cap is there because the delay travels in one 16-bit word, where a larger
        // value would turn negative.
        const int shown = std::min(50 * (static_cast<int>(wcslen16(kPortsTooltip)) + 99), 32767);
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(shown, 0));
      }
      return TRUE;
    }
    case WM_COMMAND: {
      auto* texts = reinterpret_cast<ServerTexts*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (LOWORD(wParam) == IDOK && texts) {
        WCHAR text[kTextChars];
        GetDlgItemTextW(dialog, dlgres::kServerName, text, kTextChars);
        texts->name = text;
        GetDlgItemTextW(dialog, dlgres::kServerPorts, text, kTextChars);
        texts->ports = text;
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
  }
}

// ---- The settings dialog ----

// A control that keeps its distances to the dialog's right and bottom edges.
struct Anchor {
  int id;
  RECT rect;  // at the start, in the dialog's client coordinates
  // Gaps from the control's right and bottom edges to those of the client area, measured once by
  // initSettings before the first resize.
  int right, bottom;
};

// Allocated in WM_INITDIALOG, held in the dialog's DWLP_USER slot and freed in WM_DESTROY. The
// width and height are those of the whole window, not of its client area, because SetWindowPos
// takes them that way.
struct SettingsState {
  // Stays 0, which sets no lower limit, when the dialog has no frame control.
  int minWidth = 0;
  int width = kDefaultDialogWidth, height = kDefaultDialogHeight;
  Anchor anchors[5] = {{IDOK, {}, 0, 0},
                       {IDCANCEL, {}, 0, 0},
                       {dlgres::kUseLocalHost, {}, 0, 0},
                       {dlgres::kRegionWarning, {}, 0, 0},
                       {dlgres::kServerList, {}, 0, 0}};
  // True while followCheck sets the other rows, because each of those changes sends a notification
  // that leads back into it.
  bool applyingCheck = false;
};

// Null before WM_INITDIALOG has stored the state and after WM_DESTROY has cleared it, so callers
// test the result.
SettingsState* stateOf(HWND dialog) { return reinterpret_cast<SettingsState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

RECT clientRectOf(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // A null source window means screen coordinates. The count of 2 converts both corners of the
  // rectangle.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void keepSize(HWND dialog, SettingsState* s) {
  RECT r{};
  GetWindowRect(dialog, &r);
  s->width = r.right - r.left;
  s->height = r.bottom - r.top;
}

// Works from the starting rectangles and gaps, not from the current positions, so repeated
// resizing adds up no error. OK and Cancel follow the bottom right corner, the check boxes only
// the bottom edge. A button 75 wide with a gap of 10 lands at x = 500 - 10 - 75 = 415 in a client
// area 500 wide.
void layOut(HWND dialog, SettingsState* s, int w, int h) {
  for (const Anchor& a : s->anchors) {
    HWND c = GetDlgItem(dialog, a.id);
    if (!c) continue;
    const int cw = a.rect.right - a.rect.left, ch = a.rect.bottom - a.rect.top;
    // The list's size is held at 0 or more, since a small dialog would otherwise make the
    // difference negative.
    if (a.id == dlgres::kServerList) {
      // The list grows with the dialog.
      MoveWindow(c, a.rect.left, a.rect.top, std::max(0, w - a.right - a.rect.left),
                 std::max(0, h - a.bottom - a.rect.top), TRUE);
    } else if (a.id == IDOK || a.id == IDCANCEL) {
      MoveWindow(c, w - a.right - cw, h - a.bottom - ch, cw, ch, TRUE);
      InvalidateRect(c, nullptr, TRUE);
    } else {
      MoveWindow(c, a.rect.left, h - a.bottom - ch, cw, ch, TRUE);
    }
  }
}

// The order matters: the state and its anchors must be complete before SetWindowPos, whose sizing
// messages come back to the dialog procedure and use them. Measuring after that call would take
// the gaps from a layout already changed.
void initSettings(HWND dialog) {
  auto* s = new SettingsState();
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
  RECT client{};
  GetClientRect(dialog, &client);
  for (Anchor& a : s->anchors)
    if (HWND c = GetDlgItem(dialog, a.id)) {
      a.rect = clientRectOf(dialog, c);
      a.right = client.right - a.rect.right;
      a.bottom = client.bottom - a.rect.bottom;
    }
  if (HWND frame = GetDlgItem(dialog, dlgres::kServerFrame))
    s->minWidth = clientRectOf(dialog, frame).right + 2 * GetSystemMetrics(SM_CXSIZEFRAME);

  HWND list = GetDlgItem(dialog, dlgres::kServerList);
  // With check boxes on, a row's state image holds its check: 1 is unchecked, 2 is checked.
  // followCheck copies these bits and the file writer reads them.
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = kColumns[i].width;
    col.pszText = const_cast<LPWSTR>(kColumns[i].title);
    col.iSubItem = i;
    ListView_InsertColumn(list, i, &col);
  }
  int autostart = 1, warning = 1;
  // No names are resolved here, so opening the dialog doesn't wait for lookups; the address column
  // stays empty until Resolve is pressed.
  readServerList(list, false, &autostart, &warning, false);
  CheckDlgButton(dialog, dlgres::kUseLocalHost, autostart ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, dlgres::kRegionWarning, warning ? BST_CHECKED : BST_UNCHECKED);

  int w = kDefaultDialogWidth, h = kDefaultDialogHeight;
  loadDialogPlacement(&w, &h);
  // This passes through WM_WINDOWPOSCHANGING, so a stored size below the minimum is raised.
  // keepSize then records the size really reached, even if it did not change and no WM_SIZE came.
  SetWindowPos(dialog, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
  keepSize(dialog, s);
}

void writeFromDialog(HWND dialog) {
  writeServerList(GetDlgItem(dialog, dlgres::kServerList),
                  IsDlgButtonChecked(dialog, dlgres::kUseLocalHost) == BST_CHECKED ? 1 : 0,
                  IsDlgButtonChecked(dialog, dlgres::kRegionWarning) == BST_CHECKED ? 1 : 0);
}

// The size is kept after Cancel as well as after OK.
void closeSettings(HWND dialog, INT_PTR result) {
  if (SettingsState* s = stateOf(dialog)) saveDialogPlacement(s->width, s->height);
  EndDialog(dialog, result);
}

// The check state of a selected row changed: every selected row takes it.
void followCheck(HWND dialog, const NMLISTVIEW& change) {
  SettingsState* s = stateOf(dialog);
  if (!s || s->applyingCheck || !(change.uChanged & LVIF_STATE)) return;
  // The exclusive or leaves state image bits only when the check itself changed; a mere selection
  // change gives 0. The changed row must be selected too, so ticking an unselected row affects
  // that row alone.
  if (!((change.uOldState ^ change.uNewState) & LVIS_STATEIMAGEMASK) || !(change.uNewState & LVIS_SELECTED)) return;
  HWND list = change.hdr.hwndFrom;
  s->applyingCheck = true;
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED))
    if (i != change.iItem) ListView_SetItemState(list, i, change.uNewState & LVIS_STATEIMAGEMASK, LVIS_STATEIMAGEMASK);
  s->applyingCheck = false;
}

}  // namespace

void loadDialogPlacement(int* width, int* height) {
  const std::u16string path = placementPath();
  *width = kDefaultDialogWidth;
  *height = kDefaultDialogHeight;
  // The outputs already hold the defaults here, so the caller gets usable sizes without a path.
  if (path.empty()) return;
  *width =
      static_cast<int>(GetPrivateProfileIntW(kPlacementSection, u"DRSettingsWidth", kDefaultDialogWidth, path.c_str()));
  *height = static_cast<int>(
      GetPrivateProfileIntW(kPlacementSection, u"DRSettingsHeight", kDefaultDialogHeight, path.c_str()));
}

void saveDialogPlacement(int width, int height) {
  const std::u16string path = placementPath();
  if (path.empty()) return;
  // Room for the longest 32-bit number, "-2147483648", with its closing zero.
  char text[16];
  std::snprintf(text, sizeof text, "%i", width);
  WritePrivateProfileStringW(kPlacementSection, u"DRSettingsWidth", MSTR::FromUTF8(text).data(), path.c_str());
  std::snprintf(text, sizeof text, "%i", height);
  WritePrivateProfileStringW(kPlacementSection, u"DRSettingsHeight", MSTR::FromUTF8(text).data(), path.c_str());
}

INT_PTR showDRSettingsDialog(HWND parent) {
  return DialogBoxParamW(hInstance, MAKEINTRESOURCEW(dlgres::kDRSettingsDialog), parent, drSettingsDialogProc, 0);
}

INT_PTR CALLBACK drSettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: initSettings(dialog); return TRUE;
    case WM_WINDOWPOSCHANGING: {
      SettingsState* s = stateOf(dialog);
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // With SWP_NOSIZE the system ignores cx and cy, so a plain move needs no limits.
      if (!s || !pos || (pos->flags & SWP_NOSIZE)) return FALSE;
      // Changing the proposed size here takes effect before the window is resized: a height of 100
      // becomes 150.
      pos->cx = std::max(pos->cx, s->minWidth);
      pos->cy = std::max(pos->cy, kMinDialogHeight);
      return TRUE;
    }
    case WM_SIZE:
      if (SettingsState* s = stateOf(dialog)) {
        layOut(dialog, s, LOWORD(lParam), HIWORD(lParam));
        keepSize(dialog, s);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr || hdr->idFrom != static_cast<UINT_PTR>(dlgres::kServerList)) return FALSE;
      if (hdr->code == NM_DBLCLK && reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iSubItem == kColumnName)
        editServer(dialog, true);
      else if (hdr->code == LVN_ITEMCHANGED)
        followCheck(dialog, *reinterpret_cast<const NMLISTVIEW*>(lParam));
      return TRUE;
    }
    case WM_COMMAND:
      // BN_CLICKED is 0, which is also what Enter and Esc send through the dialog manager, so IDOK
      // and IDCANCEL arrive here from the keyboard as well.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case dlgres::kAddServer: editServer(dialog, false); return TRUE;
        case dlgres::kEditServer: editServer(dialog, true); return TRUE;
        case dlgres::kRemoveServer: removeSelectedServers(GetDlgItem(dialog, dlgres::kServerList)); return TRUE;
        case dlgres::kResolve: {
          // The rows are emptied and read back from the file, so they have to be written first or
          // the edits since the last write would be lost.
          writeFromDialog(dialog);
          HWND list = GetDlgItem(dialog, dlgres::kServerList);
          ListView_DeleteAllItems(list);
          int autostart = 1, warning = 1;
          readServerList(list, true, &autostart, &warning, false);
          return TRUE;
        }
        case IDOK:
          writeFromDialog(dialog);
          closeSettings(dialog, 1);
          return TRUE;
        case IDCANCEL: closeSettings(dialog, 0); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: closeSettings(dialog, 0); return TRUE;
    case WM_DESTROY:
      delete stateOf(dialog);
      // Clearing the slot makes stateOf return null for messages that come after the state is
      // freed.
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      return FALSE;
    default: return FALSE;
  }
}

// The list is touched only at the end, after every test has passed, so each false leaves it
// unchanged. An edit works on the first selected row.
bool editServer(HWND dialog, bool edit) {
  HWND list = GetDlgItem(dialog, dlgres::kServerList);
  if (!list) return false;
  ServerTexts texts;
  int row = -1;
  if (edit) {
    row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (row < 0) return false;
    texts.name = cell(list, row, kColumnName);
    texts.ports = cell(list, row, kColumnPorts);
  }
  if (DialogBoxParamW(hInstance, MAKEINTRESOURCEW(dlgres::kAddServerDialog), dialog, addServerDialogProc,
                      reinterpret_cast<LPARAM>(&texts)) != 1)
    return false;
  if (texts.name.empty()) {
    MessageBoxW(dialog, kNoServerText, kMessageTitle, MB_OK);
    return false;
  }
  // The file keeps a name as one word of limited length: anything else would not read back.
  if (texts.name.find_first_of(u" \t\r\n\v\f") != std::u16string::npos) {
    MessageBoxW(dialog, kBlankInNameText, kMessageTitle, MB_OK);
    return false;
  }
  // The limit counts UTF-8 bytes, as the file stores them: 128 letters of two bytes each make 256
  // and are refused.
  const std::string name = utf8(texts.name);
  if (name.size() > kMaxServerNameBytes) {
    MessageBoxW(dialog, kLongNameText, kMessageTitle, MB_OK);
    return false;
  }
  // The set is never empty: a blank or unreadable port field stands for port 20206.
  const UIntRangeSet ports = parseServerPorts(utf8(texts.ports).c_str());
  if (portCount(ports) > kPortsAskedAbove &&
      MessageBoxW(dialog, kManyPortsText, kMessageTitle, MB_OKCANCEL) == IDCANCEL)
    return false;
  // A name may appear in several rows as long as their ports don't overlap: one row with 20206 and
  // another with 20210 are accepted.
  const std::u16string key = lowerAscii(texts.name);
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    // An edited row is not compared with itself. When adding, row is -1 and no row is left out.
    if (i == row || lowerAscii(cell(list, i, kColumnName)) != key) continue;
    if (parseServerPorts(utf8(cell(list, i, kColumnPorts)).c_str()).intersects(ports)) {
      MessageBoxW(dialog, kDuplicateServerText, kMessageTitle, MB_OK);
      return false;
    }
  }
  // The checked argument counts only for a new row; an edited one keeps its check.
  addOrUpdateServerRow(list, name.c_str(), ports, true, false, edit);
  return true;
}
