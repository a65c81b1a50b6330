// The session's action table and quad menu items.
#include "session/menuactions.h"

#include <memory>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/menus.h"
#include "session/teskjxmax.h"

namespace {

// Host commands reach the popup menu of the session's renderer through one lazily built action
// table, and the same actions are placed in the viewport's right-click menu. A command looks that
// popup menu up each time it is asked, so it holds no pointer to a renderer that has gone, and
// running it without one returns FALSE. foundItems is the shared state of the quad menu functions:
// finding, adding and removing refresh it, and quadMenuItem only reads it. activateSessionActions
// drives both halves at session start and end.
constexpr const char16_t* kDescriptionText = u"TeskJx menu commands";
constexpr const char16_t* kCategoryText = u"teskjx quad menu items";

// The quad menu items: in menu order, the command and its title.
struct QuadItem {
  int action;
  const char16_t* title;
};
// The array order is the menu order and differs from the id order: View Navigation stands third
// with id 3, Real Zoom fourth with id 2. Lookups therefore index by q.action, not by position.
constexpr QuadItem kQuadItems[] = {{kActionReinitialize, u"Tesk Re-initialize"},
                                   {kActionPause, u"Tesk Pause"},
                                   {kActionViewNavigation, u"Tesk View Navigation"},
                                   {kActionRealZoom, u"Tesk Real Zoom"}};

// The items found last, by command id.
IMenuItem* foundItems[4] = {nullptr, nullptr, nullptr, nullptr};

// The popup menu the commands act on: the session renderer's.
JxCustomPopupMenu* sessionMenu() { return activeRenderer ? activeRenderer->popupMenu : nullptr; }

IActionManager* actionManager() {
  Interface* ip = GetCOREInterface();
  return ip ? ip->GetActionManager() : nullptr;
}

}  // namespace

// ---- Commands ----

TeskJxMenuAction::TeskJxMenuAction(int id, const MCHAR* text)
    : id_(id), buttonText_(text), menuText_(text), descriptionText_(kDescriptionText), categoryText_(kCategoryText) {}

BOOL TeskJxMenuAction::ExecuteAction() {
  JxCustomPopupMenu* menu = sessionMenu();
  if (!menu) return FALSE;
  switch (id_) {
    // The new state is the inverse of the present one, so this one command both pauses and
    // resumes.
    case kActionPause: menu->setPaused(!menu->paused); return TRUE;
    case kActionReinitialize: menu->reinitialize(); return TRUE;
    case kActionViewNavigation: return TRUE;
    default: return FALSE;
  }
}

// The Pause text is worked out again on every request, since the state can change without the
// command being run. Without a popup menu it reads "Pause"; other ids keep their constructor text.
void TeskJxMenuAction::GetMenuText(MSTR& text) {
  if (id_ == kActionPause) {
    JxCustomPopupMenu* menu = sessionMenu();
    menuText_ = menu && menu->paused ? u"Resume" : u"Pause";
  }
  text = menuText_;
}

BOOL TeskJxMenuAction::IsEnabled() {
  JxCustomPopupMenu* menu = sessionMenu();
  // The whole && chain is the condition of the ?:, so FALSE needs all three parts to hold. Without
  // a popup menu the command stays enabled.
  return id_ == kActionReinitialize && menu && menu->paused ? FALSE : TRUE;
}

// Both toggles are handled before falling back to the base, which would answer TRUE for View
// Navigation without changing anything.
BOOL TeskJxMenuActionRealZoom::ExecuteAction() {
  JxCustomPopupMenu* menu = sessionMenu();
  if (!menu) return FALSE;
  if (id_ == kActionRealZoom) {
    menu->setRealZoom(!menu->realZoom);
    return TRUE;
  }
  if (id_ == kActionViewNavigation) {
    menu->setViewNavigation(!menu->viewNavigation);
    return TRUE;
  }
  return TeskJxMenuAction::ExecuteAction();
}

BOOL TeskJxMenuActionRealZoom::IsChecked() {
  JxCustomPopupMenu* menu = sessionMenu();
  if (!menu) return FALSE;
  if (id_ == kActionRealZoom) return menu->realZoom ? TRUE : FALSE;
  if (id_ == kActionViewNavigation) return menu->viewNavigation ? TRUE : FALSE;
  return FALSE;
}

BOOL TeskJxMenuActionCallback::ExecuteAction(int id) {
  // Going through getActionTable builds the table if this is its first use.
  ActionItem* item = getActionTable()->GetAction(id);
  return item ? item->ExecuteAction() : FALSE;
}

// ---- The table ----

ActionTable* getActionTable() {
  static std::unique_ptr<ActionTable> table;
  if (!table) {
    table = std::make_unique<ActionTable>(kTeskJxActionTableId, kTeskJxActionTableId, MSTR(kTeskJxActionTableName));
    table->AppendOperation(new TeskJxMenuAction(kActionPause, u"Pause"));
    table->AppendOperation(new TeskJxMenuAction(kActionReinitialize, u"Reinitialize"));
    table->AppendOperation(new TeskJxMenuActionRealZoom(kActionViewNavigation, u"View Navigation"));
    table->AppendOperation(new TeskJxMenuActionRealZoom(kActionRealZoom, u"Real Zoom"));
    if (IActionManager* am = actionManager()) am->RegisterActionContext(kTeskJxActionTableId, kTeskJxActionTableName);
  }
  return table.get();
}

TeskJxMenuActionCallback* createMenuActionCallback() {
  // A static object: it goes with the module, which the host may unload.
  static TeskJxMenuActionCallback callback;
  // Repeated calls store the same address, so activation and deactivation pass the host the same
  // callback.
  menuActionCallback = &callback;
  return menuActionCallback;
}

// ---- Quad menu ----

IMenu* teskJxQuadMenu() {
  IMenuManager* mm = TheMenuManager();
  IQuadMenu* quad = mm ? mm->GetViewportRightClickMenu(IMenuManager::kNonePressed) : nullptr;
  return quad ? quad->GetMenu(0) : nullptr;
}

void findQuadMenuItems(IMenu* menu) {
  // Cleared before the early return, so a failed lookup leaves no pointers to items of an earlier
  // menu.
  for (IMenuItem*& item : foundItems) item = nullptr;
  IActionManager* am = actionManager();
  ActionTable* table = am ? am->FindTable(kTeskJxActionTableId) : nullptr;
  if (!menu || !table) return;
  ActionItem* actions[4] = {};
  // Indexed by command id, like foundItems. A missing action stays null, and the test of a below
  // keeps items without an action from matching it.
  for (const QuadItem& q : kQuadItems) actions[q.action] = table->GetAction(q.action);
  for (int i = 0; i < menu->NumItems(); ++i) {
    IMenuItem* item = menu->GetItem(i);
    ActionItem* a = item ? item->GetActionItem() : nullptr;
    for (int id = 0; id < 4; ++id)
      if (a && a == actions[id]) foundItems[id] = item;
  }
}

void addQuadMenuItems(IMenu* menu) {
  // Searching first makes the call repeatable: a command whose item is already in the menu is
  // skipped below.
  findQuadMenuItems(menu);
  IActionManager* am = actionManager();
  ActionTable* table = am ? am->FindTable(kTeskJxActionTableId) : nullptr;
  if (!menu || !table) return;
  for (const QuadItem& q : kQuadItems) {
    if (foundItems[q.action]) continue;
    ActionItem* action = table->GetAction(q.action);
    if (!action) continue;
    IMenuItem* item = GetIMenuItem();
    item->SetActionItem(action);
    item->SetTitle(q.title);
    // Makes the item show the title set on it rather than the action's own text.
    item->SetUseCustomTitle(true);
    // Position -1 appends, so new items follow what the menu already holds, in array order.
    menu->AddItem(item, -1);
    foundItems[q.action] = item;
  }
}

bool removeQuadMenuItems(IMenu* menu) {
  // With a null menu this leaves every slot null, so the loop below never touches menu.
  findQuadMenuItems(menu);
  bool removed = false;
  for (IMenuItem*& item : foundItems) {
    if (!item) continue;
    menu->RemoveItem(item);
    item = nullptr;
    removed = true;
  }
  return removed;
}

IMenuItem* quadMenuItem(int actionId) { return actionId >= 0 && actionId < 4 ? foundItems[actionId] : nullptr; }

void activateSessionActions(bool on) {
  IActionManager* am = actionManager();
  TeskJxMenuActionCallback* callback = createMenuActionCallback();
  if (on) {
    if (am) am->ActivateActionTable(callback, kTeskJxActionTableId);
    addQuadMenuItems(teskJxQuadMenu());
  } else {
    if (am) am->DeactivateActionTable(callback, kTeskJxActionTableId);
    removeQuadMenuItems(teskJxQuadMenu());
  }
}
