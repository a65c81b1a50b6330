// Entry points, and the objects that live from LibInitialize to LibShutdown.
#include "platform/prodrender/entry.h"

#include "platform/prodrender/geometryclasses.h"
#include "platform/prodrender/prodrenderer.h"
#include "platform/prodrender/rendprog.h"
#include "platform/prodrender/sharedinstances.h"

namespace {

HINSTANCE module = nullptr;
TkMAXRendProg* rendProg = nullptr;
TkRenderSharedInstances* shared = nullptr;

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE hinstDLL, ULONG reason, LPVOID) {
  if (reason == 1) module = hinstDLL;  // DLL_PROCESS_ATTACH
  return TRUE;
}

const MCHAR* LibDescription() { return u"Tesk Adv renderer for 3ds Max 2013"; }

// Index 0 is the renderer and the geometry classes follow, so index 1 maps to geometry class 0.
// This count and the mapping in LibClassDesc have to change together.
int LibNumberClasses() { return 1 + GeometryClassCount(); }

ClassDesc* LibClassDesc(int i) { return i == 0 ? GetTkRenderClassDesc() : GeometryClassDesc(i - 1); }

ULONG LibVersion() { return VERSION_3DSMAX; }

int LibInitialize() {
  if (!rendProg) rendProg = new TkMAXRendProg;
  if (!shared) shared = new TkRenderSharedInstances{new TkTrackingService};
  return TRUE;
}

int LibShutdown() {
  delete rendProg;
  // Clearing the pointers makes a second shutdown harmless and lets a later LibInitialize build
  // the objects afresh.
  rendProg = nullptr;
  if (shared) {
    delete shared->tracking;
    delete shared;
    shared = nullptr;
  }
  return TRUE;
}

}  // extern "C"

// Null before LibInitialize and after LibShutdown, so callers should not keep the pointer past
// shutdown.
TkMAXRendProg* getMaxRendProg() { return rendProg; }

TkRenderSharedInstances* getTkRenderSharedInstances() { return shared; }
