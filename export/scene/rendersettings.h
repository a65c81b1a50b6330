// The production renderer whose parameter blocks hold the renderer settings, and the few of
// its settings the scene export reads directly.
#pragma once

#include "platform/maxsdk/maxtypes.h"
#include "platform/win32/win32types.h"

class Renderer;
class ViewParams;

// The interactive renderer keeps a hidden production renderer as its reference 1.
constexpr ULONG kInteractiveRendererClassA = 0x698a4b98, kInteractiveRendererClassB = 0x4edd05f5;
constexpr ULONG kProductionRendererClassA = 0x73bab286, kProductionRendererClassB = 0x77f8fd0c;

// The host's current renderer (made when missing) when it is the production renderer; the
// interactive renderer's hidden production renderer when it is the interactive one; else null.
Renderer* getProductionRenderer();
// Whether hidden lights render: the production renderer's block 14, int 227; 1 without it.
int getHiddenLightsOption();
// The production renderer's version: the text after the last space of its class name,
// truncated to size - 1 characters; "0" without a renderer or a space. Always terminated
// within size; nothing for a null buffer or a size below 1.
void getProductionRendererVersion(WCHAR* buffer, int size);
// The render view's field of view: the production renderer's camera override (block 10,
// int 98 at time 0) gives float 99 at t in degrees; otherwise the view's own.
float getViewFov(const ViewParams& view, TimeValue t);
