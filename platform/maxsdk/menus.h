// Host menus: items bound to actions, menus of items, the viewport quad menu and the menu
// manager, with a record of every item added to or removed from a menu.
#pragma once

#include "platform/maxsdk/actions.h"

#include <memory>
#include <vector>

class IMenu;

class IMenuItem {
 public:
  virtual ~IMenuItem() = default;
  virtual void SetTitle(const MCHAR* title) { title_ = MSTR(title); }
  virtual const MSTR& GetTitle();
  virtual void SetUseCustomTitle(bool use) { customTitle_ = use; }
  virtual bool GetUseCustomTitle() { return customTitle_; }
  virtual bool SetActionItem(ActionItem* item);
  virtual ActionItem* GetActionItem() { return action_; }
  virtual void ActAsSeparator() { separator_ = true; }
  virtual bool IsSeparator() { return separator_; }
  virtual void SetSubMenu(IMenu* menu) { subMenu_ = menu; }
  virtual IMenu* GetSubMenu() { return subMenu_; }
  virtual bool IsEnabled() { return action_ ? action_->IsEnabled() != 0 : true; }
  virtual bool IsChecked() { return action_ ? action_->IsChecked() != 0 : false; }
  // The user picks the item.
  virtual bool ExecuteAction();

 private:
  MSTR title_;
  MSTR shown_;  // the title as shown: the custom one or the action's menu text
  bool customTitle_ = false;
  bool separator_ = false;
  ActionItem* action_ = nullptr;
  IMenu* subMenu_ = nullptr;
};

// A menu holds its items without owning them (the menu manager owns every item it made).
class IMenu {
 public:
  virtual ~IMenu() = default;
  virtual void SetTitle(const MCHAR* title) { title_ = MSTR(title); }
  virtual const MSTR& GetTitle() { return title_; }
  virtual int NumItems() { return static_cast<int>(items_.size()); }
  virtual IMenuItem* GetItem(int position);
  // position -1 (or past the end) appends.
  virtual bool AddItem(IMenuItem* item, int position = -1);
  virtual void RemoveItem(int position);
  virtual void RemoveItem(IMenuItem* item);
  virtual int FindItem(IMenuItem* item);

 private:
  MSTR title_;
  std::vector<IMenuItem*> items_;
};

// The four quadrants of a right-click menu.
class IQuadMenu {
 public:
  virtual ~IQuadMenu() = default;
  virtual int NumMenus() { return 4; }
  virtual IMenu* GetMenu(int quadNum);
  virtual void SetTitle(const MCHAR* title) { title_ = MSTR(title); }
  virtual const MSTR& GetTitle() { return title_; }

 private:
  MSTR title_;
  IMenu quads_[4];
};

class IMenuManager {
 public:
  enum RightClickContext {
    kNonePressed,
    kShiftPressed,
    kAltPressed,
    kControlPressed,
    kShiftAndAltPressed,
    kShiftAndControlPressed,
    kControlAndAltPressed,
    kShiftAndAltAndControlPressed,
    kRightClickContextCount
  };
  IMenuManager();
  virtual ~IMenuManager() = default;
  virtual IQuadMenu* GetViewportRightClickMenu(RightClickContext context);
  virtual IMenu* FindMenu(const MCHAR* title);
  virtual IQuadMenu* FindQuadMenu(const MCHAR* title);
  virtual BOOL RegisterMenu(IMenu* menu);
  virtual BOOL UnRegisterMenu(IMenu* menu);
  virtual IMenu* GetMainMenuBar() { return &mainMenu_; }
  virtual void UpdateMenuBar() { ++menuBarUpdates_; }
  // Factories of new items and menus (owned by the manager for the process).
  IMenuItem* newItem();
  IMenu* newMenu();

  struct Change {
    IMenu* menu;
    IMenuItem* item;
    MSTR title;  // the item's title when it was added or removed
    ActionItem* action;
    bool added;
  };
  // Recorder of every item added or removed in any menu, in order.
  const std::vector<Change>& changes() const { return changes_; }
  void record(IMenu* menu, IMenuItem* item, bool added);
  int menuBarUpdates() const { return menuBarUpdates_; }
  // Back to the host's default menus (between tests).
  void reset();

 private:
  void buildDefaults();
  IMenu mainMenu_;
  std::unique_ptr<IQuadMenu> rightClick_[kRightClickContextCount];
  std::vector<IMenu*> registered_;
  std::vector<std::unique_ptr<IMenuItem>> ownedItems_;
  std::vector<std::unique_ptr<IMenu>> ownedMenus_;
  std::vector<Change> changes_;
  int menuBarUpdates_ = 0;
};

IMenuManager* TheMenuManager();
// The host's factories, as the SDK's global functions.
IMenuItem* GetIMenuItem();
IMenu* GetIMenu();
