// Common controls of the stand-in: the report list view (columns, items with sub-item texts,
// selection, check boxes as state images 1 unchecked and 2 checked) and tooltips, with
// the messages a dialog procedure sends them and the WM_NOTIFY records they send back.
//
// A list view tells its parent every change of an item's state (LVN_ITEMCHANGED), made by
// a message or by the user, as Windows does. The user's clicks are played by the functions
// in namespace win32 below. Tooltips keep their tools, width and delays; nothing is shown.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

#define WC_LISTVIEWW u"SysListView32"
#define TOOLTIPS_CLASSW u"tooltips_class32"

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x1u
#define ICC_BAR_CLASSES 0x4u
#define ICC_WIN95_CLASSES 0xFFu
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// WM_NOTIFY records.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

#define NM_FIRST 0u
#define NM_CLICK (NM_FIRST - 2u)
#define NM_DBLCLK (NM_FIRST - 3u)
#define LVN_FIRST (0u - 100u)
#define LVN_ITEMCHANGING (LVN_FIRST - 0u)
#define LVN_ITEMCHANGED (LVN_FIRST - 1u)

// List view styles.
#define LVS_REPORT 0x0001u
#define LVS_SHOWSELALWAYS 0x0008u
#define LVS_EX_GRIDLINES 0x00000001u
#define LVS_EX_CHECKBOXES 0x00000004u
#define LVS_EX_FULLROWSELECT 0x00000020u

// Item records.
#define LVIF_TEXT 0x0001u
#define LVIF_IMAGE 0x0002u
#define LVIF_PARAM 0x0004u
#define LVIF_STATE 0x0008u
#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVIS_STATEIMAGEMASK 0xF000u
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)
#define LVNI_ALL 0x0000u
#define LVNI_FOCUSED 0x0001u
#define LVNI_SELECTED 0x0002u

typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;

#define LVCF_FMT 0x0001u
#define LVCF_WIDTH 0x0002u
#define LVCF_TEXT 0x0004u
#define LVCF_SUBITEM 0x0008u
#define LVCFMT_LEFT 0x0000

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
} LVCOLUMNW, *LPLVCOLUMNW;
typedef LVCOLUMNW LVCOLUMN;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

// List view messages.
#define LVM_FIRST 0x1000u
#define LVM_GETITEMCOUNT (LVM_FIRST + 4u)
#define LVM_DELETEITEM (LVM_FIRST + 8u)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9u)
#define LVM_GETNEXTITEM (LVM_FIRST + 12u)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29u)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30u)
#define LVM_SETITEMSTATE (LVM_FIRST + 43u)
#define LVM_GETITEMSTATE (LVM_FIRST + 44u)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50u)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54u)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55u)
#define LVM_GETITEMW (LVM_FIRST + 75u)
#define LVM_SETITEMW (LVM_FIRST + 76u)
#define LVM_INSERTITEMW (LVM_FIRST + 77u)
#define LVM_GETCOLUMNW (LVM_FIRST + 95u)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97u)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115u)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116u)

// Tooltips.
#define TTF_IDISHWND 0x0001u
#define TTF_SUBCLASS 0x0010u
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define TTM_SETDELAYTIME (WM_USER + 3u)
#define TTM_GETDELAYTIME (WM_USER + 21u)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24u)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25u)
#define TTM_ADDTOOLW (WM_USER + 50u)
#define TTM_GETTOOLCOUNT (WM_USER + 13u)

typedef struct tagTOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
} TTTOOLINFOW, TOOLINFOW;

namespace win32 {

// Registers the list view and tooltip classes (once per process).
void registerCommonControls();

// The user clicks the check box of item (the state image flips): LVN_ITEMCHANGED follows.
bool userToggleCheck(HWND list, int item);
// The user selects exactly these items (a click, with Ctrl for more than one).
bool userSelectItems(HWND list, const std::vector<int>& items);
// The user double-clicks item at subItem: NM_DBLCLK to the parent.
bool userDoubleClick(HWND list, int item, int subItem);

// What a list view holds, for tests: the column titles and widths, and the texts of a row.
struct ListViewColumn {
  std::u16string title;
  int width;
};
std::vector<ListViewColumn> listViewColumns(HWND list);
std::vector<std::u16string> listViewRow(HWND list, int item);

// A tooltip's tools (their texts) and settings.
struct ToolTipTool {
  HWND window;
  UINT_PTR id;
  std::u16string text;
};
std::vector<ToolTipTool> toolTipTools(HWND tooltip);

}  // namespace win32

// ---- The list view's helpers, as the SDK's macros ----

inline int ListView_GetItemCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
inline BOOL ListView_DeleteAllItems(HWND list) {
  return static_cast<BOOL>(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
}
inline BOOL ListView_DeleteItem(HWND list, int item) {
  return static_cast<BOOL>(SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(item), 0));
}
inline int ListView_InsertItem(HWND list, const LVITEMW* item) {
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline int ListView_InsertColumn(HWND list, int column, const LVCOLUMNW* col) {
  return static_cast<int>(
      SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(col)));
}
inline void ListView_SetItemText(HWND list, int item, int subItem, LPWSTR text) {
  LVITEMW it{};
  it.iSubItem = subItem;
  it.pszText = text;
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}
inline void ListView_GetItemText(HWND list, int item, int subItem, LPWSTR buffer, int size) {
  LVITEMW it{};
  it.iSubItem = subItem;
  it.pszText = buffer;
  it.cchTextMax = size;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}
inline void ListView_SetItemState(HWND list, int item, UINT state, UINT mask) {
  LVITEMW it{};
  it.state = state;
  it.stateMask = mask;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}
inline UINT ListView_GetItemState(HWND list, int item, UINT mask) {
  return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}
inline void ListView_SetCheckState(HWND list, int item, BOOL checked) {
  ListView_SetItemState(list, item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}
// TRUE when checked (state image 2), FALSE for unchecked (1) or no state image.
inline BOOL ListView_GetCheckState(HWND list, int item) {
  return ((ListView_GetItemState(list, item, LVIS_STATEIMAGEMASK) >> 12) == 2) ? TRUE : FALSE;
}
inline int ListView_GetNextItem(HWND list, int start, UINT flags) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}
inline DWORD ListView_SetExtendedListViewStyle(HWND list, DWORD style) {
  return static_cast<DWORD>(SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
}
