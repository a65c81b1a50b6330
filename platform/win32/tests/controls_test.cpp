// The standard controls: what their messages do, what the user's actions change and which
// notifications reach the parent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/tests/window_test_support.h"
#include "platform/win32/windows.h"

namespace {

using win32test::Recorder;

// Sends messages and simulated user actions to buttons, edit fields, combo boxes and list boxes,
// and checks both the resulting state and the WM_COMMAND notifications their parent receives. The
// fixture creates the recording parent, make() adds a child control under it, and commands() turns
// the log into pairs and empties it. Creating or filling a control may notify as well, so a test
// clears the log just before the action whose notifications it compares.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::registerStandardControls();
    parent = win32test::createRecordingWindow(&log, WS_POPUP);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override { DestroyWindow(parent); }

  // For a child window the menu argument carries the control id. The fixed width of 120 matters to
  // the combo box test, which expects it as the least dropped width.
  HWND make(LPCWSTR cls, DWORD style, int id, LPCWSTR text = u"") {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 120, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // The (id, code) pairs of WM_COMMAND the parent got, then forgotten.
  std::vector<std::pair<int, int>> commands() {
    std::vector<std::pair<int, int>> out;
    // The low word of wParam is the control id and the high word the notification code.
    for (const win32test::Received& r : log.of(WM_COMMAND)) out.push_back({LOWORD(r.wParam), HIWORD(r.wParam)});
    log.clear();
    return out;
  }

  Recorder log;
  HWND parent = nullptr;
};

TEST_F(ControlsTest, ButtonsCheckAsTheirKindSaysAndReportClicks) {
  struct Case {
    DWORD style;
    UINT afterOneClick, afterTwoClicks;
  };
  // The automatic kinds change their own state: a check box toggles, a radio button stays checked
  // on the second click, and a three-state box goes from checked to indeterminate. BS_CHECKBOX
  // only reports the click and leaves checking to its parent.
  for (const Case& c :
       {Case{BS_PUSHBUTTON, BST_UNCHECKED, BST_UNCHECKED}, Case{BS_AUTOCHECKBOX, BST_CHECKED, BST_UNCHECKED},
        Case{BS_CHECKBOX, BST_UNCHECKED, BST_UNCHECKED}, Case{BS_AUTORADIOBUTTON, BST_CHECKED, BST_CHECKED},
        Case{BS_AUTO3STATE, BST_CHECKED, BST_INDETERMINATE}}) {
    HWND b = make(WC_BUTTONW, c.style, 100);
    ASSERT_NE(b, nullptr);
    log.clear();
    EXPECT_TRUE(win32::userClick(b));
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.afterOneClick)) << c.style;
    win32::userClick(b);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.afterTwoClicks)) << c.style;
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{100, BN_CLICKED}, {100, BN_CLICKED}})) << c.style;
    // A push button has no check state to set.
    SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
    // Both sides are truth values: a push button must give false on both, and each other kind true
    // on both.
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED, c.style != BS_PUSHBUTTON) << c.style;
    DestroyWindow(b);
  }
}

TEST_F(ControlsTest, DisabledControlsAndControlsOfDisabledWindowsIgnoreTheUser) {
  HWND b = make(WC_BUTTONW, BS_AUTOCHECKBOX, 100);
  HWND e = make(WC_EDITW, 0, 101);
  HWND list = make(WC_COMBOBOXW, CBS_DROPDOWNLIST, 102);
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
  EnableWindow(b, FALSE);
  EXPECT_FALSE(win32::userClick(b));
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EnableWindow(b, TRUE);
  // The button itself is enabled again here, so the refusals that follow come from the disabled
  // parent alone.
  EnableWindow(parent, FALSE);
  EXPECT_FALSE(win32::userClick(b));
  EXPECT_FALSE(win32::userType(e, u"x"));
  EXPECT_FALSE(win32::userSelect(list, 0));
  EnableWindow(parent, TRUE);
  log.clear();
  EXPECT_TRUE(win32::userClick(b));
  EXPECT_EQ(commands().size(), 1u);
  // The user functions want the right kind of control.
  EXPECT_FALSE(win32::userClick(e));
  EXPECT_FALSE(win32::userType(b, u"x"));
  EXPECT_FALSE(win32::userSelect(e, 0));
}

TEST_F(ControlsTest, EditFieldsNotifyChangesAndCutTypingToTheirLimit) {
  HWND e = make(WC_EDITW, 0, 200, u"start");
  log.clear();
  SetWindowTextW(e, u"set");
  EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{200, EN_CHANGE}}));
  SendMessageW(e, EM_SETLIMITTEXT, 4, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 4);
  // Typing replaces the text that was there: with a limit of 4 the field ends as "abcd", where
  // appending to "set" would have given "seta".
  EXPECT_TRUE(win32::userType(e, u"abcdefgh"));
  WCHAR text[16];
  GetWindowTextW(e, text, 16);
  EXPECT_EQ(std::u16string(text), u"abcd");
  // A program's text is not cut.
  SetWindowTextW(e, u"abcdefgh");
  GetWindowTextW(e, text, 16);
  EXPECT_EQ(std::u16string(text), u"abcdefgh");
  HWND readOnly = make(WC_EDITW, ES_READONLY, 201);
  EXPECT_FALSE(win32::userType(readOnly, u"x"));
}

TEST_F(ControlsTest, ComboBoxesKeepItemsSelectionAndDroppedWidth) {
  HWND c = make(WC_COMBOBOXW, CBS_DROPDOWNLIST, 300);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Full-size")), 0);
  EXPECT_EQ(SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Resize")), 1);
  EXPECT_EQ(SendMessageW(c, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"First")), 0);
  EXPECT_EQ(win32::itemTexts(c), (std::vector<std::u16string>{u"First", u"Full-size", u"Resize"}));
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 2, 0), 2);
  // Deleting answers the number of items left, here 2 of 3.
  EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 1);  // the selected item moved up
  // An index out of range is an error and also clears the selection, as the next line shows.
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
  // The length of "Full-size" without its terminator, so a buffer for the text needs one character
  // more.
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, 0, 0), 9);
  WCHAR text[16];
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 6);
  EXPECT_EQ(std::u16string(text), u"Resize");
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(text)), CB_ERR);
  // A start of -1 searches from the top, and the comparison ignores case while it needs the whole
  // text.
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"RESIZE")), 1);
  // The dropped list is never narrower than the box.
  EXPECT_EQ(SendMessageW(c, CB_SETDROPPEDWIDTH, 300, 0), 300);
  EXPECT_EQ(SendMessageW(c, CB_GETDROPPEDWIDTH, 0, 0), 300);
  // 10 is less than the box width of 120 that make() gave, so 120 is kept and answered.
  EXPECT_EQ(SendMessageW(c, CB_SETDROPPEDWIDTH, 10, 0), 120);
  log.clear();
  EXPECT_TRUE(win32::userSelect(c, 0));
  EXPECT_FALSE(win32::userSelect(c, 9));
  // The refused selection of item 9 adds no notification, so one pair stands for both calls.
  EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{300, CBN_SELCHANGE}}));
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(ControlsTest, ListBoxesNotifyOnlyWithTheNotifyStyle) {
  // The selection changes with either style; only the message to the parent depends on LBS_NOTIFY.
  for (DWORD style : {0u, LBS_NOTIFY}) {
    HWND l = make(WC_LISTBOXW, style, 400);
    for (const char16_t* t : {u"layer 1", u"layer 2"}) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    log.clear();
    EXPECT_TRUE(win32::userSelect(l, 1));
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(commands().size(), style ? 1u : 0u);
    EXPECT_EQ(win32::itemTexts(l), (std::vector<std::u16string>{u"layer 1", u"layer 2"}));
    DestroyWindow(l);
  }
}

}  // namespace
