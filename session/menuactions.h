// The session's commands as host actions: one action table for the process with Pause (Resume
// while paused), Reinitialize, View Navigation and Real Zoom, acting on the popup menu of the
// renderer whose session runs; and their items in the host's quad menu while a session runs.
#pragma once

#include "platform/maxsdk/actions.h"

class IMenu;
class IMenuItem;

// The table's id, which is also its action context.
constexpr ActionTableId kTeskJxActionTableId = 0x16090901;
constexpr const char16_t* kTeskJxActionTableName = u"teskjx action table";

// Command ids.
enum TeskJxActionId : int { kActionPause = 0, kActionReinitialize = 1, kActionRealZoom = 2, kActionViewNavigation = 3 };

// A command: its id and texts. Pause and Reinitialize act here; the base answers true for
// View Navigation and false for other ids it does not handle.
class TeskJxMenuAction : public ActionItem {
 public:
  TeskJxMenuAction(int id, const MCHAR* text);
  int GetId() override { return id_; }
  BOOL ExecuteAction() override;
  void GetButtonText(MSTR& text) override { text = buttonText_; }
  // Pause reads "Resume" while the session's engine is paused.
  void GetMenuText(MSTR& text) override;
  void GetDescriptionText(MSTR& text) override { text = descriptionText_; }
  void GetCategoryText(MSTR& text) override { text = categoryText_; }
  BOOL IsChecked() override { return FALSE; }
  // Reinitialize is disabled while paused.
  BOOL IsEnabled() override;
  void DeleteThis() override { delete this; }

 protected:
  int id_;
  MSTR buttonText_, menuText_, descriptionText_, categoryText_;
};

// Real Zoom and View Navigation: toggles of the popup menu, checked while on.
class TeskJxMenuActionRealZoom : public TeskJxMenuAction {
 public:
  using TeskJxMenuAction::TeskJxMenuAction;
  BOOL ExecuteAction() override;
  BOOL IsChecked() override;
};

// The process-wide callback the table is activated with during a session: it runs the
// table's command of an id.
class TeskJxMenuActionCallback : public ActionCallback {
 public:
  BOOL ExecuteAction(int id) override;
};

// The table, made on first use (the class descriptor's GetActionTable): the four commands in
// the order Pause, Reinitialize, View Navigation, Real Zoom; its context is registered with
// the host's action manager.
ActionTable* getActionTable();
// Makes the process-wide action callback (the first renderer of the process does).
TeskJxMenuActionCallback* createMenuActionCallback();

// The quad menu the items go into: the first quadrant of the viewport's right-click menu.
IMenu* teskJxQuadMenu();
// Remembers the menu's items that hold the table's commands (as the host's action manager
// finds them), by command.
void findQuadMenuItems(IMenu* menu);
// Adds an item for every command the menu does not hold yet, titled "Tesk Re-initialize",
// "Tesk Pause", "Tesk View Navigation" and "Tesk Real Zoom", in that order.
void addQuadMenuItems(IMenu* menu);
// Removes the table's items from the menu; whether there was any.
bool removeQuadMenuItems(IMenu* menu);
// The item of a command found last, or null.
IMenuItem* quadMenuItem(int actionId);

// At session start (on) and end: activates the table with the process-wide callback and adds
// the quad menu items, or deactivates it and removes them.
void activateSessionActions(bool on);
