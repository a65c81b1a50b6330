// The render-region question of a production render: a region is set in the production frame
// buffer, and the user proceeds or aborts; "do not show again" switches the question off in
// the server-list file.
#pragma once

#include "platform/win32/dialogs.h"

class TeskJxMax;
class RendParams;

// The dialog procedure of the question; lParam is the renderer (may be 0). Proceed ends the
// dialog with 1, Abort and closing it with 0.
INT_PTR CALLBACK regionWarningDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Asks the question when the production frame buffer holds a region for the output size of
// rp and the renderer's question switch is on; false when the user aborts.
bool confirmRenderRegion(TeskJxMax* renderer, const RendParams& rp, HWND owner);
