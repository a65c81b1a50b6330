// Action tables and the action manager of the host stand-in.
#include "platform/maxsdk/actions.h"

#include <algorithm>

// Carries a command from the action manager to the callback that performs it. The manager finds a
// table by id, the table finds an item by command id, and an item without its own execution asks
// its table's callback. Activation links callback and table in both directions, and deactivation
// clears both links. Tables own their items, while the manager holds plain pointers to tables and
// records activation attempts, failed ones included.
BOOL ActionItem::ExecuteAction() {
  ActionTable* t = GetTable();
  ActionCallback* cb = t ? t->GetCallback() : nullptr;
  return cb ? cb->ExecuteAction(GetId()) : FALSE;
}

namespace {

// An item described by an ActionDescription: the stand-in has no string resources, so its
// texts are empty; state and execution go to the table's callback.
class DescribedAction : public ActionItem {
 public:
  // Keeps a copy of the description, so the array given to the table need not outlive it.
  explicit DescribedAction(const ActionDescription& d) : d_(d) {}
  int GetId() override { return d_.mCmdID; }
  void GetButtonText(MSTR& s) override { s = MSTR(); }
  void GetMenuText(MSTR& s) override { s = MSTR(); }
  void GetDescriptionText(MSTR& s) override { s = MSTR(); }
  void GetCategoryText(MSTR& s) override { s = MSTR(); }
  // Without an active callback the item is unchecked, yet enabled and visible.
  BOOL IsChecked() override { return callback() ? callback()->IsChecked(d_.mCmdID) : FALSE; }
  BOOL IsEnabled() override { return callback() ? callback()->IsEnabled(d_.mCmdID) : TRUE; }
  BOOL IsItemVisible() override { return callback() ? callback()->IsItemVisible(d_.mCmdID) : TRUE; }

 private:
  // Looked up at each call, so activating or deactivating the table takes effect at once.
  ActionCallback* callback() { return GetTable() ? GetTable()->GetCallback() : nullptr; }
  ActionDescription d_;
};

}  // namespace

ActionTable::ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name, HACCEL, int numIds,
                         ActionDescription* ops, HINSTANCE)
    : id_(id), contextId_(contextId), name_(name) {
  // A null array adds nothing, whatever numIds says. During construction the call reaches
  // ActionTable's own AppendOperation, even when a derived class overrides it.
  for (int i = 0; ops && i < numIds; ++i) AppendOperation(new DescribedAction(ops[i]));
}

ActionTable::~ActionTable() {
  // Goes through DeleteThis so that an item can decide how it is released.
  for (ActionItem* item : items_) item->DeleteThis();
}

ActionItem* ActionTable::operator[](int index) {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

ActionItem* ActionTable::GetAction(int cmdId) {
  // With duplicate command ids the item appended first wins.
  for (ActionItem* item : items_)
    if (item->GetId() == cmdId) return item;
  return nullptr;
}

void ActionTable::AppendOperation(ActionItem* item) {
  if (!item) return;
  // The item needs this link to reach the table's callback.
  item->SetTable(this);
  items_.push_back(item);
}

BOOL ActionTable::DeleteOperation(ActionItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return FALSE;
  // Removed from the list before it is released, so the table does not hold a dangling pointer
  // while DeleteThis runs.
  items_.erase(it);
  item->DeleteThis();
  return TRUE;
}

void IActionManager::RegisterActionTable(ActionTable* table) {
  if (!table) return;
  // A table id is registered once; a second table with the same id replaces it.
  for (ActionTable*& t : tables_)
    if (t == table || t->GetId() == table->GetId()) {
      // The replacement takes over the old table's position; the old table is neither deleted nor
      // detached from its callback.
      t = table;
      return;
    }
  tables_.push_back(table);
}

BOOL IActionManager::UnregisterActionTable(ActionTable* table) {
  // Matches by pointer, not by id, so a table that has been replaced gives FALSE and its successor
  // stays registered.
  auto it = std::find(tables_.begin(), tables_.end(), table);
  if (it == tables_.end()) return FALSE;
  tables_.erase(it);
  return TRUE;
}

ActionTable* IActionManager::GetTable(int i) {
  return i >= 0 && i < NumActionTables() ? tables_[static_cast<size_t>(i)] : nullptr;
}

ActionTable* IActionManager::FindTable(ActionTableId id) {
  for (ActionTable* t : tables_)
    if (t->GetId() == id) return t;
  return nullptr;
}

BOOL IActionManager::RegisterActionContext(ActionContextId contextId, const MCHAR* name) {
  // The first registration of a context keeps its name.
  if (IsContextRegistered(contextId)) return FALSE;
  contexts_.push_back({contextId, MSTR(name)});
  return TRUE;
}

BOOL IActionManager::IsContextRegistered(ActionContextId contextId) {
  for (const Context& c : contexts_)
    if (c.id == contextId) return TRUE;
  return FALSE;
}

BOOL IActionManager::ActivateActionTable(ActionCallback* callback, ActionTableId id) {
  ActionTable* t = FindTable(id);
  bool ok = t && callback;
  if (ok) {
    t->SetCallback(callback);
    callback->SetTable(t);
  }
  // Failed attempts are recorded too, with their flag cleared, so that the history shows them.
  activations_.push_back({id, callback, true, ok});
  return ok ? TRUE : FALSE;
}

BOOL IActionManager::DeactivateActionTable(ActionCallback* callback, ActionTableId id) {
  ActionTable* t = FindTable(id);
  // Only the callback now in place may clear the table. If B was activated after A, a deactivation
  // by A fails and B stays active.
  bool ok = t && callback && t->GetCallback() == callback;
  if (ok) {
    t->SetCallback(nullptr);
    callback->SetTable(nullptr);
  }
  activations_.push_back({id, callback, false, ok});
  return ok ? TRUE : FALSE;
}

// Adds 1 for a successful activation and subtracts 1 for a successful deactivation: two
// activations and one deactivation give 1.
int IActionManager::liveActivations() const {
  int n = 0;
  for (const Activation& a : activations_)
    if (a.succeeded) n += a.activate ? 1 : -1;
  return n;
}

BOOL IActionManager::invoke(ActionTableId table, int cmdId) {
  ActionTable* t = FindTable(table);
  ActionItem* item = t ? t->GetAction(cmdId) : nullptr;
  // Checks the enabled state but not visibility. An item whose table has no callback may pass
  // here, and its default execution then returns FALSE.
  if (!item || !item->IsEnabled()) return FALSE;
  return item->ExecuteAction();
}

ActionItem* IActionManager::findAction(const MCHAR* text, ActionTableId* table) {
  if (!text) return nullptr;
  const MSTR want(text);
  for (ActionTable* t : tables_)
    for (int i = 0; i < t->Count(); ++i) {
      ActionItem* item = (*t)[i];
      MSTR button, menu;
      item->GetButtonText(button);
      item->GetMenuText(menu);
      if (button.icompare(want) == 0 || menu.icompare(want) == 0) {
        // Written only on a match; otherwise the caller's variable keeps its value.
        if (table) *table = t->GetId();
        return item;
      }
    }
  return nullptr;
}

void IActionManager::reset() {
  // Callbacks set on the tables stay in place, since only the manager's own lists are emptied.
  tables_.clear();
  contexts_.clear();
  activations_.clear();
}

IActionManager* TheActionManager() {
  static IActionManager manager;
  return &manager;
}
