// The renderer's own standard material (Class_ID (0x37bf3f2f, 0x7034695c)) as one
// "BRDFTeskMtl" plugin: its colours and values, a combination sub-plugin per mapped slot, an
// optional "UVWGenChannel" for the anisotropy direction and a "BRDFBump" wrapper for its bump
// map. Its slot rules (a switch, an amount in percent and a map beside a constant) are shared
// with the translators of the other single-BRDF classes.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

class IParamBlock2;
class Mtl;
class Texmap;

namespace TUtils {
class TeskPlugin;
}

// One texture slot of a material block: map, switch and amount (a percentage) by ParamID.
struct MtlTexSlot {
  Texmap* map = nullptr;    // null when the slot is not taken
  float multiplier = 0.0f;  // amount x 0.01
};

// Reads a slot: the switch and the amount at t, then the map at time 0 when the switch is on
// and the multiplier passes (greater than 0, or for a bump slot not 0). A slot that does not
// pass has no map.
MtlTexSlot readMtlTexSlot(IParamBlock2* block, ParamID mapId, ParamID onId, ParamID amountId, TimeValue t,
                          bool bumpSlot);

// The plugin of a taken colour slot: combineColorTex's "TexCombineColor" baseName + slotName +
// "_combine" (or its constant "TexAColor" "_color" when the map gives no texture); null when
// the slot is not taken.
TUtils::TeskPlugin* exportColorSlot(const char* baseName, const char* slotName, TimeValue t, const MtlTexSlot& slot,
                                    const Color& constant, const NodeUpdateFlags& flags, float resultMultiplier);
// The plugin of a taken float slot: combineFloatTex's "TexCombineFloat"; null when the slot is
// not taken or its map gives no texture, so that the slot keeps its constant (the combiner's
// empty stand-in is then deleted).
TUtils::TeskPlugin* exportFloatSlot(const char* baseName, const char* slotName, TimeValue t, const MtlTexSlot& slot,
                                    float constant, const NodeUpdateFlags& flags, int clamp);
// Attaches the slot parameter name (a literal) to owner: a reference to texture, or the
// constant when there is none.
void attachColorSlot(TUtils::TeskPlugin* owner, const char* name, TUtils::TeskPlugin* texture, const Color& constant);
void attachFloatSlot(TUtils::TeskPlugin* owner, const char* name, TUtils::TeskPlugin* texture, float constant);

// The BRDF of the renderer's own material: the "BRDFBump" wrapper pluginName + "_bump" when the
// bump map gave a texture, else the "BRDFTeskMtl" pluginName; null when neither is made. Sets
// BrdfDoubleSidedFlag to the material's double-sided option at time 0.
TUtils::TeskPlugin* exportBRDFTeskMtl(TimeValue t, Mtl* mtl, const char* pluginName, NodeUpdateFlags* flags);

// Registers exportBRDFTeskMtl for the renderer's own material and exportBasicMaterial for the
// host's standard materials with the BRDF dispatcher.
void registerStandardMaterialTranslators();
