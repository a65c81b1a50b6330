// The plug-in module's exports: the 3ds Max entry points under their C names. Everything else
// of the module is hidden.
#include "session/pluginentry.h"

#define TESKJX_EXPORT __attribute__((visibility("default")))

extern "C" {

TESKJX_EXPORT BOOL DllMain(HINSTANCE instance, ULONG reason, LPVOID reserved) {
  return teskjx::DllMain(instance, reason, reserved);
}
TESKJX_EXPORT const MCHAR* LibDescription() { return teskjx::LibDescription(); }
TESKJX_EXPORT int LibNumberClasses() { return teskjx::LibNumberClasses(); }
TESKJX_EXPORT ClassDesc* LibClassDesc(int i) { return teskjx::LibClassDesc(i); }
TESKJX_EXPORT ULONG LibVersion() { return teskjx::LibVersion(); }
TESKJX_EXPORT int LibInitialize() { return teskjx::LibInitialize(); }
TESKJX_EXPORT int LibShutdown() { return teskjx::LibShutdown(); }

}  // extern "C"
