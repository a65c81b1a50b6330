// Window classes, creation and destruction, procedures and subclassing, window data,
// geometry, painting requests, menus, capture and focus.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/tests/window_test_support.h"
#include "platform/win32/windows.h"

namespace {

using win32test::contains;
using win32test::createRecordingWindow;
using win32test::Recorder;

// Checks window behaviour by creating real window objects, acting on them and comparing the
// messages their procedure received with the state the calls report. Most windows use a recording
// procedure whose log is found through the window's user data; an optional handler in that log can
// answer a message before default handling. Sent messages are in the log when the call returns,
// while paint requests wait for the message loop or UpdateWindow. Tests clear the log before the
// step they measure, and each log must outlive the windows that write to it.
LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Zeroing the record leaves the fields not set here null, and cbSize has to be filled in because
// it tells the call which version of the record it gets. Returns 0 when registration is refused.
ATOM registerPlain(LPCWSTR name, UINT style = 0, int extra = 0) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = plainProc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc);
}

TEST(WindowClass, RegisteredOnceAndFoundByNameOrAtom) {
  const ATOM atom = registerPlain(u"TkWindowTestClass");
  ASSERT_NE(atom, 0);
  EXPECT_EQ(registerPlain(u"tkwindowtestCLASS"), 0);  // names compare without case
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  // An atom can stand in the place of the class name. This window and the next use the same class,
  // found in two ways.
  HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), u"a", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND byName =
      CreateWindowExA(0, "TKWINDOWTESTCLASS", "b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(byAtom, nullptr);
  ASSERT_NE(byName, nullptr);
  WCHAR name[64];
  // The name comes back with its 17 characters spelled as registered, not as written in the
  // creation call.
  EXPECT_EQ(GetClassNameW(byName, name, 64), 17);
  EXPECT_EQ(std::u16string(name), u"TkWindowTestClass");

  // A class cannot be removed while windows of it exist, so both are destroyed before the second
  // attempt.
  EXPECT_FALSE(UnregisterClassW(u"TkWindowTestClass", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(byAtom);
  DestroyWindow(byName);
  EXPECT_TRUE(UnregisterClassA("TkWindowTestClass", nullptr));
  EXPECT_EQ(CreateWindowExW(0, u"TkWindowTestClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(WindowLifetime, CreationAndDestructionSendTheirMessagesInOrder) {
  Recorder parentLog, childLog;
  HWND parent = createRecordingWindow(&parentLog);
  ASSERT_NE(parent, nullptr);
  const std::vector<UINT> created = parentLog.messages();
  // Stops the test before the four indexed reads below if messages are missing.
  ASSERT_GE(created.size(), 4u);
  EXPECT_EQ(created[0], WM_NCCREATE);
  EXPECT_EQ(created[1], WM_CREATE);
  EXPECT_EQ(created[2], WM_SIZE);
  EXPECT_EQ(created[3], WM_MOVE);
  EXPECT_FALSE(contains(created, WM_SHOWWINDOW));  // not WS_VISIBLE
  // The create record carries the window name and the creation parameter.
  WCHAR text[32];
  // The length is that of "recorded", without the terminating zero.
  EXPECT_EQ(GetWindowTextW(parent, text, 32), 8);
  EXPECT_EQ(std::u16string(text), u"recorded");

  HWND child = createRecordingWindow(&childLog, WS_CHILD | WS_VISIBLE, parent, RECT{5, 5, 55, 45});
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(IsChild(parent, child));
  EXPECT_EQ(GetParent(child), parent);
  // The message follows the child's own WS_VISIBLE style, but IsWindowVisible also looks at the
  // parents.
  EXPECT_TRUE(contains(childLog.messages(), WM_SHOWWINDOW));
  EXPECT_FALSE(IsWindowVisible(child));  // the parent is hidden

  // One log for both, to see the order across the two windows.
  parentLog.clear();
  // The recording procedure finds its log in the user data, so this redirects the child's messages
  // to the parent's log.
  SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&parentLog));
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  std::vector<std::pair<HWND, UINT>> order;
  for (const win32test::Received& r : parentLog.all()) order.emplace_back(r.hwnd, r.message);
  // WM_DESTROY goes to the parent first, WM_NCDESTROY to the child first.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
  // The handle is dead now: destroying and posting fail, and sending answers 0.
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageW(parent, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST(WindowLifetime, CreateRefusedByTheProcedure) {
  Recorder log;
  // A handler that returns a value answers the message itself; nullopt leaves it to the normal
  // handling. Here -1 for WM_CREATE refuses the creation.
  log.handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CREATE) return -1;
    return std::nullopt;
  };
  EXPECT_EQ(createRecordingWindow(&log), nullptr);
  // By WM_CREATE the window already exists, so refusing it runs the full destruction with both
  // messages.
  EXPECT_TRUE(contains(log.messages(), WM_DESTROY));
  EXPECT_TRUE(contains(log.messages(), WM_NCDESTROY));

  Recorder refusedEarly;
  refusedEarly.handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_NCCREATE) return FALSE;
    return std::nullopt;
  };
  EXPECT_EQ(createRecordingWindow(&refusedEarly), nullptr);
  // A refusal at WM_NCCREATE comes earlier: WM_CREATE is never sent, and so neither is its
  // counterpart WM_DESTROY.
  EXPECT_EQ(refusedEarly.messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
  // A child window needs a parent, so this fails whatever the handler would answer.
  EXPECT_EQ(createRecordingWindow(&log, WS_CHILD, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

// A subclass procedure that answers WM_USER itself and passes everything else on.
WNDPROC g_previous = nullptr;
LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 1000 + static_cast<LRESULT>(wParam);
  // Lets the earlier procedure answer first and changes its result: for wParam 5 the handler in
  // the test gives 10, and 11 is returned.
  if (message == WM_USER + 1) return CallWindowProcW(g_previous, hwnd, message, wParam, lParam) + 1;
  return CallWindowProcW(g_previous, hwnd, message, wParam, lParam);
}

TEST(WindowProcedure, SubclassingAndCallingThePreviousProcedure) {
  Recorder log;
  log.handler = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER || m == WM_USER + 1) return static_cast<LRESULT>(w) * 2;
    return std::nullopt;
  };
  HWND h = createRecordingWindow(&log);
  EXPECT_EQ(SendMessageW(h, WM_USER, 21, 0), 42);

  // The swap returns the procedure that was in place. It must be in g_previous before the next
  // message arrives, because subclassProc forwards to it.
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
  EXPECT_EQ(g_previous, &win32test::recordingProc);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &subclassProc);
  log.clear();
  EXPECT_EQ(SendMessageW(h, WM_USER, 21, 0), 1021);  // the subclass answers alone
  // The log stays empty because the subclass did not forward WM_USER.
  EXPECT_EQ(log.count(WM_USER), 0u);
  EXPECT_EQ(SendMessageW(h, WM_USER + 1, 5, 0), 11);  // the old procedure's answer, plus one
  EXPECT_EQ(log.count(WM_USER + 1), 1u);

  // Putting the saved procedure back ends the subclass.
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  EXPECT_EQ(SendMessageW(h, WM_USER, 21, 0), 42);
  // The 32-bit form refuses the procedure index, as on 64-bit Windows.
  EXPECT_EQ(GetWindowLongW(h, GWLP_WNDPROC), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  DestroyWindow(h);
}

TEST(WindowData, UserDataStylesAndExtraBytes) {
  Recorder log;
  HWND h = createRecordingWindow(&log, WS_POPUP);
  // The creation parameter has ended up in the user data, which is how the recording procedure
  // finds its log.
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&log));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)), WS_POPUP);

  struct Case {
    int index;
    bool ok;
  };
  // 16 extra bytes: 8-byte values fit at 0..8, not at 9 or beyond.
  for (const Case& c : {Case{0, true}, Case{8, true}, Case{9, false}, Case{16, false}, Case{-100, false}}) {
    // SetWindowLongPtrW returns the previous value, and 0 can be either that or a failure.
    // Clearing the last error first is the only way to tell them apart.
    SetLastError(0);
    SetWindowLongPtrW(h, c.index, 0x1122334455667788LL);
    EXPECT_EQ(GetLastError() == ERROR_INVALID_INDEX, !c.ok) << c.index;
    EXPECT_EQ(GetWindowLongPtrW(h, c.index), c.ok ? 0x1122334455667788LL : 0) << c.index;
  }
  EXPECT_EQ(SetWindowLongPtrW(h, 8, 7), 0x1122334455667788LL);  // the previous value
  EXPECT_EQ(GetWindowLongW(h, 12), 0);                          // 4-byte reads of the same bytes
  // The 8-byte value 7 is stored with its low half first, so the four bytes at 8 read 7 and those
  // at 12 read 0.
  EXPECT_EQ(GetWindowLongW(h, 8), 7);
  DestroyWindow(h);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowProcedure, DefaultHandlingOfTextCloseAndSystemCommands) {
  Recorder log;
  HWND h = createRecordingWindow(&log);
  EXPECT_TRUE(SetWindowTextA(h, "Tesk Jx \xc3\xa9"));
  // The last letter is one UTF-16 unit but two UTF-8 bytes, so the same text has length 9 here and
  // 10 in the narrow call below.
  EXPECT_EQ(GetWindowTextLengthW(h), 9);
  char text[32];
  EXPECT_EQ(GetWindowTextA(h, text, 32), 10);  // UTF-8 bytes
  EXPECT_STREQ(text, "Tesk Jx \xc3\xa9");
  // Five units hold four characters and the terminating zero.
  WCHAR shortText[5];
  EXPECT_EQ(GetWindowTextW(h, shortText, 5), 4);  // cut to the buffer
  EXPECT_EQ(std::u16string(shortText), u"Tesk");

  // A greyed Close item in the system menu stops SC_CLOSE; WM_CLOSE itself still destroys.
  HMENU system = GetSystemMenu(h, FALSE);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(GetSystemMenu(h, FALSE), system);
  // The return value is the state before the call, so the first call reports enabled and the
  // repeated one greyed.
  EXPECT_EQ(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(log.count(WM_CLOSE), 0u);
  EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  // With the item enabled, the default handling turns the command into WM_CLOSE, and the default
  // for that destroys the window.
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(log.count(WM_CLOSE), 1u);
  EXPECT_FALSE(IsWindow(h));
}

TEST(WindowMenu, ItemStatesByCommandAndPosition) {
  HMENU popup = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 10, u"Ten"));
  ASSERT_TRUE(AppendMenuW(popup, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(sub, MF_STRING | MF_GRAYED, 20, "Twenty"));
  // The submenu handle is passed in the place of the command id, and from here on the submenu
  // belongs to this menu.
  ASSERT_TRUE(AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More"));
  EXPECT_EQ(GetMenuItemCount(popup), 3);
  EXPECT_EQ(GetMenuItemID(popup, 0), 10u);
  EXPECT_EQ(GetMenuItemID(popup, 2), 0xFFFFFFFFu);                                                // a submenu
  EXPECT_EQ(EnableMenuItem(popup, 20, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));  // found below
  // -1 means that no such item was found, in this menu or below it.
  EXPECT_EQ(EnableMenuItem(popup, 99, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(EnableMenuItem(popup, 0, MF_BYPOSITION | MF_DISABLED), MF_ENABLED);
  // Position 0 is the item with command 10, so the change made by position is visible by command
  // too.
  EXPECT_EQ(GetMenuState(popup, 10, MF_BYCOMMAND), static_cast<UINT>(MF_DISABLED));
  EXPECT_EQ(CheckMenuItem(popup, 10, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  WCHAR text[16];
  EXPECT_EQ(GetMenuStringW(popup, 20, text, 16, MF_BYCOMMAND), 6);
  EXPECT_EQ(std::u16string(text), u"Twenty");
  // Removes the separator, the second of the three items.
  EXPECT_TRUE(DeleteMenu(popup, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(popup), 2);
  EXPECT_TRUE(DestroyMenu(popup));
  EXPECT_EQ(GetMenuItemCount(sub), -1);  // destroyed with its parent menu
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

TEST(WindowGeometry, FrameClientAndScreenCoordinatesAgree) {
  struct Case {
    DWORD style;
    DWORD exStyle;
  };
  for (const Case& c : {Case{WS_OVERLAPPEDWINDOW, 0}, Case{WS_POPUP, 0}, Case{WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE},
                        Case{WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW}}) {
    // This is the client area that is wanted: 640 by 480 with its corner at (100, 50).
    // AdjustWindowRectEx grows it by the frame of each style, and the window is created with the
    // grown rectangle. The client area must then come out exactly where it started, whatever the
    // frame.
    RECT r{100, 50, 100 + 640, 50 + 480};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle));
    HWND h = CreateWindowExW(c.exStyle, win32test::recordingClass(), u"", c.style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    RECT client, window;
    GetClientRect(h, &client);
    GetWindowRect(h, &window);
    EXPECT_EQ(client.right, 640) << c.style;
    EXPECT_EQ(client.bottom, 480) << c.style;
    EXPECT_TRUE(EqualRect(&window, &r));
    POINT p{0, 0};
    ClientToScreen(h, &p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    // Converting back must undo the step above and return to the client origin.
    ScreenToClient(h, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    DestroyWindow(h);
  }
}

TEST(WindowGeometry, ChildWindowsAndMappedPoints) {
  Recorder log;
  RECT r{0, 0, 400, 300};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  // The frame adjustment made left and top negative, so the shift subtracts them to put the outer
  // corner exactly at (200, 100).
  OffsetRect(&r, 200 - r.left, 100 - r.top);  // window at (200, 100)
  HWND top = createRecordingWindow(&log, WS_OVERLAPPEDWINDOW, nullptr, r);
  HWND child = createRecordingWindow(&log, WS_CHILD | WS_BORDER, top, RECT{10, 20, 110, 70});
  RECT childWindow;
  GetWindowRect(child, &childWindow);
  // A child's position counts from the parent's client area, not its outer corner: 200 + 8 + 10 =
  // 218 across, and 100 + 8 + 23 + 20 = 151 down.
  EXPECT_EQ(childWindow.left, 200 + 8 + 10);  // parent frame 8, caption 23
  EXPECT_EQ(childWindow.top, 100 + 31 + 20);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, childWindow.left + 1);  // one-pixel border
  POINT q{5, 5};
  MapWindowPoints(child, top, &q, 1);
  // The point moves by the child's position and its border: (5, 5) in the child is (16, 26) in the
  // parent's client area.
  EXPECT_EQ(q.x, 5 + 10 + 1);
  EXPECT_EQ(q.y, 5 + 20 + 1);
  DestroyWindow(top);
}

TEST(WindowGeometry, SetWindowPosLetsTheProcedureChangeTheRecord) {
  Recorder log;
  log.handler = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_WINDOWPOSCHANGING) {
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      // The width means nothing when SWP_NOSIZE is set, so it is left alone then. The record is
      // changed in place, and the move goes on with the new value.
      if (!(wp->flags & SWP_NOSIZE) && wp->cx > 500) wp->cx = 500;  // a maximum width
    }
    return std::nullopt;
  };
  HWND h = createRecordingWindow(&log, WS_POPUP);
  log.clear();
  ASSERT_TRUE(SetWindowPos(h, nullptr, 30, 40, 800, 200, SWP_NOZORDER));
  RECT w;
  GetWindowRect(h, &w);
  EXPECT_EQ(w.left, 30);
  // 800 was asked for, and the handler cut it to 500.
  EXPECT_EQ(w.right - w.left, 500);
  const auto sizes = log.of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  // WM_SIZE carries the client width in the low word and the height in the high word. A plain
  // popup has no frame, so they equal the window's size.
  EXPECT_EQ(LOWORD(sizes[0].lParam), 500);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 200);
  const std::vector<UINT> ids = log.messages();
  EXPECT_EQ(ids.front(), WM_WINDOWPOSCHANGING);
  EXPECT_TRUE(contains(ids, WM_WINDOWPOSCHANGED));
  EXPECT_EQ(log.count(WM_MOVE), 1u);

  // Only a move: no WM_SIZE.
  log.clear();
  // The size is the one the window already has, so only the position changes.
  MoveWindow(h, 0, 0, 500, 200, TRUE);
  EXPECT_EQ(log.count(WM_SIZE), 0u);
  EXPECT_EQ(log.count(WM_MOVE), 1u);
  log.clear();
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOSENDCHANGING);
  EXPECT_EQ(log.count(WM_WINDOWPOSCHANGING), 0u);
  EXPECT_EQ(log.count(WM_SIZE) + log.count(WM_MOVE), 0u);

  WINDOWPLACEMENT placement{};
  // The length field must be filled in before the call.
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(h, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));  // the state, visible or not
  placement.rcNormalPosition = RECT{5, 6, 105, 206};
  placement.showCmd = SW_SHOWNORMAL;
  ASSERT_TRUE(SetWindowPlacement(h, &placement));
  GetWindowRect(h, &w);
  EXPECT_TRUE(EqualRect(&w, &placement.rcNormalPosition));
  // The window was created hidden; the show command in the placement makes it visible.
  EXPECT_TRUE(IsWindowVisible(h));
  DestroyWindow(h);
}

TEST(WindowShow, VisibilityAndMinimizedState) {
  Recorder log;
  HWND h = createRecordingWindow(&log);
  log.clear();
  // ShowWindow returns whether the window was visible before, not whether the call worked.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));  // was hidden
  EXPECT_TRUE(IsWindowVisible(h));
  ASSERT_EQ(log.count(WM_SHOWWINDOW), 1u);
  EXPECT_EQ(log.of(WM_SHOWWINDOW)[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_TRUE(ShowWindow(h, SW_SHOW));  // no change, no message
  EXPECT_EQ(log.count(WM_SHOWWINDOW), 1u);

  log.clear();
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  ASSERT_EQ(log.count(WM_SIZE), 1u);
  EXPECT_EQ(log.of(WM_SIZE)[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  // Looks at the last WM_SIZE, since minimizing has already logged one.
  EXPECT_EQ(log.of(WM_SIZE).back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
  ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(log.of(WM_SHOWWINDOW).back().wParam, static_cast<WPARAM>(FALSE));

  // Message-only windows take messages but are never shown.
  Recorder hidden;
  HWND messageOnly = createRecordingWindow(&hidden, WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND_MESSAGE);
  ASSERT_NE(messageOnly, nullptr);
  // The style asked for visibility and so does this call, yet the parent HWND_MESSAGE keeps the
  // window hidden.
  EXPECT_FALSE(ShowWindow(messageOnly, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(messageOnly));
  EXPECT_EQ(SendMessageW(messageOnly, WM_GETTEXTLENGTH, 0, 0), 8);
  DestroyWindow(messageOnly);
  DestroyWindow(h);
}

TEST(WindowPaint, InvalidationCountedAndPaintedByTheLoop) {
  Recorder log;
  HWND h = createRecordingWindow(&log);
  InvalidateRect(h, nullptr, FALSE);
  // The request is counted and remembered although the window is hidden; the paint message only
  // comes once it is shown.
  EXPECT_EQ(win32::windowCounters(h).invalidations, 1u);
  EXPECT_TRUE(win32::windowCounters(h).needsPaint);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, h, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // hidden windows are not painted

  ShowWindow(h, SW_SHOW);
  RECT update;
  ASSERT_TRUE(GetUpdateRect(h, &update, FALSE));
  // The window is 300 wide, and the frame takes 8 pixels on each side.
  EXPECT_EQ(update.right, 300 - 16);  // the whole client area
  log.clear();
  EXPECT_EQ(win32::dispatchPendingMessages(), 1);
  EXPECT_EQ(log.messages(), std::vector<UINT>{WM_PAINT});  // DefWindowProc validated it
  EXPECT_FALSE(win32::windowCounters(h).needsPaint);
  EXPECT_EQ(win32::windowCounters(h).paints, 1u);

  // UpdateWindow paints at once, and only when something is invalid.
  UpdateWindow(h);
  // Nothing was invalid, so no paint was added, although the call itself is counted as an update
  // below.
  EXPECT_EQ(win32::windowCounters(h).paints, 1u);
  RECT part{0, 0, 10, 10};
  InvalidateRect(h, &part, TRUE);
  UpdateWindow(h);
  const win32::WindowCounters c = win32::windowCounters(h);
  // Two updates, but the first had nothing to do. The two paints are the one from the loop and the
  // one from the second update.
  EXPECT_EQ(c.updates, 2u);
  EXPECT_EQ(c.paints, 2u);
  EXPECT_EQ(c.invalidations, 2u);
  // UpdateWindow sent the paint directly, so no message is left for the loop.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));

  // A partial validation keeps the region; covering it clears it.
  InvalidateRect(h, &part, FALSE);
  RECT smaller{0, 0, 5, 5};
  // A 5 by 5 corner leaves most of the 10 by 10 region invalid, so a paint is still needed.
  ValidateRect(h, &smaller);
  EXPECT_TRUE(win32::windowCounters(h).needsPaint);
  ValidateRect(h, &part);
  EXPECT_FALSE(win32::windowCounters(h).needsPaint);
  DestroyWindow(h);
}

TEST(WindowInput, CaptureAndFocusChangesAreAnnounced) {
  Recorder a, b;
  HWND ha = createRecordingWindow(&a);
  HWND hb = createRecordingWindow(&b);
  // The result is the window that had the capture before: none here, and the first window in the
  // next call.
  EXPECT_EQ(SetCapture(ha), nullptr);
  EXPECT_EQ(GetCapture(), ha);
  EXPECT_EQ(SetCapture(hb), ha);
  ASSERT_EQ(a.count(WM_CAPTURECHANGED), 1u);
  // The loser is told which window takes the capture.
  EXPECT_EQ(a.of(WM_CAPTURECHANGED)[0].lParam, reinterpret_cast<LPARAM>(hb));
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  // Giving up the capture is announced in the same way as losing it to another window.
  EXPECT_EQ(b.count(WM_CAPTURECHANGED), 1u);

  SetFocus(ha);
  EXPECT_EQ(a.count(WM_SETFOCUS), 1u);
  EXPECT_EQ(SetFocus(hb), ha);
  ASSERT_EQ(a.count(WM_KILLFOCUS), 1u);
  // Each side learns of the other: the window losing focus gets the new one, and the window
  // gaining it gets the old one.
  EXPECT_EQ(a.of(WM_KILLFOCUS)[0].wParam, reinterpret_cast<WPARAM>(hb));
  EXPECT_EQ(b.of(WM_SETFOCUS)[0].wParam, reinterpret_cast<WPARAM>(ha));
  SetCapture(hb);
  DestroyWindow(hb);  // a destroyed window gives up capture and focus
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(ha);
}

TEST(WindowRect, RectangleHelpers) {
  RECT a{0, 0, 10, 10}, b{5, 5, 20, 8}, r;
  // The overlap is {5, 5, 10, 8}; the union below is {0, 0, 20, 10}, the smallest rectangle around
  // both.
  EXPECT_TRUE(IntersectRect(&r, &a, &b));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 8);
  EXPECT_TRUE(UnionRect(&r, &a, &b));
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 10);
  RECT far{30, 30, 40, 40};
  EXPECT_FALSE(IntersectRect(&r, &a, &far));
  // When nothing overlaps, the result is emptied and does not keep the earlier union.
  EXPECT_TRUE(IsRectEmpty(&r));
  EXPECT_TRUE(PtInRect(&a, POINT{0, 9}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 0}));  // right and bottom are outside
  // Every side moves outwards, by 2 across and 1 down, which gives {-2, -1, 12, 11}.
  InflateRect(&a, 2, 1);
  EXPECT_EQ(a.left, -2);
  EXPECT_EQ(a.bottom, 11);
}

}  // namespace
