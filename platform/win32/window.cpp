// Window classes, windows and their procedures, window data, geometry, painting requests,
// capture and focus.
#include "platform/win32/window.h"
#include "platform/win32/monitors.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/messages_internal.h"
#include "platform/win32/seh.h"
#include "platform/win32/thread.h"

namespace win32 {

namespace {

// Handles are never reused, so a stale one is refused rather than mistaken for a new window.
uint64_t g_nextWindow = 0x10010;
// Counts up by one for each class registered. An atom is not handed out again when its class is
// unregistered, so an old atom does not name a newer class.
ATOM g_nextAtom = 0xC000;

// Holds the windows of all threads, and is to be touched only with the DispatchLock held. Handles
// are assigned in rising order and the map sorts by handle, so iteration runs from the oldest
// window to the newest.
std::map<uint64_t, std::shared_ptr<WindowObject>>& windowsLocked() {
  static auto* t = new std::map<uint64_t, std::shared_ptr<WindowObject>>;  // used until exit
  return *t;
}

// Keyed by the lowerAscii form of the class name, so "Edit" and "EDIT" are the same class. The
// spelling given at registration survives in WindowClass::name.
std::map<std::u16string, std::shared_ptr<WindowClass>>& classesLocked() {
  static auto* t = new std::map<std::u16string, std::shared_ptr<WindowClass>>;
  return *t;
}

uint64_t key(HWND h) { return reinterpret_cast<uint64_t>(h); }

// Accepts either form of class identifier: an atom packed into the pointer is found by a linear
// scan, a real string by its lowered key. A null or unknown name gives nullptr without setting an
// error, which is left to the caller.
std::shared_ptr<WindowClass> findClassLocked(LPCWSTR name) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [k, c] : classesLocked())
      if (c->atom == atom) return c;
    return nullptr;
  }
  auto it = classesLocked().find(lowerAscii(name));
  return it != classesLocked().end() ? it->second : nullptr;
}

// A class name of the A functions: an atom passes through, text is widened into store.
LPCWSTR wideClassName(LPCSTR name, std::u16string* store) {
  // The atom test must come before any read of the string, since an atom is a small number and not
  // an address. When text is widened the result points into store, so store has to outlive every
  // use of it.
  if (!name || IS_INTRESOURCE(name)) return reinterpret_cast<LPCWSTR>(name);
  *store = wideText(name);
  return store->c_str();
}

LONG width(const RECT& r) { return r.right - r.left; }
LONG height(const RECT& r) { return r.bottom - r.top; }

// The non-client frame of a style: the amounts the window rectangle exceeds the client
// rectangle on each side.
RECT frameOf(DWORD style, DWORD exStyle, bool menu) {
  // Sums border, caption and menu. WS_THICKFRAME with WS_CAPTION gives 8 on each side and 8 + 23 =
  // 31 on top, or 51 with a menu. The border styles exclude one another in this order, while
  // WS_EX_CLIENTEDGE adds its 2 to whichever was chosen.
  LONG f = 0;
  if (style & WS_THICKFRAME)
    f = 8;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    f = 3;
  else if (style & WS_BORDER)
    f = 1;
  if (exStyle & WS_EX_CLIENTEDGE) f += 2;
  RECT r{f, f, f, f};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be compared. A plain non-zero
  // test would give a caption to a window that only has a border.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += (exStyle & WS_EX_TOOLWINDOW) ? 17 : 23;
  if (menu) r.top += 20;
  return r;
}

// A child is measured without a menu bar, because the menu argument of a child window is its id
// and not a menu.
RECT frameOf(const WindowObject& w) {
  return frameOf(w.style, w.exStyle, w.menuBar != nullptr && !(w.style & WS_CHILD));
}

// The client rectangle starts at 0,0 and is what the frame leaves over: an 800 by 600 window with
// thick frame and caption has 800 - 16 = 784 by 600 - 31 - 8 = 561. Windows smaller than their
// frame get 0, not a negative size.
RECT clientRectOf(const WindowObject& w) {
  const RECT f = frameOf(w);
  return RECT{0, 0, std::max<LONG>(0, width(w.rect) - f.left - f.right),
              std::max<LONG>(0, height(w.rect) - f.top - f.bottom)};
}

// The screen position of the window's client origin.
POINT clientOriginLocked(const WindowObject& w) {
  // A top-level rect is in screen coordinates, but a child's is relative to its parent's client
  // origin, so the origins are added up the chain. With a thick-framed, captioned parent at
  // 100,100 the parent's origin is 108,131, and a frameless child at 10,20 in it has its origin at
  // 118,151.
  const RECT f = frameOf(w);
  POINT p{w.rect.left + f.left, w.rect.top + f.top};
  if ((w.style & WS_CHILD) && w.parent) {
    if (WindowObject* parent = liveWindowLocked(w.parent)) {
      const POINT o = clientOriginLocked(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// Walks up through the parents as long as the window is a child, and a single hidden ancestor
// hides it. The owner of a top-level window plays no part in this.
bool visibleLocked(const WindowObject& w) {
  for (const WindowObject* v = &w; v; v = (v->style & WS_CHILD) ? liveWindowLocked(v->parent) : nullptr)
    if (!(v->style & WS_VISIBLE)) return false;
  return true;
}

// True for descendants at any depth, but not for the window itself. The walk stops at the first
// window without WS_CHILD, so owned windows do not count as children.
bool isChildLocked(HWND parent, HWND hwnd) {
  for (WindowObject* w = liveWindowLocked(hwnd); w && (w->style & WS_CHILD); w = liveWindowLocked(w->parent))
    if (w->parent == parent) return true;
  return false;
}

// Adds to the update region without counting it as a call of InvalidateRect.
void invalidateLocked(WindowObject& w, const RECT* rect, bool erase) {
  // The request is clipped to the client area first, and one that falls wholly outside changes
  // nothing, not even the erase flag. Hidden windows collect updates too; windowToPaintLocked
  // passes over them until they are visible.
  const RECT client = clientRectOf(w);
  RECT r;
  if (rect) {
    if (!IntersectRect(&r, rect, &client)) return;
  } else {
    r = client;
  }
  if (IsRectEmpty(&r)) return;
  // Only a bounding rectangle is kept: adding {50,50,60,60} to {0,0,10,10} gives {0,0,60,60},
  // including the area between them.
  UnionRect(&w.update, &w.update, &r);
  // An erase request sticks. A later call with erase false must not cancel the erasing that an
  // earlier one asked for.
  w.erase = w.erase || erase;
  if (ThreadQueue* q = queueOfThreadLocked(w.threadId)) q->changeBits |= QS_PAINT;
}

void setError(DWORD e) { SetLastError(e); }

// The lookup for API functions that must report a bad handle. The lock has to be held by the
// caller, and the pointer is good only for as long as it is.
WindowObject* liveOrError(HWND hwnd) {
  WindowObject* w = liveWindowLocked(hwnd);
  if (!w) setError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

int defaultCoordinate(int v, int fallback) { return v == CW_USEDEFAULT ? fallback : v; }

// Shared end of the four RegisterClass functions. It validates the sizes and the procedure before
// taking the lock, refuses a name that differs from a registered one only in ASCII case, and
// returns 0 with the last error set on failure. Atoms start above 0, so 0 is unambiguous.
ATOM registerClass(const WNDCLASSEXW& wc, const std::u16string& name, const std::u16string& menuName) {
  if (!wc.lpfnWndProc || name.empty() || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 40960 ||
      wc.cbWndExtra > 40960) {
    setError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DispatchLock g;
  const std::u16string k = lowerAscii(name);
  if (classesLocked().count(k)) {
    setError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->atom = g_nextAtom++;
  c->name = name;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->classExtra = wc.cbClsExtra;
  c->windowExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSmall = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->menuName = menuName;
  classesLocked()[k] = c;
  return c->atom;
}

BOOL unregisterClass(LPCWSTR name) {
  DispatchLock g;
  std::shared_ptr<WindowClass> c = findClassLocked(name);
  if (!c) {
    setError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The count goes up in createWindow and down in removeWindowLocked, so a class can be dropped
  // only once the last of its windows has left the table.
  if (c->windows > 0) {
    setError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The key is rebuilt from the class's own name because the argument may have been an atom, which
  // is not a key of this map.
  classesLocked().erase(lowerAscii(c->name));
  return TRUE;
}

// Copies the geometry under the lock and sends after releasing it, since the window procedure may
// call functions that take the lock themselves. The WM_MOVE position is the client origin in the
// coordinates of w->rect: the screen for a top-level window, the parent's client area for a child.
void sendSizeAndMove(HWND hwnd, WPARAM sizeKind) {
  RECT client{};
  POINT origin{};
  {
    DispatchLock g;
    WindowObject* w = liveWindowLocked(hwnd);
    if (!w) return;
    client = clientRectOf(*w);
    const RECT f = frameOf(*w);
    origin = POINT{w->rect.left + f.left, w->rect.top + f.top};
  }
  SendMessageW(hwnd, WM_SIZE, sizeKind, MAKELPARAM(client.right, client.bottom));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
}

// States other than minimised and maximised all count as restored.
WPARAM sizeKindOf(int showState) {
  return showState == SW_SHOWMINIMIZED   ? SIZE_MINIMIZED
         : showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                                         : SIZE_RESTORED;
}

// The window procedure, window bytes and special indices of GetWindowLongPtr; ok is false
// for a bad index.
LONG_PTR readLongLocked(const WindowObject& w, int index, size_t size, bool* ok) {
  *ok = true;
  // The named indices are negative and select fields of the window. Other values drop out of the
  // switch and are taken as byte offsets into the extra bytes that the class asked for.
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w.proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w.instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w.style & WS_CHILD) ? w.parent : w.owner);
    case GWLP_ID: return w.id;
    // Going through LONG sign-extends the style: a window with the top bit set, 0x80000000, reads
    // as 0xFFFFFFFF80000000. Cast the result to DWORD before comparing it with a style constant.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w.style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w.exStyle));
    case GWLP_USERDATA: return w.userData;
    default: break;
  }
  // The whole value must fit, so with 8 extra bytes an 8-byte read is valid only at 0 and a 4-byte
  // read at 0 to 4. The test for negatives is needed as well: -4 converted to size_t plus 8 wraps
  // round to 4 and would pass the bound.
  if (index < 0 || static_cast<size_t>(index) + size > w.extra.size()) {
    *ok = false;
    return 0;
  }
  if (size == sizeof(LONG_PTR)) {
    LONG_PTR v;
    // The offset can be any byte position, so the value is copied out with memcpy and not read
    // through a possibly misaligned pointer.
    std::memcpy(&v, w.extra.data() + index, sizeof v);
    return v;
  }
  LONG v;
  std::memcpy(&v, w.extra.data() + index, sizeof v);
  return v;
}

// Mirrors readLongLocked index by index, and a new index has to be added to both. The result is
// false only for an index that names no field and lies outside the extra bytes.
bool writeLongLocked(WindowObject& w, int index, LONG_PTR value, size_t size) {
  switch (index) {
    case GWLP_WNDPROC: w.proc = reinterpret_cast<WNDPROC>(value); return true;
    case GWLP_HINSTANCE: w.instance = reinterpret_cast<HINSTANCE>(value); return true;
    case GWLP_HWNDPARENT:
      if (!(w.style & WS_CHILD)) w.owner = reinterpret_cast<HWND>(value);
      return true;
    case GWLP_ID: w.id = value; return true;
    case GWL_STYLE: w.style = static_cast<DWORD>(value); return true;
    case GWL_EXSTYLE: w.exStyle = static_cast<DWORD>(value); return true;
    case GWLP_USERDATA: w.userData = value; return true;
    default: break;
  }
  if (index < 0 || static_cast<size_t>(index) + size > w.extra.size()) return false;
  if (size == sizeof(LONG_PTR)) {
    std::memcpy(w.extra.data() + index, &value, sizeof value);
  } else {
    // The 32-bit form stores just the low four bytes, leaving the neighbouring extra bytes as they
    // were.
    const LONG v = static_cast<LONG>(value);
    std::memcpy(w.extra.data() + index, &v, sizeof v);
  }
  return true;
}

// Serves both the pointer-sized and the 32-bit getters; size tells which one called. A return of 0
// can be a stored zero as well as an error.
LONG_PTR getLong(HWND hwnd, int index, size_t size) {
  DispatchLock g;
  WindowObject* w = liveOrError(hwnd);
  if (!w) return 0;
  // A procedure address is 64 bits wide and would be cut in half by the LONG functions, so they
  // refuse this index.
  if (size == sizeof(LONG) && index == GWLP_WNDPROC) {
    setError(ERROR_INVALID_INDEX);
    return 0;
  }
  bool ok;
  LONG_PTR v = readLongLocked(*w, index, size, &ok);
  if (!ok) setError(ERROR_INVALID_INDEX);
  return v;
}

LONG_PTR setLong(HWND hwnd, int index, LONG_PTR value, size_t size) {
  DispatchLock g;
  WindowObject* w = liveOrError(hwnd);
  if (!w) return 0;
  if (size == sizeof(LONG) && index == GWLP_WNDPROC) {
    setError(ERROR_INVALID_INDEX);
    return 0;
  }
  bool ok;
  // The old value is read first, both because it is the return value and because the read checks
  // the index before anything is written.
  const LONG_PTR previous = readLongLocked(*w, index, size, &ok);
  if (!ok || !writeLongLocked(*w, index, value, size)) {
    setError(ERROR_INVALID_INDEX);
    return 0;
  }
  return previous;
}

// Windows to destroy with hwnd: its children and the windows it owns.
std::vector<HWND> dependantsLocked(HWND hwnd) {
  // Returns handles, not pointers or iterators: DestroyWindow goes through them with the lock
  // released and removes entries from the table as it goes.
  std::vector<HWND> out;
  for (auto& [k, w] : windowsLocked())
    if (((w->style & WS_CHILD) ? w->parent : w->owner) == hwnd) out.push_back(w->hwnd);
  return out;
}

// Cuts every tie to the window: its place in the class count, its timers, its thread's capture and
// focus, and both of its menus, which the window owns. It sends no messages, so callers do that
// first if the procedure is to hear of it.
void removeWindowLocked(WindowObject& w) {
  if (w.windowClass) --w.windowClass->windows;
  if (ThreadQueue* q = queueOfThreadLocked(w.threadId)) {
    dropWindowTimersLocked(*q, w.hwnd);
    if (q->capture == w.hwnd) q->capture = nullptr;
    if (q->focus == w.hwnd) q->focus = nullptr;
  }
  if (w.systemMenu) destroyMenuLocked(w.systemMenu);
  if (w.menuBar) destroyMenuLocked(w.menuBar);
  w.systemMenu = w.menuBar = nullptr;
  // This must come last. The table may hold the last reference to the object, in which case w is
  // gone after the erase.
  windowsLocked().erase(key(w.hwnd));
}

// Creation enters the window in the table under the lock, then runs WM_NCCREATE, WM_CREATE,
// WM_SIZE and WM_MOVE without it, and shows the window at the end. The procedure may refuse or
// destroy the window at any of these steps, so the handle is looked up again and nullptr is
// returned if it is gone.
HWND createWindow(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  ThreadQueue& q = currentQueue();
  const bool messageOnly = parent == HWND_MESSAGE;
  // A parent of HWND_MESSAGE overrides WS_CHILD: such a window is neither child nor owned, and it
  // is not shown later on.
  const bool child = (style & WS_CHILD) != 0 && !messageOnly;
  HWND hwnd;
  std::u16string classText;
  {
    DispatchLock g;
    std::shared_ptr<WindowClass> c = findClassLocked(className);
    if (!c) {
      setError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (child && !parent) {
      setError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (parent && !messageOnly && !liveWindowLocked(parent)) {
      setError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_shared<WindowObject>();
    hwnd = reinterpret_cast<HWND>(g_nextWindow);
    g_nextWindow += 2;
    w->hwnd = hwnd;
    w->threadId = q.threadId;
    w->windowClass = c;
    w->proc = c->proc;
    w->messageOnly = messageOnly;
    // WS_VISIBLE is held back until the ShowWindow call below. Set here, that call would see no
    // change from hidden to shown, and would neither send WM_SHOWWINDOW nor mark the client area
    // for painting.
    w->style = style & ~WS_VISIBLE;
    if (messageOnly) w->style &= ~(WS_CHILD | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->instance = instance;
    if (child) {
      w->parent = parent;
      // For a child the menu parameter carries the control id. It is stored as a number and must
      // not reach menuBar, which is destroyed along with the window.
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
      w->owner = messageOnly ? nullptr : parent;
      w->menuBar = menu;
    }
    // Default places: a cascade origin and a fixed size for top-level windows, 0 for children.
    const int defaultPos = child ? 0 : 100;
    const int left = defaultCoordinate(x, defaultPos);
    // When x is CW_USEDEFAULT, y is ignored, and likewise cy when cx is. A top-level window with x
    // = CW_USEDEFAULT and y = 50 lands at 100,100, and a default cx gives 800 by 600 whatever cy
    // says.
    const int top = x == CW_USEDEFAULT ? defaultPos : y;
    const int w0 = defaultCoordinate(cx, child ? 0 : 800);
    const int h0 = cx == CW_USEDEFAULT ? (child ? 0 : 600) : cy;
    w->rect = RECT{left, top, left + std::max(0, w0), top + std::max(0, h0)};
    w->extra.assign(static_cast<size_t>(c->windowExtra), 0);
    // A copy, because the creation messages below run without the lock and point to this text.
    classText = c->name;
    ++c->windows;
    // From here on the handle is live. It has to be in the table before the first message, since
    // callWindow finds the procedure there.
    windowsLocked()[key(hwnd)] = w;
  }
  // The procedure sees the caller's own arguments, so the style still includes WS_VISIBLE and a
  // position may still be CW_USEDEFAULT. The structure lists height before width and y before x.
  CREATESTRUCTW cs{param,      instance,          menu,   parent, cy, cx, y, x, static_cast<LONG>(style),
                   windowName, classText.c_str(), exStyle};
  // A zero result cancels creation at a stage before WM_CREATE, so the window gets WM_NCDESTROY
  // alone and no WM_DESTROY. It is looked up again because the procedure may already have removed
  // it.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    DispatchLock g;
    if (WindowObject* w = liveWindowLocked(hwnd)) removeWindowLocked(*w);
    return nullptr;
  }
  // By now the procedure may have created children or other state, so failure here takes the full
  // DestroyWindow path, with WM_DESTROY included.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  sendSizeAndMove(hwnd, SIZE_RESTORED);
  // WS_MAXIMIZE wins if both bits are given. A window created hidden only records the state, so
  // that a later SW_SHOW, which keeps the state, brings it up minimised or maximised.
  if (!messageOnly && (style & (WS_MAXIMIZE | WS_MINIMIZE))) {
    const int state = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWMINIMIZED;
    if (style & WS_VISIBLE) {
      ShowWindow(hwnd, state);
    } else {
      DispatchLock g;
      if (WindowObject* w = liveWindowLocked(hwnd)) w->showState = state;
    }
  } else if (!messageOnly && (style & WS_VISIBLE)) {
    ShowWindow(hwnd, SW_SHOW);
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

}  // namespace

// Finds a window that is still in the table, which includes one in the middle of DestroyWindow.
// The raw pointer may dangle as soon as the lock is released, so look the handle up again after
// sending any message.
WindowObject* liveWindowLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = windowsLocked().find(key(hwnd));
  return it != windowsLocked().end() ? it->second.get() : nullptr;
}

// Follows the window filter of GetMessage: null accepts every message, -1 accepts only those with
// no window, and a handle accepts that window and its descendants.
bool windowMatchesFilterLocked(HWND filter, HWND target) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return target == nullptr;
  return target == filter || isChildLocked(filter, target);
}

// Picks the oldest window of the thread that is visible, has something to paint and passes the
// filter. Nothing is cleared here, so the same window is returned again until its update region is
// validated.
HWND windowToPaintLocked(DWORD threadId, HWND filter) {
  for (auto& [k, w] : windowsLocked()) {
    if (w->threadId != threadId || IsRectEmpty(&w->update) || !visibleLocked(*w)) continue;
    if (windowMatchesFilterLocked(filter, w->hwnd)) return w->hwnd;
  }
  return nullptr;
}

// Runs the window's current procedure, including one put in place by subclassing. The procedure is
// read under the lock and called outside it, so it can use the rest of the API freely.
LRESULT callWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<WindowObject> keep;  // the object outlives a DestroyWindow inside the call
  WNDPROC proc = nullptr;
  {
    DispatchLock g;
    auto it = windowsLocked().find(key(hwnd));
    if (it != windowsLocked().end()) {
      keep = it->second;
      proc = keep->proc;
      if (message == WM_PAINT) ++keep->counters.paints;
    }
  }
  if (!keep) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Works in two passes because removal erases from the map being walked. The procedures are not
// called, so these windows see neither WM_DESTROY nor WM_NCDESTROY.
void forgetThreadWindowsLocked(DWORD threadId) {
  std::vector<WindowObject*> doomed;
  for (auto& [k, w] : windowsLocked())
    if (w->threadId == threadId) doomed.push_back(w.get());
  for (WindowObject* w : doomed) removeWindowLocked(*w);
}

WindowCounters windowCounters(HWND hwnd) {
  DispatchLock g;
  WindowObject* w = liveWindowLocked(hwnd);
  if (!w) return WindowCounters{};
  WindowCounters c = w->counters;
  // Derived at the time of the call from the update rectangle, unlike the counters, which are
  // running totals.
  c.needsPaint = !IsRectEmpty(&w->update);
  return c;
}

// A threadId of 0 stands for all threads.
std::vector<HWND> threadWindows(DWORD threadId) {
  DispatchLock g;
  std::vector<HWND> out;
  for (auto& [k, w] : windowsLocked())
    if (threadId == 0 || w->threadId == threadId) out.push_back(w->hwnd);
  return out;
}

// Direct children only, without those already being destroyed.
std::vector<HWND> childWindows(HWND parent) {
  DispatchLock g;
  std::vector<HWND> out;
  for (auto& [k, w] : windowsLocked())
    if ((w->style & WS_CHILD) && w->parent == parent && !w->destroying) out.push_back(w->hwnd);
  return out;
}

}  // namespace win32

using win32::DispatchLock;
using win32::WindowObject;

// ---------------------------------------------------------------------------------------
// Classes.

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // cbSize must match exactly, which catches a structure that was not filled in. The name has to
  // be text, because atoms are given out by registration. A menu given as a resource id is
  // registered as an empty menu name.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return win32::registerClass(*wc, wc->lpszClassName,
                              wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName) ? wc->lpszMenuName : u"");
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Both name fields stay null here; the widened names go to registerClass as separate arguments.
  // Classes from the A and W functions land in the same table, so either kind can be created by
  // either CreateWindowEx.
  WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style,   wc->lpfnWndProc,   wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                wc->hIcon,           wc->hCursor, wc->hbrBackground, nullptr,        nullptr,        wc->hIconSm};
  const std::u16string menu =
      wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName) ? win32::wideText(wc->lpszMenuName) : u"";
  return win32::registerClass(w, win32::wideText(wc->lpszClassName), menu);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure has no size and no small icon, so these are filled in, and the remaining
  // checks are left to RegisterClassExW.
  WNDCLASSEXW w{sizeof(WNDCLASSEXW), wc->style,   wc->lpfnWndProc,   wc->cbClsExtra,   wc->cbWndExtra,    wc->hInstance,
                wc->hIcon,           wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&w);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA a{sizeof(WNDCLASSEXA), wc->style,   wc->lpfnWndProc,   wc->cbClsExtra,   wc->cbWndExtra,    wc->hInstance,
                wc->hIcon,           wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExA(&a);
}

// The instance is ignored: a class is identified by its name or atom alone.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) { return win32::unregisterClass(className); }

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::u16string store;
  return win32::unregisterClass(win32::wideClassName(className, &store));
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DispatchLock g;
  std::shared_ptr<win32::WindowClass> c = win32::findClassLocked(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The name pointers stay valid while the class is registered.
  *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style,    c->proc,   c->classExtra, c->windowExtra,
                    c->instance,         c->icon,     c->cursor, c->background, c->menuName.c_str(),
                    c->name.c_str(),     c->iconSmall};
  // The atom doubles as the success value, as it is non-zero for a registered class.
  return c->atom;
}

// Cuts the name to fit and always terminates it once the arguments are valid: a 10-character name
// in a buffer of 5 yields 4 characters and returns 4.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  const std::u16string& name = w->windowClass->name;
  const int n = std::min<int>(static_cast<int>(name.size()), size - 1);
  std::copy(name.begin(), name.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

// ---------------------------------------------------------------------------------------
// Windows.

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return win32::createWindow(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  std::u16string classStore;
  const std::u16string name = win32::wideText(windowName);
  // A null title stays null and does not become an empty string, so CREATESTRUCTW shows the
  // procedure what the caller passed. The two local strings must live until createWindow returns.
  return win32::createWindow(exStyle, win32::wideClassName(className, &classStore), windowName ? name.c_str() : nullptr,
                             style, x, y, width, height, parent, menu, instance, param);
}

// The order is WM_CAPTURECHANGED if the window had the capture, WM_DESTROY, then the children and
// owned windows, and last WM_NCDESTROY. The window stays in the table until the end, so its handle
// works in all of these handlers. Only the thread that created the window may destroy it.
BOOL DestroyWindow(HWND hwnd) {
  bool hadCapture = false;
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return FALSE;
    if (w->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A procedure may call DestroyWindow again from its WM_DESTROY handler. The flag makes that
    // inner call succeed at once, so the messages are not sent twice.
    if (w->destroying) return TRUE;
    w->destroying = true;
    w->style &= ~WS_VISIBLE;
    if (win32::ThreadQueue* q = win32::queueOfThreadLocked(w->threadId)) {
      hadCapture = q->capture == hwnd;
      if (hadCapture) q->capture = nullptr;
      if (q->focus == hwnd) q->focus = nullptr;
    }
  }
  if (hadCapture) SendMessageW(hwnd, WM_CAPTURECHANGED, 0, 0);
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> dependants;
  {
    DispatchLock g;
    // Collected after WM_DESTROY, so windows that the handler destroyed or created are taken into
    // account.
    dependants = win32::dependantsLocked(hwnd);
  }
  const DWORD self = GetCurrentThreadId();
  for (HWND d : dependants) {
    DWORD owner = 0;
    {
      DispatchLock g;
      // Destroying one dependant can take a later one in the list with it. Its owner then stays 0
      // and it is skipped.
      if (WindowObject* w = win32::liveWindowLocked(d)) owner = w->threadId;
    }
    if (owner == self) {
      DestroyWindow(d);
    } else if (owner != 0) {
      // A window of another thread cannot be destroyed from here; it goes without messages.
      DispatchLock g;
      if (WindowObject* w = win32::liveWindowLocked(d)) win32::removeWindowLocked(*w);
    }
  }
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  DispatchLock g;
  // Looked up afresh because the WM_NCDESTROY handler ran without the lock and the pointer from
  // the start may be stale.
  if (WindowObject* w = win32::liveWindowLocked(hwnd)) win32::removeWindowLocked(*w);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  DispatchLock g;
  return win32::liveWindowLocked(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  DispatchLock g;
  WindowObject* w = win32::liveWindowLocked(hwnd);
  return w && win32::visibleLocked(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  DispatchLock g;
  WindowObject* w = win32::liveWindowLocked(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  // No message goes out when nothing changed. With enable TRUE, !enable is false, which equals
  // wasDisabled for a window that was already enabled. The return value is the earlier disabled
  // state and not a sign of success.
  if (wasDisabled == !enable) return wasDisabled;
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  DispatchLock g;
  return win32::isChildLocked(parent, hwnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return nullptr;
  // A top-level window reports its owner here, so a non-null result does not prove that hwnd is a
  // child.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return 0;
  // Every window in the table belongs to this process, so the process id does not depend on the
  // handle.
  if (processId) *processId = GetCurrentProcessId();
  return w->threadId;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return win32::getLong(hwnd, index, sizeof(LONG_PTR)); }
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return win32::getLong(hwnd, index, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  return win32::setLong(hwnd, index, value, sizeof(LONG_PTR));
}
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  return win32::setLong(hwnd, index, value, sizeof(LONG_PTR));
}
// The 32-bit forms read and write four extra bytes and return the low half of wider fields such as
// the user data.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(win32::getLong(hwnd, index, sizeof(LONG))); }
LONG GetWindowLongA(HWND hwnd, int index) { return GetWindowLongW(hwnd, index); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(win32::setLong(hwnd, index, value, sizeof(LONG)));
}
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return SetWindowLongW(hwnd, index, value); }

// Calls the given procedure directly, without looking at the one stored in the window. A
// subclassing procedure uses this to pass messages on to the one that SetWindowLongPtr returned.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return proc(hwnd, message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(proc, hwnd, message, wParam, lParam);
}

// Default handling, and the place where several messages are turned into others. Each case holds
// the lock only while it reads or writes the window and releases it before sending anything on.
// Messages not listed return 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      DispatchLock g;
      WindowObject* w = win32::liveWindowLocked(hwnd);
      // The title is stored here and not by createWindow, so a procedure that handles WM_NCCREATE
      // without calling this function starts with no text. Returning TRUE lets creation continue.
      if (w && cs && cs->lpszName) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT: {
      DispatchLock g;
      WindowObject* w = win32::liveWindowLocked(hwnd);
      if (!w) return FALSE;
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      w->text = text ? std::u16string(text) : std::u16string();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      // wParam is the buffer size with the terminator. Zero has to be refused first, since wParam
      // - 1 would wrap round to a huge count. With wParam 5 and a text of 8, four characters and
      // the terminator are written.
      if (!buffer || wParam == 0) return 0;
      DispatchLock g;
      WindowObject* w = win32::liveWindowLocked(hwnd);
      const size_t n = w ? std::min<size_t>(w->text.size(), wParam - 1) : 0;
      if (w) std::copy(w->text.begin(), w->text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      DispatchLock g;
      WindowObject* w = win32::liveWindowLocked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    // Clears the update region even though nothing is drawn. Otherwise windowToPaintLocked would
    // pick this window again and again.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_ERASEBKGND: {
      DispatchLock g;
      WindowObject* w = win32::liveWindowLocked(hwnd);
      return w && w->windowClass->background ? 1 : 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      RECT client{};
      POINT origin{};
      int state = SW_SHOWNORMAL;
      {
        DispatchLock g;
        WindowObject* w = win32::liveWindowLocked(hwnd);
        if (!w || !wp) return 0;
        client = win32::clientRectOf(*w);
        const RECT f = win32::frameOf(*w);
        origin = POINT{w->rect.left + f.left, w->rect.top + f.top};
        state = w->showState;
      }
      // WM_MOVE and WM_SIZE come from here after SetWindowPos, so a procedure that handles
      // WM_WINDOWPOSCHANGED itself does not get them. SetWindowPos adds the two flags when
      // position or size did not change, which suppresses the matching message.
      if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      if (!(wp->flags & SWP_NOSIZE))
        SendMessageW(hwnd, WM_SIZE, win32::sizeKindOf(state), MAKELPARAM(client.right, client.bottom));
      return 0;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command for itself, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0u) {
        case SC_CLOSE: {
          bool enabled;
          {
            DispatchLock g;
            WindowObject* w = win32::liveWindowLocked(hwnd);
            // Closing is blocked by CS_NOCLOSE or by a disabled close item in the system menu. A
            // window without a system menu object counts as having the item enabled.
            enabled = w && !(w->windowClass->style & CS_NOCLOSE) &&
                      (!w->systemMenu || win32::menuCommandEnabledLocked(w->systemMenu, SC_CLOSE));
          }
          if (enabled) SendMessageW(hwnd, WM_CLOSE, 0, 0);
          return 0;
        }
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      HWND parent = nullptr;
      {
        DispatchLock g;
        WindowObject* w = win32::liveWindowLocked(hwnd);
        if (w && (w->style & WS_CHILD)) parent = w->parent;
      }
      // A child passes the wheel to its parent, whose own default handling passes it further,
      // until a procedure handles it or a top-level window is reached.
      return parent ? SendMessageW(parent, message, wParam, lParam) : 0;
    }
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    default: return 0;
  }
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  // Tested up front so that a bad handle sets the error. The text itself travels as WM_SETTEXT,
  // which lets the procedure change or refuse it.
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  const std::u16string wide = win32::wideText(text);
  return SetWindowTextW(hwnd, text ? wide.c_str() : nullptr);
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  DWORD owner = 0;
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) {
      // The buffer is terminated on failure too, so a caller that ignores the result still reads
      // an empty string.
      buffer[0] = 0;
      return 0;
    }
    owner = w->threadId;
    if (owner != GetCurrentThreadId()) {
      // As on Windows, the text of another thread's window is read without a message.
      const int n = std::min<int>(static_cast<int>(w->text.size()), size - 1);
      std::copy(w->text.begin(), w->text.begin() + n, buffer);
      buffer[n] = 0;
      return n;
    }
  }
  // For a window of the calling thread the procedure answers, and it may return a text other than
  // the stored one.
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int length = GetWindowTextLengthW(hwnd);
  // One unit more than the length, for the terminator that GetWindowTextW writes.
  std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(hwnd, wide.data(), length + 1);
  // The procedure may deliver less than it announced, so the string is cut at the first null
  // before conversion. The size limit then applies to the narrowed text and not to the UTF-16
  // length.
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  const std::string text = win32::narrowText(wide);
  const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

int GetWindowTextLengthW(HWND hwnd) {
  DWORD owner = 0;
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return 0;
    owner = w->threadId;
    if (owner != GetCurrentThreadId()) return static_cast<int>(w->text.size());
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------------------
// Showing and geometry.

BOOL ShowWindow(HWND hwnd, int command) {
  // The new state is worked out first, WM_SHOWWINDOW is sent while the style still has its old
  // value, and only then is the change stored. The result tells whether the window was visible
  // before, so FALSE is the normal answer when showing a hidden window.
  bool wasVisible, nowVisible;
  int oldState, newState;
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    if (w->messageOnly) return FALSE;
    oldState = newState = w->showState;
    switch (command) {
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE: newState = SW_SHOWMINIMIZED; break;
      case SW_SHOWMAXIMIZED: newState = SW_SHOWMAXIMIZED; break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT: newState = SW_SHOWNORMAL; break;
      // Other commands, among them SW_SHOW and SW_HIDE, affect visibility alone and keep the
      // minimised or maximised state.
      default: break;
    }
    nowVisible = command != SW_HIDE;
  }
  if (nowVisible != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
  {
    DispatchLock g;
    WindowObject* w = win32::liveWindowLocked(hwnd);
    if (!w) return wasVisible;
    if (nowVisible)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    w->showState = newState;
    // Both bits are rebuilt from showState, so they agree with what IsIconic and IsZoomed report
    // and are not left set together.
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (newState == SW_SHOWMINIMIZED) w->style |= WS_MINIMIZE;
    if (newState == SW_SHOWMAXIMIZED) w->style |= WS_MAXIMIZE;
    // A window that becomes visible needs painting and erasing in full; one that was already
    // visible keeps the update region it has.
    if (nowVisible && !wasVisible) win32::invalidateLocked(*w, nullptr, true);
  }
  if (newState != oldState) win32::sendSizeAndMove(hwnd, win32::sizeKindOf(newState));
  win32::notifyWaiters();
  return wasVisible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  DispatchLock g;
  WindowObject* w = win32::liveWindowLocked(hwnd);
  return w && w->showState == SW_SHOWMINIMIZED ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  DispatchLock g;
  WindowObject* w = win32::liveWindowLocked(hwnd);
  return w && w->showState == SW_SHOWMAXIMIZED ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  *rect = win32::clientRectOf(*w);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  *rect = w->rect;
  // A child's rect is stored relative to the parent's client area, so the parent's client origin
  // is added: 10,20 in a parent whose client starts at 108,131 is reported as 118,151.
  if ((w->style & WS_CHILD) && w->parent) {
    if (WindowObject* parent = win32::liveWindowLocked(w->parent)) {
      const POINT o = win32::clientOriginLocked(*parent);
      OffsetRect(rect, o.x, o.y);
    }
  }
  return TRUE;
}

// Runs in three steps: WM_WINDOWPOSCHANGING offers the new placement to the procedure, the result
// is stored under the lock, and WM_WINDOWPOSCHANGED reports it. The procedure may edit wp in the
// first step, so everything after it reads wp and not the arguments.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return FALSE;
    // With SWP_NOMOVE or SWP_NOSIZE the caller's numbers mean nothing. The current ones replace
    // them, so the messages carry real values and storing wp leaves that part as it was.
    if (flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = win32::width(w->rect);
      wp.cy = win32::height(w->rect);
    }
  }
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return FALSE;
    const bool moved = wp.x != w->rect.left || wp.y != w->rect.top;
    const bool sized = std::max(0, wp.cx) != win32::width(w->rect) || std::max(0, wp.cy) != win32::height(w->rect);
    // Flags a part that stayed the same even if the caller asked for a change, so that the default
    // WM_WINDOWPOSCHANGED handling reports real changes only.
    if (!moved) wp.flags |= SWP_NOMOVE;
    if (!sized) wp.flags |= SWP_NOSIZE;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    w->rect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    if ((wp.flags & SWP_SHOWWINDOW) && !w->messageOnly) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    const bool visible = (w->style & WS_VISIBLE) != 0;
    // Only classes with CS_HREDRAW or CS_VREDRAW are repainted in full after a size change, and
    // either style reacts to a change in either direction. A plain move invalidates nothing.
    const bool redrawAll = sized && (w->windowClass->style & (CS_HREDRAW | CS_VREDRAW));
    if (visible && (!wasVisible || redrawAll) && !(wp.flags & SWP_NOREDRAW)) win32::invalidateLocked(*w, nullptr, true);
  }
  win32::notifyWaiters();
  // Sent after the new rectangle is stored, because DefWindowProcW reads the geometry from the
  // window again.
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// The reverse of clientRectOf, built on the same frameOf: a client area of {0,0,784,561} with
// thick frame and caption becomes {-8,-31,792,569}, which is 800 by 600.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT f = win32::frameOf(style, exStyle, menu != FALSE);
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point) return FALSE;
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  const POINT o = win32::clientOriginLocked(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point) return FALSE;
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  const POINT o = win32::clientOriginLocked(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// A null window stands for the screen, whose origin is 0,0. Points are shifted by the difference
// of the two client origins: from a window at 108,131 to the screen, 5,5 becomes 113,136. The
// return value packs both offsets, so 0 can mean equal origins as well as failure.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  DispatchLock g;
  POINT a{0, 0}, b{0, 0};
  if (from) {
    WindowObject* w = win32::liveOrError(from);
    if (!w) return 0;
    a = win32::clientOriginLocked(*w);
  }
  if (to) {
    WindowObject* w = win32::liveOrError(to);
    if (!w) return 0;
    b = win32::clientOriginLocked(*w);
  }
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(dx, dy);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  placement->showCmd = static_cast<UINT>(w->showState);  // as on Windows, also for a hidden window
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  // ShowWindow changes the state without touching rect, so rect serves as the normal position for
  // a minimised or maximised window as well.
  placement->rcNormalPosition = w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT& r = placement->rcNormalPosition;
  if (!SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE))
    return FALSE;
  // Applied after the move. showCmd is used as it stands, so a structure left zeroed apart from
  // its length and position hides the window, 0 being SW_HIDE.
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

// The border, caption, edge and menu sizes repeat the numbers in frameOf. Change them together, or
// programs that compute window sizes from these metrics will disagree with the real client area.
// Unknown indices give 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return win32::kScreenWidth;
    case SM_CYSCREEN: return win32::kScreenHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CYCAPTION: return 23;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return 8;
    case SM_CYMENU: return 20;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CMONITORS: return static_cast<int>(win32::monitors().size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    // The client area of a maximised window on the primary monitor.
    case SM_CXFULLSCREEN: return win32::kScreenWidth;
    case SM_CYFULLSCREEN: return win32::kScreenHeight - 23;
    default: return 0;
  }
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // A system cursor is named by a number of at most 16 bits in place of a string pointer. That
  // number itself becomes the handle, so nothing is allocated.
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Only the system's cursors (an id, no module) exist.
  if (instance || id == 0 || id > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(id);
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  DispatchLock g;
  *point = win32::cursorPositionLocked();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  DispatchLock g;
  // The position is kept on the screen: x = -5 becomes 0, and an x past the right edge becomes
  // kScreenWidth - 1.
  win32::setCursorPositionLocked(
      POINT{std::clamp(x, 0, win32::kScreenWidth - 1), std::clamp(y, 0, win32::kScreenHeight - 1)});
  return TRUE;
}

// ---------------------------------------------------------------------------------------
// Painting requests.

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  {
    DispatchLock g;
    if (!hwnd) {  // every window
      for (auto& [k, w] : win32::windowsLocked()) win32::invalidateLocked(*w, nullptr, erase != FALSE);
    } else {
      WindowObject* w = win32::liveOrError(hwnd);
      if (!w) return FALSE;
      // Counts requests for this one window, even when the rectangle is clipped to nothing. The
      // call with a null window above does not raise it.
      ++w->counters.invalidations;
      win32::invalidateLocked(*w, rect, erase != FALSE);
    }
  }
  win32::notifyWaiters();
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  // The update region is kept as its bounding rectangle: it is validated when covered.
  RECT covered;
  // The union equals rect exactly when rect contains the whole update area. For an update of
  // {10,10,20,20}, {0,0,50,50} clears it, while {0,0,15,50} gives the union {0,0,20,50} and leaves
  // it whole. A partial validation therefore leads to painting too much and not too little.
  if (!rect || (UnionRect(&covered, rect, &w->update) && EqualRect(&covered, rect))) {
    SetRectEmpty(&w->update);
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  DispatchLock g;
  WindowObject* w = win32::liveOrError(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->update;
  // Only reports the region; it stays pending until ValidateRect clears it.
  return IsRectEmpty(&w->update) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    DispatchLock g;
    WindowObject* w = win32::liveOrError(hwnd);
    if (!w) return FALSE;
    ++w->counters.updates;
    paint = !IsRectEmpty(&w->update) && win32::visibleLocked(*w);
  }
  // Paints at once by sending WM_PAINT and not waiting for the message loop. A hidden window, or
  // one with nothing to update, is left alone and the call still succeeds.
  if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// ---------------------------------------------------------------------------------------
// Capture and focus.

HWND SetCapture(HWND hwnd) {
  win32::ThreadQueue& q = win32::currentQueue();
  HWND previous;
  {
    DispatchLock g;
    if (!win32::liveOrError(hwnd)) return nullptr;
    previous = q.capture;
    q.capture = hwnd;
  }
  // The old holder is told only when the capture really moves to another window, and by then
  // GetCapture on this thread returns the new one.
  if (previous && previous != hwnd) SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

HWND GetCapture() {
  win32::ThreadQueue& q = win32::currentQueue();
  DispatchLock g;
  return q.capture;
}

BOOL ReleaseCapture() {
  win32::ThreadQueue& q = win32::currentQueue();
  HWND previous;
  {
    DispatchLock g;
    previous = q.capture;
    // Cleared before the message goes out, so a WM_CAPTURECHANGED handler that calls
    // ReleaseCapture again finds nothing to release and the calls do not recurse.
    q.capture = nullptr;
  }
  if (previous) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  win32::ThreadQueue& q = win32::currentQueue();
  HWND previous;
  {
    DispatchLock g;
    if (hwnd) {
      WindowObject* w = win32::liveOrError(hwnd);
      if (!w) return nullptr;
      // Focus belongs to a thread's queue, so only a window of the calling thread can take it. A
      // null hwnd skips these checks and just removes the focus.
      if (w->threadId != q.threadId) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
    }
    previous = q.focus;
    q.focus = hwnd;
  }
  if (previous == hwnd) return previous;
  // The queue already names the new window when the old one hears of its loss, and the loss is
  // sent before the gain. Each message carries the other window in wParam.
  if (previous) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  win32::ThreadQueue& q = win32::currentQueue();
  DispatchLock g;
  return q.focus;
}

// ---------------------------------------------------------------------------------------
// Rectangles.

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

// A null rectangle and one with swapped edges count as empty too. Right and bottom are exclusive,
// so equal edges enclose nothing.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Each side moves by the amount, so the width grows by 2 * dx. Negative values shrink the
  // rectangle and can turn it inside out, which IsRectEmpty reports as empty.
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT p) {
  // The left and top edges are inside, the right and bottom are not: {0,0,10,10} contains 9,9 but
  // not 10,10, so adjoining rectangles do not share a point.
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local so that dst may be the same object as a or b. Rectangles that merely touch,
  // such as {0,0,10,10} and {10,0,20,10}, have no area in common and give an empty result.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  // An empty rectangle is left out of the union. If it were not, adding {50,50,60,60} to a cleared
  // update region of {0,0,0,0} would give {0,0,60,60} in place of the small rectangle.
  if (IsRectEmpty(a)) {
    *dst = *b;
  } else if (IsRectEmpty(b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}
