// Menus as item lists with states: menu bars, popup menus and the system menus of windows.
#include <algorithm>

#include "platform/win32/messages_internal.h"
#include "platform/win32/window.h"

namespace win32 {

namespace {

// Keeps menus in one process-wide table from handle to item list, and builds, searches, changes
// and destroys them there. The Win32 entry points take DispatchLock, directly or through the
// function they forward to, and then work through the helpers ending in Locked, which take no lock
// and so need a caller that holds it. An MF_POPUP item holds the handle of another table entry as
// its id, so menus form trees by handle, and destroying a parent destroys its submenus. System
// menus are popup menus made on the first GetSystemMenu call and remembered in the window object.
struct MenuItem {
  UINT_PTR id;  // the command, or the submenu of an MF_POPUP item
  UINT flags;
  std::u16string text;
};

struct MenuObject {
  bool popup = false;
  std::vector<MenuItem> items;
};

uint64_t g_nextMenu = 0x30020;

// The table is allocated once and never freed, so it stays usable while other statics are being
// destroyed at exit.
std::map<uint64_t, std::unique_ptr<MenuObject>>& menusLocked() {
  static auto* t = new std::map<uint64_t, std::unique_ptr<MenuObject>>;
  return *t;
}

// Sets the last error on an unknown handle, so callers only have to return their own failure
// value. The pointer holds until the menu is destroyed, so use it under the same lock.
MenuObject* menuLocked(HMENU menu) {
  auto it = menusLocked().find(reinterpret_cast<uint64_t>(menu));
  if (it == menusLocked().end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Handles rise by 2 from 0x30020 (0x30020, 0x30022, ...) and are not handed out again, so a stale
// handle fails the lookup instead of reaching a newer menu.
HMENU newMenuLocked(bool popup) {
  auto m = std::make_unique<MenuObject>();
  m->popup = popup;
  const uint64_t h = g_nextMenu;
  g_nextMenu += 2;
  menusLocked()[h] = std::move(m);
  return reinterpret_cast<HMENU>(h);
}

// The item by position, or by command anywhere in the menu and its submenus.
MenuItem* findItemLocked(HMENU menu, UINT item, UINT flags, int depth = 0) {
  MenuObject* m = menuLocked(menu);
  // The depth limit ends the search even when a menu contains itself through its submenus.
  if (!m || depth > 16) return nullptr;
  // Positions count in this menu alone; the search below, by command, is the one that enters
  // submenus. The returned pointer goes into the item vector, so appending or deleting items makes
  // it invalid.
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (MenuItem& i : m->items) {
    // The id of a popup item is a menu handle, so it is followed and not compared with the
    // command. The first match in depth-first order wins.
    if (i.flags & MF_POPUP) {
      if (MenuItem* found = findItemLocked(reinterpret_cast<HMENU>(i.id), item, flags, depth + 1)) return found;
    } else if (!(i.flags & MF_SEPARATOR) && i.id == item) {
      return &i;
    }
  }
  return nullptr;
}

bool appendLocked(HMENU menu, UINT flags, UINT_PTR id, std::u16string text) {
  MenuObject* m = menuLocked(menu);
  if (!m) return false;
  // A submenu must already exist when it is attached. From then on it belongs to this menu, which
  // destroys it along with itself.
  if ((flags & MF_POPUP) && !menuLocked(reinterpret_cast<HMENU>(id))) return false;
  // MF_BYPOSITION only says how an item is looked up, so it is kept out of the stored state that
  // GetMenuState returns.
  m->items.push_back(MenuItem{id, flags & ~MF_BYPOSITION, std::move(text)});
  return true;
}

}  // namespace

// Builds seven items, the separator at position 5 and Close at position 6. Entries the window
// styles don't allow are greyed, not left out, so positions are the same for all windows. Flags of
// 0 mean an enabled text item.
HMENU createSystemMenuLocked(DWORD style, UINT classStyle) {
  HMENU m = newMenuLocked(true);
  appendLocked(m, MF_GRAYED, SC_RESTORE, u"&Restore");
  appendLocked(m, 0, SC_MOVE, u"&Move");
  appendLocked(m, (style & WS_THICKFRAME) ? 0 : MF_GRAYED, SC_SIZE, u"&Size");
  appendLocked(m, (style & WS_MINIMIZEBOX) ? 0 : MF_GRAYED, SC_MINIMIZE, u"Mi&nimize");
  appendLocked(m, (style & WS_MAXIMIZEBOX) ? 0 : MF_GRAYED, SC_MAXIMIZE, u"Ma&ximize");
  appendLocked(m, MF_SEPARATOR, 0, u"");
  appendLocked(m, (classStyle & CS_NOCLOSE) ? MF_GRAYED : 0, SC_CLOSE, u"&Close\tAlt+F4");
  return m;
}

void destroyMenuLocked(HMENU menu) {
  auto it = menusLocked().find(reinterpret_cast<uint64_t>(menu));
  if (it == menusLocked().end()) return;
  // The menu leaves the table before its submenus are destroyed. If a submenu leads back to it,
  // the lookup fails and the recursion ends; the local pointer keeps the item list alive for the
  // loop.
  std::unique_ptr<MenuObject> m = std::move(it->second);
  menusLocked().erase(it);
  for (const MenuItem& i : m->items)
    if (i.flags & MF_POPUP) destroyMenuLocked(reinterpret_cast<HMENU>(i.id));
}

// A command that is in neither the menu nor its submenus counts as not enabled.
bool menuCommandEnabledLocked(HMENU menu, UINT command) {
  MenuItem* i = findItemLocked(menu, command, MF_BYCOMMAND);
  return i && !(i->flags & (MF_GRAYED | MF_DISABLED));
}

}  // namespace win32

using win32::DispatchLock;

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  DispatchLock g;
  win32::WindowObject* w = win32::liveWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Reverting drops the menu and returns null; the next call without revert builds a fresh one
  // from the styles the window has then. Handles obtained earlier stop working.
  if (revert) {
    if (w->systemMenu) win32::destroyMenuLocked(w->systemMenu);
    w->systemMenu = nullptr;
    return nullptr;
  }
  if (!(w->style & WS_SYSMENU)) return nullptr;
  // Built on first request and then reused, so changes made through EnableMenuItem last until a
  // revert.
  if (!w->systemMenu) w->systemMenu = win32::createSystemMenuLocked(w->style, w->windowClass->style);
  return w->systemMenu;
}

HMENU CreateMenu() {
  DispatchLock g;
  return win32::newMenuLocked(false);
}

HMENU CreatePopupMenu() {
  DispatchLock g;
  return win32::newMenuLocked(true);
}

BOOL DestroyMenu(HMENU menu) {
  DispatchLock g;
  // destroyMenuLocked ignores unknown handles silently, so this check is what gives the caller
  // FALSE and the last error.
  if (!win32::menuLocked(menu)) return FALSE;
  win32::destroyMenuLocked(menu);
  return TRUE;
}

// Separators and null text are stored with an empty string, so the other functions need no null
// case.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  DispatchLock g;
  return win32::appendLocked(menu, flags, idNewItem,
                             text && !(flags & MF_SEPARATOR) ? std::u16string(text) : std::u16string())
             ? TRUE
             : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR text) {
  const std::u16string wide = win32::wideText(text);
  // Null text is passed on as null. The lock is taken inside AppendMenuW, after the conversion.
  return AppendMenuW(menu, flags, idNewItem, text ? wide.c_str() : nullptr);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  DispatchLock g;
  win32::MenuObject* m = win32::menuLocked(menu);
  if (!m) return FALSE;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const win32::MenuItem& item = m->items[i];
    const bool match = (flags & MF_BYPOSITION) ? i == position : !(item.flags & MF_POPUP) && item.id == position;
    if (!match) continue;
    // The submenu goes first, because item refers into the vector and is gone after the erase.
    if (item.flags & MF_POPUP) win32::destroyMenuLocked(reinterpret_cast<HMENU>(item.id));
    m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(i));
    // Returns right after the erase, since the later items have moved down by one; at most one
    // item is deleted per call.
    return TRUE;
  }
  return FALSE;
}

// The enable argument carries both the lookup mode and the new state. With flags MF_GRAYED |
// MF_CHECKED (1 | 8) and enable 0, the result is 1 and the flags become 8: other bits survive. A
// missing item gives -1, distinct from 0 for an item that was enabled.
BOOL EnableMenuItem(HMENU menu, UINT idEnableItem, UINT enable) {
  DispatchLock g;
  win32::MenuItem* i = win32::findItemLocked(menu, idEnableItem, enable);
  if (!i) return -1;
  const BOOL previous = static_cast<BOOL>(i->flags & (MF_GRAYED | MF_DISABLED));
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

// Works like EnableMenuItem for the check mark: returns the old MF_CHECKED bit, or 0xFFFFFFFF when
// there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT idCheckItem, UINT check) {
  DispatchLock g;
  win32::MenuItem* i = win32::findItemLocked(menu, idCheckItem, check);
  if (!i) return 0xFFFFFFFFu;
  const DWORD previous = i->flags & MF_CHECKED;
  i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  DispatchLock g;
  win32::MenuItem* i = win32::findItemLocked(menu, id, flags);
  return i ? i->flags : 0xFFFFFFFFu;
}

int GetMenuItemCount(HMENU menu) {
  DispatchLock g;
  win32::MenuObject* m = win32::menuLocked(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  DispatchLock g;
  win32::MenuObject* m = win32::menuLocked(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFFu;
  const win32::MenuItem& i = m->items[static_cast<size_t>(position)];
  // A submenu has no command, so it answers the same value as a position out of range.
  return (i.flags & MF_POPUP) ? 0xFFFFFFFFu : static_cast<UINT>(i.id);
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) {
  DispatchLock g;
  win32::MenuItem* i = win32::findItemLocked(menu, item, flags);
  if (!i) return 0;
  const int length = static_cast<int>(i->text.size());
  // Without a buffer the answer is the full length in UTF-16 units, not counting the terminator,
  // so callers can size one.
  if (!buffer || size <= 0) return length;
  // One unit is kept for the terminator: "&Restore" has 8 units, and with size 5 the buffer gets
  // "&Res" and a zero, and the result is 4.
  const int n = std::min(length, size - 1);
  std::copy(i->text.begin(), i->text.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}
