// Reading the production renderer's settings.
#include "export/scene/rendersettings.h"

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/maxsdk/viewport.h"

namespace {

constexpr BlockID kCameraBlock = 10;
constexpr BlockID kOptionsBlock = 14;
constexpr ParamID kFovOverride = 98;
constexpr ParamID kFov = 99;
constexpr ParamID kRenderHiddenLights = 227;

// A null pointer counts as no match, so callers can pass a missing renderer or an empty reference
// straight in.
bool isClass(Animatable* a, ULONG partA, ULONG partB) { return a && a->ClassID() == Class_ID(partA, partB); }

IParamBlock2* productionBlock(BlockID id) {
  Renderer* r = getProductionRenderer();
  return r ? r->GetParamBlockByID(id) : nullptr;
}

}  // namespace

Renderer* getProductionRenderer() {
  Interface* ip = GetCOREInterface();
  if (!ip) return nullptr;
  ReferenceTarget* r = ip->GetCurrentRenderer(true);
  // After this step r may be null or of another class; the test on the next line covers both, so
  // the cast is reached only for the production class.
  if (isClass(r, kInteractiveRendererClassA, kInteractiveRendererClassB)) r = r->GetReference(1);
  if (!isClass(r, kProductionRendererClassA, kProductionRendererClassB)) return nullptr;
  return static_cast<Renderer*>(r);
}

int getHiddenLightsOption() {
  IParamBlock2* block = productionBlock(kOptionsBlock);
  return block ? block->GetInt(kRenderHiddenLights) : 1;
}

void getProductionRendererVersion(WCHAR* buffer, int size) {
  if (!buffer || size < 1) return;
  buffer[0] = 0;
  // This default stays in the buffer on the early returns below; a size of 1 has room for the
  // terminator alone.
  if (size >= 2) buffer[0] = u'0', buffer[1] = 0;
  Renderer* r = getProductionRenderer();
  if (!r) return;
  MSTR name;
  r->GetClassName(name);
  const MCHAR* text = name.data();
  const MCHAR* afterSpace = nullptr;
  // The last space wins: "Renderer A 6.1" gives "6.1", and with size 3 the copy stops at "6.". A
  // name ending in a space gives an empty text, not "0".
  for (const MCHAR* p = text; *p; p++)
    if (*p == u' ') afterSpace = p + 1;
  if (!afterSpace) return;
  int n = 0;
  while (n < size - 1 && afterSpace[n]) {
    buffer[n] = afterSpace[n];
    n++;
  }
  buffer[n] = 0;
}

float getViewFov(const ViewParams& view, TimeValue t) {
  IParamBlock2* block = productionBlock(kCameraBlock);
  // An override of 90 degrees gives 90 × 3.1415927 × 0.0055555557, about 1.5708 radians.
  if (block && block->GetInt(kFovOverride, 0)) return block->GetFloat(kFov, t) * 3.1415927f * 0.0055555557f;
  return view.fov;
}
