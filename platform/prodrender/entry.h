// The 3ds Max plug-in entry points of the production plug-in (looked up by name).
#pragma once

#include "platform/maxsdk/classdesc.h"
#include "platform/prodrender/tkrenderapi.h"

extern "C" {
TK_PRODRENDER_API BOOL DllMain(HINSTANCE hinstDLL, ULONG reason, LPVOID reserved);
TK_PRODRENDER_API const MCHAR* LibDescription();
TK_PRODRENDER_API int LibNumberClasses();
TK_PRODRENDER_API ClassDesc* LibClassDesc(int i);
TK_PRODRENDER_API ULONG LibVersion();
// Makes the render-progress object and the shared objects; again: nothing. TRUE.
TK_PRODRENDER_API int LibInitialize();
// Frees them. TRUE.
TK_PRODRENDER_API int LibShutdown();
}
