// The renderer's sub-surface materials: the fast sub-surface scattering material as
// "BRDFSSS2Complex" with its per-frame prepass file, and the skin material as
// "BRDFSkinComplex"; each wrapped in a "BRDFBump" when its bump map is taken.
#pragma once

#include <string>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;
struct BrdfTable;

namespace TUtils {
class TeskPlugin;
}

namespace MtlClassIDs {
inline Class_ID fastSSSMaterial() { return Class_ID(0x3f2c5faa, 0x750008bc); }
inline Class_ID skinMaterial() { return Class_ID(0x78d87de0, 0x525f3b8f); }
}  // namespace MtlClassIDs

const BrdfTable& fastSSSTable();
const BrdfTable& skinTable();

// The plugin brdfName, its parameters set when it is new; then, also for an existing plugin,
// its bump wrapper brdfName + "_teskfastsss2_bump" (or "_teskskin_bump") when the bump map is
// taken. The wrapper when there is one, else the BRDF; null when no BRDF could be made.
TUtils::TeskPlugin* exportBRDFSSS2Complex(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);
TUtils::TeskPlugin* exportBRDFSkinComplex(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);

// The prepass file of a frame: the frame number (ticks / ticks per frame, toward zero) printed
// with at least four digits, zero-padded, before the name's extension (appended to a name
// without one). The name is kept whole whatever its length.
std::string prepassFileName(const char* name, TimeValue t);

// Registers both translators with the BRDF dispatcher.
void registerSubsurfaceMaterialTranslators();
