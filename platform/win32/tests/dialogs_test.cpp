// Dialog templates and the dialog manager, modal dialogs with their drivers, dialog items
// and message boxes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/commctrl.h"
#include "platform/win32/windows.h"

namespace {

// Registers dialog templates under a module handle that is just a number, creates dialogs from
// them both modeless and modal, and checks the dialog item functions and message boxes. The
// dialogs share one procedure, which writes what it receives into the log that current points to;
// the fixture sets that pointer and clears the scripted drivers and answers around each test. A
// modal call returns only when its dialog has ended, so a test queues driver callbacks beforehand,
// and these play the user from inside the dialog.
HINSTANCE testModule() { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x5150)); }

// One test also finds the settings template by the texts "#701" and "701", which must change along
// with this number.
constexpr int kSettingsDialog = 701, kBrokenDialog = 702;
constexpr int kName = 10, kCount = 11, kSwitch = 12, kList = 13, kLabel = 14;

win32::DialogTemplate settingsTemplate() {
  win32::DialogTemplate t;
  t.title = u"Settings";
  t.cx = 300;
  t.cy = 200;
  // The order matters: the label has no tab stop, so the name field after it is the first control
  // that can take the initial focus.
  t.items = {{WC_STATICW, u"Name:", kLabel, 0, 5, 5, 60, 14},
             {WC_EDITW, u"first", kName, WS_TABSTOP, 70, 5, 120, 14},
             {WC_EDITW, u"", kCount, WS_TABSTOP, 70, 25, 60, 14},
             {WC_BUTTONW, u"Switch", kSwitch, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 45, 100, 14},
             {WC_COMBOBOXW, u"", kList, CBS_DROPDOWNLIST, 5, 65, 100, 80},
             {WC_BUTTONW, u"OK", IDOK, BS_DEFPUSHBUTTON, 150, 170, 60, 20},
             {WC_BUTTONW, u"Cancel", IDCANCEL, BS_PUSHBUTTON, 220, 170, 60, 20}};
  return t;
}

void registerTemplates() {
  // The initialiser of a static runs once per process, so the templates are registered a single
  // time however many tests call this.
  static const bool done = [] {
    win32::registerDialogTemplate(testModule(), kSettingsDialog, settingsTemplate());
    win32::DialogTemplate broken = settingsTemplate();
    // The rest is a copy of the working template, so the unknown class is the only reason for the
    // creation to fail.
    broken.items.push_back({u"NoSuchControlClass", u"", 99, 0, 0, 0, 10, 10});
    win32::registerDialogTemplate(testModule(), kBrokenDialog, broken);
    return true;
  }();
  (void)done;
}

// What the dialog procedure saw, and how it answers.
struct ProcLog {
  std::vector<UINT> messages;
  LPARAM initParam = 0;
  HWND initFocus = nullptr;
  std::vector<int> commands;  // ids of WM_COMMAND
  bool endOnOk = true;
  // Cleared by a test to act as a procedure that sees Cancel but does not end the dialog.
  bool endOnCancel = true;
};
// A dialog procedure is a plain function with no access to the fixture, so the log is reached
// through this pointer. While it is null the procedure handles nothing.
ProcLog* current = nullptr;

INT_PTR CALLBACK loggingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!current) return FALSE;
  current->messages.push_back(message);
  if (message == WM_INITDIALOG) {
    current->initParam = lParam;
    current->initFocus = reinterpret_cast<HWND>(wParam);
    // TRUE lets the dialog manager give the focus to the control named in wParam.
    return TRUE;
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    current->commands.push_back(id);
    if ((id == IDOK && current->endOnOk) || (id == IDCANCEL && current->endOnCancel)) {
      // 77 and 0 differ from IDOK and IDCANCEL, so a test can tell a result given here from one
      // the dialog manager supplied.
      EndDialog(dialog, id == IDOK ? 77 : 0);
      return TRUE;
    }
  }
  if (message == WM_NOTIFY) {
    // The return value of a dialog procedure only says whether the message was handled; the answer
    // for the sender has to be left in DWLP_MSGRESULT.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1234);
    return TRUE;
  }
  return FALSE;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerTemplates();
    win32::clearModalDrivers();
    win32::clearMessageBoxes();
    // Set last, so the log receives messages only once the scripted state is clean.
    current = &log;
  }
  void TearDown() override {
    current = nullptr;
    win32::clearModalDrivers();
    win32::clearMessageBoxes();
  }
  ProcLog log;
};

TEST_F(DialogTest, ATemplateMakesTheDialogAndItsControlsThenInitialises) {
  HWND dialog = CreateDialogParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), nullptr, loggingProc, 4711);
  ASSERT_NE(dialog, nullptr);
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(log.messages.back(), WM_INITDIALOG);
  EXPECT_EQ(log.initParam, 4711);
  // wParam of WM_INITDIALOG names the control about to get the focus, which shows that the
  // controls existed before the procedure was told.
  EXPECT_EQ(log.initFocus, GetDlgItem(dialog, kName));  // the first control with a tab stop

  struct Item {
    int id;
    const char16_t* cls;
    const char16_t* text;
  };
  for (const Item& item : {Item{kLabel, u"Static", u"Name:"}, Item{kName, u"Edit", u"first"},
                           Item{kSwitch, u"Button", u"Switch"}, Item{kList, u"ComboBox", u""}}) {
    HWND control = GetDlgItem(dialog, item.id);
    ASSERT_NE(control, nullptr) << item.id;
    EXPECT_EQ(GetParent(control), dialog);
    EXPECT_EQ(GetDlgCtrlID(control), item.id);
    WCHAR buffer[64];
    GetClassNameW(control, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), item.cls);
    GetWindowTextW(control, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), item.text);
  }
  EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
  // The template gives the client area.
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_FALSE(IsWindowVisible(dialog));  // the template has no WS_VISIBLE
  DestroyWindow(dialog);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, MissingTemplatesAndUnknownControlClassesMakeNoDialog) {
  // Cleared so that the error checked below can only come from the failed creation.
  SetLastError(0);
  EXPECT_EQ(CreateDialogParamW(testModule(), MAKEINTRESOURCEW(9999), nullptr, loggingProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Another module's resources are not this module's.
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kSettingsDialog), nullptr, loggingProc, 0), nullptr);
  // -1 reports that no dialog could be made, which keeps it apart from 0, a result EndDialog may
  // be given.
  EXPECT_EQ(DialogBoxParamW(testModule(), MAKEINTRESOURCEW(9999), nullptr, loggingProc, 0), -1);
  EXPECT_EQ(CreateDialogParamW(testModule(), MAKEINTRESOURCEW(kBrokenDialog), nullptr, loggingProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_TRUE(log.messages.empty());  // no procedure ran for a dialog that was not made
  // Named forms of the number find the same template.
  for (const char16_t* name : {u"#701", u"701"}) {
    HWND dialog = CreateDialogParamW(testModule(), name, nullptr, loggingProc, 0);
    EXPECT_NE(dialog, nullptr);
    DestroyWindow(dialog);
  }
}

TEST_F(DialogTest, DialogItemFunctionsReadAndWriteTheControls) {
  HWND dialog = CreateDialogParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), nullptr, loggingProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(SetDlgItemTextA(dialog, kName, "zw\xc3\xb6lf"));
  WCHAR wide[16];
  // The narrow functions take and give UTF-8: the text has 6 bytes there but 5 wide characters
  // here.
  EXPECT_EQ(GetDlgItemTextW(dialog, kName, wide, 16), 5u);
  EXPECT_EQ(std::u16string(wide), u"zw\u00f6lf");
  char narrow[16];
  GetDlgItemTextA(dialog, kName, narrow, sizeof narrow);
  EXPECT_EQ(std::string(narrow), "zw\xc3\xb6lf");
  EXPECT_EQ(GetDlgItemTextW(dialog, 4242, wide, 16), 0u);
  // For a missing control the buffer is emptied and does not keep the earlier text.
  EXPECT_EQ(wide[0], 0);

  struct IntCase {
    const char* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  };
  // A minus sign is accepted only for a signed reading, trailing letters spoil the whole number,
  // and 99999999999 does not fit 32 bits; each failure gives 0, so only the flag tells it from a
  // real zero.
  for (const IntCase& c : {IntCase{"42", FALSE, TRUE, 42}, IntCase{"-7", TRUE, TRUE, static_cast<UINT>(-7)},
                           IntCase{"-7", FALSE, FALSE, 0}, IntCase{"12abc", FALSE, FALSE, 0},
                           IntCase{"", FALSE, FALSE, 0}, IntCase{"99999999999", TRUE, FALSE, 0}}) {
    SetDlgItemTextA(dialog, kCount, c.text);
    // -1 is neither TRUE nor FALSE, so the comparison also fails when the flag is never written.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(dialog, kCount, &translated, c.isSigned), c.value) << c.text;
    EXPECT_EQ(translated, c.translated) << c.text;
  }
  // The value travels as unsigned; the last argument has it read as signed, which gives "-3" and
  // not 4294967293.
  SetDlgItemInt(dialog, kCount, static_cast<UINT>(-3), TRUE);
  GetDlgItemTextA(dialog, kCount, narrow, sizeof narrow);
  EXPECT_EQ(std::string(narrow), "-3");

  EXPECT_EQ(IsDlgButtonChecked(dialog, kSwitch), BST_UNCHECKED);
  CheckDlgButton(dialog, kSwitch, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kSwitch), BST_CHECKED);
  EXPECT_FALSE(CheckDlgButton(dialog, 4242, BST_CHECKED));

  // Notifications answer what the procedure left in DWLP_MSGRESULT.
  NMHDR hdr{GetDlgItem(dialog, kList), kList, 5};
  EXPECT_EQ(SendMessageW(dialog, WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&hdr)), 1234);
  DestroyWindow(dialog);
}

TEST_F(DialogTest, AModalDialogRunsItsDriverAndAnswersWhatEndDialogWasGiven) {
  win32::registerStandardControls();
  HWND parent = CreateWindowExW(0, WC_STATICW, u"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  bool parentEnabledInside = true;
  int driverTemplate = 0;
  // The driver runs inside DialogBoxParamW below, so it may capture locals of this test by
  // reference.
  win32::pushModalDriver([&](HWND dialog, int id) {
    driverTemplate = id;
    // The owner must be disabled while the dialog is up and enabled again after it, which is
    // checked once the call returns.
    parentEnabledInside = IsWindowEnabled(parent) != FALSE;
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(win32::userType(GetDlgItem(dialog, kName), u"typed"));
    EXPECT_TRUE(win32::userClick(GetDlgItem(dialog, IDOK)));
  });
  EXPECT_EQ(DialogBoxParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), parent, loggingProc, 0), 77);
  EXPECT_EQ(driverTemplate, kSettingsDialog);
  EXPECT_FALSE(parentEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(parent));
  EXPECT_EQ(log.commands, (std::vector<int>{kName, IDOK}));  // EN_CHANGE of the typing, then OK
  EXPECT_EQ(win32::pendingModalDrivers(), 0u);

  // Without a driver the user closes the dialog: WM_CLOSE is the Cancel button.
  log = ProcLog();
  EXPECT_EQ(DialogBoxParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), parent, loggingProc, 0), 0);
  EXPECT_EQ(log.commands, (std::vector<int>{IDCANCEL}));

  // A procedure that ignores Cancel still gets out: the dialog ends with IDCANCEL.
  log = ProcLog();
  log.endOnCancel = false;
  // The result is IDCANCEL and not the procedure's 0, which shows that the dialog manager ended
  // the dialog itself.
  EXPECT_EQ(DialogBoxParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), parent, loggingProc, 0), IDCANCEL);
  DestroyWindow(parent);
}

TEST_F(DialogTest, NestedModalDialogsTakeTheirDriversInOrder) {
  std::vector<int> order;
  // The outer dialog takes this driver and the dialog opened inside it takes the second, so the
  // order comes out as 1, 2, 3. The inner call answers 77 through OK and the outer one 0 through
  // Cancel, so neither result can pass for the other.
  win32::pushModalDriver([&](HWND dialog, int) {
    order.push_back(1);
    // The inner dialog takes the next driver.
    EXPECT_EQ(DialogBoxParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), dialog, loggingProc, 0), 77);
    // The outer dialog owned the inner one and must accept input again before its own Cancel is
    // clicked.
    EXPECT_TRUE(IsWindowEnabled(dialog));
    order.push_back(3);
    win32::userClick(GetDlgItem(dialog, IDCANCEL));
  });
  win32::pushModalDriver([&](HWND dialog, int) {
    order.push_back(2);
    win32::userClick(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(DialogBoxParamW(testModule(), MAKEINTRESOURCEW(kSettingsDialog), nullptr, loggingProc, 0), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DialogTest, MessageBoxesAnswerFromTheScriptAndAreRecorded) {
  struct Case {
    UINT type;
    int scripted;  // 0: none
    int answer;
  };
  // With nothing scripted the answer is the first button of the type: OK, Yes or Retry. Icon bits
  // in the type do not affect the answer but are recorded with it.
  for (const Case& c :
       {Case{MB_OK, 0, IDOK}, Case{MB_OKCANCEL, 0, IDOK}, Case{MB_OKCANCEL, IDCANCEL, IDCANCEL},
        Case{MB_YESNO, 0, IDYES}, Case{MB_YESNO | MB_ICONQUESTION, IDNO, IDNO}, Case{MB_RETRYCANCEL, 0, IDRETRY}}) {
    // Empties the record for each case, so that entry 0 is the box just shown.
    win32::clearMessageBoxes();
    if (c.scripted) win32::pushMessageBoxAnswer(c.scripted);
    EXPECT_EQ(MessageBoxA(nullptr, "Is this OK?", "Tesk", c.type), c.answer) << c.type;
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_EQ(win32::messageBoxes()[0].text, u"Is this OK?");
    EXPECT_EQ(win32::messageBoxes()[0].caption, u"Tesk");
    EXPECT_EQ(win32::messageBoxes()[0].type, c.type);
    EXPECT_EQ(win32::messageBoxes()[0].answer, c.answer);
  }
}

}  // namespace
