// Parameter maps of render-setup rollups.
#include "platform/maxsdk/parammap2.h"

#include <cstdlib>
#include <string>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/customcontrols.h"
#include "platform/maxsdk/mtl.h"
#include "platform/win32/controls.h"
#include "platform/win32/messages.h"

namespace {

// Ties the parameters of a block to the controls of one rollup page, in both directions.
// CreateRParamMap2 passes the map to the page as its creation parameter, pageProc stores it in the
// window at WM_INITDIALOG, and later messages find it there. Values go from block to controls
// through show and come back through controlChanged, while updating_ keeps the first from setting
// off the second. The map can outlive its window, since hwnd_ is cleared when the window goes.
// DestroyRParamMap2 removes the page first and deletes the map last.
class ParamMap2 : public IParamMap2 {
 public:
  ParamMap2(MapID id, IParamBlock2* pb, IRendParams* ip, ParamMap2UserDlgProc* proc)
      : id_(id), pb_(pb), ip_(ip), proc_(proc) {}

  IParamBlock2* GetParamBlock() override { return pb_; }
  // A null block maps no parameters, so the controls then keep what they last showed.
  void SetParamBlock(IParamBlock2* pb) override {
    pb_ = pb;
    showAll();
  }
  MapID GetMapID() override { return id_; }
  // Only the pointer changes here: the procedure replaced is not deleted, and DestroyRParamMap2
  // deletes the one set at the end.
  void SetUserDlgProc(ParamMap2UserDlgProc* proc) override { proc_ = proc; }
  ParamMap2UserDlgProc* GetUserDlgProc() override { return proc_; }
  HWND GetHWnd() override { return hwnd_; }
  ParamBlockDesc2* GetDesc() override { return pb_ ? pb_->GetDesc() : nullptr; }
  // The count goes up for a mapped parameter even while there is no window, because show returns
  // early only after it.
  void Invalidate(ParamID id, int) override {
    if (const ParamDef* def = mapped(id)) {
      ++invalidations_[id];
      show(*def);
    }
  }
  void Invalidate() override {
    for (const ParamDef* def : mappedDefs()) {
      ++invalidations_[def->ID];
      show(*def);
    }
  }
  void Enable(ParamID id, BOOL onOff, int) override;
  // The values shown are those at the render interface's time, not at the time passed in.
  void UpdateUI(TimeValue) override { showAll(); }
  int Invalidations(ParamID id) override {
    // A lookup with find adds no entry for a parameter that was never invalidated.
    auto it = invalidations_.find(id);
    return it == invalidations_.end() ? 0 : it->second;
  }
  int ControlsEnabled(ParamID id) override;

  // The page's procedure: the map's handling, then the plug-in's.
  static INT_PTR CALLBACK pageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  IRendParams* rendParams() { return ip_; }
  void forgetProc() { proc_ = nullptr; }

 private:
  // The parameters of this map's rollout that have controls.
  std::vector<const ParamDef*> mappedDefs() const;
  const ParamDef* mapped(ParamID id) const;
  // The parameter whose control has this id.
  const ParamDef* byControl(int controlId) const;
  void show(const ParamDef& def);
  void showAll() {
    for (const ParamDef* def : mappedDefs()) show(*def);
  }
  void controlChanged(const ParamDef& def, int code);
  TimeValue time() { return ip_ ? ip_->GetTime() : 0; }

  MapID id_;
  IParamBlock2* pb_;
  IRendParams* ip_;
  ParamMap2UserDlgProc* proc_;
  // Set at WM_INITDIALOG and null again after WM_NCDESTROY; null means there is no page to fill or
  // delete.
  HWND hwnd_ = nullptr;
  bool updating_ = false;  // the map itself is filling its controls
  std::map<ParamID, int> invalidations_;
};

// Built anew on each call, so it follows a change of block. The pointers lead into the
// descriptor's own list and hold only while that list is unchanged. Leaving out parameters without
// control ids is what lets show and controlChanged read ctrlIDs[0] unchecked.
std::vector<const ParamDef*> ParamMap2::mappedDefs() const {
  std::vector<const ParamDef*> out;
  ParamBlockDesc2* desc = pb_ ? pb_->GetDesc() : nullptr;
  if (!desc) return out;
  for (const ParamDef& def : desc->paramdefs)
    if (def.rollout == id_ && def.ui != TYPE_NONE_UI && !def.ctrlIDs.empty()) out.push_back(&def);
  return out;
}

const ParamDef* ParamMap2::mapped(ParamID id) const {
  for (const ParamDef* def : mappedDefs())
    if (def->ID == id) return def;
  return nullptr;
}

// Any id of a parameter leads to it, so a spinner and its edit box find the same one. If two
// parameters share an id, the first in the descriptor wins.
const ParamDef* ParamMap2::byControl(int controlId) const {
  for (const ParamDef* def : mappedDefs())
    for (int c : def->ctrlIDs)
      if (c == controlId) return def;
  return nullptr;
}

// Decides between the integer and float calls of the block. A type that is not listed here is
// handled as a float, unless an edit box has already taken it as text.
bool isIntType(const ParamDef& def) {
  const int t = base_type(def.type);
  return t == TYPE_INT || t == TYPE_BOOL || t == TYPE_TIMEVALUE || t == TYPE_RADIOBTN_INDEX || t == TYPE_INDEX;
}

bool isTextType(const ParamDef& def) {
  const int t = base_type(def.type);
  return t == TYPE_STRING || t == TYPE_FILENAME;
}

void ParamMap2::show(const ParamDef& def) {
  if (!hwnd_ || !pb_) return;
  const TimeValue t = time();
  // Filling an edit box sends EN_CHANGE back to pageProc before the call returns. The flag stops
  // that message from writing the block again and from reaching the plug-in.
  updating_ = true;
  HWND first = GetDlgItem(hwnd_, def.ctrlIDs[0]);
  switch (def.ui) {
    case TYPE_SPINNER: {
      // The first id is the edit box and the second the spinner; with one id there is no spinner
      // to fill.
      HWND spin = def.ctrlIDs.size() > 1 ? GetDlgItem(hwnd_, def.ctrlIDs[1]) : nullptr;
      if (ISpinnerControl* s = GetISpinner(spin)) {
        s->LinkToEdit(first, def.editType);
        if (isIntType(def)) {
          // Integer parameters keep their range in the i member and floats in f[0], so the branch
          // must match the type.
          if (def.hasRange) s->SetLimits(def.range_low.i, def.range_high.i, FALSE);
          s->SetValue(pb_->GetInt(def.ID, t), FALSE);
        } else {
          if (def.hasRange) s->SetLimits(def.range_low.f[0], def.range_high.f[0], FALSE);
          s->SetValue(pb_->GetFloat(def.ID, t), FALSE);
        }
        if (def.scale > 0) s->SetScale(def.scale);
        ReleaseISpinner(s);
      }
      break;
    }
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON:
      if (first) SendMessageW(first, BM_SETCHECK, pb_->GetInt(def.ID, t) ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case TYPE_COMBOBOX:
      if (first) {
        ClassDesc2* cd = pb_->GetDesc()->cd;
        // The list is filled only when its length differs: three items against an empty box give 0
        // != 3, and later calls just move the selection.
        if (!def.items.empty() && SendMessageW(first, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(def.items.size())) {
          SendMessageW(first, CB_RESETCONTENT, 0, 0);
          for (int item : def.items) {
            const MCHAR* text = cd ? cd->GetRsrcString(item) : nullptr;
            // A missing string still adds an empty entry, since the parameter's value is the
            // position in the list and a gap would shift the later ones.
            SendMessageW(first, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u""));
          }
        }
        SendMessageW(first, CB_SETCURSEL, static_cast<WPARAM>(pb_->GetInt(def.ID, t)), 0);
      }
      break;
    case TYPE_EDITBOX:
      if (first) {
        if (isTextType(def)) {
          const MCHAR* s = pb_->GetStr(def.ID, t);
          SetWindowTextW(first, s ? s : u"");
        } else {
          // Floats come out with six decimals, so 0.5 is shown as "0.500000".
          const std::string text =
              isIntType(def) ? std::to_string(pb_->GetInt(def.ID, t)) : std::to_string(pb_->GetFloat(def.ID, t));
          SetWindowTextA(first, text.c_str());
        }
      }
      break;
    case TYPE_MTLBUTTON:
      // The map only displays the material's name: controlChanged has no case for this control.
      if (ICustButton* b = GetICustButton(first)) {
        Mtl* m = pb_->GetMtl(def.ID, t);
        b->SetText(m ? m->GetName().data() : u"None");
        ReleaseICustButton(b);
      }
      break;
    default: break;
  }
  updating_ = false;
}

// Takes either the notification code of a WM_COMMAND or CC_SPINNER_CHANGE itself as code, then
// reads the new value from the control.
void ParamMap2::controlChanged(const ParamDef& def, int code) {
  if (updating_ || !pb_) return;
  const TimeValue t = time();
  HWND first = GetDlgItem(hwnd_, def.ctrlIDs[0]);
  switch (def.ui) {
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON:
      // Only BST_CHECKED counts as on; an indeterminate box is stored as 0.
      if (code == BN_CLICKED) pb_->SetValue(def.ID, t, SendMessageW(first, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
      break;
    case TYPE_COMBOBOX:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendMessageW(first, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL answers -1 when nothing is selected, and that must not be stored as an
        // index.
        if (sel >= 0) pb_->SetValue(def.ID, t, static_cast<int>(sel));
      }
      break;
    case TYPE_EDITBOX:
      if (code == EN_CHANGE) {
        WCHAR text[1024] = {0};
        GetWindowTextW(first, text, 1024);
        if (isTextType(def)) {
          pb_->SetValue(def.ID, t, static_cast<const MCHAR*>(text));
        } else {
          // Numbers are parsed up to the first character that does not fit: "12abc" gives 12,
          // "2.7" gives 2 for an integer parameter, and an empty box gives 0.
          char narrow[64] = {0};
          GetWindowTextA(first, narrow, sizeof narrow);
          if (isIntType(def))
            pb_->SetValue(def.ID, t, static_cast<int>(std::strtol(narrow, nullptr, 10)));
          else
            pb_->SetValue(def.ID, t, std::strtof(narrow, nullptr));
        }
      }
      break;
    case TYPE_SPINNER:
      if (code == static_cast<int>(CC_SPINNER_CHANGE) && def.ctrlIDs.size() > 1) {
        if (ISpinnerControl* s = GetISpinner(GetDlgItem(hwnd_, def.ctrlIDs[1]))) {
          if (isIntType(def))
            pb_->SetValue(def.ID, t, s->GetIVal());
          else
            pb_->SetValue(def.ID, t, s->GetFVal());
          ReleaseISpinner(s);
        }
      }
      break;
    default: break;
  }
}

// Acts on existing controls only; a call made while there is no window is not remembered for
// later.
void ParamMap2::Enable(ParamID id, BOOL onOff, int) {
  const ParamDef* def = mapped(id);
  if (!def || !hwnd_) return;
  for (int c : def->ctrlIDs)
    if (HWND control = GetDlgItem(hwnd_, c)) EnableWindow(control, onOff);
}

int ParamMap2::ControlsEnabled(ParamID id) {
  const ParamDef* def = mapped(id);
  if (!def || !hwnd_) return -1;
  int found = 0, enabled = 0;
  for (int c : def->ctrlIDs)
    if (HWND control = GetDlgItem(hwnd_, c)) {
      ++found;
      enabled += IsWindowEnabled(control) ? 1 : 0;
    }
  // One greyed control is enough for 0: two found with one enabled answers 0, and none found
  // answers -1.
  return found == 0 ? -1 : enabled == found ? 1 : 0;
}

INT_PTR CALLBACK ParamMap2::pageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The pointer and hwnd_ must be set before showAll: show does nothing without the window, and
    // the messages it causes come back here looking for the map.
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    auto* map = reinterpret_cast<ParamMap2*>(lParam);
    if (!map) return TRUE;
    map->hwnd_ = hwnd;
    map->showAll();
  }
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no map and are left
  // unhandled.
  auto* map = reinterpret_cast<ParamMap2*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!map) return FALSE;
  if (message == WM_COMMAND) {
    if (const ParamDef* def = map->byControl(LOWORD(wParam))) map->controlChanged(*def, HIWORD(wParam));
  } else if (message == CC_SPINNER_CHANGE) {
    if (const ParamDef* def = map->byControl(LOWORD(wParam)))
      map->controlChanged(*def, static_cast<int>(CC_SPINNER_CHANGE));
  }
  // This is the last message a window gets. Clearing both links keeps DestroyRParamMap2 from
  // deleting a page that is already gone.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    map->hwnd_ = nullptr;
    return FALSE;
  }
  INT_PTR answer = message == WM_INITDIALOG ? TRUE : FALSE;
  // What the map's own filling of its controls sends is the map's business only.
  if (map->updating_) return answer;
  // Runs after controlChanged, so the plug-in already finds the new value in the block.
  if (map->proc_) answer = map->proc_->DlgProc(map->time(), map, hwnd, message, wParam, lParam);
  return answer;
}

}  // namespace

// Takes over dlgProc in every case: both failure paths delete it, so the caller must not use it
// after a null answer.
IParamMap2* CreateRParamMap2(MapID mapId, IParamBlock2* pb, IRendParams* ip, HINSTANCE hInst, const MCHAR* dlgTemplate,
                             const MCHAR* title, DWORD flags, ParamMap2UserDlgProc* dlgProc, int category) {
  if (!ip) {
    if (dlgProc) dlgProc->DeleteThis();
    return nullptr;
  }
  // The map has to exist before the page, because its address is the page's creation parameter.
  auto* map = new ParamMap2(mapId, pb, ip, dlgProc);
  HWND page = ip->AddRollupPage(hInst, dlgTemplate, &ParamMap2::pageProc, title, reinterpret_cast<LPARAM>(map), flags,
                                category);
  if (!page) {
    if (dlgProc) dlgProc->DeleteThis();
    delete map;
    return nullptr;
  }
  return map;
}

void DestroyRParamMap2(IParamMap2* m) {
  // The cast is unchecked, so m must be null or come from CreateRParamMap2.
  auto* map = static_cast<ParamMap2*>(m);
  if (!map) return;
  // The page goes while the procedure is still set, so the plug-in sees the closing messages.
  if (HWND page = map->GetHWnd()) map->rendParams()->DeleteRollupPage(page);
  if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) {
    // The map drops its pointer first, so nothing that runs during DeleteThis can reach the
    // procedure through it.
    map->forgetProc();
    proc->DeleteThis();
  }
  delete map;
}
