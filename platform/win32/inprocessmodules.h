// Modules whose code is already in the process: a name and a table of exported functions,
// answered by GetProcAddress as a loaded library's exports. The host stand-in uses them for
// plug-ins that it fakes in place (their functions live in the host program).
#pragma once

#include "platform/win32/modules.h"

namespace win32 {

struct InProcessExport {
  const char* name;
  FARPROC proc;
};

// A module handle that GetProcAddress answers from exports (count entries, kept by the caller
// for as long as the handle is used). Each call makes a new handle.
HMODULE RegisterInProcessModule(const InProcessExport* exports, int count);
// The same under a module name, which GetModuleHandle then answers (as for a library already
// loaded in the process); the name is kept by the caller.
HMODULE RegisterNamedInProcessModule(const char* name, const InProcessExport* exports, int count);
void UnregisterInProcessModule(HMODULE module);
// The named in-process module of that name (any case, with or without ".dll"), or null.
HMODULE FindInProcessModule(const char* name);
// The export of that name of an in-process module; null when the handle is not one or the
// name is not among its exports (found is then false for a handle that is not one).
FARPROC InProcessModuleProc(HMODULE module, const char* name, bool* found);

}  // namespace win32
