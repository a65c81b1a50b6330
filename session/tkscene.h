// tkscene export through the core's plugin exporter, and the MAXScript functions
// teskExportJxScene and teskGetJxBitmap (registered while the module loads).
#pragma once

#include "platform/maxsdk/maxtypes.h"

class TeskJxMax;
class Value;

namespace TUtils {
struct TeskSettingsHolder;
}

// Writes the translated scene as the first frame of a tkscene file (".tkscene" appended to a
// name without a dot); with keepExporter later frames follow through writeTksceneFrame.
// Without settings the renderer's own holder (only the compressed switch) is used; with the
// holder's separate files, the view, node and bitmap categories follow the three switches and
// the others the holder's. incrementalBase: later frames hold only what changed. 1 on
// success, 0 when a file could not be written.
int writeTkscene(TeskJxMax* renderer, const char* fileName, const TUtils::TeskSettingsHolder* settings, int exportView,
                 int exportNodes, int exportBitmaps, TimeValue time, TimeValue mbStart, TimeValue mbEnd, int frame,
                 int keepExporter, int incrementalBase);
// One more frame into the kept exporter; 0 without one.
int writeTksceneFrame(TeskJxMax* renderer, TimeValue time, TimeValue mbStart, TimeValue mbEnd, int frame);
// Every plugin of the session's plugin manager is named prefix + its name (at most 4095
// characters); nothing for an empty prefix. Answers 1.
int setPluginPrefix(const char* prefix);
// Deletes the renderer's plugin exporter, settings holder and scene information.
void deleteExportObjects(TeskJxMax* renderer);

// The primitives' bodies (registered with the plug-in's entry points, session/pluginentry.cpp).
Value* teskExportJxScene_cf(Value** arg_list, int count);
Value* teskGetJxBitmap_cf(Value** arg_list, int count);
