// The plug-in module's exports: the 3ds Max entry points under their C names, and the render
// of a tkscene file on its own for hosts without a 3ds Max scene. Everything else of the
// module is hidden.
#include "session/pluginentry.h"
#include "session/tksceneentry.h"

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
TESKJX_EXPORT int tkRenderTksceneFile(const char* fileName, int frame, int maxPaths, int threads, int width, int height,
                                      teskjx::TksceneImageSink sink, void* context, char* error, int errorSize) {
  return teskjx::renderTksceneFile(fileName, frame, maxPaths, threads, width, height, sink, context, error, errorSize);
}

}  // extern "C"
