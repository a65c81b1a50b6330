// Render faces of the host stand-in: the recording dialog faces.
#include "platform/maxsdk/render.h"

#include "platform/maxsdk/customcontrols.h"
#include "platform/maxsdk/maxtime.h"

// Keeps the pages of a dialog as one ordered list and makes a real dialog window for each. Adding
// a page creates the parent window if needed, reserves a row at the place its category gives, then
// makes the dialog and stores its handle there. Later calls find the row by that handle, while the
// rollup window reaches the same rows by index, so both see the same open state. An index holds
// only until a page is added or deleted.
TimeValue IRendParams::GetTime() { return MaxTime::Current(); }

namespace {

// The window of the render-setup dialog, and the page of a module without its template.
win32::DialogTemplate renderSetupTemplate() {
  win32::DialogTemplate t;
  t.title = u"Render Setup";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  t.cx = 340;
  t.cy = 720;
  return t;
}

win32::DialogTemplate emptyPageTemplate(const MCHAR* title) {
  win32::DialogTemplate t;
  t.title = title ? title : u"";
  t.style = WS_CHILD | DS_CONTROL;
  t.cx = 217;
  t.cy = 40;
  return t;
}

}  // namespace

IRendParams::IRendParams() = default;

// Pages go from last to first while the parent window still exists, so each leaves through the
// same path as a single deletion.
IRendParams::~IRendParams() {
  while (!rollups_.empty()) DeleteRollupPage(rollups_.back().hwnd);
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

// Equal categories keep the order in which they were added: with pages at 2000, 4000, 4000 and
// 6000, a new one at 4000 lands at index 3.
HWND IRendParams::AddRollupPage(HINSTANCE hInst, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                                LPARAM param, DWORD flags, int category) {
  InitCustomControls(hInst);
  if (!window_) window_ = CreateDialogIndirectParamW(nullptr, renderSetupTemplate(), nullptr, nullptr, 0);
  // Pages of a category go after those of lower or equal categories.
  size_t at = 0;
  while (at < rollups_.size() && rollups_[at].category <= category) ++at;
  const BOOL open = (flags & APPENDROLL_CLOSED) ? FALSE : TRUE;
  // The page takes its place before its dialog is made: the dialog's procedure may add pages.
  rollups_.insert(rollups_.begin() + static_cast<ptrdiff_t>(at), {MSTR(title), category, nullptr, open});
  HWND page = win32::findDialogTemplate(hInst, dlgTemplate)
                  ? CreateDialogParamW(hInst, dlgTemplate, window_, dlgProc, param)
                  : CreateDialogIndirectParamW(hInst, emptyPageTemplate(title), window_, dlgProc, param);
  for (auto it = rollups_.begin(); it != rollups_.end(); ++it)
    if (it->hwnd == nullptr) {
      // Without a dialog the reserved row is dropped again, and the caller gets null.
      if (page)
        it->hwnd = page;
      else
        rollups_.erase(it);
      break;
    }
  if (page) ShowWindow(page, SW_SHOW);
  return page;
}

// An unknown or null handle is ignored. The row is erased after the window is destroyed, so the
// dialog's procedure can still find its page during the call.
void IRendParams::DeleteRollupPage(HWND hRollup) {
  const int i = FindRollupIndex(hRollup);
  if (i < 0) return;
  if (IsWindow(hRollup)) DestroyWindow(hRollup);
  const int j = FindRollupIndex(hRollup);  // the procedure may have changed the pages
  if (j >= 0) rollups_.erase(rollups_.begin() + j);
}

// Null is refused first because a row whose dialog is still being made also holds null.
int IRendParams::FindRollupIndex(HWND hRollup) {
  if (!hRollup) return -1;
  for (size_t i = 0; i < rollups_.size(); ++i)
    if (rollups_[i].hwnd == hRollup) return static_cast<int>(i);
  return -1;
}

BOOL IRendParams::IsPanelOpen(HWND hRollup) {
  int i = FindRollupIndex(hRollup);
  return i >= 0 ? rollups_[static_cast<size_t>(i)].open : FALSE;
}

void IRendParams::SetPanelOpen(HWND hRollup, BOOL open) {
  int i = FindRollupIndex(hRollup);
  if (i >= 0) rollups_[static_cast<size_t>(i)].open = open;
}

HWND IRendParams::RollupWindow::GetPanelDlg(int index) {
  return index >= 0 && index < GetNumPanels() ? owner_->rollups_[static_cast<size_t>(index)].hwnd : nullptr;
}

BOOL IRendParams::RollupWindow::IsPanelOpen(int index) {
  return index >= 0 && index < GetNumPanels() ? owner_->rollups_[static_cast<size_t>(index)].open : FALSE;
}

void IRendParams::RollupWindow::SetPanelOpen(int index, BOOL isOpen, BOOL) {
  // Any nonzero value is stored as TRUE; an index out of range changes nothing.
  if (index >= 0 && index < GetNumPanels()) owner_->rollups_[static_cast<size_t>(index)].open = isOpen ? TRUE : FALSE;
}

int ITabbedDialog::AddPage(const MCHAR* title, const Class_ID& pageId, int width) {
  pages_.push_back({MSTR(title), pageId, width});
  return static_cast<int>(pages_.size()) - 1;
}
