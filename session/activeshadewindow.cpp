// The ActiveShade window's procedures, the render region and the interactive image size.
#include "session/activeshadewindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "export/materials/settingsoutput.h"
#include "foundation/progress.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/activeshade.h"
#include "platform/win32/messages.h"
#include "platform/win32/timers.h"
#include "platform/win32/window.h"
#include "plugins/pluginmanagerutils.h"
#include "session/imagedelivery.h"
#include "session/jxpopupmenu.h"
#include "session/pluginupdate.h"
#include "session/rendererparams.h"
#include "session/filewatcher.h"
#include "session/sessionsettings.h"
#include "session/sessionstart.h"
#include "session/teskjxmax.h"
#include "vrdisplay/stereodisplay.h"

namespace {

WNDPROC previousProc = nullptr;
HWND subclassed = nullptr;
int repaints = 0;

LRESULT passOn(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return previousProc ? CallWindowProcW(previousProc, hwnd, msg, wParam, lParam)
                      : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The engine's progress for the host's ActiveShade progress line, with each repaint: paths per
// pixel of the image shown (as last fetched with the statistics) against their limit, 0 when
// there is none.
void reportEngineProgress(TeskJxMax* r) {
  if (!r->progressCallback) return;
  r->statsFetchLock.enter();
  const int done = int(r->stats.pathsPerPixel);
  r->statsFetchLock.leave();
  const int limit = RendererParams(r->pblock).pathsPerPixelLimit();
  r->progressCallback->Progress(done, limit == INT_MAX ? 0 : limit);
}

// Message 2098: the image or an overlay changed.
void imageUpdated(TeskJxMax* r, WPARAM wParam, LPARAM lParam) {
  if (!r) return;
  if (activeTFBCallback) {
    int x0, y0, x1, y1;
    unpackUpdateRect(wParam, lParam, &x0, &y0, &x1, &y1);
    activeTFBCallback.load()->imageUpdated(x0, y0, x1, y1);
  } else if (r->productionMode) {
    if (r->bitmap) r->bitmap->RefreshWindow();
  } else if (r->renderMgr && r->bitmap) {
    r->renderMgr->UpdateDisplay();
  }
  reportEngineProgress(r);
  repaints++;
}

// The frame buffer's render region at the current image size, empty when it has none.
Box2 frameBufferRegion() {
  Box2 box;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int w = TeskJxMax::getImageWidth(), h = TeskJxMax::getImageHeight();
  if (activeTFB && activeTFB->getRenderRegion(&x0, &y0, &x1, &y1, &w, &h))
    box.left = x0, box.top = y0, box.right = x1, box.bottom = y1;
  return box;
}

// The popup menu's mouse and key events; answers true when the message was consumed.
bool menuMessage(JxCustomPopupMenu* menu, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const int flags = ((wParam & MK_CONTROL) ? 0x8 : 0) | ((wParam & MK_SHIFT) ? 0x4 : 0);
  switch (msg) {
    case WM_KILLFOCUS: menu->onFocusLost(); return false;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (wParam == VK_MENU) {
        if (msg == WM_SYSKEYDOWN)
          menu->onKeyDown(kMenuAltKey);
        else
          menu->onKeyUp(kMenuAltKey);
      }
      return true;
    case WM_MOUSEMOVE: return menu->onMouseMove(x, y, flags) == 0;
    case WM_LBUTTONDBLCLK: return menu->onLButtonDblClk(x, y, flags) == 0;
    case WM_MBUTTONDOWN: return menu->onMButtonDown(x, y, flags) == 0;
    case WM_MBUTTONUP: return menu->onMButtonUp(x, y, flags) == 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      menu->onButtonDown(msg == WM_LBUTTONDOWN ? IPRMaxPopupMenu::kButtonLeft : IPRMaxPopupMenu::kButtonRight, x, y,
                         flags);
      return false;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      menu->onButtonUp(msg == WM_LBUTTONUP ? IPRMaxPopupMenu::kButtonLeft : IPRMaxPopupMenu::kButtonRight, x, y, flags);
      if (menu->hasMouseCapture()) ReleaseCapture();
      return false;
    case WM_MOUSEWHEEL: {
      POINT p{x, y};
      ScreenToClient(hwnd, &p);
      return menu->onMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam), p.x, p.y) == 0;
    }
    case WM_TKJX_TFB_MOUSE:
      menu->onPopupButtonDown(static_cast<int>(LOWORD(wParam)), x, y, flags);
      return menu->onMouseMove(x, y, flags) == 0;
    case WM_TKJX_TFB_WHEEL: menu->onPopupWheel(GET_WHEEL_DELTA_WPARAM(wParam), x, y); return true;
    default: return false;
  }
}

// The branches of the ActiveShade procedure; answers true when the message was consumed.
bool activeShadeMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TeskJxMax* r = activeRenderer;
  switch (msg) {
    case WM_TIMER:
      if (wParam != kSessionTimerId) return false;
      {
        // A repaint the update limit held back is done now.
        int x0, y0, x1, y1;
        if (takeHeldBackRepaint(&x0, &y0, &x1, &y1)) {
          WPARAM w;
          LPARAM l;
          packUpdateRect(x0, y0, x1, y1, &w, &l);
          imageUpdated(r, w, l);
        }
      }
      return true;
    case WM_CLOSE:
      if (HMENU sys = GetSystemMenu(hwnd, FALSE)) EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      return false;
    case kMsgImageUpdated: imageUpdated(r, wParam, lParam); return true;
    case kMsgFileChanged: fileChanged(reinterpret_cast<WatchedBitmapFile*>(lParam)); return true;
    case WM_TKJX_TFB_REGION_CHANGED:
      if (r) r->SetRegion(frameBufferRegion());
      return false;
    case WM_TKJX_TFB_RESIZED:
      if (r) r->fitImageToWindow();
      return false;
    default: return r && r->popupMenu && menuMessage(r->popupMenu, hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK activeShadeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    if (activeShadeMessage(hwnd, msg, wParam, lParam)) return 0;
  } catch (...) {
    if (TeskJxMax* r = activeRenderer) r->progressFace()->error("Exception in WndProc");
  }
  return passOn(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK productionWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kSessionTimerId) return 0;
  if (msg == kMsgImageUpdated) {
    try {
      imageUpdated(activeRenderer, wParam, lParam);
    } catch (...) {
    }
    return 0;
  }
  return passOn(hwnd, msg, wParam, lParam);
}

}  // namespace

void subclassWindow(TeskJxMax* r, bool forProduction) {
  if (!r->ownerWnd || !IsWindow(r->ownerWnd)) return;
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(r->ownerWnd, GWLP_WNDPROC));
  if (current == &activeShadeWindowProc || current == &productionWindowProc || subclassed) return;
  subclassed = r->ownerWnd;
  WNDPROC proc = forProduction ? &productionWindowProc : &activeShadeWindowProc;
  previousProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(subclassed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  SetTimer(subclassed, kSessionTimerId, kSessionTimerMs, nullptr);
}

void restoreWindow(TeskJxMax*) {
  int x0, y0, x1, y1;
  takeHeldBackRepaint(&x0, &y0, &x1, &y1);  // nothing left to show
  if (!subclassed) return;
  if (IsWindow(subclassed) && previousProc) {
    KillTimer(subclassed, kSessionTimerId);
    SetWindowLongPtrW(subclassed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc));
  }
  subclassed = nullptr;
  previousProc = nullptr;
}

int sessionRepaints() { return repaints; }

void normalizeRegionBox(Box2& b, int width, int height, int offsetX, int offsetY) {
  if (b.IsEmpty()) {
    b.left = b.top = 0;
    b.right = width - 1;
    b.bottom = height - 1;
    return;
  }
  b.left -= offsetX, b.right -= offsetX;
  b.top -= offsetY, b.bottom -= offsetY;
  if (std::min(b.left, b.right) < 0) b.left = 0;
  if (std::min(b.top, b.bottom) < 0) b.top = 0;
  b.right = b.left + std::abs(b.right - b.left) - 1;
  b.bottom = b.top + std::abs(b.bottom - b.top) - 1;
  if (std::abs(b.right - b.left) + 1 < 16) b.right = b.left + 15;
  if (std::abs(b.bottom - b.top) + 1 < 16) b.bottom = b.top + 15;
  if (std::min(b.left, b.right) + std::abs(b.right - b.left) + 1 > width) b.right = width - 1;
  if (std::min(b.top, b.bottom) + std::abs(b.bottom - b.top) + 1 > height) b.bottom = height - 1;
}

bool fitToFrameBuffer(TeskJxMax* r, int& width, int& height) { return fitToFrameBuffer(r, activeTFB, width, height); }

bool fitToFrameBuffer(TeskJxMax* r, TUtils::TeskTFB* frameBuffer, int& width, int& height) {
  if (!frameBuffer) return false;
  if (!RendererParams(r->pblock).getBool(jxparams::fitToTFB)) {
    width = r->bitmapWidth;
    height = r->bitmapHeight;
    return true;
  }
  int cw = 0, ch = 0;
  frameBuffer->getClientSize(&cw, &ch);
  if (cw <= 0 || ch <= 0 || width <= 0 || height <= 0) return false;
  const double scale = std::min(double(cw) / double(width), double(ch) / double(height));
  width = static_cast<int>(double(width) * scale);
  height = static_cast<int>(double(height) * scale);
  return true;
}

void recreateBitmap(Bitmap* bitmap, int width, int height, int type) {
  BitmapStorage* storage = bitmap->Storage();
  if (!storage || width <= 0 || height <= 0) return;
  BitmapInfo info = storage->GetBitmapInfo();
  info.SetWidth(static_cast<WORD>(width));
  info.SetHeight(static_cast<WORD>(height));
  info.SetType(type);
  // The host keeps state of its own with the storage; the new storage carries it on.
  const DWORD state = storage->Flags();
  if (bitmap->Create(&info) && bitmap->Storage()) bitmap->Storage()->SetFlags(state);
}

namespace {

// The production renderer's frame-buffer window while its switch shows it; null otherwise.
TUtils::TeskTFB* enabledProductionFrameBuffer(TeskJxMax* r) {
  int on = 0;
  TUtils::TeskTFB* tfb = r->getProductionTFB(on);
  return on ? tfb : nullptr;
}

// The ActiveShade bitmap at the size and pixel type the session draws: fitted to the
// frame-buffer window when the ActiveShade window floats and the frame buffer shows the
// image (never for stereo, whose layouts have sizes of their own), in float pixels with the
// 32-bit buffer switch, else in 16-bit ones.
void prepareBitmap(TeskJxMax* r, Bitmap* bitmap) {
  r->fitToWindow = false;
  r->bitmapWidth = bitmap->Width();
  r->bitmapHeight = bitmap->Height();
  int w = r->bitmapWidth, h = r->bitmapHeight;
  const RendererParams p(r->pblock);
  TUtils::TeskTFB* frameBuffer = enabledProductionFrameBuffer(r);
  const bool docked = r->renderMgr && r->renderMgr->GetDisplayStyle() == 1;
  if (!docked && frameBuffer && p.getInt(jxparams::stereo_type) == 0) {
    r->fitToWindow = true;
    fitToFrameBuffer(r, frameBuffer, w, h);
  }
  const int type = p.getBool(jxparams::use_32bit_buffer) ? kBitmapTypeFloat : kBitmapTypeInteger;
  BitmapStorage* storage = bitmap->Storage();
  if (storage && (w != bitmap->Width() || h != bitmap->Height() || storage->Type() != type))
    recreateBitmap(bitmap, w, h, type);
}

// The storage's gamma for the frame buffer's display: its 8-bit input taken at gamma 2.2
// when the frame buffer shows sRGB, shown at the host's display gamma.
void setUpDisplayGamma(TeskJxMax* r, Bitmap* bitmap) {
  TUtils::TeskTFB* frameBuffer = enabledProductionFrameBuffer(r);
  BitmapStorage* storage = bitmap->Storage();
  if (!frameBuffer || !storage) return;
  auto* options = static_cast<TUtils::TFBOptionQuery*>(frameBuffer->getInterface(TUtils::TFBOptionQuery::kInterfaceID));
  const float inputGamma = options && options->getOption(TUtils::TFBOptions::kSRGBDisplay) ? 2.2f : 1.0f;
  const float displayGamma = gammaMgr.IsEnabled() ? gammaMgr.GetDisplayGamma() : 1.0f;
  storage->SetHasGamma(TRUE);
  storage->SetGamma(displayGamma);
  storage->UpdateGammaTable(inputGamma / displayGamma);
}

void applyStereoDoubling(int layout, int& width, int& height) {
  if (layout == 1)
    width *= 2;
  else if (layout != 0)
    height *= 2;
}

}  // namespace

// ---- The renderer's image geometry ----

void TeskJxMax::normalizeRegion(Box2& box) {
  normalizeRegionBox(box, getImageWidth(), getImageHeight(), offsetX, offsetY);
}

void TeskJxMax::SetBitmap(Bitmap* destBitmap) {
  bitmap = destBitmap;
  if (!bitmap) return;
  if (!productionMode) {
    try {
      prepareBitmap(this, bitmap);
    } catch (...) {
      return;
    }
  } else {
    fitToWindow = false;
    bitmapWidth = bitmap->Width();
    bitmapHeight = bitmap->Height();
    imageWidth = bitmapWidth;
    imageHeight = bitmapHeight;
  }
  // The interactive image takes the bitmap's size, or keeps the image's aspect inside it.
  const int w = bitmap->Width(), h = bitmap->Height();
  if (w <= 0 || h <= 0) return;
  if (!keepAspect || imageWidth <= 0 || imageHeight <= 0 || (imageWidth == w && imageHeight == h)) {
    interactiveImageWidth = w;
    interactiveImageHeight = h;
    offsetX = offsetY = 0;
  } else {
    const float ratio = float(imageWidth) / float(imageHeight);
    if (float(w) / float(h) > ratio) {
      interactiveImageHeight = h;
      interactiveImageWidth = int(float(h) * ratio);
      offsetX = (w - interactiveImageWidth) / 2;
      offsetY = 0;
    } else {
      interactiveImageWidth = w;
      interactiveImageHeight = int(float(w) / ratio);
      offsetY = (h - interactiveImageHeight) / 2;
      offsetX = 0;
    }
  }
  // A stereo layout puts both eyes side by side or one over the other in one bitmap.
  const int layout = getStereoLayout();
  if (layout != 0 && bitmap->Storage()) {
    applyStereoDoubling(layout, interactiveImageWidth, interactiveImageHeight);
    recreateBitmap(bitmap, interactiveImageWidth, interactiveImageHeight, bitmap->Storage()->Type());
  }
  if (!productionMode) setUpDisplayGamma(this, bitmap);
}

void TeskJxMax::setProductionImageSize(RendParams& rp) {
  interactiveImageWidth = std::max(1, rp.width);
  interactiveImageHeight = std::max(1, rp.height);
  offsetX = offsetY = 0;
  applyStereoDoubling(getStereoLayout(), interactiveImageWidth, interactiveImageHeight);
}

void TeskJxMax::SetRegion(const Box2& box) {
  region = box;
  normalizeRegion(region);
  if (!engineControl) return;
  applyEngineRegion(this);
  restartEngine(this);
}

void TeskJxMax::setImageSize(int width, int height) {
  if ((width == imageWidth && height == imageHeight) || !activeTFB) return;
  imageWidth = width;
  imageHeight = height;
  interactiveImageWidth = width;
  interactiveImageHeight = height;
  applyStereoDoubling(getStereoLayout(), interactiveImageWidth, interactiveImageHeight);
  region = frameBufferRegion();
  normalizeRegion(region);
  // While the session renders the collector picks the new size up with its next flush.
  if (changesDeferred()) {
    markSessionOutputChanged();
    return;
  }
  reexportSessionOutputSettings(this);
  if (!PluginManagerUtils::global().commitChanges()) return;
  // The stereo display shows images of the new size from now on.
  if (stereoActive) {
    StereoDisplay* sd = sessionStereoDisplay();
    IParamBlock2* cameraBlock = productionSettingsBlock(prodparams::cameraBlock);
    sd->stop();
    stereoActive = sd->start(this, RendererParams(pblock).getInt(jxparams::stereo_type), getStereoLayout(),
                             cameraBlock ? cameraBlock->GetInt(prodparams::stereoCameraOption, 0) : 0, getImageWidth(),
                             getImageHeight());
  }
  if (!engineControl) return;
  applyEngineRegion(this);
  restartEngine(this);
}

void TeskJxMax::fitImageToWindow() {
  if (!activeTFB || !fitToWindow) return;
  int w = imageWidth, h = imageHeight;
  if (!fitToFrameBuffer(this, w, h)) return;
  // A change of either side alone counts.
  if (w != imageWidth || h != imageHeight) setImageSize(w, h);
}
