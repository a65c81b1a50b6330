// The standard controls: buttons, edit fields, static texts, combo boxes and list boxes.
#include "platform/win32/controls.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/controls_internal.h"
#include "platform/win32/messages.h"
#include "platform/win32/messages_internal.h"

namespace win32 {

namespace {

using controls::classOf;

// SendMessageW returns only after the parent has handled the message, so callers change the
// control first and the parent finds the new state. The parent may destroy the control meanwhile,
// so callers touch no control state afterwards.
void notifyParent(HWND control, int code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  const int id = static_cast<int>(GetWindowLongPtrW(control, GWLP_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

UINT buttonKind(HWND hwnd) { return static_cast<UINT>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool isCheckKind(UINT kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_3STATE ||
         kind == BS_AUTO3STATE || kind == BS_AUTORADIOBUTTON;
}

// ---- Buttons ----

struct ButtonState {
  UINT check = BST_UNCHECKED;
};

LRESULT handleButton(HWND hwnd, ButtonState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  ButtonState* s = &state;
  switch (message) {
    case BM_GETCHECK:
    case BM_GETSTATE: return s->check;
    case BM_SETCHECK:
      if (isCheckKind(buttonKind(hwnd))) s->check = static_cast<UINT>(wParam) & 3u;
      return 0;
    // Check boxes and radio buttons that are not automatic keep their mark here; the parent has to
    // change it when BN_CLICKED arrives.
    case BM_CLICK: {
      if (!IsWindowEnabled(hwnd)) return 0;
      const UINT kind = buttonKind(hwnd);
      if (kind == BS_AUTOCHECKBOX) s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      // Runs from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
      if (kind == BS_AUTO3STATE) s->check = (s->check + 1) % 3;
      if (kind == BS_AUTORADIOBUTTON) {
        // Siblings are cleared by message, because each one's state belongs to its own window.
        // This comes before the notification, so the parent's handler already finds the new
        // choice.
        for (HWND sibling : childWindows(GetParent(hwnd)))
          if (sibling != hwnd && buttonKind(sibling) == BS_AUTORADIOBUTTON)
            SendMessageW(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
        s->check = BST_CHECKED;
      }
      notifyParent(hwnd, BN_CLICKED);
      return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- Edit fields ----

struct EditState {
  size_t limit = 30000;  // what the user may type
};

LRESULT handleEdit(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  EditState* s = &state;
  switch (message) {
    case WM_SETTEXT: {
      // The text is stored before EN_CHANGE goes out, so a handler that reads the field gets the
      // new text. The limit is not applied here: it binds userType, not a program that sets the
      // text.
      const LRESULT set = DefWindowProcW(hwnd, message, wParam, lParam);
      notifyParent(hwnd, EN_CHANGE);
      return set;
    }
    // Zero asks for the largest limit, not for a field that takes nothing.
    case EM_SETLIMITTEXT: s->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFEu; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Combo boxes and list boxes ----

// The item list both keep; the messages differ only in their numbers.
struct ItemListState {
  std::vector<std::u16string> items;
  // Runs parallel to items: both are inserted into, erased from and cleared together, so one index
  // serves both.
  std::vector<LPARAM> data;
  // -1 means nothing is selected.
  int selection = -1;
  int droppedWidth = 0;
};

// Lets one function serve both controls. The two tables below are filled by position, so their
// order must match these fields.
struct ItemMessages {
  UINT add, insert, remove, reset, count, getSel, setSel, getText, getTextLen, findExact, getData, setData;
  LRESULT err;
};
constexpr ItemMessages kComboMessages{
    CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING,    CB_RESETCONTENT, CB_GETCOUNT,    CB_GETCURSEL, CB_SETCURSEL,
    CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_FINDSTRINGEXACT, CB_GETITEMDATA,  CB_SETITEMDATA, CB_ERR};
constexpr ItemMessages kListMessages{LB_ADDSTRING,
                                     LB_INSERTSTRING,
                                     LB_DELETESTRING,
                                     LB_RESETCONTENT,
                                     LB_GETCOUNT,
                                     LB_GETCURSEL,
                                     LB_SETCURSEL,
                                     LB_GETTEXT,
                                     LB_GETTEXTLEN,
                                     LB_FINDSTRINGEXACT,
                                     0x0199u /*LB_GETITEMDATA*/,
                                     0x019Au /*LB_SETITEMDATA*/,
                                     LB_ERR};

std::u16string textOf(LPARAM lParam) {
  const auto* t = reinterpret_cast<const WCHAR*>(lParam);
  return t ? std::u16string(t) : std::u16string();
}

// Returns true with the answer in *out when the message is one of m's; on false *out is untouched
// and the caller passes the message on. wParam is read as a signed index, so -1 stays -1.
bool handleItemMessage(ItemListState& s, const ItemMessages& m, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT* out) {
  const int n = static_cast<int>(s.items.size());
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  const bool valid = index >= 0 && index < n;
  if (message == m.add || message == m.insert) {
    // Adding ignores wParam, and an insert index outside 0 to n also appends.
    const int at = message == m.add || index < 0 || index > n ? n : index;
    s.items.insert(s.items.begin() + at, textOf(lParam));
    s.data.insert(s.data.begin() + at, 0);
    // Keeps the selection on the same item: with item 2 selected, an insert at 2 makes it 3, while
    // an insert at 3 leaves it at 2.
    if (s.selection >= at) ++s.selection;
    *out = at;
  } else if (message == m.remove) {
    if (!valid) {
      *out = m.err;
      return true;
    }
    s.items.erase(s.items.begin() + index);
    s.data.erase(s.data.begin() + index);
    // Removing the selected item leaves nothing selected. With item 4 selected, removing item 1
    // makes it 3.
    if (s.selection == index)
      s.selection = -1;
    else if (s.selection > index)
      --s.selection;
    *out = n - 1;
  } else if (message == m.reset) {
    s.items.clear();
    s.data.clear();
    s.selection = -1;
    *out = 0;
  } else if (message == m.count) {
    *out = n;
  } else if (message == m.getSel) {
    *out = s.selection >= 0 ? s.selection : m.err;
  } else if (message == m.setSel) {
    // An index out of range, such as -1, clears the selection and is answered with the error
    // value. No notification is sent here; userSelect does that for the user's picks.
    s.selection = valid ? index : -1;
    *out = valid ? index : m.err;
  } else if (message == m.getText || message == m.getTextLen) {
    if (!valid) {
      *out = m.err;
      return true;
    }
    const std::u16string& t = s.items[static_cast<size_t>(index)];
    // As on Windows, the buffer must hold the text and its terminator.
    if (message == m.getText && lParam) {
      auto* buffer = reinterpret_cast<WCHAR*>(lParam);
      std::copy(t.begin(), t.end(), buffer);
      buffer[t.size()] = 0;
    }
    *out = static_cast<LRESULT>(t.size());
  } else if (message == m.findExact) {
    const std::u16string want = lowerAscii(textOf(lParam));
    *out = m.err;
    for (int k = 0; k < n; ++k) {
      // The search starts after index, wraps round and tries index itself last: with 3 items and
      // index 1 it looks at 2, 0, 1. Index -1 starts at item 0.
      const int i = (index + 1 + k + n) % std::max(n, 1);
      if (lowerAscii(s.items[static_cast<size_t>(i)]) == want) {
        *out = i;
        break;
      }
    }
  } else if (message == m.getData) {
    *out = valid ? s.data[static_cast<size_t>(index)] : m.err;
  } else if (message == m.setData) {
    if (valid) s.data[static_cast<size_t>(index)] = lParam;
    *out = valid ? 0 : m.err;
  } else {
    return false;
  }
  return true;
}

LRESULT handleCombo(HWND hwnd, ItemListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  ItemListState* s = &state;
  if (message == CB_SETDROPPEDWIDTH) {
    // Never narrower than the box itself.
    RECT rc{};
    GetClientRect(hwnd, &rc);
    // In a box 120 wide, asking for 80 stores 120 and asking for 200 stores 200.
    s->droppedWidth = std::max(static_cast<int>(wParam), static_cast<int>(rc.right));
    return s->droppedWidth;
  }
  if (message == CB_GETDROPPEDWIDTH) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    // Zero means no width was stored, so the box's present width is the answer.
    return s->droppedWidth ? s->droppedWidth : rc.right;
  }
  LRESULT out = 0;
  if (handleItemMessage(*s, kComboMessages, message, wParam, lParam, &out)) return out;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT handleListBox(HWND hwnd, ItemListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  ItemListState* s = &state;
  LRESULT out = 0;
  if (handleItemMessage(*s, kListMessages, message, wParam, lParam, &out)) return out;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void registerStandardControls() {
  // The initialiser of a static local runs once, even when several threads arrive together.
  static const bool done = [] {
    registerControlClass(WC_BUTTONW, controlProc<ButtonState, handleButton>);
    registerControlClass(WC_EDITW, controlProc<EditState, handleEdit>);
    // Static texts keep no state, so they go without controlProc and its allocation.
    registerControlClass(WC_STATICW, staticProc);
    registerControlClass(WC_COMBOBOXW, controlProc<ItemListState, handleCombo>);
    registerControlClass(WC_LISTBOXW, controlProc<ItemListState, handleListBox>);
    return true;
  }();
  (void)done;
}

bool userClick(HWND button) {
  if (!userCanReach(button) || classOf(button) != u"button") return false;
  SendMessageW(button, BM_CLICK, 0, 0);
  return true;
}

bool userSelect(HWND control, int index) {
  if (!userCanReach(control)) return false;
  const std::u16string cls = classOf(control);
  if (cls == u"combobox") {
    // The message changes the selection silently, so the notification is sent separately, and only
    // for a valid index.
    if (SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) return false;
    notifyParent(control, CBN_SELCHANGE);
    return true;
  }
  if (cls == u"listbox") {
    if (SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR) return false;
    // A list box tells its parent only when it has LBS_NOTIFY; the combo box branch needs no such
    // style.
    if (GetWindowLongW(control, GWL_STYLE) & LBS_NOTIFY) notifyParent(control, LBN_SELCHANGE);
    return true;
  }
  return false;
}

bool userType(HWND edit, const std::u16string& text) {
  if (!userCanReach(edit) || classOf(edit) != u"edit") return false;
  if (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) return false;
  const size_t limit = static_cast<size_t>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
  // Cut in UTF-16 units: with a limit of 3, "hello" becomes "hel".
  const std::u16string typed = text.substr(0, limit);
  // This reaches handleEdit as WM_SETTEXT, which sends EN_CHANGE; a notification from here would
  // be a second one.
  SetWindowTextW(edit, typed.c_str());
  return true;
}

std::vector<std::u16string> itemTexts(HWND control) {
  const std::u16string cls = classOf(control);
  const ItemMessages& m = cls == u"combobox" ? kComboMessages : kListMessages;
  if (cls != u"combobox" && cls != u"listbox") return {};
  std::vector<std::u16string> out;
  const int n = static_cast<int>(SendMessageW(control, m.count, 0, 0));
  for (int i = 0; i < n; ++i) {
    const int len = static_cast<int>(SendMessageW(control, m.getTextLen, static_cast<WPARAM>(i), 0));
    // One unit more than the length, because the control writes a terminator too; the resize below
    // drops it again. A negative length, the error answer, counts as 0.
    std::u16string t(static_cast<size_t>(std::max(len, 0)) + 1, u'\0');
    SendMessageW(control, m.getText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<size_t>(std::max(len, 0)));
    out.push_back(std::move(t));
  }
  return out;
}

void registerControlClass(LPCWSTR name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  // Room for the one pointer that controlProc keeps at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

bool userCanReach(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  // Climbs only from child windows. For a popup GetParent gives the owner, and the owner of a
  // modal dialog is disabled while the dialog is open; counting it would make the dialog's own
  // controls unreachable.
  for (HWND w = hwnd; w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
    if (!IsWindowEnabled(w)) return false;
  return true;
}

namespace controls {

std::u16string classOf(HWND hwnd) {
  WCHAR name[64];
  const int n = GetClassNameW(hwnd, name, 64);
  // A failed call gives 0 characters and so an empty name, which matches none of the control
  // classes. Windows compares class names without case, hence the lower case.
  return lowerAscii(std::u16string(name, n > 0 ? static_cast<size_t>(n) : 0));
}

}  // namespace controls
}  // namespace win32
