// The renderer's paint materials: the car paint (a base, a flake and a coat layer) as
// "BRDFCarPaint", the flake layer alone as "BRDFFlakes", and the seeded flakes as
// "BRDFStochasticFlakes", each one plugin with combination sub-plugins for its mapped values.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

struct BrdfTable;

namespace MtlClassIDs {
inline Class_ID carPaintMaterial() { return Class_ID(0x38312c74, 0x47280883); }
inline Class_ID flakesMaterial() { return Class_ID(0x03923bc7, 0x7af7652d); }
inline Class_ID stochasticFlakesMaterial() { return Class_ID(0x6113692d, 0x4e1d1282); }
}  // namespace MtlClassIDs

// The parameter tables of the three classes.
const BrdfTable& carPaintTable();
const BrdfTable& flakesTable();
const BrdfTable& stochasticFlakesTable();

// Each: the plugin brdfName of its type, made and set when new (an existing plugin is returned
// untouched); null when none could be made.
TUtils::TeskPlugin* exportBRDFCarPaint(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);
TUtils::TeskPlugin* exportBRDFFlakes(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);
TUtils::TeskPlugin* exportBRDFStochasticFlakes(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);

// Registers the three translators with the BRDF dispatcher.
void registerPaintMaterialTranslators();
