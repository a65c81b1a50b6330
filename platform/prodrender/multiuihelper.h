// The dialog helper of an exclusion setting (the override material's): a combo box choosing the
// kind of exclusion (an include/exclude node list, layers, object ids), the button that opens
// the node-list editor, the list of excluded layers, the object-id field and a summary line.
// The plug-in hands it every message of its rollup first; the helper fills its controls and
// greys those that do not serve the chosen kind (all of them while the setting is off).
#pragma once

#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/tkrenderapi.h"
#include "platform/win32/win32types.h"

class ExclList;

class TK_PRODRENDER_API MultiUIHelper {
 public:
  // The helper's own controls in the plug-in's dialog.
  static constexpr int kListButton = 20399;  // opens the node-list editor
  static constexpr int kLayerList = 20400;   // the excluded layers
  static constexpr int kSummary = 20401;     // what is excluded, in words
  // The kinds of exclusion, as the combo box numbers them.
  enum { kKindNodeList = 0, kKindLayers = 1, kKindObjectIDs = 2 };

  // typeParam (int) chooses the kind, objectIdsParam (string) and layersParam (string table)
  // hold the ids and layers, onParam switches the setting; the controls of typeParam and
  // objectIdsParam are those the block's description names.
  void setup(IParamBlock2* block, ParamID typeParam, ParamID objectIdsParam, ParamID layersParam, ParamID onParam,
             ExclList* list);
  // A message of the dialog; true when the helper consumed it (the plug-in handles it no further).
  bool handleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  // Enables the controls of the chosen kind while the setting is on, greys the others, and
  // writes the summary.
  void greyControls(HWND dialog);

  IParamBlock2* block() const { return block_; }
  // How often the user asked for the node-list editor.
  int listEditorRequests() const { return editorRequests_; }

 private:
  int controlOf(ParamID id) const;
  void fillLayers(HWND dialog);

  IParamBlock2* block_ = nullptr;
  ParamID typeParam_ = -1, objectIdsParam_ = -1, layersParam_ = -1, onParam_ = -1;
  ExclList* list_ = nullptr;
  int editorRequests_ = 0;
};
