// Menus and the menu manager of the host stand-in.
#include "platform/maxsdk/menus.h"

#include <algorithm>

// Keeps menus as lists of borrowed item pointers and logs what enters or leaves them. Items and
// menus come from the manager's factories, which own them until reset; AddItem and RemoveItem then
// report to the single manager, which stores the title and action of that moment. A title is the
// item's own when it is custom or has no action; otherwise it is fetched from the action into a
// buffer that the next call overwrites.
const MSTR& IMenuItem::GetTitle() {
  if (customTitle_ || !action_) return title_;
  action_->GetMenuText(shown_);
  return shown_;
}

bool IMenuItem::SetActionItem(ActionItem* item) {
  action_ = item;
  return item != nullptr;
}

bool IMenuItem::ExecuteAction() {
  if (!action_ || !action_->IsEnabled()) return false;
  return action_->ExecuteAction() != 0;
}

IMenuItem* IMenu::GetItem(int position) {
  return position >= 0 && position < NumItems() ? items_[static_cast<size_t>(position)] : nullptr;
}

bool IMenu::AddItem(IMenuItem* item, int position) {
  // An item can stand only once in a given menu, so FindItem's first match is its only position.
  if (!item || FindItem(item) >= 0) return false;
  if (position < 0 || position >= NumItems())
    items_.push_back(item);
  else
    items_.insert(items_.begin() + position, item);
  TheMenuManager()->record(this, item, true);
  return true;
}

void IMenu::RemoveItem(int position) {
  // GetItem returns null for a bad position, including the -1 that FindItem passes on for an
  // absent item, so such a removal changes and records nothing.
  IMenuItem* item = GetItem(position);
  if (!item) return;
  items_.erase(items_.begin() + position);
  TheMenuManager()->record(this, item, false);
}

void IMenu::RemoveItem(IMenuItem* item) { RemoveItem(FindItem(item)); }

int IMenu::FindItem(IMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

IMenu* IQuadMenu::GetMenu(int quadNum) { return quadNum >= 0 && quadNum < 4 ? &quads_[quadNum] : nullptr; }

IMenuManager::IMenuManager() { buildDefaults(); }

// Runs in the constructor, while TheMenuManager's static is still being initialised. It only sets
// titles; adding items here would call back into TheMenuManager through record.
void IMenuManager::buildDefaults() {
  mainMenu_.SetTitle(u"Main Menu Bar");
  static const char16_t* const kQuadTitles[4] = {u"display", u"transform", u"tools 1", u"tools 2"};
  for (auto& q : rightClick_) {
    q = std::make_unique<IQuadMenu>();
    q->SetTitle(u"Default Viewport Quad");
    for (int i = 0; i < 4; ++i) q->GetMenu(i)->SetTitle(kQuadTitles[i]);
  }
}

IQuadMenu* IMenuManager::GetViewportRightClickMenu(RightClickContext context) {
  return context >= 0 && context < kRightClickContextCount ? rightClick_[context].get() : nullptr;
}

IMenu* IMenuManager::FindMenu(const MCHAR* title) {
  MSTR t(title);
  // The main menu bar wins over registered menus, and among equal titles the earliest registered
  // is returned.
  if (mainMenu_.GetTitle() == t) return &mainMenu_;
  for (IMenu* m : registered_)
    if (m->GetTitle() == t) return m;
  return nullptr;
}

IQuadMenu* IMenuManager::FindQuadMenu(const MCHAR* title) {
  MSTR t(title);
  // The default quads all share one title, so a search for it gives the kNonePressed one.
  for (auto& q : rightClick_)
    if (q->GetTitle() == t) return q.get();
  return nullptr;
}

BOOL IMenuManager::RegisterMenu(IMenu* menu) {
  if (!menu || std::find(registered_.begin(), registered_.end(), menu) != registered_.end()) return FALSE;
  registered_.push_back(menu);
  return TRUE;
}

BOOL IMenuManager::UnRegisterMenu(IMenu* menu) {
  auto it = std::find(registered_.begin(), registered_.end(), menu);
  if (it == registered_.end()) return FALSE;
  registered_.erase(it);
  return TRUE;
}

IMenuItem* IMenuManager::newItem() {
  ownedItems_.push_back(std::make_unique<IMenuItem>());
  return ownedItems_.back().get();
}

IMenu* IMenuManager::newMenu() {
  ownedMenus_.push_back(std::make_unique<IMenu>());
  return ownedMenus_.back().get();
}

void IMenuManager::record(IMenu* menu, IMenuItem* item, bool added) {
  // The title is read now, so the entry keeps it even if the item is renamed later.
  changes_.push_back({menu, item, item->GetTitle(), item->GetActionItem(), added});
}

void IMenuManager::reset() {
  for (auto& q : rightClick_) q.reset();
  mainMenu_ = IMenu();
  buildDefaults();
  registered_.clear();
  changes_.clear();
  // Freeing the menus and items invalidates every pointer handed out by newMenu and newItem; the
  // lists that refer to them were emptied above.
  ownedMenus_.clear();
  ownedItems_.clear();
  menuBarUpdates_ = 0;
}

IMenuManager* TheMenuManager() {
  static IMenuManager manager;
  return &manager;
}

IMenuItem* GetIMenuItem() { return TheMenuManager()->newItem(); }
IMenu* GetIMenu() { return TheMenuManager()->newMenu(); }
