// The exclusion setting's dialog helper.
#include "platform/prodrender/multiuihelper.h"

#include <cstdio>

#include "platform/maxsdk/node.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/messages.h"

// Keeps the controls of an exclusion setting in step with its parameter block. setup comes first,
// because without a block handleMessage ignores everything. On WM_INITDIALOG the layer list is
// filled and the controls are greyed; later, commands from the kind or switch control grey them
// again. The helper reads the block and list through the pointers given to setup and never frees
// them, so they must outlive its use.
void MultiUIHelper::setup(IParamBlock2* block, ParamID typeParam, ParamID objectIdsParam, ParamID layersParam,
                          ParamID onParam, ExclList* list) {
  block_ = block;
  typeParam_ = typeParam;
  objectIdsParam_ = objectIdsParam;
  layersParam_ = layersParam;
  onParam_ = onParam;
  list_ = list;
}

int MultiUIHelper::controlOf(ParamID id) const {
  ParamBlockDesc2* desc = block_ ? block_->GetDesc() : nullptr;
  const ParamDef* def = desc ? desc->GetParamDefByID(id) : nullptr;
  // Only the first control named for a parameter counts; 0 means it has none.
  return def && !def->ctrlIDs.empty() ? def->ctrlIDs[0] : 0;
}

void MultiUIHelper::fillLayers(HWND dialog) {
  HWND layers = GetDlgItem(dialog, kLayerList);
  if (!layers || !block_) return;
  // Emptying the list first keeps a second WM_INITDIALOG from doubling the layers.
  SendMessageW(layers, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < block_->Count(layersParam_); ++i) {
    const MCHAR* name = block_->GetStr(layersParam_, 0, i);
    SendMessageW(layers, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : u""));
  }
}

void MultiUIHelper::greyControls(HWND dialog) {
  if (!dialog || !block_) return;
  const bool on = block_->GetInt(onParam_) != 0;
  const int kind = block_->GetInt(typeParam_);
  auto enable = [dialog](int id, bool yes) {
    if (HWND c = id ? GetDlgItem(dialog, id) : nullptr) EnableWindow(c, yes ? TRUE : FALSE);
  };
  // The kind control depends on the switch alone, or the user could not move to another kind.
  enable(controlOf(typeParam_), on);
  enable(kListButton, on && kind == kKindNodeList);
  enable(kLayerList, on && kind == kKindLayers);
  enable(controlOf(objectIdsParam_), on && kind == kKindObjectIDs);

  char summary[128];
  if (!on) {
    std::snprintf(summary, sizeof summary, "Nothing excluded");
  } else if (kind == kKindNodeList) {
    // A missing list counts as empty and reads "Excluding 0 node(s)".
    const int n = list_ ? list_->Count() : 0;
    std::snprintf(summary, sizeof summary, "%s %d node(s)", list_ && list_->GetInclude() ? "Including" : "Excluding",
                  n);
  } else if (kind == kKindLayers) {
    std::snprintf(summary, sizeof summary, "Excluding %d layer(s)", block_->Count(layersParam_));
  } else {
    std::snprintf(summary, sizeof summary, "Excluding object IDs");
  }
  if (HWND s = GetDlgItem(dialog, kSummary)) SetWindowTextA(s, summary);
}

bool MultiUIHelper::handleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (!block_) return false;
  if (message == WM_INITDIALOG) {
    fillLayers(dialog);
    greyControls(dialog);
    // Not consumed, so the plug-in can still do its own initialization.
    return false;
  }
  if (message != WM_COMMAND) return false;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kListButton && code == BN_CLICKED) {
    // Only the request is counted here; listEditorRequests reports it.
    ++editorRequests_;
    return true;
  }
  // The kind or the switch changed: other controls serve now.
  if ((id == controlOf(typeParam_) && code == CBN_SELCHANGE) || (id == controlOf(onParam_) && code == BN_CLICKED))
    greyControls(dialog);
  return false;
}
