// Three of the renderer's materials that map one to one onto a BRDF plugin: the AlSurface
// material (three sub-surface lobes, two reflection lobes, four bump maps) as
// "BRDFAlSurface", the point-particle material as "BSDFPointParticle" and the scanned
// material (read from a file) as "BRDFScanned".
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;
struct BrdfTable;

namespace TUtils {
class TeskPlugin;
}

namespace MtlClassIDs {
inline Class_ID alSurfaceMaterial() { return Class_ID(0x7d080943, 0x54fe7f7d); }
inline Class_ID pointParticleMaterial() { return Class_ID(0x6a87165b, 0x752a300f); }
inline Class_ID scannedMaterial() { return Class_ID(0x202a4130, 0x482c183a); }
}  // namespace MtlClassIDs

const BrdfTable& alSurfaceTable();
const BrdfTable& pointParticleTable();
const BrdfTable& scannedTable();

// Each: the plugin brdfName of its type, set when new (an existing one is returned
// untouched); null when none could be made. A scanned material without its block gives a
// plugin without parameters.
TUtils::TeskPlugin* exportBRDFAlSurface(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);
TUtils::TeskPlugin* exportBSDFPointParticle(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);
TUtils::TeskPlugin* exportBRDFScanned(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);

// Registers the three translators with the BRDF dispatcher.
void registerSurfaceMaterialTranslators();
