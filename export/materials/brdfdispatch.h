// The BRDF dispatcher: names the BRDF plugin of a host material once per export session
// and runs the translator registered for the material's class. The translators of the
// material classes register here; the table of complete materials (multi-materials,
// wrappers, shader and file materials) serves the material entry as well.
#pragma once

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class Mtl;
class INode;

namespace TUtils {
class TeskPlugin;
}

// Class_IDs the dispatcher and the material entry treat themselves.
namespace MtlClassIDs {
inline Class_ID multiMaterial() { return Class_ID(0x200, 0); }
inline Class_ID indexedMultiMaterial() { return Class_ID(0x3da0051b, 0x0f426e31); }
inline Class_ID wrapperMaterial() { return Class_ID(0x409517df, 0x3a5f44b6); }
inline Class_ID oslMaterial() { return Class_ID(0x11087cdc, 0x4b78480c); }
inline Class_ID glslMaterial() { return Class_ID(0x3eaa4843, 0x75570b30); }
inline Class_ID mdlMaterial() { return Class_ID(0x32db443c, 0x05bd633c); }
inline Class_ID materialFile() { return Class_ID(0x1a0c7281, 0x786d17b8); }
inline Class_ID passThrough() { return Class_ID(0x272c0d4b, 0x432a414b); }
inline Class_ID lightMaterial() { return Class_ID(0x7ccf263e, 0x3f5b39b9); }
// The renderer's own material: its block 3 may override the ID number (ints 79 and 78).
inline Class_ID teskMaterial() { return Class_ID(0x37bf3f2f, 0x7034695c); }
inline Class_ID hostLayeredMaterial() { return Class_ID(0x70b05735, 0x4a163654); }
}  // namespace MtlClassIDs

// ---- Translators ----

// A BRDF translator: (export time, material, BRDF plugin name, a copy of the caller's
// flags) -> the plugin that stands for the material's BRDF, or null.
using BrdfTranslatorFn = TUtils::TeskPlugin* (*)(TimeValue t, Mtl* mtl, const char* brdfName, NodeUpdateFlags* flags);
// The same with a fifth argument, true when the dispatcher was called without a node (the
// light material uses it).
using BrdfNodeTranslatorFn = TUtils::TeskPlugin* (*)(TimeValue t, Mtl* mtl, const char* brdfName,
                                                     NodeUpdateFlags* flags, bool withoutNode);
// Registers the translator of a material class (both halves of the id compared); a later
// registration of the class replaces the earlier one, a null function removes it.
void registerBrdfTranslator(const Class_ID& cid, BrdfTranslatorFn fn);
void registerBrdfTranslator(const Class_ID& cid, BrdfNodeTranslatorFn fn);
// The translator registered for cid in that form, or null.
BrdfTranslatorFn findBrdfTranslator(const Class_ID& cid);
BrdfNodeTranslatorFn findBrdfNodeTranslator(const Class_ID& cid);

// A complete-material translator: (export time, material, plugin name, a copy of the
// caller's flags) -> the material plugin, or null. The material entry calls it with the
// material's name, the dispatcher with the BRDF name (the indexed multi-material only
// through the entry).
using MaterialTranslatorFn = TUtils::TeskPlugin* (*)(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags);
void registerMaterialTranslator(const Class_ID& cid, MaterialTranslatorFn fn);
MaterialTranslatorFn findMaterialTranslator(const Class_ID& cid);

// Whether cid is one of the classes that the entry wraps in a "MtlSingleBRDF" shell.
bool isBrdfShellClass(const Class_ID& cid);
// Whether the dispatcher has a translator (or a built-in row) for cid.
bool hasBrdfTranslator(const Class_ID& cid);

// ---- Dispatch ----

// One BRDF plugin name per host material for the export session.
using BrdfNameMap = TUtils::HashMap<const void*, TUtils::CharString>;
BrdfNameMap& brdfNameMap();
void clearBrdfNameMap();

// "<material>@mtl_brdf_<K>" from the BRDF name map (entered when missing).
TUtils::CharString brdfPluginName(Mtl* mtl);

// The plugin that stands for mtl's BRDF, or null (no material, or a class without a
// translator). The material is updated at t against validity first.
TUtils::TeskPlugin* exportBrdf(TimeValue t, Mtl* mtl, INode* node, NodeUpdateFlags* flags, Interval* validity);

// The material that the pass-through class wraps: its sub-material 1 (null for null).
Mtl* getWrappedBaseMtl(Mtl* mtl);
