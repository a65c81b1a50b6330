// The material export entry: every host material becomes one material plugin of the core,
// named once per export session. Complete materials (multi-materials, wrappers, shader and
// file materials) go to their own translators; every other supported class is wrapped in a
// "MtlSingleBRDF" shell around the BRDF that the BRDF dispatcher makes for it. A node
// without a usable material gets a diffuse material of its wire colour.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "export/scene/exportstate.h"
#include "export/scene/renderelements.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Mtl;
class ReferenceTarget;

namespace TUtils {
class TeskPlugin;
}  // namespace TUtils

// The bits of NodeUpdateFlags that the material export reads.
namespace MtlExportFlags {
constexpr uint8_t kReplace = NodeUpdateFlags::kReplace;    // nodeFlags: make the plugins anew
constexpr uint8_t kRegister = NodeUpdateFlags::kRegister;  // nodeFlags: register the finished material plugin
constexpr uint8_t kOwnName = 0x40;                         // partFlags: name the plugin after the material alone

inline bool replace(const NodeUpdateFlags* f) { return f && (f->nodeFlags & kReplace) != 0; }
}  // namespace MtlExportFlags

// ---- Session tables ----

// One plugin name per host material (or per its reference 0) for the export session; a
// name, once entered, stays until the end of the export. The running number of a new name
// is the number of entries when it is made.
using MaterialNameMap = std::map<const void*, TUtils::CharString>;
MaterialNameMap& materialNameMap();

// Materials that a material-select render element names, with that element: the render-element
// export's material-select map, filled before the nodes are exported.
using VisibilityElementMap = MaterialSelectMap;
VisibilityElementMap& visibilityElementMap();

// Set by a BRDF translator to tell the shell whether the material is double-sided. The
// shell resets it to 0 before each BRDF translation, so a translator that does not set it
// leaves a single-sided shell.
extern int BrdfDoubleSidedFlag;

// Empties both name tables (the end of an export session runs this).
void clearMaterialNameMap();
void clearVisibilityElementMap();

// ---- Entry ----

// The material plugin of mtl, or null. node may be null (sub-materials); it names the
// wire-colour material and the unsupported-class warning (logged through the texture
// export's warning sink). The register bit of the caller's record is taken and cleared;
// the translators get copies of the record.
TUtils::TeskPlugin* exportMaterial(TimeValue t, Mtl* mtl, INode* node, NodeUpdateFlags* flags);

// The "MtlSingleBRDF" shell named name around the BRDF of mtl (or of its reference 0 with
// useReference0), or its "MtlMaterialID" wrapper when the material has an ID number; null
// when no shell or no BRDF is made. validity is narrowed by the BRDF translation.
TUtils::TeskPlugin* exportMtlSingleBrdf(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags, INode* node,
                                        bool useReference0, Interval* validity);

// "<node>@mtl_wirecolor_<handle>": a "MtlSingleBRDF" over a "BRDFDiffuse" of the node's
// wire colour; null for a null node.
TUtils::TeskPlugin* exportWireColorMaterial(INode* node, NodeUpdateFlags* flags);

// The plugin name the entry gives mtl (entering it in the name map when needed).
TUtils::CharString materialPluginName(Mtl* mtl, const NodeUpdateFlags* flags);

// ---- Cycles ----

// Marks a material's translation under way for its scope, so that a material met again inside
// its own translation (a blend that holds itself) is caught: entered() is false for it, after
// a warning naming the material.
class MaterialCycleGuard {
 public:
  MaterialCycleGuard(std::vector<Mtl*>& stack, Mtl* mtl);
  ~MaterialCycleGuard();
  MaterialCycleGuard(const MaterialCycleGuard&) = delete;
  MaterialCycleGuard& operator=(const MaterialCycleGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  std::vector<Mtl*>& stack_;
  bool entered_;
};

// ---- Collaborators ----

// The material-select wrapper of a material plugin: (material plugin, its name, the
// render element, a copy of the flags) -> the wrapping plugin. Installed by its translator;
// without one the material plugin is left as it is.
using MaterialVisibilityWrapFn = TUtils::TeskPlugin* (*)(TUtils::TeskPlugin* material, const char* name,
                                                         ReferenceTarget* renderElement, NodeUpdateFlags* flags);
void setMaterialVisibilityWrapper(MaterialVisibilityWrapFn fn);

// Puts exportMaterial into the node export's material hook and the clearing of the name
// tables into the end of the scene export.
void installMaterialExport();
