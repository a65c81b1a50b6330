// The renderer's hair material as one "BRDFHair3" plugin: each colour either constant or
// combined with its map ("TexCombineColor"), each amount read by the BRDF through the
// "intensity" output of a "TexAColorOp" whose colour is the grey of the amount or its
// combination with a map.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;
struct BrdfTable;
struct TexExportContext;

namespace TUtils {
class TeskPlugin;
class TeskPluginParameter;
}  // namespace TUtils

namespace MtlClassIDs {
inline Class_ID hairMaterial() { return Class_ID(0x16206d30, 0x031a30fb); }
}  // namespace MtlClassIDs

const BrdfTable& hairTable();

// The "BRDFHair3" brdfName; an existing one is returned at once (nothing read or translated).
// Null when none could be made.
TUtils::TeskPlugin* exportHairMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);

// A new registered parameter name (a literal): when ctx has a map, useTexture is non-zero and
// |multiplier| >= 1e-6, a reference to makeCombinedColorTex's ctx->pluginName + suffix +
// "_combined" (the map inverted with invert), or null when that gives no plugin; otherwise
// the colour.
TUtils::TeskPluginParameter* makeColorOrTextureParam(const char* name, TexExportContext* ctx, const Color& color,
                                                     int useTexture, float multiplier, const char* suffix, int invert);

// Registers exportHairMaterial with the BRDF dispatcher.
void registerHairMaterialTranslator();
