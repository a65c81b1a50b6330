// The ActiveShade window and the image geometry: the subclassed procedures of the session's
// window (ActiveShade and production), the render region as the engine takes it, and the
// interactive image size following the frame-buffer window.
#pragma once

#include "platform/maxsdk/viewport.h"
#include "platform/win32/win32types.h"

class TeskJxMax;
namespace TUtils {
class TeskTFB;
}

// Private messages and the timer of the session's window.
constexpr UINT kMsgImageUpdated = 2098;
constexpr UINT kMsgFileChanged = 2099;
constexpr UINT_PTR kSessionTimerId = 22136;
constexpr UINT kSessionTimerMs = 16;
// The Alt key as the popup menu takes it.
constexpr int kMenuAltKey = 307;

// Subclasses the renderer's owner window with the ActiveShade procedure, or the production
// frame procedure, unless it carries one of them already, and starts the 16 ms timer.
void subclassWindow(TeskJxMax* renderer, bool forProduction);
// Puts the window's own procedure back and stops the timer.
void restoreWindow(TeskJxMax* renderer);
// The render region as the engine takes it: inclusive pixel bounds of at least 16 x 16 inside
// the width x height image, after the image offset is taken off; an empty box is the image.
void normalizeRegionBox(Box2& box, int width, int height, int offsetX, int offsetY);
// The width x height image fitted to the frame-buffer window (its fit switch on: scaled by the
// smaller of the two window-to-image ratios; off: the host bitmap's size). False without a
// frame buffer.
bool fitToFrameBuffer(TeskJxMax* renderer, int& width, int& height);
// The same against a given frame-buffer window (the session's is the one above).
bool fitToFrameBuffer(TeskJxMax* renderer, TUtils::TeskTFB* frameBuffer, int& width, int& height);
// Pixel types of the ActiveShade bitmap: float RGBA with the 32-bit buffer switch, else
// 16-bit integer RGBA.
constexpr int kBitmapTypeFloat = 17;
constexpr int kBitmapTypeInteger = 7;
// The host bitmap made anew at width x height in pixels of type, the storage's other
// information and its state kept.
class Bitmap;
void recreateBitmap(Bitmap* bitmap, int width, int height, int type);

// Repaints the window has done for message 2098.
int sessionRepaints();
