// Loading plugin libraries: folder and mask lists into loaded libraries whose descriptors
// are registered in a plugin manager.
#pragma once

#include <cstdint>

#include "foundation/exceptions.h"
#include "foundation/progress.h"
#include "plugins/contract/pluginmanager.h"
#include "platform/win32/windows.h"

namespace TUtils {

// Loads the libraries matching each mask of the ';'-separated masks in each folder of the
// ';'-separated folders (each folder item directly followed by each mask item), reporting
// to cb (may be null). False when an exception left one of the loads; the others are
// still tried.
bool loadPlugins(PluginManager* pm, const char* folders, const char* masks, int64_t value, ProgressCallback* cb);

}  // namespace TUtils

// LoadLibraryW of a UTF-8 path; null on failure with *err set to one record "loadLib"
// holding the Win32 error number and the system's text for it.
HMODULE loadLib(const char* path, TUtils::ErrorCode* err);
