// The renderer's coat blend material: coat materials laid over a base material, each weighted
// by a blend colour, a blend map and an amount.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// A "BRDFLayered" named brdfName whose "brdfs" are the BRDFs of the taken coats, from the
// highest index down, then the base's, and whose "weights" hold one weight texture for each:
// brdfName + "_coat" + i + "_weight" ("TexCombineColor") per coat and the white
// brdfName + "_base_blend" ("TexAColor") for the base. The two lists always have the same
// length. Coats and base are translated on every call.
TUtils::TeskPlugin* exportCoatBlendMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);

// Registers the translator with the BRDF dispatcher.
void registerCoatBlendTranslator();
