// Render faces of the host stand-in: the recording dialog faces.
#include "platform/maxsdk/render.h"

#include "platform/maxsdk/maxtime.h"

TimeValue IRendParams::GetTime() { return MaxTime::Current(); }

HWND IRendParams::AddRollupPage(HINSTANCE, const MCHAR*, DLGPROC, const MCHAR* title, LPARAM, DWORD, int category) {
  HWND h = reinterpret_cast<HWND>(nextHandle_++);
  rollups_.push_back({MSTR(title), category, h, TRUE});
  return h;
}

void IRendParams::DeleteRollupPage(HWND hRollup) {
  for (auto it = rollups_.begin(); it != rollups_.end(); ++it)
    if (it->hwnd == hRollup) {
      rollups_.erase(it);
      return;
    }
}

int IRendParams::FindRollupIndex(HWND hRollup) {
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

int ITabbedDialog::AddPage(const MCHAR* title, const Class_ID& pageId, int width) {
  pages_.push_back({MSTR(title), pageId, width});
  return static_cast<int>(pages_.size()) - 1;
}
