// The common controls: the report list view and tooltips.
#include "platform/win32/commctrl.h"

#include <algorithm>

#include "platform/win32/controls.h"
#include "platform/win32/controls_internal.h"
#include "platform/win32/messages_internal.h"

namespace win32 {

namespace {

// Holds the data behind list view and tooltip windows and answers the messages sent to them. Each
// window has its own state object, which the control procedure passes to handleListView or
// handleToolTip once registerCommonControls has tied them to their class names. The user functions
// play clicks on that same state, and the remaining ones copy it out. Item state changes made by
// LVM_SETITEMW, LVM_SETITEMSTATE or a click go through setItemState, which sends the parent
// WM_NOTIFY before it returns, so the parent's code can run, and alter the list, in the middle of
// an operation.
struct ListItem {
  // May be shorter than the column list: reading beyond its end gives an empty text, and writing
  // there grows it.
  std::vector<std::u16string> texts;  // by sub-item
  UINT state = 0;
  LPARAM param = 0;
};

// Rows and columns are addressed by their position in these vectors, so an insertion or deletion
// shifts the index of everything after it.
struct ListViewState {
  std::vector<ListViewColumn> columns;
  std::vector<ListItem> items;
  DWORD exStyle = 0;
};

struct ToolTipState {
  std::vector<ToolTipTool> tools;
  int maxWidth = -1;
  // Indexed by the TTDT_ constants, so the 5000 belongs to TTDT_AUTOPOP.
  int delays[4] = {500, 500, 5000, 500};
};

using controls::classOf;

// Checks the class before asking for the state as a ListViewState, so a window of another class
// gives null. The constant is lower-cased to match what classOf is compared with.
ListViewState* listOf(HWND hwnd) {
  return classOf(hwnd) == lowerAscii(WC_LISTVIEWW) ? controlState<ListViewState>(hwnd) : nullptr;
}

// The size counts the terminator: "hello" into a buffer of 4 becomes "hel" and a zero. A null
// buffer or a size below 1 leaves everything untouched.
void copyText(const std::u16string& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), buffer);
  buffer[n] = 0;
}

LRESULT notify(HWND list, UINT code, int item, int subItem, UINT oldState, UINT newState, UINT changed) {
  HWND parent = GetParent(list);
  if (!parent) return 0;
  // One record type serves both notification codes, because its leading fields are laid out like
  // those of NMLISTVIEW. It lives on the stack, so the parent may use the pointer only while it
  // handles the message.
  NMITEMACTIVATE n{};
  n.hdr.hwndFrom = list;
  n.hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(list, GWLP_ID));
  n.hdr.code = code;
  n.iItem = item;
  n.iSubItem = subItem;
  n.uOldState = oldState;
  n.uNewState = newState;
  n.uChanged = changed;
  return SendMessageW(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Changes one item's state and tells the parent. The parent may change the list while it
// is told, so nothing of the list is held across the call.
void setItemState(HWND list, int item, UINT state, UINT mask) {
  ListViewState* s = controlState<ListViewState>(list);
  if (!s || item < 0 || item >= static_cast<int>(s->items.size())) return;
  const UINT old = s->items[static_cast<size_t>(item)].state;
  // Only bits in the mask change: old 0x1002 with state 0x2000 and mask 0xF000 gives 0x2002, which
  // checks the row and keeps it selected.
  const UINT now = (old & ~mask) | (state & mask);
  // Setting a state the row already has sends no notification.
  if (now == old) return;
  // Stored before the parent is told, so a parent that queries the row from its handler sees the
  // new state.
  s->items[static_cast<size_t>(item)].state = now;
  notify(list, LVN_ITEMCHANGED, item, 0, old, now, LVIF_STATE);
}

bool checkBoxes(const ListViewState& s) { return (s.exStyle & LVS_EX_CHECKBOXES) != 0; }

LRESULT handleListView(HWND hwnd, ListViewState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  ListViewState* s = &state;
  const int n = static_cast<int>(s->items.size());
  // Narrowing through a signed type brings back -1, which LVM_SETITEMSTATE takes as all rows and
  // LVM_GETNEXTITEM as a start before the first row.
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  auto* item = reinterpret_cast<LVITEMW*>(lParam);
  switch (message) {
    case LVM_GETITEMCOUNT: return n;
    case LVM_INSERTCOLUMNW: {
      const auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!c) return -1;
      // An index past the end appends: with 3 columns, 99 becomes 3. The caller learns the real
      // position from the result.
      const int at = std::clamp(index, 0, static_cast<int>(s->columns.size()));
      ListViewColumn col{(c->mask & LVCF_TEXT) && c->pszText ? std::u16string(c->pszText) : std::u16string(),
                         (c->mask & LVCF_WIDTH) ? c->cx : 50};
      s->columns.insert(s->columns.begin() + at, col);
      return at;
    }
    case LVM_GETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!c || index < 0 || index >= static_cast<int>(s->columns.size())) return FALSE;
      if (c->mask & LVCF_WIDTH) c->cx = s->columns[static_cast<size_t>(index)].width;
      if (c->mask & LVCF_TEXT) copyText(s->columns[static_cast<size_t>(index)].title, c->pszText, c->cchTextMax);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      return index >= 0 && index < static_cast<int>(s->columns.size()) ? s->columns[static_cast<size_t>(index)].width
                                                                       : 0;
    case LVM_SETCOLUMNWIDTH:
      if (index < 0 || index >= static_cast<int>(s->columns.size())) return FALSE;
      s->columns[static_cast<size_t>(index)].width = static_cast<int>(lParam);
      return TRUE;
    case LVM_INSERTITEMW: {
      if (!item) return -1;
      // Clamped like a column index, so a large iItem appends. The text goes to sub-item 0
      // whatever iSubItem says, and no notification is sent for the initial state.
      const int at = std::clamp(item->iItem, 0, n);
      ListItem it;
      it.texts.resize(1);
      if ((item->mask & LVIF_TEXT) && item->pszText) it.texts[0] = item->pszText;
      if (item->mask & LVIF_STATE) it.state = item->state & item->stateMask;
      if (item->mask & LVIF_PARAM) it.param = item->lParam;
      // With check boxes a new item starts unchecked.
      if (checkBoxes(*s) && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      s->items.insert(s->items.begin() + at, std::move(it));
      return at;
    }
    case LVM_SETITEMW: {
      if (!item || item->iItem < 0 || item->iItem >= n || item->iSubItem < 0) return FALSE;
      ListItem& it = s->items[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_TEXT) {
        // Sub-items skipped over become empty: writing sub-item 3 of a row with one text leaves 1
        // and 2 blank.
        if (it.texts.size() <= static_cast<size_t>(item->iSubItem)) it.texts.resize(size_t(item->iSubItem) + 1);
        it.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
      }
      if (item->mask & LVIF_PARAM) it.param = item->lParam;
      // Must stay the last step: the parent is told here and may change the list, after which the
      // reference to the row can dangle.
      if (item->mask & LVIF_STATE) setItemState(hwnd, item->iItem, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMW: {
      if (!item || item->iItem < 0 || item->iItem >= n || item->iSubItem < 0) return FALSE;
      const ListItem& it = s->items[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_TEXT)
        copyText(static_cast<size_t>(item->iSubItem) < it.texts.size() ? it.texts[size_t(item->iSubItem)] : u"",
                 item->pszText, item->cchTextMax);
      if (item->mask & LVIF_STATE) item->state = it.state & item->stateMask;
      if (item->mask & LVIF_PARAM) item->lParam = it.param;
      return TRUE;
    }
    case LVM_SETITEMTEXTW: {
      // The row comes from wParam here; the record's iItem is not read.
      if (!item || index < 0 || index >= n || item->iSubItem < 0) return FALSE;
      ListItem& it = s->items[static_cast<size_t>(index)];
      if (it.texts.size() <= static_cast<size_t>(item->iSubItem)) it.texts.resize(size_t(item->iSubItem) + 1);
      it.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      if (!item || index < 0 || index >= n || item->iSubItem < 0) return 0;
      const ListItem& it = s->items[static_cast<size_t>(index)];
      const std::u16string t =
          static_cast<size_t>(item->iSubItem) < it.texts.size() ? it.texts[size_t(item->iSubItem)] : u"";
      copyText(t, item->pszText, item->cchTextMax);
      // Answers the length that fits without the terminator: 3 for "hello" with cchTextMax 4.
      return item->cchTextMax > 0 ? static_cast<LRESULT>(std::min(t.size(), size_t(item->cchTextMax - 1))) : 0;
    }
    case LVM_SETITEMSTATE: {
      if (!item) return FALSE;
      if (index == -1) {
        // The item count is fetched again on each pass, because the parent may add or delete rows
        // while it is told of a change.
        for (int i = 0; i < static_cast<int>(controlState<ListViewState>(hwnd)->items.size()); ++i)
          setItemState(hwnd, i, item->state, item->stateMask);
        return TRUE;
      }
      if (index < 0 || index >= n) return FALSE;
      setItemState(hwnd, index, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return index >= 0 && index < n ? s->items[static_cast<size_t>(index)].state & static_cast<UINT>(lParam) : 0;
    case LVM_GETNEXTITEM: {
      const UINT flags = LOWORD(lParam);
      // The search starts after the given row, so -1 begins at row 0 and 2 at row 3. With both
      // flags set a row must be selected and focused; with neither, the next row matches.
      for (int i = std::max(index + 1, 0); i < n; ++i) {
        const UINT st = s->items[static_cast<size_t>(i)].state;
        if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
        if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
        return i;
      }
      return -1;
    }
    case LVM_GETSELECTEDCOUNT: {
      int count = 0;
      for (const ListItem& it : s->items) count += (it.state & LVIS_SELECTED) ? 1 : 0;
      return count;
    }
    case LVM_DELETEITEM:
      if (index < 0 || index >= n) return FALSE;
      s->items.erase(s->items.begin() + index);
      return TRUE;
    case LVM_DELETEALLITEMS: s->items.clear(); return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = s->exStyle;
      // A zero wParam replaces the whole style, otherwise only the masked bits change: old 0x21
      // with mask and value 0x4 gives 0x25. The old style is returned.
      const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      s->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      // Rows without a state image become unchecked, while rows that have one keep it. This writes
      // the state directly, so the parent isn't notified.
      if (checkBoxes(*s))
        for (ListItem& it : s->items)
          if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT handleToolTip(HWND hwnd, ToolTipState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  ToolTipState* s = &state;
  switch (message) {
    case TTM_ADDTOOLW: {
      const auto* t = reinterpret_cast<const TOOLINFOW*>(lParam);
      if (!t) return FALSE;
      // The text is copied, so the caller may free its buffer afterwards. Adding the same window
      // and id again makes a second entry.
      s->tools.push_back({t->hwnd, t->uId, t->lpszText ? std::u16string(t->lpszText) : std::u16string()});
      return TRUE;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_SETMAXTIPWIDTH: {
      const int old = s->maxWidth;
      s->maxWidth = static_cast<int>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return s->maxWidth;
    case TTM_SETDELAYTIME:
      // The low word is read as a signed 16-bit number, so 32767 is the longest delay and 0xFFFF
      // is stored as -1. The bound on wParam keeps the index inside the four slots.
      if (wParam <= TTDT_INITIAL) s->delays[wParam] = static_cast<int>(static_cast<SHORT>(LOWORD(lParam)));
      return 0;
    case TTM_GETDELAYTIME: return wParam <= TTDT_INITIAL ? s->delays[wParam] : 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void registerCommonControls() {
  // The static's initialiser runs once, even when threads race here, so repeated calls register
  // nothing more.
  static const bool done = [] {
    registerControlClass(WC_LISTVIEWW, controlProc<ListViewState, handleListView>);
    registerControlClass(TOOLTIPS_CLASSW, controlProc<ToolTipState, handleToolTip>);
    return true;
  }();
  (void)done;
}

bool userToggleCheck(HWND list, int item) {
  ListViewState* s = listOf(list);
  if (!s || !userCanReach(list) || !checkBoxes(*s) || item < 0 || item >= static_cast<int>(s->items.size()))
    return false;
  // Only image 2 counts as checked, so a row with image 1 or none becomes checked. The mask in the
  // next call leaves selection and focus alone.
  const bool checked = (s->items[static_cast<size_t>(item)].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
  setItemState(list, item, INDEXTOSTATEIMAGEMASK(checked ? 1 : 2), LVIS_STATEIMAGEMASK);
  return true;
}

// Walks the rows in index order and notifies only for those that change: with row 0 selected,
// asking for {2} deselects 0, then selects 2, and row 1 stays silent. An empty list clears the
// selection; indexes outside the list are ignored.
bool userSelectItems(HWND list, const std::vector<int>& items) {
  ListViewState* s = listOf(list);
  if (!s || !userCanReach(list)) return false;
  for (int i = 0; i < static_cast<int>(controlState<ListViewState>(list)->items.size()); ++i) {
    const bool want = std::find(items.begin(), items.end(), i) != items.end();
    setItemState(list, i, want ? LVIS_SELECTED : 0, LVIS_SELECTED);
  }
  return true;
}

bool userDoubleClick(HWND list, int item, int subItem) {
  ListViewState* s = listOf(list);
  if (!s || !userCanReach(list) || item < 0 || item >= static_cast<int>(s->items.size())) return false;
  // The selection comes first, so the parent gets any LVN_ITEMCHANGED before NM_DBLCLK and finds
  // the row already selected.
  userSelectItems(list, {item});
  notify(list, NM_DBLCLK, item, subItem, 0, 0, 0);
  return true;
}

std::vector<ListViewColumn> listViewColumns(HWND list) {
  ListViewState* s = listOf(list);
  return s ? s->columns : std::vector<ListViewColumn>();
}

std::vector<std::u16string> listViewRow(HWND list, int item) {
  ListViewState* s = listOf(list);
  if (!s || item < 0 || item >= static_cast<int>(s->items.size())) return {};
  std::vector<std::u16string> row = s->items[static_cast<size_t>(item)].texts;
  // Pads the row with empty texts to the column count, so 1 text under 3 columns gives 3 entries.
  // A row with more texts than columns keeps them all.
  row.resize(std::max(row.size(), s->columns.size()));
  return row;
}

std::vector<ToolTipTool> toolTipTools(HWND tooltip) {
  if (classOf(tooltip) != lowerAscii(TOOLTIPS_CLASSW)) return {};
  ToolTipState* s = controlState<ToolTipState>(tooltip);
  return s ? s->tools : std::vector<ToolTipTool>();
}

}  // namespace win32

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // The size must match exactly. dwICC is not consulted: both classes are registered whichever
  // flags are passed.
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  win32::registerCommonControls();
  return TRUE;
}
