// The render-setup dialog's rollups: pages from templates in category order with their open
// state, the spinner and custom button, and parameter maps that show a block in their
// controls, write what the user changes and hand every message on to the plug-in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/customcontrols.h"
#include "platform/maxsdk/max.h"
#include "platform/maxsdk/parammap2.h"
#include "platform/win32/controls.h"

namespace {

// The value is only an identity: templates are registered and looked up under the same handle.
HINSTANCE testModule() { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x6160)); }

enum { pOn = 0, pCount = 1, pKind = 2, pLabel = 3, pAmount = 4, pHidden = 5 };
// These ids tie the descriptor's Ui lists to the template's items. If the two disagree, a
// parameter has no control to show itself in.
enum { cOn = 100, cCountEdit = 101, cCountSpin = 102, cKind = 103, cLabel = 104, cAmountEdit = 105, cAmountSpin = 106 };
constexpr int kPageTemplate = 300, kOtherTemplate = 301;

class TestClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 0; }
  void* Create(BOOL) override { return nullptr; }
  const MCHAR* ClassName() override { return u"rollup test"; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x515, 0x616); }
  const MCHAR* Category() override { return u""; }
  // The combo box's item texts come from here: testDesc names the ids 50 and 51, and the map asks
  // the class for their strings.
  const MCHAR* GetRsrcString(StringResID id) override {
    switch (id) {
      case 50: return u"Small";
      case 51: return u"Large";
      default: return nullptr;
    }
  }
};

// The block descriptor keeps this address, so the object has to live as long as the program.
TestClassDesc& testClass() {
  static TestClassDesc cd;
  return cd;
}

ParamBlockDesc2* testDesc() {
  // Built on first use and then shared by every test, so a test may change the blocks made from it
  // but not the descriptor.
  static ParamBlockDesc2* d = [] {
    auto* d = new ParamBlockDesc2(0, u"rollup test", 0, &testClass(), P_AUTO_UI);
    d->AddParam(pOn, u"on", TYPE_BOOL).Default(1).Ui(TYPE_SINGLECHEKBOX, {cOn});
    // The edit's id comes before its spinner's. The range also becomes the spinner's limits, which
    // is why a user value of 42 ends as 10 further down.
    d->AddParam(pCount, u"count", TYPE_INT)
        .Default(5)
        .Range(0, 10)
        .Ui(TYPE_SPINNER, {cCountEdit, cCountSpin}, EDITTYPE_INT, 1);
    // The value is the index into the items, so the default of 1 selects Large.
    d->AddParam(pKind, u"kind", TYPE_INT).Default(1).Ui(TYPE_COMBOBOX, {cKind}).Items({50, 51});
    d->AddParam(pLabel, u"label", TYPE_STRING).Default(u"first").Ui(TYPE_EDITBOX, {cLabel});
    d->AddParam(pAmount, u"amount", TYPE_FLOAT)
        .Default(0.25f)
        .Range(0.0f, 1.0f)
        .Ui(TYPE_SPINNER, {cAmountEdit, cAmountSpin}, EDITTYPE_FLOAT, 0.01f);
    // A parameter of another rollout: not this map's.
    d->AddParam(pHidden, u"hidden", TYPE_BOOL).Default(0).Ui(TYPE_SINGLECHEKBOX, {cOn}).Rollout(1);
    return d;
  }();
  return d;
}

void registerTemplates() {
  // SetUp calls this for each test, but the static initialiser lets the registration run only
  // once.
  static const bool done = [] {
    win32::DialogTemplate t;
    t.style = WS_CHILD | DS_CONTROL;
    t.cx = 217;
    t.cy = 120;
    // Each spinner sits beside the edit it drives. The custom button with id 107 belongs to no
    // parameter and is there for the test that fetches it directly.
    t.items = {{WC_BUTTONW, u"On", cOn, BS_AUTOCHECKBOX, 5, 5, 80, 14},
               {WC_EDITW, u"", cCountEdit, 0, 5, 25, 40, 14},
               {SPINNERWINDOWCLASS, u"", cCountSpin, 0, 46, 25, 10, 14},
               {WC_COMBOBOXW, u"", cKind, CBS_DROPDOWNLIST, 5, 45, 80, 60},
               {WC_EDITW, u"", cLabel, 0, 5, 65, 120, 14},
               {WC_EDITW, u"", cAmountEdit, 0, 5, 85, 40, 14},
               {SPINNERWINDOWCLASS, u"", cAmountSpin, 0, 46, 85, 10, 14},
               {CUSTBUTTONWINDOWCLASS, u"None", 107, 0, 100, 5, 80, 14}};
    win32::registerDialogTemplate(testModule(), kPageTemplate, t);
    win32::DialogTemplate other;
    other.style = WS_CHILD | DS_CONTROL;
    win32::registerDialogTemplate(testModule(), kOtherTemplate, other);
    return true;
  }();
  (void)done;
}

// The plug-in's part of the page: it records what reaches it after the map.
class RecordingProc : public ParamMap2UserDlgProc {
 public:
  // The log and the deletion count belong to the test, because this object deletes itself and both
  // are read after it is gone.
  explicit RecordingProc(std::vector<UINT>* log, int* deletions) : log_(log), deletions_(deletions) {}
  INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
    log_->push_back(msg);
    if (msg == WM_INITDIALOG) {
      // The map must already know its window here, although CreateRParamMap2 has not returned yet.
      EXPECT_EQ(map->GetHWnd(), hWnd);
      // The map has filled its controls before the plug-in sees the page.
      EXPECT_EQ(IsDlgButtonChecked(hWnd, cOn), BST_CHECKED);
    }
    // The spinners' edits tell of every value they show; the other controls of the user.
    if (msg == WM_COMMAND && LOWORD(wParam) != cCountEdit && LOWORD(wParam) != cAmountEdit)
      commands.push_back(LOWORD(wParam));
    // FALSE marks the other messages as not handled by the plug-in; the map has done its own work
    // on them by then.
    return msg == WM_INITDIALOG ? TRUE : FALSE;
  }
  // The map calls this when it is destroyed, so the object must come from new and must not be
  // deleted by the test. The count goes up first, since the member cannot be read after the
  // delete.
  void DeleteThis() override {
    ++*deletions_;
    delete this;
  }
  // Unlike the log, this list goes away with the object, so it must be read before the map is
  // destroyed.
  std::vector<int> commands;

 private:
  std::vector<UINT>* log_;
  int* deletions_;
};

class ServicesRollups : public ::testing::Test {
 protected:
  void SetUp() override {
    registerTemplates();
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x77, 0x89));
    // The block belongs to the owner, and TearDown deletes only that. A new one for each test
    // starts again from the defaults.
    pb = owner->AddParamBlock(testDesc());
  }
  void TearDown() override { owner->DeleteMe(); }
  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
};

TEST_F(ServicesRollups, PagesComeFromTemplatesInCategoryOrderWithTheirOpenState) {
  IRendParams ir;
  std::vector<UINT> log;
  // The last argument is the category. Pages are sorted by it, lower first, and pages of the same
  // category keep the order in which they were added: a (4006), b (4005) and c (4006) end up as b,
  // a, c.
  HWND a = ir.AddRollupPage(testModule(), MAKEINTRESOURCEW(kOtherTemplate), nullptr, u"second", 0, 0, 4006);
  HWND b =
      ir.AddRollupPage(testModule(), MAKEINTRESOURCEW(kPageTemplate), nullptr, u"first", 0, APPENDROLL_CLOSED, 4005);
  HWND c = ir.AddRollupPage(testModule(), u"NO_SUCH_TEMPLATE", nullptr, u"third", 0, 0, 4006);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);  // a missing template still gives an (empty) page
  EXPECT_EQ(GetParent(b), ir.GetHWnd());
  EXPECT_NE(GetDlgItem(b, cCountSpin), nullptr);
  IRollupWindow* rw = ir.GetIRollup();
  ASSERT_EQ(rw->GetNumPanels(), 3);
  EXPECT_EQ(rw->GetPanelDlg(0), b);
  EXPECT_EQ(rw->GetPanelDlg(1), a);
  EXPECT_EQ(rw->GetPanelDlg(2), c);
  EXPECT_EQ(ir.rollups()[0].title, MSTR(u"first"));
  EXPECT_FALSE(rw->IsPanelOpen(rw->GetPanelIndex(b)));
  EXPECT_TRUE(rw->IsPanelOpen(rw->GetPanelIndex(a)));
  rw->SetPanelOpen(rw->GetPanelIndex(a), FALSE);
  // The rollup window and the render parameters share one state, so a panel closed through one
  // reads as closed through the other.
  EXPECT_FALSE(ir.IsPanelOpen(a));
  // An unknown window gives -1, so a caller has to check the index before using it.
  EXPECT_EQ(rw->GetPanelIndex(reinterpret_cast<HWND>(0x1234)), -1);
  rw->UpdateLayout();
  EXPECT_EQ(ir.layoutUpdates(), 1);
  ir.DeleteRollupPage(a);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(rw->GetNumPanels(), 2);
}

TEST_F(ServicesRollups, SpinnersHoldTheirValueToTheLimitsAndTellTheParent) {
  IRendParams ir;
  HWND page = ir.AddRollupPage(testModule(), MAKEINTRESOURCEW(kPageTemplate), nullptr, u"page");
  HWND spin = GetDlgItem(page, cAmountSpin), edit = GetDlgItem(page, cAmountEdit);
  // The interface is tied to the control's window; the release further down pairs with this call,
  // and the control itself stays.
  ISpinnerControl* s = GetISpinner(spin);
  ASSERT_NE(s, nullptr);
  // Only a spinner window gives an interface; asking an ordinary edit returns null.
  EXPECT_EQ(GetISpinner(edit), nullptr);
  s->LinkToEdit(edit, EDITTYPE_FLOAT);
  s->SetLimits(0.0f, 2.0f, TRUE);
  // 5 lies above the limit of 2 and is held to it, and the linked edit shows the held value with
  // three decimals.
  s->SetValue(5.0f, FALSE);
  EXPECT_FLOAT_EQ(s->GetFVal(), 2.0f);
  char text[32];
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_EQ(std::string(text), "2.000");
  s->SetResetValue(0.5f);
  EXPECT_TRUE(maxsdk::userResetSpinner(spin));
  EXPECT_FLOAT_EQ(s->GetFVal(), 0.5f);
  s->Disable();
  EXPECT_FALSE(IsWindowEnabled(edit));  // the linked edit greys with it
  // A disabled spinner refuses the user's change and reports false.
  EXPECT_FALSE(maxsdk::userSpin(spin, 1.0f));
  s->Enable();
  // -4 lies below the lower limit, so the value stops at 0, yet the change still counts as
  // accepted.
  EXPECT_TRUE(maxsdk::userSpin(spin, -4.0f));
  EXPECT_FLOAT_EQ(s->GetFVal(), 0.0f);
  ReleaseISpinner(s);

  ICustButton* b = GetICustButton(GetDlgItem(page, 107));
  ASSERT_NE(b, nullptr);
  DADMgr dad;
  b->SetDADMgr(&dad);
  b->SetText(u"Override");
  // The button hands back the same manager pointer it was given.
  EXPECT_EQ(b->GetDADMgr(), &dad);
  EXPECT_EQ(b->GetText(), MSTR(u"Override"));
  ReleaseICustButton(b);
}

TEST_F(ServicesRollups, AMapShowsTheBlockAndWritesWhatTheUserChanges) {
  IRendParams ir;
  std::vector<UINT> log;
  int deletions = 0;
  // The map takes over this object and frees it through DeleteThis.
  auto* proc = new RecordingProc(&log, &deletions);
  IParamMap2* map = CreateRParamMap2(0, pb, &ir, testModule(), MAKEINTRESOURCEW(kPageTemplate), u"Test", 0, proc, 4005);
  ASSERT_NE(map, nullptr);
  HWND page = map->GetHWnd();
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(log.empty());
  // Creating the map already runs the page's initialisation, so the log is filled before the test
  // touches any control.
  EXPECT_EQ(log[0], WM_INITDIALOG);

  // The controls show the block.
  EXPECT_EQ(IsDlgButtonChecked(page, cOn), BST_CHECKED);
  char text[32];
  GetDlgItemTextA(page, cCountEdit, text, sizeof text);
  EXPECT_EQ(std::string(text), "5");
  // The two texts are the strings of ids 50 and 51, in the order given in the descriptor.
  EXPECT_EQ(win32::itemTexts(GetDlgItem(page, cKind)), (std::vector<std::u16string>{u"Small", u"Large"}));
  EXPECT_EQ(SendDlgItemMessageW(page, cKind, CB_GETCURSEL, 0, 0), 1);
  GetDlgItemTextA(page, cLabel, text, sizeof text);
  EXPECT_EQ(std::string(text), "first");
  ISpinnerControl* count = GetISpinner(GetDlgItem(page, cCountSpin));
  // The limit comes from the descriptor; the test sets none itself.
  EXPECT_FLOAT_EQ(count->GetMax(), 10.0f);  // the parameter's range
  ReleaseISpinner(count);

  // The user's changes reach the block, and the plug-in sees the messages too.
  win32::userClick(GetDlgItem(page, cOn));
  EXPECT_EQ(pb->GetInt(pOn), 0);
  EXPECT_EQ(pb->GetInt(pHidden), 0);  // the other rollout's parameter shares the id, not the map
  // Selecting index 0 stores 0, the position in the list and not the string id 50.
  win32::userSelect(GetDlgItem(page, cKind), 0);
  EXPECT_EQ(pb->GetInt(pKind), 0);
  win32::userType(GetDlgItem(page, cLabel), u"typed");
  EXPECT_EQ(MSTR(pb->GetStr(pLabel)), MSTR(u"typed"));
  // The spinner holds 42 to its maximum first, so the block receives 10.
  maxsdk::userSpin(GetDlgItem(page, cCountSpin), 42.0f);
  EXPECT_EQ(pb->GetInt(pCount), 10);
  // userSpin takes the new value and not a step: from 0.25, a step of 0.75 would have given 1.
  maxsdk::userSpin(GetDlgItem(page, cAmountSpin), 0.75f);
  EXPECT_FLOAT_EQ(pb->GetFloat(pAmount), 0.75f);
  // The two spinner changes are missing on purpose, as the handler skips commands from their
  // edits. The rest must appear once each, in the order of the user's actions.
  EXPECT_EQ(proc->commands, (std::vector<int>{cOn, cKind, cLabel}));

  // A change made elsewhere shows after Invalidate; the map's own filling writes nothing.
  pb->SetValue(pCount, 0, 3);
  // The control is asked to read the block again; the check that follows expects 3 in place of the
  // 10 left by the spinner.
  map->Invalidate(pCount);
  GetDlgItemTextA(page, cCountEdit, text, sizeof text);
  EXPECT_EQ(std::string(text), "3");
  EXPECT_EQ(map->Invalidations(pCount), 1);
  map->Invalidate();
  // A call without an id counts for each parameter of this map, so pCount goes from 1 to 2, while
  // pHidden of the other rollout stays at 0.
  EXPECT_EQ(map->Invalidations(pCount), 2);
  EXPECT_EQ(map->Invalidations(pHidden), 0);
  EXPECT_EQ(MSTR(pb->GetStr(pLabel)), MSTR(u"typed"));

  // Greying a parameter greys all its controls.
  EXPECT_EQ(map->ControlsEnabled(pCount), 1);
  map->Enable(pCount, FALSE);
  EXPECT_EQ(map->ControlsEnabled(pCount), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, cCountEdit)));
  EXPECT_FALSE(maxsdk::userSpin(GetDlgItem(page, cCountSpin), 1.0f));
  map->Enable(pCount, TRUE);
  EXPECT_EQ(map->ControlsEnabled(pCount), 1);
  // -1 means that the map has no such parameter, which differs from 0 for a greyed one. It covers
  // both a parameter of another rollout and an id that does not exist.
  EXPECT_EQ(map->ControlsEnabled(pHidden), -1);
  EXPECT_EQ(map->ControlsEnabled(99), -1);

  // This ends the page, the plug-in's handler and the panel together. The map must not be used
  // afterwards, so the window handle was fetched earlier.
  DestroyRParamMap2(map);
  EXPECT_FALSE(IsWindow(page));
  EXPECT_EQ(deletions, 1);
  // The handler wrote this entry itself, so the window was destroyed before the handler was
  // deleted.
  EXPECT_NE(std::find(log.begin(), log.end(), WM_DESTROY), log.end());
  EXPECT_EQ(ir.GetIRollup()->GetNumPanels(), 0);
}

TEST(ServicesTabbedDialog, TabsAreKnownByClassAndPagesAreRecorded) {
  ITabDialogPluginTab tab(0x1170, Class_ID(1, 2));
  EXPECT_EQ(tab.GetSuperClassID(), 0x1170u);
  EXPECT_EQ(tab.GetClassID(), Class_ID(1, 2));
  ITabbedDialog dialog;
  EXPECT_EQ(dialog.AddPage(u"Tesk Jx", Class_ID(0x4ED55C01, 0x217574A0), 222), 0);
  ASSERT_EQ(dialog.pages().size(), 1u);
  // The last argument of AddPage is kept as the page's width.
  EXPECT_EQ(dialog.pages()[0].width, 222);
}

}  // namespace
