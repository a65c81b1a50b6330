// The report list view (columns, items, check boxes, selection, notifications) and tooltips.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/commctrl.h"
#include "platform/win32/tests/window_test_support.h"
#include "platform/win32/windows.h"

namespace {

using win32test::Recorder;

// Drives a report list view through the list-view macros and the win32 helpers, and a tooltip
// through its messages, then checks the returned values and the stored state. The fixture puts
// each list under a recording parent window whose handler turns WM_NOTIFY into entries of changes
// and doubleClicks, so a test acts on the list and then compares what the parent was told. The
// handler can also call back into the test during a notification, which is how changing the list
// in the middle of its own update is tried. The tooltip test uses no fixture and no parent.
struct Change {
  int item;
  UINT oldState, newState;
};

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::registerCommonControls();
    // The handler is set before the parent and the list are created, so a notification sent during
    // their creation already passes through it.
    log.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY) return std::nullopt;
      // LVN_ITEMCHANGED carries an NMLISTVIEW, whose fields are also the leading fields of
      // NMITEMACTIVATE, so one cast serves both codes. Other notifications may carry only the
      // header, so the item fields are read only after the code has been checked.
      const auto* n = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      if (n->hdr.code == LVN_ITEMCHANGED) changes.push_back({n->iItem, n->uOldState, n->uNewState});
      if (n->hdr.code == NM_DBLCLK) doubleClicks.push_back({n->iItem, n->iSubItem});
      // Runs after the change is recorded but still inside its delivery, so whatever the callback
      // does to the list happens before the list's own call has returned.
      if (onChange && n->hdr.code == LVN_ITEMCHANGED) onChange(n->iItem);
      return 0;
    };
    parent = win32test::createRecordingWindow(&log, WS_POPUP);
    list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 200, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(1030)), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
  }
  // Destroying the parent destroys the child list with it.
  void TearDown() override { DestroyWindow(parent); }

  // Appends a row by using the current item count as its index, so the first row gets 0 and the
  // next 1. The second text goes to sub-item 2, not 1, which leaves column 1 empty.
  int addRow(const std::u16string& name, const std::u16string& second) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<LPWSTR>(name.c_str());
    const int i = ListView_InsertItem(list, &item);
    ListView_SetItemText(list, i, 2, const_cast<LPWSTR>(second.c_str()));
    return i;
  }

  Recorder log;
  HWND parent = nullptr, list = nullptr;
  std::vector<Change> changes;
  std::vector<std::pair<int, int>> doubleClicks;
  std::function<void(int)> onChange;
};

TEST_F(ListViewTest, ColumnsItemsAndSubItemTexts) {
  const char16_t* titles[] = {u"Server name", u"IP address", u"Port range", u"Status"};
  const int widths[] = {100, 100, 100, 300};
  for (int c = 0; c < 4; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = widths[c];
    col.pszText = const_cast<LPWSTR>(titles[c]);
    EXPECT_EQ(ListView_InsertColumn(list, c, &col), c);
  }
  ASSERT_EQ(win32::listViewColumns(list).size(), 4u);
  EXPECT_EQ(win32::listViewColumns(list)[3].title, u"Status");
  EXPECT_EQ(win32::listViewColumns(list)[3].width, 300);
  EXPECT_EQ(addRow(u"render1", u"20206"), 0);
  EXPECT_EQ(addRow(u"render2", u"20200-20203"), 1);
  EXPECT_EQ(ListView_GetItemCount(list), 2);
  // One text comes back for each of the four columns, and the two that addRow never sets read as
  // empty.
  EXPECT_EQ(win32::listViewRow(list, 1), (std::vector<std::u16string>{u"render2", u"", u"20200-20203", u""}));

  WCHAR small[4];
  ListView_GetItemText(list, 1, 2, small, 4);
  EXPECT_EQ(std::u16string(small), u"202");  // cut to the buffer with its terminator
  // Starting with a known letter tells an untouched buffer from one that was given an empty
  // string.
  WCHAR none[8] = u"x";
  ListView_GetItemText(list, 7, 0, none, 8);
  EXPECT_EQ(none[0], u'x');  // no such row: nothing written

  EXPECT_TRUE(ListView_DeleteItem(list, 0));
  EXPECT_FALSE(ListView_DeleteItem(list, 5));
  // With row 0 gone the former row 1 moves up, so indexes kept from before a deletion no longer
  // fit.
  EXPECT_EQ(win32::listViewRow(list, 0)[0], u"render2");
  ListView_DeleteAllItems(list);
  EXPECT_EQ(ListView_GetItemCount(list), 0);
}

TEST_F(ListViewTest, CheckBoxesAreStateImagesAndEveryChangeIsNotified) {
  addRow(u"before", u"1");  // made before the check boxes: it gets one when they come
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  addRow(u"after", u"2");
  // The check box state is an image index kept in bits 12 to 15 of the item state: index 1
  // (0x1000) is unchecked and index 2 (0x2000) is checked.
  EXPECT_EQ(ListView_GetItemState(list, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_FALSE(ListView_GetCheckState(list, 1));
  // Drops whatever the insertions and the style change reported, so that the count below covers
  // only the two SetCheckState calls.
  changes.clear();
  ListView_SetCheckState(list, 1, TRUE);
  ListView_SetCheckState(list, 1, TRUE);  // no change, no notification
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].item, 1);
  EXPECT_EQ(changes[0].oldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(changes[0].newState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
  EXPECT_TRUE(ListView_GetCheckState(list, 1));
  EXPECT_TRUE(win32::userToggleCheck(list, 1));
  EXPECT_FALSE(ListView_GetCheckState(list, 1));
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_FALSE(win32::userToggleCheck(list, 9));
}

TEST_F(ListViewTest, SelectionWalksAndDoubleClicks) {
  for (int i = 0; i < 4; ++i) addRow(u"row", u"p");
  EXPECT_TRUE(win32::userSelectItems(list, {1, 3}));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);
  std::vector<int> selected;
  // The search starts after the index it is given, so -1 includes row 0 and passing i back moves
  // on to the next match; -1 as the result ends the walk.
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED))
    selected.push_back(i);
  EXPECT_EQ(selected, (std::vector<int>{1, 3}));
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_ALL), 0);
  EXPECT_EQ(ListView_GetNextItem(list, 3, LVNI_ALL), -1);
  EXPECT_TRUE(win32::userDoubleClick(list, 2, 0));
  EXPECT_EQ(doubleClicks, (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);  // the double click selected the row
  // Setting a state on every item (-1).
  ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 4);
}

TEST_F(ListViewTest, AParentMayChangeTheListWhileItIsTold) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES);
  for (int i = 0; i < 3; ++i) addRow(u"row", u"p");
  // The parent deletes the rows after a changed one and checks another: the list stays sound.
  onChange = [this](int item) {
    onChange = nullptr;
    ListView_DeleteItem(list, 2);
    ListView_SetCheckState(list, item == 0 ? 1 : 0, TRUE);
  };
  // Checks all three rows in one call. The first notification deletes row 2 and checks another
  // row, so the rest of this call has to cope with a shorter list and a row already checked; two
  // rows remain, both checked.
  ListView_SetItemState(list, -1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  EXPECT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_TRUE(ListView_GetCheckState(list, 0));
  EXPECT_TRUE(ListView_GetCheckState(list, 1));
}

TEST(ToolTip, KeepsItsToolsWidthAndDelays) {
  win32::registerCommonControls();
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.uId = 20295;
  ti.lpszText = const_cast<LPWSTR>(u"examples:\r\n20206");
  EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  // The message answers the previous width, and -1 means that none was set.
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 10000), -1);
  // The time travels in the low word of lParam; 32767 is the largest value a signed 16-bit number
  // holds.
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(32767, 0));
  EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 10000);
  EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 32767);
  ASSERT_EQ(win32::toolTipTools(tip).size(), 1u);
  EXPECT_EQ(win32::toolTipTools(tip)[0].text, u"examples:\r\n20206");
  DestroyWindow(tip);
}

}  // namespace
