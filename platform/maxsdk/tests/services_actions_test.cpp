// Actions and quad menus: a table of commands registered, activated with a callback, invoked,
// and its items added to and removed from the viewport quad menu.
#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/menus.h"

#include <gtest/gtest.h>

namespace {

constexpr ActionTableId kTable = 0x16090901;

// A command that runs itself and reports its own state, as a plug-in's action does.
class ToggleAction : public ActionItem {
 public:
  ToggleAction(int id, const MCHAR* text, bool* paused) : id_(id), text_(text), paused_(paused) {}
  int GetId() override { return id_; }
  BOOL ExecuteAction() override {
    // Id 0 never reaches the base class, so invoking it leaves the callback's list untouched. Any
    // other id depends on the base call, which is why invoking id 1 fails until a callback is
    // active.
    if (id_ != 0) return ActionItem::ExecuteAction();  // the others go to the callback
    *paused_ = !*paused_;
    return TRUE;
  }
  void GetButtonText(MSTR& s) override { s = text_; }
  // The text is worked out on each call from the shared flag, so id 0 reads "Pause" while running
  // and "Resume" once paused, with no update step. Other ids keep their fixed text.
  void GetMenuText(MSTR& s) override { s = id_ == 0 && *paused_ ? MSTR(u"Resume") : text_; }
  void GetDescriptionText(MSTR& s) override { s = u"test commands"; }
  void GetCategoryText(MSTR& s) override { s = u"test items"; }
  // Id 1 is unavailable while paused. As id 0 stays enabled in both states, the pause can be
  // undone.
  BOOL IsEnabled() override { return id_ == 1 && *paused_ ? FALSE : TRUE; }

 private:
  int id_;
  MSTR text_;
  // Borrowed pointer to the fixture's flag. Both actions share it, so running id 0 changes what id
  // 1 reports; the flag must outlive them.
  bool* paused_;
};

// Keeps the ids it receives in call order and reports success for every one, so a test can tell a
// routed command from one that ran itself.
class CountingCallback : public ActionCallback {
 public:
  BOOL ExecuteAction(int id) override {
    executed.push_back(id);
    return TRUE;
  }
  std::vector<int> executed;
};

class ServicesActions : public ::testing::Test {
 protected:
  // The managers are shared by all tests in the process, so both are reset before the table is
  // built. The actions are appended before the table is registered.
  void SetUp() override {
    TheActionManager()->reset();
    TheMenuManager()->reset();
    table = new ActionTable(kTable, kTable, MSTR(u"test action table"));
    table->AppendOperation(new ToggleAction(0, u"Pause", &paused));
    table->AppendOperation(new ToggleAction(1, u"Reinitialize", &paused));
    TheActionManager()->RegisterActionTable(table);
    TheActionManager()->RegisterActionContext(kTable, u"test action table");
  }
  void TearDown() override {
    // The managers are reset while the table still exists; deleting it first could leave them with
    // a dangling pointer.
    TheActionManager()->reset();
    TheMenuManager()->reset();
    delete table;
  }
  bool paused = false;
  ActionTable* table = nullptr;
};

TEST_F(ServicesActions, ActionInvokedThroughItsTableRunsItselfOrTheCallback) {
  CountingCallback cb;
  EXPECT_FALSE(TheActionManager()->invoke(kTable, 1));  // no callback active yet
  EXPECT_TRUE(TheActionManager()->ActivateActionTable(&cb, kTable));
  EXPECT_EQ(table->GetCallback(), &cb);
  EXPECT_TRUE(TheActionManager()->invoke(kTable, 1));
  EXPECT_EQ(cb.executed, std::vector<int>{1});

  EXPECT_TRUE(TheActionManager()->invoke(kTable, 0));  // runs itself
  EXPECT_TRUE(paused);
  EXPECT_FALSE(TheActionManager()->invoke(kTable, 1));  // disabled while paused
  EXPECT_EQ(cb.executed.size(), 1u);
  EXPECT_FALSE(TheActionManager()->invoke(kTable, 7));  // no such command
  EXPECT_FALSE(TheActionManager()->invoke(0x1234, 0));  // no such table

  // Deactivation must name the callback that is active. Null does not match and is refused,
  // leaving the activation in place for the next call to end.
  EXPECT_FALSE(TheActionManager()->DeactivateActionTable(nullptr, kTable));
  EXPECT_TRUE(TheActionManager()->DeactivateActionTable(&cb, kTable));
  EXPECT_EQ(TheActionManager()->liveActivations(), 0);
  // SetUp already registered this context id, so a second registration is refused even under
  // another name.
  EXPECT_FALSE(TheActionManager()->RegisterActionContext(kTable, u"again"));
}

TEST_F(ServicesActions, TableFromDescriptionsRoutesToTheCallback) {
  // The first field of each row is the command id. The count passed with the array must match its
  // length, here 2.
  ActionDescription ops[] = {{10, 0, 0, 0}, {11, 0, 0, 0}};
  ActionTable* described = new ActionTable(77, 77, MSTR(u"described"), nullptr, 2, ops);
  TheActionManager()->RegisterActionTable(described);
  CountingCallback cb;
  TheActionManager()->ActivateActionTable(&cb, 77);
  EXPECT_EQ(described->Count(), 2);
  EXPECT_TRUE(TheActionManager()->invoke(77, 11));
  EXPECT_EQ(cb.executed, std::vector<int>{11});
  EXPECT_TRUE(described->DeleteOperation(described->GetAction(10)));
  EXPECT_EQ(described->GetAction(10), nullptr);
  // As in TearDown, the manager is reset before the table is deleted. TearDown knows nothing of
  // this second table, so the test has to delete it itself.
  TheActionManager()->reset();
  delete described;
}

// The plug-in's pattern: find its items in the quad, add the missing ones, remove them at the end.
void addItems(IMenu* menu, ActionTable* t) {
  const struct {
    const MCHAR* title;
    int id;
  } wanted[] = {{u"Tesk Re-initialize", 1}, {u"Tesk Pause", 0}};
  for (const auto& w : wanted) {
    ActionItem* action = t->GetAction(w.id);
    bool present = false;
    // Items are matched by action pointer and not by title, so a renamed item still counts as
    // present.
    for (int i = 0; i < menu->NumItems(); ++i) present |= menu->GetItem(i)->GetActionItem() == action;
    if (present) continue;
    IMenuItem* item = GetIMenuItem();
    item->SetActionItem(action);
    item->SetTitle(w.title);
    item->SetUseCustomTitle(true);
    // Position -1 appends, so the menu keeps the order of the wanted array: id 1 at index 0, id 0
    // at index 1.
    menu->AddItem(item, -1);
  }
}

TEST_F(ServicesActions, QuadMenuItemsAddedOnceAndRemovedAreRecorded) {
  IQuadMenu* quad = TheMenuManager()->GetViewportRightClickMenu(IMenuManager::kNonePressed);
  ASSERT_NE(quad, nullptr);
  IMenu* menu = quad->GetMenu(0);
  addItems(menu, table);
  addItems(menu, table);  // a second session finds them and adds none
  ASSERT_EQ(menu->NumItems(), 2);
  EXPECT_EQ(menu->GetItem(0)->GetTitle(), MSTR(u"Tesk Re-initialize"));

  // Picking the item runs its action.
  EXPECT_TRUE(menu->GetItem(1)->ExecuteAction());
  EXPECT_TRUE(paused);
  // Item 1 carries id 0, which has just set the pause flag, so item 0, carrying id 1, now reports
  // itself disabled.
  EXPECT_FALSE(menu->GetItem(0)->IsEnabled());

  while (menu->NumItems()) menu->RemoveItem(0);
  // Two additions and two removals make four records; the second addItems call contributes none.
  // Removing from the front gives the order add id 1, add id 0, remove id 1, remove id 0.
  const auto& changes = TheMenuManager()->changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_TRUE(changes[0].added);
  EXPECT_EQ(changes[1].title, MSTR(u"Tesk Pause"));
  EXPECT_FALSE(changes[2].added);
  EXPECT_EQ(changes[3].action, table->GetAction(0));
  EXPECT_FALSE(menu->AddItem(nullptr));
}

// The stored title is kept even while the flag is off: "ignored" only shows once the custom title
// is switched on, although it was set before that.
TEST_F(ServicesActions, ItemWithoutCustomTitleShowsTheActionsMenuText) {
  IMenuItem* item = GetIMenuItem();
  item->SetActionItem(table->GetAction(0));
  item->SetTitle(u"ignored");
  EXPECT_EQ(item->GetTitle(), MSTR(u"Pause"));
  paused = true;
  EXPECT_EQ(item->GetTitle(), MSTR(u"Resume"));
  item->SetUseCustomTitle(true);
  EXPECT_EQ(item->GetTitle(), MSTR(u"ignored"));
}

}  // namespace
