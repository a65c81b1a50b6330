// The rollup separator: the control class of the plug-in's settings rollups (a titled
// separator line), registered for a module instance for as long as that module uses it.
#pragma once

#include "platform/prodrender/tkrenderapi.h"
#include "platform/win32/win32types.h"

#define TK_ROLLUP_SEPARATOR_CLASS u"TkRollupSeparator"

// Registers the window class of the control for hInstance (again: one more user). Throws
// TUtils::ExceptionMsg when the class cannot be registered.
TK_PRODRENDER_API void initRollupSeparator(HINSTANCE hInstance);
// One user less; the class goes with the last. Throws TUtils::ExceptionMsg when the class was
// not registered for hInstance.
TK_PRODRENDER_API void doneRollupSeparator(HINSTANCE hInstance);
// The users of the class for hInstance (0: not registered).
TK_PRODRENDER_API int rollupSeparatorUsers(HINSTANCE hInstance);
// Makes the next count registrations or unregistrations fail (a host that refuses the class).
TK_PRODRENDER_API void failRollupSeparator(int count);
