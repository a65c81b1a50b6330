// The render-region question of a production render.
#include "session/regionwarning.h"

#include "platform/core/framebuffer.h"
#include "platform/maxsdk/render.h"
#include "platform/win32/controls.h"
#include "platform/win32/messages.h"
#include "session/dialogresources.h"
#include "session/pluginentry.h"
#include "session/serverlist.h"
#include "session/teskjxmax.h"

// The renderer comes in with WM_INITDIALOG and is kept in DWLP_USER, where the button handler
// finds it again. A null renderer is allowed: the answer then changes only the stored switch.
// Closing the window ends the dialog before the check box is read, so it aborts without changing
// either switch.
INT_PTR CALLBACK regionWarningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: SetWindowLongPtrW(dialog, DWLP_USER, lParam); return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id != IDOK && id != IDCANCEL) return FALSE;
      // Either answer stores the switch: off once "do not show again" is checked.
      const bool ask = IsDlgButtonChecked(dialog, dlgres::kRegionWarningDontShow) != BST_CHECKED;
      if (auto* r = reinterpret_cast<TeskJxMax*>(GetWindowLongPtrW(dialog, DWLP_USER)))
        r->renderRegionWarning = ask ? 1 : 0;
      writeRegionWarning(ask);
      EndDialog(dialog, id == IDOK ? 1 : 0);
      return TRUE;
    }
    default: return FALSE;
  }
}

bool confirmRenderRegion(TeskJxMax* renderer, const RendParams& rp, HWND owner) {
  if (!renderer || !renderer->renderRegionWarning) return true;
  int useTFB = 0;
  TUtils::TeskTFB* tfb = renderer->getProductionTFB(useTFB);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, w = 0, h = 0;
  // A region counts only when it was set for this output size: one made at 640 x 480 raises no
  // question for a 1920 x 1080 render.
  if (!tfb || !tfb->getRenderRegion(&x0, &y0, &x1, &y1, &w, &h) || w != rp.width || h != rp.height) return true;
  return DialogBoxParamW(hInstance, MAKEINTRESOURCEW(dlgres::kRegionWarningDialog), owner, regionWarningDlgProc,
                         reinterpret_cast<LPARAM>(renderer)) != 0;
}
