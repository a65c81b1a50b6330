// Host actions: action items grouped in tables with a callback, the action manager that
// registers tables and contexts and activates a table with its callback, and a recorder.
#pragma once

#include "platform/maxsdk/strings.h"
#include "platform/win32/win32types.h"

#include <vector>

typedef int ActionTableId;
typedef int ActionContextId;
typedef void* HACCEL;

class ActionTable;
class MaxIcon;

// One command. Subclasses answer their texts and state; the default ExecuteAction asks the
// table's active callback.
class ActionItem {
 public:
  virtual ~ActionItem() = default;
  virtual int GetId() = 0;
  virtual BOOL ExecuteAction();
  virtual void GetButtonText(MSTR& buttonText) = 0;
  virtual void GetMenuText(MSTR& menuText) = 0;
  virtual void GetDescriptionText(MSTR& descText) = 0;
  virtual void GetCategoryText(MSTR& catText) = 0;
  virtual BOOL IsChecked() { return FALSE; }
  virtual BOOL IsItemVisible() { return TRUE; }
  virtual BOOL IsEnabled() { return TRUE; }
  virtual MaxIcon* GetIcon() { return nullptr; }
  virtual void DeleteThis() { delete this; }

  ActionTable* GetTable() { return table_; }
  void SetTable(ActionTable* table) { table_ = table; }

 private:
  ActionTable* table_ = nullptr;
};

// What a table calls for the items that do not execute themselves.
class ActionCallback {
 public:
  virtual ~ActionCallback() = default;
  virtual BOOL ExecuteAction(int id) = 0;
  virtual BOOL IsChecked(int) { return FALSE; }
  virtual BOOL IsEnabled(int) { return TRUE; }
  virtual BOOL IsItemVisible(int) { return TRUE; }
  ActionTable* GetTable() { return table_; }
  void SetTable(ActionTable* table) { table_ = table; }

 private:
  ActionTable* table_ = nullptr;
};

// A command of a table made from a description; its texts are the description's strings.
struct ActionDescription {
  int mCmdID;
  int mDescriptionResourceID;
  int mShortNameResourceID;
  int mCategoryResourceID;
};

// A table of action items. It owns its items (DeleteThis on removal or destruction).
class ActionTable {
 public:
  ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name, HACCEL defaults = nullptr, int numIds = 0,
              ActionDescription* ops = nullptr, HINSTANCE hInst = nullptr);
  virtual ~ActionTable();
  ActionTable(const ActionTable&) = delete;
  ActionTable& operator=(const ActionTable&) = delete;

  virtual int Count() { return static_cast<int>(items_.size()); }
  virtual ActionItem* operator[](int index);
  // The item with this command id, or null.
  virtual ActionItem* GetAction(int cmdId);
  virtual void AppendOperation(ActionItem* item);
  virtual BOOL DeleteOperation(ActionItem* item);
  virtual ActionTableId GetId() { return id_; }
  virtual ActionContextId GetContextId() { return contextId_; }
  virtual MSTR& GetName() { return name_; }
  virtual ActionCallback* GetCallback() { return callback_; }
  virtual void SetCallback(ActionCallback* cb) { callback_ = cb; }

 private:
  ActionTableId id_;
  ActionContextId contextId_;
  MSTR name_;
  ActionCallback* callback_ = nullptr;
  std::vector<ActionItem*> items_;
};

// The host's action manager (Interface::GetActionManager). Tables registered here are not
// owned: their plug-ins keep them for the process.
class IActionManager {
 public:
  virtual ~IActionManager() = default;
  virtual void RegisterActionTable(ActionTable* table);
  // Forgets the table (its library goes); FALSE when it was not registered.
  virtual BOOL UnregisterActionTable(ActionTable* table);
  virtual int NumActionTables() { return static_cast<int>(tables_.size()); }
  virtual ActionTable* GetTable(int i);
  virtual ActionTable* FindTable(ActionTableId id);
  virtual BOOL RegisterActionContext(ActionContextId contextId, const MCHAR* name);
  virtual int NumActionContexts() { return static_cast<int>(contexts_.size()); }
  virtual BOOL IsContextRegistered(ActionContextId contextId);
  // Sets the table's callback; FALSE when there is no such table.
  virtual BOOL ActivateActionTable(ActionCallback* callback, ActionTableId id);
  // Clears the callback when it is the active one; FALSE otherwise.
  virtual BOOL DeactivateActionTable(ActionCallback* callback, ActionTableId id);

  struct Activation {
    ActionTableId table;
    ActionCallback* callback;
    bool activate;  // false: a deactivation
    bool succeeded;
  };
  // Recorder.
  const std::vector<Activation>& activations() const { return activations_; }
  // Activations not yet undone by a deactivation (a balanced session leaves 0).
  int liveActivations() const;
  // The user picks a command (a shortcut, a menu): runs the item when it is enabled; FALSE
  // when there is no such table or item, or it is disabled.
  BOOL invoke(ActionTableId table, int cmdId);
  // The first item of the registered tables whose button or menu text is text (ASCII letters
  // compared without case), with its table's id; null when there is none.
  ActionItem* findAction(const MCHAR* text, ActionTableId* table = nullptr);
  // Forgets tables, contexts and history (between tests); the tables are not deleted.
  void reset();

 private:
  struct Context {
    ActionContextId id;
    MSTR name;
  };
  std::vector<ActionTable*> tables_;
  std::vector<Context> contexts_;
  std::vector<Activation> activations_;
};

IActionManager* TheActionManager();
