// Loading libraries at run time: LoadLibrary over dlopen, export lookup over dlsym, module
// file names.
//
// A module handle is the address at which the library is mapped, the same value that
// GetModuleHandleExW gives for an address inside it. Loading the same library again gives
// the same handle; each load needs its own FreeLibrary.
#pragma once

#include <string>

#include "platform/win32/topology.h"  // FARPROC, the kernel32 module and its entry points
#include "platform/win32/win32types.h"

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193u
#endif

// A name with a separator (either kind) is a path, mapped like every file name; a bare name
// is searched for as the system loader searches. Fails with ERROR_MOD_NOT_FOUND for a
// missing file or a missing dependency, ERROR_ACCESS_DENIED for a folder,
// ERROR_BAD_EXE_FORMAT for a file that is not a library and ERROR_PROC_NOT_FOUND for a
// library whose imports do not resolve. The loader's own text for the failure is kept
// (win32::lastLoadError).
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
// Drops one load; the library is unmapped after its last. FALSE with ERROR_MOD_NOT_FOUND
// for a handle that LoadLibrary did not give (kernel32's is always accepted).
BOOL FreeLibrary(HMODULE module);

// The export of that name defined by the module itself (not by a library it depends on);
// null with ERROR_PROC_NOT_FOUND. Works for every mapped module and for kernel32's handle.
// (Declared in topology.h too, whose weak kernel32-only version this one replaces.)
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// A module already in the process by its name: kernel32 and the named in-process modules
// (win32::RegisterNamedInProcessModule); null with ERROR_MOD_NOT_FOUND for any other name.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The file of a module (null: the executable) in Windows form. A name that does not fit
// is cut to size - 1 units and terminated, and size is returned with
// ERROR_INSUFFICIENT_BUFFER; 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// No thread notifications exist here; TRUE for any handle but null.
BOOL DisableThreadLibraryCalls(HMODULE module);

namespace win32 {

// The system loader's message for the last failed LoadLibrary of the calling thread.
std::string lastLoadError();
// Loads still held through LoadLibrary on module (0 when none).
int moduleLoadCount(HMODULE module);
// LoadLibrary calls of the process so far (with a name; failed ones too).
int loadLibraryCalls();

}  // namespace win32
