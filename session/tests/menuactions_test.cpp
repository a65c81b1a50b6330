// The action table and the quad menu items: the commands as the host sees them, what they do
// to the session's popup menu and engine, and the items a session adds and removes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/menus.h"
#include "session/menuactions.h"
#include "session/tests/sessionfixture.h"

namespace {

using sessiontest::SessionTest;

MSTR text(void (ActionItem::*get)(MSTR&), ActionItem* item) {
  MSTR s;
  (item->*get)(s);
  return s;
}

std::vector<std::u16string> titlesOf(IMenu* menu) {
  std::vector<std::u16string> out;
  for (int i = 0; i < menu->NumItems(); ++i) out.push_back(menu->GetItem(i)->GetTitle().data());
  return out;
}

// The items of the menu that hold the table's commands.
int teskItems(IMenu* menu) {
  ActionTable* table = getActionTable();
  int n = 0;
  for (int i = 0; i < menu->NumItems(); ++i)
    for (int k = 0; k < table->Count(); ++k)
      if (menu->GetItem(i)->GetActionItem() == (*table)[k]) ++n;
  return n;
}

class MenuActionsTest : public TeskJxHostTest {};

TEST_F(MenuActionsTest, TheTableHoldsTheFourCommandsAsTheHostSeesThem) {
  ClassDesc* cd = teskjx::LibClassDesc(0);
  ASSERT_EQ(cd->NumActionTables(), 1);
  ActionTable* table = cd->GetActionTable(0);
  ASSERT_EQ(table, getActionTable());
  EXPECT_EQ(table->GetId(), 0x16090901);
  EXPECT_EQ(table->GetContextId(), 0x16090901);
  EXPECT_EQ(table->GetName(), MSTR(u"teskjx action table"));
  IActionManager* am = GetCOREInterface()->GetActionManager();
  EXPECT_TRUE(am->IsContextRegistered(0x16090901));
  EXPECT_EQ(am->FindTable(0x16090901), table);  // the host registered it with the class

  struct Expected {
    int id;
    const char16_t* button;
  };
  const Expected order[] = {{0, u"Pause"}, {1, u"Reinitialize"}, {3, u"View Navigation"}, {2, u"Real Zoom"}};
  ASSERT_EQ(table->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    ActionItem* a = (*table)[i];
    EXPECT_EQ(a->GetId(), order[i].id);
    EXPECT_EQ(text(&ActionItem::GetButtonText, a), MSTR(order[i].button));
    EXPECT_EQ(text(&ActionItem::GetMenuText, a), MSTR(order[i].button));
    EXPECT_EQ(text(&ActionItem::GetDescriptionText, a), MSTR(u"TeskJx menu commands"));
    EXPECT_EQ(text(&ActionItem::GetCategoryText, a), MSTR(u"teskjx quad menu items"));
    // Without a session a command does nothing.
    EXPECT_FALSE(a->ExecuteAction()) << order[i].id;
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_FALSE(a->IsChecked());
  }
  TeskJxMenuActionCallback callback;
  EXPECT_FALSE(callback.ExecuteAction(kActionPause));
  EXPECT_FALSE(callback.ExecuteAction(99));
}

TEST_F(MenuActionsTest, ThePopupMenuReachesTheCollectorTheLogAndTheCamera) {
  TeskJxMax* r = createRenderer();
  ASSERT_NE(r, nullptr);
  JxCustomPopupMenu* menu = r->popupMenu;
  ASSERT_NE(menu, nullptr);
  PendingSceneChanges& pending = PendingSceneChanges::global();
  const uint32_t saved = pending.dirty;
  pending.dirty = PendingSceneChanges::kDirtyEnvironment | PendingSceneChanges::kDirtyViewMask;
  menu->markChanged(4 | 8);  // only the low three bits are view bits
  EXPECT_EQ(pending.dirty, PendingSceneChanges::kDirtyEnvironment | (4u << 6));
  pending.dirty = saved;

  menu->showMessage("Zoom 200%");
  menu->showMessage("Zoom 400%");  // the line is replaced, not added
  ASSERT_EQ(r->log.size(), 1u);
  EXPECT_EQ(r->log.back().text, u"Zoom 400%");
  EXPECT_EQ(r->log.back().replaceable, 1u);

  INode* camera = new INode();
  r->cameraNode = camera;
  EXPECT_EQ(menu->getCameraNode(), camera);
  r->cameraNode = nullptr;
  camera->DeleteMe();
  double depth = -1.0;
  EXPECT_EQ(menu->pickNode(10, 10, &depth), nullptr);  // no session scene: nothing is hit
  EXPECT_EQ(depth, -1.0);
  // Without an engine pausing only keeps the flag.
  menu->setPaused(true);
  EXPECT_TRUE(menu->paused);
  menu->reinitialize();
  r->DeleteThis();
}

class SessionMenuActionsTest : public SessionTest {};

TEST_F(SessionMenuActionsTest, PauseResumesAndGreysReinitializeWhileTheTogglesCheck) {
  loadLibrariesOnce();
  ASSERT_TRUE(host.Start(renderer));
  ActionTable* table = getActionTable();
  ActionItem* pause = table->GetAction(kActionPause);
  ActionItem* reinit = table->GetAction(kActionReinitialize);
  JxCustomPopupMenu* menu = renderer->popupMenu;
  ASSERT_NE(menu, nullptr);

  IActionManager* am = GetCOREInterface()->GetActionManager();
  EXPECT_EQ(table->GetCallback(), menuActionCallback);  // activated for the session
  EXPECT_TRUE(am->invoke(0x16090901, kActionPause));
  EXPECT_TRUE(menu->paused);
  EXPECT_EQ(text(&ActionItem::GetMenuText, pause), MSTR(u"Resume"));
  EXPECT_EQ(text(&ActionItem::GetButtonText, pause), MSTR(u"Pause"));
  EXPECT_FALSE(reinit->IsEnabled());
  EXPECT_FALSE(am->invoke(0x16090901, kActionReinitialize));  // the host does not run a disabled command
  // The quad menu item keeps its own title.
  IMenuItem* item = quadMenuItem(kActionPause);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetTitle(), MSTR(u"Tesk Pause"));
  EXPECT_TRUE(item->IsEnabled());
  EXPECT_FALSE(quadMenuItem(kActionReinitialize)->IsEnabled());

  EXPECT_TRUE(menuActionCallback->ExecuteAction(kActionPause));  // the callback runs the same command
  EXPECT_FALSE(menu->paused);
  EXPECT_EQ(text(&ActionItem::GetMenuText, pause), MSTR(u"Pause"));
  EXPECT_TRUE(reinit->IsEnabled());
  EXPECT_TRUE(reinit->ExecuteAction());

  struct Toggle {
    int id;
    bool IPRMaxPopupMenu::*flag;
  };
  for (const Toggle& t : {Toggle{kActionRealZoom, &IPRMaxPopupMenu::realZoom},
                          Toggle{kActionViewNavigation, &IPRMaxPopupMenu::viewNavigation}}) {
    ActionItem* a = table->GetAction(t.id);
    EXPECT_FALSE(a->IsChecked());
    EXPECT_TRUE(a->ExecuteAction());
    EXPECT_TRUE(menu->*t.flag) << t.id;
    EXPECT_TRUE(a->IsChecked()) << t.id;
    EXPECT_TRUE(a->ExecuteAction());
    EXPECT_FALSE(menu->*t.flag) << t.id;
  }
  host.Stop();
  EXPECT_EQ(table->GetCallback(), nullptr);
  EXPECT_FALSE(pause->ExecuteAction());
}

TEST_F(SessionMenuActionsTest, SessionsAddTheQuadMenuItemsOnceAndTakeThemAway) {
  loadLibrariesOnce();
  IMenu* quad = teskJxQuadMenu();
  ASSERT_NE(quad, nullptr);
  const int before = quad->NumItems();
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(teskItems(quad), 4);
  std::vector<std::u16string> titles = titlesOf(quad);
  titles.erase(titles.begin(), titles.begin() + before);
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Tesk Re-initialize", u"Tesk Pause", u"Tesk View Navigation",
                                                 u"Tesk Real Zoom"}));
  EXPECT_TRUE(quadMenuItem(kActionPause)->GetUseCustomTitle());
  // Adding again (a second start) finds the items and adds none.
  addQuadMenuItems(quad);
  EXPECT_EQ(teskItems(quad), 4);
  host.Stop();
  EXPECT_EQ(teskItems(quad), 0);
  EXPECT_EQ(quad->NumItems(), before);
  EXPECT_FALSE(removeQuadMenuItems(quad));

  // Items an earlier session left in the menu are found and kept, the missing ones added.
  IMenuItem* left = GetIMenuItem();
  left->SetActionItem(getActionTable()->GetAction(kActionRealZoom));
  left->SetTitle(u"Tesk Real Zoom");
  quad->AddItem(left, -1);
  ASSERT_TRUE(host.Start(renderer));
  EXPECT_EQ(teskItems(quad), 4);
  EXPECT_EQ(quadMenuItem(kActionRealZoom), left);
  host.Stop();
  EXPECT_EQ(quad->NumItems(), before);
}

TEST_F(SessionMenuActionsTest, WhilePausedTheEngineSendsNoImageUpdatesUntilResumed) {
  loadLibrariesOnce();
  RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 0);  // refine without end
  ASSERT_TRUE(host.Start(renderer));
  IIRenderMgr& mgr = host.renderManager();
  ASSERT_TRUE(waitFor([&] { return mgr.updates() > 0; }));
  ActionItem* pause = getActionTable()->GetAction(kActionPause);
  ASSERT_TRUE(pause->ExecuteAction());
  // A pass under way when the pause came may still deliver; then nothing comes.
  waitFor([] { return false; }, 300);
  const int paused = mgr.updates();
  waitFor([] { return false; }, 500);
  EXPECT_EQ(mgr.updates(), paused);
  ASSERT_TRUE(pause->ExecuteAction());
  EXPECT_TRUE(waitFor([&] { return mgr.updates() > paused; }));
  host.Stop();
}

}  // namespace
