// The host's standard materials as a diffuse BRDF: diffuse colour and map, opacity as its
// transparency, and the bump map as a "BRDFBump" wrapper around it. The bump rule is shared
// with every translator that gives its BRDF a bump map (wrapBrdfWithBump).
#pragma once

#include <cstdint>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;

namespace TUtils {
class TeskPlugin;
}

// The type id of "BRDFBump": a bump texture of this type is a ready wrapper chain (the
// normal-map translators answer a bump request with one) whose base BRDF is still open.
constexpr uint64_t kBrdfBumpTypeID = 0x7782cbfau;

// Whether plugin is a "BRDFBump" wrapper.
bool isBrdfBumpWrapper(TUtils::TeskPlugin* plugin);

// The BRDF of a host standard material (Class_ID (0x2, 0) or (0x3, 0)): brdfName +
// "_diffuse" of type "BRDFDiffuse", or its bump wrapper brdfName + "_bump". The maps are
// translated on every call; the plugins' parameters are set only when they are new.
TUtils::TeskPlugin* exportBasicMaterial(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);

// The plugin that stands for brdf bumped by bumpTexture times amount:
// - without a bump texture, brdf itself;
// - for a plain texture, a "BRDFBump" baseName + suffix with "base_brdf", "bump_tex",
//   "bump_tex_mult" = amount and "map_type" = 5 (set when new), or null when none is made;
// - for a bump wrapper chain, a copy of the chain made for this BRDF: baseName + suffix copies
//   the outer wrapper and, when the outer wrapper holds an inner one, baseName + suffix +
//   "_inner" copies that; the BRDF becomes the innermost "base_brdf" and every copied
//   "bump_tex_mult" is the original's times amount (0 when the original has none). The
//   texture's own chain is never changed, so materials that share a normal map keep their own
//   BRDFs, and an existing copy is returned as it is, so the multipliers never compound.
TUtils::TeskPlugin* wrapBrdfWithBump(TUtils::TeskPlugin* brdf, TUtils::TeskPlugin* bumpTexture, float amount,
                                     NodeUpdateFlags* flags, const char* baseName, const char* suffix);

// Registers exportBasicMaterial for both standard material classes with the BRDF dispatcher.
void registerBasicMaterialTranslators();
